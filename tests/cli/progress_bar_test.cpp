/*
 * Compares progress lines with their exact text, then watches how a bar draws them.
 * FormatProgressLine gives a line for a stated width, so its layout can be tested without a
 * terminal. ProgressBar puts such lines on a stream, one column narrower than the terminal, and
 * blanks them again. It is tested on a temporary file, where the position counts the bytes
 * written, and on a pseudo-terminal, whose width changes between two drawings.
 */
#include "progress_bar.h"

#include "platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

// The bar has 20 cells, so 35 of 100 fills 7. Spaces fill the line up to its width, which lets a
// new line cover all of the one before it.
TEST(ProgressBarTest, LinesForScanningAndWriting) {
    EXPECT_EQ(FormatProgressLine("take.wav", "scanning", 35, 100, false, 60),
              "take.wav  scanning [#######.............]  35%              ");
    // 3 of 40 is 1.5 cells, rounded down to 1. The extra space after "writing" keeps the bar in
    // the same column as under "scanning".
    EXPECT_EQ(FormatProgressLine("take.wav", "writing", 3, 40, true, 50),
              "take.wav  writing  [#...................] 3/40    ");
    // A total of zero counts as finished, so there is no division by it.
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

    // On 40 columns the line takes 39, so that the cursor never waits in the last one to wrap.
    ProgressBar on(sink, true, 40);
    on.Show("a.wav", "scanning", 1, 2, false);
    on.Show("a.wav", "scanning", 1, 2, false); // the same line is not drawn again
    long drawn = std::ftell(sink);
    // A carriage return and the 39 columns of the line; the second Show added nothing.
    EXPECT_EQ(drawn, 40);
    on.Clear();
    // Clear writes a carriage return, 39 spaces and another carriage return.
    EXPECT_EQ(std::ftell(sink), drawn + 41);
    std::fclose(sink);
}

TEST(ProgressBarTest, ANameIsShortenedBetweenCharactersNeverInsideOne) {
    // Two-, three- and four-byte characters; whatever room is left, the shown name must start
    // at a character: a stray continuation byte shows as garbage on the terminal.
    const std::string name =
        "\xc3\xa9\xe5\xbd\x95\xe9\x9f\xb3\xf0\x9f\x8e\xb5\xc3\xa9\xe5\xbd\x95\xf0\x9f\x8e\xb5.wav";
    // With a full bar the rest of the line takes 38 columns, so even at 62 the name gets 24 for
    // its 25 bytes and has to be shortened. Stepping the width by one moves the cut through the
    // characters.
    for (int width = 44; width <= 62; ++width) {
        SCOPED_TRACE(width);
        const std::string line = FormatProgressLine(name, "scanning", 1, 2, false, width);
        ASSERT_EQ(line.rfind("...", 0), 0u);
        const std::string shown = line.substr(3, line.find("  scanning") - 3);
        // Continuation bytes in UTF-8 have the form 10xxxxxx, which this mask picks out.
        EXPECT_NE(static_cast<unsigned char>(shown[0]) & 0xC0, 0x80) << shown;
        EXPECT_EQ(name.compare(name.size() - shown.size(), shown.size(), shown), 0) << shown;
    }
}

TEST(ProgressBarTest, NarrowLinesKeepTheFigureLongestAndNeverPassTheirWidth) {
    // The bar shrinks before anything is dropped: 6 cells are left, and 35 percent of them is 2.1,
    // drawn as 2.
    EXPECT_EQ(FormatProgressLine("take.wav", "scanning", 35, 100, false, 32),
              "take.wav  scanning [##....]  35%");
    // Too narrow for a bar, so bar and activity go, and the name stays beside the figure.
    EXPECT_EQ(FormatProgressLine("take.wav", "scanning", 35, 100, false, 20), "take.wav  35%       ");
    EXPECT_EQ(FormatProgressLine("take.wav", "writing", 3, 40, true, 20), "take.wav 3/40       ");
    EXPECT_EQ(FormatProgressLine("take.wav", "scanning", 35, 100, false, 8), "35%     ");
    // Below the length of the figure the figure itself is cut, from the right: "3/40" becomes
    // "3/4".
    EXPECT_EQ(FormatProgressLine("take.wav", "writing", 3, 40, true, 3), "3/4");
    EXPECT_EQ(FormatProgressLine("recording-of-today.wav", "scanning", 35, 100, false, 20),
              "...of-today.wav  35%");

    const std::string names[] = {"", "a", "take.wav", "/very/long/folder/name/of/the/recording/take.wav",
                                 "\xc3\xa9\xe5\xbd\x95\xe9\x9f\xb3\xf0\x9f\x8e\xb5.wav"};
    for (const std::string& name : names) {
        for (int width = 0; width <= 80; ++width) {
            SCOPED_TRACE(name + " at " + std::to_string(width));
            for (bool asCount : {false, true}) {
                const std::string line =
                    FormatProgressLine(name, asCount ? "writing" : "scanning", 3, 40, asCount, width);
                // The width is counted in bytes, also for names with multi-byte characters, and a
                // width of 0 gives an empty line.
                ASSERT_EQ(line.size(), static_cast<size_t>(width));
                // Whatever of the name is shown is its end, from a character on.
                const size_t shown = line.find(' ') == std::string::npos ? line.size() : line.find(' ');
                if (line.rfind("...", 0) == 0) {
                    const std::string tail = line.substr(3, shown - 3);
                    // If no part of the name is left after the dots, tail[0] is the terminating
                    // null, which passes.
                    EXPECT_NE(static_cast<unsigned char>(tail[0]) & 0xC0, 0x80) << line;
                    EXPECT_EQ(name.compare(name.size() - tail.size(), tail.size(), tail), 0) << line;
                }
            }
        }
    }
}

#ifndef _WIN32
namespace {

// What the program's side of the terminal has written so far.
std::string Drain(int master) {
    std::string got;
    pollfd ready{master, POLLIN, 0};
    char bytes[4096];
    // One drawing may arrive in several reads, so reading goes on until nothing has come for 100
    // ms.
    while (poll(&ready, 1, 100) > 0) {
        const ssize_t n = read(master, bytes, sizeof bytes);
        if (n <= 0) {
            break;
        }
        got.append(bytes, static_cast<size_t>(n));
    }
    return got;
}

} // namespace

TEST(ProgressBarTest, OnATerminalTheLineFollowsItsWidthAsTheUserResizesIt) {
    // This end plays the user's terminal window. O_NOCTTY keeps it from becoming the controlling
    // terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // Access has to be granted and the pair unlocked before the other end can be opened by its
    // name.
    ASSERT_EQ(unlockpt(master), 0);
    FILE* terminal = std::fopen(ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    const auto resize = [&](unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    };
    resize(30);
    EXPECT_EQ(TerminalColumns(terminal), 30);

    // No width is given here, so the bar has to ask the terminal at each drawing: 30 columns give
    // a line of 29, and 12 give one of 11.
    ProgressBar bar(terminal, true);
    bar.Show("recording.wav", "scanning", 1, 4, false);
    EXPECT_EQ(Drain(master), "\r" + FormatProgressLine("recording.wav", "scanning", 1, 4, false, 29));
    resize(12);
    bar.Show("recording.wav", "scanning", 2, 4, false);
    EXPECT_EQ(Drain(master), "\r" + FormatProgressLine("recording.wav", "scanning", 2, 4, false, 11));
    bar.Clear();
    // Blanks the 11 columns of the line drawn last. A longer run of spaces would wrap on the
    // narrowed terminal.
    EXPECT_EQ(Drain(master), "\r" + std::string(11, ' ') + "\r");
    // A terminal that tells no width gets the line of old.
    resize(0);
    bar.Show("recording.wav", "writing", 1, 2, true);
    EXPECT_EQ(Drain(master), "\r" + FormatProgressLine("recording.wav", "writing", 1, 2, true, 72));

    std::fclose(terminal);
    close(master);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // A stream that is no terminal has 0 columns, the same answer as from a terminal that tells no
    // width.
    EXPECT_EQ(TerminalColumns(file), 0);
    std::fclose(file);
}
#endif
