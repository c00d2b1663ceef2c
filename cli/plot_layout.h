#pragma once

// Where the plot's parts go: the plot area and its level scale, the ticks of the time axis, the
// shading of the pieces and which of them get a number, the level lines and their labels.

#include "plot_input.h"
#include "sample_decoding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace plot_layout {

// The plot area, where the waveform, the shading and the lines are drawn; every text lies
// outside it.
struct Area {
    double left;
    double top;
    double width;
    double height;

    double Right() const { return left + width; }
    double Bottom() const { return top + height; }
    double Centre() const { return top + height / 2.0; }
};

// The level scale: 0 dB at the edge, the floor at the centre line, a dozen dB below the lowest
// level drawn so that the quiet a threshold separates stays visible.
struct LevelScale {
    double floorDb;
    double centre;
    double half;

    double Fraction(double magnitude) const {
        if (!(magnitude > 0.0)) {
            return 0.0;
        }
        double db = LevelDb(static_cast<float>(magnitude));
        return std::clamp((db - floorDb) / -floorDb, 0.0, 1.0);
    }
    double Y(double value) const {
        double f = Fraction(std::fabs(value));
        return value < 0.0 ? centre + f * half : centre - f * half;
    }
    // The upper line of a level in dB; its mirror lies as far below the centre line.
    double UpperY(double db) const { return Y(LinearLevel(static_cast<float>(db))); }
};

// Ticks of a time axis: decimal steps up to ten seconds, then steps a clock reads (a quarter
// of a minute, a minute, five, ten, fifteen, thirty, an hour ...).
double TimeStep(double seconds, int wanted);

// Seconds on a short take ("2.5s"), minutes and seconds from a minute on ("12:30"), hours from
// an hour on ("1:05:00"); every label of one axis in the same form. From a minute on the steps
// are whole seconds.
std::string TimeLabel(double seconds, double step, double span);

// The shaded span of each piece. A piece narrower than kPlotMinShade pixels is widened to it,
// but never past the start of the next piece, so that where pieces lie closer than that the eye
// still finds where each one begins. Pieces that start in the last kPlotMinShade pixels are
// drawn from there, so that the last piece is as wide as any.
struct Shade {
    double x0;
    double x1;
};
std::vector<Shade> ShadesOf(const PlotInput& input, const Area& area);

// A piece's number and where its centre lies.
struct Number {
    size_t piece; // index into the pieces
    double x;     // centre of the text
};

// Which pieces get their number: all of them when they fit, or else every `step`th of a step
// of 2, 5, 10, 20, 50 ... pieces, the smallest whose numbers do not touch; the first and the
// last piece always. A multiple that would touch the first or the last number is left out
// rather than the step made coarser for it.
struct Numbering {
    size_t step = 1;
    std::vector<Number> numbers;
};
Numbering NumberingOf(const std::vector<Shade>& shades);
std::string Caption(size_t pieces, const Numbering& numbering);

// A level drawn across the plot, once above the centre line and mirrored below it, with its
// label in the right margin.
struct LevelLine {
    const char* cls;
    const char* colour;
    const char* dashes;
    std::string label;
    double db;
    double y = 0.0;      // the upper line
    double labelY = 0.0; // the label's middle
};

// Moves two lines closer than a few pixels apart about their middle.
void KeepApart(LevelLine& louder, LevelLine& quieter, const Area& area);

// Each label as near its line as the others leave room for, top to bottom in the order of the
// lines, none leaving the height of the plot area.
void PlaceLabels(std::vector<LevelLine*>& lines, const Area& area);

} // namespace plot_layout
