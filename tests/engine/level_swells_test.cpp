#include "level_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace levelcut;

// White normal noise of `roomDb` (its spread).
std::vector<double> Room(size_t frames, double roomDb) {
    std::vector<double> room(frames);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 32767.0 * std::pow(10.0, roomDb / 20.0));
    for (double& value : room) {
        value = noise(random);
    }
    return room;
}

// A 16-bit mono take over `room`: a tone that swells in at `dbPerSecond` from 70 dB under its
// peak of -10 dB to 5 s, holds it to 6 s and stops, and a second tone, steep at both ends, from
// 8 s to 9 s.
std::vector<int16_t> SwellingTone(double dbPerSecond, const std::vector<double>& room) {
    std::vector<int16_t> samples(room.size());
    const double rise = 5.0 - 60.0 / dbPerSecond;
    for (size_t k = 0; k < samples.size(); ++k) {
        const double t = static_cast<double>(k) / kRate;
        double envelope = 0.0;
        if (t >= rise && t < 5.0) {
            envelope = -10.0 - dbPerSecond * (5.0 - t);
        } else if ((t >= 5.0 && t < 6.0) || (t >= 8.0 && t < 9.0)) {
            envelope = -10.0;
        }
        const double tone = envelope < 0.0 ? 32767.0 * std::pow(10.0, envelope / 20.0) : 0.0;
        const double value = room[k] + tone * std::sin(2.0 * kPi * 330.0 * t);
        samples[k] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, value))));
    }
    return samples;
}

// A tone swelling in slowly starts where it rises out of the room's rarely reached frames, long
// before the mix of it and the room stands clear of the room; the rise alone opens it there, not
// the first window over the room. A steep start is left to the start threshold.
TEST(LevelSwellsTest, ASlowRiseStartsWhereItsLineLeavesTheRoom) {
    const struct {
        double dbPerSecond;
        bool slow;
    } cases[] = {{15.0, true}, {25.0, true}, {40.0, true}, {400.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbPerSecond);
        const std::vector<double> room = Room(10 * kRate, -66.0);
        const double rareDb = RareDb(room);
        const Cut cut = Analyze(SwellingTone(c.dbPerSecond, room));
        ASSERT_EQ(cut.regions.size(), 2u);
        const double start = 5.0 - (-10.0 - rareDb) / c.dbPerSecond;
        EXPECT_NEAR(static_cast<double>(cut.regions[0].start), start * kRate, kRate * 0.05);
        EXPECT_NEAR(static_cast<double>(cut.regions[1].start), 8.0 * kRate, kRate / 100.0);
        ASSERT_EQ(cut.report.rises.size(), c.slow ? 1u : 0u);
        if (c.slow) {
            EXPECT_NEAR(cut.report.rises[0].dbPerSecond, c.dbPerSecond, c.dbPerSecond * 0.15);
            EXPECT_NEAR(static_cast<double>(cut.report.rises[0].frame),
                        static_cast<double>(cut.regions[0].start), kRate / 200.0);
            // The rise sets the start threshold there itself: no onset lowers it as well.
            for (const SoundOnset& onset : cut.report.onsets) {
                EXPECT_GT(onset.start, cut.report.rises[0].fromFrame);
            }
        }
    }
}

} // namespace
