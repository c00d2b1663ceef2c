/*
 * Checks what SplitEngine keeps, reports and prints after loading well-formed, damaged and refused
 * wave files. Most tests build a file's bytes with the wave_builder helpers, pass them through
 * LoadFromMemory and then look at the chunks, format, loadError and trailingBytes; a few go
 * through LoadWave with a file on disk. Format fields and regions can outlive a load, so tests
 * either take a new engine for each case or load several files into one engine on purpose, where
 * the order of the loads matters.
 */
#include "split_engine.h"

#include "memory_load.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace wave_builder;

namespace {

// Gives the ids in the order the engine holds them, so one comparison checks which chunks were
// kept, how many and in what order.
std::vector<std::string> ChunkIds(const SplitEngine& engine) {
    std::vector<std::string> ids;
    for (const auto& chunk : engine.wave.chunks) {
        ids.push_back(chunk->id);
    }
    return ids;
}

const std::string kPcm16Stereo = Wave({FmtChunk(1, 2, 44100, 16), Chunk("data", Pcm16({1, -1, 2, -2}))});

} // namespace

// The expected chunks show how far each load got: a refused fmt chunk is still in the list, while
// the data chunk behind it is not. The console has the opening line alone, so the reason for a
// failure is found in loadError and not in the text.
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
        // Widths that the scan cannot decode would read as silence: no piece and no word.
        {"64-bit float", Wave({FmtChunk(3, 1, 8000, 64)}), {"fmt "}, LoadError::UnsupportedWidth},
        {"16-bit float", Wave({FmtChunk(3, 1, 8000, 16)}), {"fmt "}, LoadError::UnsupportedWidth},
        {"12-bit PCM", Wave({FmtChunk(1, 1, 8000, 12)}), {"fmt "}, LoadError::UnsupportedWidth},
        {"20-bit PCM", Wave({FmtChunk(1, 1, 8000, 20)}), {"fmt "}, LoadError::UnsupportedWidth},
        {"64-bit PCM", Wave({FmtChunk(1, 1, 8000, 64)}), {"fmt "}, LoadError::UnsupportedWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new engine for each case, because the empty fmt chunk is refused only while the format
        // tag is still 0; after a good load the same chunk would be judged by the earlier fields.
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
    // This load puts chunks into the engine, so that the failed one below has something to clear.
    ASSERT_TRUE(LoadFromMemory(engine, kPcm16Stereo));
    Capture console;
    engine.console = console.file();
    const std::string missing = dir.Name("missing.wav");
    EXPECT_FALSE(engine.LoadWave(missing.c_str()));
    // Unlike the refusals of a file's content, a file that cannot be opened prints a second line.
    EXPECT_EQ(console.Text(), "Read " + missing + "...\nFailure to read file\n");
    EXPECT_TRUE(engine.wave.chunks.empty());
    EXPECT_EQ(engine.loadError, LoadError::CannotOpen);
}

TEST(WaveLoadingTest, LoadsEveryChunkInFileOrder) {
    // 16 + 3 = 19 bytes, an odd length. The count of 3 is explicit, and the body is compared byte
    // for byte at the end of the test.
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
    // 48000 frames a second of 2 channels at 2 bytes each make 192000 bytes a second and 4 bytes a
    // frame.
    EXPECT_EQ(format.byteRate, 192000u);
    EXPECT_EQ(format.blockAlign, 4);
    EXPECT_EQ(format.bitsPerSample, 16);
    const ChunkInfo& junkChunk = *engine.wave.chunks[1];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(junkChunk.data.get()), 19), junk);
}

TEST(WaveLoadingTest, ChunksAreReadToThePhysicalEnd) {
    // The true RIFF size would be 56: 4 for the form type, 24 for fmt, 12 for data and 16 for
    // LIST. The sizes tried are below and above it, and none may change which chunks are found.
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

// A true result does not promise a format or any data: the 12 header bytes alone are a complete
// load.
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
    // With no fmt chunk there is no format to test, so even tag 0 passes here, while an empty fmt
    // chunk on a new engine is refused.
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("data", "abcd")})));
    EXPECT_EQ(engine.wave.format.formatTag, 0);
    EXPECT_EQ(engine.sampleBits, 16);

    // Sets the fields that the next two loads must leave as they are: 22050 Hz and 8 bits.
    ASSERT_TRUE(LoadFromMemory(engine, Wave({FmtChunk(1, 1, 22050, 8), Chunk("data", "ab")})));
    // A later file whose fmt chunk is empty, or that has none, is judged by the earlier fields.
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("fmt ", ""), Chunk("data", "abcd")})));
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("data", "abcd")})));
    EXPECT_EQ(engine.wave.format.sampleRate, 22050u);
    EXPECT_EQ(engine.sampleBits, 8);
}

TEST(WaveLoadingTest, TheFormatIsTheLastFmtChunkBeforeTheData) {
    SplitEngine engine;
    engine.console = nullptr;
    // With no fmt chunk before the data, those after it give the format, each tested.
    EXPECT_TRUE(LoadFromMemory(engine, Wave({Chunk("data", "abcd"), FmtChunk(3, 1, 44100, 32)})));
    EXPECT_EQ(engine.sampleBits, 32);
    // The fmt chunk behind the data is the only one here, so its tag 2 is tested and fails the
    // load.
    EXPECT_FALSE(LoadFromMemory(engine, Wave({Chunk("data", "abcd"), FmtChunk(2, 1, 44100, 4)})));
    // After one before the data, a later fmt chunk is a chunk like any other: kept, not read.
    EXPECT_TRUE(LoadFromMemory(engine, Wave({FmtChunk(1, 2, 8000, 24), Chunk("data", "abcdef"),
                                             FmtChunk(3, 1, 44100, 32), FmtChunk(0x55, 2, 44100, 0)})));
    // 24 bits come from the chunk before the data. Neither the 32-bit float format nor the tag
    // 0x55 behind it has any effect, though both remain in the list.
    EXPECT_EQ(engine.sampleBits, 24);
    EXPECT_EQ(engine.wave.format.channels, 2);
    EXPECT_EQ(engine.wave.format.sampleRate, 8000u);
    EXPECT_EQ(ChunkIds(engine), (std::vector<std::string>{"fmt ", "data", "fmt ", "fmt "}));
    EXPECT_EQ(engine.wave.chunks[2]->size, 16);
    // Two before the data: the last of them; each is tested.
    EXPECT_TRUE(LoadFromMemory(
        engine, Wave({FmtChunk(3, 1, 44100, 32), FmtChunk(1, 1, 8000, 16), Chunk("data", "ab")})));
    EXPECT_EQ(engine.sampleBits, 16);
    // The first fmt chunk is good, but the second is tested as well and ends the load before the
    // data chunk is added.
    EXPECT_FALSE(LoadFromMemory(
        engine, Wave({FmtChunk(1, 2, 8000, 16), FmtChunk(2, 2, 8000, 16), Chunk("data", "ab")})));
    EXPECT_EQ(ChunkIds(engine), (std::vector<std::string>{"fmt ", "fmt "}));
}

TEST(WaveLoadingTest, ShortFmtChunkReadsMissingBytesAsZero) {
    SplitEngine engine;
    engine.console = nullptr;
    // A value no wave file here would give, so finding it again shows that a refused format leaves
    // sampleBits alone.
    engine.sampleBits = 99;
    // 14 bytes: everything but bitsPerSample, which reads as 0, a width nothing can decode.
    EXPECT_FALSE(LoadFromMemory(engine, Wave({Chunk("fmt ", FmtPayload(1, 2, 44100, 16).substr(0, 14))})));
    EXPECT_EQ(engine.loadError, LoadError::UnsupportedWidth);
    EXPECT_EQ(engine.wave.format.channels, 2);
    // The 14 bytes are the tag (2), channels (2), sample rate (4), byte rate (4) and block align
    // (2), so blockAlign is the last field with bytes of its own.
    EXPECT_EQ(engine.wave.format.blockAlign, 4);
    EXPECT_EQ(engine.wave.format.bitsPerSample, 0);
    EXPECT_EQ(engine.sampleBits, 99);
    // 1 byte: the tag's low byte only.
    EXPECT_FALSE(LoadFromMemory(engine, Wave({Chunk("fmt ", "\x03")})));
    EXPECT_EQ(engine.wave.format.formatTag, 3);
    // The load before left 2 channels here. A fmt chunk with even one byte replaces all the
    // fields, with zeros where bytes are missing, unlike an empty one, which keeps the old fields.
    EXPECT_EQ(engine.wave.format.channels, 0);
}

TEST(WaveLoadingTest, PadByteAfterAnOddChunkIsSkippedAndAMissingOneIsRecognised) {
    struct Case {
        const char* what;
        std::string between; // what follows the odd chunk "odd " before the next chunk
        std::string next;
    };
    const std::string list = Chunk("LIST", "INFOabcd");
    // The loader has to choose between the byte right after the odd chunk and the one behind it.
    // With the pad byte "X", the first place reads as "XLIS", which is printable too, yet "LIST"
    // must win. With "zzzz" and no pad, the second place reads as "zzz" and a size byte of 2,
    // which is not text.
    const Case cases[] = {
        {"zero pad byte", std::string(1, '\0'), list},
        {"printable pad byte", "X", list},
        {"pad byte left out", "", list},
        {"pad left out before data", "", Chunk("data", std::string(40, '\x80'))},
        // The size byte 0x28 is '(' : "ata(" reads as an id too, but "data" is one writers use.
        {"pad left out, data with a printable size byte", "", Chunk("data", std::string(0x28, '\x80'))},
        {"unknown id after a pad byte", std::string(1, '\0'), Chunk("zzzz", "ab")},
        {"unknown id, pad left out", "", Chunk("zzzz", std::string(1, '\0') + "b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitEngine engine;
        engine.console = nullptr;
        ASSERT_TRUE(LoadFromMemory(
            engine, Wave({FmtChunk(1, 1, 8000, 8), Chunk("odd ", "abc") + c.between + c.next})));
        ASSERT_EQ(ChunkIds(engine), (std::vector<std::string>{"fmt ", "odd ", c.next.substr(0, 4)}));
        const ChunkInfo& after = *engine.wave.chunks[2];
        // Comparing the body as well as the id catches a chunk found at the right name but read
        // one byte off. The first 8 bytes of next are its id and size.
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(after.data.get()), static_cast<size_t>(after.size)),
            c.next.substr(8));
        EXPECT_EQ(engine.wave.trailingBytes, 0u);
    }
}

TEST(WaveLoadingTest, BextWithAnOddCodingHistoryIsFollowedByTheData) {
    // A broadcast extension of 602 fixed bytes and a 12-character history with its closing zero:
    // 615 bytes, then the pad byte.
    const std::string bext = Chunk("bext", std::string(602, ' ') + "A=PCM,F=4800" + std::string(1, '\0'));
    // Shows that Chunk adds no pad byte of its own, which is why one is appended by hand below.
    ASSERT_EQ(bext.size(), 8u + 615u);
    const std::string data = Chunk("data", Pcm16({1000, -1000, 1000, -1000}));
    SplitEngine engine;
    engine.console = nullptr;
    ASSERT_TRUE(LoadFromMemory(engine, Wave({FmtChunk(1, 1, 48000, 16), bext + std::string(1, '\0'), data})));
    EXPECT_EQ(ChunkIds(engine), (std::vector<std::string>{"fmt ", "bext", "data"}));
    EXPECT_EQ(engine.wave.chunks[2]->size, 8);
}

TEST(WaveLoadingTest, DataCutShortHoldsTheWholeFramesThatAreThere) {
    struct Case {
        const char* what;
        uint32_t declared;
        std::string after; // the bytes after the data chunk's header: all there is
        int32_t size;
    };
    const std::string frames = Pcm16({100, 200, 300, 400, 500}); // 16-bit stereo: 2 frames + half
    // A frame is 4 bytes, so the 10 bytes of frames give a size of 8 and the half frame is
    // dropped. A size of 0 is taken as never filled in when what follows does not read as a chunk:
    // 8 + 4 = 12 bytes become data. Where a LIST chunk follows, the data stays empty.
    const Case cases[] = {
        {"a pipe's placeholder size", 0x7FFFF000u, frames, 8},
        {"size of 4 GiB - 1", 0xFFFFFFFFu, frames, 8},
        {"file ends 100 bytes early", 110, frames, 8},
        // Power lost before the writer came back to fill in the size.
        {"size never filled in", 0, frames.substr(0, 8) + std::string("\x80\x81\x82\x83", 4), 12},
        {"size 0 before another chunk", 0, Chunk("LIST", "INFOabcd"), 0},
        {"size 0 at the end of the file", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitEngine engine;
        engine.console = nullptr;
        // The RIFF size as the writer put it down with the data size.
        const uint32_t riffSize = c.declared > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : 36 + c.declared;
        // Put together by hand, since the declared size has to differ from the bytes that follow.
        // The 36 in the RIFF size is 4 for the form type, 24 for fmt and 8 for the data header.
        const std::string file =
            "RIFF" + Le32(riffSize) + "WAVE" + FmtChunk(1, 2, 8000, 16) + "data" + Le32(c.declared) + c.after;
        ASSERT_TRUE(LoadFromMemory(engine, file));
        const std::shared_ptr<ChunkInfo> data = engine.wave.FirstDataChunk();
        ASSERT_NE(data, nullptr);
        // declaredSize keeps the header's number even when size and windowLength are cut down to
        // what is there.
        EXPECT_EQ(data->declaredSize, c.declared);
        EXPECT_EQ(data->size, c.size);
        EXPECT_EQ(data->windowLength, c.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data.get()), static_cast<size_t>(c.size)),
                  c.after.substr(0, static_cast<size_t>(c.size)));
        // The 2 bytes of a dropped half frame belong to the data chunk and are not counted as
        // trailing.
        EXPECT_EQ(engine.wave.trailingBytes, 0u);
    }
}

TEST(WaveLoadingTest, BytesAfterTheLastChunkAreNotChunks) {
    const std::string file = Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", "\x80\x90\xa0\xb0")});
    struct Case {
        const char* what;
        std::string appended;
    };
    // Strings holding zero bytes are given a length, as a plain literal would end at the first
    // zero. The last case declares 64 bytes and has 4: after the data, such a header is counted as
    // trailing bytes, whereas a data chunk cut short is kept.
    const Case cases[] = {
        {"one byte", "a"},
        {"three bytes", "abc"},
        {"seven bytes", "LISTabc"},
        {"64 KiB of zeros", std::string(65536, '\0')},
        {"an ID3 tag",
         std::string("ID3\x04\x00\x00\x00\x00\x01\x00TIT2\x00\x00\x00\x05\x00\x00\x03take", 25)},
        // "TAG" and a title read as the id "TAGM" with a size from the title's letters.
        {"an ID3v1 tag", std::string("TAGMorning take") + std::string(113, '\0')},
        {"a chunk header whose body is not there", "LIST" + Le32(64) + "INFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitEngine engine;
        engine.console = nullptr;
        ASSERT_TRUE(LoadFromMemory(engine, file + c.appended));
        EXPECT_EQ(ChunkIds(engine), (std::vector<std::string>{"fmt ", "data"}));
        // The whole tail is counted, including any bytes that looked like a chunk header: 128 for
        // the ID3v1 tag, 12 for the LIST header and its 4 bytes.
        EXPECT_EQ(engine.wave.trailingBytes, c.appended.size());
    }

    // A file whose first id is not text has no chunks at all, so no data to cut.
    SplitEngine engine;
    engine.console = nullptr;
    ASSERT_TRUE(LoadFromMemory(engine, "RIFF" + Le32(20) + "WAVE" + std::string(16, '\0')));
    EXPECT_TRUE(engine.wave.chunks.empty());
    EXPECT_EQ(engine.wave.trailingBytes, 16u);
}

TEST(WaveLoadingTest, ExtensibleFormatLoadsOnlyWhereItIsAccepted) {
    // Builds a 40-byte payload: 16 bytes of plain format, the 2-byte extension size, then the 22
    // bytes it announces, which are 2 for the bits, 4 for the next field and 16 for the GUID. The
    // sub-format's tag is the GUID's first two bytes.
    const auto extensible = [](uint16_t bits, uint16_t subTag, const std::string& tail) {
        const std::string guid =
            Le16(subTag) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
        return FmtPayload(0xFFFE, 2, 48000, bits) + Le16(22) + Le16(bits) + Le32(3) + guid + tail;
    };
    struct Case {
        const char* what;
        std::string fmt;
        LoadError error;
        uint16_t sampleTag;
    };
    // The GUID starts at byte 24, so the payload cut to 30 bytes holds 6 of its 16. The sampleTag
    // column is compared only for cases that load.
    const Case cases[] = {
        {"24-bit PCM", extensible(24, 1, ""), LoadError::None, 1},
        {"32-bit PCM", extensible(32, 1, ""), LoadError::None, 1},
        {"32-bit float", extensible(32, 3, ""), LoadError::None, 3},
        {"64-bit float", extensible(64, 3, ""), LoadError::UnsupportedWidth, 3},
        {"another sub-format", extensible(16, 2, ""), LoadError::UnknownSubFormat, 2},
        {"too short for its GUID", extensible(16, 1, "").substr(0, 30), LoadError::ShortExtensible, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Wave({Chunk("fmt ", c.fmt), Chunk("data", std::string(24, '\0'))});
        SplitEngine engine;
        engine.console = nullptr;
        // acceptExtensible is off in a new engine, so even the cases that are valid fail here, all
        // with the same error.
        EXPECT_FALSE(LoadFromMemory(engine, file));
        EXPECT_EQ(engine.loadError, LoadError::UnsupportedFormat);
        engine.acceptExtensible = true;
        // The same engine loads the same bytes again, so the new result comes from the flag alone,
        // and loadError must be replaced by this load's own outcome.
        EXPECT_EQ(LoadFromMemory(engine, file), c.error == LoadError::None);
        EXPECT_EQ(engine.loadError, c.error);
        if (c.error == LoadError::None) {
            // The format tag itself is 0xFFFE; SampleTag looks through it to the sub-format, 1 for
            // PCM and 3 for float.
            EXPECT_EQ(engine.wave.SampleTag(), c.sampleTag);
            EXPECT_EQ(engine.sampleBits, engine.wave.format.bitsPerSample);
        }
    }
}

TEST(WaveLoadingTest, FileEndingInsideAChunkStillLoads) {
    const std::string data = Pcm16(std::vector<int16_t>(150, 1000));
    const std::string file = Wave({FmtChunk(1, 1, 8000, 16), Chunk("data", data)});
    SplitEngine engine;
    Capture console;
    engine.console = console.file();
    // The data is 150 samples of 2 bytes, 300 in all. Without the last 100, 200 bytes remain,
    // which are whole frames, so nothing more is dropped.
    EXPECT_TRUE(LoadFromMemory(engine, file.substr(0, file.size() - 100)));
    EXPECT_EQ(console.Text(), "Read take.wav...\nRead File Complete\n");
    ASSERT_EQ(engine.wave.chunks.size(), 2u);
    const ChunkInfo& chunk = *engine.wave.chunks[1];
    EXPECT_EQ(chunk.size, 200);
    EXPECT_EQ(chunk.declaredSize, 300u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.data.get()), 200), data.substr(0, 200));

    // A truncated fmt chunk is parsed and tested like any other.
    const std::string fmtCut = Wave({FmtChunk(2, 1, 8000, 16)}).substr(0, 22);
    // The 22 bytes are 12 of RIFF header, 8 of chunk header and the 2 of the tag, enough to refuse
    // tag 2.
    EXPECT_FALSE(LoadFromMemory(engine, fmtCut));
    EXPECT_EQ(engine.loadError, LoadError::UnsupportedFormat);
}

TEST(WaveLoadingTest, FailedLoadLeavesNoRegionsButParametersAlone) {
    SplitEngine engine;
    engine.console = nullptr;
    // Set by hand and matching no file, so their survival or removal is the loader's doing.
    engine.regions = {{1, 2}, {5, -1}};
    engine.startLength = 7;
    engine.endThresholdDb = -12.0f;
    EXPECT_TRUE(LoadFromMemory(engine, kPcm16Stereo));
    // A successful load keeps the old regions, so a caller that moves on to another file has to
    // find or clear them itself.
    EXPECT_EQ(engine.regions.size(), 2u);
    // Regions of an earlier file must not be written out with the chunks of no file.
    EXPECT_FALSE(LoadFromMemory(engine, "junk"));
    EXPECT_TRUE(engine.regions.empty());
    EXPECT_EQ(engine.startLength, 7);
    EXPECT_EQ(engine.endThresholdDb, -12.0f);
}

#ifndef _WIN32
TEST(WaveLoadingTest, DataChunkOfTwoGigabytesIsRefusedWithoutAllocatingIt) {
    // A sparse file, so that the test writes a few bytes and not 2 GiB.
    TempDir dir;
    const std::string path = dir.Name("big.wav");
    // The declared size is 2147483648, one more than a signed 32-bit integer can hold. The data
    // header is written without a body.
    ASSERT_TRUE(WriteWholeFile(path, Wave({FmtChunk(1, 1, 8000, 8)}) + "data" + Le32(0x80000000u)));
    std::error_code error;
    // Grows the file to 36 bytes of header and fmt, 8 of data header and the full declared length.
    // The bytes must really be there, or the chunk would count as cut short instead of too large.
    std::filesystem::resize_file(path, 36 + 8 + 0x80000000ull, error);
    if (error) {
        GTEST_SKIP() << "cannot make a sparse file here: " << error.message();
    }
    SplitEngine engine;
    engine.console = nullptr;
    EXPECT_FALSE(engine.LoadWave(path.c_str()));
    EXPECT_EQ(engine.loadError, LoadError::ChunkTooLarge);
    // The fmt chunk read before the refusal is still held; the data chunk was never added.
    EXPECT_EQ(engine.wave.chunks.size(), 1u);
}
#endif
