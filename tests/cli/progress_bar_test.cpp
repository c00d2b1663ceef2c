#include "progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(ProgressBarTest, LinesForScanningAndWriting) {
    EXPECT_EQ(FormatProgressLine("take.wav", "scanning", 35, 100, false, 60),
              "take.wav  scanning [#######.............]  35%              ");
    EXPECT_EQ(FormatProgressLine("take.wav", "writing", 3, 40, true, 50),
              "take.wav  writing  [#...................] 3/40    ");
    EXPECT_EQ(FormatProgressLine("take.wav", "scanning", 0, 0, false, 46),
              "take.wav  scanning [####################] 100%");
    // Out of range figures are clamped rather than drawn past the bar.
    EXPECT_EQ(FormatProgressLine("a", "writing", 9, 4, true, 40), "a  writing  [####################] 4/4  ");
}

TEST(ProgressBarTest, ALongNameIsShortenedFromTheLeft) {
    std::string line =
        FormatProgressLine("/very/long/folder/name/of/the/recording/take.wav", "scanning", 1, 2, false, 60);
    EXPECT_EQ(line.size(), 60u);
    EXPECT_EQ(line.rfind("...", 0), 0u);
    EXPECT_NE(line.find("take.wav  scanning [##########"), std::string::npos);
}

TEST(ProgressBarTest, DisabledBarWritesNothingAndEnabledOneClearsItsLine) {
    FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    ProgressBar off(sink, false, 40);
    off.Show("a.wav", "scanning", 1, 2, false);
    off.Clear();
    EXPECT_EQ(std::ftell(sink), 0);

    ProgressBar on(sink, true, 40);
    on.Show("a.wav", "scanning", 1, 2, false);
    on.Show("a.wav", "scanning", 1, 2, false); // the same line is not drawn again
    long drawn = std::ftell(sink);
    EXPECT_EQ(drawn, 41);
    on.Clear();
    EXPECT_EQ(std::ftell(sink), drawn + 42);
    std::fclose(sink);
}

TEST(ProgressBarTest, ANameIsShortenedBetweenCharactersNeverInsideOne) {
    // Two-, three- and four-byte characters; whatever room is left, the shown name must start
    // at a character: a stray continuation byte shows as garbage on the terminal.
    const std::string name =
        "\xc3\xa9\xe5\xbd\x95\xe9\x9f\xb3\xf0\x9f\x8e\xb5\xc3\xa9\xe5\xbd\x95\xf0\x9f\x8e\xb5.wav";
    for (int width = 44; width <= 62; ++width) {
        SCOPED_TRACE(width);
        const std::string line = FormatProgressLine(name, "scanning", 1, 2, false, width);
        ASSERT_EQ(line.rfind("...", 0), 0u);
        const std::string shown = line.substr(3, line.find("  scanning") - 3);
        EXPECT_NE(static_cast<unsigned char>(shown[0]) & 0xC0, 0x80) << shown;
        EXPECT_EQ(name.compare(name.size() - shown.size(), shown.size(), shown), 0) << shown;
    }
}
