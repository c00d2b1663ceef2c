#include "split_engine.h"

#include "literal_scan.h"
#include "memory_load.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace wave_builder;

bool operator==(const RegionInfo& a, const RegionInfo& b) {
    return a.startFrame == b.startFrame && a.frameCount == b.frameCount;
}

std::ostream& operator<<(std::ostream& out, const RegionInfo& region) {
    return out << "{" << region.startFrame << ", " << region.frameCount << "}";
}

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What the pump hook saw: one entry per call, the frame the scan had reached.
std::vector<int32_t> pumpFrames;
// When set, the pump hook asks the scan to stop at the pump with this number (1-based).
size_t cancelAtPump = 0;
SplitEngine* pumpedEngine = nullptr;

void CountingPump() {
    pumpFrames.push_back(pumpedEngine->scanFrame);
    if (cancelAtPump != 0 && pumpFrames.size() == cancelAtPump) {
        pumpedEngine->cancelRequested = true;
    }
}

class RegionDetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        pumpFrames.clear();
        cancelAtPump = 0;
        pumpedEngine = &engine;
        engine.InstallHooks(CountingPump, nullptr);
        engine.console = console.file();
    }

    void LoadBytes(const std::string& file) { ASSERT_TRUE(LoadQuietly(engine, file)); }

    // A 32-bit float mono file, so that each frame's level is the absolute value given.
    void LoadLevels(const std::vector<float>& levels) {
        LoadBytes(Wave({FmtChunk(3, 1, 44100, 32), Chunk("data", Float32(levels))}));
    }

    void SetParameters(float startDb, int32_t startLength, float endDb, int32_t endLength) {
        engine.startThresholdDb = startDb;
        engine.startLength = startLength;
        engine.endThresholdDb = endDb;
        engine.endLength = endLength;
    }

    // The console text of the scan alone.
    std::string ScanOutput() {
        const std::string text = console.Text();
        return text.substr(printedBefore_);
    }

    int32_t Scan() {
        printedBefore_ = console.Text().size();
        return engine.FindRegions();
    }

    SplitEngine engine;
    Capture console;

private:
    size_t printedBefore_ = 0;
};

// 'L' level 1.0, 'Q' level 0.0, 'M' 0.3, 'E' a level equal to a 0 dB threshold, 'H' above it,
// 'N' NaN.
std::vector<float> Frames(const std::string& pattern) {
    std::vector<float> levels;
    for (char c : pattern) {
        switch (c) {
        case 'L':
            levels.push_back(1.0f);
            break;
        case 'Q':
            levels.push_back(0.0f);
            break;
        case 'E':
            levels.push_back(1.0f);
            break;
        case 'H':
            levels.push_back(2.0f);
            break;
        case 'N':
            levels.push_back(kNaN);
            break;
        case 'M':
            levels.push_back(0.3f);
            break;
        default:
            break;
        }
    }
    return levels;
}

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

} // namespace

TEST_F(RegionDetectionTest, StateMachineCases) {
    struct Case {
        std::string frames;
        float startDb;
        int32_t startLength;
        float endDb;
        int32_t endLength;
        std::vector<RegionInfo> regions;
        std::string output;
    };
    std::vector<RegionInfo> thirty;
    for (int32_t i = 0; i < 30; ++i) {
        thirty.push_back({2 * i, 1});
    }
    const Case cases[] = {
        // Frame 3 is passed over, 4 is the quiet start, 6 closes the region.
        {"QQLQQQQQ", -6, 2, -6, 2, {{2, 2}}, ".\n"},
        {"LLLL", -6, 2, -6, 2, {{0, -1}}, ".\n"},
        // The loud frame 4 breaks the end hold begun at 3; 5 is the new quiet start.
        {"QLQQLQQQQ", -6, 2, -6, 2, {{1, 4}}, ".\n"},
        {"QLLLQQQLQQQQ", -6, 1, -6, 2, {{1, 3}, {7, 1}}, "..\n"},
        // The data ends during the end hold.
        {"LLQQQ", -6, 1, -6, 5, {{0, -1}}, ".\n"},
        // The data ends during the start hold.
        {"QLQQ", -6, 5, -6, 1, {{1, -1}}, ".\n"},
        {Repeat("LQ", 30), -6, 1, -6, 0, thirty, Repeat("..........\n", 3) + "\n"},
        // Zero durations: the opening frame is already below the end level.
        {"", -84, 0, -6, 0, {{0, 0}, {1, 0}}, "..\n"},
        // Negative durations act like zero.
        {"LLQL", -6, -5, -6, -5, {{0, 2}, {3, -1}}, "..\n"},
        // Equal to the start level opens nothing; equal to the end level is not below it in
        // Sounding, and counts as quiet in an end hold.
        {"EEEE", 0, 1, 0, 1, {}, "\n"},
        {"HEEE", 0, 1, 0, 1, {{0, -1}}, ".\n"},
        {"HQEEQ", 0, 1, 0, 2, {{0, 1}}, ".\n"},
        // NaN never opens, never begins an end hold, and is quiet in one.
        {"NNNN", -6, 1, -6, 1, {}, "\n"},
        {"LNNN", -6, 1, -6, 1, {{0, -1}}, ".\n"},
        {"LQNNL", -6, 1, -6, 2, {{0, 1}, {4, -1}}, "..\n"},
        // The closing frame is not tested against the start level.
        {"LQMQ", -20, 1, -6, 1, {{0, 1}}, ".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames.empty() ? "0.1 0.1 0.0" : c.frames);
        LoadLevels(c.frames.empty() ? std::vector<float>{0.1f, 0.1f, 0.0f} : Frames(c.frames));
        SetParameters(c.startDb, c.startLength, c.endDb, c.endLength);
        EXPECT_EQ(Scan(), static_cast<int32_t>(c.regions.size()));
        EXPECT_EQ(engine.regions, c.regions);
        EXPECT_EQ(ScanOutput(), c.output);
    }
}

TEST_F(RegionDetectionTest, LongRunsAcrossScanBlocks) {
    // Runs of hundreds of frames, so that regions start and end inside and at the edges of
    // whatever blocks the scan reads.
    std::vector<float> levels;
    auto append = [&levels](size_t count, float level) { levels.insert(levels.end(), count, level); };
    append(1000, 0.0f);
    append(500, 1.0f); // region {1000, 500}
    append(63, 0.0f);  // too short to close it at endLength 64
    append(1, 1.0f);
    append(64, 0.0f); // closes: region {1000, 564}
    append(1, 0.0f);
    append(129, 0.0f);
    append(1, 1.0f); // opens at 1758, start hold of 200 passes over the quiet frames after it
    append(199, 0.0f);
    append(1000, 0.0f); // first examined frame 1958 is the quiet start
    LoadLevels(levels);
    SetParameters(-6, 200, -6, 64);
    EXPECT_EQ(Scan(), 2);
    EXPECT_EQ(engine.regions, (std::vector<RegionInfo>{{1000, 564}, {1758, 200}}));
}

TEST_F(RegionDetectionTest, SampleLevelsOfEveryWidth) {
    struct Case {
        const char* what;
        uint16_t tag;
        uint16_t channels;
        uint16_t bits;
        std::string frame;
        double level;
    };
    const Case cases[] = {
        {"8-bit 128", 1, 1, 8, Pcm8({128}), 0.0},
        {"8-bit 0", 1, 1, 8, Pcm8({0}), 1.0},
        {"8-bit 255", 1, 1, 8, Pcm8({255}), 0.9921875},
        {"8-bit 129", 1, 1, 8, Pcm8({129}), 0.0078125},
        {"16-bit 0", 1, 1, 16, Pcm16({0}), 0.0},
        {"16-bit -32768", 1, 1, 16, Pcm16({-32768}), 1.0},
        {"16-bit 32767", 1, 1, 16, Pcm16({32767}), 32767.0 / 32768.0},
        {"16-bit -3", 1, 1, 16, Pcm16({-3}), 3.0 / 32768.0},
        {"16-bit stereo 100 -300", 1, 2, 16, Pcm16({100, -300}), 0.006103515625},
        {"24-bit FF FF FF", 1, 1, 24, std::string("\xFF\xFF\xFF", 3), 0.0},
        {"24-bit 00 00 80", 1, 1, 24, std::string("\x00\x00\x80", 3), 1.0},
        {"24-bit FF FF 7F", 1, 1, 24, std::string("\xFF\xFF\x7F", 3), 1.0},
        {"24-bit 01 00 00", 1, 1, 24, std::string("\x01\x00\x00", 3), 1.0 / 8388607.0},
        {"24-bit -2", 1, 1, 24, Pcm24({-2}), 1.0 / 8388607.0},
        {"24-bit stereo", 1, 2, 24, Pcm24({4194304, -1}), 4194304.0 / 8388607.0 / 2},
        {"32-bit float -0.25", 3, 1, 32, Float32({-0.25f}), 0.25},
        {"32-bit float stereo", 3, 2, 32, Float32({0.5f, -0.25f}), 0.375},
        // A tone at -40 dBFS in 32-bit integers must not pass as the float 2^-30 times its bits.
        {"32-bit integer 2^31 / 100", 1, 1, 32, Le32(21474836), 21474836.0 / 2147483648.0},
        {"32-bit integer -2^31", 1, 1, 32, Le32(0x80000000u), 1.0},
        {"32-bit integer 2^31 - 1", 1, 1, 32, Le32(0x7FFFFFFFu), 1.0},
        {"32-bit integer -1", 1, 1, 32, Le32(0xFFFFFFFFu), 1.0 / 2147483648.0},
        {"32-bit integer stereo", 1, 2, 32, Le32(1u << 30) + Le32(0xC0000000u), 0.5},
        {"4 channels: first quiet", 1, 4, 16, Pcm16({0, 32767, 32767, 32767}), 0.0},
        {"4 channels: first loud", 1, 4, 16, Pcm16({16384, 0, 0, 0}), 0.5},
        {"3 channels of 24 bits", 1, 3, 24, Pcm24({-8388608, 0, 0}), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadBytes(Wave({FmtChunk(c.tag, c.channels, 8000, c.bits), Chunk("data", c.frame)}));
        // Whether the one frame opens a region at thresholds just below and just above its level.
        auto opensAt = [this](double level) {
            SetParameters(static_cast<float>(20.0 * std::log10(level)), 1, -400, 1);
            Scan();
            return engine.regions.size() == 1;
        };
        if (c.level == 0.0) {
            EXPECT_FALSE(opensAt(1e-20));
        } else {
            EXPECT_TRUE(opensAt(c.level * (1 - 1e-4)));
            EXPECT_FALSE(opensAt(c.level * (1 + 1e-4)));
        }
    }
}

TEST_F(RegionDetectionTest, SixteenBitMonoAtTheDefaultThreshold) {
    // -84 dB is a level of about 6.3e-05: magnitude 3 is above it, 2 is not.
    for (int16_t sample : {int16_t{3}, int16_t{-3}, int16_t{2}, int16_t{-2}}) {
        SCOPED_TRACE(sample);
        LoadBytes(Wave({FmtChunk(1, 1, 44100, 16), Chunk("data", Pcm16({0, sample, 0}))}));
        SetParameters(-84, 1, -84, 1);
        Scan();
        EXPECT_EQ(engine.regions.size(), std::abs(sample) >= 3 ? 1u : 0u);
    }
}

TEST_F(RegionDetectionTest, MissingOrEmptyDataAndUnusableFrames) {
    struct Case {
        const char* what;
        std::string file;
        std::string output;
        int32_t sampleBits = 0;
    };
    const Case cases[] = {
        {"no data chunk", Wave({FmtChunk(1, 1, 8000, 16), Chunk("LIST", "abcd")}), ""},
        {"empty data chunk", Wave({FmtChunk(1, 1, 8000, 16), Chunk("data", "")}), "\n"},
        {"no channels", Wave({FmtChunk(1, 0, 8000, 16), Chunk("data", Pcm16({-32768, -32768}))}), "\n"},
        // Loading refuses these widths now; the scan is still safe when they are set by hand.
        {"4 bits", Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Pcm8({0, 0, 0}))}), "\n", 4},
        {"12 bits", Wave({FmtChunk(1, 1, 8000, 16), Chunk("data", Pcm16({-32768, -32768}))}), "\n", 12},
        {"20 bits", Wave({FmtChunk(1, 2, 8000, 16), Chunk("data", Pcm16({-32768, -32768}))}), "\n", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadBytes(c.file);
        if (c.sampleBits != 0) {
            engine.sampleBits = c.sampleBits;
        }
        SetParameters(-84, 1, -84, 1);
        EXPECT_EQ(Scan(), 0);
        EXPECT_TRUE(engine.regions.empty());
        EXPECT_EQ(ScanOutput(), c.output);
    }
}

TEST_F(RegionDetectionTest, APartialLastFrameIsNotExamined) {
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        // 16-bit stereo, then a loud left sample whose right sample is missing.
        {"half a stereo frame", Wave({FmtChunk(1, 2, 8000, 16), Chunk("data", Pcm16({0, 0, 0, 0, -32768}))})},
        {"one byte of a 16-bit frame",
         Wave({FmtChunk(1, 1, 8000, 16), Chunk("data", Pcm16({0, 0}) + "\x40")})},
        {"two bytes of a 24-bit sample",
         Wave({FmtChunk(1, 1, 8000, 24), Chunk("data", std::string("\x00\x80", 2))})},
        {"a frame larger than the whole payload",
         Wave({FmtChunk(1, 8, 8000, 32), Chunk("data", Float32({0.0f, 1.0f}))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadBytes(c.file);
        SetParameters(-84, 1, -84, 1);
        Scan();
        EXPECT_TRUE(engine.regions.empty());
    }
}

TEST_F(RegionDetectionTest, PumpsOnceAfterThe441000thExaminedFrame) {
    LoadLevels(std::vector<float>(441000, 0.0f));
    SetParameters(-84, 1, -84, 1);
    Scan();
    EXPECT_EQ(pumpFrames, (std::vector<int32_t>{440999}));

    pumpFrames.clear();
    LoadLevels(std::vector<float>(440999, 0.0f));
    Scan();
    EXPECT_TRUE(pumpFrames.empty());
}

TEST_F(RegionDetectionTest, PumpsAfterEachRegion) {
    LoadLevels(Frames("QLQQLLQQQ"));
    SetParameters(-6, 1, -6, 1);
    Scan();
    EXPECT_EQ(engine.regions, (std::vector<RegionInfo>{{1, 1}, {4, 2}}));
    // Recorded on their closing frames; the count of examined frames starts again at each.
    EXPECT_EQ(pumpFrames, (std::vector<int32_t>{3, 7}));
}

TEST_F(RegionDetectionTest, PassedOverAndEndHoldFramesCountAsTheRulesSay) {
    // 1000 quiet frames, a loud one opening a start hold that passes over 99999 frames, then
    // loud frames from frame 101000 on. Passed-over frames do not count: frame 101000 is the
    // 1002nd examined, so the 441000th is frame 101000 + 439998.
    std::vector<float> levels(1000, 0.0f);
    levels.resize(700000, 1.0f);
    LoadLevels(levels);
    SetParameters(-6, 100000, -6, 1);
    Scan();
    EXPECT_EQ(pumpFrames, (std::vector<int32_t>{540998}));
    EXPECT_EQ(engine.regions, (std::vector<RegionInfo>{{1000, -1}}));

    // An end hold of 500000 quiet frames counts them but never checks; back in Sounding the
    // next check is at the next multiple of 441000.
    pumpFrames.clear();
    levels.assign(100, 1.0f);
    levels.resize(500100, 0.0f);
    levels.resize(1400000, 1.0f);
    LoadLevels(levels);
    SetParameters(-6, 1, -6, 600000);
    Scan();
    // Examined frames: all of them (startLength 1), so the 882000th is frame 881999.
    EXPECT_EQ(pumpFrames, (std::vector<int32_t>{881999, 1322999}));
    EXPECT_EQ(engine.regions, (std::vector<RegionInfo>{{0, -1}}));
}

TEST_F(RegionDetectionTest, CancelDuringAPumpStopsTheScanAtOnce) {
    std::vector<float> levels(10, 0.0f);
    levels.resize(500000, 1.0f);
    levels.resize(550000, 0.0f);
    levels.resize(551000, 1.0f);
    levels.resize(600000, 0.0f);
    LoadLevels(levels);
    SetParameters(-6, 100, -6, 100);
    cancelAtPump = 1;
    EXPECT_EQ(Scan(), 1);
    EXPECT_EQ(engine.regions, (std::vector<RegionInfo>{{10, -1}}));
    EXPECT_EQ(ScanOutput(), ".\n");
    EXPECT_EQ(pumpFrames, (std::vector<int32_t>{441098}));

    // Already set: not one frame is examined.
    pumpFrames.clear();
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(ScanOutput(), "\n");
    EXPECT_TRUE(pumpFrames.empty());
}

TEST_F(RegionDetectionTest, CancelAtARegionsPumpKeepsTheRegionsRecorded) {
    LoadLevels(Frames("LQQLQQLQQ"));
    SetParameters(-6, 1, -6, 1);
    cancelAtPump = 2;
    EXPECT_EQ(Scan(), 2);
    EXPECT_EQ(engine.regions, (std::vector<RegionInfo>{{0, 1}, {3, 1}}));
    EXPECT_EQ(ScanOutput(), "..\n");
}

TEST_F(RegionDetectionTest, NullHooksAndConsoleDoNothing) {
    LoadLevels(std::vector<float>(500000, 1.0f));
    SetParameters(-6, 1, -6, 1);
    engine.InstallHooks(nullptr, nullptr);
    engine.console = nullptr;
    EXPECT_EQ(Scan(), 1);
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(engine.scanFrame, 500000);
    // The same file scanned again gives the same regions.
    EXPECT_EQ(Scan(), 1);
    EXPECT_EQ(engine.regions, (std::vector<RegionInfo>{{0, -1}}));
}

struct ScanFormat {
    const char* name;
    uint16_t tag;
    uint16_t channels;
    uint16_t bits;
};

TEST_F(RegionDetectionTest, AgreesWithTheRulesAppliedFrameByFrame) {
    const ScanFormat formats[] = {
        {"32-bit float mono", 3, 1, 32}, {"32-bit float stereo", 3, 2, 32}, {"16-bit stereo", 1, 2, 16},
        {"16-bit mono", 1, 1, 16},       {"16-bit 3 channels", 1, 3, 16},   {"8-bit stereo", 1, 2, 8},
        {"8-bit mono", 1, 1, 8},         {"24-bit mono", 1, 1, 24},         {"24-bit stereo", 1, 2, 24},
    };
    const float dbs[] = {-6.0f, -20.0f, -100.0f, 0.0f, -84.0f, -40.5f, -48.1647f};
    const int32_t lengths[] = {-3, 0, 1, 2, 63, 64, 65, 500, 3000, 200000};
    std::mt19937 random(20261222);
    int round = 0;
    for (const ScanFormat& format : formats) {
        const int sampleBytes = format.bits / 8;
        const int frameBytes = sampleBytes * format.channels;
        const double scale = format.bits == 8 ? 128.0 : format.bits == 16 ? 32768.0 : 8388607.0;
        for (int repeat = 0; repeat < 12; ++repeat, ++round) {
            SCOPED_TRACE(testing::Message() << format.name << ", round " << round);
            const float startDb = dbs[random() % 7];
            const float endDb = dbs[random() % 7];
            const int32_t startLength = lengths[random() % 10];
            const int32_t endLength = lengths[random() % 10];
            const size_t cancel = random() % 5 == 0 ? 1 + random() % 3 : 0;
            SCOPED_TRACE(testing::Message() << startDb << " " << startLength << " " << endDb << " "
                                            << endLength << " cancel at " << cancel);

            // A sample whose magnitude lies at, or a step or two either side of, one of this
            // round's thresholds (as a single sample or, with a silent partner, as a stereo
            // frame), or anything at all, or (for floats) not a number.
            const float thresholds[] = {
                static_cast<float>(std::pow(10.0, static_cast<double>(startDb / 20.0f))),
                static_cast<float>(std::pow(10.0, static_cast<double>(endDb / 20.0f)))};
            auto sample = [&](std::string& out, double multiplier) {
                const float threshold = thresholds[random() % 2];
                const int kind = static_cast<int>(random() % 6);
                const bool negative = random() % 2 == 0;
                if (format.bits == 32) {
                    const float target = static_cast<float>(threshold * multiplier);
                    float value = kind == 0   ? target
                                  : kind == 1 ? std::nextafter(target, 2.0f)
                                  : kind == 2 ? std::nextafter(target, 0.0f)
                                  : kind == 3 ? static_cast<float>(random() % 1000) / 999.0f
                                  : kind == 4 ? 0.0f
                                              : kNaN;
                    value = negative ? -value : value;
                    out.append(reinterpret_cast<const char*>(&value), 4);
                    return;
                }
                int64_t magnitude = kind >= 4 ? static_cast<int64_t>(random() % static_cast<uint32_t>(scale))
                                              : static_cast<int64_t>(std::floor(
                                                    static_cast<double>(threshold) * scale * multiplier)) +
                                                    kind - 1;
                magnitude =
                    std::max<int64_t>(0, std::min<int64_t>(magnitude, static_cast<int64_t>(scale) - 1));
                int64_t value = negative ? -magnitude - (format.bits == 24 ? 1 : 0) : magnitude;
                if (format.bits == 8) {
                    out += static_cast<char>(value + 128);
                } else {
                    for (int b = 0; b < sampleBytes; ++b) {
                        out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * b)) & 0xFF);
                    }
                }
            };
            const std::string silentSample(static_cast<size_t>(sampleBytes),
                                           format.bits == 8 ? '\x80' : '\0');
            auto frame = [&](std::string& out) {
                const bool silentPartner = format.channels == 2 && random() % 2 == 0;
                sample(out, silentPartner ? 2.0 : 1.0);
                for (int c = 1; c < format.channels; ++c) {
                    if (silentPartner) {
                        out += silentSample;
                    } else {
                        sample(out, 1.0);
                    }
                }
            };

            // Runs of one repeated frame, of silence, and of frames drawn one by one; a few rounds
            // long enough to reach past several pump points.
            const size_t total = repeat % 6 == 0 ? 1000000 : 20000;
            std::string data;
            while (data.size() < total * static_cast<size_t>(frameBytes)) {
                const size_t run = 1 + random() % (random() % 4 == 0 ? 5000 : 80);
                const int kind = static_cast<int>(random() % 3);
                std::string repeated;
                frame(repeated);
                for (size_t i = 0; i < run; ++i) {
                    if (kind == 0) {
                        data += repeated;
                    } else if (kind == 1) {
                        data +=
                            std::string(static_cast<size_t>(frameBytes), format.bits == 8 ? '\x80' : '\0');
                    } else {
                        frame(data);
                    }
                }
            }
            std::vector<float> levels;
            for (size_t at = 0; at + static_cast<size_t>(frameBytes) <= data.size();
                 at += static_cast<size_t>(frameBytes)) {
                const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data()) + at;
                const float first = TableLevel(bytes, format.bits);
                levels.push_back(format.channels == 2
                                     ? (first + TableLevel(bytes + sampleBytes, format.bits)) * 0.5f
                                     : first);
            }

            const LiteralScan expected(levels, startDb, startLength, endDb, endLength, cancel);
            LoadBytes(Wave({FmtChunk(format.tag, format.channels, 44100, format.bits), Chunk("data", data)}));
            SetParameters(startDb, startLength, endDb, endLength);
            engine.cancelRequested = false;
            pumpFrames.clear();
            cancelAtPump = cancel;
            Scan();
            EXPECT_EQ(engine.regions, expected.regions);
            EXPECT_EQ(pumpFrames, expected.pumpFrames);
            EXPECT_EQ(ScanOutput(), expected.output);
        }
    }
}
