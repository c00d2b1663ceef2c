#include "cut_list.h"

#include <gtest/gtest.h>

TEST(CutListTest, OneLinePerPieceWithTheRealCountOfTheLast) {
    const std::vector<FrameRange> pieces = {{0, 22050}, {66150, 88200}, {176400, -1}};
    EXPECT_EQ(FormatCutList(pieces, 200000, 44100, ""),
              "  1          0      22050     0.000000     0.500000\n"
              "  2      66150      88200     1.500000     2.000000\n"
              "  3     176400      23600     4.000000     0.535147\n");
    EXPECT_EQ(FormatCutList({{8000, 4000}}, 16000, 8000, "in/take.wav: "),
              "in/take.wav:   1       8000       4000     1.000000     0.500000\n");
    EXPECT_EQ(FormatCutList({}, 100, 8000, ""), "");
    // A file that states no sample rate still lists its frames.
    EXPECT_EQ(FormatCutList({{10, 5}}, 100, 0, ""), "  1         10          5     0.000000     0.000000\n");
}

TEST(CutListTest, LabelsAreTabSeparatedSecondsNamedLikeThePieces) {
    const std::vector<FrameRange> pieces = {{0, 22050}, {66150, 88200}, {176400, -1}};
    EXPECT_EQ(FormatLabels(pieces, 200000, 44100, "take.wav", 2), "0.000000\t0.500000\ttake_01\n"
                                                                  "1.500000\t3.500000\ttake_02\n"
                                                                  "4.000000\t4.535147\ttake_03\n");
    // Named as the pieces are: at the width asked for, and cut at the last '.' of the name.
    EXPECT_EQ(FormatLabels({{0, 8000}}, 8000, 8000, "take.old.wav", 3), "0.000000\t1.000000\ttake.old_001\n");
}
