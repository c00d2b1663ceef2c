#include "region_scanner.h"

#include "literal_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

struct Format {
    const char* name;
    int32_t bits;
    uint16_t tag;
    uint16_t channels;
};

const Format kFormats[] = {
    {"8-bit mono", 8, 1, 1},
    {"8-bit stereo", 8, 1, 2},
    {"16-bit mono", 16, 1, 1},
    {"16-bit stereo", 16, 1, 2},
    {"16-bit 3 channels", 16, 1, 3},
    {"24-bit mono", 24, 1, 1},
    {"24-bit stereo", 24, 1, 2},
    {"24-bit 3 channels", 24, 1, 3},
    {"32-bit integer mono", 32, 1, 1},
    {"32-bit integer stereo", 32, 1, 2},
    {"32-bit integer 3 channels", 32, 1, 3},
    {"float mono", 32, 3, 1},
    {"float stereo", 32, 3, 2},
    {"float 3 channels", 32, 3, 3},
    {"8-bit 5 channels", 8, 1, 5},
    {"16-bit 8 channels", 16, 1, 8},
    {"24-bit 7 channels", 24, 1, 7},
    {"32-bit integer 5 channels", 32, 1, 5},
    {"float 6 channels", 32, 3, 6},
};

// Frames whose levels lie at, or a step or two either side of, the given levels (a sample alone,
// or in stereo beside a silent one), anything at all, silence, or for floats not a number; in
// runs of one repeated frame, so that regions open and close.
class FrameMaker {
public:
    FrameMaker(const Format& format, std::vector<float> levels, uint32_t seed)
        : format_(format), levels_(std::move(levels)), random_(seed) {}

    std::string Frames(size_t count) {
        std::string data;
        const size_t frameBytes = static_cast<size_t>(format_.bits / 8 * format_.channels);
        while (data.size() < count * frameBytes) {
            const size_t run = 1 + random_() % (random_() % 4 == 0 ? 3000 : 40);
            const std::string frame = Frame();
            for (size_t i = 0; i < run && data.size() < count * frameBytes; ++i) {
                data += random_() % 3 == 0 ? Frame() : frame;
            }
        }
        return data;
    }

    std::string Frame() {
        std::string frame;
        const bool silentPartner = format_.channels == 2 && random_() % 2 == 0;
        Sample(frame, silentPartner ? 2.0 : 1.0);
        for (int channel = 1; channel < format_.channels; ++channel) {
            if (silentPartner) {
                Sample(frame, 0.0);
            } else {
                Sample(frame, 1.0);
            }
        }
        return frame;
    }

private:
    void Sample(std::string& out, double multiplier) {
        const int kind = multiplier == 0.0 ? 4 : static_cast<int>(random_() % 6);
        const bool negative = random_() % 2 == 0;
        const double target = levels_[random_() % levels_.size()] * multiplier;
        if (format_.bits == 32 && format_.tag == 3) {
            const float near = static_cast<float>(target);
            float value = kind == 0   ? near
                          : kind == 1 ? std::nextafter(near, 2.0f)
                          : kind == 2 ? std::nextafter(near, 0.0f)
                          : kind == 3 ? static_cast<float>(random_() % 1000) / 999.0f
                          : kind == 4 ? 0.0f
                                      : std::numeric_limits<float>::quiet_NaN();
            value = negative ? -value : value;
            out.append(reinterpret_cast<const char*>(&value), 4);
            return;
        }
        const double scale = std::ldexp(1.0, format_.bits - 1);
        // Levels that are not finite (from a NaN threshold) aim at full scale instead.
        const double aim = std::isfinite(target) ? std::min(std::floor(target * scale), scale) : scale;
        int64_t magnitude =
            kind >= 4
                ? static_cast<int64_t>(std::floor(scale * static_cast<double>(random_() % 1000) / 1000.0))
                : static_cast<int64_t>(aim) + kind - 1;
        magnitude = kind == 4 ? 0 : std::clamp<int64_t>(magnitude, 0, static_cast<int64_t>(scale) - 1);
        const int64_t value = negative ? -magnitude - (format_.bits == 24 ? 1 : 0) : magnitude;
        if (format_.bits == 8) {
            out += static_cast<char>(value + 128);
            return;
        }
        for (int byte = 0; byte < format_.bits / 8; ++byte) {
            out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * byte)) & 0xFF);
        }
    }

    const Format format_;
    const std::vector<float> levels_;
    std::mt19937 random_;
};

// The level of a frame as the tests' own decoding table gives it; a frame cut short is read with
// zeros for its missing bytes.
float TableFrameLevel(const Format& format, const std::string& data, size_t at) {
    uint8_t frame[8] = {};
    std::memcpy(frame, data.data() + at, std::min<size_t>(8, data.size() - at));
    const bool integer32 = format.bits == 32 && format.tag == 1;
    const float first = TableLevel(frame, format.bits, integer32);
    if (format.channels != 2) {
        return first;
    }
    return (first + TableLevel(frame + format.bits / 8, format.bits, integer32)) * 0.5f;
}

// Records what the scanner reports: the frame of every call, regions and ticks alike, as the
// program's pump sees them; and stops at the call given.
class Recorder : public ScanObserver {
public:
    void OnRegion(const FrameRange&) override { Called(scanner->Frame()); }
    void OnTick(int64_t frame) override { Called(frame); }
    bool StopRequested() override { return stop; }

    const RegionScanner* scanner = nullptr;
    size_t stopAtCall = 0;
    bool stop = false;
    std::vector<int64_t> calls;

private:
    void Called(int64_t frame) {
        calls.push_back(frame);
        stop = stop || calls.size() == stopAtCall;
    }
};

struct Outcome {
    Ranges regions;
    std::vector<int64_t> calls;
    int64_t frames = 0;
    bool stopped = false;
};

// Scans data fed in blocks of the sizes blockSize() gives (whole frames; the partial last frame
// on its own), then finishes.
template <class BlockSize>
Outcome Scan(const Format& format, const std::string& data, const SplitParameters& parameters,
             int64_t tickInterval, size_t stopAtCall, BlockSize blockSize) {
    const SampleLayout layout = MakeSampleLayout(format.bits, format.tag, format.channels);
    Recorder recorder;
    recorder.stopAtCall = stopAtCall;
    RegionScanner scanner(parameters, layout, &recorder, tickInterval);
    recorder.scanner = &scanner;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const int64_t frames = static_cast<int64_t>(data.size()) / layout.frameBytes;
    for (int64_t at = 0; at < frames;) {
        const int64_t count = std::min(frames - at, blockSize());
        scanner.Feed(bytes + at * layout.frameBytes, count);
        at += count;
    }
    const int64_t partial = static_cast<int64_t>(data.size()) % layout.frameBytes;
    if (partial > 0) {
        scanner.FeedPartialFrame(bytes + frames * layout.frameBytes, partial);
    }
    scanner.Finish();
    Outcome outcome;
    for (const FrameRange& region : scanner.Regions()) {
        outcome.regions.emplace_back(region.start, region.count);
    }
    outcome.calls = recorder.calls;
    outcome.frames = scanner.Frame();
    outcome.stopped = scanner.Stopped();
    return outcome;
}

// 16-bit mono silence of `frames` frames with loud runs (start, count) at about -4 dB.
std::string Mono16(int64_t frames, const Ranges& loud) {
    std::vector<int16_t> samples(static_cast<size_t>(frames), 0);
    for (const auto& run : loud) {
        std::fill_n(samples.begin() + run.first, run.second, int16_t{20000});
    }
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

} // namespace

TEST(RegionScannerTest, AgreesWithTheReferenceFedInBlocksOfAnySize) {
    const float dbs[] = {-6.0f, -20.0f, -100.0f, 0.0f, -84.0f, -40.5f, -48.1647f};
    const int32_t lengths[] = {-3, 0, 1, 2, 63, 64, 65, 500, 3000};
    const int64_t intervals[] = {1, 7, 64, 1000, 441000};
    // Half the rounds without a minimum of sound (-1, 0 and 1 are none), half with one that a
    // start hold of the lengths above can hold or not.
    const int32_t minSounds[] = {-1, 0, 1, 0, 2, 3, 40, 64, 65, 500, 2999, 5000};
    std::mt19937 random(20261223);
    int round = 0;
    for (const Format& format : kFormats) {
        for (int repeat = 0; repeat < 8; ++repeat, ++round) {
            SplitParameters parameters;
            parameters.startDb = dbs[random() % 7];
            parameters.endDb = dbs[random() % 7];
            parameters.startLength = lengths[random() % 9];
            parameters.endLength = lengths[random() % 9];
            const int64_t interval = intervals[random() % 5];
            const size_t stopAt = random() % 4 == 0 ? 1 + random() % 3 : 0;
            parameters.minSound = minSounds[random() % 12];
            SCOPED_TRACE(testing::Message()
                         << format.name << ", round " << round << ": " << parameters.startDb << " "
                         << parameters.startLength << " " << parameters.endDb << " " << parameters.endLength
                         << ", min sound " << parameters.minSound << ", ticks every " << interval
                         << ", stop at call " << stopAt);

            FrameMaker maker(format, {LinearLevel(parameters.startDb), LinearLevel(parameters.endDb)},
                             static_cast<uint32_t>(random()));
            std::string data = maker.Frames(repeat % 4 == 0 ? 200000 : 20000);
            const size_t frameBytes = static_cast<size_t>(format.bits / 8 * format.channels);
            if (repeat % 2 == 1 && frameBytes > 1) {
                data += maker.Frame().substr(0, 1 + random() % (frameBytes - 1));
            }
            std::vector<float> levels;
            for (size_t at = 0; at < data.size(); at += frameBytes) {
                levels.push_back(TableFrameLevel(format, data, at));
            }
            const LiteralScan expected(levels, parameters.startDb, parameters.startLength, parameters.endDb,
                                       parameters.endLength, stopAt, interval, parameters.minSound);

            const Outcome whole = Scan(format, data, parameters, interval, stopAt,
                                       [] { return std::numeric_limits<int64_t>::max(); });
            const Outcome pieces = Scan(format, data, parameters, interval, stopAt, [&random] {
                return static_cast<int64_t>(random() % 8 == 0 ? 1 + random() % 5000 : 1 + random() % 130);
            });
            Ranges expectedRegions;
            for (const RegionInfo& region : expected.regions) {
                expectedRegions.emplace_back(region.startFrame, region.frameCount);
            }
            const std::vector<int64_t> expectedCalls(expected.pumpFrames.begin(), expected.pumpFrames.end());
            EXPECT_EQ(whole.regions, expectedRegions);
            EXPECT_EQ(whole.calls, expectedCalls);
            // A stop keeps the frame it was asked after; otherwise every frame is scanned.
            EXPECT_EQ(whole.frames,
                      whole.stopped ? whole.calls.back() + 1 : static_cast<int64_t>(levels.size()));
            EXPECT_EQ(whole.stopped, stopAt != 0 && whole.calls.size() == stopAt);

            EXPECT_EQ(pieces.regions, whole.regions);
            EXPECT_EQ(pieces.calls, whole.calls);
            EXPECT_EQ(pieces.frames, whole.frames);
            EXPECT_EQ(pieces.stopped, whole.stopped);
        }
    }
}

TEST(RegionScannerTest, AMinimumOfSoundKeepsClicksFromStartingPieces) {
    const Format mono16 = {"16-bit mono", 16, 1, 1};
    // Start hold 100 frames, end hold 1000. The click of 3 frames at 50 is more than a start hold
    // before the sound at 300 but within an end hold of it: alone it starts a piece that runs on
    // into the sound.
    const Ranges click = {{50, 3}, {300, 500}};
    struct Case {
        const char* what;
        int64_t frames;
        Ranges loud;
        int32_t minSound;
        Ranges regions;
    };
    const Case cases[] = {
        {"a click before sound, no minimum", 3000, click, 0, {{50, 750}}},
        {"a click before sound, minimum 1", 3000, click, 1, {{50, 750}}},
        {"a click before sound, minimum 10", 3000, click, 10, {{300, 500}}},
        {"a click alone", 3000, {{50, 3}}, 10, {}},
        // The frame at 1000 and the last 9 of its start hold make 10: the piece starts at 1000.
        {"sound that completes the window", 3000, {{1000, 1}, {1091, 9}}, 10, {{1000, 100}}},
        // One frame later the window holds 9; the run is a start of its own.
        {"sound one frame past the window", 3000, {{1000, 1}, {1092, 20}}, 10, {{1092, 100}}},
        {"the data ends before the minimum", 1050, {{1000, 5}}, 10, {}},
        {"the data ends after the minimum", 1050, {{1000, 10}}, 10, {{1000, -1}}},
        // A minimum beyond the start hold asks for all of it.
        {"a minimum of the whole start hold", 3000, {{300, 100}}, 500, {{300, 100}}},
        {"a minimum of the whole start hold, one frame short", 3000, {{300, 99}, {400, 1}}, 500, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SplitParameters parameters{-6.0f, 100, -6.0f, 1000, c.minSound};
        const std::string data = Mono16(c.frames, c.loud);
        for (const int64_t block : {int64_t{1}, int64_t{7}, int64_t{64}, c.frames}) {
            SCOPED_TRACE(testing::Message() << "blocks of " << block);
            const Outcome outcome = Scan(mono16, data, parameters, 0, 0, [block] { return block; });
            EXPECT_EQ(outcome.regions, c.regions);
            EXPECT_EQ(outcome.frames, c.frames);
        }
    }

    // Stopped on a tick inside the click's window (the 60th examined frame, 59), the click leaves
    // no piece. Without a minimum the click's piece is open by then: its start hold is passed over
    // and its end hold not checked, so the first tick comes in the sound, on the 240th examined
    // frame, 338.
    const std::string data = Mono16(3000, click);
    const Outcome withMinimum =
        Scan(mono16, data, SplitParameters{-6.0f, 100, -6.0f, 1000, 10}, 60, 1, [] { return int64_t{3000}; });
    EXPECT_EQ(withMinimum.calls, (std::vector<int64_t>{59}));
    EXPECT_EQ(withMinimum.regions, Ranges{});
    const Outcome without =
        Scan(mono16, data, SplitParameters{-6.0f, 100, -6.0f, 1000, 0}, 60, 1, [] { return int64_t{3000}; });
    EXPECT_EQ(without.calls, (std::vector<int64_t>{338}));
    EXPECT_EQ(without.regions, (Ranges{{50, -1}}));
}

TEST(RegionScannerTest, StopInMidBlockKeepsWhatWasFoundAndScansNoMore) {
    // 16-bit mono: a region of 100 loud frames, 50 quiet ones, then loud to the end.
    std::vector<int16_t> samples(300, 0);
    std::fill(samples.begin() + 10, samples.begin() + 110, int16_t{20000});
    std::fill(samples.begin() + 160, samples.end(), int16_t{-20000});
    std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    SplitParameters parameters{-6.0f, 1, -6.0f, 20};

    Recorder recorder;
    recorder.stopAtCall = 3;
    RegionScanner scanner(parameters, MakeSampleLayout(16, 1, 1), &recorder, 100);
    recorder.scanner = &scanner;
    scanner.Feed(bytes, 300);
    // A tick at the 100th frame; the region closes at frame 130, the count starts again there,
    // and the 100th examined frame after it, 230, ticks and stops the scan.
    EXPECT_EQ(recorder.calls, (std::vector<int64_t>{99, 130, 230}));
    EXPECT_TRUE(scanner.Stopped());
    EXPECT_EQ(scanner.Frame(), 231);
    scanner.Feed(bytes, 300);
    scanner.FeedPartialFrame(bytes, 1);
    EXPECT_EQ(scanner.Frame(), 231);
    scanner.Finish();
    ASSERT_EQ(scanner.Regions().size(), 2u);
    EXPECT_EQ(scanner.Regions()[0].start, 10);
    EXPECT_EQ(scanner.Regions()[0].count, 100);
    EXPECT_EQ(scanner.Regions()[1].start, 160);
    EXPECT_EQ(scanner.Regions()[1].count, -1);

    // Asked before the first frame: nothing is scanned.
    Recorder stopped;
    stopped.stop = true;
    RegionScanner idle(parameters, MakeSampleLayout(16, 1, 1), &stopped);
    idle.Feed(bytes, 300);
    idle.Finish();
    EXPECT_EQ(idle.Frame(), 0);
    EXPECT_TRUE(idle.Regions().empty());
}

TEST(RegionScannerTest, SampleValuesOfEveryEncoding) {
    struct Case {
        const char* what;
        SampleEncoding encoding;
        std::string bytes;
        double value;
    };
    auto le32 = [](uint32_t value) {
        std::string bytes;
        for (int byte = 0; byte < 4; ++byte) {
            bytes += static_cast<char>((value >> (8 * byte)) & 0xFF);
        }
        return bytes;
    };
    const float quarter = -0.25f;
    const Case cases[] = {
        {"8-bit 0", SampleEncoding::Unsigned8, std::string(1, '\x00'), -1.0},
        {"8-bit 255", SampleEncoding::Unsigned8, "\xFF", 127.0 / 128},
        {"16-bit -32768", SampleEncoding::Signed16, std::string("\x00\x80", 2), -1.0},
        {"16-bit 3", SampleEncoding::Signed16, std::string("\x03\x00", 2), 3.0 / 32768},
        {"24-bit -1", SampleEncoding::Signed24, "\xFF\xFF\xFF", 0.0},
        {"24-bit -8388608", SampleEncoding::Signed24, std::string("\x00\x00\x80", 3), -1.0},
        {"24-bit -3", SampleEncoding::Signed24, "\xFD\xFF\xFF", -2.0 / 8388607},
        // Integers round once, from their magnitude, to single precision.
        {"32-bit -2^31", SampleEncoding::Signed32, le32(0x80000000u), -1.0},
        {"32-bit 2^31 - 1", SampleEncoding::Signed32, le32(0x7FFFFFFFu), 1.0},
        {"32-bit -1", SampleEncoding::Signed32, le32(0xFFFFFFFFu), -std::ldexp(1.0, -31)},
        {"32-bit 2^24 + 1", SampleEncoding::Signed32, le32(0x01000001u), std::ldexp(1.0, -7)},
        {"32-bit 2^24 + 3", SampleEncoding::Signed32, le32(0x01000003u), std::ldexp(16777220.0, -31)},
        {"32-bit -(2^31 / 100)", SampleEncoding::Signed32, le32(0u - 21474836u), -21474836.0 / 2147483648.0},
        {"float -0.25", SampleEncoding::Float32, std::string(reinterpret_cast<const char*>(&quarter), 4),
         -0.25},
        {"none", SampleEncoding::None, le32(0x7FFFFFFFu), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SampleValue(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.encoding),
                  static_cast<float>(c.value));
    }

    // Random 32-bit integers against the table, as levels of mono and stereo frames.
    std::mt19937 random(7);
    const SampleLayout mono = MakeSampleLayout(32, 1, 1);
    const SampleLayout stereo = MakeSampleLayout(32, 1, 2);
    for (int i = 0; i < 20000; ++i) {
        const std::string frame =
            le32(static_cast<uint32_t>(random())) + le32(static_cast<uint32_t>(random()));
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(frame.data());
        const float first = TableLevel(bytes, 32, true);
        ASSERT_EQ(FrameLevel(bytes, mono), first);
        ASSERT_EQ(FrameLevel(bytes, stereo), (first + TableLevel(bytes + 4, 32, true)) * 0.5f);
    }
}

// Samples at the ends of each encoding's range, which the vector paths take apart differently
// from the frame-by-frame ones: full scale both ways, -1 and 0, and for floats -0.0, the
// infinities, NaN, the largest float and the smallest subnormal.
std::vector<std::string> EdgeSamples(const Format& format) {
    const auto bytes = [&](uint32_t value) {
        std::string sample;
        for (int byte = 0; byte < format.bits / 8; ++byte) {
            sample += static_cast<char>((value >> (8 * byte)) & 0xFF);
        }
        return sample;
    };
    if (format.bits == 32 && format.tag == 3) {
        std::vector<std::string> samples;
        for (const float value :
             {-0.0f, 0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
              -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), 1.0f, -1.0f}) {
            samples.emplace_back(reinterpret_cast<const char*>(&value), 4);
        }
        return samples;
    }
    const uint32_t top = uint32_t{1} << (format.bits - 1);
    if (format.bits == 8) {
        return {bytes(0), bytes(255), bytes(128), bytes(127), bytes(1)};
    }
    return {bytes(top), bytes(top - 1), bytes(0xFFFFFFFFu), bytes(0), bytes(top + 1), bytes(1)};
}

TEST(RegionScannerTest, VectorAndFrameByFrameDecodingAgree) {
    const float dbs[] = {-6.0f, -40.0f, -84.0f,   -100.0f,  -138.0f,
                         0.0f,  6.0f,   -1000.0f, -0.0001f, std::numeric_limits<float>::quiet_NaN()};
    std::mt19937 random(99);
    for (const Format& format : kFormats) {
        const std::vector<std::string> edges = EdgeSamples(format);
        const size_t sampleBytes = static_cast<size_t>(format.bits / 8);
        for (int round = 0; round < 40; ++round) {
            const float startLevel = LinearLevel(dbs[random() % 10]);
            const float endLevel = LinearLevel(dbs[random() % 10]);
            SCOPED_TRACE(testing::Message() << format.name << " " << startLevel << " " << endLevel);
            FrameMaker maker(format, {startLevel, endLevel, 1.0f, 0.5f}, static_cast<uint32_t>(random()));
            std::string data = maker.Frames(200);
            // Some bytes at random, so that every bit pattern turns up, and some samples at the
            // ends of the range.
            for (char& byte : data) {
                byte = random() % 8 == 0 ? static_cast<char>(random()) : byte;
            }
            for (size_t at = 0; at + sampleBytes <= data.size(); at += sampleBytes) {
                if (random() % 6 == 0) {
                    data.replace(at, sampleBytes, edges[random() % edges.size()]);
                }
            }
            // In a block of exactly its size, where a read past its end is one past the heap block.
            const std::vector<uint8_t> block(data.begin(), data.end());
            const uint8_t* bytes = block.data();
            // Some rounds with a width that is not decoded but has frames of the same size.
            const int32_t bits = round % 10 == 9 ? format.bits + 4 : format.bits;
            const SampleLayout layout = MakeSampleLayout(bits, format.tag, format.channels);
            // From a frame at random, so that no vector load is aligned, and to the data's very
            // end, so that one reading past its frames would be found by the sanitizers.
            // A count at random, and the scan's whole block of 64, whose last vector group ends
            // where the data does.
            const int64_t frames = static_cast<int64_t>(data.size()) / layout.frameBytes;
            const FrameClassifier classifier(layout, startLevel, endLevel);
            for (const int count : {1 + static_cast<int>(random() % 64), 64}) {
                SCOPED_TRACE(testing::Message() << count << " frames");
                const uint8_t* from = bytes + (frames - count) * layout.frameBytes;
                const FrameMasks each = classifier.ClassifyEachFrame(from, count);
                const FrameMasks all = classifier.Classify(from, count);
                EXPECT_EQ(all.opens, each.opens);
                EXPECT_EQ(all.quiet, each.quiet);
                EXPECT_EQ(all.loud, each.loud);
                const FrameMasks opens = classifier.Classify(from, count, FrameClassifier::Tests::Opens);
                EXPECT_EQ(opens.opens, each.opens);
                const FrameMasks hold =
                    classifier.Classify(from, count, FrameClassifier::Tests::QuietAndLoud);
                EXPECT_EQ(hold.quiet, each.quiet);
                EXPECT_EQ(hold.loud, each.loud);
            }
            // The loudest level of 1 to 200 frames, to the data's end.
            const int64_t run = 1 + static_cast<int64_t>(random() % static_cast<uint32_t>(frames));
            const uint8_t* last = bytes + (frames - run) * layout.frameBytes;
            const float loudest = LoudestLevelEachFrame(last, run, layout);
            EXPECT_EQ(LoudestLevel(last, run, layout), loudest) << run << " frames";
            EXPECT_TRUE(std::isfinite(loudest));
        }
    }
}
