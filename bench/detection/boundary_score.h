#pragma once

// How found boundaries are scored against true ones, and how the pieces a method reports are
// read back into frame ranges of the take.

#include "take_synth.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace detection {

// Found positions (starts, or ends) matched one to one to true ones within `tolerance` frames,
// the closest pairs first.
struct Matching {
    int64_t truePositives = 0;
    std::vector<int64_t> missed; // true positions that no found one matched, in order
    // For each of those, how far the nearest found position lies after it (before it when
    // negative); kNoneFound when nothing was found.
    std::vector<int64_t> missedBy;
    std::vector<int64_t> extra; // found positions that matched none
};

constexpr int64_t kNoneFound = INT64_MIN;

Matching MatchBoundaries(const std::vector<int64_t>& found, std::vector<int64_t> truth, int64_t tolerance);

struct Counts {
    int64_t tp = 0;
    int64_t fp = 0;
    int64_t fn = 0;

    Counts& operator+=(const Counts& other) {
        tp += other.tp;
        fp += other.fp;
        fn += other.fn;
        return *this;
    }
    double F1() const { return Ratio(2 * tp, 2 * tp + fp + fn); }
    double Precision() const { return Ratio(tp, tp + fp); }
    double Recall() const { return Ratio(tp, tp + fn); }

    // Nothing to find and nothing found is a perfect score.
    static double Ratio(int64_t part, int64_t whole) {
        return whole == 0 ? 1.0 : static_cast<double>(part) / static_cast<double>(whole);
    }
};

Counts CountsOf(const Matching& matching);

// The pieces of pelverin-split's cut list (number, start frame, frame count, start and length in
// seconds) as [start, start + count). Any other line of its standard output is passed over.
std::vector<takesynth::Span> ParseCutList(const std::string& output);

// Where a piece written by another program lies in the take: the first frame from which the
// piece's first frames are the take's, searched from `from` on and then from the beginning; -1
// when nowhere. Integer samples must be equal; float samples may be off by what sox does to
// them (it keeps 25 bits of each).
int64_t LocatePiece(const takesynth::WaveSamples& take, const takesynth::WaveSamples& piece, int64_t from);

} // namespace detection
