#pragma once

#include "level_parallel.h"
#include "region_scanner.h"
#include "sample_decoding.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The first steps of the choice of parameters, on the levels of a recording's windows in dB
// (LevelAnalyzer keeps them): the room's floor along it, the level at which its pauses have all
// been found, the pauses and the room tone in each, and the bursts between them that are no
// sound. The steps that take `threads` spread their work over them where given; what they find is
// the same on any number.
namespace levels {

// The value below which `fraction` of `values` lie (nearest rank), NaN for none; the values are
// reordered.
float Quantile(std::vector<float>& values, double fraction);

// The largest of each `width` consecutive values from `first` to `last` (exclusive), appended.
void SlidingMaxima(const std::vector<float>& values, size_t first, size_t last, size_t width,
                   std::vector<float>& out);

// The loudest of the windows [first, last), kSilenceDb for none.
float PeakOf(const std::vector<float>& db, size_t first, size_t last);

// The levels at which pauses are counted: digital silence, then every grid step from the
// quietest window that is not digital silence up to `peakDb`.
std::vector<float> LevelGrid(const std::vector<float>& db, float peakDb);

// For each level of `grid` (ascending), how many runs of at least `length` consecutive values of
// `db` lie at or below it.
std::vector<size_t> PauseCounts(const std::vector<float>& db, size_t length, const std::vector<float>& grid,
                                PartThreads* threads = nullptr);

// Digital silence in a recording: the windows [lead, trail) lie between its runs at the start
// and the end, and `inside` is whether a run of it as long as a pause lies between them.
struct DigitalSilence {
    size_t lead = 0;
    size_t trail = 0;
    bool inside = false;
};
DigitalSilence FindDigitalSilence(const std::vector<float>& db, size_t pauseWindows);

// The floor around each second (of `second` windows): the quietest of the windows in [from, to)
// above `lowest` within a few seconds, never under the lowest floor.
std::vector<float> LocalFloors(const std::vector<float>& db, size_t second, float lowest, size_t from,
                               size_t to, PartThreads* threads = nullptr);

// The typical floor: the median of the quietest windows around each second, each from the
// second before and after it only. NaN for no windows.
float TypicalFloor(const std::vector<float>& db, size_t second, bool silenceInside);

// The room's floor along a recording.
struct RoomFloor {
    // Each window's level above the floor around it (kSilenceDb for digital silence that is not
    // the room's), and the highest of them.
    std::vector<float> relative;
    float highest = kSilenceDb;
    // The typical floor, NaN when there is none.
    float typicalDb = std::numeric_limits<float>::quiet_NaN();
    // The windows [countFrom, countTo) in which pauses are counted: a room tone fading in or out
    // at either end is left out.
    size_t countFrom = 0;
    size_t countTo = 0;
};
RoomFloor FindFloor(const std::vector<float>& db, size_t second, size_t pauseWindows,
                    PartThreads* threads = nullptr);

// The level above the floor at or below which every pause is found, where their count stops
// rising; none when no pause is.
std::optional<float> SettledCeiling(const RoomFloor& floor, size_t pauseWindows,
                                    PartThreads* threads = nullptr);

// A pause as [first, last) windows, with the quiet in it after the sound before and before the
// sound after.
struct WindowPause {
    size_t first = 0;
    size_t last = 0;
    float afterSoundDb = 0.0f;
    float beforeSoundDb = 0.0f;
};

// The pauses at or below `ceiling` above the floor, each at its own level, and the quiet parts'
// level over all of them (NaN for none).
struct FoundPauses {
    std::vector<WindowPause> pauses;
    float quietDb = std::numeric_limits<float>::quiet_NaN();
};
FoundPauses FindPauses(const std::vector<float>& db, const RoomFloor& floor, float ceiling,
                       size_t pauseWindows, PartThreads* threads = nullptr);

} // namespace levels
