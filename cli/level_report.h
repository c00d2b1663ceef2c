#pragma once

#include "cli_options.h"
#include "level_analysis.h"
#include "region_scanner.h"

#include <cstdint>
#include <string>
#include <vector>

// The detection values the command line fixes for a file of `sampleRate`: those it gave, and with
// --no-auto all of them (the window's defaults where none was given).
FixedParameters GivenParameters(const CliOptions& options, uint32_t sampleRate);

// Whether the levels must be measured before the scan: a threshold is left to choose.
bool NeedsLevels(const FixedParameters& fixed);

// The parameters as options that can be pasted: "-s -57.5 -e -58.5 -S 50ms -E 300ms --min-sound 2ms".
// Durations in milliseconds where that gives back the same frames, else in frames.
std::string ParameterArguments(const SplitParameters& parameters, uint32_t sampleRate);

// When the thresholds change along the recording: ", thresholds set per sound ... (start -60.8
// to -51.8 dB, end -61.8 to -52.8 dB)", to follow the parameters; else nothing.
std::string PerSoundThresholds(const LevelReport& levels);

// What --analyze prints of one input.
struct Analysis {
    std::string file;
    // Why the input could not be read; then nothing else is known.
    std::string error;
    uint32_t sampleRate = 0;
    int64_t dataFrames = 0;
    LevelReport levels;
    // What the suggested parameters cut.
    std::vector<FrameRange> regions;
};

// The lines of --analyze for one input.
std::string FormatAnalysis(const Analysis& analysis);

// All inputs' analyses as one JSON document, in their order.
std::string AnalysisJson(const std::vector<Analysis>& analyses);
