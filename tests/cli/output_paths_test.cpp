#include "output_paths.h"

#include "platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes a path with '/' and turns it into the system's own separators.
std::string P(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = kPathSeparator;
        }
    }
    return path;
}

} // namespace

TEST(OutputPathsTest, TheWavFolderBesideTheInput) {
    EXPECT_EQ(DefaultOutputFolder(P("/data/song.wav")), P("/data/wav"));
    EXPECT_EQ(DefaultOutputFolder(P("rec/take.wav")), P("rec/wav"));
    // Without a folder in the name: "wav" in the current folder.
    EXPECT_EQ(DefaultOutputFolder("song.wav"), "wav");
    EXPECT_EQ(FileNameOf(P("/data/song.wav")), "song.wav");
    EXPECT_EQ(FileNameOf("song.wav"), "song.wav");
}

TEST(OutputPathsTest, TargetAndPieceNames) {
    EXPECT_EQ(TargetPath(P("/data/wav"), P("/in/song.wav")), P("/data/wav/song.wav"));
    EXPECT_EQ(TargetPath(P("/data/wav/"), P("/in/song.wav")), P("/data/wav/song.wav"));
    EXPECT_EQ(TargetPath(P("out"), P("/in/take.old.wav")), P("out/take.old.wav"));
    // The engine cuts at the last '.', so a name without one must not cut into the folder.
    EXPECT_EQ(TargetPath(P("my.dir"), P("/in/take")), P("my.dir/take.wav"));
}

TEST(OutputPathsTest, NamesForSeveralInputs) {
    EXPECT_EQ(StemOf("take.wav"), "take");
    EXPECT_EQ(StemOf("take.old.wav"), "take.old");
    EXPECT_EQ(StemOf("take"), "take");
    EXPECT_EQ(InsertBeforeExtension(P("out/cuts.svg"), "take1"), P("out/cuts_take1.svg"));
    EXPECT_EQ(InsertBeforeExtension(P("my.dir/cuts"), "take1"), P("my.dir/cuts_take1"));
}

#ifdef _WIN32
TEST(OutputPathsTest, NamesAreUtf8AlsoOnWindows) {
    // The command line holds names in UTF-8 whatever the code page: 表, whose code page 932
    // spelling ends in 0x5C, the code of a backslash, is three bytes none of which is one.
    const std::string hyou = "\xE8\xA1\xA8";
    EXPECT_EQ(FileNameOf("C:\\rec\\" + hyou + ".wav"), hyou + ".wav");
    EXPECT_EQ(DefaultOutputFolder("C:\\rec\\" + hyou + ".wav"), "C:\\rec\\wav");
    EXPECT_EQ(DefaultOutputFolder("C:\\" + hyou + "\\take.wav"), "C:\\" + hyou + "\\wav");
    EXPECT_EQ(DefaultOutputFolder(hyou + ".wav"), "wav");
    EXPECT_EQ(FindLastSeparator("C:/rec/" + hyou), 6u);
}
#endif
