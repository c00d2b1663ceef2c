#include "stale_pieces.h"

#include "platform.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Utf8(const fs::path& path) {
    return path.u8string();
}

void Touch(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

} // namespace

TEST(StalePiecesTest, OnlyTheInputsOwnPiecesAboveThoseWrittenAmongDecoys) {
    TempDir dir;
    // é, so that on Windows the names go through UTF-16 and back.
    const std::string stem = "caf\xc3\xa9";
    const fs::path folder = dir.path() / "wav";
    fs::create_directories(folder);
    const std::vector<std::string> stale = {stem + "_03.wav", stem + "_3.wav", stem + "_006.wav",
                                            stem + "_12.wav"};
    const std::vector<std::string> decoys = {
        stem + "_01.wav",      stem + "_02.wav",       stem + "_002.wav",  stem + "_00.wav", // not above 2
        stem + "_07.wav.part", stem + "_07b.wav",      stem + "_7_01.wav", stem + "_08.WAV", stem + ".wav",
        stem + "2_09.wav",     "x" + stem + "_09.wav", stem + "_.wav",     "take_09.wav",
    };
    for (const std::string& name : stale) {
        Touch(folder / fs::u8path(name));
    }
    for (const std::string& name : decoys) {
        Touch(folder / fs::u8path(name));
    }
    // A folder of a piece's name is not a piece.
    fs::create_directories(folder / fs::u8path(stem + "_10.wav"));

    const std::string target = Utf8(folder) + kPathSeparator + stem + ".wav";
    std::vector<std::string> expected;
    for (const std::string& name : stale) {
        expected.push_back(Utf8(folder) + kPathSeparator + name);
    }
    // In the order of their numbers (3, 3, 6, 12), one number by name.
    EXPECT_EQ(FindStalePieces(target, 2, {}), expected);
    EXPECT_EQ(NameList(expected),
              stem + "_03.wav, " + stem + "_3.wav, " + stem + "_006.wav, " + stem + "_12.wav");
    EXPECT_EQ(NameList(expected, 2), stem + "_03.wav, " + stem + "_3.wav and 2 more");

    // What the run reads or writes itself is never taken for a leftover, by any of its names.
    const std::string input = Utf8(folder) + kPathSeparator + "." + kPathSeparator + stem + "_006.wav";
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(FindStalePieces(target, 2, {input}), expected);

    EXPECT_TRUE(FindStalePieces(target, 12, {}).empty());
    EXPECT_TRUE(FindStalePieces(Utf8(dir.path() / "missing") + kPathSeparator + "take.wav", 0, {}).empty());
}
