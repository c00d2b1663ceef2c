#include "chunk_info.h"

#include "wave_builder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

using namespace wave_builder;

namespace {

std::string Written(const ChunkInfo& chunk) {
    std::ostringstream out(std::ios::binary);
    EXPECT_TRUE(chunk.Write(out));
    return out.str();
}

std::string Bytes(const ChunkInfo& chunk) {
    return std::string(reinterpret_cast<const char*>(chunk.data.get()), static_cast<size_t>(chunk.size));
}

} // namespace

TEST(ChunkInfoTest, NewChunkIsAllZero) {
    ChunkInfo chunk;
    EXPECT_EQ(chunk.windowOffset, 0);
    EXPECT_EQ(chunk.windowLength, 0);
    EXPECT_EQ(chunk.size, 0);
    EXPECT_EQ(chunk.data, nullptr);
    EXPECT_STREQ(chunk.id, "");
}

TEST(ChunkInfoTest, ReadTakesSizeAndDataAndWritesThemBack) {
    const std::string payload = "0123456789abcdefghij";
    std::istringstream in(Le32(20) + payload + "next", std::ios::binary);
    ChunkInfo chunk;
    ASSERT_TRUE(chunk.Read(in, "LIST"));
    EXPECT_STREQ(chunk.id, "LIST");
    EXPECT_EQ(chunk.size, 20);
    EXPECT_EQ(chunk.windowOffset, 0);
    EXPECT_EQ(chunk.windowLength, 20);
    EXPECT_EQ(Bytes(chunk), payload);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(Written(chunk), Chunk("LIST", payload));
}

TEST(ChunkInfoTest, EmptyChunkWritesItsHeaderOnly) {
    std::istringstream in(Le32(0), std::ios::binary);
    ChunkInfo chunk;
    ASSERT_TRUE(chunk.Read(in, "junk"));
    EXPECT_EQ(chunk.size, 0);
    EXPECT_EQ(chunk.windowLength, 0);
    EXPECT_EQ(Written(chunk), std::string("junk\0\0\0\0", 8));
}

TEST(ChunkInfoTest, StreamEndingEarlyGivesTheBytesThatAreThereAndNoMore) {
    // Nothing is invented for the bytes a file does not hold: the chunk is what was read, and
    // the declared size is kept beside it.
    struct Case {
        const char* what;
        std::string stream;
        uint32_t declared;
        std::string data;
    };
    const Case cases[] = {
        {"nothing after the id", "", 0, ""},
        {"two bytes of the size field", std::string("\x05\x01", 2), 0x105, ""},
        {"size complete, data short", Le32(10) + "abcd", 10, "abcd"},
        {"size complete, no data", Le32(3), 3, ""},
        // A size that was never filled in by a writer on a pipe: no 2 GiB buffer for 3 bytes.
        {"size far beyond the stream", Le32(0x7FFFF000) + "xyz", 0x7FFFF000, "xyz"},
        {"size of 4 GiB - 1", Le32(0xFFFFFFFF) + "xyz", 0xFFFFFFFF, "xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.stream, std::ios::binary);
        ChunkInfo chunk;
        EXPECT_TRUE(chunk.Read(in, "data"));
        EXPECT_EQ(chunk.declaredSize, c.declared);
        EXPECT_EQ(chunk.size, static_cast<int32_t>(c.data.size()));
        EXPECT_EQ(chunk.windowLength, chunk.size);
        EXPECT_EQ(Bytes(chunk), c.data);
    }
}

TEST(ChunkInfoTest, ReadLeavesTheStreamWhereTheNextChunkBegins) {
    // One chunk read alone follows the rules of the whole file: the pad byte after an odd size
    // is passed over, or not where the writer left it out, and a data size never filled in
    // runs to the end of the stream.
    struct Case {
        const char* what;
        const char* id;
        std::string stream;
        std::string data;
        std::string next;
    };
    const std::string list = Chunk("LIST", "INFO");
    const Case cases[] = {
        {"odd size, pad byte", "bext", Le32(3) + "abc" + std::string(1, '\0') + list, "abc", list},
        {"odd size, pad byte left out", "bext", Le32(3) + "abc" + list, "abc", list},
        {"data size 0 before a whole chunk", "data", Le32(0) + list, "", list},
        {"data size 0 with samples after it", "data", Le32(0) + "\x01\x02\x03\x04\x05",
         "\x01\x02\x03\x04\x05", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.stream, std::ios::binary);
        ChunkInfo chunk;
        ASSERT_TRUE(chunk.Read(in, c.id));
        EXPECT_EQ(Bytes(chunk), c.data);
        EXPECT_TRUE(in.good());
        const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, c.next);
    }
}

TEST(ChunkInfoTest, ReadDataTakesAtMostWhatIsAskedAndWhatIsThere) {
    std::istringstream in("0123456789", std::ios::binary);
    ChunkInfo chunk;
    ASSERT_TRUE(chunk.ReadData(in, 4));
    EXPECT_EQ(Bytes(chunk), "0123");
    ASSERT_TRUE(chunk.ReadData(in, 1000));
    EXPECT_EQ(Bytes(chunk), "456789");
    EXPECT_EQ(chunk.windowLength, 6);
}

TEST(ChunkInfoTest, WriteEmitsTheWindowAndAPadByteAfterAnOddLength) {
    std::string payload;
    for (int i = 0; i < 64; ++i) {
        payload += static_cast<char>(i + 1);
    }
    std::istringstream in(Le32(64) + payload, std::ios::binary);
    ChunkInfo chunk;
    ASSERT_TRUE(chunk.Read(in, "data"));

    chunk.windowOffset = 12;
    chunk.windowLength = 40;
    EXPECT_EQ(Written(chunk), "data" + Le32(40) + payload.substr(12, 40));

    // The size field says 7; the zero after the data only keeps the next chunk on an even offset.
    chunk.windowOffset = 3;
    chunk.windowLength = 7;
    EXPECT_EQ(Written(chunk), "data" + Le32(7) + payload.substr(3, 7) + std::string(1, '\0'));
}

TEST(ChunkInfoTest, WindowOutsideTheBufferFailsTheStream) {
    std::istringstream in(Le32(8) + "abcdefgh", std::ios::binary);
    ChunkInfo chunk;
    ASSERT_TRUE(chunk.Read(in, "data"));
    chunk.windowOffset = 4;
    chunk.windowLength = 5;
    std::ostringstream out(std::ios::binary);
    EXPECT_FALSE(chunk.Write(out));
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(out.str(), "");
}
