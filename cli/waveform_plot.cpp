#include "waveform_plot.h"

#include "piece_plan.h"
#include "plot_layout.h"
#include "utf8_text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

const int kPlotWidth = 1200;
const int kPlotHeight = 380;
namespace {
const int kLeft = 64;
// The level lines' labels sit in this margin, beside the lines, where no waveform is drawn.
const int kRight = 152;
// The title, the caption and the strip of piece numbers above the plot area.
const int kTop = 64;
const int kBottom = 40;
} // namespace
const int kPlotColumns = kPlotWidth - kLeft - kRight;
const double kPlotMinShade = 2.0;

namespace {

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void AppendFormat(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) {
        out.append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
    }
}

} // namespace

PlotAccumulator::PlotAccumulator(int columns, int64_t dataFrames, const SampleLayout& layout)
    : columns_(static_cast<size_t>(std::max(columns, 0))), dataFrames_(dataFrames), layout_(layout) {}

int64_t PlotAccumulator::First(size_t column) const {
    return static_cast<int64_t>(column) * dataFrames_ / static_cast<int64_t>(columns_.size());
}

int64_t PlotAccumulator::Last(size_t column) const {
    // A column with no frame of its own (fewer frames than columns) shows the frame it lies in.
    return std::max(static_cast<int64_t>(column + 1) * dataFrames_ / static_cast<int64_t>(columns_.size()),
                    First(column) + 1);
}

void PlotAccumulator::Add(const uint8_t* frames, int64_t count) {
    const int64_t from = next_;
    const int64_t to = next_ + count;
    next_ = to;
    if (layout_.frameBytes <= 0) {
        return;
    }
    for (; column_ < columns_.size() && First(column_) < to; ++column_) {
        PlotColumn& shown = columns_[column_];
        const int64_t end = std::min(Last(column_), to);
        for (int64_t f = std::max(First(column_), from); f < end; ++f) {
            const uint8_t* frame = frames + (f - from) * layout_.frameBytes;
            // The level detection compares with the thresholds, signed by the first channel so
            // that a threshold line means what it says; a float that is no number is quiet.
            const float level = FrameLevel(frame, layout_);
            const float value = std::isnan(level)                                    ? 0.0f
                                : std::signbit(SampleValue(frame, layout_.encoding)) ? -level
                                                                                     : level;
            shown.low = std::min(shown.low, value);
            shown.high = std::max(shown.high, value);
        }
        if (Last(column_) > to) {
            break;
        }
    }
}

namespace {

// A title longer than the picture is wide keeps its end, where a file name differs from its
// neighbours.
std::string ShownTitle(const std::string& title) {
    const size_t room = 140;
    return title.size() <= room ? title : "..." + Utf8Tail(title, room - 3);
}

std::string EscapeXml(const std::string& text) {
    std::string escaped;
    for (char c : ValidUtf8ForXml(text)) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

using plot_layout::Area;
using plot_layout::LevelLine;
using plot_layout::LevelScale;
using plot_layout::Number;
using plot_layout::Numbering;
using plot_layout::Shade;
using plot_layout::TimeLabel;
using plot_layout::TimeStep;

// The scale that holds every level drawn: both thresholds, their steps, the quiet parts.
LevelScale ScaleOf(const PlotInput& input, const Area& area) {
    double lowest = std::min(input.startDb, input.endDb);
    for (const ThresholdStep& step : input.steps) {
        lowest = std::min({lowest, static_cast<double>(step.startDb), static_cast<double>(step.endDb)});
    }
    if (std::isfinite(input.quietDb)) {
        lowest = std::min(lowest, static_cast<double>(input.quietDb));
    }
    return LevelScale{
        std::clamp(std::floor((std::isfinite(lowest) ? lowest : -84.0) / 12.0) * 12.0 - 12.0, -240.0, -24.0),
        area.Centre(), area.height / 2.0};
}

// The document's start, the title, the caption and the empty plot area.
void DrawFrame(std::string& svg, const PlotInput& input, const Area& area, const Numbering& numbering) {
    AppendFormat(svg,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                 "font-family=\"sans-serif\" font-size=\"12\">\n",
                 kPlotWidth, kPlotHeight, kPlotWidth, kPlotHeight);
    AppendFormat(svg, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", kPlotWidth, kPlotHeight);
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"18\" font-size=\"14\" font-weight=\"bold\">" +
           EscapeXml(ShownTitle(input.title)) + "</text>\n";
    AppendFormat(svg, "<text class=\"caption\" x=\"%d\" y=\"34\" fill=\"#555555\">%s</text>\n", kLeft,
                 Caption(input.pieces.size(), numbering).c_str());
    AppendFormat(svg,
                 "<rect class=\"plot-area\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"#f6f6f6\" "
                 "stroke=\"#bbbbbb\"/>\n",
                 area.left, area.top, area.width, area.height);
}

// Pieces first, so the waveform and the lines lie on top of the shading.
void DrawWaveform(std::string& svg, const PlotInput& input, const Area& area, const LevelScale& scale,
                  const std::vector<Shade>& shades) {
    for (size_t i = 0; i < shades.size(); ++i) {
        AppendFormat(
            svg,
            "<rect class=\"region\" x=\"%.2f\" y=\"%g\" width=\"%.2f\" height=\"%g\" fill=\"#3d7fd6\" "
            "fill-opacity=\"0.25\"><title>piece %llu</title></rect>\n",
            shades[i].x0, area.top, shades[i].x1 - shades[i].x0, area.height,
            static_cast<unsigned long long>(i + 1));
    }

    svg += "<path class=\"waveform\" fill=\"none\" stroke=\"#2c3e50\" stroke-width=\"1\" d=\"";
    for (size_t c = 0; c < input.columns.size(); ++c) {
        double x = area.left + static_cast<double>(c) + 0.5;
        double y0 = scale.Y(input.columns[c].high);
        double y1 = scale.Y(input.columns[c].low);
        // A quiet column still gets a visible dot on the centre line.
        if (y1 - y0 < 1.0) {
            y0 -= 0.5;
            y1 += 0.5;
        }
        AppendFormat(svg, "M%.1f %.1fV%.1f", x, y0, y1);
    }
    svg += "\"/>\n";
}

// Both thresholds and, when it is known, the level of the quiet parts, placed on the scale.
std::vector<LevelLine> LevelLinesOf(const PlotInput& input, const Area& area, const LevelScale& scale) {
    // Quiet parts of digital silence are a level too, -inf dB: drawn on the centre line.
    const bool quietKnown =
        std::isfinite(input.quietDb) || (std::isinf(input.quietDb) && input.quietDb < 0.0f);
    char text[64];
    std::vector<LevelLine> lines;
    // Thresholds that change along the recording have no one value to label them with.
    if (input.steps.empty()) {
        std::snprintf(text, sizeof text, "start %.2f dB", static_cast<double>(input.startDb));
    } else {
        std::snprintf(text, sizeof text, "start per sound");
    }
    lines.push_back({"threshold-start", "#1a9a3a", "6 6", text, input.startDb});
    if (input.steps.empty()) {
        std::snprintf(text, sizeof text, "end %.2f dB", static_cast<double>(input.endDb));
    } else {
        std::snprintf(text, sizeof text, "end per sound");
    }
    lines.push_back({"threshold-end", "#d0342c", "6 6", text, input.endDb});
    if (quietKnown) {
        if (std::isfinite(input.quietDb)) {
            std::snprintf(text, sizeof text, "quiet parts %.1f dB", static_cast<double>(input.quietDb));
        } else {
            std::snprintf(text, sizeof text, "quiet parts silent");
        }
        lines.push_back({"quiet-level", "#7d3c98", "2 3", text, input.quietDb});
    }
    for (LevelLine& line : lines) {
        line.y = scale.UpperY(line.db);
    }
    // The start line is the outer one when both are equal, as its label says it is the level
    // a piece must exceed.
    if (input.startDb >= input.endDb) {
        KeepApart(lines[0], lines[1], area);
    } else {
        KeepApart(lines[1], lines[0], area);
    }
    return lines;
}

// The threshold `i` (0 start, 1 end) as the cut followed it: a step at each change, mirrored below.
void DrawSteppedLine(std::string& svg, const PlotInput& input, const Area& area, const LevelScale& scale,
                     const LevelLine& line, size_t i) {
    std::string upper;
    std::string lower;
    for (size_t k = 0; k < input.steps.size(); ++k) {
        const ThresholdStep& step = input.steps[k];
        const double y = scale.UpperY(i == 0 ? step.startDb : step.endDb);
        const double to =
            k + 1 < input.steps.size()
                ? area.left + area.width * std::clamp(static_cast<double>(input.steps[k + 1].frame) /
                                                          static_cast<double>(input.dataFrames),
                                                      0.0, 1.0)
                : area.Right();
        if (k == 0) {
            AppendFormat(upper, "M%g %.1fH%.1f", area.left, y, to);
            AppendFormat(lower, "M%g %.1fH%.1f", area.left, 2.0 * area.Centre() - y, to);
        } else {
            AppendFormat(upper, "V%.1fH%.1f", y, to);
            AppendFormat(lower, "V%.1fH%.1f", 2.0 * area.Centre() - y, to);
        }
    }
    // The path can be longer than one formatted piece holds.
    AppendFormat(svg,
                 "<path class=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" "
                 "stroke-dasharray=\"%s\" stroke-dashoffset=\"%d\" d=\"",
                 line.cls, line.colour, line.dashes, i == 1 ? 6 : 0);
    svg += upper + " " + lower + "\"/>\n";
}

// The level lines over a pale band, then their labels in the margin.
void DrawLevelLines(std::string& svg, const PlotInput& input, const Area& area, const LevelScale& scale,
                    std::vector<LevelLine>& lines) {
    // Under the lines a pale band, so that a line stays visible where it crosses the waveform:
    // the quiet parts' level lies inside the band the noise draws.
    svg += "<path fill=\"none\" stroke=\"#ffffff\" stroke-opacity=\"0.5\" stroke-width=\"3\" d=\"";
    for (const LevelLine& line : lines) {
        AppendFormat(svg, "M%g %.1fH%g M%g %.1fH%g", area.left, line.y, area.Right(), area.left,
                     2.0 * area.Centre() - line.y, area.Right());
    }
    svg += "\"/>\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        const LevelLine& line = lines[i];
        if (i < 2 && !input.steps.empty() && input.dataFrames > 0) {
            DrawSteppedLine(svg, input, area, scale, line, i);
            continue;
        }
        // Dashes of the two thresholds alternate, so lines that still touch show both colours.
        AppendFormat(svg,
                     "<path class=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" "
                     "stroke-dasharray=\"%s\" stroke-dashoffset=\"%d\" d=\"M%g %.1fH%g M%g %.1fH%g\"/>\n",
                     line.cls, line.colour, line.dashes, i == 1 ? 6 : 0, area.left, line.y, area.Right(),
                     area.left, 2.0 * area.Centre() - line.y, area.Right());
    }
    std::vector<LevelLine*> byHeight;
    for (LevelLine& line : lines) {
        byHeight.push_back(&line);
    }
    PlaceLabels(byHeight, area);
    for (const LevelLine& line : lines) {
        AppendFormat(
            svg,
            "<path fill=\"none\" stroke=\"%s\" d=\"M%g %.1fL%g %.1fH%g\"/>\n"
            "<text class=\"level-label\" x=\"%g\" y=\"%.1f\" font-size=\"11\" fill=\"%s\">%s</text>\n",
            line.colour, area.Right(), line.y, area.Right() + 8.0, line.labelY, area.Right() + 12.0,
            area.Right() + 16.0, line.labelY + 4.0, line.colour, EscapeXml(line.label).c_str());
    }
}

// Above the plot area, where the waveform cannot hide them, each piece again as a solid
// mark in a lane, and over the lane the numbers, each with a tick down to its piece.
void DrawNumbers(std::string& svg, const Area& area, const std::vector<Shade>& shades,
                 const Numbering& numbering) {
    const double laneTop = area.top - 5.0;
    for (size_t i = 0; i < shades.size(); ++i) {
        AppendFormat(svg,
                     "<rect class=\"region-mark\" x=\"%.2f\" y=\"%g\" width=\"%.2f\" height=\"4\" "
                     "fill=\"#3d7fd6\"/>\n",
                     shades[i].x0, laneTop, shades[i].x1 - shades[i].x0);
    }
    const double numberY = area.top - 14.0;
    if (!numbering.numbers.empty()) {
        svg += "<path class=\"region-tick\" fill=\"none\" stroke=\"#1d4f96\" stroke-width=\"0.8\" d=\"";
        for (const Number& number : numbering.numbers) {
            const Shade& shade = shades[number.piece];
            AppendFormat(svg, "M%.2f %gL%.2f %g", number.x, numberY + 3.0, (shade.x0 + shade.x1) / 2.0,
                         laneTop);
        }
        svg += "\"/>\n";
    }
    for (const Number& number : numbering.numbers) {
        AppendFormat(svg,
                     "<text class=\"region-number\" x=\"%.2f\" y=\"%g\" text-anchor=\"middle\" "
                     "font-size=\"10\" fill=\"#1d4f96\">%llu</text>\n",
                     number.x, numberY, static_cast<unsigned long long>(number.piece + 1));
    }
}

// The dB scale on the left, mirrored like the waveform, and the time axis below.
void DrawScales(std::string& svg, const PlotInput& input, const Area& area, const LevelScale& scale) {
    for (double db = 0.0; db >= scale.floorDb; db -= (scale.floorDb <= -120.0 ? 48.0 : 24.0)) {
        for (double sign : {1.0, -1.0}) {
            if (db == scale.floorDb && sign < 0.0) {
                continue;
            }
            double y =
                db == scale.floorDb ? scale.centre : scale.Y(sign * LinearLevel(static_cast<float>(db)));
            AppendFormat(svg,
                         "<text x=\"%g\" y=\"%.1f\" text-anchor=\"end\" fill=\"#555555\" font-size=\"10\">"
                         "%.0f dB</text>\n",
                         area.left - 6.0, y + 3.5, db);
        }
    }

    // The time axis.
    double seconds = input.sampleRate == 0
                         ? 0.0
                         : static_cast<double>(input.dataFrames) / static_cast<double>(input.sampleRate);
    if (seconds > 0.0) {
        const double step = TimeStep(seconds, 10);
        for (int i = 0; i * step <= seconds + step * 1e-9; ++i) {
            const double t = i * step;
            double x = area.left + area.width * t / seconds;
            AppendFormat(svg, "<path stroke=\"#999999\" d=\"M%.1f %gV%g\"/>\n", x, area.Bottom(),
                         area.Bottom() + 5.0);
            AppendFormat(svg,
                         "<text x=\"%.1f\" y=\"%g\" text-anchor=\"middle\" fill=\"#555555\" font-size=\"10\">"
                         "%s</text>\n",
                         x, area.Bottom() + 17.0, TimeLabel(t, step, seconds).c_str());
        }
    }
}

} // namespace

std::string RenderPlotSvg(const PlotInput& input) {
    const Area area{static_cast<double>(kLeft), static_cast<double>(kTop), static_cast<double>(kPlotColumns),
                    static_cast<double>(kPlotHeight - kTop - kBottom)};
    const LevelScale scale = ScaleOf(input, area);
    const std::vector<Shade> shades = ShadesOf(input, area);
    const Numbering numbering = NumberingOf(shades);

    std::string svg;
    DrawFrame(svg, input, area, numbering);
    DrawWaveform(svg, input, area, scale, shades);
    std::vector<LevelLine> lines = LevelLinesOf(input, area, scale);
    DrawLevelLines(svg, input, area, scale, lines);
    DrawNumbers(svg, area, shades, numbering);
    DrawScales(svg, input, area, scale);
    svg += "</svg>\n";
    return svg;
}
