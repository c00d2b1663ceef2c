#include "stale_pieces.h"

#include "checksum.h"
#include "output_paths.h"
#include "platform.h"
#include "platform_files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Utf8(const fs::path& path) {
    return path.u8string();
}

// The piece as a run that wrote `bytes` records it.
RecordedPiece Recorded(const std::string& name, const std::string& bytes) {
    Crc32 crc;
    crc.Add(bytes.data(), bytes.size());
    return RecordedPiece{name, 0, 0, bytes.size(), crc.Value()};
}

std::vector<std::string> Names(const std::vector<RecordedPiece>& pieces) {
    std::vector<std::string> names;
    for (const RecordedPiece& piece : pieces) {
        names.push_back(piece.name);
    }
    return names;
}

} // namespace

TEST(StalePiecesTest, OnlyWhatTheRecordListsAndIsStillAsWritten) {
    TempDir dir;
    // é, so that on Windows the names go through UTF-16 and back.
    const std::string stem = "caf\xc3\xa9";
    const fs::path folder = dir.path() / "wav";
    fs::create_directories(folder);
    // By the wide name on Windows, where a narrow one would go through the code page.
    const auto make = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / fs::u8path(name), std::ios::binary) << bytes;
    };
    const std::string n = stem + "_";
    InputRecord earlier;
    for (const char* number : {"02", "03", "004", "05", "06", "07", "09", "10", "12"}) {
        earlier.pieces.push_back(Recorded(n + number + ".wav", std::string("piece ") + number));
    }
    earlier.earlierPieces.push_back(Recorded(n + "11.wav", "piece 11"));
    // Names that are not pieces of this input, whatever a record says.
    earlier.pieces.push_back(Recorded(".." + std::string(1, kPathSeparator) + n + "08.wav", "piece 08"));
    earlier.pieces.push_back(Recorded("other_08.wav", "piece 08"));
    earlier.pieces.push_back(Recorded(n + "08.wav.part", "piece 08"));

    make(n + "02.wav", "piece 02"); // written by this run
    make(n + "03.wav", "piece 03");
    make(n + "004.wav", "piece 00X");         // edited since, its size kept
    make(n + "05.wav", "piece 05, and more"); // edited since
    // 06 is gone; 07 is a folder now.
    fs::create_directories(folder / fs::u8path(n + "07.wav"));
    make(n + "09.wav", "piece 09"); // an input of this run
    make(n + "10.wav", "piece 10");
    make(n + "11.wav", "piece 11");
    make(n + "12.wav", "piece 12");
    make(n + "13.wav", "piece 13"); // never recorded: the user's
    make(n + "08.wav", "piece 08");
    make("other_08.wav", "piece 08");
    make(n + "08.wav.part", "piece 08");
    std::ofstream(dir.path() / fs::u8path(n + "08.wav"), std::ios::binary) << "piece 08";

    const std::string target = Utf8(folder) + kPathSeparator + stem + ".wav";
    // Through another name of the folder, as an input can be given.
    const std::string input = Utf8(folder) + kPathSeparator + "." + kPathSeparator + n + "09.wav";
    // A second entry of the same input naming one piece again counts it once.
    InputRecord older;
    older.pieces.push_back(Recorded(n + "12.wav", "piece 12"));
    const EarlierPieces found =
        FindEarlierPieces(SystemFiles(), target, {older, earlier}, {n + "02.wav"}, {input});
    EXPECT_EQ(Names(found.unchanged),
              (std::vector<std::string>{n + "03.wav", n + "10.wav", n + "11.wav", n + "12.wav"}));
    EXPECT_EQ(Names(found.changed), (std::vector<std::string>{n + "004.wav", n + "05.wav"}));

    EXPECT_TRUE(FindEarlierPieces(SystemFiles(), target, {}, {}, {}).unchanged.empty());
    const std::string elsewhere = Utf8(dir.path() / "missing") + kPathSeparator + stem + ".wav";
    EXPECT_TRUE(FindEarlierPieces(SystemFiles(), elsewhere, {earlier}, {}, {}).unchanged.empty());
}

TEST(StalePiecesTest, NameListCountsWhatItDoesNotShow) {
    const std::string folder = std::string("wav") + kPathSeparator;
    const std::vector<std::string> paths = {folder + "take_03.wav", folder + "take_3.wav",
                                            folder + "take_006.wav"};
    EXPECT_EQ(NameList(paths), "take_03.wav, take_3.wav, take_006.wav");
    EXPECT_EQ(NameList(paths, 2), "take_03.wav, take_3.wav and 1 more");
}
