// The scan after a measuring pass, which reads only the windows where the scanner's state can
// change, against the scan of every frame: generated takes in every encoding, with thresholds
// fixed, chosen and changing along the take, short and long durations, a minimum of sound or
// none, and windows fine and coarse. The fuzz target and its corpus run the same comparison.

#include "window_scan.h"
#include "window_scan_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 8000;

// Interleaved sample values of a speech-like take: words of a few tones under an envelope, some
// stuttering, clicks in the pauses, over a floor of noise.
std::vector<float> SpeechLike(uint32_t rate, double seconds, int channels, unsigned seed,
                              bool stutters = true) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    std::vector<float> values(static_cast<size_t>(frames * channels));
    const double floor = std::pow(10.0, (-75.0 + 15.0 * unit(random)) / 20.0);
    for (float& value : values) {
        value = static_cast<float>(floor * (2.0 * unit(random) - 1.0));
    }
    const auto add = [&](int64_t frame, double value) {
        for (int c = 0; c < channels; ++c) {
            float& sample = values[static_cast<size_t>(frame * channels + c)];
            sample = static_cast<float>(std::clamp(sample + value * (c == 1 ? 0.7 : 1.0), -1.0, 1.0));
        }
    };
    for (int64_t at = static_cast<int64_t>(rate * 0.3 * unit(random)); at < frames;) {
        const int64_t length = static_cast<int64_t>(rate * (0.05 + 1.5 * unit(random)));
        const double peak = std::pow(10.0, (-35.0 + 32.0 * unit(random)) / 20.0);
        const double pitch = 80.0 + 220.0 * unit(random);
        const bool click = unit(random) < 0.2;
        // Some words stutter: bursts of up to 0.8 windows with gaps of up to 4 between them,
        // where an end of a region may or may not fall, anywhere in a window.
        const bool stutter = stutters && !click && unit(random) < 0.3;
        const int64_t window = rate / 100;
        int64_t burstEnd = 0;
        int64_t gapEnd = 0;
        for (int64_t k = 0; k < (click ? 3 + length % 40 : length) && at + k < frames; ++k) {
            const double t = static_cast<double>(k) / rate;
            if (stutter && k >= gapEnd) {
                burstEnd = k + 1 + static_cast<int64_t>(unit(random) * 0.8 * static_cast<double>(window));
                gapEnd =
                    burstEnd + 1 + static_cast<int64_t>(unit(random) * 4.0 * static_cast<double>(window));
            }
            const double envelope =
                click     ? 1.0
                : stutter ? (k < burstEnd ? 1.0 : 0.0)
                          : std::sin(3.14159265 * static_cast<double>(k) / static_cast<double>(length)) *
                                (0.6 + 0.4 * std::sin(40.0 * t));
            const double tone = std::sin(6.2831853 * pitch * t) + 0.5 * std::sin(6.2831853 * 2.7 * pitch * t);
            add(at + k, peak * envelope * tone / 1.5);
        }
        at += length + static_cast<int64_t>(rate * (0.05 + 1.2 * unit(random)));
    }
    return values;
}

struct Encoding {
    const char* name;
    int bits;
    uint16_t tag;
    uint16_t channels;
};

const Encoding kEncodings[] = {
    {"8-bit mono", 8, 1, 1},     {"16-bit mono", 16, 1, 1},
    {"16-bit stereo", 16, 1, 2}, {"16-bit, three channels", 16, 1, 3},
    {"24-bit mono", 24, 1, 1},   {"24-bit stereo", 24, 1, 2},
    {"32-bit mono", 32, 1, 1},   {"32-bit stereo", 32, 1, 2},
    {"float mono", 32, 3, 1},    {"float stereo", 32, 3, 2},
};

// The bytes of `values` in an encoding; inside sound every 997th frame at full scale (negative,
// where the integer encodings have their one extra step), and in floats a few that are no level.
std::vector<uint8_t> Encode(const std::vector<float>& values, const Encoding& encoding) {
    const int sampleBytes = encoding.bits / 8;
    std::vector<uint8_t> bytes(values.size() * static_cast<size_t>(sampleBytes));
    for (size_t k = 0; k < values.size(); ++k) {
        double value = values[k];
        const size_t frame = k / encoding.channels;
        if (frame % 997 == 500 && std::fabs(value) > 0.01) {
            value = -1.0;
        }
        uint8_t* sample = bytes.data() + k * static_cast<size_t>(sampleBytes);
        if (encoding.tag == 3) {
            float f = static_cast<float>(value);
            if (frame % 49999 == 1234) {
                const float odd[] = {std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN(), 3e38f,
                                     -std::numeric_limits<float>::infinity()};
                f = odd[(frame / 49999) % 4];
            }
            std::memcpy(sample, &f, 4);
            continue;
        }
        const double scale = std::ldexp(1.0, encoding.bits - 1);
        int64_t integer = std::llround(value * scale);
        integer = std::clamp<int64_t>(integer, static_cast<int64_t>(-scale), static_cast<int64_t>(scale) - 1);
        if (encoding.bits == 8) {
            integer += 128;
        }
        for (int b = 0; b < sampleBytes; ++b) {
            sample[b] = static_cast<uint8_t>(static_cast<uint64_t>(integer) >> (8 * b));
        }
    }
    return bytes;
}

// The threshold whose linear level is exactly the level of `frame`, where one is: a tie.
float TieAt(const std::vector<uint8_t>& bytes, const SampleLayout& layout, int64_t frame) {
    if ((frame + 1) * layout.frameBytes > static_cast<int64_t>(bytes.size())) {
        return -40.0f;
    }
    const float level = FrameLevel(bytes.data() + frame * layout.frameBytes, layout);
    float db = 20.0f * std::log10(std::max(level, 1e-9f));
    for (int k = 0; k < 64 && LinearLevel(db) != level; ++k) {
        db = std::nextafter(db, LinearLevel(db) < level ? 100.0f : -1000.0f);
    }
    return db;
}

// The runs each take is scanned with.
std::vector<WindowScanRun> Runs(const std::vector<uint8_t>& bytes, const SampleLayout& layout,
                                int64_t frames) {
    std::vector<WindowScanRun> runs;
    const auto add = [&](FixedParameters fixed, uint32_t windowRate = 0) {
        WindowScanRun run;
        run.fixed = fixed;
        run.windowRate = windowRate;
        run.seed = runs.size() * 7919 + 1;
        runs.push_back(run);
        return &runs.back();
    };
    const int32_t window = static_cast<int32_t>(kRate / 100);
    // All chosen, also with windows much finer and much coarser than the durations.
    add({});
    add({}, 400);
    add({}, 100 * kRate);
    // Thresholds chosen with durations short, at twice the window and just below it, and long.
    add({std::nullopt, std::nullopt, 1, 1, 0});
    add({std::nullopt, std::nullopt, 3, 2 * window, 2});
    add({std::nullopt, std::nullopt, 1, 2 * window - 1, 0});
    add({std::nullopt, std::nullopt, 1, window + 20, 0});
    add({std::nullopt, std::nullopt, 400, 3000, 120});
    // Fixed thresholds, the end one above the start one, and ties with the levels of frames.
    add({-40.0f, -50.0f, 200, 2000, 0});
    add({-30.0f, -45.0f, 40, 2 * window, 30});
    add({-50.0f, -30.0f, 10, 500, 0});
    add({TieAt(bytes, layout, frames / 3), TieAt(bytes, layout, frames / 2), 8, 700, 4});
    // Thresholds that change along the take, every 0.3 to 2 seconds.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> db(-70.0f, -10.0f);
    std::vector<ThresholdStep> steps{{0, -40.0f, -48.0f}};
    for (int64_t frame = 0; frame < frames;) {
        frame += static_cast<int64_t>(kRate * (0.3 + 1.7 * db(random) / -70.0f));
        steps.push_back({frame, db(random), db(random)});
    }
    add({-40.0f, -48.0f, 80, 2500, 20})->steps = steps;
    add({-40.0f, -48.0f, 1, 3, 0})->steps = steps;
    return runs;
}

TEST(WindowScanTest, FindsTheRegionsOfEveryFrameOnGeneratedTakes) {
    for (const Encoding& encoding : kEncodings) {
        const SampleLayout layout = MakeSampleLayout(encoding.bits, encoding.tag, encoding.channels);
        const std::vector<uint8_t> bytes = Encode(SpeechLike(kRate, 40.0, encoding.channels, 11), encoding);
        const int64_t frames = static_cast<int64_t>(bytes.size()) / layout.frameBytes;
        for (const WindowScanRun& run : Runs(bytes, layout, frames)) {
            // The data also ending inside a frame, where the layout has frames of several bytes.
            for (uint64_t size :
                 {static_cast<uint64_t>(bytes.size()), static_cast<uint64_t>(bytes.size()) - 1}) {
                const WindowScanOutcome outcome = CompareWindowScan(bytes.data(), size, layout, kRate, run);
                EXPECT_EQ(outcome.fault, "") << encoding.name << ", run " << run.seed;
            }
        }
    }
}

TEST(WindowScanTest, ShortTakesAndEdgesOfTheWindows) {
    // Fewer frames than a window, exactly one, and sound that touches the first and last frame.
    const SampleLayout layout = MakeSampleLayout(16, 1, 1);
    // Then bursts of 5 loud frames, the gaps between them growing through all the lengths near
    // the windows' and the end durations.
    for (int64_t frames : {0, 1, 79, 80, 81, 160, 1000, 40000}) {
        for (bool loudEnds : {false, true}) {
            std::vector<uint8_t> bytes(static_cast<size_t>(frames * 2));
            for (int64_t k = 0; k < frames; ++k) {
                const int64_t period = 60 + (k / 1000) * 7;
                const bool loud = frames > 1000 ? k % period < 5
                                  : loudEnds    ? (k < 30 || k >= frames - 30)
                                                : (k / 50) % 3 == 1;
                const int16_t value = static_cast<int16_t>(loud ? (k % 2 == 0 ? 9000 : -9000) : (k % 7) - 3);
                std::memcpy(bytes.data() + k * 2, &value, 2);
            }
            for (const WindowScanRun& run : Runs(bytes, layout, frames)) {
                const WindowScanOutcome outcome =
                    CompareWindowScan(bytes.data(), bytes.size(), layout, kRate, run);
                EXPECT_EQ(outcome.fault, "") << frames << " frames, run " << run.seed;
            }
        }
    }
}

// The bounds the window scan takes from a window's loudest level hold for every frame of it: none
// above LevelAbove, the loudest at least LevelBelow; a float no level bounds has its window named.
TEST(WindowScanTest, TheLoudestLevelOfAWindowBoundsEachOfItsFrames) {
    for (const Encoding& encoding : kEncodings) {
        const SampleLayout layout = MakeSampleLayout(encoding.bits, encoding.tag, encoding.channels);
        std::mt19937 random(9);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<float> values(40000 * static_cast<size_t>(encoding.channels));
        for (size_t k = 0; k < values.size(); ++k) {
            // Loud and quiet stretches, full scale among them.
            values[k] = unit(random) * ((k / 3000) % 2 == 0 ? 1.0f : 0.001f);
        }
        const std::vector<uint8_t> bytes = Encode(values, encoding);
        LevelAnalyzer analyzer(layout, kRate);
        UnboundedWindows unbounded(layout, analyzer.WindowFrames());
        const int64_t frames = static_cast<int64_t>(bytes.size()) / layout.frameBytes;
        analyzer.Add(bytes.data(), frames);
        unbounded.Add(bytes.data(), frames);
        const int64_t width = analyzer.WindowFrames();
        ASSERT_EQ(static_cast<int64_t>(analyzer.WholeWindowPeaks().size()), frames / width);
        for (size_t w = 0; w < analyzer.WholeWindowPeaks().size(); ++w) {
            float loudest = 0.0f;
            bool level = true;
            for (int64_t k = static_cast<int64_t>(w) * width; k < static_cast<int64_t>(w + 1) * width; ++k) {
                const float frame = FrameLevel(bytes.data() + k * layout.frameBytes, layout);
                level = level && !(frame > std::numeric_limits<float>::max());
                loudest = std::max(loudest, frame);
            }
            const std::vector<int64_t>& named = unbounded.Windows();
            if (!level) {
                EXPECT_TRUE(std::binary_search(named.begin(), named.end(), static_cast<int64_t>(w)))
                    << encoding.name << ", window " << w;
                continue;
            }
            const float peak = analyzer.WholeWindowPeaks()[w];
            EXPECT_LE(loudest, LevelAbove(peak)) << encoding.name << ", window " << w;
            EXPECT_GE(loudest, LevelBelow(peak)) << encoding.name << ", window " << w;
        }
    }
}

// What the scan reads again of a speech-like take, with the thresholds chosen: a few percent.
TEST(WindowScanTest, ReadsAFewPercentOfASpeechLikeTakeAgain) {
    const Encoding stereo{"16-bit stereo", 16, 1, 2};
    const SampleLayout layout = MakeSampleLayout(16, 1, 2);
    const std::vector<uint8_t> bytes = Encode(SpeechLike(44100, 120.0, 2, 3, false), stereo);
    const WindowScanOutcome outcome =
        CompareWindowScan(bytes.data(), bytes.size(), layout, 44100, WindowScanRun());
    ASSERT_EQ(outcome.fault, "");
    EXPECT_GT(outcome.regions.size(), 20u);
    const double share = static_cast<double>(outcome.bytesRead) / static_cast<double>(bytes.size());
    RecordProperty("read_again_percent", std::to_string(100.0 * share));
    std::printf("read again: %.2f%% of %zu bytes\n", 100.0 * share, bytes.size());
    EXPECT_LT(share, 0.15);
}

} // namespace
