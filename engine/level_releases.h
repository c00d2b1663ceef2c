#pragma once

#include "level_thresholds.h"
#include "region_scanner.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where speech ends in a room: its last syllable or the breathy release after it often lies
// under the end threshold, which stays clear of the room's peaks, yet over the room as a whole
// for a while: a few windows together stand above the room's typical window, where no one of
// them stands above its loudest.
namespace levels {

// A release after a sound: the end threshold is lowered to `lowDb` over the frames [from, to),
// so that the piece runs on to `to`.
struct Release {
    int64_t from = 0;
    int64_t to = 0;
    float lowDb = 0.0f;
};

struct ReleaseContext {
    const std::vector<float>& db;
    const std::vector<WindowPause>& pauses;
    // The thresholds along the take.
    const std::vector<ThresholdStep>& steps;
    int64_t windowFrames;
    // The windows of the quiet that ends a piece.
    size_t endWindows;
};

// For each sound: where the piece would end, and from there how far the mean of a few windows
// stays over the typical window of the pause after it. None where it does not.
std::vector<Release> FindReleases(const ReleaseContext& context, const std::vector<Span>& spans);

// Lowers the end threshold of `steps` over each release's stretch.
void EndAtReleases(const std::vector<Release>& releases, std::vector<ThresholdStep>& steps);

} // namespace levels
