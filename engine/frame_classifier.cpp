#include "frame_classifier.h"

#include "sample_decoding_sse2.h"

#include <cstring>

namespace {

uint64_t FirstBits(int count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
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

#if PELVERIN_SSE2

using namespace sse2;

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

void AddMasks(const FrameMasks& masks, FrameMasks& into) {
    into.opens |= masks.opens;
    into.quiet |= masks.quiet;
    into.loud |= masks.loud;
}

template <bool Opens, bool QuietAndLoud>
void AddGroup(const GroupMasks& group, int frame, FrameMasks& masks) {
    if constexpr (Opens) {
        masks.opens |= GroupBits(group.opens) << frame;
    }
    if constexpr (QuietAndLoud) {
        masks.quiet |= GroupBits(group.quiet) << frame;
        masks.loud |= GroupBits(group.loud) << frame;
    }
}

// The three tests of sixteen frames, frame 0 in bit 0.
struct SixteenBits {
    uint64_t opens;
    uint64_t quiet;
    uint64_t loud;
};

// Classifies sixteen frames at a time with step(first frame) and returns how many frames it
// took. One call of step, in one loop, so that the compiler inlines it.
template <bool Opens, bool QuietAndLoud, class Step>
int ClassifySixteens(int count, const Step& step, FrameMasks& into) {
    // Gathered apart from `into`, which the frames' bytes could alias, so that the masks stay in
    // registers.
    FrameMasks masks;
    const int whole = count & ~15;
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
    for (int frame = 0; frame < whole; frame += 16) {
        const SixteenBits bits = step(frame);
        if constexpr (Opens) {
            masks.opens |= bits.opens << frame;
        }
        if constexpr (QuietAndLoud) {
            masks.quiet |= bits.quiet << frame;
            masks.loud |= bits.loud << frame;
        }
    }
    AddMasks(masks, into);
    return whole;
}

// Classifies whole groups of four frames with group(pointer to the group's first frame), which
// reads no byte past them, and returns how many frames it took; the rest are left for the
// caller. The tests not asked for are computed by group but never used, so the compiler drops
// them.
template <bool Opens, bool QuietAndLoud, class Group>
int ClassifyGroups(const uint8_t* frames, int count, int64_t frameBytes, const Group& group,
                   FrameMasks& into) {
    const int64_t groupBytes = 4 * frameBytes;
    int frame = ClassifySixteens<Opens, QuietAndLoud>(
        count,
        [&](int first) {
            const uint8_t* at = frames + first * frameBytes;
            const GroupMasks a = group(at);
            const GroupMasks b = group(at + groupBytes);
            const GroupMasks c = group(at + 2 * groupBytes);
            const GroupMasks d = group(at + 3 * groupBytes);
            SixteenBits bits{0, 0, 0};
            if constexpr (Opens) {
                bits.opens = PackLanes(a.opens, b.opens, c.opens, d.opens);
            }
            if constexpr (QuietAndLoud) {
                bits.quiet = PackLanes(a.quiet, b.quiet, c.quiet, d.quiet);
                bits.loud = PackLanes(a.loud, b.loud, c.loud, d.loud);
            }
            return bits;
        },
        into);
    FrameMasks masks;
    for (; frame + 4 <= count; frame += 4) {
        AddGroup<Opens, QuietAndLoud>(group(frames + frame * frameBytes), frame, masks);
    }
    AddMasks(masks, into);
    return frame;
}

// The bytes of a frame of the layout: known to the compiler for one and two channels.
template <SampleEncoding Encoding, int Channels> int64_t FrameBytesOf(const ClassifierLimits& limits) {
    constexpr int64_t sample = Encoding == SampleEncoding::Unsigned8  ? 1
                               : Encoding == SampleEncoding::Signed16 ? 2
                               : Encoding == SampleEncoding::Signed24 ? 3
                                                                      : 4;
    return Channels > 0 ? Channels * sample : limits.frameBytes;
}

template <bool Opens, bool QuietAndLoud, SampleEncoding Encoding, int Channels>
int ClassifyKeyed(const uint8_t* frames, int count, const ClassifierLimits& limits, FrameMasks& masks) {
    // Keys are at most 2^24, so one less than a smallest key of 0 compares below every key.
    const __m128i belowOpen = _mm_set1_epi32(limits.openKey - 1);
    const __m128i notQuiet = _mm_set1_epi32(limits.notQuietKey);
    const __m128i belowLoud = _mm_set1_epi32(limits.loudKey - 1);
    const int64_t stride = FrameBytesOf<Encoding, Channels>(limits);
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
int ClassifyLevels(const uint8_t* frames, int count, const ClassifierLimits& limits, FrameMasks& masks) {
    const __m128 start = _mm_set1_ps(limits.startLevel);
    const __m128 end = _mm_set1_ps(limits.endLevel);
    const int64_t stride = FrameBytesOf<Encoding, Channels>(limits);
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

// 8-bit mono frames, whose keys (at most 128) and smallest keys (at most 129) are compared as
// unsigned bytes: key >= smallest where the larger of the two is the key.
template <bool Opens, bool QuietAndLoud>
int ClassifyMono8(const uint8_t* frames, int count, const ClassifierLimits& limits, FrameMasks& masks) {
    const __m128i open = _mm_set1_epi8(static_cast<char>(limits.openKey));
    const __m128i notQuiet = _mm_set1_epi8(static_cast<char>(limits.notQuietKey));
    const __m128i loud = _mm_set1_epi8(static_cast<char>(limits.loudKey));
    const auto atLeast = [](__m128i keys, __m128i smallest) {
        return static_cast<uint64_t>(
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(keys, smallest), keys))));
    };
    return ClassifySixteens<Opens, QuietAndLoud>(
        count,
        [&](int frame) {
            const __m128i keys = Magnitudes8(Load128(frames + frame));
            return SixteenBits{atLeast(keys, open), atLeast(keys, notQuiet) ^ 0xFFFF, atLeast(keys, loud)};
        },
        masks);
}

// Frames whose keys fit 16 unsigned bits, and so do the smallest keys (8-bit stereo: at most 257,
// 16-bit mono: at most 32769), eight in a vector: key >= smallest where smallest - key, which
// saturates at 0, is 0.
template <bool Opens, bool QuietAndLoud, int FrameBytes, class Keys>
int ClassifyKeys16(const uint8_t* frames, int count, const ClassifierLimits& limits, const Keys& keys,
                   FrameMasks& masks) {
    const __m128i open = _mm_set1_epi16(static_cast<int16_t>(limits.openKey));
    const __m128i notQuiet = _mm_set1_epi16(static_cast<int16_t>(limits.notQuietKey));
    const __m128i loud = _mm_set1_epi16(static_cast<int16_t>(limits.loudKey));
    const auto atLeast = [](__m128i low, __m128i high, __m128i smallest) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lanes = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(smallest, low), zero),
                                              _mm_cmpeq_epi16(_mm_subs_epu16(smallest, high), zero));
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(lanes)));
    };
    return ClassifySixteens<Opens, QuietAndLoud>(
        count,
        [&](int frame) {
            const uint8_t* at = frames + frame * FrameBytes;
            const __m128i low = keys(Load128(at));
            const __m128i high = keys(Load128(at + 16));
            return SixteenBits{atLeast(low, high, open), atLeast(low, high, notQuiet) ^ 0xFFFF,
                               atLeast(low, high, loud)};
        },
        masks);
}

template <bool Opens, bool QuietAndLoud>
int ClassifyStereo8(const uint8_t* frames, int count, const ClassifierLimits& limits, FrameMasks& masks) {
    return ClassifyKeys16<Opens, QuietAndLoud, 2>(
        frames, count, limits, [](__m128i bytes) { return PairSums8(Magnitudes8(bytes)); }, masks);
}

template <bool Opens, bool QuietAndLoud>
int ClassifyMono16(const uint8_t* frames, int count, const ClassifierLimits& limits, FrameMasks& masks) {
    return ClassifyKeys16<Opens, QuietAndLoud, 2>(
        frames, count, limits, [](__m128i samples) { return Abs16(samples); }, masks);
}

// The vector path of a layout by its channels: one, two, or the first of more.
template <bool Opens, bool QuietAndLoud, SampleEncoding Encoding, bool Keyed>
GroupClassifier ByChannels(int channels) {
    if constexpr (Keyed) {
        return channels == 1   ? ClassifyKeyed<Opens, QuietAndLoud, Encoding, 1>
               : channels == 2 ? ClassifyKeyed<Opens, QuietAndLoud, Encoding, 2>
                               : ClassifyKeyed<Opens, QuietAndLoud, Encoding, 0>;
    } else {
        return channels == 1   ? ClassifyLevels<Opens, QuietAndLoud, Encoding, 1>
               : channels == 2 ? ClassifyLevels<Opens, QuietAndLoud, Encoding, 2>
                               : ClassifyLevels<Opens, QuietAndLoud, Encoding, 0>;
    }
}

// The vector path of a layout, chosen once when the classifier is built; none for a layout the
// engine does not decode.
template <bool Opens, bool QuietAndLoud> GroupClassifier VectorPath(const SampleLayout& layout, bool keyed) {
    switch (layout.encoding) {
    case SampleEncoding::Unsigned8:
        return layout.channels == 1   ? ClassifyMono8<Opens, QuietAndLoud>
               : layout.channels == 2 ? ClassifyStereo8<Opens, QuietAndLoud>
                                      : ClassifyKeyed<Opens, QuietAndLoud, SampleEncoding::Unsigned8, 0>;
    case SampleEncoding::Signed16:
        return layout.channels == 1
                   ? ClassifyMono16<Opens, QuietAndLoud>
                   : ByChannels<Opens, QuietAndLoud, SampleEncoding::Signed16, true>(layout.channels);
    case SampleEncoding::Signed24:
        return keyed ? ByChannels<Opens, QuietAndLoud, SampleEncoding::Signed24, true>(layout.channels)
                     : ClassifyLevels<Opens, QuietAndLoud, SampleEncoding::Signed24, 2>;
    case SampleEncoding::Signed32:
        return ByChannels<Opens, QuietAndLoud, SampleEncoding::Signed32, false>(layout.channels);
    case SampleEncoding::Float32:
        return ByChannels<Opens, QuietAndLoud, SampleEncoding::Float32, false>(layout.channels);
    case SampleEncoding::None:
        break;
    }
    return nullptr;
}

#endif

} // namespace

FrameClassifier::FrameClassifier(const SampleLayout& layout, float startLevel, float endLevel)
    : layout_(layout) {
    const SampleEncoding encoding = layout.encoding;
    const bool stereo = layout.channels == 2;
    limits_.startLevel = startLevel;
    limits_.endLevel = endLevel;
    limits_.frameBytes = layout.frameBytes;
    // A 24-bit level is the key divided by a constant: nondecreasing in the key, but the stereo
    // mean of two such levels is not a function of the keys' sum.
    const bool keyed = LevelsFollowKeys(layout);
    if (keyed) {
        limits_.openKey =
            SmallestKey(encoding, stereo, [startLevel](float level) { return level > startLevel; });
        limits_.notQuietKey =
            SmallestKey(encoding, stereo, [endLevel](float level) { return !(level < endLevel); });
        limits_.loudKey = SmallestKey(encoding, stereo, [endLevel](float level) { return level > endLevel; });
    }
#if PELVERIN_SSE2
    paths_[0] = VectorPath<true, false>(layout, keyed);
    paths_[1] = VectorPath<false, true>(layout, keyed);
    paths_[2] = VectorPath<true, true>(layout, keyed);
#endif
}

FrameMasks FrameClassifier::ClassifyEachFrame(const uint8_t* frames, int count) const {
    FrameMasks masks;
    for (int frame = 0; frame < count; ++frame) {
        const float level = FrameLevel(frames + frame * layout_.frameBytes, layout_);
        const uint64_t bit = uint64_t{1} << frame;
        masks.opens |= level > limits_.startLevel ? bit : 0;
        masks.quiet |= level < limits_.endLevel ? bit : 0;
        masks.loud |= level > limits_.endLevel ? bit : 0;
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
        masks.opens = Opens && 0.0f > limits_.startLevel ? all : 0;
        masks.quiet = QuietAndLoud && 0.0f < limits_.endLevel ? all : 0;
        masks.loud = QuietAndLoud && 0.0f > limits_.endLevel ? all : 0;
        return masks;
    }
    const GroupClassifier path = paths_[static_cast<int>(Opens) + 2 * static_cast<int>(QuietAndLoud) - 1];
    const int done = path != nullptr ? path(frames, count, limits_, masks) : 0;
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
