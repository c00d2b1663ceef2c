/*
 * Checks the scoring of detected cuts against known ones: pairing boundaries within a tolerance,
 * turning the pairs into counts and ratios, reading a printed cut list back, and finding a piece
 * inside its take by its samples. The inputs are small enough to work out by hand.
 */
#include "boundary_score.h"

#include "cut_list.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace detection;

namespace takesynth {

// The test framework finds this by argument-dependent lookup, so it has to be in Span's namespace.
// Failures then show a half-open range instead of raw bytes.
void PrintTo(const Span& span, std::ostream* out) {
    *out << "[" << span.start << ", " << span.end << ")";
}

} // namespace takesynth

TEST(MatchBoundaries, EachTrueBoundaryTakesAtMostOneFoundOneTheClosestFirst) {
    struct Case {
        const char* what;
        std::vector<int64_t> found;
        std::vector<int64_t> truth;
        int64_t truePositives;
        std::vector<int64_t> missed;
        std::vector<int64_t> extra;
    };
    // Tolerance 100 frames throughout.
    const Case cases[] = {
        {"exact and at the tolerance", {1000, 2100}, {1000, 2000}, 2, {}, {}},
        {"just past the tolerance", {1101}, {1000}, 0, {1000}, {1101}},
        {"two found near one true: the closer counts", {960, 1010}, {1000}, 1, {}, {960}},
        {"one found between two true: the closer takes it", {1060}, {1000, 1100}, 1, {1000}, {}},
        // In found order 1060 would take its nearest, 1100, and leave 1120 nothing; by distance
        // 1120 takes 1100 first and 1060 gets 1000.
        {"pairs taken by distance, not in order", {1060, 1120}, {1000, 1100}, 2, {}, {}},
        {"truth given out of order", {5000, 1000}, {5020, 990}, 2, {}, {}},
        {"nothing found", {}, {1000}, 0, {1000}, {}},
        {"nothing true", {1000}, {}, 0, {}, {1000}},
    };
    for (const Case& c : cases) {
        const Matching m = MatchBoundaries(c.found, c.truth, 100);
        EXPECT_EQ(m.truePositives, c.truePositives) << c.what;
        EXPECT_EQ(m.missed, c.missed) << c.what;
        EXPECT_EQ(m.extra, c.extra) << c.what;
        const Counts counts = CountsOf(m);
        // A true boundary is either paired or missed, and a found one either paired or extra, so
        // both sums must give back the input sizes. For found 960 and 1010 against true 1000 that
        // is 1 + 0 = 1 and 1 + 1 = 2.
        EXPECT_EQ(counts.tp + counts.fn, static_cast<int64_t>(c.truth.size())) << c.what;
        EXPECT_EQ(counts.tp + counts.fp, static_cast<int64_t>(c.found.size())) << c.what;
    }
}

TEST(MatchBoundaries, AMissedBoundaryTellsWhereTheNearestFoundOneLies) {
    const Matching m = MatchBoundaries({700, 1500}, {1000, 3000}, 100);
    // The sign is found minus true: 700 - 1000 = -300 and 1500 - 3000 = -1500. The distance is
    // reported even though it is far beyond the tolerance.
    EXPECT_EQ(m.missedBy, (std::vector<int64_t>{-300, -1500}));
    EXPECT_EQ(MatchBoundaries({}, {1000}, 100).missedBy, (std::vector<int64_t>{kNoneFound}));
}

TEST(Counts, F1CountsStartsAndEndsAlike) {
    // In the order true positives, false positives, false negatives. F1 is 2*6 / (2*6 + 2 + 4),
    // precision 6 / (6 + 2) and recall 6 / (6 + 4).
    Counts counts{6, 2, 4};
    EXPECT_DOUBLE_EQ(counts.F1(), 12.0 / 18.0);
    EXPECT_DOUBLE_EQ(counts.Precision(), 0.75);
    EXPECT_DOUBLE_EQ(counts.Recall(), 0.6);
    // With nothing to find and nothing found the score is perfect, not 0 / 0.
    EXPECT_DOUBLE_EQ(Counts{}.F1(), 1.0);
}

// What pelverin-split prints, read back: the pieces as frame ranges, whatever else is there.
TEST(ParseCutList, ReadsTheCutListThatThePrinterWrites) {
    // These are start and length, while the parsed spans are start and end: 17626 + 41002 = 58628.
    // A length of -1 runs to the end of the take, here frame 500000.
    const std::vector<FrameRange> pieces = {{0, 441}, {17626, 41002}, {419818, -1}};
    const std::string output = "chose -s -52.0 -e -58.0\n" + FormatCutList(pieces, 500000, 44100, "") + "\n";
    EXPECT_EQ(ParseCutList(output),
              (std::vector<takesynth::Span>{{0, 441}, {17626, 58628}, {419818, 500000}}));
    // A row that begins with a file name is not taken for a piece.
    EXPECT_TRUE(ParseCutList("take.wav:   1      17626      41002     0.399683     0.929751\n").empty());
}

TEST(LocatePiece, FindsAPieceByItsFirstSamples) {
    takesynth::WaveSamples take;
    take.channels = 2;
    for (int i = 0; i < 4000; ++i) {
        take.samples.push_back(std::sin(i * 0.37) * 0.25);
        take.samples.push_back(std::cos(i * 0.11) * 0.5);
    }
    takesynth::WaveSamples piece = take;
    // Samples are interleaved, so frame numbers are doubled: the piece is frames 1234 to 1999 of
    // the take.
    piece.samples.assign(take.samples.begin() + 2 * 1234, take.samples.begin() + 2 * 2000);
    EXPECT_EQ(LocatePiece(take, piece, 0), 1234);
    EXPECT_EQ(LocatePiece(take, piece, 3000), 1234) << "searched from the start when not after `from`";

    // Integers must match exactly; floats within what sox's 25 bits leave of them.
    takesynth::WaveSamples off = piece;
    // Sample 10 is the left channel of the piece's sixth frame, early enough to be among those
    // compared.
    off.samples[10] += 0x1p-25;
    EXPECT_EQ(LocatePiece(take, off, 0), -1);
    take.isFloat = off.isFloat = true;
    EXPECT_EQ(LocatePiece(take, off, 0), 1234);
    // This comes on top of the first change. It is over thirty times 2^-25, so the float
    // comparison must reject it too.
    off.samples[10] += 1e-6;
    EXPECT_EQ(LocatePiece(take, off, 0), -1);
}
