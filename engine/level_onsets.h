#pragma once

#include "level_pauses.h"
#include "level_thresholds.h"
#include "region_scanner.h"
#include "sample_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the sounds the choice accepted begin: a consonant, a breathy onset or a bow's first
// stroke spends the first tenths of a second of a sound between the room's peaks and the start
// threshold, which lies clear of them all. Found after the thresholds along the take, and put in
// force as a lower start threshold for a moment there.
namespace levels {

// A stretch of frames [from, to) before a sound over which its start threshold is lowered to
// `startDb`.
struct Onset {
    int64_t from = 0;
    int64_t to = 0;
    float startDb = 0.0f;
};

struct OnsetContext {
    const std::vector<float>& db;
    const std::vector<WindowPause>& pauses;
    // The thresholds along the take, pauses raised.
    const std::vector<ThresholdStep>& steps;
    const SampleLayout& layout;
    int64_t windowFrames;
    // The windows of the start hold, and those of the quiet that ends a piece.
    size_t startWindows;
    size_t endWindows;
    // How many windows before the start threshold is passed a sound may rise.
    size_t reachWindows;
};

// For each sound that follows a pause: the first window of it over the room of that pause
// (kOnsetAboveRoomDb), when most windows of a start hold from there are over it too, the start
// threshold is passed soon after (reachWindows), and the sound goes on from there to its
// loudest window without a quiet that would end a piece. None where the start threshold is
// already at that level.
std::vector<Onset> FindOnsets(const OnsetContext& context, const std::vector<Span>& spans);

// Lowers the start threshold of `steps` over each onset's stretch (in order, apart), leaving
// the end thresholds as they are.
void LowerAtOnsets(const std::vector<Onset>& onsets, std::vector<ThresholdStep>& steps);

} // namespace levels
