#include "wave_reader.h"

#include "sparse_stream.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace wave_builder;

namespace {

std::string Le64(uint64_t value) {
    return Le32(static_cast<uint32_t>(value)) + Le32(static_cast<uint32_t>(value >> 32));
}

// An RF64 file: "RF64" (or "BW64"), the placeholder size, "WAVE", a ds64 chunk with the real
// sizes, then the chunks, whose size fields hold 0xFFFFFFFF where the ds64 chunk stands in.
std::string Rf64(const char* form, uint64_t dataSize, const std::string& chunks,
                 const std::string& table = "", uint32_t tableLength = 0) {
    const std::string ds64 = Le64(0) + Le64(dataSize) + Le64(0) + Le32(tableLength) + table;
    return std::string(form, 4) + Le32(0xFFFFFFFFu) + "WAVE" + Chunk("ds64", ds64) + chunks;
}

// The 16-bit stereo header a writer on a pipe puts down before it knows the length: the data
// size `dataSize`, and a RIFF size to match.
std::string PipeHeader(uint32_t dataSize) {
    const uint32_t riffSize = dataSize > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : 36 + dataSize;
    return "RIFF" + Le32(riffSize) + "WAVE" + FmtChunk(1, 2, 44100, 16) + "data" + Le32(dataSize);
}

struct ReadResult {
    LoadError error = LoadError::None;
    std::unique_ptr<WaveReader> reader;
};

ReadResult ReadBytes(const std::string& bytes) {
    std::istringstream in(bytes, std::ios::binary);
    ReadResult result;
    result.reader.reset(new WaveReader(WaveReadOptions::Streaming()));
    result.error = result.reader->Read(in);
    return result;
}

std::vector<std::string> Ids(const WaveReader& reader) {
    std::vector<std::string> ids;
    for (const ChunkEntry& chunk : reader.chunks) {
        ids.push_back(chunk.id);
    }
    return ids;
}

// An ID3v1 tag: "TAG", title, artist, album (30 bytes each), year, comment, genre.
std::string Id3v1Tag(const std::string& title) {
    std::string tag = "TAG" + title;
    tag.resize(128, '\0');
    return tag;
}

} // namespace

TEST(WaveReaderTest, PlaceholderDataSizesRunToTheEndPast2And4GiB) {
    struct Case {
        const char* what;
        uint32_t declared;
        uint64_t fileSize;
        // What the file holds at the declared end of the data (zeros after it, to its end).
        std::string atDeclaredEnd;
        uint64_t dataSize;
        bool runsToEnd;
        std::vector<std::string> ids;
        uint64_t trailing;
    };
    const uint64_t header = 44;
    const std::string sound = Pcm16({1200, -1200, 2400, -2400});
    const std::string list = Chunk("LIST", "INFOISFT" + Le32(4) + "pelv");
    const Case cases[] = {
        // sox on a pipe: 2,154,196,844 bytes.
        {"0x7FFFF000, sound after it",
         0x7FFFF000u,
         2154196844ull,
         sound,
         2154196844ull - header,
         true,
         {"fmt ", "data"},
         0},
        // ffmpeg on a pipe, 5 GB. The real length is no whole number of frames: 2 bytes left.
        {"0xFFFFFFFF, sound after it",
         0xFFFFFFFFu,
         5000000002ull,
         sound,
         5000000000ull - header,
         true,
         {"fmt ", "data"},
         0},
        {"0x7FFFF000, then a whole chunk",
         0x7FFFF000u,
         header + 0x7FFFF000ull + list.size(),
         list,
         0x7FFFF000u,
         false,
         {"fmt ", "data", "LIST"},
         0},
        // A size field that reads as a chunk header but claims more than the file holds.
        {"0x7FFFF000, then a header whose body does not fit",
         0x7FFFF000u,
         3000000000ull,
         "LIST" + Le32(1u << 30),
         3000000000ull - header,
         true,
         {"fmt ", "data"},
         0},
        // A real size is kept: what follows is not sound of this chunk.
        {"a size that is no placeholder",
         0x7FFFF004u,
         2154196844ull,
         sound,
         0x7FFFF004u,
         false,
         {"fmt ", "data"},
         2154196844ull - header - 0x7FFFF004u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SparseFileBuffer file(c.fileSize);
        file.Put(0, PipeHeader(c.declared));
        file.Put(header + c.declared, c.atDeclaredEnd);
        std::istream in(&file);
        WaveReader reader(WaveReadOptions::Streaming());
        ASSERT_EQ(reader.Read(in), LoadError::None);
        EXPECT_EQ(Ids(reader), c.ids);
        const ChunkEntry* data = reader.FirstData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->size, c.dataSize);
        EXPECT_EQ(data->runsToEnd, c.runsToEnd);
        EXPECT_EQ(data->declaredSize, c.declared);
        EXPECT_EQ(reader.DataFrames(), static_cast<int64_t>(c.dataSize / 4));
        EXPECT_EQ(reader.trailingBytes, c.trailing);
        EXPECT_EQ(reader.StrayBytes(), 0u);
        // The last piece holds the sound past the placeholder, to the last whole frame.
        const std::vector<PieceChunk> piece = reader.PieceOf(reader.DataFrames() - 1, -1);
        ASSERT_EQ(piece.size(), c.ids.size());
        EXPECT_EQ(piece[1].fileOffset, header + c.dataSize - 4);
        EXPECT_EQ(piece[1].length, 4u);
    }
}

TEST(WaveReaderTest, DataSizeZeroIsKeptOnlyBeforeAWholeChunk) {
    const std::string sound = Pcm16({0x4C49, 0x5453, 0x7F7F, 0x7F7F, 5, 6}); // "LIST" and a huge size
    const std::string list = Chunk("LIST", "INFO");
    struct Case {
        const char* what;
        std::string after;
        uint64_t size;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"sound that begins like a header", sound, 12, {"fmt ", "data"}},
        {"a whole chunk", list, 0, {"fmt ", "data", "LIST"}},
        {"a header cut short", list.substr(0, 6), 4, {"fmt ", "data"}},
        {"nothing", "", 0, {"fmt ", "data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult r =
            ReadBytes("RIFF" + Le32(0) + "WAVE" + FmtChunk(1, 2, 8000, 16) + "data" + Le32(0) + c.after);
        ASSERT_EQ(r.error, LoadError::None);
        EXPECT_EQ(Ids(*r.reader), c.ids);
        EXPECT_EQ(r.reader->FirstData()->size, c.size);
        EXPECT_EQ(r.reader->FirstData()->runsToEnd, c.size > 0);
    }
}

TEST(WaveReaderTest, PastTheRiffEndOnlyWholeChunksCountAndAnId3v1TagIsNever) {
    const std::string fmt = FmtChunk(1, 1, 8000, 8);
    const std::string data = Chunk("data", std::string(20, '\x90'));
    const std::string riff = Wave({fmt, data});
    const std::string tag = Id3v1Tag("My take");
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> ids;
        uint64_t dataSize;
        uint64_t trailing;
        bool tagged;
    };
    const Case cases[] = {
        // "TAG" and the title's first letter read as the id "TAGM".
        {"an ID3v1 tag after the form", riff + tag, {"fmt ", "data"}, 20, 128, true},
        {"a header whose body is not there",
         riff + "LIST" + Le32(100) + "INFOabcd",
         {"fmt ", "data"},
         20,
         16,
         false},
        {"a whole chunk appended", riff + Chunk("LIST", "INFO"), {"fmt ", "data", "LIST"}, 20, 0, false},
        {"a whole chunk, then a tag",
         riff + Chunk("LIST", "INFO") + tag,
         {"fmt ", "data", "LIST"},
         20,
         128,
         true},
        // Before the declared end, a chunk cut short is still one: the file was cut, not added to.
        {"cut short inside the form", riff.substr(0, riff.size() - 5), {"fmt ", "data"}, 15, 0, false},
        {"cut short, then a tag", riff.substr(0, riff.size() - 5) + tag, {"fmt ", "data"}, 15, 128, true},
        // A size never filled in declares no end.
        {"no RIFF size, data cut short",
         "RIFF" + Le32(0) + riff.substr(8, riff.size() - 13),
         {"fmt ", "data"},
         15,
         0,
         false},
        {"data size 0, then a tag",
         "RIFF" + Le32(0) + "WAVE" + fmt + "data" + Le32(0) + std::string(30, '\x90') + tag,
         {"fmt ", "data"},
         30,
         128,
         true},
        // Bytes of a whole chunk are its own, whatever they begin with.
        {"TAG inside a whole data chunk",
         Wave({fmt, Chunk("data", std::string(10, '\x90') + tag)}),
         {"fmt ", "data"},
         138,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult r = ReadBytes(c.file);
        ASSERT_EQ(r.error, LoadError::None);
        EXPECT_EQ(Ids(*r.reader), c.ids);
        EXPECT_EQ(r.reader->FirstData()->size, c.dataSize);
        EXPECT_EQ(r.reader->trailingBytes, c.trailing);
        EXPECT_EQ(r.reader->id3v1Tag, c.tagged);
    }
}

TEST(WaveReaderTest, DataChunksHoldWholeFramesAndPiecesNoPartOfOne) {
    // 16-bit stereo: 26,460 frames and 2 stray bytes, then a shorter data chunk with 1 more.
    const std::string first = std::string(26460 * 4, '\x11') + "\x22\x22";
    const std::string second = std::string(12, '\x33') + "\x44";
    const ReadResult r =
        ReadBytes(Wave({FmtChunk(1, 2, 44100, 16), Chunk("data", first), PaddedChunk("data", second)}));
    ASSERT_EQ(r.error, LoadError::None);
    const WaveReader& reader = *r.reader;
    ASSERT_EQ(reader.chunks.size(), 3u);
    EXPECT_EQ(reader.chunks[1].size, 26460u * 4);
    EXPECT_EQ(reader.chunks[1].strayBytes, 2u);
    EXPECT_FALSE(reader.chunks[1].CutShort());
    EXPECT_EQ(reader.chunks[2].size, 12u);
    EXPECT_EQ(reader.StrayBytes(), 3u);
    EXPECT_EQ(reader.DataFrames(), 26460);
    EXPECT_EQ(reader.trailingBytes, 0u);

    struct Case {
        int64_t start;
        int64_t count;
        uint64_t firstLength;
        uint64_t secondOffset;
        uint64_t secondLength;
    };
    const Case cases[] = {
        {26000, -1, 460 * 4, 12, 0},
        {1, 2, 8, 4, 8},
        {2, 5, 20, 8, 4},
        // Past the shorter chunk: an empty data chunk, not its last byte.
        {100, 10, 40, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.count);
        const std::vector<PieceChunk> piece = reader.PieceOf(c.start, c.count);
        ASSERT_EQ(piece.size(), 3u);
        EXPECT_EQ(piece[1].length, c.firstLength);
        EXPECT_EQ(piece[2].fileOffset, reader.chunks[2].offset + c.secondOffset);
        EXPECT_EQ(piece[2].length, c.secondLength);
    }
}

TEST(WaveReaderTest, EveryFmtChunkIsListedAndTheLastBeforeTheDataIsInUse) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<size_t> indexes;
        std::vector<uint32_t> rates;
        size_t inUse;
    };
    const std::string data = Chunk("data", Pcm16({1, 2, 3, 4}));
    const Case cases[] = {
        {"one before and one after",
         Wave({FmtChunk(1, 2, 44100, 16), data, FmtChunk(1, 1, 22050, 16)}),
         {0, 2},
         {44100, 22050},
         0},
        {"two before",
         Wave({FmtChunk(1, 1, 22050, 16), FmtChunk(1, 2, 44100, 16), data}),
         {0, 1},
         {22050, 44100},
         1},
        {"only after the data", Wave({data, FmtChunk(1, 1, 8000, 16)}), {1}, {8000}, 0},
        {"an empty one after",
         Wave({FmtChunk(1, 2, 44100, 16), Chunk("fmt ", ""), data}),
         {0, 1},
         {44100, 0},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult r = ReadBytes(c.file);
        ASSERT_EQ(r.error, LoadError::None);
        const WaveReader& reader = *r.reader;
        ASSERT_EQ(reader.formatChunks.size(), c.indexes.size());
        for (size_t i = 0; i < c.indexes.size(); ++i) {
            EXPECT_EQ(reader.formatChunks[i].index, c.indexes[i]);
            EXPECT_EQ(reader.formatChunks[i].fields.sampleRate, c.rates[i]);
            EXPECT_EQ(reader.formatChunks[i].inUse, i == c.inUse);
        }
        EXPECT_EQ(reader.format.sampleRate, c.rates[c.inUse]);
    }
    // One after the data is not judged: a tag the engine does not decode there refuses nothing.
    const ReadResult mp3 = ReadBytes(Wave({FmtChunk(1, 2, 44100, 16), data, FmtChunk(0x55, 2, 44100, 0)}));
    EXPECT_EQ(mp3.error, LoadError::None);
    EXPECT_EQ(mp3.reader->Layout().frameBytes, 4);
}

TEST(WaveReaderTest, KnownFormatTagsHaveNames) {
    EXPECT_STREQ(FormatTagName(0x55), "MPEG Layer III");
    EXPECT_STREQ(FormatTagName(0x50), "MPEG");
    EXPECT_STREQ(FormatTagName(0x02), "Microsoft ADPCM");
    EXPECT_STREQ(FormatTagName(0x06), "A-law");
    EXPECT_STREQ(FormatTagName(0x07), "mu-law");
    EXPECT_STREQ(FormatTagName(0x11), "IMA ADPCM");
    EXPECT_STREQ(FormatTagName(0x161), "WMA");
    EXPECT_EQ(FormatTagName(0x7777), nullptr);
}

TEST(WaveReaderTest, DirectoryHoldsOffsetsAndKeepsOnlySmallChunksInMemory) {
    const std::string samples = Pcm16({1, 2, 3, 4, 5, 6});
    const std::string big(3 << 20, 'j');
    const std::string file = Wave({FmtChunk(1, 2, 48000, 16), Chunk("JUNK", big), Chunk("data", samples)});
    std::istringstream in(file, std::ios::binary);
    WaveReader reader(WaveReadOptions::Streaming());
    ASSERT_EQ(reader.Read(in), LoadError::None);
    ASSERT_EQ(reader.chunks.size(), 3u);
    EXPECT_NE(reader.chunks[0].bytes, nullptr);
    // Too large to hold: read from the file when a piece is written.
    EXPECT_EQ(reader.chunks[1].bytes, nullptr);
    EXPECT_EQ(reader.chunks[1].offset, 12u + 24 + 8);
    const ChunkEntry* data = reader.FirstData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bytes, nullptr);
    EXPECT_EQ(data->offset, file.size() - samples.size());
    EXPECT_EQ(data->size, samples.size());
    EXPECT_EQ(reader.DataFrames(), 3);
    EXPECT_EQ(reader.Layout().frameBytes, 4);
    EXPECT_EQ(reader.Layout().encoding, SampleEncoding::Signed16);
}

TEST(WaveReaderTest, Rf64SizesComeFromTheDs64Chunk) {
    const std::string samples = Pcm16({1, 2, 3, 4});
    const std::string chunks = FmtChunk(1, 1, 8000, 16) + "data" + Le32(0xFFFFFFFFu) + samples;
    for (const char* form : {"RF64", "BW64"}) {
        SCOPED_TRACE(form);
        std::istringstream in(Rf64(form, samples.size(), chunks), std::ios::binary);
        WaveReader reader(WaveReadOptions::Streaming());
        ASSERT_EQ(reader.Read(in), LoadError::None);
        EXPECT_TRUE(reader.rf64);
        ASSERT_NE(reader.FirstData(), nullptr);
        EXPECT_EQ(reader.FirstData()->declaredSize, samples.size());
        EXPECT_EQ(reader.FirstData()->size, samples.size());
        EXPECT_FALSE(reader.FirstData()->CutShort());
    }

    // A chunk other than data finds its size in the ds64 table.
    const std::string junk = "JUNK" + Le32(0xFFFFFFFFu) + "abcd";
    std::istringstream tabled(Rf64("RF64", samples.size(),
                                   FmtChunk(1, 1, 8000, 16) + junk + "data" + Le32(0xFFFFFFFFu) + samples,
                                   "JUNK" + Le64(4), 1),
                              std::ios::binary);
    WaveReader reader(WaveReadOptions::Streaming());
    ASSERT_EQ(reader.Read(tabled), LoadError::None);
    ASSERT_EQ(reader.chunks.size(), 4u);
    EXPECT_EQ(reader.chunks[2].size, 4u);
    EXPECT_EQ(reader.FirstData()->size, samples.size());

    // Without the option, or without a ds64 chunk first, RF64 is not read.
    std::istringstream again(Rf64("RF64", samples.size(), chunks), std::ios::binary);
    WaveReader plain{WaveReadOptions{}};
    EXPECT_EQ(plain.Read(again), LoadError::NotRiffWave);
    std::istringstream noDs64("RF64" + Le32(0xFFFFFFFFu) + "WAVE" + chunks, std::ios::binary);
    WaveReader strict(WaveReadOptions::Streaming());
    EXPECT_EQ(strict.Read(noDs64), LoadError::BadDs64);
}

TEST(WaveReaderTest, DataWindowIsTheWholeFramesOfTheRangeInTheChunk) {
    struct Case {
        uint64_t size;
        int64_t frameBytes;
        int64_t start;
        int64_t count;
        uint64_t offset;
        uint64_t length;
    };
    const Case cases[] = {
        {400, 4, 10, 20, 40, 80},
        {400, 4, 90, 20, 360, 40},
        {400, 4, 100, 5, 400, 0},
        {400, 4, 99, 5, 396, 4},
        {400, 4, -5, 10, 0, 40},
        {400, 4, 10, -1, 40, 360},
        {0, 4, 10, 20, 0, 0},
        // Frame numbers past 32 bits, as a 4 GiB data chunk of 8-bit mono has.
        {0xFFFFFFFEull, 1, 0xC0000000ll, -1, 0xC0000000ull, 0x3FFFFFFEull},
        {0xFFFFFFFEull, 2, 0x7FFFFFFEll, 1, 0xFFFFFFFCull, 2},
        {0xFFFFFFFEull, 2, 0x7FFFFFFFll, 1, 0xFFFFFFFEull, 0},
        {1000, 4, INT64_MAX, INT64_MAX, 1000, 0},
        {1000, 4, INT64_MIN, INT64_MAX, 0, 1000},
        {1000, 0, 10, 10, 0, 0},
        {1000, 0, 10, -1, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.start << " " << c.count);
        const ByteWindow window = DataWindow(c.size, c.frameBytes, c.start, c.count);
        EXPECT_EQ(window.offset, c.offset);
        EXPECT_EQ(window.length, c.length);
    }
}
