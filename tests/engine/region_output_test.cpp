/*
 * Saves regions of a loaded wave as numbered files and compares the results byte for byte with
 * waves built in memory. A typical test loads its bytes, fills engine.regions and calls
 * SaveRegions with a path in the temporary folder. The outcome is then read from the files, the
 * captured console text, the returned flag and the numbers passed to the saved hook. Tests of the
 * windows alone call SelectRange on the loaded wave and write no file.
 */
#include "split_engine.h"

#include "memory_load.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

using namespace wave_builder;

namespace {

// The hook receives only a number and has no fixture to store it in, so the list lives outside the
// class. It outlasts a test, which is why SetUp has to empty it.
std::vector<int32_t> savedNumbers;

void RecordSaved(int32_t number) {
    savedNumbers.push_back(number);
}

class RegionOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedNumbers.clear();
        engine.InstallHooks(nullptr, RecordSaved);
        engine.console = console.file();
    }

    // ASSERT_TRUE returns only from the function it stands in. After a failed load the test is
    // marked as failed, but its body still runs on.
    void LoadBytes(const std::string& file) { ASSERT_TRUE(LoadQuietly(engine, file)); }

    // Finds a data chunk by its place among the data chunks alone, so other chunks before or
    // between them don't shift the index. With no such chunk it falls back to the first chunk of
    // the file, which requires that the wave has at least one.
    const ChunkInfo& Data(size_t index = 0) const {
        size_t seen = 0;
        for (const auto& chunk : engine.wave.chunks) {
            // The count rises only when the id matches, because && skips its right side otherwise.
            if (std::string(chunk->id) == "data" && seen++ == index) {
                return *chunk;
            }
        }
        return *engine.wave.chunks.front();
    }

    SplitEngine engine;
    Capture console;
    TempDir dir;
};

// Byte i is the low 8 bits of i * 7 + 1: 1, 8, 15 and so on, with byte 36 at 253 and byte 37
// wrapping from 260 to 4. As 7 is odd, the values repeat only after 256 bytes, so a cut that is
// off by a few bytes gives different content.
std::string Counting(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes += static_cast<char>(i * 7 + 1);
    }
    return bytes;
}

bool Exists(const std::string& name) {
    return std::filesystem::exists(std::filesystem::path(name));
}

} // namespace

TEST_F(RegionOutputTest, SelectRangeWindows) {
    // 16-bit stereo: 4 bytes per frame; a data chunk of 400 bytes.
    LoadBytes(Wave({FmtChunk(1, 2, 44100, 16), Chunk("LIST", "INFO"), Chunk("data", Counting(400))}));
    struct Case {
        int32_t startFrame;
        int32_t frameCount;
        int32_t offset;
        int32_t length;
    };
    // The 400 bytes are 100 frames. {90, 20} keeps only frames 90 to 99, 40 bytes from 360. A
    // negative start becomes 0 without shortening the count, so {-5, 10} still gives 40 bytes, and
    // a negative count means up to the end. For 0x40000000 the byte offset is 2^32, which would
    // wrap to 0 in 32 bits and select the start of the data instead of nothing.
    const Case cases[] = {
        {10, 20, 40, 80},
        {90, 20, 360, 40},
        // Past the end: no part of a frame, an empty window.
        {100, 5, 400, 0},
        {-5, 10, 0, 40},
        {10, -1, 40, 360},
        {0, 0, 0, 0},
        // Products that overflow 32 bits.
        {INT32_MAX, 1, 400, 0},
        {INT32_MIN, 3, 0, 12},
        {1, INT32_MAX, 4, 396},
        {1, INT32_MIN, 4, 396},
        {0x40000000, 0x40000000, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startFrame << ", " << c.frameCount);
        // The cases share one wave, so each call must work from the full chunk and not from the
        // window left by the case before: {-5, 10} gets its 40 bytes right after an empty window.
        engine.wave.SelectRange(c.startFrame, c.frameCount);
        EXPECT_EQ(Data().windowOffset, c.offset);
        EXPECT_EQ(Data().windowLength, c.length);
        // A chunk that isn't data keeps its whole length, here the 4 bytes of "INFO", whatever the
        // range.
        const ChunkInfo& list = *engine.wave.chunks[1];
        EXPECT_EQ(list.windowOffset, 0);
        EXPECT_EQ(list.windowLength, 4);
    }
}

TEST_F(RegionOutputTest, SelectRangeCutsEveryDataChunkToItsOwnSize) {
    LoadBytes(Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Counting(100)), Chunk("data", Counting(30)),
                    Chunk("data", "")}));
    // At 8-bit mono a frame is one byte, so frames and bytes have the same numbers here. The range
    // covers bytes 40 to 89, which lie wholly beyond the chunk of 30.
    engine.wave.SelectRange(40, 50);
    EXPECT_EQ(Data(0).windowOffset, 40);
    EXPECT_EQ(Data(0).windowLength, 50);
    // The shorter chunk has no frame of the range: it is written empty, not with its last byte.
    EXPECT_EQ(Data(1).windowOffset, 30);
    EXPECT_EQ(Data(1).windowLength, 0);
    EXPECT_EQ(Data(2).windowOffset, 0);
    EXPECT_EQ(Data(2).windowLength, 0);
}

TEST_F(RegionOutputTest, OutputFileIsTheInputWithTheDataCutToTheRegion) {
    const std::string fmt = FmtChunk(1, 2, 44100, 16);
    const std::string other = Chunk("abcd", "twenty-six bytes of stuff!");
    // The 8-byte chunk header and 26 bytes of text; the file size expected below relies on it.
    ASSERT_EQ(other.size(), 34u);
    const std::string samples = Counting(4 * 3000);
    LoadBytes(Wave({fmt, other, Chunk("data", samples)}));
    engine.regions = {{500, 1000}};
    const std::string path = dir.Name("take.wav");

    EXPECT_TRUE(engine.SaveRegions(path.c_str()));
    const std::string piece = ReadWholeFile(dir.Name("take_01.wav"));
    // 12 bytes of RIFF header, 24 of format chunk, 34 of the other chunk, 8 of data header and
    // 1000 frames of 4 bytes. The RIFF size leaves out its own first 8 bytes, hence 4070.
    ASSERT_EQ(piece.size(), 4078u);
    EXPECT_EQ(piece.substr(4, 4), Le32(4070));
    EXPECT_EQ(piece, Wave({fmt, other, Chunk("data", samples.substr(2000, 4000))}));
    EXPECT_EQ(console.Text(), "Save " + dir.Name("take_01.wav") + "...\nSave file complete\n");
    EXPECT_EQ(savedNumbers, (std::vector<int32_t>{1}));
}

TEST_F(RegionOutputTest, PiecesHoldWholeFramesOfEveryDataChunk) {
    // 16-bit stereo: 26,460 frames and 2 stray bytes, then a second, shorter data chunk.
    const std::string fmt = FmtChunk(1, 2, 44100, 16);
    const std::string samples = Counting(26460 * 4);
    const std::string second = Counting(40);
    LoadBytes(Wave({fmt, Chunk("data", samples + "\x7f\x7f"), Chunk("data", second + "\x01")}));
    // Loading already drops the bytes that don't fill a frame: 105,842 become 105,840, and 41
    // become 40.
    EXPECT_EQ(Data(0).size, 26460 * 4);
    EXPECT_EQ(Data(1).size, 40);
    // The first region is bytes 8 to 19 of both chunks. The second runs from byte 104,000 to the
    // end, 460 frames, while the shorter chunk holds only 10 frames.
    engine.regions = {{2, 3}, {26000, -1}};
    EXPECT_TRUE(engine.SaveRegions(dir.Name("take.wav").c_str()));
    EXPECT_EQ(ReadWholeFile(dir.Name("take_01.wav")),
              Wave({fmt, Chunk("data", samples.substr(8, 12)), Chunk("data", second.substr(8, 12))}));
    // The last piece ends with the last whole frame; the shorter chunk has none of it.
    EXPECT_EQ(ReadWholeFile(dir.Name("take_02.wav")),
              Wave({fmt, Chunk("data", samples.substr(26000 * 4)), Chunk("data", "")}));
}

TEST_F(RegionOutputTest, RegionToTheEndAndOddChunksAreFollowedByAPadByte) {
    // The input is written as RIFF wants it, with a pad byte after each odd chunk; so is every
    // piece, whatever the length of its data, and the RIFF size counts the pads.
    const std::string fmt = FmtChunk(1, 1, 8000, 8);
    const std::string samples = Counting(101);
    LoadBytes(Wave({fmt, PaddedChunk("data", samples), PaddedChunk("odd ", "xyz"), Chunk("LIST", "INFOab")}));
    // A reader that didn't step over the pad bytes would look for the next chunk header one byte
    // early and not find these four.
    ASSERT_EQ(engine.wave.chunks.size(), 4u);
    // The pieces hold 33, 41 and 10 bytes of data. The last is even and gets no pad, although the
    // chunk it is cut from has one.
    engine.regions = {{0, 33}, {60, -1}, {10, 10}};
    EXPECT_TRUE(engine.SaveRegions(dir.Name("take.wav").c_str()));
    const std::string tail = PaddedChunk("odd ", "xyz") + Chunk("LIST", "INFOab");
    EXPECT_EQ(ReadWholeFile(dir.Name("take_01.wav")),
              Wave({fmt, PaddedChunk("data", samples.substr(0, 33)), tail}));
    EXPECT_EQ(ReadWholeFile(dir.Name("take_02.wav")),
              Wave({fmt, PaddedChunk("data", samples.substr(60)), tail}));
    EXPECT_EQ(ReadWholeFile(dir.Name("take_03.wav")),
              Wave({fmt, Chunk("data", samples.substr(10, 10)), tail}));
    const std::string first = ReadWholeFile(dir.Name("take_01.wav"));
    // RIFF header, format chunk, data (8 + 33 + 1 pad), the odd chunk (8 + 3 + 1 pad) and LIST (8
    // + 6).
    EXPECT_EQ(first.size(), 12u + 24 + 42 + 12 + 14);
    EXPECT_EQ(first.substr(4, 4), Le32(static_cast<uint32_t>(first.size() - 8)));
    // The data chunk starts at byte 36 and its size field at 40. That field gives 33, without the
    // pad, though the RIFF size counts it.
    EXPECT_EQ(first.substr(36 + 4, 4), Le32(33));
}

TEST_F(RegionOutputTest, FileNamesFollowTheLastDot) {
    LoadBytes(Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Counting(300))}));
    // The dot in this folder's name is the last one in the third path, so the pieces land beside
    // the folder, as my_01.wav, and not in it.
    std::filesystem::create_directory(dir.path() / "my.dir");
    struct Case {
        std::string path;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {dir.Name("take.wav"), {"take_01.wav", "take_02.wav", "take_03.wav"}},
        {dir.Name("take.old.wav"), {"take.old_01.wav", "take.old_02.wav", "take.old_03.wav"}},
        // No extension in the file name: the base ends inside the folder's name.
        {(dir.path() / "my.dir" / "take").string(), {"my_01.wav", "my_02.wav", "my_03.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        engine.regions = {{0, 10}, {20, 10}, {40, 10}};
        EXPECT_TRUE(engine.SaveRegions(c.path.c_str()));
        for (const std::string& file : c.files) {
            EXPECT_TRUE(Exists(dir.Name(file))) << file;
        }
    }
}

TEST_F(RegionOutputTest, HundredthFileHasThreeDigits) {
    LoadBytes(Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Counting(300))}));
    // Two digits are the least width, not a limit: 9 becomes 09, and 100 is written in full.
    engine.regions.assign(100, RegionInfo{0, 1});
    // Saving must also work with no console to write to.
    engine.console = nullptr;
    EXPECT_TRUE(engine.SaveRegions(dir.Name("take.wav").c_str()));
    EXPECT_TRUE(Exists(dir.Name("take_09.wav")));
    EXPECT_TRUE(Exists(dir.Name("take_99.wav")));
    EXPECT_TRUE(Exists(dir.Name("take_100.wav")));
    EXPECT_EQ(savedNumbers.size(), 100u);
}

TEST_F(RegionOutputTest, ExistingFileIsReplaced) {
    const std::string fmt = FmtChunk(1, 1, 8000, 8);
    LoadBytes(Wave({fmt, Chunk("data", Counting(300))}));
    // Far longer than the new piece of 50 bytes, so old content left behind its end would show in
    // the comparison.
    ASSERT_TRUE(WriteWholeFile(dir.Name("take_01.wav"), std::string(5000, 'x')));
    engine.regions = {{10, 5}};
    EXPECT_TRUE(engine.SaveRegions(dir.Name("take.wav").c_str()));
    EXPECT_EQ(ReadWholeFile(dir.Name("take_01.wav")),
              Wave({fmt, PaddedChunk("data", Counting(300).substr(10, 5))}));
    // The new piece is the only file left, with no temporary one beside it.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take_01.wav"});
}

TEST_F(RegionOutputTest, NoRegionsWriteNothing) {
    LoadBytes(Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Counting(300))}));
    engine.regions.clear();
    EXPECT_TRUE(engine.SaveRegions(dir.Name("take.wav").c_str()));
    EXPECT_EQ(console.Text(), "Save file complete\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(savedNumbers.empty());
}

TEST_F(RegionOutputTest, FileThatCannotBeCreatedUsesUpItsNumber) {
    LoadBytes(Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Counting(300))}));
    // A folder of that name cannot be opened as a file.
    std::filesystem::create_directory(dir.path() / "take_02.wav");
    engine.regions = {{0, 10}, {20, 10}, {40, 10}};
    // One failure makes the whole call return false, yet the later regions are still written and
    // the closing message still appears.
    EXPECT_FALSE(engine.SaveRegions(dir.Name("take.wav").c_str()));
    EXPECT_EQ(console.Text(), "Save " + dir.Name("take_01.wav") + "...\n" + "Save " +
                                  dir.Name("take_02.wav") + "...\nFailure to save file\n" + "Save " +
                                  dir.Name("take_03.wav") + "...\nSave file complete\n");
    EXPECT_EQ(savedNumbers, (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(Exists(dir.Name("take_01.wav")));
    EXPECT_TRUE(Exists(dir.Name("take_03.wav")));
}

TEST_F(RegionOutputTest, NameLongerThanItsBufferIsNotWritten) {
    LoadBytes(Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Counting(300))}));
    // Folders that a system with long paths can create, with a file name that leaves the output
    // name one byte too long for 511 bytes.
    std::filesystem::path folder = dir.path() / std::string(200, 'a') / std::string(200, 'b');
    // The error code keeps a system that refuses such long paths from throwing. It isn't checked,
    // since the save has to fail either way.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const size_t used = folder.string().size() + 1;
    // Fills the path up to 505 bytes whatever the length of the temporary folder's path. That path
    // may have at most 102 characters, or the unsigned subtraction wraps. With "_01.wav" the
    // output name comes to 512 bytes.
    const std::string base = (folder / std::string(505 - used, 'c')).string();
    ASSERT_EQ(base.size(), 505u);
    engine.regions = {{0, 10}};
    EXPECT_FALSE(engine.SaveRegions((base + ".wav").c_str()));
    EXPECT_EQ(console.Text(), "Save " + base + "_01.wav...\nFailure to save file\nSave file complete\n");
    EXPECT_FALSE(Exists(base + "_01.wav"));
    EXPECT_TRUE(savedNumbers.empty());
#ifndef _WIN32
    // One byte shorter, the name fits and the file is written.
    const std::string shorter = base.substr(0, 504);
    // 504 + 7 is 511 bytes, the longest name that is written.
    EXPECT_TRUE(engine.SaveRegions((shorter + ".wav").c_str()));
    EXPECT_TRUE(Exists(shorter + "_01.wav"));
#endif
}

TEST_F(RegionOutputTest, PieceFilesOfTheCallerMakeEveryFileAndAFailureKeepsTheEarlierPiece) {
    // A front end that makes its files otherwise (wide names, a replacing move) gets every
    // file; one whose writes fail part-way, as on a full disk, or whose move fails, leaves the
    // earlier piece of its name as it was and nothing of its own.
    struct Failing : PieceFile {
        Failing(std::unique_ptr<PieceFile> file_, bool failWrite_, bool failCommit_)
            : file(std::move(file_)), failWrite(failWrite_), failCommit(failCommit_) {}
        bool Write(const uint8_t* bytes, size_t count) override {
            // The first bytes go through, so the failure comes when the new file is already partly
            // written.
            if (failWrite && written > 0) {
                error = ENOSPC;
                return false;
            }
            written += count;
            return file->Write(bytes, count);
        }
        // With failCommit set, the wrapped file's own Commit is never reached, and it is destroyed
        // uncommitted.
        bool Commit() override { return !failCommit && file->Commit(); }
        std::unique_ptr<PieceFile> file;
        bool failWrite;
        bool failCommit;
        size_t written = 0;
    };
    struct Recording : PieceFiles {
        std::unique_ptr<PieceFile> Create(const std::string& name) override {
            steps.push_back("create " + name);
            // The qualified call makes the ordinary file of the base class, which the wrapper then
            // passes bytes to. The second piece fails while writing and the third at its commit.
            return std::unique_ptr<PieceFile>(new Failing(PieceFiles::Create(name), name.find("_02") != std::string::npos,
                                                          name.find("_03") != std::string::npos));
        }
        void Failed(const std::string& name, int error) override {
            steps.push_back("failed " + name + " " + std::to_string(error));
        }
        std::vector<std::string> steps;
    } files;
    LoadBytes(Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Counting(300000))}));
    ASSERT_TRUE(WriteWholeFile(dir.Name("take_02.wav"), "an earlier run's piece"));
    ASSERT_TRUE(WriteWholeFile(dir.Name("take_03.wav"), "another earlier piece"));
    engine.pieceFiles = &files;
    engine.regions = {{0, 100000}, {100000, 100000}, {200000, -1}};
    EXPECT_FALSE(engine.SaveRegions(dir.Name("take.wav").c_str()));
    const std::string one = dir.Name("take_01.wav");
    const std::string two = dir.Name("take_02.wav");
    const std::string three = dir.Name("take_03.wav");
    // The failed write reports the code the wrapper stored, while the refused commit stored none
    // and reports 0. Neither keeps the next file from being created.
    EXPECT_EQ(files.steps, (std::vector<std::string>{"create " + one, "create " + two,
                                                     "failed " + two + " " + std::to_string(ENOSPC),
                                                     "create " + three, "failed " + three + " 0"}));
    EXPECT_EQ(console.Text(), "Save " + one + "...\n" + "Save " + two + "...\nFailure to save file\n" + "Save " +
                                  three + "...\nFailure to save file\nSave file complete\n");
    EXPECT_EQ(savedNumbers, (std::vector<int32_t>{1}));
    EXPECT_EQ(ReadWholeFile(one).size(), 12u + 24 + 8 + 100000);
    EXPECT_EQ(ReadWholeFile(two), "an earlier run's piece");
    EXPECT_EQ(ReadWholeFile(three), "another earlier piece");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"take_01.wav", "take_02.wav", "take_03.wav"}));
}

TEST_F(RegionOutputTest, WriteRiffHeaderCountsTheCurrentWindows) {
    LoadBytes(Wave({FmtChunk(1, 2, 8000, 16), Chunk("data", Counting(400))}));
    engine.wave.SelectRange(10, 5);
    std::ostringstream out(std::ios::binary);
    EXPECT_TRUE(engine.WriteRiffHeader(out));
    // "WAVE", the format chunk, the data header and 5 frames of 4 bytes make 56. Counting the full
    // 400 bytes of data would give 436.
    EXPECT_EQ(out.str(), "RIFF" + Le32(4 + 24 + 8 + 20) + "WAVE");
}
