#include "level_releases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace levels;

constexpr int64_t kWindow = 441;

// A room whose windows peak at -60 and -58 dB by turns (its upper windows at -58 dB), 50 of them,
// a sound of 30 windows at `soundDb`, the windows after it (`after`), then 150 of the room. The
// end threshold is -52 dB: a release over the room by 4 dB lies under it.
struct Take {
    std::vector<float> db;
    std::vector<WindowPause> pauses;
    std::vector<Span> spans;
    std::vector<ThresholdStep> steps{{0, -50.0f, -52.0f}};
    size_t soundEnd = 80;

    Take(const std::vector<float>& after, float soundDb) {
        for (size_t i = 0; i < 50; ++i) {
            db.push_back(i % 2 == 0 ? -60.0f : -58.0f);
        }
        db.insert(db.end(), 30, soundDb);
        db.insert(db.end(), after.begin(), after.end());
        for (size_t i = 0; i < 150; ++i) {
            db.push_back(i % 2 == 0 ? -60.0f : -58.0f);
        }
        pauses = {{0, 50, -58.0f, -58.0f}, {soundEnd, db.size(), -58.0f, -58.0f}};
        spans = SpansAround(db, pauses);
    }
    std::vector<Release> Releases() const {
        // A quiet of 26 windows ends a piece.
        return FindReleases({db, pauses, steps, kWindow, 26}, spans);
    }
};

std::vector<float> Repeat(size_t count, float db) {
    return std::vector<float>(count, db);
}

// A stretch of windows all well over the room's upper ones, under the end threshold, carries the
// piece on to its end; one too faint, one broken by a window of the room, one that rings on past
// the reach, and one more than 45 dB under the sound's peak do not.
TEST(LevelReleases, WhereAPieceRunsOnThroughARelease) {
    std::vector<float> broken = Repeat(3, -53.0f);
    broken.push_back(-60.0f);
    broken.insert(broken.end(), 3, -53.0f);
    struct Case {
        std::string what;
        std::vector<float> after;
        float soundDb;
        size_t releaseWindows; // 0 for none
    };
    const Case cases[] = {
        {"quiet release", Repeat(8, -53.0f), -20.0f, 8},
        {"release that barely leaves the room", Repeat(8, -56.0f), -20.0f, 0},
        {"release broken by the room", broken, -20.0f, 0},
        {"tail ringing on", Repeat(40, -53.0f), -20.0f, 0},
        {"release under the sound's range", Repeat(8, -53.0f), -5.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Take take(c.after, c.soundDb);
        const std::vector<Release> releases = take.Releases();
        if (c.releaseWindows == 0) {
            EXPECT_TRUE(releases.empty());
            continue;
        }
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_EQ(releases[0].from, static_cast<int64_t>(take.soundEnd) * kWindow);
        EXPECT_EQ(releases[0].to, static_cast<int64_t>(take.soundEnd + c.releaseWindows) * kWindow);
        EXPECT_LT(releases[0].lowDb, -60.0f);
    }
}

// Over a release the end threshold is lowered, every start threshold kept, and from its end on
// the thresholds are those that were in force there.
TEST(LevelReleases, LowersOnlyTheEndThresholdOverTheStretch) {
    std::vector<ThresholdStep> steps{{0, -50.0f, -52.0f}, {104 * kWindow, -40.0f, -45.0f}};
    EndAtReleases({{100 * kWindow, 108 * kWindow, -74.0f}}, steps);
    const std::vector<ThresholdStep> expected{{0, -50.0f, -52.0f},
                                              {100 * kWindow, -50.0f, -74.0f},
                                              {104 * kWindow, -40.0f, -74.0f},
                                              {108 * kWindow, -40.0f, -45.0f}};
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t k = 0; k < steps.size(); ++k) {
        EXPECT_EQ(steps[k].frame, expected[k].frame) << k;
        EXPECT_EQ(steps[k].startDb, expected[k].startDb) << k;
        EXPECT_EQ(steps[k].endDb, expected[k].endDb) << k;
    }
}

} // namespace
