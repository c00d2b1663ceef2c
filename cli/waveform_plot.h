#pragma once

#include "region_info.h"
#include "split_engine.h"

#include <cstdint>
#include <string>
#include <vector>

// The lowest and highest signed level of the frames that fall into one pixel column. The level
// is the one detection compares with the thresholds (for stereo the mean of both channels'
// magnitudes), signed by the first channel, so a threshold line means what it says.
struct PlotColumn {
    float low = 0.0f;
    float high = 0.0f;
};

// Whole frames of the first data chunk, as detection divides it; 0 when there is none.
int32_t CountDataFrames(const SplitEngine& engine);

// Scans the first data chunk of the loaded file into `columns` columns.
std::vector<PlotColumn> ComputePlotColumns(const SplitEngine& engine, int columns);

struct PlotInput {
    std::string title;
    std::vector<PlotColumn> columns;
    int32_t dataFrames = 0;
    uint32_t sampleRate = 0;
    float startDb = 0.0f;
    float endDb = 0.0f;
    std::vector<RegionInfo> pieces;
};

extern const int kPlotWidth;
extern const int kPlotColumns;

// The picture as an SVG document: the waveform on a level scale in dB mirrored about the centre
// line (so that -84 dB is as visible as -6 dB), each piece shaded and numbered, and both
// thresholds drawn.
std::string RenderPlotSvg(const PlotInput& input);
