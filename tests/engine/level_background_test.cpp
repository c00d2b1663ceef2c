#include "level_background.h"
#include "level_thresholds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace levels;

struct Noise {
    std::vector<float> windowsDb;
    float frameLevelDb; // the level its frames stay under 999 times in 1000
};

// Gaussian noise, smoothed by a one-pole low-pass of coefficient `smoothing` (0: hiss), cut into
// windows of `width` frames.
Noise MakeNoise(double smoothing, size_t width, size_t windows, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 0.01);
    std::vector<float> frames;
    double state = 0.0;
    for (size_t i = 0; i < width * windows; ++i) {
        state = smoothing * state + (1.0 - smoothing) * normal(random);
        frames.push_back(static_cast<float>(std::fabs(state)));
    }
    Noise noise;
    for (size_t w = 0; w < windows; ++w) {
        const float peak = *std::max_element(frames.begin() + static_cast<std::ptrdiff_t>(w * width),
                                             frames.begin() + static_cast<std::ptrdiff_t>((w + 1) * width));
        noise.windowsDb.push_back(20.0f * std::log10(peak));
    }
    std::vector<float> sorted = frames;
    const auto rank = static_cast<std::ptrdiff_t>(0.999 * static_cast<double>(sorted.size()));
    std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.end());
    noise.frameLevelDb = 20.0f * std::log10(sorted[static_cast<size_t>(rank)]);
    return noise;
}

// Hiss, whose frames are independent, and rumble, whose frames follow each other over a window
// and whose window peaks spread far wider: both are measured near the level their frames stay
// under, though their window peaks lie in very different places against it.
TEST(LevelBackground, FrameLevelFromWindowPeaks) {
    struct Case {
        double smoothing;
        size_t width;
    };
    const Case cases[] = {{0.0, 441}, {0.0, 960}, {0.0, 220}, {0.9, 441}, {0.99, 441}, {0.998, 480}};
    for (const Case& c : cases) {
        Noise noise = MakeNoise(c.smoothing, c.width, 200, 7);
        const float expected = noise.frameLevelDb;
        EXPECT_NEAR(BackgroundFrameLevel(noise.windowsDb), expected, 1.5f) << c.smoothing << " " << c.width;
    }
}

TEST(LevelBackground, TooFewWindowsTellNothing) {
    std::vector<float> windows(10, -60.0f);
    EXPECT_TRUE(std::isnan(BackgroundFrameLevel(windows)));
    std::vector<float> none;
    EXPECT_TRUE(std::isnan(BackgroundFrameLevel(none)));
}

// The background of a sound is the second of the pause before it and of the pause after it,
// without a breath there; a sound at the start of the take has only the pause after it.
TEST(LevelBackground, WindowsAroundASound) {
    std::vector<float> db(600, -60.0f);
    for (size_t i = 150; i < 250; ++i) {
        db[i] = -10.0f; // the sound
    }
    for (size_t i = 260; i < 270; ++i) {
        db[i] = -45.0f; // a breath in the pause after it
    }
    db[0] = -70.0f;   // more than a second before the sound
    db[120] = -61.0f; // within the second before it
    const std::vector<WindowPause> pauses{{0, 150, -58.0f, -58.0f}, {250, 600, -58.0f, -58.0f}};
    const FixedParameters fixed;
    const SampleLayout layout;
    const StepContext context{db, pauses, fixed, layout, 441, 0, 100, 100};
    const std::vector<Span> spans = SpansAround(db, pauses);
    ASSERT_EQ(spans.size(), 1u);
    std::vector<float> around = BackgroundAround(context, spans[0]);
    EXPECT_EQ(around.size(), 190u);
    EXPECT_EQ(std::count(around.begin(), around.end(), -61.0f), 1);
    EXPECT_EQ(std::count(around.begin(), around.end(), -70.0f), 0);
    EXPECT_EQ(*std::max_element(around.begin(), around.end()), -60.0f);

    const std::vector<WindowPause> after{{250, 600, -58.0f, -58.0f}};
    std::vector<float> first =
        BackgroundAround({db, after, fixed, layout, 441, 0, 100, 100}, {0, 250, -10.0f, 0, 0});
    EXPECT_EQ(first.size(), 90u);
}

// The background around a sound raises its end where it is louder than the end chosen from the
// pause's quiet, and never lowers it.
TEST(LevelBackground, LouderBackgroundRaisesTheEnd) {
    Noise car = MakeNoise(0.99, 441, 100, 3);
    std::vector<float> db(300, -10.0f);
    db.insert(db.end(), car.windowsDb.begin(), car.windowsDb.end());
    const float room = *std::max_element(car.windowsDb.begin(), car.windowsDb.end());
    const std::vector<WindowPause> pauses{{300, 400, room, room}};
    const FixedParameters fixed;
    const SampleLayout layout;
    const StepContext context{db, pauses, fixed, layout, 441, 0, 100, 100};
    const Span sound{0, 300, -10.0f, 0, 0};
    const float raised = EndAboveBackground(context, sound, -80.0f);
    EXPECT_NEAR(raised, car.frameLevelDb, 1.5f);
    EXPECT_EQ(EndAboveBackground(context, sound, raised + 5.0f), raised + 5.0f);
}

} // namespace
