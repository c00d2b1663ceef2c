#include "piece_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Regions = std::vector<FrameRange>;

std::string Show(const Regions& regions) {
    std::string text;
    for (const FrameRange& r : regions) {
        text += "{" + std::to_string(r.start) + "," + std::to_string(r.count) + "}";
    }
    return text;
}

} // namespace

TEST(PiecePlanTest, AllRulesZeroGiveTheRegionsUnchanged) {
    const Regions regions = {{0, 0}, {5, 10}, {100, 3}, {200, -1}};
    EXPECT_EQ(Show(PlanPieces(regions, 1000, PieceRules{})), Show(regions));
    EXPECT_EQ(Show(PlanPieces({}, 1000, PieceRules{})), "");
}

TEST(PiecePlanTest, PaddingTable) {
    // Data of 1000 frames. Gaps: 100 before the first piece, 50 between, 100 after the last.
    const Regions two = {{100, 300}, {450, 450}};
    struct Row {
        int32_t before, after;
        Regions regions;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {10, 20, two, "{90,330}{440,480}"},
        // Clamped to the data at both ends.
        {150, 150, {{100, 300}}, "{0,550}"},
        {0, 5000, {{100, 300}}, "{100,900}"},
        // The pads of one gap meet: the 50 frames are shared in proportion, so the pieces touch.
        {40, 60, two, "{60,370}{430,530}"},  // 60 after + 40 before: 30 and 20
        {100, 100, two, "{0,425}{425,575}"}, // equal pads: half each
        {0, 80, two, "{100,350}{450,530}"},  // only the earlier piece pads: it takes the gap
        {80, 0, two, "{20,380}{400,500}"},   // only the later piece pads
        // A piece to the end keeps its -1; its start still pads.
        {30, 30, {{100, 300}, {450, -1}}, "{70,355}{425,-1}"},
        // Touching pieces cannot pad into each other.
        {10, 10, {{100, 50}, {150, 50}}, "{90,60}{150,60}"},
    };
    for (const Row& row : rows) {
        PieceRules rules;
        rules.padBefore = row.before;
        rules.padAfter = row.after;
        Regions pieces = PlanPieces(row.regions, 1000, rules);
        EXPECT_EQ(Show(pieces), row.expected) << "pad " << row.before << "/" << row.after;
        for (size_t i = 1; i < pieces.size(); ++i) {
            EXPECT_LE(RegionEnd(pieces[i - 1], 1000), pieces[i].start);
        }
    }
}

TEST(PiecePlanTest, MinimumLengthDropsShortPiecesBeforePadding) {
    const Regions regions = {{0, 5}, {100, 50}, {300, 49}, {400, -1}};
    PieceRules rules;
    rules.minLength = 50;
    // The piece to the end counts with its real length: 1000 - 400.
    EXPECT_EQ(Show(PlanPieces(regions, 1000, rules)), "{100,50}{400,-1}");
    rules.minLength = 601;
    EXPECT_EQ(Show(PlanPieces(regions, 1000, rules)), "");
    // Once the short piece at 300 is gone, the piece at 100 pads into its place.
    rules.minLength = 50;
    rules.padAfter = 200;
    EXPECT_EQ(Show(PlanPieces(regions, 1000, rules)), "{100,250}{400,-1}");
}

TEST(PiecePlanTest, RegionEndOfAPieceToTheEnd) {
    EXPECT_EQ(RegionEnd({10, 5}, 100), 15);
    EXPECT_EQ(RegionEnd({10, -1}, 100), 100);
    EXPECT_EQ(RegionEnd({2147483600, 100}, 100), 2147483700LL);
}
