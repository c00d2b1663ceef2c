#include "level_onsets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace levels;

constexpr int64_t kWindow = 441;

// A room whose windows peak at -60 dB with a pause judged at -58 dB, the start threshold 4 dB
// over it and the end threshold 1 dB under that, and after the pause, from window 50, the sound's
// first windows (`rise`) and then 30 loud ones.
struct Take {
    std::vector<float> db;
    std::vector<WindowPause> pauses;
    std::vector<Span> spans;
    std::vector<ThresholdStep> steps{{0, -54.0f, -55.0f}};
    SampleLayout layout = MakeSampleLayout(16, 1, 1);

    explicit Take(const std::vector<float>& rise) : db(50, -60.0f) {
        db.insert(db.end(), rise.begin(), rise.end());
        db.insert(db.end(), 30, -20.0f);
        db.insert(db.end(), 50, -60.0f);
        const size_t soundEnd = 50 + rise.size() + 30;
        pauses = {{0, 50, -58.0f, -58.0f}, {soundEnd, db.size(), -58.0f, -58.0f}};
        spans = SpansAround(db, pauses);
    }
    std::vector<Onset> Onsets() const {
        // A start hold of 5 windows, a quiet of 26 that ends a piece, a reach of 30.
        return FindOnsets({db, pauses, steps, layout, kWindow, 5, 26, 30}, spans);
    }
};

// A sound whose first windows lie over the room but under its start threshold opens where they
// begin, under the level it rose by; a sound that passes its start threshold at once, a rise too
// long before it, one with a quiet inside that ends a piece, and a lone window over the room are
// left alone.
TEST(LevelOnsets, WhereASoundRisesOutOfTheRoom) {
    const std::vector<float> breathy(12, -56.0f);
    std::vector<float> gap{-56.0f, -56.0f, -56.0f};
    gap.insert(gap.end(), 27, -59.0f);
    struct Case {
        std::string what;
        std::vector<float> rise;
        bool lowered;
    };
    const Case cases[] = {
        {"breathy onset", breathy, true},
        {"onset under the start threshold but once", {-56.0f, -53.0f, -56.0f, -56.0f, -56.0f}, true},
        {"steep attack", {}, false},
        {"rise longer than the reach", std::vector<float>(40, -56.0f), false},
        {"quiet inside that ends a piece", gap, false},
        {"a lone window over the room", {-50.0f, -60.0f, -60.0f, -60.0f, -60.0f, -60.0f}, false},
        {"windows that barely leave the room", std::vector<float>(12, -57.5f), false},
    };
    for (const Case& c : cases) {
        const Take take(c.rise);
        const std::vector<Onset> onsets = take.Onsets();
        if (!c.lowered) {
            EXPECT_TRUE(onsets.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(onsets.size(), 1u) << c.what;
        EXPECT_EQ(onsets[0].from, 50 * kWindow) << c.what;
        EXPECT_EQ(onsets[0].to, 55 * kWindow) << c.what;
        EXPECT_FLOAT_EQ(onsets[0].startDb, -60.0f) << c.what;
    }
}

// The start threshold is lowered over each onset, the end thresholds of the steps inside it
// kept, and from its end on the step in effect there is back; steps that change nothing are not
// repeated.
TEST(LevelOnsets, LowersTheStartOverEachOnset) {
    const std::vector<ThresholdStep> steps{{0, -50, -55}, {1000, -45, -55}, {2000, -45, -52}};
    struct Case {
        std::vector<Onset> onsets;
        std::vector<ThresholdStep> expected;
    };
    const Case cases[] = {
        {{{900, 1100, -60}}, {{0, -50, -55}, {900, -60, -55}, {1100, -45, -55}, {2000, -45, -52}}},
        {{{1000, 1100, -60}}, {{0, -50, -55}, {1000, -60, -55}, {1100, -45, -55}, {2000, -45, -52}}},
        {{{1900, 2100, -60}, {3000, 3100, -48}},
         {{0, -50, -55},
          {1000, -45, -55},
          {1900, -60, -55},
          {2000, -60, -52},
          {2100, -45, -52},
          {3000, -48, -52},
          {3100, -45, -52}}},
    };
    for (const Case& c : cases) {
        std::vector<ThresholdStep> lowered = steps;
        LowerAtOnsets(c.onsets, lowered);
        ASSERT_EQ(lowered.size(), c.expected.size());
        for (size_t k = 0; k < lowered.size(); ++k) {
            EXPECT_EQ(lowered[k].frame, c.expected[k].frame) << k;
            EXPECT_FLOAT_EQ(lowered[k].startDb, c.expected[k].startDb) << k;
            EXPECT_FLOAT_EQ(lowered[k].endDb, c.expected[k].endDb) << k;
        }
    }
}

} // namespace
