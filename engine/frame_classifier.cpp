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

// Classifies whole groups of four frames with group(pointer to the group's first frame) and
// returns how many frames it took; the rest are left for the caller. A group may read
// `Overread` bytes past its frames: the last group that would read past the frames is read from
// a copy. The tests not asked for are computed by group but never used, so the compiler drops
// them.
template <bool Opens, bool QuietAndLoud, int64_t Overread, class Group>
int ClassifyGroups(const uint8_t* frames, int count, int64_t frameBytes, const Group& group,
                   FrameMasks& into) {
    FrameMasks masks;
    const int64_t groupBytes = 4 * frameBytes;
    const int64_t bytes = count * frameBytes;
    int frame = 0;
    for (; (frame + 16) * frameBytes + Overread <= bytes; frame += 16) {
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
    for (; (frame + 4) * frameBytes + Overread <= bytes; frame += 4) {
        AddGroup<Opens, QuietAndLoud>(group(frames + frame * frameBytes), frame, masks);
    }
    if constexpr (Overread > 0) {
        if (frame + 4 <= count && groupBytes + Overread <= 32) {
            uint8_t copy[32] = {};
            std::memcpy(copy, frames + frame * frameBytes, static_cast<size_t>(groupBytes));
            AddGroup<Opens, QuietAndLoud>(group(copy), frame, masks);
            frame += 4;
        }
    }
    AddMasks(masks, into);
    return frame;
}

template <bool Opens, bool QuietAndLoud, SampleEncoding Encoding, int Channels>
int ClassifyKeyed(const uint8_t* frames, int count, int64_t stride, int32_t openKey, int32_t notQuietKey,
                  int32_t loudKey, FrameMasks& masks) {
    // Keys are at most 2^24, so one less than a smallest key of 0 compares below every key.
    const __m128i belowOpen = _mm_set1_epi32(openKey - 1);
    const __m128i notQuiet = _mm_set1_epi32(notQuietKey);
    const __m128i belowLoud = _mm_set1_epi32(loudKey - 1);
    return ClassifyGroups<Opens, QuietAndLoud, GroupOverread<Encoding, Channels>()>(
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
    return ClassifyGroups<Opens, QuietAndLoud, GroupOverread<Encoding, Channels>()>(
        frames, count, stride,
        [=](const uint8_t* group) {
            const __m128 levels = GroupLevels<Encoding, Channels>(group, stride);
            return GroupMasks{_mm_castps_si128(_mm_cmpgt_ps(levels, start)),
                              _mm_castps_si128(_mm_cmplt_ps(levels, end)),
                              _mm_castps_si128(_mm_cmpgt_ps(levels, end))};
        },
        masks);
}

// The three tests of sixteen frames, frame 0 in bit 0.
struct SixteenBits {
    uint64_t opens;
    uint64_t quiet;
    uint64_t loud;
};

// Classifies sixteen frames at a time with step(first frame) and returns how many frames it
// took. The scan's blocks of 64 frames are taken with the shifts known.
template <bool Opens, bool QuietAndLoud, class Step>
int ClassifySixteens(int count, const Step& step, FrameMasks& into) {
    // Gathered apart from `into`, which the frames' bytes could alias, so that the masks stay in
    // registers.
    FrameMasks masks;
    const auto add = [&masks](const SixteenBits& bits, int frame) {
        if constexpr (Opens) {
            masks.opens |= bits.opens << frame;
        }
        if constexpr (QuietAndLoud) {
            masks.quiet |= bits.quiet << frame;
            masks.loud |= bits.loud << frame;
        }
    };
    if (count == 64) {
        add(step(0), 0);
        add(step(16), 16);
        add(step(32), 32);
        add(step(48), 48);
        AddMasks(masks, into);
        return 64;
    }
    int frame = 0;
    for (; frame + 16 <= count; frame += 16) {
        add(step(frame), frame);
    }
    AddMasks(masks, into);
    return frame;
}

// 8-bit mono frames, whose keys (at most 128) and smallest keys (at most 129) are compared as
// unsigned bytes: key >= smallest where the larger of the two is the key.
template <bool Opens, bool QuietAndLoud>
int ClassifyMono8(const uint8_t* frames, int count, int32_t openKey, int32_t notQuietKey, int32_t loudKey,
                  FrameMasks& masks) {
    const __m128i open = _mm_set1_epi8(static_cast<char>(openKey));
    const __m128i notQuiet = _mm_set1_epi8(static_cast<char>(notQuietKey));
    const __m128i loud = _mm_set1_epi8(static_cast<char>(loudKey));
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
int ClassifyKeys16(const uint8_t* frames, int count, int32_t openKey, int32_t notQuietKey, int32_t loudKey,
                   const Keys& keys, FrameMasks& masks) {
    const __m128i open = _mm_set1_epi16(static_cast<int16_t>(openKey));
    const __m128i notQuiet = _mm_set1_epi16(static_cast<int16_t>(notQuietKey));
    const __m128i loud = _mm_set1_epi16(static_cast<int16_t>(loudKey));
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

FrameClassifier::FrameClassifier(const SampleLayout& layout, float startLevel, float endLevel)
    : layout_(layout), startLevel_(startLevel), endLevel_(endLevel) {
    const SampleEncoding encoding = layout.encoding;
    const bool stereo = layout.channels == 2;
    // A 24-bit level is the key divided by a constant: nondecreasing in the key, but the stereo
    // mean of two such levels is not a function of the keys' sum.
    keyed_ = LevelsFollowKeys(layout);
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
#if PELVERIN_SSE2
    switch (layout_.encoding) {
    case SampleEncoding::Unsigned8:
        if (layout_.channels == 1) {
            done = ClassifyMono8<Opens, QuietAndLoud>(frames, count, openKey_, notQuietKey_, loudKey_, masks);
        } else if (layout_.channels == 2) {
            done = ClassifyKeys16<Opens, QuietAndLoud, 2>(
                frames, count, openKey_, notQuietKey_, loudKey_,
                [](__m128i bytes) { return PairSums8(Magnitudes8(bytes)); }, masks);
        } else {
            done = ClassifyKeyed<Opens, QuietAndLoud, SampleEncoding::Unsigned8, 0>(
                frames, count, layout_.frameBytes, openKey_, notQuietKey_, loudKey_, masks);
        }
        break;
    case SampleEncoding::Signed16:
        if (layout_.channels == 1) {
            done = ClassifyKeys16<Opens, QuietAndLoud, 2>(
                frames, count, openKey_, notQuietKey_, loudKey_,
                [](__m128i samples) { return Abs16(samples); }, masks);
        } else {
            done = ClassifyKeyedChannels<Opens, QuietAndLoud, SampleEncoding::Signed16>(
                frames, count, layout_, openKey_, notQuietKey_, loudKey_, masks);
        }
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
