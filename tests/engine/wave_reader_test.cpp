#include "wave_reader.h"

#include "wave_builder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

} // namespace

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
