#include "level_bursts.h"
#include "level_pauses.h"
#include "level_thresholds.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace levels;

// Digital silence at the ends is not the room's; a run of it as long as a pause between sounds
// is, and a shorter one (a fade rounding a few windows to nothing) is not.
TEST(LevelSteps, DigitalSilenceAtTheEndsAndInside) {
    const float s = kSilenceDb;
    struct Case {
        std::vector<float> db;
        DigitalSilence expected;
    };
    const Case cases[] = {
        {{s, s, -60, -20, s, s, -60, s}, {2, 7, true}},
        {{s, -60, s, -20, -60}, {1, 5, false}},
        {{-60, -20, -60}, {0, 3, false}},
        {{s, s, s}, {3, 3, false}},
    };
    for (const Case& c : cases) {
        const DigitalSilence found = FindDigitalSilence(c.db, 2);
        EXPECT_EQ(found.lead, c.expected.lead);
        EXPECT_EQ(found.trail, c.expected.trail);
        EXPECT_EQ(found.inside, c.expected.inside);
    }
}

// Runs of at least the length at or below each level: two pauses appear as the level reaches
// the floor, and join into one once it reaches over the sound between them.
TEST(LevelSteps, PauseCountsAlongTheLevels) {
    const std::vector<float> db{0, 0, 30, 0, 0, 0, 20, 1, 1};
    const std::vector<size_t> counts = PauseCounts(db, 2, {-1, 0, 1, 20, 30});
    EXPECT_EQ(counts, (std::vector<size_t>{0, 2, 3, 2, 1}));
}

// A short faint burst between two pauses, far under the sounds either side, joins them; the
// joined pause keeps the quiet after the sound before and takes the one before the sound after.
TEST(LevelSteps, BurstJoinsThePausesAroundIt) {
    std::vector<float> db(100, -60.0f);
    for (size_t i = 0; i < 10; ++i) {
        db[i] = -10.0f;      // sound
        db[90 + i] = -12.0f; // sound
    }
    db[50] = -40.0f; // a breath
    std::vector<WindowPause> pauses{{10, 50, -61.0f, -61.0f}, {51, 90, -59.0f, -59.0f}};
    std::vector<FrameRange> bursts;
    MergeBursts(db, 40, 441, pauses, bursts);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].first, 10u);
    EXPECT_EQ(pauses[0].last, 90u);
    EXPECT_EQ(pauses[0].afterSoundDb, -61.0f);
    EXPECT_EQ(pauses[0].beforeSoundDb, -59.0f);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].start, 50 * 441);
    EXPECT_EQ(bursts[0].count, 441);

    // As loud as the sounds around it, it is a sound.
    db[50] = -15.0f;
    pauses = {{10, 50, -61.0f, -61.0f}, {51, 90, -59.0f, -59.0f}};
    bursts.clear();
    MergeBursts(db, 40, 441, pauses, bursts);
    EXPECT_EQ(pauses.size(), 2u);
    EXPECT_TRUE(bursts.empty());
}

// The length under which a burst may be no sound grows with the sounds of the take: a quarter
// of the typical stretch between pauses, counting only those of the shortest length or more
// (the breaths themselves do not make it shorter), and never under the shortest.
TEST(LevelSteps, BurstLengthScalesWithTheSounds) {
    const auto pausesAround = [](const std::vector<size_t>& stretches) {
        std::vector<WindowPause> pauses{{0, 30, -60, -60}};
        for (size_t length : stretches) {
            const size_t first = pauses.back().last + length;
            pauses.push_back({first, first + 30, -60, -60});
        }
        return pauses;
    };
    struct Case {
        std::vector<size_t> stretches;
        size_t expected;
    };
    const Case cases[] = {
        {{}, 40},                    // no stretch between pauses
        {{100, 120, 80}, 40},        // short sounds: the shortest holds
        {{400, 5, 300, 2, 360}, 90}, // sentences of 3 to 4 s with breaths among them
        {{800}, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BurstWindows(pausesAround(c.stretches), 40), c.expected);
    }
}

// A sound's end is judged on the pause after it; a short one, which its tail may fill all through,
// counts no louder than 2 dB over the pause before the sound. A long pause, and a sound with no
// pause before it, keep the pause's own room.
TEST(LevelSteps, ShortPauseAfterASoundIsJudgedByThePauseBefore) {
    struct Case {
        size_t afterLength;
        float afterDb;
        float beforeDb;
        float expected;
    };
    const Case cases[] = {
        {50, -50.0f, -60.0f, -58.0f},  // a tail filling the short pause
        {50, -61.0f, -60.0f, -61.0f},  // quieter than the pause before: its own
        {200, -50.0f, -60.0f, -50.0f}, // a long pause shows its room
    };
    for (const Case& c : cases) {
        const std::vector<WindowPause> pauses{{0, 100, -70.0f, c.beforeDb},
                                              {300, 300 + c.afterLength, c.afterDb, -70.0f}};
        const Span span{100, 300, -10.0f, 0, 1};
        EXPECT_EQ(RoomAfter(span, pauses, 100), c.expected);
    }
    // The first sound, before any pause.
    const std::vector<WindowPause> pauses{{100, 150, -50.0f, -50.0f}};
    EXPECT_EQ(RoomAfter({0, 100, -10.0f, 0, 0}, pauses, 100), -50.0f);
}

// The sounds before, between and after the pauses, each with its peak and the pauses beside it.
TEST(LevelSteps, SpansAroundThePauses) {
    const std::vector<float> db{-10, -20, -60, -60, -5, -60, -60};
    const std::vector<Span> spans = SpansAround(db, {{2, 4, -60, -60}, {5, 7, -60, -60}});
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].first, 0u);
    EXPECT_EQ(spans[0].last, 2u);
    EXPECT_EQ(spans[0].peakDb, -10.0f);
    EXPECT_EQ(spans[0].before, 0u);
    EXPECT_EQ(spans[0].after, 0u);
    EXPECT_EQ(spans[1].first, 4u);
    EXPECT_EQ(spans[1].last, 5u);
    EXPECT_EQ(spans[1].before, 0u);
    EXPECT_EQ(spans[1].after, 1u);
}

// A sound after a louder pause (a car that passed before it) ends where it sinks into that
// room (though not as high as over that room all round, which would ride on its tail); a room
// before that is no louder than the one after, or barely, leaves the end where it was.
TEST(LevelSteps, LouderRoomBeforeASoundRaisesItsEnd) {
    const float after = -40.0f;
    const float peak = -10.0f;
    const float steady = EndThreshold(after, peak);
    EXPECT_FLOAT_EQ(EndThreshold(after, peak, after), steady);
    EXPECT_FLOAT_EQ(EndThreshold(after, peak, after + 0.5f), steady);
    EXPECT_FLOAT_EQ(EndThreshold(after, peak, after - 10.0f), steady);
    const float car = EndThreshold(after, peak, after + 8.0f);
    EXPECT_GT(car, steady + 3.0f);
    EXPECT_LT(car, EndThreshold(after + 8.0f, peak));
}

} // namespace
