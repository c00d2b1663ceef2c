#include "piece_files.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

bool WriteText(PieceFile& file, const std::string& text) {
    return file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

TEST(PieceFilesTest, TemporaryNamesAreShortHiddenAndWholeCharacters) {
    const std::string token = "k3Qz8aP1";
    struct Case {
        std::string name;
        std::string temporary;
    };
    const Case cases[] = {
        {"take_01.wav", ".take_01.wav.k3Qz8aP1.part"},
        // However long the final name, the temporary one stays short enough for any file system.
        {std::string(251, 'a') + ".wav", "." + std::string(32, 'a') + ".k3Qz8aP1.part"},
        // Cut before the first byte outside ASCII: never half a UTF-8 or code page 932 character.
        {"take\xe9\x8c\xb2_01.wav", ".take.k3Qz8aP1.part"},
        {"\x95\x5c_01.wav", "..k3Qz8aP1.part"},
        {"", "..k3Qz8aP1.part"},
    };
    for (const Case& c : cases) {
        const std::string temporary = TemporaryFileName(c.name, token);
        EXPECT_EQ(temporary, c.temporary) << c.name;
        EXPECT_TRUE(IsTemporaryFileName(temporary)) << temporary;
    }
    for (const char* other : {"take_01.wav", "take_01.wav.part", ".take_01.wav.part", ".take.k3Qz8aP.part",
                              ".take.k3Qz8aP1.par", ".take.k3Qz-aP1.part"}) {
        EXPECT_FALSE(IsTemporaryFileName(other)) << other;
    }
}

TEST(PieceFilesTest, TokensDiffer) {
    std::set<std::string> tokens;
    for (int i = 0; i < 1000; ++i) {
        const std::string token = UniqueToken();
        ASSERT_EQ(token.size(), 8u);
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 1000u);
}

TEST(PieceFilesTest, TwoFilesForOneNameNeverShareBytesAndTheLastCommitWins) {
    // Two runs writing the same piece: each writes a file of its own, and the name ends up
    // holding one of them whole.
    TempDir dir;
    const std::string name = dir.Name("take_01.wav");
    PieceFiles files;
    std::unique_ptr<PieceFile> first = files.Create(name);
    std::unique_ptr<PieceFile> second = files.Create(name);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(WriteText(*first, "first "));
    ASSERT_TRUE(WriteText(*second, "second"));
    ASSERT_TRUE(WriteText(*first, "run"));
    EXPECT_EQ(dir.Names().size(), 2u);
    ASSERT_TRUE(first->Commit());
    EXPECT_EQ(ReadWholeFile(name), "first run");
    ASSERT_TRUE(second->Commit());
    EXPECT_EQ(ReadWholeFile(name), "second");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take_01.wav"});
}

TEST(PieceFilesTest, FileDroppedBeforeCommitLeavesNothing) {
    TempDir dir;
    const std::string name = dir.Name("take_01.wav");
    ASSERT_TRUE(WriteWholeFile(name, "an earlier run's piece"));
    PieceFiles files;
    {
        std::unique_ptr<PieceFile> file = files.Create(name);
        ASSERT_TRUE(file);
        ASSERT_TRUE(WriteText(*file, "half a piece"));
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take_01.wav"});
    EXPECT_EQ(ReadWholeFile(name), "an earlier run's piece");
    // A folder that is not there: nothing is made, and errno says why.
    EXPECT_FALSE(files.Create(dir.Name("missing/take_01.wav")));
}
