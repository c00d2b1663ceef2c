#pragma once

#include "level_analysis.h"
#include "split_parameters.h"

#include <cstdint>
#include <string>

// The detection values as the front ends show them.

// A threshold as it was typed or chosen: "%g" of the float.
std::string DecibelText(float value);

// The parameters as options that can be pasted: "-s -57.5 -e -58.5 -S 50ms -E 300ms --min-sound 2ms".
// Durations in milliseconds where that gives back the same frames, else in frames.
std::string ParameterArguments(const SplitParameters& parameters, uint32_t sampleRate);

// The lowest and highest start and end thresholds of the report's steps; false when they are all
// those of its suggested pair.
bool ThresholdRanges(const LevelReport& levels, float& lowStart, float& highStart, float& lowEnd,
                     float& highEnd);

// "-60.8 dB", or "-60.8 to -51.8 dB".
std::string DecibelRange(float low, float high);

// When the thresholds change along the recording: ", the thresholds set for each sound ... (start
// -60.8 to -51.8 dB, end -61.8 to -52.8 dB)", to follow the parameters; else nothing.
std::string PerSoundThresholds(const LevelReport& levels);
