// --clean and the warning about pieces of an earlier run, run as a user runs them in folders
// where other files live: the user's own recordings named like pieces, the pieces of another
// input of the same stem, leftovers edited since. Only what the record of an earlier run of the
// same input lists, still as written, is ever taken away; and the record never claims a piece
// that is not there as it says.

#include "crc32_text.h"
#include "fault_fixture.h"
#include "shell_run.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kDetection = " -q -s -40 -e -40 -S 1 -E 1 ";

// `count` bursts: `count` pieces.
std::string Take(int count, int length = 10) {
    return Bursts(std::vector<int>(static_cast<size_t>(count), length));
}

ShellRun Split(const fs::path& folder, const std::string& args) {
    return RunInFolder(folder, ShellQuote(PELVERIN_SPLIT_PATH) + kDetection + args);
}

// The record in `folder` for `stem`: every piece it lists is there, of the size and CRC-32 it
// gives. Returns the names it lists for the input `path` (absolute), pieces and earlier pieces.
std::set<std::string> RecordedFor(const fs::path& folder, const std::string& stem, const fs::path& path) {
    std::set<std::string> names;
    const std::string text = ReadWholeFile((folder / ("." + stem + ".pelverin.json")).string());
    const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    EXPECT_TRUE(record.is_object()) << text;
    if (!record.is_object()) {
        return names;
    }
    EXPECT_EQ(record.value("kind", ""), "pelverin-split pieces");
    EXPECT_EQ(record.value("version", 0), 1);
    for (const nlohmann::json& entry : record.at("inputs")) {
        const bool ours = entry.at("input").at("path") == path.lexically_normal().string();
        for (const char* list : {"pieces", "earlier_pieces"}) {
            for (const nlohmann::json& piece : entry.at(list)) {
                const std::string name = piece.at("name");
                bool there = false;
                const std::string bytes = ReadWholeFile((folder / name).string(), &there);
                EXPECT_TRUE(there) << name << " is recorded but not there";
                EXPECT_EQ(bytes.size(), piece.at("bytes").get<size_t>()) << name;
                EXPECT_EQ(Crc32Text(bytes), piece.at("crc32").get<std::string>()) << name;
                if (ours) {
                    names.insert(name);
                }
            }
        }
    }
    return names;
}

std::set<std::string> Pieces(int count, int from = 1) {
    std::set<std::string> names;
    for (int n = from; n <= count; ++n) {
        names.insert("take_0" + std::to_string(n) + ".wav");
    }
    return names;
}

std::set<std::string> Plus(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

} // namespace

TEST(CleanFaultsTest, TheUsersOwnRecordingNamedLikeAPieceIsKept) {
    TempDir dir;
    const fs::path folder = dir.path();
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), Take(3)));
    // Their own takes, in the folder the pieces go to, named as pieces of take.wav would be.
    const std::string theirs = Take(7, 30);
    for (const char* name : {"take_7.wav", "take_04.wav", "take_10.wav"}) {
        ASSERT_TRUE(WriteWholeFile(dir.Name(name), theirs));
    }
    for (int round = 0; round < 2; ++round) {
        const ShellRun run = Split(folder, "-o . --clean take.wav");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        for (const char* name : {"take_7.wav", "take_04.wav", "take_10.wav"}) {
            EXPECT_EQ(ReadWholeFile(dir.Name(name)), theirs) << name;
        }
    }
    EXPECT_EQ(FilesUnder(folder), Plus(Pieces(4), {"take.wav", "take_7.wav", "take_10.wav"}));
    EXPECT_EQ(RecordedFor(folder, "take", folder / "take.wav"), Pieces(3));

    // The record says what was cut and how, as the cut list and the file do.
    const ShellRun listed = Split(folder, "-n take.wav");
    const nlohmann::json entry =
        nlohmann::json::parse(ReadWholeFile(dir.Name(".take.pelverin.json"))).at("inputs").at(0);
    EXPECT_EQ(entry.at("input").at("size"), fs::file_size(folder / "take.wav"));
    EXPECT_EQ(entry.at("format"),
              nlohmann::json::parse(R"({"format_tag": 1, "channels": 1, "sample_rate": 8000,
                                                            "bits_per_sample": 8, "data_frames": 36})"));
    EXPECT_EQ(entry.at("parameters").at("start_db"), -40.0);
    EXPECT_EQ(entry.at("parameters").at("end_length"), 1);
    std::string list;
    int number = 0;
    for (const nlohmann::json& piece : entry.at("pieces")) {
        char line[96];
        std::snprintf(line, sizeof line, "%3d %10lld %10lld", ++number,
                      piece.at("first_frame").get<long long>(), piece.at("frames").get<long long>());
        list += line;
    }
    std::string expected;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        expected += line.substr(0, 25);
    }
    EXPECT_EQ(list, expected);
}

TEST(CleanFaultsTest, ThePiecesOfAnotherInputOfTheSameStemAreKept) {
    TempDir dir;
    const fs::path folder = dir.path();
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), Take(5)));
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.bwf"), Take(2, 20)));
    ASSERT_TRUE(WriteWholeFile(dir.Name("a/take.wav"), Take(4, 30)));
    ASSERT_TRUE(WriteWholeFile(dir.Name("b/take.wav"), Take(1, 40)));

    ShellRun run = Split(folder, "-o out take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string third = ReadWholeFile(dir.Name("out/take_03.wav"));
    // take.bwf writes over two of take.wav's pieces and leaves the three others alone.
    run = Split(folder, "-o out --clean take.bwf");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesUnder(folder / "out"), Pieces(5));
    EXPECT_EQ(ReadWholeFile(dir.Name("out/take_03.wav")), third);
    EXPECT_EQ(RecordedFor(folder / "out", "take", folder / "take.bwf"), Pieces(2));
    EXPECT_EQ(RecordedFor(folder / "out", "take", folder / "take.wav"), Pieces(5, 3));

    // Two recordings called take.wav from two folders, the second with fewer pieces.
    run = Split(folder, "-o other a/take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    run = Split(folder, "-o other --clean b/take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesUnder(folder / "other"), Pieces(4));
    EXPECT_EQ(RecordedFor(folder / "other", "take", folder / "a/take.wav"), Pieces(4, 2));

    // take.wav again, with --clean: its own three leftovers are still its, and still as written.
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), Take(1)));
    run = Split(folder, "-o out --clean take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "pelverin-split: take.wav: removed 3 pieces of an earlier run from out/: take_03.wav, "
                       "take_04.wav, take_05.wav\n");
    // take_02.wav is take.bwf's.
    EXPECT_EQ(FilesUnder(folder / "out"), Pieces(2));
    EXPECT_EQ(RecordedFor(folder / "out", "take", folder / "take.bwf"), Pieces(2, 2));
}

TEST(CleanFaultsTest, ARunWithFewerPiecesRemovesTheEarlierRunsLeftoversButNotOnesEditedSince) {
    TempDir dir;
    const fs::path folder = dir.path();
    const fs::path wav = folder / "wav";
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), Take(6)));
    ShellRun run = Split(folder, "take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    // The user edits one of the pieces, and keeps a take of their own beside them.
    const std::string edited = Take(1, 77);
    ASSERT_TRUE(WriteWholeFile((wav / "take_05.wav").string(), edited));
    ASSERT_TRUE(WriteWholeFile((wav / "take_7.wav").string(), edited));

    // The take, made again with three sounds.
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), Take(3, 12)));
    run = Split(folder, "take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "pelverin-split: take.wav: warning: 2 pieces of an earlier run remain in wav/: take_04.wav, "
              "take_06.wav (--clean removes them)\n"
              "pelverin-split: take.wav: warning: 1 piece of an earlier run in wav/ has changed since it "
              "was written, so --clean keeps it: take_05.wav\n");
    EXPECT_EQ(FilesUnder(wav), Plus(Pieces(6), {"take_7.wav"}));

    // --clean after the warning: what the warning named, and nothing else.
    run = Split(folder, "--clean take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "pelverin-split: take.wav: removed 2 pieces of an earlier run from wav/: take_04.wav, "
                       "take_06.wav\n");
    EXPECT_EQ(FilesUnder(wav), Plus(Pieces(3), {"take_05.wav", "take_7.wav"}));
    EXPECT_EQ(ReadWholeFile((wav / "take_05.wav").string()), edited);
    EXPECT_EQ(RecordedFor(wav, "take", folder / "take.wav"), Pieces(3));

    // Nothing more to say, nothing more taken.
    run = Split(folder, "--clean take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FilesUnder(wav), Plus(Pieces(3), {"take_05.wav", "take_7.wav"}));
}

TEST(CleanFaultsTest, ARunThatFailsLeavesNoRecordOfPiecesThatAreNotThere) {
    TempDir dir;
    const fs::path folder = dir.path();
    const fs::path out = folder / "out";
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), Take(60)));
    // Room for every piece (72 bytes) but not for a record of sixty of them: the run fails, and
    // says so, and leaves no record.
    const std::string limited = "trap '' XFSZ; ulimit -f 4; ";
    ShellRun run =
        RunInFolder(folder, limited + ShellQuote(PELVERIN_SPLIT_PATH) + kDetection + "-o out take.wav");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("out/.take.pelverin.json: cannot write the record of the pieces: "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(FilesUnder(out).size(), 60u);
    EXPECT_FALSE(fs::exists(out / ".take.pelverin.json"));

    // A run that writes some of its pieces records those, and the earlier ones still there.
    run = Split(folder, "-o out take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), Take(4, 11)));
    fs::remove(out / "take_02.wav");
    fs::create_directories(out / "take_02.wav");
    run = Split(folder, "-o out --clean take.wav");
    EXPECT_EQ(run.status, 1);
    std::set<std::string> recorded = RecordedFor(out, "take", folder / "take.wav");
    EXPECT_EQ(recorded.size(), 59u);
    EXPECT_EQ(recorded.count("take_02.wav"), 0u);
    EXPECT_EQ(FilesUnder(out).size(), 59u);
}

TEST(CleanFaultsTest, TheRecordNeverTakesTheNameOfAnInputOrOfAFileItDidNotMake) {
    TempDir dir;
    const fs::path folder = dir.path();
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), Take(2)));
    // A recording called as the record would be.
    ASSERT_TRUE(WriteWholeFile(dir.Name(".take.pelverin.json"), Take(3)));
    ShellRun run = Split(folder, "-o . take.wav .take.pelverin.json");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "pelverin-split: ./.take.pelverin.json: the record of the pieces of take.wav would "
                       "overwrite the input .take.pelverin.json; nothing written\n");
    EXPECT_EQ(ReadWholeFile(dir.Name(".take.pelverin.json")), Take(3));

    // Some other file of that name is left as it is; the pieces are written.
    run = Split(folder, "-o . take.wav");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "pelverin-split: ./.take.pelverin.json: warning: not a record of pieces; left as it is, and no "
              "record of the pieces written\n");
    EXPECT_EQ(ReadWholeFile(dir.Name(".take.pelverin.json")), Take(3));
    EXPECT_TRUE(fs::exists(folder / "take_02.wav"));

    // A stem so long that the record's name is cut, beside pieces of 255 bytes, the longest names allow.
    const std::string stem(248, 'k');
    ASSERT_TRUE(WriteWholeFile(dir.Name(stem + ".wav"), Take(3)));
    run = Split(folder, "-o long " + stem + ".wav");
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> records;
    for (const auto& entry : fs::directory_iterator(folder / "long")) {
        if (entry.path().extension() == ".json") {
            records.insert(entry.path().filename().string());
        }
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->rfind("." + stem.substr(0, 99), 0), 0u);
    EXPECT_LT(records.begin()->size(), 143u);
    EXPECT_EQ(FilesUnder(folder / "long").size(), 3u);
}
