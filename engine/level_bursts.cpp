#include "level_bursts.h"

#include "level_constants.h"

#include <algorithm>
#include <cmath>

namespace levels {

size_t BurstWindows(const std::vector<WindowPause>& pauses, size_t shortest) {
    std::vector<float> lengths;
    for (size_t k = 0; k + 1 < pauses.size(); ++k) {
        if (pauses[k + 1].first - pauses[k].last >= shortest) {
            lengths.push_back(static_cast<float>(pauses[k + 1].first - pauses[k].last));
        }
    }
    const float typical = Quantile(lengths, 0.5);
    return std::isnan(typical) ? shortest : std::max(shortest, static_cast<size_t>(typical * kBurstOfSound));
}

namespace {

// The peaks of the sounds on either side of the stretch between pauses j and j + 1: the nearest
// stretches between pauses that are no short burst themselves (two breaths may share a pause),
// the smaller of the two where both are sound.
float NeighbourPeak(const std::vector<float>& db, size_t burstWindows, const std::vector<WindowPause>& pauses,
                    size_t j) {
    float before = kSilenceDb;
    for (size_t k = j + 1; k-- > 0 && before <= kSilenceDb;) {
        const size_t from = k > 0 ? pauses[k - 1].last : 0;
        if (pauses[k].first - from >= burstWindows || k == 0) {
            before = PeakOf(db, from, pauses[k].first);
        }
    }
    float after = kSilenceDb;
    for (size_t k = j + 1; k < pauses.size() && after <= kSilenceDb; ++k) {
        const size_t to = k + 1 < pauses.size() ? pauses[k + 1].first : db.size();
        if (to - pauses[k].last >= burstWindows || k + 1 == pauses.size()) {
            after = PeakOf(db, pauses[k].last, to);
        }
    }
    return before > kSilenceDb && after > kSilenceDb ? std::min(before, after) : std::max(before, after);
}

} // namespace

// Breaths, lip noise and short bursts between two pauses that rise less far than the sounds on
// either side are no sound: the pauses around them become one.
void MergeBursts(const std::vector<float>& db, size_t burstWindows, int64_t windowFrames,
                 std::vector<WindowPause>& pauses, std::vector<FrameRange>& bursts) {
    for (size_t j = 0; j + 1 < pauses.size();) {
        const size_t first = pauses[j].last;
        const size_t last = pauses[j + 1].first;
        const float peak = PeakOf(db, first, last);
        const float neighbours = NeighbourPeak(db, burstWindows, pauses, j);
        // Short, or of any length but hardly above the room (rumble of a passing car).
        const bool faint =
            peak < std::max(pauses[j].afterSoundDb, pauses[j + 1].beforeSoundDb) + kBackgroundRiseDb;
        if ((last - first < burstWindows || faint) && neighbours > kSilenceDb &&
            peak < neighbours - kBurstBelowDb) {
            bursts.push_back({static_cast<int64_t>(first) * windowFrames,
                              static_cast<int64_t>(last - first) * windowFrames});
            pauses[j].last = pauses[j + 1].last;
            pauses[j].beforeSoundDb = pauses[j + 1].beforeSoundDb;
            pauses.erase(pauses.begin() + static_cast<std::ptrdiff_t>(j + 1));
            continue;
        }
        ++j;
    }
}

} // namespace levels
