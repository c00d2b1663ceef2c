/*
 * Checks that a piece, built from chunks in memory and byte ranges of an input stream, comes out
 * byte for byte as the wave_builder helpers would build it, and that its names can be made and
 * read back. Most writer tests take the same path: a StreamSource wraps the input, a PieceWriter
 * gets it along with a PieceFiles, and the output, checksum and byte count are compared with a
 * separately built piece. WriteTo goes to a stream, while Write goes through PieceFiles, which
 * reports failures. The naming tests need no writer and touch no disk.
 */
#include "piece_name.h"
#include "piece_writer.h"

#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace wave_builder;

namespace {

// The chunk keeps a pointer into bytes and copies nothing, so the string must outlive each write
// that uses the chunk; a temporary would leave it dangling. The id must have at least four
// characters, hence the trailing space in "fmt ".
PieceChunk InMemory(const char* id, const std::string& bytes) {
    PieceChunk chunk;
    std::memcpy(chunk.id, id, 4);
    chunk.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
    chunk.length = bytes.size();
    return chunk;
}

// Names a range of the input without reading it. The bytes are fetched only when the piece is
// written, so a range past the end shows up as a failed write, not here.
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
    // The count is 2097155, an odd number, so the data chunk also needs a pad byte.
    for (int i = 0; i < (2 << 20) + 3; ++i) {
        input += static_cast<char>(i * 13);
    }
    std::istringstream stream(input, std::ios::binary);
    StreamSource source(stream);
    PieceFiles files;
    PieceWriter writer(files, &source);
    const std::string fmt = FmtPayload(1, 1, 8000, 8);
    const std::string list = "INFOabc";
    // Offset 4 skips "head", so the copy has to begin inside the input. The LIST payload has seven
    // bytes and is padded as well.
    const std::vector<PieceChunk> chunks = {InMemory("fmt ", fmt), FromFile("data", 4, (2 << 20) + 3),
                                            InMemory("LIST", list)};
    std::ostringstream out(std::ios::binary);
    ASSERT_TRUE(writer.WriteTo(out, chunks));
    const std::string expected =
        Wave({Chunk("fmt ", fmt), PaddedChunk("data", input.substr(4)), PaddedChunk("LIST", list)});
    EXPECT_EQ(out.str(), expected);
    // The checksum and the count, taken as the bytes went out, are those of the whole piece.
    Crc32 crc;
    crc.Add(expected.data(), expected.size());
    EXPECT_EQ(writer.Checksum(), crc.Value());
    EXPECT_EQ(writer.BytesWritten(), expected.size());
    // A second piece starts them anew.
    std::ostringstream second(std::ios::binary);
    // The same writer is used again, so a checksum or count carried over from the first piece
    // would make the comparisons below fail.
    ASSERT_TRUE(writer.WriteTo(second, {InMemory("LIST", list)}));
    Crc32 small;
    small.Add(second.str().data(), second.str().size());
    EXPECT_EQ(writer.Checksum(), small.Value());
    EXPECT_EQ(writer.BytesWritten(), second.str().size());
}

TEST(PieceWriterTest, InputThatNoLongerHoldsTheBytesFailsThePieceAndKeepsTheOldFile) {
    TempDir dir;
    const std::string name = dir.Name("take_01.wav");
    ASSERT_TRUE(WriteWholeFile(name, "an earlier run's piece"));
    // The input has 100 bytes. The first write asks for bytes 50 to 149, of which only 50 exist;
    // the second asks for 50 to 99, which just fits.
    std::istringstream stream(std::string(100, 'x'), std::ios::binary);
    StreamSource source(stream);
    // Only Failed is replaced, so files are still created by PieceFiles itself, on the real disk.
    struct Recording : PieceFiles {
        void Failed(const std::string& failed, int) override { names.push_back(failed); }
        std::vector<std::string> names;
    } files;
    PieceWriter writer(files, &source);
    EXPECT_FALSE(writer.Write(name, {FromFile("data", 50, 100)}));
    // The failure is reported exactly once, and under the name the caller asked for.
    EXPECT_EQ(files.names, std::vector<std::string>{name});
    EXPECT_EQ(ReadWholeFile(name), "an earlier run's piece");
    // The old file is the only entry left in the directory, so the failed write leaves no partial
    // file beside it.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take_01.wav"});

    EXPECT_TRUE(writer.Write(name, {FromFile("data", 50, 50)}));
    EXPECT_EQ(ReadWholeFile(name), Wave({Chunk("data", std::string(50, 'x'))}));
}

TEST(PieceWriterTest, PiecePastFourGigabytesGetsAnRf64Header) {
    const std::string fmt = FmtPayload(1, 2, 48000, 16);
    const uint64_t dataLength = 0x100000000ull + 4;
    const std::vector<PieceChunk> chunks = {InMemory("fmt ", fmt), FromFile("data", 0, dataLength)};
    std::ostringstream out(std::ios::binary);
    // Only the header is made, so no four gigabytes are needed. The last argument is the number of
    // frames: 16-bit stereo takes 4 bytes a frame.
    WritePieceHeader(out, chunks, dataLength / 4);
    const std::string header = out.str();
    // "WAVE" takes 4 bytes, the ds64 chunk 8 + 28, the fmt chunk 8 + 16 and the data chunk's
    // header 8, so the form size is 72 more than the data.
    const uint64_t form = 4 + 36 + 24 + 8 + dataLength;
    const auto le64 = [](uint64_t value) {
        return Le32(static_cast<uint32_t>(value)) + Le32(static_cast<uint32_t>(value >> 32));
    };
    // The 32-bit size field is filled with ones, and the true sizes stand in ds64 as 64-bit
    // values, low half first. The final zero is the length of its table, which is empty.
    EXPECT_EQ(header, "RF64" + Le32(0xFFFFFFFFu) + "WAVE" + "ds64" + Le32(28) + le64(form) +
                          le64(dataLength) + le64(dataLength / 4) + Le32(0));

    // At the limit the piece is plain RIFF; one pad byte more and it is not.
    const std::vector<PieceChunk> fits = {InMemory("fmt ", fmt),
                                          FromFile("data", 0, 0xFFFFFFFFull - 4 - 24 - 8 - 1)};
    std::ostringstream plain(std::ios::binary);
    WritePieceHeader(plain, fits, 0);
    EXPECT_EQ(plain.str(), "RIFF" + Le32(0xFFFFFFFEu) + "WAVE");
    // The data is 4294967259 bytes, an odd length. With its pad byte the form size becomes
    // 0x100000000, one more than 32 bits can hold; without counting the pad it would still seem to
    // fit.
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
}

// The width is a minimum: 7 at width 3 gives 007, while 1000 at width 3 keeps its four digits. A
// width of 0 acts like 1.
TEST(PieceWriterTest, NumbersAreWrittenAtTheWidthAskedForAndNeverCut) {
    struct Case {
        int64_t number;
        int digits;
        const char* name;
    };
    const Case cases[] = {
        {1, 1, "/rec/take_1.wav"},     {100, 1, "/rec/take_100.wav"},   {7, 3, "/rec/take_007.wav"},
        {100, 3, "/rec/take_100.wav"}, {1000, 3, "/rec/take_1000.wav"}, {42, 9, "/rec/take_000000042.wav"},
        {5, 0, "/rec/take_5.wav"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PieceName("/rec/take.wav", c.number, c.digits), c.name) << c.number << " at " << c.digits;
    }
    // The width that makes every name of a run as wide as its last.
    const std::pair<int64_t, int> widths[] = {{0, 1},   {1, 1},   {9, 1},   {10, 2},   {99, 2},
                                              {100, 3}, {101, 3}, {999, 3}, {1000, 4}, {INT64_MAX, 19}};
    for (const auto& [largest, digits] : widths) {
        EXPECT_EQ(PieceNumberWidth(largest), digits) << largest;
    }
}

TEST(PieceWriterTest, PieceNamesAreRecognisedExactlyAsTheyAreWritten) {
    const std::string target = "/rec/wav/take.wav";
    // Every name the writer gives, at any width, reads back as its number.
    for (int digits = 1; digits <= 4; ++digits) {
        // Some numbers are wider than the width and some narrower, so both unpadded names and
        // names with leading zeros, such as 0001 for 1, must read back.
        for (int64_t number : {1, 9, 10, 99, 100, 12345}) {
            int64_t read = -1;
            EXPECT_TRUE(IsPieceName(target, PieceName(target, number, digits), read)) << number;
            EXPECT_EQ(read, number);
        }
    }
    struct Case {
        const char* name;
        bool piece;
        int64_t number;
    };
    // Leading zeros are accepted, and a number too large for 64 bits is held at INT64_MAX. Signs,
    // spaces, other letter case, another folder or anything after the extension make the name a
    // stranger.
    const Case cases[] = {
        {"/rec/wav/take_06.wav", true, 6},
        {"/rec/wav/take_0.wav", true, 0},
        {"/rec/wav/take_99999999999999999999999.wav", true, INT64_MAX},
        {"/rec/wav/take_06.wav.part", false, 0},
        {"/rec/wav/take_06b.wav", false, 0},
        {"/rec/wav/take_6_01.wav", false, 0},
        {"/rec/wav/take_.wav", false, 0},
        {"/rec/wav/take_-1.wav", false, 0},
        {"/rec/wav/take_+1.wav", false, 0},
        {"/rec/wav/take_ 1.wav", false, 0},
        {"/rec/wav/take_06.WAV", false, 0},
        {"/rec/wav/Take_06.wav", false, 0},
        {"/rec/wav/take.wav", false, 0},
        {"/rec/wav/take06.wav", false, 0},
        {"/rec/wav/take2_01.wav", false, 0},
        {"/rec/wav/xtake_01.wav", false, 0},
        {"/rec/other/take_01.wav", false, 0},
        {"/rec/wav/take_01.wave", false, 0},
        {"/rec/wav/take_\xd9\xa1.wav", false, 0}, // an Arabic-Indic one is a digit, not an ASCII one
    };
    for (const Case& c : cases) {
        int64_t number = -1;
        EXPECT_EQ(IsPieceName(target, c.name, number), c.piece) << c.name;
        // The number is compared only for names that match; nothing is asked of it after a
        // refusal.
        if (c.piece) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
}

namespace {

// A piece file in memory that copies data from the source in the ways a system's copy can:
// all of it, at most `most` bytes a call, nothing after `refuseAfter` bytes in all, or failing
// there with `failWith`.
struct CopyingFiles : PieceFiles {
    struct File : PieceFile {
        File(CopyingFiles& owner, std::string named) : files(owner), name(std::move(named)) {}
        bool Write(const uint8_t* bytes, size_t count) override {
            written.append(reinterpret_cast<const char*>(bytes), count);
            return true;
        }
        // Returns how many bytes were copied, which may be fewer than count. The caller has to
        // tell a plain refusal, where error is left alone, from a failure, where failWith is put
        // there.
        uint64_t CopyFrom(PieceSource& input, uint64_t offset, uint64_t count) override {
            uint64_t copied = 0;
            while (copied < count && files.copied < files.refuseAfter) {
                // Each step is held to the smallest of three limits. With most at 1000 and
                // refuseAfter at 300000, the loop makes 300 steps and then stops, even though
                // count is larger.
                const uint64_t step =
                    std::min({count - copied, files.most, files.refuseAfter - files.copied});
                std::string bytes(step, '\0');
                if (!input.ReadAt(offset + copied, reinterpret_cast<uint8_t*>(&bytes[0]), step)) {
                    break;
                }
                written += bytes;
                copied += step;
                // This total belongs to the owner and not to the file, so refuseAfter holds across
                // calls: once it is reached, later calls copy nothing.
                files.copied += step;
            }
            if (copied < count && files.failWith != 0) {
                error = files.failWith;
            }
            return copied;
        }
        // Until this call the bytes exist only in written, so a piece that fails before it leaves
        // no entry in committed.
        bool Commit() override {
            files.committed[name] = written;
            return true;
        }
        CopyingFiles& files;
        std::string name;
        std::string written;
    };
    std::unique_ptr<PieceFile> Create(const std::string& name) override {
        return std::unique_ptr<PieceFile>(new File(*this, name));
    }
    void Failed(const std::string& name, int errorNumber) override { failed[name] = errorNumber; }

    uint64_t most = UINT64_MAX;
    uint64_t refuseAfter = UINT64_MAX;
    int failWith = 0;
    uint64_t copied = 0;
    std::map<std::string, std::string> committed;
    std::map<std::string, int> failed;
};

} // namespace

TEST(PieceWriterTest, DataCopiedByTheFileOrWrittenMakesTheSamePieceAndChecksum) {
    // Data over several copy blocks, at an odd offset and of odd length, between chunks from
    // memory: the piece and its checksum are the same however much of it the file copied.
    std::string input = "lead";
    for (int i = 0; i < (3 << 20) + 11; ++i) {
        // The i / 1000 term keeps the bytes from repeating every 256, so a block copied twice or
        // from the wrong place would change the result.
        input += static_cast<char>(i * 7 + i / 1000);
    }
    // The input has 3145743 bytes. Starting at 5 and taking 3145737 leaves one byte unread at the
    // end, so copying too far would show.
    const uint64_t length = input.size() - 6;
    const std::string fmt = FmtPayload(1, 1, 8000, 8);
    const std::string list = "INFOabc";
    const std::vector<PieceChunk> chunks = {InMemory("fmt ", fmt), FromFile("data", 5, length),
                                            InMemory("LIST", list)};
    const std::string expected =
        Wave({Chunk("fmt ", fmt), PaddedChunk("data", input.substr(5, length)), PaddedChunk("LIST", list)});
    Crc32 crc;
    crc.Add(expected.data(), expected.size());
    struct Case {
        const char* what;
        uint64_t most;
        uint64_t refuseAfter;
    };
    const Case cases[] = {
        {"copied whole", UINT64_MAX, UINT64_MAX},          {"copied in short steps", 4097, UINT64_MAX},
        {"refused from the start", UINT64_MAX, 0},         {"refused within the first block", 1000, 300000},
        {"refused after two blocks", UINT64_MAX, 2 << 20},
    };
    for (const Case& c : cases) {
        std::istringstream stream(input, std::ios::binary);
        StreamSource source(stream);
        // Made anew for each case, because the count of copied bytes would otherwise use up the
        // next case's limit.
        CopyingFiles files;
        files.most = c.most;
        files.refuseAfter = c.refuseAfter;
        PieceWriter writer(files, &source);
        ASSERT_TRUE(writer.Write("take_01.wav", chunks)) << c.what;
        // Compared whole, not printed: megabytes of bytes tell nothing.
        const std::string& written = files.committed["take_01.wav"];
        EXPECT_TRUE(written == expected)
            << c.what << ": " << written.size() << " bytes, not " << expected.size();
        // Bytes copied by the file never pass through its Write, yet the checksum must cover them
        // too.
        EXPECT_EQ(writer.Checksum(), crc.Value()) << c.what;
        EXPECT_EQ(writer.BytesWritten(), expected.size()) << c.what;
        // The file copies all it is willing to, and the rest arrives through Write. With a limit
        // of 300000, the other 2845737 data bytes are written that way.
        EXPECT_EQ(files.copied, std::min<uint64_t>(c.refuseAfter, length)) << c.what;
    }

    // A copy that fails with a system error fails the piece with it; nothing is committed.
    std::istringstream stream(input, std::ios::binary);
    StreamSource source(stream);
    CopyingFiles files;
    files.refuseAfter = 100000;
    files.failWith = ENOSPC;
    PieceWriter writer(files, &source);
    // Here the short copy carries an error, so the writer must give up and not write the remaining
    // bytes itself, as it does after a plain refusal.
    EXPECT_FALSE(writer.Write("take_01.wav", chunks));
    EXPECT_TRUE(files.committed.empty());
    EXPECT_EQ(files.failed["take_01.wav"], ENOSPC);
}
