#include "piece_writer.h"

#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace wave_builder;

namespace {

PieceChunk InMemory(const char* id, const std::string& bytes) {
    PieceChunk chunk;
    std::memcpy(chunk.id, id, 4);
    chunk.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
    chunk.length = bytes.size();
    return chunk;
}

PieceChunk FromFile(const char* id, uint64_t offset, uint64_t length) {
    PieceChunk chunk;
    std::memcpy(chunk.id, id, 4);
    chunk.fileOffset = offset;
    chunk.length = length;
    return chunk;
}

} // namespace

TEST(PieceWriterTest, ChunksFromMemoryAndFromTheInputMakeOnePaddedPiece) {
    // Two blocks and a bit of the copy buffer, so that the copy runs in several steps.
    std::string input = "head";
    for (int i = 0; i < (2 << 20) + 3; ++i) {
        input += static_cast<char>(i * 13);
    }
    std::istringstream stream(input, std::ios::binary);
    StreamSource source(stream);
    PieceFiles files;
    PieceWriter writer(files, &source);
    const std::string fmt = FmtPayload(1, 1, 8000, 8);
    const std::string list = "INFOabc";
    const std::vector<PieceChunk> chunks = {InMemory("fmt ", fmt), FromFile("data", 4, (2 << 20) + 3),
                                            InMemory("LIST", list)};
    std::ostringstream out(std::ios::binary);
    ASSERT_TRUE(writer.WriteTo(out, chunks));
    const std::string expected =
        Wave({Chunk("fmt ", fmt), PaddedChunk("data", input.substr(4)), PaddedChunk("LIST", list)});
    EXPECT_EQ(out.str(), expected);
}

TEST(PieceWriterTest, InputThatNoLongerHoldsTheBytesFailsThePieceAndKeepsTheOldFile) {
    TempDir dir;
    const std::string name = dir.Name("take_01.wav");
    ASSERT_TRUE(WriteWholeFile(name, "an earlier run's piece"));
    std::istringstream stream(std::string(100, 'x'), std::ios::binary);
    StreamSource source(stream);
    struct Recording : PieceFiles {
        void Failed(const std::string& failed, int) override { names.push_back(failed); }
        std::vector<std::string> names;
    } files;
    PieceWriter writer(files, &source);
    EXPECT_FALSE(writer.Write(name, {FromFile("data", 50, 100)}));
    EXPECT_EQ(files.names, std::vector<std::string>{name});
    EXPECT_EQ(ReadWholeFile(name), "an earlier run's piece");
    EXPECT_FALSE(FileExists(TemporaryPieceName(name)));

    EXPECT_TRUE(writer.Write(name, {FromFile("data", 50, 50)}));
    EXPECT_EQ(ReadWholeFile(name), Wave({Chunk("data", std::string(50, 'x'))}));
}

TEST(PieceWriterTest, PiecePastFourGigabytesGetsAnRf64Header) {
    const std::string fmt = FmtPayload(1, 2, 48000, 16);
    const uint64_t dataLength = 0x100000000ull + 4;
    const std::vector<PieceChunk> chunks = {InMemory("fmt ", fmt), FromFile("data", 0, dataLength)};
    std::ostringstream out(std::ios::binary);
    WritePieceHeader(out, chunks, dataLength / 4);
    const std::string header = out.str();
    const uint64_t form = 4 + 36 + 24 + 8 + dataLength;
    const auto le64 = [](uint64_t value) {
        return Le32(static_cast<uint32_t>(value)) + Le32(static_cast<uint32_t>(value >> 32));
    };
    EXPECT_EQ(header, "RF64" + Le32(0xFFFFFFFFu) + "WAVE" + "ds64" + Le32(28) + le64(form) +
                          le64(dataLength) + le64(dataLength / 4) + Le32(0));

    // At the limit the piece is plain RIFF; one pad byte more and it is not.
    const std::vector<PieceChunk> fits = {InMemory("fmt ", fmt),
                                          FromFile("data", 0, 0xFFFFFFFFull - 4 - 24 - 8 - 1)};
    std::ostringstream plain(std::ios::binary);
    WritePieceHeader(plain, fits, 0);
    EXPECT_EQ(plain.str(), "RIFF" + Le32(0xFFFFFFFEu) + "WAVE");
    const std::vector<PieceChunk> odd = {InMemory("fmt ", fmt),
                                         FromFile("data", 0, 0xFFFFFFFFull - 4 - 24 - 8)};
    std::ostringstream over(std::ios::binary);
    WritePieceHeader(over, odd, 0);
    EXPECT_EQ(over.str().substr(0, 4), "RF64");
}

TEST(PieceWriterTest, PieceNamesFollowTheLastDot) {
    EXPECT_EQ(PieceName("C:\\out\\take.wav", 1), "C:\\out\\take_01.wav");
    EXPECT_EQ(PieceName("C:\\out\\take.old.wav", 3), "C:\\out\\take.old_03.wav");
    EXPECT_EQ(PieceName("C:\\my.dir\\take", 1), "C:\\my_01.wav");
    EXPECT_EQ(PieceName("take", 100), "take_100.wav");
    EXPECT_EQ(PieceName("/rec/take.wav", 12345678901ll), "/rec/take_12345678901.wav");
    EXPECT_EQ(TemporaryPieceName("/rec/take_01.wav"), "/rec/take_01.wav.part");
}
