// Files written by other programs, split by the engine, and the pieces read back by those
// programs. Runs on the build machine only: it needs ffmpeg and sox.

#include "split_engine.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Runs a shell command and returns its standard output; the exit status goes to status.
std::string RunCommand(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    status = pclose(pipe);
    return output;
}

long long RunNumber(const std::string& command) {
    int status = 0;
    const std::string output = RunCommand(command, status);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return std::atoll(output.c_str());
}

// The chunks of a RIFF/WAVE file as a reader that honours pad bytes sees them.
std::vector<std::pair<std::string, std::string>> Chunks(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> chunks;
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << "not a RIFF/WAVE file";
        return chunks;
    }
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const auto byte = [&file](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(file[i])); };
        const uint32_t size = byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 | byte(at + 7) << 24;
        chunks.emplace_back(file.substr(at, 4), file.substr(at + 8, size));
        at += 8 + size + (size & 1);
    }
    return chunks;
}

const std::string& DataOf(const std::vector<std::pair<std::string, std::string>>& chunks) {
    static const std::string none;
    for (const auto& chunk : chunks) {
        if (chunk.first == "data") {
            return chunk.second;
        }
    }
    return none;
}

struct Expected {
    const char* name;
    std::string make; // shell command writing the input; %s is its name
    std::string otherChunk;
    int bytesPerFrame;
    int64_t toneFrames;
    int64_t toneEvery;
};

void PrintTo(const Expected& expected, std::ostream* out) {
    *out << expected.name;
}

class InteropTest : public ::testing::TestWithParam<Expected> {};

TEST_P(InteropTest, PiecesReadBackWithTheirLengthsAndTheInputsChunks) {
    const Expected& expected = GetParam();
    TempDir dir;
    const std::string input = dir.Name("take.wav");
    char command[2048];
    std::snprintf(command, sizeof command, expected.make.c_str(), Quoted(input).c_str());
    int status = 0;
    const std::string made = RunCommand(command, status);
    ASSERT_EQ(status, 0) << command << "\n" << made;

    const std::string inputBytes = ReadWholeFile(input);
    const auto inputChunks = Chunks(inputBytes);
    bool hasOther = false;
    for (const auto& chunk : inputChunks) {
        hasOther = hasOther || chunk.first == expected.otherChunk;
    }
    ASSERT_TRUE(hasOther) << "the input has no " << expected.otherChunk << " chunk";

    SplitEngine engine;
    engine.console = nullptr;
    ASSERT_TRUE(engine.LoadWave(input.c_str()));
    engine.startThresholdDb = -40.0f;
    engine.startLength = 100;
    engine.endThresholdDb = -40.0f;
    // A tenth of a second: shorter than the gaps, far longer than a zero crossing.
    engine.endLength = static_cast<int32_t>(expected.toneFrames / 10);
    ASSERT_EQ(engine.FindRegions(), 3);
    ASSERT_TRUE(engine.SaveRegions(input.c_str()));

    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const RegionInfo& region = engine.regions[static_cast<size_t>(i)];
        // Each tone starts near a zero crossing; the region opens within a frame or two of it
        // and lasts to the end of the tone, give or take the samples that round to silence.
        EXPECT_GE(region.startFrame, i * expected.toneEvery - 2);
        EXPECT_LE(region.startFrame, i * expected.toneEvery + 3);
        EXPECT_GE(region.frameCount, expected.toneFrames - 4);
        EXPECT_LE(region.frameCount, expected.toneFrames + 2);

        char name[32];
        std::snprintf(name, sizeof name, "take_%02d.wav", i + 1);
        const std::string piece = dir.Name(name);
        EXPECT_EQ(RunNumber("soxi -s " + Quoted(piece)), region.frameCount);
        EXPECT_EQ(RunNumber("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + Quoted(piece)),
                  region.frameCount);

        const auto pieceChunks = Chunks(ReadWholeFile(piece));
        ASSERT_EQ(pieceChunks.size(), inputChunks.size());
        for (size_t c = 0; c < inputChunks.size(); ++c) {
            EXPECT_EQ(pieceChunks[c].first, inputChunks[c].first);
            if (inputChunks[c].first != "data") {
                EXPECT_EQ(pieceChunks[c].second, inputChunks[c].second) << inputChunks[c].first;
            }
        }
        const size_t offset =
            static_cast<size_t>(region.startFrame) * static_cast<size_t>(expected.bytesPerFrame);
        const size_t length =
            static_cast<size_t>(region.frameCount) * static_cast<size_t>(expected.bytesPerFrame);
        EXPECT_TRUE(DataOf(pieceChunks) == DataOf(inputChunks).substr(offset, length));
    }
}

// Three tones of one second, each followed by half a second of silence.
const std::string kTone = "if(lt(mod(t,1.5),1),0.5*sin(2*PI*440*t),0)";

INSTANTIATE_TEST_SUITE_P(
    OtherWriters, InteropTest,
    ::testing::Values(
        Expected{"Ffmpeg16BitStereoWithList",
                 "ffmpeg -v error -y -f lavfi -i \"aevalsrc='" + kTone + "|" + kTone +
                     "':s=44100:d=4.5\" -c:a pcm_s16le %s",
                 "LIST", 4, 44100, 66150},
        Expected{
            "SoxFloatMonoWithFact",
            "sox -D -n -r 48000 -e floating-point -b 32 -c 1 %s synth 1 sine 440 vol 0.5 pad 0 0.5 repeat 2",
            "fact", 4, 48000, 72000},
        Expected{"Sox8BitMono", "sox -D -n -r 8000 -b 8 -c 1 %s synth 1 sine 440 vol 0.5 pad 0 0.5 repeat 2",
                 "fmt ", 1, 8000, 12000}),
    [](const ::testing::TestParamInfo<Expected>& param) { return std::string(param.param.name); });

// sox writes 24-bit files in the extensible format (tag 0xFFFE), which the engine does not read.
TEST(InteropLimitTest, ExtensibleFileFromSoxIsRefused) {
    TempDir dir;
    const std::string input = dir.Name("take.wav");
    int status = 0;
    const std::string made =
        RunCommand("sox -D -n -r 48000 -b 24 -c 1 " + Quoted(input) + " synth 0.1 sine 440", status);
    ASSERT_EQ(status, 0) << made;
    SplitEngine engine;
    engine.console = nullptr;
    EXPECT_FALSE(engine.LoadWave(input.c_str()));
    EXPECT_EQ(engine.loadError, LoadError::UnsupportedFormat);
    EXPECT_EQ(engine.wave.format.formatTag, 0xFFFE);
}

} // namespace
