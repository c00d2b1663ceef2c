#pragma once

#include "level_analysis.h"
#include "parameter_text.h"
#include "region_scanner.h"

#include <cstdint>
#include <string>
#include <vector>

// What --analyze prints of one input.
struct Analysis {
    std::string file;
    uint32_t sampleRate = 0;
    int64_t dataFrames = 0;
    LevelReport levels;
    // What the suggested parameters cut.
    std::vector<FrameRange> regions;
};

// The lines of --analyze for one input.
std::string FormatAnalysis(const Analysis& analysis);
