#pragma once

#include "level_pauses.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Breaths, clicks and a swelling background between two pauses, which are no sound.
namespace levels {

// The length under which a burst between pauses may be no sound: `shortest` windows, or for
// a take of long sounds a part of the typical one (the median of the stretches between pauses
// of at least `shortest`), so that a breath or a cough between sentences is one.
size_t BurstWindows(const std::vector<WindowPause>& pauses, size_t shortest);

// Joins the pauses around each burst between them that is no sound (shorter than `burstWindows`
// or hardly above the room, and well under the sounds on either side), and appends where each
// burst lies, in frames of `windowFrames` a window.
void MergeBursts(const std::vector<float>& db, size_t burstWindows, int64_t windowFrames,
                 std::vector<WindowPause>& pauses, std::vector<FrameRange>& bursts);

} // namespace levels
