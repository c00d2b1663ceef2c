#pragma once

#include "region_scanner.h"

#include <cstdint>
#include <vector>

// Reading and changing the thresholds along a recording, steps in order of their frames.
namespace levels {

// The thresholds in effect at `frame`: those of the last step at or before it, of the first
// where none is. `steps` holds one at least.
ThresholdStep StepAt(const std::vector<ThresholdStep>& steps, int64_t frame);

// Makes sure a step starts at `frame`, with the thresholds in effect there.
void SplitAt(int64_t frame, std::vector<ThresholdStep>& steps);

} // namespace levels
