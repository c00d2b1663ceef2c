#pragma once

// The frames' keys and levels four frames at a time, in SSE2 (every x86-64 has it, so no
// -march is needed); compilers without it take the frame-by-frame functions of
// sample_decoding.h. Each gives exactly what those give for the same frames.

#include "sample_key.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELVERIN_SSE2 1
#endif

#if PELVERIN_SSE2

#include <cstring>

// The decoders are a few instructions each, called once per group of frames in the loops that
// use them: a call would cost more than the decoding, and compilers do not always see that for
// the larger ones.
#if defined(_MSC_VER)
#define PELVERIN_DECODER __forceinline
#else
#define PELVERIN_DECODER inline __attribute__((always_inline))
#endif

namespace sse2 {

PELVERIN_DECODER __m128i Load64(const uint8_t* bytes) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

PELVERIN_DECODER __m128i Load128(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// |x| of eight 16-bit lanes, read as unsigned: -32768 gives 32768.
PELVERIN_DECODER __m128i Abs16(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

// |a| + |b| of the two signed 16-bit halves of each 32-bit lane, the stereo key of a frame: each
// sample multiplied by its own sign, the products summed in 32 bits (so -32768 counts 32768).
PELVERIN_DECODER __m128i SumOfMagnitudes(__m128i x) {
    const __m128i signs = _mm_or_si128(_mm_srai_epi16(x, 15), _mm_set1_epi16(1));
    return _mm_madd_epi16(x, signs);
}

// |b - 128| of each byte of 8-bit data: b ^ 0x80 is b - 128 as a signed byte, and the smaller of
// it and its negation, unsigned, is its magnitude (-128 gives 128).
PELVERIN_DECODER __m128i Magnitudes8(__m128i bytes) {
    const __m128i value = _mm_xor_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_min_epu8(value, _mm_sub_epi8(_mm_setzero_si128(), value));
}

// The sum of each pair of bytes, in 16-bit lanes: the stereo key of 8-bit frames.
PELVERIN_DECODER __m128i PairSums8(__m128i bytes) {
    return _mm_add_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0xFF)), _mm_srli_epi16(bytes, 8));
}

PELVERIN_DECODER int32_t Bits32(const uint8_t* sample) {
    int32_t value;
    std::memcpy(&value, sample, sizeof value);
    return value;
}

// The first sample of each of four frames, `stride` bytes apart, read by read.
template <class Read> PELVERIN_DECODER __m128i Gather(const uint8_t* first, int64_t stride, Read read) {
    return _mm_set_epi32(read(first + 3 * stride), read(first + 2 * stride), read(first + stride),
                         read(first));
}

// The first 32 bits of each 64-bit half of a and b: lanes 0 and 2 of a, then of b.
PELVERIN_DECODER __m128i EvenLanes(__m128i a, __m128i b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Two 24-bit samples from the 8 bytes of each 64-bit half, each moved into the top three bytes of
// a 32-bit lane, where an arithmetic shift then extends its sign: the first shifted up by a
// byte, the second down by two, both in the half's low 32 bits.
PELVERIN_DECODER __m128i FirstOfPairs(__m128i halves) {
    return _mm_slli_epi64(halves, 8);
}

PELVERIN_DECODER __m128i SecondOfPairs(__m128i halves) {
    return _mm_srli_epi64(halves, 16);
}

// Bytes at + 6 to at + 11 in the low six of a 64-bit half: the 8 bytes from at + 4 moved down by
// 2, so that the pair of samples at + 6 is read without reading past it.
PELVERIN_DECODER __m128i PairEndingAt(const uint8_t* at) {
    return _mm_srli_epi64(Load64(at + 4), 16);
}

// Four consecutive 24-bit samples from the pairs of their 64-bit halves, sign-extended.
PELVERIN_DECODER __m128i Four24Of(__m128i pairs) {
    // Samples 0, 2, 1, 3, put in order.
    const __m128i lanes = EvenLanes(FirstOfPairs(pairs), SecondOfPairs(pairs));
    return _mm_srai_epi32(_mm_shuffle_epi32(lanes, _MM_SHUFFLE(3, 1, 2, 0)), 8);
}

// Four consecutive 24-bit samples at `at`, sign-extended; reads their 12 bytes and no more.
PELVERIN_DECODER __m128i Four24(const uint8_t* at) {
    return Four24Of(_mm_unpacklo_epi64(Load64(at), PairEndingAt(at)));
}

// The same in one instruction less, reading 14 bytes, 2 past the samples: for loops that leave
// the last frame to their caller.
PELVERIN_DECODER __m128i Four24ReadingPast(const uint8_t* at) {
    return Four24Of(_mm_unpacklo_epi64(Load64(at), Load64(at + 6)));
}

// The two samples of four consecutive 24-bit stereo frames at `at`, sign-extended; reads their
// 24 bytes and no more.
PELVERIN_DECODER void Stereo24(const uint8_t* at, __m128i& firsts, __m128i& seconds) {
    const __m128i low = _mm_unpacklo_epi64(Load64(at), Load64(at + 6));
    const __m128i high = _mm_unpacklo_epi64(Load64(at + 12), PairEndingAt(at + 12));
    firsts = _mm_srai_epi32(EvenLanes(FirstOfPairs(low), FirstOfPairs(high)), 8);
    seconds = _mm_srai_epi32(EvenLanes(SecondOfPairs(low), SecondOfPairs(high)), 8);
}

// Magnitude24 of sign-extended 24-bit samples.
PELVERIN_DECODER __m128i Magnitudes24(__m128i value) {
    return _mm_xor_si128(value, _mm_srai_epi32(value, 31));
}

PELVERIN_DECODER __m128 AbsFloat(__m128 value) {
    return _mm_and_ps(value, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

// Levels of 24-bit samples from their sign-extended values: the magnitude m divided by 2^23 - 1,
// which is m * 2^-23 * (1 + 2^-23 + 2^-46 + ...). Rounded once, m * 2^-23 + m * 2^-46 (both
// exact) is the correctly rounded quotient for every m below 2^23, as the tests check one by
// one, and takes two multiplications and an addition where a division would take several
// times as long.
PELVERIN_DECODER __m128 Levels24(__m128i value) {
    const __m128 magnitude = _mm_cvtepi32_ps(Magnitudes24(value));
    return _mm_add_ps(_mm_mul_ps(magnitude, _mm_set1_ps(1.0f / 8388608.0f)),
                      _mm_mul_ps(magnitude, _mm_set1_ps(1.0f / 70368744177664.0f)));
}

// Levels of 32-bit integer samples. The magnitude of a 32-bit value rounds to the same float as
// the value itself but for its sign (round to nearest is symmetric), -2^31 included, so the
// signed conversion serves.
PELVERIN_DECODER __m128 Levels32(__m128i value) {
    return _mm_mul_ps(AbsFloat(_mm_cvtepi32_ps(value)), _mm_set1_ps(1.0f / 2147483648.0f));
}

PELVERIN_DECODER __m128 StereoMean(__m128 first, __m128 second) {
    return _mm_mul_ps(_mm_add_ps(first, second), _mm_set1_ps(0.5f));
}

// The first and second of four interleaved pairs of 32-bit samples.
PELVERIN_DECODER __m128 Firsts(const uint8_t* frames) {
    const __m128 low = _mm_loadu_ps(reinterpret_cast<const float*>(frames));
    const __m128 high = _mm_loadu_ps(reinterpret_cast<const float*>(frames + 16));
    return _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
}

PELVERIN_DECODER __m128 Seconds(const uint8_t* frames) {
    const __m128 low = _mm_loadu_ps(reinterpret_cast<const float*>(frames));
    const __m128 high = _mm_loadu_ps(reinterpret_cast<const float*>(frames + 16));
    return _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

// The keys of four frames for the keyed layouts (Channels 0: three or more channels, of which
// the key is the first's). 8-bit mono and stereo have loops of their own, sixteen frames at once.
template <SampleEncoding Encoding, int Channels>
PELVERIN_DECODER __m128i GroupKeys(const uint8_t* frames, int64_t stride) {
    if constexpr (Encoding == SampleEncoding::Signed16 && Channels == 1) {
        return _mm_unpacklo_epi16(Abs16(Load64(frames)), _mm_setzero_si128());
    } else if constexpr (Encoding == SampleEncoding::Signed16 && Channels == 2) {
        return SumOfMagnitudes(Load128(frames));
    } else if constexpr (Encoding == SampleEncoding::Signed24 && Channels == 1) {
        return Magnitudes24(Four24(frames));
    } else {
        return Gather(frames, stride, [](const uint8_t* sample) { return SampleKey(sample, Encoding); });
    }
}

// The levels of four frames, as FrameLevel gives them.
template <SampleEncoding Encoding, int Channels>
PELVERIN_DECODER __m128 GroupLevels(const uint8_t* frames, int64_t stride) {
    if constexpr (Encoding == SampleEncoding::Signed24 && Channels == 2) {
        __m128i firsts;
        __m128i seconds;
        Stereo24(frames, firsts, seconds);
        return StereoMean(Levels24(firsts), Levels24(seconds));
    } else if constexpr (Encoding == SampleEncoding::Signed24) {
        return Levels24(GroupKeys<Encoding, Channels>(frames, stride));
    } else if constexpr (Encoding == SampleEncoding::Signed32 && Channels == 1) {
        return Levels32(Load128(frames));
    } else if constexpr (Encoding == SampleEncoding::Signed32 && Channels == 2) {
        return StereoMean(Levels32(_mm_castps_si128(Firsts(frames))),
                          Levels32(_mm_castps_si128(Seconds(frames))));
    } else if constexpr (Encoding == SampleEncoding::Signed32) {
        return Levels32(Gather(frames, stride, Bits32));
    } else if constexpr (Encoding == SampleEncoding::Float32 && Channels == 1) {
        return AbsFloat(_mm_loadu_ps(reinterpret_cast<const float*>(frames)));
    } else if constexpr (Encoding == SampleEncoding::Float32 && Channels == 2) {
        return StereoMean(AbsFloat(Firsts(frames)), AbsFloat(Seconds(frames)));
    } else {
        return AbsFloat(_mm_castsi128_ps(Gather(frames, stride, Bits32)));
    }
}

} // namespace sse2

#endif
