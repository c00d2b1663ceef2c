#pragma once

#include "region_scanner.h"
#include "sample_layout.h"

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

extern const int kPlotWidth;
extern const int kPlotHeight;
// One column of the waveform per pixel of the plot area.
extern const int kPlotColumns;
// The narrowest shading of a piece in pixels, unless the next piece starts sooner.
extern const double kPlotMinShade;

// The picture as an SVG document: the waveform on a level scale in dB mirrored about the centre
// line (so that -84 dB is as visible as -6 dB), each piece shaded, the pieces numbered as far as
// their numbers fit (a regular subset of them when they do not), both thresholds and the level
// of the quiet parts drawn as lines with their labels in the margin beside the plot area (the
// thresholds stepping along the recording where they changed).
std::string RenderPlotSvg(const PlotInput& input);
