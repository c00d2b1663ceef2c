// pelverin-split run as a user runs it on files as other programs leave them: recordings past
// 2 and 4 GiB whose writer never filled in the data size, a tag appended by a tagger, a data chunk
// that ends inside a frame, a second fmt chunk. Each run must cut what the file holds, copy
// nothing that is not a chunk of it, and say what it did.

#include "fault_fixture.h"
#include "program_run.h"
#include "split_check.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace wave_builder;
using namespace program_run;

namespace {

// Runs pelverin-split with the detection values of program_run.h and `args`.
ProgramRun RunSplit(const std::vector<std::string>& args) {
    return RunProgram(With(args));
}

// A file of `size` bytes that holds `header` at its start and `sound` at `soundAt`, and holes
// everywhere else, which read as zeros: silence.
bool WriteSparse(const std::string& name, uint64_t size, const std::string& header, uint64_t soundAt,
                 const std::string& sound) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                    pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
                    pwrite(fd, sound.data(), sound.size(), static_cast<off_t>(soundAt)) ==
                        static_cast<ssize_t>(sound.size());
    return close(fd) == 0 && ok;
}

std::string ID3v1Tag(const std::string& title) {
    std::string tag = "TAG" + title;
    tag.resize(128, '\0');
    return tag;
}

std::vector<std::string> PiecesIn(const std::filesystem::path& folder) {
    std::vector<std::string> pieces;
    for (const std::string& name : FilesUnder(folder)) {
        pieces.push_back(ReadWholeFile((folder / name).string()));
    }
    return pieces;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// 16-bit stereo frames of a loud square wave.
std::string LoudFrames(size_t frames) {
    std::string bytes;
    for (size_t i = 0; i < frames; ++i) {
        const int16_t value = i % 2 == 0 ? 20000 : -20000;
        bytes += Le16(static_cast<uint16_t>(value)) + Le16(static_cast<uint16_t>(-value));
    }
    return bytes;
}

} // namespace

// sox on a pipe writes 0x7FFFF000 as the data size and ffmpeg 0xFFFFFFFF, and both go on writing
// past 2 and 4 GiB. One take of each, silent but for a tenth of a second well past the placeholder.
TEST(FileRulesFaultsTest, PlaceholderDataSizesAreCutToTheEndOfTheFile) {
    struct Case {
        const char* what;
        uint32_t riffSize;
        uint32_t dataSize;
        uint64_t fileSize;
        uint64_t soundFrame;
        const char* warning;
    };
    const Case cases[] = {
        {"sox, 3 GB", 0x7FFFF024u, 0x7FFFF000u, 3000000044ull, 600000000ull,
         "warning: the data chunk's size was never filled in (0x7FFFF000): read to the end of the file, "
         "3000000000 bytes, 17006.803 s of sound"},
        // At 26,077 s, as far past 4 GiB as the tone that was missed.
        {"ffmpeg, 5 GB", 0xFFFFFFFFu, 0xFFFFFFFFu, 5000000044ull, 1150000000ull,
         "warning: the data chunk's size was never filled in (0xFFFFFFFF): read to the end of the file, "
         "5000000000 bytes, 28344.671 s of sound"},
    };
    const std::string fmt = FmtChunk(1, 2, 44100, 16);
    const std::string sound = LoudFrames(4410);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string input = dir.Name("take.wav");
        const std::string header = "RIFF" + Le32(c.riffSize) + "WAVE" + fmt + "data" + Le32(c.dataSize);
        ASSERT_EQ(header.size(), 44u);
        ASSERT_TRUE(WriteSparse(input, c.fileSize, header, 44 + c.soundFrame * 4, sound));

        const ProgramRun run = RunSplit({"-o", dir.Name("out"), input});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "pelverin-split: " + input + ": " + c.warning + "\n");
        // The one piece is the sound, from its first frame to its last, with the fmt chunk.
        const std::vector<std::string> pieces = PiecesIn(dir.path() / "out");
        ASSERT_EQ(pieces.size(), 1u) << run.out;
        EXPECT_TRUE(pieces[0] == Wave({fmt, Chunk("data", sound)}));
        EXPECT_TRUE(Contains(run.out, std::to_string(c.soundFrame))) << run.out;
    }
}

TEST(FileRulesFaultsTest, AnID3v1TagIsReportedAndNotCopied) {
    TempDir dir;
    const std::string take = Bursts({10, 20});
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, take + ID3v1Tag("Morning take")));
    const ProgramRun run = RunSplit({"-o", dir.Name("out"), input});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "pelverin-split: " + input +
                           ": note: 128 bytes after the last chunk ignored (an ID3v1 tag among them)\n");
    // The pieces are those of the take without the tag.
    TempDir plain;
    const std::string untagged = plain.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(untagged, take));
    ASSERT_EQ(RunSplit({"-o", plain.Name("out"), untagged}).status, 0);
    const std::vector<std::string> pieces = PiecesIn(dir.path() / "out");
    EXPECT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces == PiecesIn(plain.path() / "out"));
    for (const std::string& piece : pieces) {
        EXPECT_FALSE(Contains(piece, "TAG"));
    }
}

TEST(FileRulesFaultsTest, StrayBytesAtTheEndOfDataChunksAreReportedAndNotCopied) {
    TempDir dir;
    const std::string fmt = FmtChunk(1, 2, 8000, 16);
    const std::string silence(2 * 4, '\0');
    const std::string first = LoudFrames(10);
    const std::string second = LoudFrames(20);
    // Two stray bytes after the first data chunk's frames; a second, shorter data chunk of three
    // frames and one byte, padded as RIFF wants.
    const std::string later = LoudFrames(3);
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(
        WriteWholeFile(input, Wave({fmt, Chunk("data", first + silence + second + silence + "\x7f\x7f"),
                                    PaddedChunk("data", later + "\x01")})));
    const ProgramRun run = RunSplit({"-o", dir.Name("out"), input});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "pelverin-split: " + input +
                           ": note: 3 bytes at the end of the data make no whole frame, left out\n");
    const std::vector<std::string> pieces = PiecesIn(dir.path() / "out");
    ASSERT_EQ(pieces.size(), 2u);
    // Each data chunk has the whole frames of the piece's range that it holds, and nothing else:
    // the later chunk its three frames in the first piece, none in the second.
    EXPECT_TRUE(pieces[0] == Wave({fmt, Chunk("data", first), Chunk("data", later)}));
    EXPECT_TRUE(pieces[1] == Wave({fmt, Chunk("data", second), Chunk("data", "")}));
}

TEST(FileRulesFaultsTest, ASecondFmtChunkIsKeptAndNamedAndTheFirstGivesTheFormat) {
    TempDir dir;
    const std::string stereo = FmtChunk(1, 2, 8000, 16);
    const std::string mono = FmtChunk(1, 1, 8000, 16);
    const std::string silence(2 * 4, '\0');
    const std::string first = LoudFrames(10);
    const std::string second = LoudFrames(20);
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(
        WriteWholeFile(input, Wave({stereo, Chunk("data", first + silence + second + silence), mono})));
    const ProgramRun run = RunSplit({"-o", dir.Name("out"), input});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        run.err,
        "pelverin-split: " + input +
            ": warning: 2 fmt chunks: fmt chunk 1 (tag 1, 2 channels, 8000 Hz, 16 bits) gives the "
            "format of the data; fmt chunk 2 (tag 1, 1 channel, 8000 Hz, 16 bits) is kept as a chunk\n");
    // Cut by stereo frames, as other readers read the file; both fmt chunks go into every piece.
    const std::vector<std::string> pieces = PiecesIn(dir.path() / "out");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0] == Wave({stereo, Chunk("data", first), mono}));
    EXPECT_TRUE(pieces[1] == Wave({stereo, Chunk("data", second), mono}));
}

TEST(FileRulesFaultsTest, RefusedFormatTagsAreNamed) {
    TempDir dir;
    const std::string input = dir.Name("song.wav");
    ASSERT_TRUE(
        WriteWholeFile(input, Wave({FmtChunk(0x55, 2, 44100, 0), Chunk("data", std::string(417, 'm'))})));
    const ProgramRun run = RunSplit({"-o", dir.Name("out"), input});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err, "pelverin-split: " + input + ": format tag 85 (MPEG Layer III) is not supported\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}
