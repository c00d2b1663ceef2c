#pragma once

#include "plot_input.h"
#include "sample_layout.h"

#include <cstdint>
#include <string>
#include <vector>

// The columns of a picture of `dataFrames` frames, fed with the frames in order, block by block,
// as they are read.
class PlotAccumulator {
public:
    PlotAccumulator(int columns, int64_t dataFrames, const SampleLayout& layout);
    // The next `count` whole frames.
    void Add(const uint8_t* frames, int64_t count);
    const std::vector<PlotColumn>& Columns() const { return columns_; }

private:
    // The frames [First, Last) of a column.
    int64_t First(size_t column) const;
    int64_t Last(size_t column) const;

    std::vector<PlotColumn> columns_;
    int64_t dataFrames_;
    SampleLayout layout_;
    int64_t next_ = 0;
    size_t column_ = 0;
};

extern const int kPlotWidth;
extern const int kPlotHeight;
// One column of the waveform per pixel of the plot area.
extern const int kPlotColumns;

// The picture as an SVG document: the waveform on a level scale in dB mirrored about the centre
// line (so that -84 dB is as visible as -6 dB), each piece shaded, the pieces numbered as far as
// their numbers fit (a regular subset of them when they do not), both thresholds and the level
// of the quiet parts drawn as lines with their labels in the margin beside the plot area (the
// thresholds stepping along the recording where they changed).
std::string RenderPlotSvg(const PlotInput& input);
