// Files written by other programs, split by the engine, and the pieces read back by those
// programs. Runs on the build machine only, and is skipped where ffmpeg or sox is missing.

#include "split_engine.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The tools these tests run, or the first of them that cannot be found.
std::string MissingTool() {
    for (const char* tool : {"ffmpeg", "ffprobe", "sox", "soxi"}) {
        int status = 0;
        RunCommand(std::string("command -v ") + tool, status);
        if (status != 0) {
            return tool;
        }
    }
    return "";
}

class WithTools : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = MissingTool();
        if (!missing.empty()) {
            GTEST_SKIP() << missing << " is not installed";
        }
    }
};

long long RunNumber(const std::string& command) {
    int status = 0;
    const std::string output = RunCommand(command, status);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return std::atoll(output.c_str());
}

// The chunks of a RIFF/WAVE file as a reader that honours pad bytes sees them.
uint32_t Le32At(const std::string& file, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(file[at + i])) << (8 * i);
    }
    return value;
}

// A size field that reaches past the end of the file gives the bytes that are there.
std::vector<std::pair<std::string, std::string>> Chunks(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> chunks;
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << "not a RIFF/WAVE file";
        return chunks;
    }
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t size = Le32At(file, at + 4);
        chunks.emplace_back(file.substr(at, 4), file.substr(at + 8, size));
        at += 8 + static_cast<size_t>(size) + (size & 1);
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

// The first data chunk as the engine holds it, against the file's own size field and bytes.
void ExpectDataAsInTheFile(const SplitEngine& engine, const std::string& file) {
    size_t header = 12;
    while (header + 8 <= file.size() && file.compare(header, 4, "data") != 0) {
        const uint32_t size = Le32At(file, header + 4);
        header += 8 + static_cast<size_t>(size) + (size & 1);
    }
    ASSERT_LE(header + 8, file.size()) << "no data chunk";
    const std::shared_ptr<ChunkInfo> data = engine.wave.FirstDataChunk();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->declaredSize, Le32At(file, header + 4));
    EXPECT_EQ(static_cast<uint64_t>(data->size),
              std::min<uint64_t>(data->declaredSize, file.size() - header - 8));
}

struct Expected {
    const char* name;
    std::string make; // shell command writing the input; %s is its name
    std::string otherChunk;
    int bytesPerFrame;
    int64_t toneFrames;
    int64_t toneEvery;
    // When not 0, the size otherChunk must have: an odd one checks that its pad byte is kept.
    size_t otherChunkSize = 0;
};

void PrintTo(const Expected& expected, std::ostream* out) {
    *out << expected.name;
}

class InteropTest : public WithTools, public ::testing::WithParamInterface<Expected> {};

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
        if (chunk.first == expected.otherChunk) {
            hasOther = true;
            if (expected.otherChunkSize != 0) {
                EXPECT_EQ(chunk.second.size(), expected.otherChunkSize) << chunk.first;
            }
        }
    }
    ASSERT_TRUE(hasOther) << "the input has no " << expected.otherChunk << " chunk";

    SplitEngine engine;
    engine.console = nullptr;
    ASSERT_TRUE(engine.LoadWave(input.c_str()));
    ExpectDataAsInTheFile(engine, inputBytes);
    EXPECT_EQ(engine.wave.trailingBytes, 0u);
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

        const std::string piece = dir.Name(PieceName("take.wav", i + 1));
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
const std::string kFfmpegTones = "ffmpeg -v error -y -f lavfi -i \"aevalsrc='" + kTone + "':s=44100:d=4.5\" ";

INSTANTIATE_TEST_SUITE_P(
    OtherWriters, InteropTest,
    ::testing::Values(
        Expected{"Ffmpeg16BitStereoWithList",
                 "ffmpeg -v error -y -f lavfi -i \"aevalsrc='" + kTone + "|" + kTone +
                     "':s=44100:d=4.5\" -c:a pcm_s16le %s",
                 "LIST", 4, 44100, 66150},
        // The fixed fields and a coding history of 12 characters make 615 bytes: an odd chunk,
        // followed by its pad byte.
        Expected{"Ffmpeg16BitMonoWithOddBext",
                 kFfmpegTones + "-c:a pcm_s16le -write_bext 1 -metadata coding_history=A=PCM,F=4410 %s",
                 "bext", 2, 44100, 66150, 615},
        // Written to a pipe, ffmpeg cannot go back to fill in the sizes and leaves them all ones.
        Expected{"Ffmpeg16BitMonoToAPipe", kFfmpegTones + "-c:a pcm_s16le -f wav pipe:1 > %s", "LIST", 2,
                 44100, 66150},
        Expected{
            "SoxFloatMonoWithFact",
            "sox -D -n -r 48000 -e floating-point -b 32 -c 1 %s synth 1 sine 440 vol 0.5 pad 0 0.5 repeat 2",
            "fact", 4, 48000, 72000},
        Expected{"Sox8BitMono", "sox -D -n -r 8000 -b 8 -c 1 %s synth 1 sine 440 vol 0.5 pad 0 0.5 repeat 2",
                 "fmt ", 1, 8000, 12000}),
    [](const ::testing::TestParamInfo<Expected>& param) { return std::string(param.param.name); });

// sox writing to a pipe cannot know the length either and declares 0x7FFFF000 bytes of data: far
// more than the second of sound the file holds. The engine holds what is there, and the piece of
// a tone that lasts to the end is that second, not what the size field promised.
class StreamedFileTest : public WithTools {};

TEST_F(StreamedFileTest, SoxWrittenToAPipeHoldsTheSoundThatIsThere) {
    TempDir dir;
    const std::string source = dir.Name("source.wav");
    const std::string input = dir.Name("take.wav");
    int status = 0;
    const std::string made =
        RunCommand("sox -D -n -r 44100 -b 16 -c 2 " + Quoted(source) + " synth 3 square 440 vol 0.5 && sox " +
                       Quoted(source) + " -V1 -t wav - trim 0 1 | cat > " + Quoted(input),
                   status);
    ASSERT_EQ(status, 0) << made;
    const std::string inputBytes = ReadWholeFile(input);

    SplitEngine engine;
    engine.console = nullptr;
    ASSERT_TRUE(engine.LoadWave(input.c_str()));
    ExpectDataAsInTheFile(engine, inputBytes);
    ASSERT_EQ(engine.wave.FirstDataChunk()->declaredSize, 0x7FFFF000u);
    EXPECT_EQ(engine.wave.FirstDataChunk()->size, 44100 * 4);

    engine.startThresholdDb = -40.0f;
    engine.startLength = 100;
    engine.endThresholdDb = -40.0f;
    engine.endLength = 4410;
    ASSERT_EQ(engine.FindRegions(), 1);
    EXPECT_EQ(engine.regions[0].startFrame, 0);
    ASSERT_TRUE(engine.SaveRegions(input.c_str()));
    const std::string piece = dir.Name("take_01.wav");
    EXPECT_EQ(RunNumber("soxi -s " + Quoted(piece)), 44100);
    EXPECT_EQ(RunNumber("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + Quoted(piece)),
              44100);
    EXPECT_TRUE(DataOf(Chunks(ReadWholeFile(piece))) == DataOf(Chunks(inputBytes)));
}

// An 8-bit mono recording of an odd number of frames with a LIST after its data, once padded as
// RIFF wants and once from a writer that left the pad byte out. Pieces of an odd length must be
// padded again, or a reader that honours pad bytes misses the LIST after them.
class OddDataThenList : public WithTools, public ::testing::WithParamInterface<bool> {};

TEST_P(OddDataThenList, PiecesKeepTheListBehindAPaddedDataChunk) {
    const bool padded = GetParam();
    TempDir dir;
    const std::string source = dir.Name("source.wav");
    const std::string input = dir.Name("take.wav");
    int status = 0;
    // The last tone is cut mid-way, so that the last piece runs to the odd end of the data.
    const std::string made = RunCommand("sox -D -n -r 8000 -b 8 -c 1 " + Quoted(source) +
                                            " synth 1 sine 440 vol 0.5 pad 0 0.5 repeat 2 && sox " +
                                            Quoted(source) + " " + Quoted(input) + " trim 0 31001s",
                                        status);
    ASSERT_EQ(status, 0) << made;
    std::string body = ReadWholeFile(input).substr(12);
    ASSERT_EQ(body.size(), 24u + 8u + 31001u + 1u) << "sox wrote more than fmt and a padded data chunk";
    if (!padded) {
        body.pop_back();
    }
    const std::string info = std::string("INFOINAM\x05\0\0\0take\0\0", 18);
    const std::string list = "LIST" + std::string{static_cast<char>(info.size()), 0, 0, 0} + info;
    body += list;
    const uint32_t riffSize = static_cast<uint32_t>(4 + body.size());
    std::string file = "RIFF";
    for (int shift = 0; shift < 32; shift += 8) {
        file += static_cast<char>((riffSize >> shift) & 0xFF);
    }
    ASSERT_TRUE(WriteWholeFile(input, file + "WAVE" + body));

    SplitEngine engine;
    engine.console = nullptr;
    ASSERT_TRUE(engine.LoadWave(input.c_str()));
    ASSERT_EQ(engine.wave.chunks.size(), 3u);
    EXPECT_STREQ(engine.wave.chunks[2]->id, "LIST");
    EXPECT_EQ(engine.wave.FirstDataChunk()->size, 31001);
    engine.startThresholdDb = -40.0f;
    engine.startLength = 100;
    engine.endThresholdDb = -40.0f;
    engine.endLength = 800;
    ASSERT_EQ(engine.FindRegions(), 3);
    ASSERT_TRUE(engine.SaveRegions(input.c_str()));

    bool anOddPiece = false;
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const RegionInfo& region = engine.regions[static_cast<size_t>(i)];
        const int32_t frames = region.frameCount < 0 ? 31001 - region.startFrame : region.frameCount;
        anOddPiece = anOddPiece || frames % 2 == 1;
        const std::string piece = dir.Name(PieceName("take.wav", i + 1));
        const std::string pieceBytes = ReadWholeFile(piece);
        const size_t dataEnd = 12 + 24 + 8 + static_cast<size_t>(frames);
        ASSERT_EQ(pieceBytes.size(), dataEnd + frames % 2 + list.size());
        if (frames % 2 == 1) {
            EXPECT_EQ(pieceBytes[dataEnd], '\0') << "the pad byte";
        }
        EXPECT_TRUE(pieceBytes.substr(pieceBytes.size() - list.size()) == list) << "the LIST chunk";
        int probeStatus = 0;
        const std::string probed =
            RunCommand("ffprobe -v error -show_entries stream=duration_ts:format_tags=title -of csv=p=0 " +
                           Quoted(piece),
                       probeStatus);
        EXPECT_EQ(probeStatus, 0) << probed;
        EXPECT_EQ(probed, std::to_string(frames) + "\ntake\n");
        EXPECT_EQ(RunNumber("soxi -s " + Quoted(piece)), frames);
    }
    EXPECT_TRUE(anOddPiece) << "no piece has an odd length; the case is not tested";
}

INSTANTIATE_TEST_SUITE_P(PadByte, OddDataThenList, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Padded" : "PadOmitted");
                         });

// sox writes 24-bit files in the extensible format (tag 0xFFFE), which the engine does not read.
class InteropLimitTest : public WithTools {};

TEST_F(InteropLimitTest, ExtensibleFileFromSoxIsRefused) {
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
