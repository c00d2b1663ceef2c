#pragma once

// What the plot is drawn from: the columns of the waveform, the thresholds, the quiet parts'
// level and the pieces.

#include "region_scanner.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The lowest and highest signed level of the frames that fall into one pixel column. The level
// is the one detection compares with the thresholds (for stereo the mean of both channels'
// magnitudes), signed by the first channel, so a threshold line means what it says.
struct PlotColumn {
    float low = 0.0f;
    float high = 0.0f;
};

struct PlotInput {
    std::string title;
    std::vector<PlotColumn> columns;
    int64_t dataFrames = 0;
    uint32_t sampleRate = 0;
    float startDb = 0.0f;
    float endDb = 0.0f;
    // The thresholds as they changed along the recording, when the cut followed them; then the
    // two threshold lines step with them, and startDb and endDb only place their labels.
    std::vector<ThresholdStep> steps;
    // The level of the recording's quiet parts in dB; not a number when it is not known, and
    // then not drawn.
    float quietDb = std::numeric_limits<float>::quiet_NaN();
    std::vector<FrameRange> pieces;
};

// The narrowest shading of a piece in pixels, unless the next piece starts sooner.
extern const double kPlotMinShade;
