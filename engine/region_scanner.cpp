#include "region_scanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELVERIN_SCAN_SSE2 1
#endif

namespace {

// Frames classified at once: one bit each in a 64-bit mask.
constexpr int kBlockFrames = 64;

uint64_t FirstBits(int count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// The index of the first set bit of mask at or after from, or count when there is none; bits at
// and above count are clear.
int FirstSet(uint64_t mask, int from, int count) {
    const uint64_t rest = mask & (~uint64_t{0} << from);
    if (rest == 0) {
        return count;
    }
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward64(&index, rest);
    return static_cast<int>(index);
#elif defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(rest);
#else
    int index = 0;
    for (uint64_t bits = rest; (bits & 1) == 0; bits >>= 1) {
        ++index;
    }
    return index;
#endif
}

// The index of the highest set bit of a mask that is not 0.
int LastSet(uint64_t mask) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanReverse64(&index, mask);
    return static_cast<int>(index);
#elif defined(__GNUC__) || defined(__clang__)
    return 63 - __builtin_clzll(mask);
#else
    int index = 63;
    while ((mask >> index) == 0) {
        --index;
    }
    return index;
#endif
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

void ScanObserver::OnRegion(const FrameRange&) {}

void ScanObserver::OnTick(int64_t) {}

bool ScanObserver::StopRequested() {
    return false;
}

RegionScanner::RegionScanner(const SplitParameters& parameters, const SampleLayout& layout,
                             ScanObserver* observer, int64_t tickInterval)
    : layout_(layout), classifier_(layout, LinearLevel(parameters.startDb), LinearLevel(parameters.endDb)),
      observer_(observer ? observer : &silent_), frameBytes_(layout.frameBytes),
      startLength_(parameters.startLength), endLength_(parameters.endLength),
      minSound_(std::min<int64_t>(parameters.minSound, std::max<int64_t>(parameters.startLength, 1))),
      // An interval no scan reaches stands for none.
      tickInterval_(tickInterval > 0 ? tickInterval : std::numeric_limits<int64_t>::max()),
      untilCheck_(tickInterval_) {}

void RegionScanner::FollowThresholds(std::vector<ThresholdStep> steps) {
    steps_ = std::move(steps);
    nextStep_ = 0;
}

void RegionScanner::ApplyStepsDue() {
    for (; nextStep_ < steps_.size() && steps_[nextStep_].frame <= frame_; ++nextStep_) {
        classifier_ = FrameClassifier(layout_, LinearLevel(steps_[nextStep_].startDb),
                                      LinearLevel(steps_[nextStep_].endDb));
    }
}

void RegionScanner::Feed(const uint8_t* bytes, int64_t frames) {
    // Up to each change of the thresholds, then on with the new ones. Unless the scan stops,
    // frame_ has reached the end of what was fed.
    while (frames > 0 && !stopped_) {
        ApplyStepsDue();
        const int64_t count =
            nextStep_ < steps_.size() ? std::min(frames, steps_[nextStep_].frame - frame_) : frames;
        FeedFrames(bytes, count);
        bytes += count * std::max<int64_t>(frameBytes_, 0);
        frames -= count;
    }
}

void RegionScanner::FeedFrames(const uint8_t* bytes, int64_t frames) {
    if (frames <= 0 || stopped_ || frameBytes_ <= 0) {
        return;
    }
    const int64_t first = frame_;
    const int64_t end = first + frames;
    while (frame_ < end) {
        if (observer_->StopRequested()) {
            stopped_ = true;
            return;
        }
        if (state_ == State::StartHold && frame_ < skipUntil_) {
            frame_ = std::min(skipUntil_, end);
            continue;
        }
        int count = static_cast<int>(std::min<int64_t>(kBlockFrames, end - frame_));
        // Blocks in which no tick can fall are passed whole where the state allows: Idle until
        // the first frame that opens, and Sounding and its end holds when none can close.
        const bool tickFree = untilCheck_ > count;
        if (tickFree && state_ == State::Idle) {
            const uint64_t opens =
                classifier_
                    .Classify(bytes + (frame_ - first) * frameBytes_, count, FrameClassifier::Tests::Opens)
                    .opens;
            const int quietFrames = FirstSet(opens, 0, count);
            frame_ += quietFrames;
            untilCheck_ -= quietFrames;
            if (quietFrames == count) {
                continue;
            }
            count = static_cast<int>(std::min<int64_t>(kBlockFrames, end - frame_));
        } else if (tickFree && endLength_ >= count &&
                   (state_ == State::Sounding || (state_ == State::EndHold && closeAt_ >= frame_ + count))) {
            PassSounding(classifier_.Classify(bytes + (frame_ - first) * frameBytes_, count,
                                              FrameClassifier::Tests::QuietAndLoud),
                         count);
            continue;
        }
        const FrameMasks masks = classifier_.Classify(bytes + (frame_ - first) * frameBytes_, count);
        if (!ScanBlock(masks, count)) {
            return;
        }
    }
}

void RegionScanner::FeedPartialFrame(const uint8_t* bytes, int64_t size) {
    if (size <= 0 || stopped_ || frameBytes_ <= 0) {
        return;
    }
    ApplyStepsDue();
    if (observer_->StopRequested()) {
        stopped_ = true;
        return;
    }
    if (state_ == State::StartHold && frame_ < skipUntil_) {
        ++frame_;
        return;
    }
    // FrameLevel reads the first sample and, in stereo, the second; both lie in the first 8 bytes.
    uint8_t padded[8] = {};
    std::memcpy(padded, bytes, static_cast<size_t>(std::min<int64_t>(size, sizeof padded)));
    ScanBlock(classifier_.ClassifyEachFrame(padded, 1), 1);
}

void RegionScanner::Finish() {
    // A candidate still waiting for its sound has had all the frames there are.
    if (state_ != State::Idle && state_ != State::Candidate) {
        regions_.push_back(FrameRange{regionStart_, -1});
    }
    state_ = State::Idle;
    sound_.clear();
    soundFrames_ = 0;
}

const std::vector<FrameRange>& RegionScanner::Regions() const {
    return regions_;
}

int64_t RegionScanner::Frame() const {
    return frame_;
}

bool RegionScanner::Stopped() const {
    return stopped_;
}

// Runs through the frames of one classified block, from the current frame: the runs in which
// nothing happens but counting (quiet in Idle, those not above the start level in a candidate's
// window while it can still reach its sound, loud in Sounding, quiet in an end hold that cannot
// close yet, the passed-over frames of a start hold) at once, and each frame that ends a run by
// the state table. Returns false when the observer stopped the scan.
bool RegionScanner::ScanBlock(const FrameMasks& masks, int count) {
    const int64_t base = frame_;
    const int64_t end = base + count;
    while (frame_ < end) {
        const int at = static_cast<int>(frame_ - base);
        bool called = false;
        switch (state_) {
        case State::Idle:
            called = CountChecked(FirstSet(masks.opens, at, count) - at);
            break;
        case State::Candidate:
            called =
                CountChecked(std::min<int64_t>(FirstSet(masks.opens, at, count) - at, HopelessAt() - frame_));
            break;
        case State::StartHold:
            if (frame_ < skipUntil_) {
                frame_ = std::min(skipUntil_, end);
                continue;
            }
            break;
        case State::Sounding:
            called = CountChecked(FirstSet(masks.quiet, at, count) - at);
            break;
        case State::EndHold:
            CountUnchecked(std::min<int64_t>(FirstSet(masks.loud, at, count) - at, closeAt_ - frame_));
            break;
        }
        if (!called && frame_ < end) {
            const int bit = static_cast<int>(frame_ - base);
            called = Examine(((masks.opens >> bit) & 1) != 0, ((masks.quiet >> bit) & 1) != 0,
                             ((masks.loud >> bit) & 1) != 0);
        }
        if (called && observer_->StopRequested()) {
            stopped_ = true;
            return false;
        }
    }
    return true;
}

// A block of Sounding frames and end holds in which no end hold can close (each would need more
// frames than the block has) and no tick can fall: only where the last end hold began matters.
// A loud frame leaves Sounding as it is and ends an end hold, so after the last loud frame the
// scan is in Sounding, and the first quiet frame after that begins the end hold the block ends
// in; without a loud frame an end hold begun before the block goes on.
void RegionScanner::PassSounding(const FrameMasks& masks, int count) {
    uint64_t quiet = masks.quiet;
    if (masks.loud != 0) {
        state_ = State::Sounding;
        quiet &= (~uint64_t{0} << LastSet(masks.loud)) << 1;
    }
    if (state_ == State::Sounding && quiet != 0) {
        quietStart_ = frame_ + FirstSet(quiet, 0, count);
        closeAt_ = quietStart_ + endLength_;
        state_ = State::EndHold;
    }
    frame_ += count;
    untilCheck_ -= count;
}

// The current frame of a candidate's window. With its M-th frame above the start level the
// candidate begins a region, which takes the frames up to startLength from it as its start hold;
// a candidate that can no longer reach M gives way to the next frame above the start level after
// it, and with none the scan is in Idle again.
void RegionScanner::ExamineCandidate(bool opens) {
    if (opens) {
        if (!sound_.empty() && sound_.back().start + sound_.back().count == frame_) {
            ++sound_.back().count;
        } else {
            sound_.push_back(FrameRange{frame_, 1});
        }
        if (++soundFrames_ >= minSound_) {
            regionStart_ = sound_.front().start;
            skipUntil_ = regionStart_ + startLength_;
            state_ = State::StartHold;
            sound_.clear();
            soundFrames_ = 0;
        }
        return;
    }
    // A candidate one frame later in the same run has one frame less of sound behind it and one
    // more of window ahead, so its chance is the same: a hopeless candidate takes its whole run
    // with it.
    while (!sound_.empty() && HopelessAt() <= frame_) {
        soundFrames_ -= sound_.front().count;
        sound_.pop_front();
    }
    if (sound_.empty()) {
        state_ = State::Idle;
    }
}

// The first frame that, not being above the start level, leaves the candidate short of its
// sound: from there on its window has fewer frames left than it still needs. A minimum of sound above 1 means
// startLength is at least 2, so the window is startLength frames.
int64_t RegionScanner::HopelessAt() const {
    return sound_.front().start + startLength_ - minSound_ + soundFrames_;
}

// Examined frames whose rows do nothing but count and check. Stops after the frame that ticks;
// returns whether one did.
bool RegionScanner::CountChecked(int64_t frames) {
    if (frames >= untilCheck_) {
        frame_ += untilCheck_ - 1;
        untilCheck_ = tickInterval_;
        observer_->OnTick(frame_);
        ++frame_;
        return true;
    }
    untilCheck_ -= frames;
    frame_ += frames;
    return false;
}

// Examined frames of an end hold: counted, never checked, so the count may pass a multiple of the
// interval and the next check waits for the one after.
void RegionScanner::CountUnchecked(int64_t frames) {
    frame_ += frames;
    untilCheck_ -= frames;
    if (untilCheck_ <= 0) {
        untilCheck_ = untilCheck_ % tickInterval_ + tickInterval_;
    }
}

// Applies the state table to the current frame, then steps past it. Returns whether the
// observer was called. NaN levels compare false everywhere: they never open a region, never
// begin an end hold and count as quiet in one.
bool RegionScanner::Examine(bool opens, bool quiet, bool loud) {
    bool check = false;
    bool recorded = false;
    bool applying = true;
    while (applying) {
        applying = false;
        switch (state_) {
        case State::Idle:
            if (!opens) {
                check = true;
                break;
            }
            if (minSound_ > 1) {
                state_ = State::Candidate;
                applying = true;
                break;
            }
            regionStart_ = frame_;
            skipUntil_ = frame_ + std::max<int64_t>(startLength_, 1);
            state_ = State::StartHold;
            applying = true;
            break;
        case State::Candidate:
            // Every frame of a candidate's window is checked, as it is in Idle, where the scan
            // would have been had the candidate been refused at once; so is the frame that
            // accepts it, as the first frame of a start hold is.
            check = true;
            ExamineCandidate(opens);
            break;
        case State::StartHold:
            if (frame_ - regionStart_ < startLength_) {
                check = true;
                break;
            }
            state_ = State::Sounding;
            applying = true;
            break;
        case State::Sounding:
            if (!quiet) {
                check = true;
                break;
            }
            quietStart_ = frame_;
            closeAt_ = frame_ + std::max<int64_t>(endLength_, 0);
            state_ = State::EndHold;
            applying = true;
            break;
        case State::EndHold:
            // The closing frame is not tested against the start level: the next region can open
            // no earlier than the frame after it.
            if (loud) {
                state_ = State::Sounding;
            } else if (frame_ >= closeAt_) {
                regions_.push_back(FrameRange{regionStart_, quietStart_ - regionStart_});
                state_ = State::Idle;
                recorded = true;
            }
            break;
        }
    }
    bool called = false;
    if (recorded) {
        untilCheck_ = tickInterval_;
        observer_->OnRegion(regions_.back());
        called = true;
    } else if (--untilCheck_ == 0) {
        untilCheck_ = tickInterval_;
        if (check) {
            observer_->OnTick(frame_);
            called = true;
        }
    }
    ++frame_;
    return called;
}
