#pragma once

#include "level_pauses.h"
#include "region_scanner.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where a sound whose tail falls slowly ends: a threshold alone cannot find it, since such a tail
// stays within a dB of the room around its end for a long while; its slope can.
namespace levels {

// A slow tail's end as the choice found it: the frame it ends at, the slope its level falls
// with, and the thresholds that cut it there (the end threshold `lowDb` from `fromFrame`, and
// `highDb` for ends and starts from `frame` up to the next sound).
struct SlowTail {
    int64_t fromFrame = 0;
    int64_t frame = 0;
    float dbPerSecond = 0.0f;
    float lowDb = 0.0f;
    float highDb = 0.0f;
};

// The windows a tail is measured in: the levels, a second of them, and the frames of one.
struct TailWindows {
    const std::vector<float>& db;
    size_t second;
    int64_t windowFrames;
};

// A sound: its windows [first, last) and its peak; the sound after it starts at window `next`.
struct TailSound {
    size_t first = 0;
    size_t last = 0;
    float peakDb = 0.0f;
    size_t next = 0;
};

// The end of the sound's tail, with the pause before it and the one after, where its level falls
// slowly and steadily; none where it falls steeply, unevenly or ends too close to the next sound.
// Its levels are as measured, not yet rounded.
std::optional<SlowTail> FindSlowTail(const TailWindows& windows, const TailSound& sound,
                                     const WindowPause& before, const WindowPause& after);

// Sets the thresholds of `steps` for `tail`, ending at the frame `nextFrame` where the next
// sound's take over.
void EndTailAt(const SlowTail& tail, int64_t nextFrame, std::vector<ThresholdStep>& steps);

} // namespace levels
