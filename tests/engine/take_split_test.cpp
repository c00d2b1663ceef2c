// One take's split through the engine's interface: what it finds in a file and in memory, how it
// fails, and a stop that leaves nothing half made.

#include "platform_files.h"
#include "take_manifest.h"
#include "take_split.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace wave_builder;

namespace {

constexpr uint32_t kRate = 8000;

// Five seconds over a floor of noise at -60 dB, with sounds at -12 dB where `sounds` says.
std::vector<int16_t> Samples(const std::vector<std::pair<int, int>>& sounds) {
    std::vector<int16_t> samples(5 * kRate);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-33, 33);
    for (int16_t& sample : samples) {
        sample = static_cast<int16_t>(noise(random));
    }
    for (const auto& [start, length] : sounds) {
        for (int f = start; f < start + length; ++f) {
            samples[static_cast<size_t>(f)] = static_cast<int16_t>(f % 2 == 0 ? 8200 : -8200);
        }
    }
    return samples;
}

const std::vector<std::pair<int, int>> kSounds = {{4000, 6000}, {16000, 800}, {24000, 8000}};

std::vector<std::pair<int64_t, int64_t>> Pieces(const TakeResult& take) {
    std::vector<std::pair<int64_t, int64_t>> pieces;
    for (const TakePiece& piece : take.pieces) {
        pieces.emplace_back(piece.firstFrame, piece.frames);
    }
    return pieces;
}

class TakeSplitTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (temp.path() / name).string(); }

    TakeRequest Request(const std::string& name) const {
        TakeRequest request;
        request.input = Path(name);
        request.outputFolder = Path("out");
        request.pieces.minLength = Duration::Seconds(0.2);
        request.pieces.padAfter = Duration::Frames(40);
        return request;
    }

    TempDir temp;
    PlatformFileSystem files;
};

TEST_F(TakeSplitTest, SamplesInMemoryGiveThePiecesOfTheirFile) {
    const std::vector<int16_t> samples = Samples(kSounds);
    ASSERT_TRUE(
        WriteWholeFile(Path("take.wav"), Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(samples))})));
    const TakeResult fromFile = FindPieces(Request("take.wav"), files);
    ASSERT_FALSE(fromFile.Failed()) << fromFile.failure.text;
    // The short sound is dropped by the minimum length.
    ASSERT_EQ(fromFile.pieces.size(), 2u);

    SampleBuffer buffer;
    buffer.samples = samples.data();
    buffer.frames = static_cast<int64_t>(samples.size());
    buffer.sampleRate = kRate;
    TakeRequest request = Request("take.wav");
    request.piecesName = "take.wav";
    const TakeResult fromMemory = FindPiecesInSamples(buffer, request);
    ASSERT_FALSE(fromMemory.Failed()) << fromMemory.failure.text;
    EXPECT_EQ(Pieces(fromMemory), Pieces(fromFile));
    EXPECT_EQ(fromMemory.used.parameters.startDb, fromFile.used.parameters.startDb);
    EXPECT_EQ(fromMemory.used.parameters.endLength, fromFile.used.parameters.endLength);
    EXPECT_EQ(fromMemory.pieces[1].name, "take_02.wav");
    EXPECT_TRUE(fromMemory.used.AnyChosen());

    // Float samples of the same sound cut at the same frames.
    std::vector<float> floats(samples.begin(), samples.end());
    for (float& value : floats) {
        value /= 32768.0f;
    }
    buffer.samples = floats.data();
    buffer.encoding = SampleEncoding::Float32;
    EXPECT_EQ(Pieces(FindPiecesInSamples(buffer, request)), Pieces(fromFile));
    buffer.encoding = SampleEncoding::Signed24;
    EXPECT_EQ(FindPiecesInSamples(buffer, request).failure.kind, TakeFailure::Kind::UnsupportedFormat);
}

TEST_F(TakeSplitTest, AFailureIsAReasonOfItsKind) {
    ASSERT_TRUE(WriteWholeFile(Path("text.wav"), "no wave at all"));
    ASSERT_TRUE(WriteWholeFile(Path("adpcm.wav"), Wave({FmtChunk(2, 1, kRate, 4), Chunk("data", "xxxx")})));
    ASSERT_TRUE(WriteWholeFile(Path("take.wav"),
                               Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(Samples(kSounds)))})));
    ASSERT_TRUE(WriteWholeFile(Path("out"), "a file where the folder would be"));
    const struct {
        const char* name;
        TakeFailure::Kind kind;
        const char* text;
    } cases[] = {
        {"missing.wav", TakeFailure::Kind::CannotOpen, "no such file"},
        {"text.wav", TakeFailure::Kind::NotWave, "not a RIFF/WAVE file"},
        {"adpcm.wav", TakeFailure::Kind::UnsupportedFormat,
         "format tag 2 (Microsoft ADPCM) is not supported"},
        {"take.wav", TakeFailure::Kind::OutputRefused, nullptr},
    };
    for (const auto& c : cases) {
        const TakeResult take = SplitTake(Request(c.name), files);
        EXPECT_EQ(take.failure.kind, c.kind) << c.name << ": " << take.failure.text;
        if (c.text != nullptr) {
            EXPECT_EQ(take.failure.text, c.text) << c.name;
        }
        EXPECT_EQ(take.PiecesWritten(), 0) << c.name;
    }
}

// Stops once `after` pieces are written, as a front end does when its user asks.
class StopAfter : public TakeObserver {
public:
    explicit StopAfter(int after) : after_(after) {}
    void OnPieceWritten(const TakePiece&) override { ++written_; }
    bool StopRequested() override { return written_ >= after_; }

private:
    int after_;
    std::atomic<int> written_{0};
};

TEST_F(TakeSplitTest, AStopEndsTheSplitWithWholePiecesAndNoTemporaryFile) {
    std::vector<std::pair<int, int>> sounds;
    for (int start = 800; start + 400 < 5 * static_cast<int>(kRate); start += 1600) {
        sounds.emplace_back(start, 400);
    }
    ASSERT_TRUE(WriteWholeFile(Path("take.wav"),
                               Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(Samples(sounds)))})));
    TakeRequest request = Request("take.wav");
    request.pieces.minLength = Duration::Frames(0);
    request.detection.startDb = -40.0f;
    request.detection.endDb = -40.0f;
    request.detection.startLength = Duration::Frames(1);
    request.detection.endLength = Duration::Frames(100);
    const TakeResult whole = FindPieces(request, files);
    ASSERT_EQ(whole.pieces.size(), sounds.size());

    StopAfter observer(3);
    const TakeResult take = SplitTake(request, files, &observer);
    EXPECT_EQ(take.failure.kind, TakeFailure::Kind::Stopped);
    EXPECT_EQ(take.PiecesWritten(), 3);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path() / "out")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The pieces written and their record; nothing else.
    EXPECT_EQ(names,
              (std::vector<std::string>{".take.pelverin.json", "take_01.wav", "take_02.wav", "take_03.wav"}));
    EXPECT_NE(TakeEntryJson(take).find("\"error_kind\":\"stopped\""), std::string::npos)
        << TakeEntryJson(take);
}

// Counts what the split passes on: frames drawn, and the stages that read the data.
class ReadingCounter : public TakeObserver {
public:
    void OnStageBegin(Stage stage, int64_t) override { stages.push_back(stage); }
    void OnFrames(const uint8_t*, int64_t count, const SampleLayout&) override { frames += count; }
    bool WantsFrames() const override { return true; }

    std::vector<Stage> stages;
    int64_t frames = 0;
};

// The thresholds chosen from the levels are cut by a scan that reads only some windows again;
// the same values given are cut by one that reads every frame. The pieces are the same, byte for
// byte, and each run hands every frame to the observer once; the levels asked for after a run
// with fixed values come from its one reading.
TEST_F(TakeSplitTest, ChosenThresholdsCutAsTheSameValuesGiven) {
    std::vector<std::pair<int, int>> sounds;
    for (int start = 700, length = 300; start + length < 5 * static_cast<int>(kRate);
         start += length + 2100) {
        sounds.emplace_back(start, length);
        length = length * 7 % 3000 + 200;
    }
    ASSERT_TRUE(WriteWholeFile(Path("take.wav"),
                               Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(Samples(sounds)))})));
    TakeRequest chosen = Request("take.wav");
    chosen.pieces.minLength = Duration::Frames(0);
    ReadingCounter chosenCounter;
    const TakeResult first = SplitTake(chosen, files, &chosenCounter);
    ASSERT_FALSE(first.Failed()) << first.failure.text;
    ASSERT_TRUE(first.used.AnyChosen() && !first.used.PerSound());
    ASSERT_GE(first.pieces.size(), 3u);
    EXPECT_EQ(chosenCounter.frames, first.format.dataFrames);

    TakeRequest given = chosen;
    given.outputFolder = Path("given");
    const SplitParameters& used = first.used.parameters;
    given.detection.startDb = used.startDb;
    given.detection.endDb = used.endDb;
    given.detection.startLength = Duration::Frames(used.startLength);
    given.detection.endLength = Duration::Frames(used.endLength);
    given.detection.minSound = Duration::Frames(used.minSound);
    ReadingCounter givenCounter;
    TakeSplit split(given, files, &givenCounter);
    ASSERT_TRUE(split.Scan());
    ASSERT_TRUE(split.MeasureLevels());
    ASSERT_TRUE(split.CheckPlannedFiles());
    ASSERT_TRUE(split.Write());
    const TakeResult& second = split.Result();
    ASSERT_EQ(second.pieces.size(), first.pieces.size());
    for (size_t k = 0; k < first.pieces.size(); ++k) {
        EXPECT_EQ(second.pieces[k].firstFrame, first.pieces[k].firstFrame) << k;
        EXPECT_EQ(second.pieces[k].frames, first.pieces[k].frames) << k;
        EXPECT_EQ(second.pieces[k].crc32, first.pieces[k].crc32) << k;
    }
    EXPECT_EQ(givenCounter.frames, second.format.dataFrames);
    EXPECT_EQ(
        std::count(givenCounter.stages.begin(), givenCounter.stages.end(), TakeObserver::Stage::Measuring),
        0);
    EXPECT_TRUE(second.levels.measured);
    EXPECT_EQ(second.levels.peakDb, first.levels.peakDb);
    EXPECT_EQ(second.levels.quietDb, first.levels.quietDb);
}

} // namespace

namespace {

// Twenty seconds of stereo at 48 kHz, more than the stretches one thread measures at a time:
// sounds over a floor, in `bits`-bit integers or floats; the floats also hold, in pauses and in
// sounds, samples whose level no window's loudest level bounds (infinities, NaN, 2^127).
std::string StereoTake(int bits) {
    constexpr uint32_t rate = 48000;
    const size_t frames = 20 * rate;
    std::vector<float> samples(frames * 2);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.001f, 0.001f);
    for (size_t f = 0; f < frames; ++f) {
        const bool sound = (f / 24000) % 5 == 1 || (f / 24000) % 7 == 3;
        const float tone = sound ? 0.25f * std::sin(static_cast<float>(f) * 0.05f) : 0.0f;
        samples[2 * f] = tone + noise(random);
        samples[2 * f + 1] = tone + noise(random);
    }
    if (bits == 32) {
        const float odd[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), 0x1p127f};
        for (size_t k = 0; k < 40; ++k) {
            samples[(k * 23957 * 2 + k % 2) % samples.size()] = odd[k % 4];
        }
        return Wave({FmtChunk(3, 2, rate, 32), Chunk("data", Float32(samples))});
    }
    std::vector<int32_t> whole(samples.size());
    for (size_t k = 0; k < samples.size(); ++k) {
        whole[k] = static_cast<int32_t>(samples[k] * (bits == 16 ? 32767.0f : 8388607.0f));
    }
    if (bits == 16) {
        return Wave({FmtChunk(1, 2, rate, 16),
                     Chunk("data", Pcm16(std::vector<int16_t>(whole.begin(), whole.end())))});
    }
    return Wave({FmtChunk(1, 2, rate, 24), Chunk("data", Pcm24(whole))});
}

} // namespace

// Measured on threads, a take's levels are those of one thread's pass, and its cuts, chosen or
// given, those of the scan that reads every frame.
TEST_F(TakeSplitTest, MeasuredOnThreadsCutAsOneThreadReadingEveryFrame) {
    for (const int bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        ASSERT_TRUE(WriteWholeFile(Path("take.wav"), StereoTake(bits)));
        TakeRequest one = Request("take.wav");
        one.pieces.minLength = Duration::Frames(0);
        one.dryRun = true;
        one.writers = 1;
        TakeRequest many = one;
        many.writers = 6;
        const TakeResult chosenOne = SplitTake(one, files, nullptr);
        const TakeResult chosenMany = SplitTake(many, files, nullptr);
        ASSERT_FALSE(chosenOne.Failed()) << chosenOne.failure.text;
        ASSERT_GE(chosenOne.pieces.size(), 3u);
        EXPECT_EQ(Pieces(chosenMany), Pieces(chosenOne));
        EXPECT_EQ(chosenMany.levels.peakDb, chosenOne.levels.peakDb);
        EXPECT_EQ(chosenMany.levels.quietDb, chosenOne.levels.quietDb);

        // Given values: one thread reads every frame for the scan, several measure first and
        // read only some windows again.
        for (const float endDb : {-20.0f, -45.0f, -70.0f}) {
            TakeRequest givenOne = one;
            givenOne.detection.startDb = -20.0f;
            givenOne.detection.endDb = endDb;
            givenOne.detection.endLength = Duration::Frames(1500);
            TakeRequest givenMany = givenOne;
            givenMany.writers = 6;
            EXPECT_EQ(Pieces(SplitTake(givenMany, files, nullptr)),
                      Pieces(SplitTake(givenOne, files, nullptr)))
                << endDb;
        }
    }
}
