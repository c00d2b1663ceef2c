#pragma once

#include "level_onsets.h"
#include "level_pauses.h"
#include "level_thresholds.h"
#include "region_scanner.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where a sound that swells in slowly begins: such a rise stays within a dB or two of the room
// for a long while, so neither a threshold nor the first window over the room finds its start;
// the line through its clean level does, as it does for a slow tail read backwards.
namespace levels {

// A slow rise's start as the choice found it: the frame it starts at, the slope it rises with,
// the start threshold `highDb` from `fromFrame` (where the sound before has ended) up to it and
// `lowDb` from there to `toFrame`, the window where the rise stands clear of the room.
struct SlowRise {
    int64_t fromFrame = 0;
    int64_t frame = 0;
    int64_t toFrame = 0;
    float dbPerSecond = 0.0f;
    float lowDb = 0.0f;
    float highDb = 0.0f;
};

// The slow rises of the sounds that follow a pause, in order; levels rounded to a tenth of a dB.
std::vector<SlowRise> FindSlowRises(const std::vector<float>& db, size_t second, int64_t windowFrames,
                                    const std::vector<WindowPause>& pauses, const std::vector<Span>& spans);

// Sets the start thresholds of `steps` for each rise, leaving the end thresholds as they are.
void StartRisesAt(const std::vector<SlowRise>& rises, std::vector<ThresholdStep>& steps);

// The onsets that do not lie where a rise was found, which sets the start threshold there itself.
std::vector<Onset> WithoutRises(const std::vector<Onset>& onsets, const std::vector<SlowRise>& rises);

} // namespace levels
