#pragma once

// The scan after a measuring pass (ScanWindows, which reads only some windows) against the scan
// that is fed every frame, on the same data: the same regions for any data and parameters.
// Shared by the engine's tests and the fuzz target.

#include "level_analysis.h"
#include "region_scanner.h"
#include "sample_layout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WindowScanRun {
    // What is not fixed is chosen from the levels, as a split chooses it.
    FixedParameters fixed;
    // Thresholds along the data instead of those the levels give (none when fixed).
    std::optional<std::vector<ThresholdStep>> steps;
    // The rate the levels are measured at, which sets their windows (1% of it); the data's own
    // rate when 0.
    uint32_t windowRate = 0;
    // Draws the blocks the data is measured and fed in, and the ticks' interval.
    uint64_t seed = 1;
};

struct WindowScanOutcome {
    // Empty when both found the same regions; otherwise the first difference.
    std::string fault;
    std::vector<FrameRange> regions;
    // What the window scan read of the data again.
    uint64_t bytesRead = 0;
};

// `dataBytes` bytes of data in `layout` (whole frames, and perhaps part of one at the end).
WindowScanOutcome CompareWindowScan(const uint8_t* data, uint64_t dataBytes, const SampleLayout& layout,
                                    uint32_t rate, const WindowScanRun& run);

// The runs a fuzz input is checked with: the thresholds chosen, fixed at `startDb` and `endDb`,
// and changing along the data, with the durations given and others drawn from `seed`. Returns
// the first difference, or an empty string.
std::string CheckWindowScan(const uint8_t* data, uint64_t dataBytes, const SampleLayout& layout,
                            uint32_t rate, float startDb, float endDb, int32_t startLength, int32_t endLength,
                            int32_t minSound, uint64_t seed);
