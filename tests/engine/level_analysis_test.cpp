/*
 * Builds synthetic recordings, measures them with LevelAnalyzer, and checks the reported levels
 * and the regions a RegionScanner cuts with the suggested thresholds. Many tests share one path: a
 * Take makes samples and remembers where its bursts lie, Analyze turns them into a LevelReport,
 * Cut or CutAlong feeds the same samples to a scanner, and the regions are compared with the
 * remembered bursts. Others compare ways of measuring that must agree: window peaks against
 * FrameLevel, merged parts against one pass, several threads against one. The random generators
 * have fixed seeds, so repeated runs of a build see the same samples.
 */
#include "level_analysis.h"

#include "level_measure.h"
#include "level_parallel.h"

#include "region_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;

// A 16-bit mono take: tone bursts of `toneDb` peak at the given seconds, over a floor of uniform
// noise peaking at `floorDb` (none below -150).
struct Take {
    std::vector<int16_t> samples;
    // The regions a correct cut should find, as start and length in frames. ExpectSounds pairs
    // them with the cut by index, so bursts have to be given in time order.
    std::vector<FrameRange> sounds;

    // Bursts must end within `seconds`, because the tone loop indexes the samples unchecked. A
    // burst {1.0, 2.5} is remembered as start 44100, count 66150.
    Take(double seconds, const std::vector<std::pair<double, double>>& bursts, double toneDb,
         double floorDb) {
        samples.assign(static_cast<size_t>(seconds * kRate), 0);
        std::mt19937 random(7);
        const double floor = 32767.0 * std::pow(10.0, floorDb / 20.0);
        std::uniform_real_distribution<double> noise(-floor, floor);
        for (int16_t& sample : samples) {
            // At -150 dB or lower the samples are exact zeros, which makes true digital silence.
            // At -80 dB the noise peaks at 3.28 steps and rounds to at most 3.
            sample = floorDb > -150.0 ? static_cast<int16_t>(std::lround(noise(random))) : 0;
        }
        const double tone = 32767.0 * std::pow(10.0, toneDb / 20.0);
        for (const auto& burst : bursts) {
            const int64_t first = static_cast<int64_t>(burst.first * kRate);
            const int64_t last = static_cast<int64_t>(burst.second * kRate);
            for (int64_t k = first; k < last; ++k) {
                // 441 Hz: every 100 frames a whole cycle, its peak in each.
                const double value = samples[k] + tone * std::sin(2.0 * 3.14159265358979323846 *
                                                                  static_cast<double>(k - first) / 100.0);
                // The tone is added to the noise already there, so the sum is clamped before it is
                // narrowed; a value outside 16 bits would otherwise wrap to the other sign.
                samples[k] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, value))));
            }
            sounds.push_back({first, last - first});
        }
    }

    // The samples as they lie in memory, which match the little-endian layout on a little-endian
    // machine. The pointer holds while the take lives and its samples are not resized.
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(samples.data()); }
    int64_t Frames() const { return static_cast<int64_t>(samples.size()); }
};

// The arguments are bits per sample, format tag and channels; tag 1 goes with integer samples here
// and tag 3 with floats.
const SampleLayout kMono16 = MakeSampleLayout(16, 1, 1);

LevelReport Analyze(const Take& take, const FixedParameters& fixed = FixedParameters()) {
    LevelAnalyzer analyzer(kMono16, kRate);
    // In uneven blocks, as a file is read.
    int64_t done = 0;
    // The sizes run 777, 2332, 6997, 978 and so on. The added 1 keeps a block from being empty, so
    // the loop always advances.
    for (int64_t block = 777; done < take.Frames(); block = block * 3 % 10007 + 1) {
        const int64_t count = std::min(block, take.Frames() - done);
        // A frame is two bytes, so the byte offset is twice the frame count.
        analyzer.Add(take.Bytes() + done * 2, count);
        done += count;
    }
    return analyzer.Report(fixed);
}

// Cuts the whole take with one pair of thresholds and leaves out the report's steps. The regions
// are read after Finish, so a sound that lasts to the end of the take is counted too.
std::vector<FrameRange> Cut(const Take& take, const SplitParameters& parameters) {
    RegionScanner scanner(parameters, kMono16, nullptr);
    scanner.Feed(take.Bytes(), take.Frames());
    scanner.Finish();
    return scanner.Regions();
}

// Sounds of 1.5, 0.5 and 1.8 s with pauses of 1.0 and 1.2 s between them. In an 8 s take a second
// of floor lies before the first and after the last.
const std::vector<std::pair<double, double>> kBursts = {{1.0, 2.5}, {3.5, 4.0}, {5.2, 7.0}};

// The regions the report's thresholds cut, along the recording as they change.
std::vector<FrameRange> CutAlong(const Take& take, const LevelReport& report) {
    RegionScanner scanner(report.suggested, kMono16, nullptr);
    // The steps are handed over before any frame is fed, since they apply from positions along the
    // recording.
    scanner.FollowThresholds(report.steps);
    scanner.Feed(take.Bytes(), take.Frames());
    scanner.Finish();
    return scanner.Regions();
}

// The samples of [from, to) seconds scaled by `gain(seconds)`.
template <typename Gain> void Scale(Take& take, double from, double to, Gain gain) {
    // Both ends are truncated to whole frames, and `to` must not pass the end of the take because
    // the index is not checked.
    for (int64_t k = static_cast<int64_t>(from * kRate); k < static_cast<int64_t>(to * kRate); ++k) {
        const double scaled = take.samples[static_cast<size_t>(k)] * gain(static_cast<double>(k) / kRate);
        take.samples[static_cast<size_t>(k)] =
            static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, scaled))));
    }
}

void ExpectSounds(const Take& take, const std::vector<FrameRange>& regions) {
    // A different count ends this helper before the loop could index past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(regions.size(), take.sounds.size());
    for (size_t k = 0; k < regions.size(); ++k) {
        // A start may be off by 10 ms (441 frames). The length may be off by 20 ms, since it
        // carries the error of both ends.
        EXPECT_NEAR(static_cast<double>(regions[k].start), static_cast<double>(take.sounds[k].start),
                    kRate / 100);
        EXPECT_NEAR(static_cast<double>(regions[k].count), static_cast<double>(take.sounds[k].count),
                    kRate / 50);
    }
}

TEST(LevelAnalysisTest, ThresholdsSitJustAboveTheFloorAndCutAtThePauses) {
    for (double floorDb : {-80.0, -62.0, -45.0}) {
        SCOPED_TRACE(floorDb);
        const Take take(8.0, kBursts, -12.0, floorDb);
        const LevelReport report = Analyze(take);
        EXPECT_NEAR(report.peakDb, -12.0, 0.5);
        EXPECT_NEAR(report.soundDb, -12.0, 1.0);
        // Uniform noise: the loudest frame of every 0.3 s is its peak.
        EXPECT_NEAR(report.quietDb, floorDb, 1.0); // -80 dB is 3.3 steps of 16 bits
        const SplitParameters& suggested = report.suggested;
        // An end threshold at or below the quiet level would let the floor itself hold a piece
        // open through a pause. The start threshold may equal the end threshold but not lie under
        // it.
        EXPECT_GT(suggested.endDb, report.quietDb);
        EXPECT_GE(suggested.startDb, suggested.endDb);
        // Never more than 50 dB below the sound.
        EXPECT_GE(suggested.endDb, -12.0 - 50.0 - 0.5);
        const std::vector<FrameRange> regions = Cut(take, suggested);
        // Compared here rather than through ExpectSounds because the lengths are held to 10 ms,
        // half the tolerance used there.
        ASSERT_EQ(regions.size(), take.sounds.size());
        for (size_t k = 0; k < regions.size(); ++k) {
            EXPECT_NEAR(static_cast<double>(regions[k].start), static_cast<double>(take.sounds[k].start),
                        kRate / 100);
            EXPECT_NEAR(static_cast<double>(regions[k].count), static_cast<double>(take.sounds[k].count),
                        kRate / 100);
        }
    }
}

TEST(LevelAnalysisTest, DigitalSilenceLeavesTheSoundItsFiftyDecibels) {
    const Take take(8.0, kBursts, -6.0, -200.0);
    const LevelReport report = Analyze(take);
    // Exact equality works because windows of nothing but zeros have a fixed level instead of a
    // measured one.
    EXPECT_EQ(report.quietDb, kSilenceDb);
    // With no floor to sit above, the end falls back to 50 dB below the sound: -6 - 50 = -56.
    EXPECT_NEAR(report.suggested.endDb, -56.0, 0.5);
    EXPECT_EQ(Cut(take, report.suggested).size(), take.sounds.size());
}

TEST(LevelAnalysisTest, WithoutAPauseNothingIsQuiet) {
    const Take take(3.0, {{0.0, 3.0}}, -6.0, -60.0);
    const LevelReport report = Analyze(take);
    // NaN stands for "no pause found". It compares unequal even to itself, hence the isnan check.
    EXPECT_TRUE(std::isnan(report.quietDb));
    EXPECT_EQ(Cut(take, report.suggested).size(), 1u);
}

TEST(LevelAnalysisTest, RoomToneFadingInAfterDigitalSilenceIsMeasuredWhereItHasArrived) {
    // A second of digital silence, the room tone fading in over two more, the sounds after it.
    Take take(12.0, {{4.0, 5.5}, {6.5, 7.0}, {8.2, 10.0}}, -12.0, -55.0);
    // The tone bursts start at 4.0 s, so neither this silence nor the fade touches them.
    Scale(take, 0.0, 1.0, [](double) { return 0.0; });
    // The gain rises evenly in decibels: -60 dB at 1 s, -30 dB at 2 s, 0 dB at 3 s. The -55 dB
    // room tone thus starts near -115 dB, where its samples still round to zero.
    Scale(take, 1.0, 3.0, [](double t) { return std::pow(10.0, -60.0 * (3.0 - t) / 2.0 / 20.0); });
    const LevelReport report = Analyze(take);
    EXPECT_NEAR(report.floorDb, -56.0, 3.0);
    // The silence and the fade must not pull this down: the quiet level has to be that of the room
    // tone at full strength.
    EXPECT_NEAR(report.quietDb, -55.0, 1.5);
    ExpectSounds(take, CutAlong(take, report));
}

TEST(LevelAnalysisTest, BreathsBetweenSoundsOpenNoPiece) {
    // Noise 30 dB under the tones: one breath alone in a pause, and two that share one.
    Take take(8.0, kBursts, -12.0, -70.0);
    std::mt19937 random(3);
    // The tones peak at -12 dB, so 30 dB under them is -42 dB, an amplitude of about 260 steps and
    // 28 dB above the floor.
    const double peak = 32767.0 * std::pow(10.0, -42.0 / 20.0);
    std::uniform_real_distribution<double> breath(-peak, peak);
    // The first lies in the pause from 2.5 to 3.5 s, the other two in the pause from 4.0 to 5.2 s.
    const std::pair<double, double> breaths[] = {{2.9, 3.1}, {4.3, 4.45}, {4.75, 4.9}};
    for (const auto& [from, to] : breaths) {
        for (int64_t k = static_cast<int64_t>(from * kRate); k < static_cast<int64_t>(to * kRate); ++k) {
            // The breath replaces the floor instead of being added to it, so its peak stays at the
            // chosen level.
            take.samples[static_cast<size_t>(k)] = static_cast<int16_t>(std::lround(breath(random)));
        }
    }
    const LevelReport report = Analyze(take);
    // The report's bursts are the breaths it passed over, not the sounds. The count is asserted
    // first because the loop indexes both lists.
    ASSERT_EQ(report.bursts.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(static_cast<double>(report.bursts[k].start), breaths[k].first * kRate, kRate / 50);
    }
    ExpectSounds(take, CutAlong(take, report));
}

TEST(LevelAnalysisTest, RumbleRisingInAPauseOpensNoPiece) {
    // A car passing in the long pause: the floor 9 dB up for a second, and down again.
    Take take(12.0, {{1.0, 2.5}, {8.0, 9.5}}, -12.0, -66.0);
    // A bell curve centred on 5 s: the gain peaks at 2.8, or 8.9 dB, lifting the floor from -66 to
    // about -57 dB. At 4 and 6 s it is within half a percent of 1, so the scaled stretch joins its
    // surroundings without a jump.
    Scale(take, 4.0, 6.0, [](double t) { return 1.0 + 1.8 * std::exp(-std::pow((t - 5.0) / 0.4, 2.0)); });
    const LevelReport report = Analyze(take);
    ExpectSounds(take, CutAlong(take, report));
}

TEST(LevelAnalysisTest, ATakeOfOnlyItsFloorHasNoSound) {
    for (double floorDb : {-90.0, -66.0, -45.0}) {
        SCOPED_TRACE(floorDb);
        // Without bursts the tone level has no effect, and the take is noise from end to end.
        const Take take(6.0, {}, -12.0, floorDb);
        const LevelReport report = Analyze(take);
        EXPECT_TRUE(report.noSound);
        // A start threshold above the loudest frame is what keeps the scanner from opening a
        // region when there is no sound.
        EXPECT_GT(report.suggested.startDb, report.peakDb);
        EXPECT_TRUE(CutAlong(take, report).empty());
    }
    // A steady sound with no pause is sound, not a floor.
    const Take tone(3.0, {{0.0, 3.0}}, -6.0, -60.0);
    EXPECT_FALSE(Analyze(tone).noSound);
    // Nor is a take that rises well above its floor.
    EXPECT_FALSE(Analyze(Take(8.0, kBursts, -30.0, -70.0)).noSound);
}

TEST(LevelAnalysisTest, AnEightBitFloorOfOneOrTwoStepsEndsPiecesAboveItsSecondStep) {
    // Noise that rounds to 0 or 1 step of 8 bits, and to 2 now and then, under speech-like
    // tones whose tails fall slowly into it.
    const Take take(8.0, kBursts, -6.0, -200.0);
    std::mt19937 random(11);
    // In units of one 8-bit step. About a fifth of the draws pass 0.5 and round to a step of 1;
    // fewer than one in ten thousand pass 1.5 and round to 2, which is still a few each second.
    std::normal_distribution<double> noise(0.0, 0.38);
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k < take.samples.size(); ++k) {
        const double value = take.samples[k] / 256.0 + noise(random);
        // Samples of 8 bits are unsigned around 128, so silence is 128 and not 0. The bounds are
        // long to match the type lround returns, as clamp takes one type for all three.
        bytes.push_back(static_cast<uint8_t>(std::clamp(128L + std::lround(value), 0L, 255L)));
    }
    const SampleLayout layout = MakeSampleLayout(8, 1, 1);
    LevelAnalyzer analyzer(layout, kRate);
    analyzer.Add(bytes.data(), static_cast<int64_t>(bytes.size()));
    const LevelReport report = analyzer.Report(FixedParameters());
    // With no steps the loop below would check nothing and pass.
    ASSERT_FALSE(report.steps.empty());
    for (const ThresholdStep& step : report.steps) {
        // A frame of two steps is quiet.
        EXPECT_GE(step.endDb, 20.0f * std::log10(2.0f / 128.0f));
    }
    RegionScanner scanner(report.suggested, layout, nullptr);
    scanner.FollowThresholds(report.steps);
    scanner.Feed(bytes.data(), static_cast<int64_t>(bytes.size()));
    scanner.Finish();
    ExpectSounds(take, scanner.Regions());
}

TEST(LevelAnalysisTest, FixedValuesAreKeptAndTheRestChosenAroundThem) {
    const Take take(8.0, kBursts, -12.0, -60.0);
    FixedParameters fixed;
    // A float holds -30.25 exactly, so the report can be compared for equality.
    fixed.startDb = -30.25f;
    // 1.1 s at 44100 frames a second, chosen to fall between the two pauses of 44100 and 52920
    // frames.
    fixed.endLength = 48510;
    fixed.minSound = 0;
    const LevelReport report = Analyze(take, fixed);
    EXPECT_EQ(report.suggested.startDb, -30.25f);
    EXPECT_EQ(report.suggested.endLength, 48510);
    EXPECT_EQ(report.suggested.minSound, 0);
    // The end threshold was left open and must still respect the -60 dB floor, with 1 dB allowed
    // for measuring.
    EXPECT_GT(report.suggested.endDb, -61.0f);
    // 1.0 s and 1.2 s between the bursts: only the second gap outlasts 1.1 s.
    EXPECT_EQ(Cut(take, report.suggested).size(), 2u);
}

// Feeds one hand-made frame per layout and compares the report's peak with a level worked out by
// hand, so the channel mixing and scaling of each layout are pinned down.
TEST(LevelAnalysisTest, PeaksAreTheLevelsDetectionComparesWith) {
    struct Case {
        const char* name;
        SampleLayout layout;
        std::vector<uint8_t> frame;
        float level;
    };
    const float half = 0.5f;
    std::vector<uint8_t> floatFrame(4);
    std::memcpy(floatFrame.data(), &half, 4);
    // Samples are little-endian: 0x00 0x80 is -32768, and 0xD4 0xFE is -300. Stereo averages the
    // magnitudes, so opposite signs do not cancel. With three channels the first alone counts:
    // 0x4000 gives 0.5 although the others are near full scale. An 8-bit 0 lies 128 below the
    // midpoint, which is full scale.
    const Case cases[] = {
        {"16-bit mono", MakeSampleLayout(16, 1, 1), {0x00, 0x80}, 1.0f},
        // (100 + 300) / 32768 / 2
        {"16-bit stereo", MakeSampleLayout(16, 1, 2), {100, 0, 0xD4, 0xFE}, 0.006103515625f},
        {"16-bit 3 channels, first only",
         MakeSampleLayout(16, 1, 3),
         {0x00, 0x40, 0xFF, 0x7F, 0xFF, 0x7F},
         0.5f},
        {"24-bit mono", MakeSampleLayout(24, 1, 1), {0xFF, 0xFF, 0x7F}, 1.0f},
        {"float mono", MakeSampleLayout(32, 3, 1), floatFrame, 0.5f},
        {"8-bit mono", MakeSampleLayout(8, 1, 1), {0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelAnalyzer analyzer(c.layout, kRate);
        analyzer.Add(c.frame.data(), 1);
        EXPECT_FLOAT_EQ(analyzer.Report(FixedParameters()).peakDb, 20.0f * std::log10(c.level));
    }
}

// Random frames of a layout, with a full-scale negative sample in the middle of a run, where the
// vector loops read it.
std::vector<uint8_t> RandomFrames(const SampleLayout& layout, size_t frames, int bits, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(frames * static_cast<size_t>(layout.frameBytes));
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    // For 16 and 24 bits, a top byte of 0x80 over zero bytes is the most negative value, whose
    // magnitude has no positive counterpart in the same width. It goes into the first channel of
    // the middle frame.
    if (bits > 8 && bits < 32) {
        // The halving comes before the multiplication, so the offset falls on a frame boundary:
        // 5001 frames give frame 2500.
        const size_t middle = frames / 2 * static_cast<size_t>(layout.frameBytes);
        bytes[middle + static_cast<size_t>(bits / 8) - 1] = 0x80;
        for (int k = 0; k < bits / 8 - 1; ++k) {
            bytes[middle + static_cast<size_t>(k)] = 0;
        }
    }
    return bytes;
}

struct Layouts {
    int bits;
    uint16_t tag;
    uint16_t channels;
};

// Each sample format comes in mono, stereo and with more than two channels, as the level is formed
// differently in these cases.
const Layouts kLayouts[] = {{8, 1, 1},  {8, 1, 2},  {8, 1, 3},  {16, 1, 1}, {16, 1, 2},
                            {16, 1, 3}, {24, 1, 1}, {24, 1, 2}, {24, 1, 5}, {32, 1, 1},
                            {32, 1, 2}, {32, 1, 7}, {32, 3, 1}, {32, 3, 2}, {32, 3, 3}};

TEST(LevelAnalysisTest, EveryWindowPeaksWhereFrameLevelDoes) {
    for (const Layouts& l : kLayouts) {
        SCOPED_TRACE(std::to_string(l.bits) + " bits, tag " + std::to_string(l.tag) + ", " +
                     std::to_string(l.channels) + " channels");
        const SampleLayout layout = MakeSampleLayout(l.bits, l.tag, l.channels);
        // Not a multiple of the window, so the last window is partial: with 441 frames to a
        // window, 11 full ones and 150 frames over make 12 peaks.
        const size_t frames = 5001;
        const std::vector<uint8_t> bytes = RandomFrames(layout, frames, l.bits, 5);
        LevelAnalyzer analyzer(layout, kRate);
        analyzer.Add(bytes.data(), static_cast<int64_t>(frames));
        const std::vector<float> peaks = analyzer.WindowPeaks();
        const size_t window = static_cast<size_t>(analyzer.WindowFrames());
        ASSERT_EQ(peaks.size(), (frames + window - 1) / window);
        float loudest = 0.0f;
        for (size_t w = 0; w < peaks.size(); ++w) {
            float expected = 0.0f;
            for (size_t k = w * window; k < std::min(frames, (w + 1) * window); ++k) {
                const float level =
                    FrameLevel(bytes.data() + k * static_cast<size_t>(layout.frameBytes), layout);
                // Random bytes read as floats can be infinite or NaN. Such frames are passed over,
                // as the analyzer is expected to do.
                expected = std::isfinite(level) ? std::max(expected, level) : expected;
            }
            // Compared exactly, not within a tolerance: detection uses FrameLevel, and a peak off
            // by one bit could fall on the other side of a threshold.
            ASSERT_EQ(peaks[w], expected) << "window " << w;
            loudest = std::max(loudest, expected);
        }
        EXPECT_EQ(analyzer.Report(FixedParameters()).peakDb, LevelDb(loudest));
    }
}

// The report of an analyzer that took the frames in one pass.
std::string ReportText(const LevelAnalyzer& analyzer) {
    // Covers the peak, the floor, the two thresholds and the pauses. Levels are written with six
    // decimals, and as text a NaN matches another NaN, which it would not as a number.
    const LevelReport report = analyzer.Report(FixedParameters());
    std::string text = std::to_string(report.peakDb) + " " + std::to_string(report.floorDb) + " " +
                       std::to_string(report.suggested.startDb) + " " +
                       std::to_string(report.suggested.endDb);
    for (const QuietStretch& pause : report.pauses) {
        text += " " + std::to_string(pause.start) + "+" + std::to_string(pause.frames);
    }
    return text;
}

TEST(LevelAnalysisTest, PartsMeasuredApartMergeAsOnePass) {
    const Take take(20.0, {{1.0, 3.0}, {6.0, 9.5}, {12.0, 19.0}}, -12.0, -70.0);
    const SampleLayout layout = MakeSampleLayout(16, 1, 1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(take.samples.data());
    const int64_t frames = static_cast<int64_t>(take.samples.size());
    LevelAnalyzer whole(layout, kRate);
    whole.Add(bytes, frames);
    // Parts cut at window boundaries, inside windows, a frame long, and blocks within a part.
    const std::vector<std::vector<int64_t>> cuts = {
        {441 * 100, 441 * 500},
        {1, 2, 3, 440, 441, 442, 100000},
        {frames / 3, frames / 3 + 7, 2 * frames / 3},
        {frames - 1},
    };
    for (const std::vector<int64_t>& at : cuts) {
        LevelAnalyzer merged(layout, kRate);
        std::vector<WindowPart> parts;
        int64_t from = 0;
        // Runs once more than there are cuts: the last part reaches from the final cut to the end
        // of the take.
        for (size_t k = 0; k <= at.size(); ++k) {
            const int64_t to = k < at.size() ? at[k] : frames;
            WindowPart part;
            // Set before measuring, as it tells where in the take the part begins. A cut inside a
            // window leaves each neighbour with a piece of it, and merging has to make one peak of
            // them.
            part.firstFrame = from;
            // Each part in two blocks, the second from an odd frame.
            const int64_t half = (to - from) / 2 | 1;
            merged.MeasureInto(part, bytes + 2 * from, std::min(half, to - from));
            // The first call has advanced part.frames, so this one continues where it stopped. For
            // a part of one frame the first block takes it and this one is empty.
            merged.MeasureInto(part, bytes + 2 * (from + part.frames), to - from - part.frames);
            parts.push_back(part);
            from = to;
        }
        // Merged in the order of the take, once all parts have been measured.
        for (const WindowPart& part : parts) {
            merged.Merge(part);
        }
        EXPECT_EQ(merged.WindowPeaks(), whole.WindowPeaks());
        EXPECT_EQ(ReportText(merged), ReportText(whole));
    }
}

TEST(LevelAnalysisTest, MeasuringOnThreadsGivesTheLevelsOfOnePass) {
    const Take take(30.0, {{1.0, 3.0}, {6.0, 9.5}, {12.0, 29.0}}, -12.0, -70.0);
    const SampleLayout layout = MakeSampleLayout(16, 1, 1);
    // Twelve bytes that are not samples, so the test fails if the data offset is ignored.
    const std::string prefix = "header bytes";
    const std::string file =
        prefix + std::string(reinterpret_cast<const char*>(take.samples.data()), take.samples.size() * 2);
    const int64_t frames = static_cast<int64_t>(take.samples.size());
    LevelAnalyzer whole(layout, kRate);
    whole.Add(reinterpret_cast<const uint8_t*>(file.data() + prefix.size()), frames);
    // Each call makes a separate stream over its own copy of the bytes, so readers on different
    // threads do not share a position. The lambda refers to `file`, which must outlive it.
    const auto open = [&file] { return std::unique_ptr<std::istream>(new std::istringstream(file)); };
    for (const size_t threads : {size_t{1}, size_t{3}, size_t{8}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        LevelAnalyzer analyzer(layout, kRate);
        int64_t lastProgress = 0;
        // Starts as true so that finding it false afterwards proves the call wrote it.
        bool stopped = true;
        EXPECT_TRUE(MeasureOnThreads(
            analyzer, {open, prefix.size(), frames}, threads, [] { return false; },
            [&](int64_t measured) {
                // Progress must rise with every call and end at the full frame count. The variable
                // has no lock, so the callback relies on calls not overlapping.
                EXPECT_GT(measured, lastProgress);
                lastProgress = measured;
            },
            stopped));
        EXPECT_FALSE(stopped);
        EXPECT_EQ(lastProgress, frames);
        EXPECT_EQ(analyzer.WindowPeaks(), whole.WindowPeaks());
        EXPECT_EQ(ReportText(analyzer), ReportText(whole));
    }

    // A file that ends before its data does, one that cannot be opened, and a stop.
    struct Case {
        const char* what;
        MeasureSource source;
        bool stop;
    };
    // Starting 8 bytes further in leaves the data 4 frames short of the count. The second source
    // returns a null stream. The third is intact but is told to stop from the first time it asks.
    const Case cases[] = {
        {"ends early", {open, prefix.size() + 8, frames}, false},
        {"cannot be opened", {[] { return std::unique_ptr<std::istream>(); }, 0, frames}, false},
        {"stopped", {open, prefix.size(), frames}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelAnalyzer analyzer(layout, kRate);
        bool stopped = false;
        EXPECT_FALSE(MeasureOnThreads(
            analyzer, c.source, 4, [&] { return c.stop; }, [](int64_t) {}, stopped));
        // Both kinds of failure return false; this flag tells a requested stop from a file that
        // could not be read.
        EXPECT_EQ(stopped, c.stop);
        // A measurement that did not finish adds nothing to the analyzer, not even the parts that
        // were read.
        EXPECT_EQ(analyzer.FramesAdded(), 0);
    }
}

// Every field of two reports, to the bit.
void ExpectSameReport(const LevelReport& a, const LevelReport& b) {
    // Compares the bits, so a NaN matches an identical NaN, as when no pause was found, while 0.0
    // and -0.0 count as different.
    const auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    EXPECT_TRUE(same(a.peakDb, b.peakDb));
    EXPECT_TRUE(same(a.quietDb, b.quietDb));
    EXPECT_TRUE(same(a.soundDb, b.soundDb));
    EXPECT_TRUE(same(a.floorDb, b.floorDb));
    EXPECT_TRUE(same(a.suggested.startDb, b.suggested.startDb));
    EXPECT_TRUE(same(a.suggested.endDb, b.suggested.endDb));
    EXPECT_EQ(a.noSound, b.noSound);
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (size_t k = 0; k < a.steps.size(); ++k) {
        EXPECT_EQ(a.steps[k].frame, b.steps[k].frame);
        EXPECT_TRUE(same(a.steps[k].startDb, b.steps[k].startDb) && same(a.steps[k].endDb, b.steps[k].endDb));
    }
    ASSERT_EQ(a.pauses.size(), b.pauses.size());
    for (size_t k = 0; k < a.pauses.size(); ++k) {
        EXPECT_EQ(a.pauses[k].start, b.pauses[k].start);
        EXPECT_EQ(a.pauses[k].frames, b.pauses[k].frames);
        EXPECT_TRUE(same(a.pauses[k].afterSoundDb, b.pauses[k].afterSoundDb));
        EXPECT_TRUE(same(a.pauses[k].beforeSoundDb, b.pauses[k].beforeSoundDb));
    }
    ASSERT_EQ(a.bursts.size(), b.bursts.size());
    for (size_t k = 0; k < a.bursts.size(); ++k) {
        EXPECT_EQ(a.bursts[k].start, b.bursts[k].start);
        EXPECT_EQ(a.bursts[k].count, b.bursts[k].count);
    }
}

// Long takes of window peaks (longer than a part spread over a thread): sounds of varied length
// and level between pauses over a room that drifts, breaths in some pauses, and at the start
// digital silence, a fade or neither.
TEST(LevelAnalysisTest, TheChoiceOnThreadsIsTheChoiceOnOne) {
    enum class Start { Room, DigitalSilence, Fade };
    for (const Start start : {Start::Room, Start::DigitalSilence, Start::Fade}) {
        SCOPED_TRACE(static_cast<int>(start));
        // At 441 frames a window lasts 10 ms, so this is a take of 500 s. Only its window peaks
        // are made, which spares synthesising 22 million samples.
        constexpr int64_t kWindows = 50000;
        std::mt19937 random(3 + static_cast<unsigned>(start));
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        WindowPart part;
        part.frames = kWindows * 441;
        bool sound = false;
        int64_t left = 0;
        float soundDb = -20.0f;
        for (int64_t w = 0; w < kWindows; ++w) {
            // Nothing is left at the start, so the first window flips to a sound. Sounds last 0.3
            // to 3.3 s and pauses 0.3 to 1.8 s.
            if (left == 0) {
                sound = !sound;
                left = static_cast<int64_t>(sound ? 30 + 300 * unit(random) : 30 + 150 * unit(random));
                soundDb = -35.0f + 30.0f * unit(random);
            }
            --left;
            // A sound's windows lie up to 15 dB under its own level. The room drifts between -66
            // and -58 dB over some 21000 windows, with up to 3 dB of flutter on top.
            float db = sound ? soundDb - 15.0f * unit(random)
                             : -62.0f + 4.0f * std::sin(static_cast<float>(w) * 3e-4f) + 3.0f * unit(random);
            // One window, 40 before the pause ends, in about three of ten pauses long enough to
            // reach this point.
            if (!sound && left == 40 && unit(random) < 0.3f) {
                db = -45.0f; // a breath
            }
            // The silence and the fade overwrite whatever was drawn, sounds included, for the
            // first 15 or 30 s.
            if (start == Start::DigitalSilence && w < 1500) {
                db = kSilenceDb;
            } else if (start == Start::Fade && w < 3000) {
                // Climbs from -110 dB towards -62 dB, the middle of the room's drift; halfway, at
                // window 1500, it is at -86 dB.
                db = -110.0f + 48.0f * static_cast<float>(w) / 3000.0f;
            }
            // Peaks are linear amplitudes, so decibels are converted back, and silence becomes an
            // exact zero rather than a tiny value.
            part.peaks.push_back(db <= kSilenceDb ? 0.0f : std::pow(10.0f, db / 20.0f));
        }
        LevelAnalyzer one(MakeSampleLayout(16, 1, 1), kRate);
        one.Merge(part);
        const LevelReport expected = one.Report(FixedParameters());
        // Enough to be measured in several parts.
        EXPECT_GT(expected.pauses.size(), 4 * levels::kRunsPerPart);
        for (const size_t threads : {size_t{2}, size_t{7}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            LevelAnalyzer spread(MakeSampleLayout(16, 1, 1), kRate);
            spread.Merge(part);
            // Set before Report, because it is the choice of thresholds that is spread here; the
            // peaks are already merged.
            spread.UseThreads(threads);
            ExpectSameReport(spread.Report(FixedParameters()), expected);
        }
    }
}

TEST(LevelAnalysisTest, FloatsThatAreNoNumberOrInfiniteAreNoLevel) {
    // Of the three frames just the last has a level, and its magnitude 0.25 must become the peak.
    const float samples[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             -0.25f};
    LevelAnalyzer analyzer(MakeSampleLayout(32, 3, 1), kRate);
    analyzer.Add(reinterpret_cast<const uint8_t*>(samples), 3);
    const LevelReport report = analyzer.Report(FixedParameters());
    EXPECT_FLOAT_EQ(report.peakDb, 20.0f * std::log10(0.25f));
    EXPECT_TRUE(std::isfinite(report.suggested.startDb) && std::isfinite(report.suggested.endDb));
}

TEST(LevelAnalysisTest, PausesLieBetweenTheRegions) {
    // The pauses run from 15 to 20 and from 25 to 40, hence 5 and 15. A count of -1 marks a region
    // that lasts to the end, so no pause follows it, and the stretch before the first region is
    // not one either.
    EXPECT_EQ(PausesBetween({{10, 5}, {20, 5}, {40, -1}}, 100), (std::vector<int64_t>{5, 15}));
    EXPECT_TRUE(PausesBetween({{10, -1}}, 100).empty());
}

} // namespace
