#include "split_engine.h"

#include "memory_load.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wave_builder;

namespace {

std::vector<std::string> ChunkIds(const SplitEngine& engine) {
    std::vector<std::string> ids;
    for (const auto& chunk : engine.wave.chunks) {
        ids.push_back(chunk->id);
    }
    return ids;
}

const std::string kPcm16Stereo = Wave({FmtChunk(1, 2, 44100, 16), Chunk("data", Pcm16({1, -1, 2, -2}))});

} // namespace

TEST(WaveLoadingTest, FailuresPrintOnlyWhatTheyShould) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> chunks;
        LoadError error;
    };
    const std::string fmtTag2 = FmtChunk(2, 2, 44100, 4);
    const Case cases[] = {
        {"a text file", "This is not a wave file at all, just some words.\n", {}, LoadError::NotRiffWave},
        {"shorter than four bytes", "RIF", {}, LoadError::NotRiffWave},
        {"RIFF of another form type", "RIFF" + Le32(4) + "AVI ", {}, LoadError::NotRiffWave},
        {"shorter than twelve bytes", "RIFF" + Le32(4) + "WA", {}, LoadError::NotRiffWave},
        {"format tag 2",
         Wave({Chunk("junk", "x"), fmtTag2, Chunk("data", "")}),
         {"junk", "fmt "},
         LoadError::UnsupportedFormat},
        {"extensible format",
         Wave({Chunk("fmt ", FmtPayload(0xFFFE, 2, 44100, 16) + Le16(22) + std::string(22, '\1'))}),
         {"fmt "},
         LoadError::UnsupportedFormat},
        {"empty fmt chunk on a new engine",
         Wave({Chunk("fmt ", ""), Chunk("data", "ab")}),
         {"fmt "},
         LoadError::UnsupportedFormat},
        {"chunk of 2 GiB",
         Wave({FmtChunk(1, 1, 8000, 8)}) + "data" + Le32(0x80000000u) + "abc",
         {"fmt "},
         LoadError::ChunkTooLarge},
        {"chunk of 4 GiB",
         Wave({FmtChunk(1, 1, 8000, 8)}) + "LIST" + Le32(0xFFFFFFFFu),
         {"fmt "},
         LoadError::ChunkTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitEngine engine;
        Capture console;
        engine.console = console.file();
        EXPECT_FALSE(LoadFromMemory(engine, c.bytes));
        EXPECT_EQ(console.Text(), "Read take.wav...\n");
        EXPECT_EQ(ChunkIds(engine), c.chunks);
        EXPECT_EQ(engine.loadError, c.error);
    }
}

TEST(WaveLoadingTest, MissingFilePrintsFailureAndEmptiesTheChunks) {
    TempDir dir;
    SplitEngine engine;
    engine.console = nullptr;
    ASSERT_TRUE(LoadFromMemory(engine, kPcm16Stereo));
    Capture console;
    engine.console = console.file();
    const std::string missing = dir.Name("missing.wav");
    EXPECT_FALSE(engine.LoadWave(missing.c_str()));
    EXPECT_EQ(console.Text(), "Read " + missing + "...\nFailure to read file\n");
    EXPECT_TRUE(engine.wave.chunks.empty());
    EXPECT_EQ(engine.loadError, LoadError::CannotOpen);
}

TEST(WaveLoadingTest, LoadsEveryChunkInFileOrder) {
    const std::string junk = "sixteen bytes!!!" + std::string("\x01\x02\x03", 3);
    const std::string file =
        Wave({FmtChunk(1, 2, 48000, 16), Chunk("junk", junk), Chunk("data", Pcm16({5, -5, 7, -7}))});
    TempDir dir;
    const std::string name = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(name, file));

    SplitEngine engine;
    Capture console;
    engine.console = console.file();
    EXPECT_TRUE(engine.LoadWave(name.c_str()));
    EXPECT_EQ(console.Text(), "Read " + name + "...\nRead File Complete\n");
    EXPECT_EQ(engine.loadError, LoadError::None);
    EXPECT_EQ(ChunkIds(engine), (std::vector<std::string>{"fmt ", "junk", "data"}));
    EXPECT_EQ(engine.wave.fileSize, file.size());
    EXPECT_EQ(engine.sampleBits, 16);
    const FormatInfo& format = engine.wave.format;
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.sampleRate, 48000u);
    EXPECT_EQ(format.byteRate, 192000u);
    EXPECT_EQ(format.blockAlign, 4);
    EXPECT_EQ(format.bitsPerSample, 16);
    const ChunkInfo& junkChunk = *engine.wave.chunks[1];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(junkChunk.data.get()), 19), junk);
}

TEST(WaveLoadingTest, ChunksAreReadToThePhysicalEnd) {
    const std::string body =
        "WAVE" + FmtChunk(3, 1, 44100, 32) + Chunk("data", Float32({0.5f})) + Chunk("LIST", "INFOabcd");
    for (uint32_t riffSize : {0u, 8u, 1000000u}) {
        SCOPED_TRACE(riffSize);
        SplitEngine engine;
        engine.console = nullptr;
        EXPECT_TRUE(LoadFromMemory(engine, "RIFF" + Le32(riffSize) + body));
        EXPECT_EQ(ChunkIds(engine), (std::vector<std::string>{"fmt ", "data", "LIST"}));
        EXPECT_EQ(engine.sampleBits, 32);
    }
}

TEST(WaveLoadingTest, HeaderOnlyFileLoadsWithNoChunks) {
    SplitEngine engine;
    Capture console;
    engine.console = console.file();
    EXPECT_TRUE(LoadFromMemory(engine, "RIFF" + Le32(4) + "WAVE"));
    EXPECT_TRUE(engine.wave.chunks.empty());
    EXPECT_EQ(engine.wave.fileSize, 12u);
    EXPECT_EQ(console.Text(), "Read take.wav...\nRead File Complete\n");
}

TEST(WaveLoadingTest, FormatFieldsStayWhenNoChunkSetsThem) {
    SplitEngine engine;
    engine.console = nullptr;
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("data", "abcd")})));
    EXPECT_EQ(engine.wave.format.formatTag, 0);
    EXPECT_EQ(engine.sampleBits, 16);

    ASSERT_TRUE(LoadFromMemory(engine, Wave({FmtChunk(1, 1, 22050, 8), Chunk("data", "ab")})));
    // A later file whose fmt chunk is empty, or that has none, is judged by the earlier fields.
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("fmt ", ""), Chunk("data", "abcd")})));
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("data", "abcd")})));
    EXPECT_EQ(engine.wave.format.sampleRate, 22050u);
    EXPECT_EQ(engine.sampleBits, 8);
}

TEST(WaveLoadingTest, FmtChunkAnywhereIsTestedAndTheLastOneCounts) {
    SplitEngine engine;
    engine.console = nullptr;
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("data", "abcd"), FmtChunk(3, 1, 44100, 32)})));
    EXPECT_EQ(engine.sampleBits, 32);
    EXPECT_TRUE(LoadFromMemory(
        engine, Wave({FmtChunk(3, 1, 44100, 32), Chunk("data", "ab"), FmtChunk(1, 2, 8000, 24)})));
    EXPECT_EQ(engine.sampleBits, 24);
    EXPECT_EQ(engine.wave.format.channels, 2);
    EXPECT_FALSE(LoadFromMemory(
        engine, Wave({FmtChunk(1, 2, 8000, 16), FmtChunk(2, 2, 8000, 16), Chunk("data", "ab")})));
    EXPECT_EQ(ChunkIds(engine), (std::vector<std::string>{"fmt ", "fmt "}));
}

TEST(WaveLoadingTest, ShortFmtChunkReadsMissingBytesAsZero) {
    SplitEngine engine;
    engine.console = nullptr;
    engine.sampleBits = 99;
    // 14 bytes: everything but bitsPerSample.
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("fmt ", FmtPayload(1, 2, 44100, 16).substr(0, 14))})));
    EXPECT_EQ(engine.wave.format.channels, 2);
    EXPECT_EQ(engine.wave.format.blockAlign, 4);
    EXPECT_EQ(engine.wave.format.bitsPerSample, 0);
    EXPECT_EQ(engine.sampleBits, 0);
    // 1 byte: the tag's low byte only.
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("fmt ", "\x03")})));
    EXPECT_EQ(engine.wave.format.formatTag, 3);
    EXPECT_EQ(engine.wave.format.channels, 0);
}

TEST(WaveLoadingTest, NoPadByteIsSkippedAfterAnOddChunk) {
    SplitEngine engine;
    engine.console = nullptr;
    // Written without pad byte: the next id follows at once.
    EXPECT_TRUE(
        LoadFromMemory(engine, Wave({FmtChunk(1, 1, 8000, 8), Chunk("odd ", "abc"), Chunk("data", "xyz")})));
    EXPECT_EQ(ChunkIds(engine), (std::vector<std::string>{"fmt ", "odd ", "data"}));

    // Written with a pad byte, that byte becomes the first of the next id, and the rest of the
    // file is read as chunks from there.
    const std::string padded =
        Wave({FmtChunk(1, 1, 8000, 8), Chunk("odd ", "abc") + '\0' + Chunk("data", "xyz")});
    EXPECT_TRUE(LoadFromMemory(engine, padded));
    ASSERT_EQ(engine.wave.chunks.size(), 3u);
    EXPECT_EQ(std::string(engine.wave.chunks[2]->id, 4), std::string("\0dat", 4));
}

TEST(WaveLoadingTest, FileEndingInsideAChunkStillLoads) {
    const std::string data = Pcm16(std::vector<int16_t>(150, 1000));
    const std::string file = Wave({FmtChunk(1, 1, 8000, 16), Chunk("data", data)});
    SplitEngine engine;
    Capture console;
    engine.console = console.file();
    EXPECT_TRUE(LoadFromMemory(engine, file.substr(0, file.size() - 100)));
    EXPECT_EQ(console.Text(), "Read take.wav...\nRead File Complete\n");
    ASSERT_EQ(engine.wave.chunks.size(), 2u);
    const ChunkInfo& chunk = *engine.wave.chunks[1];
    EXPECT_EQ(chunk.size, 300);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.data.get()), 300),
              data.substr(0, 200) + std::string(100, '\0'));

    // A truncated fmt chunk is parsed and tested like any other.
    const std::string fmtCut = Wave({FmtChunk(2, 1, 8000, 16)}).substr(0, 22);
    EXPECT_FALSE(LoadFromMemory(engine, fmtCut));
    EXPECT_EQ(engine.loadError, LoadError::UnsupportedFormat);

    // Up to three bytes after the last chunk are ignored.
    EXPECT_TRUE(LoadFromMemory(engine, file + "ab"));
    EXPECT_EQ(engine.wave.chunks.size(), 2u);
}

TEST(WaveLoadingTest, LoadLeavesRegionsAndParametersAlone) {
    SplitEngine engine;
    engine.console = nullptr;
    engine.regions = {{1, 2}, {5, -1}};
    engine.startLength = 7;
    engine.endThresholdDb = -12.0f;
    EXPECT_TRUE(LoadFromMemory(engine, kPcm16Stereo));
    EXPECT_FALSE(LoadFromMemory(engine, "junk"));
    EXPECT_EQ(engine.regions.size(), 2u);
    EXPECT_EQ(engine.startLength, 7);
    EXPECT_EQ(engine.endThresholdDb, -12.0f);
}
