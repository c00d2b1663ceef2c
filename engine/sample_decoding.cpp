#include "sample_decoding.h"

#include "byte_order.h"
#include "sample_decoding_sse2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

float SampleValue(const uint8_t* sample, SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::None:
        return 0.0f;
    case SampleEncoding::Unsigned8:
        return static_cast<float>(static_cast<int32_t>(sample[0]) - 128) * 0.0078125f;
    case SampleEncoding::Signed16:
        return static_cast<float>(static_cast<int16_t>(ReadLe16(sample))) * (1.0f / 32768.0f);
    case SampleEncoding::Signed24: {
        const uint32_t raw = Raw24(sample);
        const float level = static_cast<float>(Magnitude24(raw)) / 8388607.0f;
        return (raw & 0x800000u) != 0 ? -level : level;
    }
    case SampleEncoding::Signed32: {
        // The magnitude in 32 unsigned bits, so that -2^31 has one; rounded once to single
        // precision, where 2^31 - 1 becomes 2^31 and both extremes give 1.0.
        const uint32_t raw = ReadLe32(sample);
        const bool negative = (raw & 0x80000000u) != 0;
        const float level = static_cast<float>(negative ? 0u - raw : raw) * (1.0f / 2147483648.0f);
        return negative ? -level : level;
    }
    case SampleEncoding::Float32: {
        float value;
        std::memcpy(&value, sample, sizeof value);
        return value;
    }
    }
    return 0.0f;
}

float FrameLevel(const uint8_t* frame, const SampleLayout& layout) {
    const float first = std::fabs(SampleValue(frame, layout.encoding));
    if (layout.channels != 2) {
        return first;
    }
    const int64_t sampleBytes = layout.frameBytes / 2;
    return (first + std::fabs(SampleValue(frame + sampleBytes, layout.encoding))) * 0.5f;
}

// 8- and 16-bit levels are the key times a power of two, exactly, and so is the stereo mean; a
// 24-bit level is the key divided by a constant.
float KeyLevel(int32_t key, SampleEncoding encoding, bool stereo) {
    switch (encoding) {
    case SampleEncoding::Unsigned8:
        return static_cast<float>(key) * (stereo ? 0.0078125f * 0.5f : 0.0078125f);
    case SampleEncoding::Signed16:
        return static_cast<float>(key) * (stereo ? 1.0f / 65536.0f : 1.0f / 32768.0f);
    default:
        return static_cast<float>(key) / 8388607.0f;
    }
}

bool LevelsFollowKeys(const SampleLayout& layout) {
    return layout.encoding == SampleEncoding::Unsigned8 || layout.encoding == SampleEncoding::Signed16 ||
           (layout.encoding == SampleEncoding::Signed24 && layout.channels != 2);
}

float LoudestLevelEachFrame(const uint8_t* frames, int64_t count, const SampleLayout& layout) {
    float loudest = 0.0f;
    for (int64_t k = 0; k < count; ++k) {
        // A float that is not a number, or infinite, is no level at all: the comparisons leave
        // it out.
        const float level = FrameLevel(frames + k * layout.frameBytes, layout);
        if (level > loudest && level <= std::numeric_limits<float>::max()) {
            loudest = level;
        }
    }
    return loudest;
}

namespace {

// The largest key of `count` frames; the level grows with it where LevelsFollowKeys.
template <SampleEncoding Encoding>
int32_t LoudestKeyOf(const uint8_t* frames, int64_t count, int64_t step, bool stereo) {
    int32_t loudest = 0;
    if (stereo) {
        const int64_t second = step / 2;
        for (int64_t k = 0; k < count; ++k) {
            const uint8_t* frame = frames + k * step;
            loudest = std::max(loudest, SampleKey(frame, Encoding) + SampleKey(frame + second, Encoding));
        }
        return loudest;
    }
    for (int64_t k = 0; k < count; ++k) {
        loudest = std::max(loudest, SampleKey(frames + k * step, Encoding));
    }
    return loudest;
}

int32_t LoudestKeyEachFrame(const uint8_t* frames, int64_t count, const SampleLayout& layout) {
    const bool stereo = layout.channels == 2;
    switch (layout.encoding) {
    case SampleEncoding::Unsigned8:
        return LoudestKeyOf<SampleEncoding::Unsigned8>(frames, count, layout.frameBytes, stereo);
    case SampleEncoding::Signed16:
        return LoudestKeyOf<SampleEncoding::Signed16>(frames, count, layout.frameBytes, stereo);
    case SampleEncoding::Signed24:
        return LoudestKeyOf<SampleEncoding::Signed24>(frames, count, layout.frameBytes, stereo);
    default:
        return 0;
    }
}

#if PELVERIN_SSE2

using namespace sse2;

// The largest of four lanes, none of them NaN.
float LargestLane(__m128 lanes) {
    lanes = _mm_max_ps(lanes, _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm_max_ps(lanes, _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(lanes);
}

int32_t LargestByte(__m128i bytes) {
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
    return *std::max_element(lanes, lanes + 16);
}

int32_t LargestShort(__m128i shorts) {
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), shorts);
    return *std::max_element(lanes, lanes + 8);
}

// Runs step(k) on groups of `width` frames from k = 0, the last group moved back to end `spare`
// frames before the end, so that it overlaps the one before (a largest value counts the same
// twice); returns how many frames that covers, 0 when they are fewer than a group.
template <class Value, class Step>
int64_t CoverFrames(int64_t count, int64_t width, int64_t spare, Value& value, const Step& step) {
    const int64_t end = count - spare;
    if (end < width) {
        return 0;
    }
    // A copy whose address is never taken, which the frames' bytes cannot alias: it stays in
    // registers.
    Value folded = value;
    int64_t k = 0;
    for (; k + width <= end; k += width) {
        folded = step(folded, k);
    }
    if (k < end) {
        folded = step(folded, end - width);
    }
    value = folded;
    return end;
}

// The highest and the lowest of 16-bit samples.
struct Extremes {
    __m128i high;
    __m128i low;
};

// The largest key of the first frames, as many as the groups take; `done` is how many. Keys are
// below 2^24 and exact as floats, so floats compare them where SSE2 has no 32-bit maximum.
int32_t LoudestKeyGroups(const uint8_t* frames, int64_t count, const SampleLayout& layout, int64_t& done) {
    const SampleEncoding encoding = layout.encoding;
    __m128i best = _mm_setzero_si128();
    __m128 bestFloat = _mm_setzero_ps();
    done = 0;
    if (encoding == SampleEncoding::Unsigned8 && layout.channels == 1) {
        done = CoverFrames(count, 16, 0, best, [frames](__m128i loudest, int64_t k) {
            return _mm_max_epu8(loudest, Magnitudes8(Load128(frames + k)));
        });
        return LargestByte(best);
    }
    if (encoding == SampleEncoding::Unsigned8 && layout.channels == 2) {
        // Sums of at most 256 in 16-bit lanes.
        done = CoverFrames(count, 8, 0, best, [frames](__m128i loudest, int64_t k) {
            return _mm_max_epi16(loudest, PairSums8(Magnitudes8(Load128(frames + 2 * k))));
        });
        return LargestShort(best);
    }
    if (encoding == SampleEncoding::Signed16 && layout.channels == 1) {
        // The highest and the lowest sample: the magnitude of the lowest may be 32768.
        Extremes extremes{best, best};
        done = CoverFrames(count, 8, 0, extremes, [frames](Extremes e, int64_t k) {
            const __m128i v = Load128(frames + 2 * k);
            return Extremes{_mm_max_epi16(e.high, v), _mm_min_epi16(e.low, v)};
        });
        alignas(16) int16_t lows[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), extremes.low);
        return std::max(LargestShort(extremes.high), -int32_t{*std::min_element(lows, lows + 8)});
    }
    if (encoding == SampleEncoding::Signed16 && layout.channels == 2) {
        done = CoverFrames(count, 4, 0, bestFloat, [frames](__m128 loudest, int64_t k) {
            return _mm_max_ps(loudest, _mm_cvtepi32_ps(SumOfMagnitudes(Load128(frames + 4 * k))));
        });
    } else if (encoding == SampleEncoding::Signed24 && layout.channels == 1) {
        // Four24ReadingPast reads 2 bytes past its four frames: the last frame is left to the caller.
        done = CoverFrames(count, 4, 1, bestFloat, [frames](__m128 loudest, int64_t k) {
            return _mm_max_ps(loudest, _mm_cvtepi32_ps(Magnitudes24(Four24ReadingPast(frames + 3 * k))));
        });
    }
    return static_cast<int32_t>(LargestLane(bestFloat));
}

template <SampleEncoding Encoding, int Channels>
float LoudestLevelGroups(const uint8_t* frames, int64_t count, int64_t stride, int64_t& done) {
    __m128 best = _mm_setzero_ps();
    done = CoverFrames(count, 4, 0, best, [frames, stride](__m128 loudest, int64_t k) {
        const __m128 levels = GroupLevels<Encoding, Channels>(frames + k * stride, stride);
        // An ordered comparison: NaN is not at most the largest float, and is
        // left out with the infinities.
        const __m128 finite = _mm_cmple_ps(levels, _mm_set1_ps(std::numeric_limits<float>::max()));
        return _mm_max_ps(loudest, _mm_and_ps(levels, finite));
    });
    return LargestLane(best);
}

template <SampleEncoding Encoding>
float LoudestLevelChannels(const uint8_t* frames, int64_t count, const SampleLayout& layout, int64_t& done) {
    switch (layout.channels) {
    case 1:
        return LoudestLevelGroups<Encoding, 1>(frames, count, layout.frameBytes, done);
    case 2:
        return LoudestLevelGroups<Encoding, 2>(frames, count, layout.frameBytes, done);
    default:
        return LoudestLevelGroups<Encoding, 0>(frames, count, layout.frameBytes, done);
    }
}

#endif

} // namespace

float LoudestLevel(const uint8_t* frames, int64_t count, const SampleLayout& layout) {
    if (layout.encoding == SampleEncoding::None || layout.frameBytes <= 0 || count <= 0) {
        return 0.0f;
    }
    const bool stereo = layout.channels == 2;
    int64_t done = 0;
    if (LevelsFollowKeys(layout)) {
        int32_t loudest = 0;
#if PELVERIN_SSE2
        loudest = LoudestKeyGroups(frames, count, layout, done);
#endif
        loudest =
            std::max(loudest, LoudestKeyEachFrame(frames + done * layout.frameBytes, count - done, layout));
        return KeyLevel(loudest, layout.encoding, stereo);
    }
    float loudest = 0.0f;
#if PELVERIN_SSE2
    switch (layout.encoding) {
    case SampleEncoding::Signed24:
        loudest = LoudestLevelGroups<SampleEncoding::Signed24, 2>(frames, count, layout.frameBytes, done);
        break;
    case SampleEncoding::Signed32:
        loudest = LoudestLevelChannels<SampleEncoding::Signed32>(frames, count, layout, done);
        break;
    case SampleEncoding::Float32:
        loudest = LoudestLevelChannels<SampleEncoding::Float32>(frames, count, layout, done);
        break;
    default:
        break;
    }
#endif
    return std::max(loudest, LoudestLevelEachFrame(frames + done * layout.frameBytes, count - done, layout));
}

float LinearLevel(float decibels) {
    // The division in single precision, the power in double, as the levels were always taken.
    return static_cast<float>(std::pow(10.0, static_cast<double>(decibels / 20.0f)));
}

float LevelDb(float level) {
    if (!(level > 0.0f)) {
        return kSilenceDb;
    }
    return std::max(kSilenceDb, 20.0f * std::log10(level));
}
