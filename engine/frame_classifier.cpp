#include "frame_classifier.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELVERIN_SCAN_SSE2 1
#endif

namespace {

uint64_t FirstBits(int count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// The key of a sample: its magnitude as an integer, for the encodings whose level is
// nondecreasing in it (8 and 16 bits, and 24 bits but for the stereo mean).
int32_t SampleKey(const uint8_t* sample, SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::Unsigned8: {
        const int32_t value = static_cast<int32_t>(sample[0]) - 128;
        return value < 0 ? -value : value;
    }
    case SampleEncoding::Signed16: {
        int16_t value;
        std::memcpy(&value, sample, sizeof value);
        return value < 0 ? -int32_t{value} : int32_t{value};
    }
    case SampleEncoding::Signed24: {
        const uint32_t raw = static_cast<uint32_t>(sample[0]) | static_cast<uint32_t>(sample[1]) << 8 |
                             static_cast<uint32_t>(sample[2]) << 16;
        return static_cast<int32_t>(((raw & 0x800000u) ? ~raw : raw) & 0x7FFFFFu);
    }
    default:
        return 0;
    }
}

// The level of every frame whose key (the sum of both samples' in stereo) is key: what
// FrameLevel computes for such a frame. 8- and 16-bit levels are the key times a power of two,
// exactly, and so is the stereo mean.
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

int32_t LargestKey(SampleEncoding encoding, bool stereo) {
    const int32_t sample = encoding == SampleEncoding::Unsigned8  ? 128
                           : encoding == SampleEncoding::Signed16 ? 32768
                                                                  : 0x7FFFFF;
    return stereo ? 2 * sample : sample;
}

// The smallest key whose level passes test, which must hold from some key on; one past the
// largest key when none does.
template <class Test> int32_t SmallestKey(SampleEncoding encoding, bool stereo, Test test) {
    int32_t low = 0;
    int32_t high = LargestKey(encoding, stereo) + 1;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (test(KeyLevel(middle, encoding, stereo))) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

#if PELVERIN_SCAN_SSE2

// The three tests for four frames: 32-bit lanes of all ones or all zeros.
struct GroupMasks {
    __m128i opens;
    __m128i quiet;
    __m128i loud;
};

// Sixteen frames' lanes (four groups) as 16 bits, frame 0 in bit 0.
uint64_t PackLanes(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
}

uint64_t GroupBits(__m128i lanes) {
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(lanes)));
}

// Classifies whole groups of four frames with group(pointer to the group's first frame) and
// returns how many frames it took; the rest are left for the caller. The tests not asked for
// are computed by group but never used, so the compiler drops them.
template <bool Opens, bool QuietAndLoud, class Group>
int ClassifyGroups(const uint8_t* frames, int count, int64_t frameBytes, const Group& group,
                   FrameMasks& masks) {
    const int64_t groupBytes = 4 * frameBytes;
    int frame = 0;
    for (; frame + 16 <= count; frame += 16) {
        const uint8_t* at = frames + frame * frameBytes;
        const GroupMasks a = group(at);
        const GroupMasks b = group(at + groupBytes);
        const GroupMasks c = group(at + 2 * groupBytes);
        const GroupMasks d = group(at + 3 * groupBytes);
        if constexpr (Opens) {
            masks.opens |= PackLanes(a.opens, b.opens, c.opens, d.opens) << frame;
        }
        if constexpr (QuietAndLoud) {
            masks.quiet |= PackLanes(a.quiet, b.quiet, c.quiet, d.quiet) << frame;
            masks.loud |= PackLanes(a.loud, b.loud, c.loud, d.loud) << frame;
        }
    }
    for (; frame + 4 <= count; frame += 4) {
        const GroupMasks a = group(frames + frame * frameBytes);
        if constexpr (Opens) {
            masks.opens |= GroupBits(a.opens) << frame;
        }
        if constexpr (QuietAndLoud) {
            masks.quiet |= GroupBits(a.quiet) << frame;
            masks.loud |= GroupBits(a.loud) << frame;
        }
    }
    return frame;
}

__m128i Load64(const uint8_t* bytes) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

__m128i Load128(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// |x| of eight 16-bit lanes, read as unsigned: -32768 gives 32768.
__m128i Abs16(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

// |a| + |b| of the two signed 16-bit halves of each 32-bit lane, the stereo key of a frame: each
// sample multiplied by its own sign, the products summed in 32 bits (so -32768 counts 32768).
__m128i SumOfMagnitudes(__m128i x) {
    const __m128i signs = _mm_or_si128(_mm_srai_epi16(x, 15), _mm_set1_epi16(1));
    return _mm_madd_epi16(x, signs);
}

// A 24-bit sample, sign-extended.
int32_t Signed24(const uint8_t* sample) {
    const uint32_t raw = static_cast<uint32_t>(sample[0]) | static_cast<uint32_t>(sample[1]) << 8 |
                         static_cast<uint32_t>(sample[2]) << 16;
    return static_cast<int32_t>(raw << 8) >> 8;
}

int32_t Bits32(const uint8_t* sample) {
    int32_t value;
    std::memcpy(&value, sample, sizeof value);
    return value;
}

// The first sample of each of four frames, `stride` bytes apart, read by read.
template <class Read> __m128i Gather(const uint8_t* first, int64_t stride, Read read) {
    return _mm_set_epi32(read(first + 3 * stride), read(first + 2 * stride), read(first + stride),
                         read(first));
}

// Lane k of the k-th vector, for k from 0 to 3.
__m128i Lanes(__m128i lane0, __m128i lane1, __m128i lane2, __m128i lane3) {
    const __m128i first = _mm_set_epi32(0, 0, 0, -1);
    const __m128i second = _mm_set_epi32(0, 0, -1, 0);
    const __m128i third = _mm_set_epi32(0, -1, 0, 0);
    const __m128i fourth = _mm_set_epi32(-1, 0, 0, 0);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(lane0, first), _mm_and_si128(lane1, second)),
                        _mm_or_si128(_mm_and_si128(lane2, third), _mm_and_si128(lane3, fourth)));
}

// The one's complement of negative 24-bit samples, as SampleValue takes their magnitude.
__m128i Magnitude24(__m128i value) {
    return _mm_xor_si128(value, _mm_srai_epi32(value, 31));
}

__m128 AbsFloat(__m128 value) {
    return _mm_and_ps(value, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

// Levels of 24-bit samples from their sign-extended values.
__m128 Levels24(__m128i value) {
    return _mm_div_ps(_mm_cvtepi32_ps(Magnitude24(value)), _mm_set1_ps(8388607.0f));
}

// Levels of 32-bit integer samples. The magnitude of a 32-bit value rounds to the same float as
// the value itself but for its sign (round to nearest is symmetric), -2^31 included, so the
// signed conversion serves.
__m128 Levels32(__m128i value) {
    return _mm_mul_ps(AbsFloat(_mm_cvtepi32_ps(value)), _mm_set1_ps(1.0f / 2147483648.0f));
}

__m128 StereoMean(__m128 first, __m128 second) {
    return _mm_mul_ps(_mm_add_ps(first, second), _mm_set1_ps(0.5f));
}

// The first and second of four interleaved pairs of 32-bit samples.
__m128 Firsts(const uint8_t* frames) {
    const __m128 low = _mm_loadu_ps(reinterpret_cast<const float*>(frames));
    const __m128 high = _mm_loadu_ps(reinterpret_cast<const float*>(frames + 16));
    return _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
}

__m128 Seconds(const uint8_t* frames) {
    const __m128 low = _mm_loadu_ps(reinterpret_cast<const float*>(frames));
    const __m128 high = _mm_loadu_ps(reinterpret_cast<const float*>(frames + 16));
    return _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

// The frames' keys for the keyed layouts (8-bit mono and stereo have their own loop).
template <SampleEncoding Encoding, int Channels> __m128i GroupKeys(const uint8_t* frames, int64_t stride) {
    if constexpr (Encoding == SampleEncoding::Signed16 && Channels == 1) {
        return _mm_unpacklo_epi16(Abs16(Load64(frames)), _mm_setzero_si128());
    } else if constexpr (Encoding == SampleEncoding::Signed16 && Channels == 2) {
        return SumOfMagnitudes(Load128(frames));
    } else if constexpr (Encoding == SampleEncoding::Signed24 && Channels == 1) {
        return Magnitude24(_mm_set_epi32(Signed24(frames + 9), Signed24(frames + 6), Signed24(frames + 3),
                                         Signed24(frames)));
    } else {
        // Three or more channels: the first sample of each frame.
        return Gather(frames, stride, [](const uint8_t* sample) { return SampleKey(sample, Encoding); });
    }
}

// The frames' levels for the layouts without keys.
template <SampleEncoding Encoding, int Channels> __m128 GroupLevels(const uint8_t* frames, int64_t stride) {
    if constexpr (Encoding == SampleEncoding::Signed24 && Channels == 2) {
        // The group's 24 bytes as two loads that overlap by 8, and each sample shifted into the
        // top three bytes of its lane, where an arithmetic shift extends its sign.
        const __m128i low = Load128(frames);
        const __m128i high = Load128(frames + 8);
        const __m128i first = Lanes(_mm_slli_si128(low, 1), _mm_srli_si128(low, 1), _mm_srli_si128(low, 3),
                                    _mm_slli_si128(high, 3));
        const __m128i second =
            Lanes(_mm_srli_si128(low, 2), _mm_srli_si128(low, 4), _mm_slli_si128(high, 2), high);
        return StereoMean(Levels24(_mm_srai_epi32(first, 8)), Levels24(_mm_srai_epi32(second, 8)));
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

template <bool Opens, bool QuietAndLoud, SampleEncoding Encoding, int Channels>
int ClassifyKeyed(const uint8_t* frames, int count, int64_t stride, int32_t openKey, int32_t notQuietKey,
                  int32_t loudKey, FrameMasks& masks) {
    // Keys are at most 2^24, so one less than a smallest key of 0 compares below every key.
    const __m128i belowOpen = _mm_set1_epi32(openKey - 1);
    const __m128i notQuiet = _mm_set1_epi32(notQuietKey);
    const __m128i belowLoud = _mm_set1_epi32(loudKey - 1);
    return ClassifyGroups<Opens, QuietAndLoud>(
        frames, count, stride,
        [=](const uint8_t* group) {
            const __m128i keys = GroupKeys<Encoding, Channels>(group, stride);
            return GroupMasks{_mm_cmpgt_epi32(keys, belowOpen), _mm_cmplt_epi32(keys, notQuiet),
                              _mm_cmpgt_epi32(keys, belowLoud)};
        },
        masks);
}

template <bool Opens, bool QuietAndLoud, SampleEncoding Encoding, int Channels>
int ClassifyLevels(const uint8_t* frames, int count, int64_t stride, float startLevel, float endLevel,
                   FrameMasks& masks) {
    const __m128 start = _mm_set1_ps(startLevel);
    const __m128 end = _mm_set1_ps(endLevel);
    // Ordered comparisons: a NaN level is neither above nor below anything.
    return ClassifyGroups<Opens, QuietAndLoud>(
        frames, count, stride,
        [=](const uint8_t* group) {
            const __m128 levels = GroupLevels<Encoding, Channels>(group, stride);
            return GroupMasks{_mm_castps_si128(_mm_cmpgt_ps(levels, start)),
                              _mm_castps_si128(_mm_cmplt_ps(levels, end)),
                              _mm_castps_si128(_mm_cmpgt_ps(levels, end))};
        },
        masks);
}

// 8-bit frames, mono or stereo, sixteen at a time with their keys (at most 256) in 16-bit lanes;
// returns how many frames it took.
template <bool Opens, bool QuietAndLoud, int Channels>
int ClassifyUnsigned8(const uint8_t* frames, int count, int32_t openKey, int32_t notQuietKey, int32_t loudKey,
                      FrameMasks& masks) {
    const __m128i belowOpen = _mm_set1_epi16(static_cast<int16_t>(openKey - 1));
    const __m128i notQuiet = _mm_set1_epi16(static_cast<int16_t>(notQuietKey));
    const __m128i belowLoud = _mm_set1_epi16(static_cast<int16_t>(loudKey - 1));
    // |b - 128| of each byte: b ^ 0x80 is b - 128 as a signed byte, and the smaller of it and its
    // negation, unsigned, is its magnitude (-128 gives 128).
    const auto magnitudes = [](__m128i bytes) {
        const __m128i value = _mm_xor_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
        return _mm_min_epu8(value, _mm_sub_epi8(_mm_setzero_si128(), value));
    };
    const auto pairSums = [](__m128i bytes) {
        return _mm_add_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0xFF)), _mm_srli_epi16(bytes, 8));
    };
    const auto bits = [](__m128i first, __m128i second) {
        return static_cast<uint64_t>(
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second))));
    };
    int frame = 0;
    for (; frame + 16 <= count; frame += 16) {
        __m128i low;
        __m128i high;
        if constexpr (Channels == 1) {
            const __m128i magnitude = magnitudes(Load128(frames + frame));
            low = _mm_unpacklo_epi8(magnitude, _mm_setzero_si128());
            high = _mm_unpackhi_epi8(magnitude, _mm_setzero_si128());
        } else {
            low = pairSums(magnitudes(Load128(frames + 2 * frame)));
            high = pairSums(magnitudes(Load128(frames + 2 * frame + 16)));
        }
        if constexpr (Opens) {
            masks.opens |= bits(_mm_cmpgt_epi16(low, belowOpen), _mm_cmpgt_epi16(high, belowOpen)) << frame;
        }
        if constexpr (QuietAndLoud) {
            masks.quiet |= bits(_mm_cmplt_epi16(low, notQuiet), _mm_cmplt_epi16(high, notQuiet)) << frame;
            masks.loud |= bits(_mm_cmpgt_epi16(low, belowLoud), _mm_cmpgt_epi16(high, belowLoud)) << frame;
        }
    }
    return frame;
}

template <bool Opens, bool QuietAndLoud, SampleEncoding Encoding>
int ClassifyKeyedChannels(const uint8_t* frames, int count, const SampleLayout& layout, int32_t openKey,
                          int32_t notQuietKey, int32_t loudKey, FrameMasks& masks) {
    switch (layout.channels) {
    case 1:
        return ClassifyKeyed<Opens, QuietAndLoud, Encoding, 1>(frames, count, layout.frameBytes, openKey,
                                                               notQuietKey, loudKey, masks);
    case 2:
        return ClassifyKeyed<Opens, QuietAndLoud, Encoding, 2>(frames, count, layout.frameBytes, openKey,
                                                               notQuietKey, loudKey, masks);
    default:
        return ClassifyKeyed<Opens, QuietAndLoud, Encoding, 0>(frames, count, layout.frameBytes, openKey,
                                                               notQuietKey, loudKey, masks);
    }
}

template <bool Opens, bool QuietAndLoud, SampleEncoding Encoding>
int ClassifyLevelChannels(const uint8_t* frames, int count, const SampleLayout& layout, float startLevel,
                          float endLevel, FrameMasks& masks) {
    switch (layout.channels) {
    case 1:
        return ClassifyLevels<Opens, QuietAndLoud, Encoding, 1>(frames, count, layout.frameBytes, startLevel,
                                                                endLevel, masks);
    case 2:
        return ClassifyLevels<Opens, QuietAndLoud, Encoding, 2>(frames, count, layout.frameBytes, startLevel,
                                                                endLevel, masks);
    default:
        return ClassifyLevels<Opens, QuietAndLoud, Encoding, 0>(frames, count, layout.frameBytes, startLevel,
                                                                endLevel, masks);
    }
}

#endif

} // namespace

float LinearLevel(float decibels) {
    // The division in single precision, the power in double, as the levels were always taken.
    return static_cast<float>(std::pow(10.0, static_cast<double>(decibels / 20.0f)));
}

FrameClassifier::FrameClassifier(const SampleLayout& layout, float startLevel, float endLevel)
    : layout_(layout), startLevel_(startLevel), endLevel_(endLevel) {
    const SampleEncoding encoding = layout.encoding;
    const bool stereo = layout.channels == 2;
    // A 24-bit level is the key divided by a constant: nondecreasing in the key, but the stereo
    // mean of two such levels is not a function of the keys' sum.
    keyed_ = encoding == SampleEncoding::Unsigned8 || encoding == SampleEncoding::Signed16 ||
             (encoding == SampleEncoding::Signed24 && !stereo);
    if (keyed_) {
        openKey_ = SmallestKey(encoding, stereo, [startLevel](float level) { return level > startLevel; });
        notQuietKey_ = SmallestKey(encoding, stereo, [endLevel](float level) { return !(level < endLevel); });
        loudKey_ = SmallestKey(encoding, stereo, [endLevel](float level) { return level > endLevel; });
    }
}

FrameMasks FrameClassifier::ClassifyEachFrame(const uint8_t* frames, int count) const {
    FrameMasks masks;
    for (int frame = 0; frame < count; ++frame) {
        const float level = FrameLevel(frames + frame * layout_.frameBytes, layout_);
        const uint64_t bit = uint64_t{1} << frame;
        masks.opens |= level > startLevel_ ? bit : 0;
        masks.quiet |= level < endLevel_ ? bit : 0;
        masks.loud |= level > endLevel_ ? bit : 0;
    }
    return masks;
}

FrameMasks FrameClassifier::Classify(const uint8_t* frames, int count, Tests tests) const {
    switch (tests) {
    case Tests::Opens:
        return ClassifyAs<true, false>(frames, count);
    case Tests::QuietAndLoud:
        return ClassifyAs<false, true>(frames, count);
    case Tests::All:
        break;
    }
    return ClassifyAs<true, true>(frames, count);
}

template <bool Opens, bool QuietAndLoud>
FrameMasks FrameClassifier::ClassifyAs(const uint8_t* frames, int count) const {
    FrameMasks masks;
    if (layout_.encoding == SampleEncoding::None) {
        // Every frame has level 0.
        const uint64_t all = FirstBits(count);
        masks.opens = Opens && 0.0f > startLevel_ ? all : 0;
        masks.quiet = QuietAndLoud && 0.0f < endLevel_ ? all : 0;
        masks.loud = QuietAndLoud && 0.0f > endLevel_ ? all : 0;
        return masks;
    }
    int done = 0;
#if PELVERIN_SCAN_SSE2
    switch (layout_.encoding) {
    case SampleEncoding::Unsigned8:
        if (layout_.channels == 1) {
            done = ClassifyUnsigned8<Opens, QuietAndLoud, 1>(frames, count, openKey_, notQuietKey_, loudKey_,
                                                             masks);
        } else if (layout_.channels == 2) {
            done = ClassifyUnsigned8<Opens, QuietAndLoud, 2>(frames, count, openKey_, notQuietKey_, loudKey_,
                                                             masks);
        } else {
            done = ClassifyKeyed<Opens, QuietAndLoud, SampleEncoding::Unsigned8, 0>(
                frames, count, layout_.frameBytes, openKey_, notQuietKey_, loudKey_, masks);
        }
        break;
    case SampleEncoding::Signed16:
        done = ClassifyKeyedChannels<Opens, QuietAndLoud, SampleEncoding::Signed16>(
            frames, count, layout_, openKey_, notQuietKey_, loudKey_, masks);
        break;
    case SampleEncoding::Signed24:
        if (keyed_) {
            done = ClassifyKeyedChannels<Opens, QuietAndLoud, SampleEncoding::Signed24>(
                frames, count, layout_, openKey_, notQuietKey_, loudKey_, masks);
        } else {
            done = ClassifyLevels<Opens, QuietAndLoud, SampleEncoding::Signed24, 2>(
                frames, count, layout_.frameBytes, startLevel_, endLevel_, masks);
        }
        break;
    case SampleEncoding::Signed32:
        done = ClassifyLevelChannels<Opens, QuietAndLoud, SampleEncoding::Signed32>(
            frames, count, layout_, startLevel_, endLevel_, masks);
        break;
    case SampleEncoding::Float32:
        done = ClassifyLevelChannels<Opens, QuietAndLoud, SampleEncoding::Float32>(
            frames, count, layout_, startLevel_, endLevel_, masks);
        break;
    case SampleEncoding::None:
        break;
    }
#endif
    if (done < count) {
        const FrameMasks rest = ClassifyEachFrame(frames + done * layout_.frameBytes, count - done);
        if constexpr (Opens) {
            masks.opens |= rest.opens << done;
        }
        if constexpr (QuietAndLoud) {
            masks.quiet |= rest.quiet << done;
            masks.loud |= rest.loud << done;
        }
    }
    return masks;
}
