/*
 * Takes a record of written pieces through its round trip: entries are built in memory, merged by
 * Replace, turned into text, saved in a temporary folder and loaded again. Input makes entries
 * with predictable figures and LoadText plays the part of the next run. One record object is used
 * through a whole test, and a load that succeeds puts the file's entries in place of those it
 * held. Further checks cover how the record is named and which files are refused as foreign.
 */
#include "piece_record.h"

#include "output_paths.h"
#include "platform.h"
#include "platform_files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The figures follow from the piece's position, so a test can tell which piece survived: the
// second one starts at frame 100 and has 145 bytes and checksum 0xCBF43927.
InputRecord Input(const std::string& path, const std::string& identity, std::vector<std::string> pieces) {
    InputRecord record;
    record.path = path;
    record.stamp.identity = identity;
    record.stamp.size = 1000;
    // Above 2^53 and not a multiple of a large power of two, so a double cannot hold it exactly. A
    // record that passed the time through a double would come back with another stamp.
    record.stamp.modified = 1766500000123456789;
    record.sampleRate = 44100;
    record.parameters.startDb = -60.8f;
    for (size_t i = 0; i < pieces.size(); ++i) {
        record.pieces.push_back(RecordedPiece{pieces[i], static_cast<int64_t>(i) * 100, 50, 144 + i,
                                              0xCBF43926u + static_cast<uint32_t>(i)});
    }
    return record;
}

// Keeps the order, so a comparison with a list of names checks the order too.
std::vector<std::string> Names(const std::vector<RecordedPiece>& pieces) {
    std::vector<std::string> names;
    for (const RecordedPiece& piece : pieces) {
        names.push_back(piece.name);
    }
    return names;
}

// The record `text` as the next run reads it.
PieceRecord::LoadResult LoadText(const TempDir& dir, const std::string& text, PieceRecord& record) {
    // The name is the same for every call, so a later text takes the place of the earlier one in
    // that folder.
    const std::string path = dir.Name(".take.pelverin.json");
    EXPECT_TRUE(WriteWholeFile(path, text));
    std::string reason;
    return record.Load(SystemFiles(), path, reason);
}

} // namespace

TEST(PieceRecordTest, NamedAfterTheStemAndNeverLongerThanThePieces) {
    const std::string folder = std::string("wav") + kPathSeparator;
    EXPECT_EQ(RecordPath(folder + "take.wav"), folder + ".take.pelverin.json");
    EXPECT_EQ(RecordPath(folder + "take.bwf"), folder + ".take.pelverin.json");
    // Only the last extension goes; the dot inside the stem stays.
    EXPECT_EQ(RecordPath("a.b.wav"), ".a.b.pelverin.json");
    const std::string stem128(128, 's');
    // The longest stem kept whole: 1 for the dot, 128 for the stem and 14 for ".pelverin.json"
    // make 143 bytes. One byte more, the 129 below, has to be shortened.
    EXPECT_EQ(RecordPath(stem128 + ".wav"), "." + stem128 + ".pelverin.json");

    // 248 bytes give pieces of 255 (take_01.wav), which ext4 allows; the record takes fewer.
    for (const std::string& stem : {std::string(248, 's'), std::string(129, 's'),
                                    std::string(99, 's') + "\xc3\xa9" + std::string(200, 's')}) {
        const std::string name = RecordPath(stem + ".wav");
        EXPECT_LE(name.size(), 143u) << stem.size();
        // A piece name adds 7 bytes to the stem, as in "_01.wav". Staying below 6 means that a
        // folder which can hold the pieces can hold their record.
        EXPECT_LT(name.size(), stem.size() + 6) << stem.size();
        EXPECT_EQ(name.compare(0, 100, "." + stem.substr(0, 99)), 0);
        EXPECT_EQ(name.substr(name.size() - 14), ".pelverin.json");
    }
    // Cut where a character ends, and told apart by a checksum of the whole stem.
    EXPECT_EQ(RecordPath(std::string(99, 's') + "\xc3\xa9" + std::string(200, 's') + ".wav").substr(100, 1),
              "~");
    // Both stems have 248 bytes and differ in the last one, far behind the cut. Without the
    // checksum the two recordings would share a record by accident.
    EXPECT_NE(RecordPath(std::string(248, 's') + ".wav"), RecordPath(std::string(247, 's') + "t.wav"));
}

TEST(PieceRecordTest, ARunReplacesItsOwnEntryAndTakesFromTheOthersWhatItWroteOver) {
    TempDir dir;
    PieceRecord record;
    std::string reason;
    EXPECT_EQ(record.Load(SystemFiles(), dir.Name(".take.pelverin.json"), reason),
              PieceRecord::LoadResult::Missing);

    // take.wav, then take.bwf into the same folder: the two share the stem and the names.
    const InputRecord wav =
        Input("/rec/take.wav", "file 1:10", {"take_01.wav", "take_02.wav", "take_03.wav"});
    InputRecord bwf = Input("/rec/take.bwf", "file 1:11", {"take_01.wav"});
    // Must come back in earlierPieces and not among the pieces, so the two lists have to stay
    // apart in the file.
    bwf.earlierPieces.push_back(RecordedPiece{"take_04.wav", 0, 0, 10, 1});
    record.Replace(wav);
    record.Replace(bwf);
    // The text is on disk before Load replaces the entries, so the same object can be both source
    // and target.
    ASSERT_EQ(LoadText(dir, record.Text(), record), PieceRecord::LoadResult::Loaded);
    ASSERT_EQ(record.Entries().size(), 2u);
    // Refers into the record's own list, so it is good only until the next Replace or Load.
    const InputRecord& first = record.Entries()[0];
    EXPECT_EQ(first.path, "/rec/take.wav");
    EXPECT_EQ(first.stamp, wav.stamp);
    // take.bwf wrote take_01.wav, so that name left this entry. What was the second piece is now
    // pieces[0], with the figures Input gave to index 1.
    EXPECT_EQ(Names(first.pieces), (std::vector<std::string>{"take_02.wav", "take_03.wav"}));
    EXPECT_EQ(first.pieces[0].firstFrame, 100);
    EXPECT_EQ(first.pieces[0].frames, 50);
    EXPECT_EQ(first.pieces[0].bytes, 145u);
    EXPECT_EQ(first.pieces[0].crc32, 0xCBF43927u);
    EXPECT_EQ(Names(record.Entries()[1].earlierPieces), std::vector<std::string>{"take_04.wav"});

    // The same input, by its path or, moved, by its identity, size and time: one entry again.
    InputRecord moved = Input("/elsewhere/take.wav", "file 1:10", {"take_01.wav"});
    EXPECT_TRUE(SameInput(first, moved));
    // The path differs already, so the match hangs on the stamp alone, and a change of 1 in the
    // time is enough to break it.
    moved.stamp.modified += 1;
    EXPECT_FALSE(SameInput(first, moved));
    EXPECT_TRUE(SameInput(first, Input("/rec/take.wav", "file 1:99", {})));
    EXPECT_FALSE(SameInput(first, bwf));

    // take.wav again, over all that take.bwf has: take.bwf's entry, emptied, goes.
    record.Replace(
        Input("/rec/take.wav", "file 1:12", {"take_01.wav", "take_02.wav", "take_03.wav", "take_04.wav"}));
    ASSERT_EQ(LoadText(dir, record.Text(), record), PieceRecord::LoadResult::Loaded);
    // The path alone ties the new run to the old entry, although the identity is now 1:12.
    // take.bwf loses take_01.wav and also take_04.wav, which stood in its earlierPieces.
    ASSERT_EQ(record.Entries().size(), 1u);
    EXPECT_EQ(record.Entries()[0].stamp.identity, "file 1:12");
}

TEST(PieceRecordTest, WhatOnlyALaterVersionKnowsIsKeptAndWhatIsNotARecordIsLeftAlone) {
    TempDir dir;
    PieceRecord record;
    const std::string later = R"({"kind": "pelverin-split pieces", "version": 7, "inputs": [
        {"input": {"path": "/rec/take.bwf", "identity": "file 1:11", "size": 5, "modified": -3},
         "loudness": {"lufs": -23},
         "pieces": [{"name": "take_01.wav", "bytes": 44, "crc32": "0000000a", "tag": "x"},
                    {"name": "take_02.wav", "bytes": -1, "crc32": "0000000a"},
                    {"name": "take_03.wav", "bytes": 44, "crc32": "not hex!"},
                    {"name": "take_04.wav", "bytes": 44, "crc32": "0000000B"}]}]})";
    ASSERT_EQ(LoadText(dir, later, record), PieceRecord::LoadResult::Loaded);
    ASSERT_EQ(record.Entries().size(), 1u);
    // Pieces whose fields do not hold what they must are never matched.
    EXPECT_EQ(Names(record.Entries()[0].pieces), (std::vector<std::string>{"take_01.wav", "take_04.wav"}));
    // Upper-case hex digits are read too. take_02.wav fell out for its negative size and
    // take_03.wav for a checksum that is not hex, while the missing frame ranges did no harm.
    EXPECT_EQ(record.Entries()[0].pieces[1].crc32, 0xBu);
    EXPECT_EQ(record.Entries()[0].stamp.modified, -3);

    record.Replace(Input("/rec/take.wav", "file 1:10", {"take_04.wav"}));
    const std::string text = record.Text();
    EXPECT_NE(text.find("\"lufs\": -23"), std::string::npos) << text;
    EXPECT_NE(text.find("\"tag\": \"x\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"0000000B\""), std::string::npos) << text; // written over, so no longer theirs
    // Searching backwards from position 0 tests for a prefix. The version written is 1 although
    // the file that was read said 7.
    EXPECT_EQ(text.rfind("{\n  \"kind\": \"pelverin-split pieces\",\n  \"version\": 1,\n", 0), 0u) << text;

    // In turn: no JSON, another kind, no version, a list at the top, and inputs that are not a
    // list.
    for (const std::string& foreign :
         {std::string("take 1: 0.5 s"),
          std::string("{\"kind\": \"something else\", \"version\": 1, \"inputs\": []}"),
          std::string("{\"kind\": \"pelverin-split pieces\", \"inputs\": []}"), std::string("[]"),
          std::string("{\"kind\": \"pelverin-split pieces\", \"version\": 1, \"inputs\": {}}")}) {
        EXPECT_EQ(LoadText(dir, foreign, record), PieceRecord::LoadResult::Foreign) << foreign;
    }
    std::string reason;
    // A folder under that name is Foreign and not Missing: something is there, so the name is not
    // free for a new record.
    EXPECT_EQ(record.Load(SystemFiles(), dir.path().string(), reason), PieceRecord::LoadResult::Foreign);
}
