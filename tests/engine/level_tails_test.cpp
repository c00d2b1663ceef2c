#include "level_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace levelcut;

// Normal noise of `roomDb` (its spread), white or, `slow`, so low that each frame follows the
// one before closely (as brown noise and rumble do).
std::vector<double> Room(size_t frames, double roomDb, bool slow) {
    std::vector<double> room(frames);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 32767.0 * std::pow(10.0, roomDb / 20.0));
    // A leak of 1/200 a frame keeps the spread of its sum at 10 times the steps'.
    double sum = 0.0;
    for (double& value : room) {
        sum = sum * 0.995 + noise(random) / 10.0;
        value = slow ? sum : noise(random);
    }
    return room;
}

// A 16-bit mono take over `room`: a tone of -10 dB held from 1 s to 2 s that then dies away at
// `dbPerSecond`, and a second tone, steep at both ends, from 7 s to 8 s.
std::vector<int16_t> DecayingTone(double dbPerSecond, const std::vector<double>& room) {
    std::vector<int16_t> samples(room.size());
    for (size_t k = 0; k < samples.size(); ++k) {
        const double t = static_cast<double>(k) / kRate;
        double envelope = 0.0;
        if (t >= 1.0 && t < 2.0) {
            envelope = -10.0;
        } else if (t >= 2.0 && t < 6.0) {
            envelope = -10.0 - dbPerSecond * (t - 2.0);
        } else if (t >= 7.0 && t < 8.0) {
            envelope = -10.0;
        }
        const double tone = envelope < 0.0 ? 32767.0 * std::pow(10.0, envelope / 20.0) : 0.0;
        const double value = room[k] + tone * std::sin(2.0 * kPi * 330.0 * t);
        samples[k] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, value))));
    }
    return samples;
}

// A tone dying away slowly ends where it meets the room's rarely reached frames, though the mix
// of it and the room stays within a dB or two of the room for long before; over a room whose
// frames follow each other slowly those lie much higher above its windows' peaks. A steep end is
// left to the end threshold.
TEST(LevelTailsTest, ASlowTailEndsWhereItsLineMeetsTheRoom) {
    const struct {
        double dbPerSecond;
        bool slowRoom;
        bool slow;
    } cases[] = {{15.0, false, true},
                 {25.0, false, true},
                 {40.0, false, true},
                 {400.0, false, false},
                 {20.0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbPerSecond);
        SCOPED_TRACE(c.slowRoom);
        const std::vector<double> room = Room(10 * kRate, -66.0, c.slowRoom);
        const double rareDb = RareDb(room);
        const Cut cut = Analyze(DecayingTone(c.dbPerSecond, room));
        ASSERT_EQ(cut.regions.size(), 2u);
        EXPECT_NEAR(static_cast<double>(cut.regions[0].start), 1.0 * kRate, kRate / 100.0);
        const double end = 2.0 + (-10.0 - rareDb) / c.dbPerSecond;
        EXPECT_NEAR(static_cast<double>(cut.regions[0].start + cut.regions[0].count), end * kRate,
                    kRate * 0.05);
        EXPECT_NEAR(static_cast<double>(cut.regions[1].start), 7.0 * kRate, kRate / 100.0);
        EXPECT_NEAR(static_cast<double>(cut.regions[1].count), 1.0 * kRate, kRate / 50.0);
        ASSERT_EQ(cut.report.tails.size(), c.slow ? 1u : 0u);
        if (c.slow) {
            EXPECT_NEAR(cut.report.tails[0].dbPerSecond, -c.dbPerSecond, c.dbPerSecond * 0.15);
            EXPECT_NEAR(static_cast<double>(cut.report.tails[0].frame),
                        static_cast<double>(cut.regions[0].start + cut.regions[0].count), kRate / 200.0);
        }
    }
}

} // namespace
