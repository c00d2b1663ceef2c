/*
 * Scores found boundaries against true ones and turns a splitter's results back into frame ranges
 * of the take. Positions are paired greedily, closest first; what stays unpaired becomes the
 * misses and extras, whose numbers give the counts. Ranges come from the text of a cut list, while
 * a piece that exists only as audio is located by searching the take for its opening samples.
 */
#include "boundary_score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace detection {

namespace {

// Needs ascending input, as only the two neighbours of position are compared. On equal distances
// the later wins: 90 and 110 around 100 give +10.
int64_t NearestOffset(const std::vector<int64_t>& sorted, int64_t position) {
    const auto after = std::lower_bound(sorted.begin(), sorted.end(), position);
    int64_t best = kNoneFound;
    if (after != sorted.end()) {
        best = *after - position;
    }
    // kNoneFound is the smallest int64_t, so no distance is below it; without its own test, a
    // position past the last entry would get no offset.
    if (after != sorted.begin() && (best == kNoneFound || position - *(after - 1) < best)) {
        best = *(after - 1) - position;
    }
    return best;
}

} // namespace

Matching MatchBoundaries(const std::vector<int64_t>& found, std::vector<int64_t> truth, int64_t tolerance) {
    std::sort(truth.begin(), truth.end());
    struct Pair {
        int64_t distance;
        size_t f;
        size_t t;
    };
    std::vector<Pair> pairs;
    for (size_t f = 0; f < found.size(); ++f) {
        // The tolerance is inclusive on both sides. With found 100 and 108, truth 105 and
        // tolerance 10, the distances are 5 and 3, so 108 matches and 100 becomes extra.
        auto it = std::lower_bound(truth.begin(), truth.end(), found[f] - tolerance);
        for (; it != truth.end() && *it <= found[f] + tolerance; ++it) {
            pairs.push_back({std::llabs(*it - found[f]), f, static_cast<size_t>(it - truth.begin())});
        }
    }
    // Ties go to the earlier found and then the earlier true position, so that the result does
    // not depend on the sort.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.f != b.f ? a.f < b.f : a.t < b.t;
    });
    std::vector<bool> foundUsed(found.size()), trueUsed(truth.size());
    Matching matching;
    for (const Pair& pair : pairs) {
        if (!foundUsed[pair.f] && !trueUsed[pair.t]) {
            foundUsed[pair.f] = trueUsed[pair.t] = true;
            ++matching.truePositives;
        }
    }
    // Sorted in a copy because the pairs and foundUsed index found in its given order.
    std::vector<int64_t> sortedFound = found;
    std::sort(sortedFound.begin(), sortedFound.end());
    for (size_t t = 0; t < truth.size(); ++t) {
        if (!trueUsed[t]) {
            matching.missed.push_back(truth[t]);
            matching.missedBy.push_back(NearestOffset(sortedFound, truth[t]));
        }
    }
    for (size_t f = 0; f < found.size(); ++f) {
        if (!foundUsed[f]) {
            matching.extra.push_back(found[f]);
        }
    }
    return matching;
}

Counts CountsOf(const Matching& matching) {
    return {matching.truePositives, static_cast<int64_t>(matching.extra.size()),
            static_cast<int64_t>(matching.missed.size())};
}

std::vector<takesynth::Span> ParseCutList(const std::string& output) {
    std::vector<takesynth::Span> found;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        long long number = 0, start = 0, count = 0;
        double startSeconds = 0, lengthSeconds = 0;
        char rest = 0;
        // The final %c catches trailing text: a sixth conversion makes the result 6, and the line
        // is skipped.
        if (std::sscanf(line.c_str(), "%lld %lld %lld %lf %lf %c", &number, &start, &count, &startSeconds,
                        &lengthSeconds, &rest) == 5) {
            found.push_back({start, start + count});
        }
    }
    return found;
}

int64_t LocatePiece(const takesynth::WaveSamples& take, const takesynth::WaveSamples& piece, int64_t from) {
    const int64_t frames = piece.Frames();
    if (frames == 0 || piece.channels != take.channels || frames > take.Frames()) {
        return -1;
    }
    // sox cuts float samples to 25 bits: up to a step of 2^-25 off, and a little more where the
    // float's own rounding adds to it.
    const double absolute = take.isFloat ? 0x1p-24 : 0.0;
    const double relative = take.isFloat ? 1e-6 : 0.0;
    // At most 256 frames are compared, so where an opening recurs in the take, `from` decides
    // which occurrence is returned.
    const auto compared = static_cast<size_t>(std::min<int64_t>(frames, 256) * take.channels);
    const auto matches = [&](int64_t at) {
        const double* in = take.samples.data() + at * take.channels;
        for (size_t i = 0; i < compared; ++i) {
            if (std::fabs(in[i] - piece.samples[i]) > absolute + relative * std::fabs(in[i])) {
                return false;
            }
        }
        return true;
    };
    const int64_t last = take.Frames() - frames;
    // With 1000 frames, a piece of 200 and from 900, last is 800: this loop starts at 801 and ends
    // at once, and the next one tries 0 to 800.
    for (int64_t at = std::clamp<int64_t>(from, 0, last + 1); at <= last; ++at) {
        if (matches(at)) {
            return at;
        }
    }
    for (int64_t at = 0; at < std::min(from, last + 1); ++at) {
        if (matches(at)) {
            return at;
        }
    }
    return -1;
}

} // namespace detection
