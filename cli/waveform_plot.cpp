#include "waveform_plot.h"

#include "piece_plan.h"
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
        double db = 20.0 * std::log10(magnitude);
        return std::clamp((db - floorDb) / -floorDb, 0.0, 1.0);
    }
    double Y(double value) const {
        double f = Fraction(std::fabs(value));
        return value < 0.0 ? centre + f * half : centre - f * half;
    }
    // The upper line of a level in dB; its mirror lies as far below the centre line.
    double UpperY(double db) const { return Y(std::pow(10.0, db / 20.0)); }
};

double NiceStep(double span, int wanted) {
    double raw = span / wanted;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10.0 * power;
}

// Ticks of a time axis: decimal steps up to ten seconds, then steps a clock reads (a quarter
// of a minute, a minute, five, ten, fifteen, thirty, an hour ...).
double TimeStep(double seconds, int wanted) {
    double raw = seconds / wanted;
    if (raw <= 10.0) {
        return NiceStep(seconds, wanted);
    }
    for (double step :
         {15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0, 43200.0}) {
        if (step >= raw) {
            return step;
        }
    }
    return 3600.0 * NiceStep(seconds / 3600.0, wanted);
}

// Seconds on a short take ("2.5s"), minutes and seconds from a minute on ("12:30"), hours from
// an hour on ("1:05:00"); every label of one axis in the same form. From a minute on the steps
// are whole seconds.
std::string TimeLabel(double seconds, double step, double span) {
    char text[32];
    if (span >= 60.0) {
        const long long whole = std::llround(seconds);
        if (span >= 3600.0) {
            std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
        } else {
            std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
        }
    } else {
        const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
        std::snprintf(text, sizeof text, "%.*fs", decimals, seconds);
    }
    return text;
}

// The shaded span of each piece. A piece narrower than kPlotMinShade pixels is widened to it,
// but never past the start of the next piece, so that where pieces lie closer than that the eye
// still finds where each one begins. Pieces that start in the last kPlotMinShade pixels are
// drawn from there, so that the last piece is as wide as any.
struct Shade {
    double x0;
    double x1;
};

std::vector<Shade> ShadesOf(const PlotInput& input, const Area& area) {
    const double frames = std::max<double>(static_cast<double>(input.dataFrames), 1.0);
    auto frameX = [&](int64_t frame) {
        return std::clamp(area.left + area.width * static_cast<double>(frame) / frames, area.left,
                          area.Right());
    };
    const double lastStart = area.Right() - std::min(kPlotMinShade, area.width);
    std::vector<Shade> shades(input.pieces.size());
    for (size_t i = 0; i < shades.size(); ++i) {
        shades[i].x0 = std::min(frameX(input.pieces[i].start), lastStart);
    }
    for (size_t i = 0; i < shades.size(); ++i) {
        const double end = frameX(RegionEnd(input.pieces[i], input.dataFrames));
        double x1 = std::max(end, shades[i].x0 + kPlotMinShade);
        if (i + 1 < shades.size()) {
            x1 = std::min(x1, std::max(shades[i + 1].x0, shades[i].x0));
        }
        shades[i].x1 = std::min(x1, area.Right());
    }
    return shades;
}

// The numbers above the shading. Numbers are 10 px DejaVu-like digits, about 0.64 em each.
const double kNumberDigit = 6.4;
const double kNumberGap = 5.0;

struct Number {
    size_t piece; // index into the pieces
    double x;     // centre of the text
};

double HalfWidth(size_t piece) {
    int digits = 1;
    for (size_t n = piece + 1; n >= 10; n /= 10) {
        ++digits;
    }
    return digits * kNumberDigit / 2.0;
}

bool Apart(const Number& a, const Number& b) {
    return b.x - a.x >= HalfWidth(a.piece) + HalfWidth(b.piece) + kNumberGap;
}

// Which pieces get their number: all of them when they fit, or else every `step`th of a step
// of 2, 5, 10, 20, 50 ... pieces, the smallest whose numbers do not touch; the first and the
// last piece always. A multiple that would touch the first or the last number is left out
// rather than the step made coarser for it.
struct Numbering {
    size_t step = 1;
    std::vector<Number> numbers;
};

Numbering NumberingOf(const std::vector<Shade>& shades) {
    Numbering numbering;
    if (shades.empty()) {
        return numbering;
    }
    auto centre = [&](size_t piece) { return Number{piece, (shades[piece].x0 + shades[piece].x1) / 2.0}; };
    const size_t count = shades.size();
    for (size_t step = 1;; step *= 10) {
        for (size_t multiplier : {size_t{1}, size_t{2}, size_t{5}}) {
            const size_t every = step * multiplier;
            std::vector<Number> numbers = {centre(0)};
            bool fits = true;
            // Pieces are numbered from 1: the multiples of `every` are the indices every - 1, ...
            for (size_t piece = every - 1; fits && piece + 1 < count; piece += every) {
                if (piece == 0) {
                    continue;
                }
                Number next = centre(piece);
                if (Apart(numbers.back(), next)) {
                    numbers.push_back(next);
                } else if (numbers.size() > 1) {
                    fits = false;
                }
            }
            if (!fits) {
                continue;
            }
            if (count > 1) {
                Number last = centre(count - 1);
                // With every piece numbered, no number may go for the last.
                if (every == 1 && numbers.size() > 1 && !Apart(numbers.back(), last)) {
                    continue;
                }
                while (numbers.size() > 1 && !Apart(numbers.back(), last)) {
                    numbers.pop_back();
                }
                // Two pieces within a few pixels of each other, and no others: the numbers
                // move apart about their middle; their ticks still point at the pieces.
                if (!Apart(numbers.back(), last)) {
                    const double middle = (numbers.back().x + last.x) / 2.0;
                    const double half =
                        (HalfWidth(numbers.back().piece) + HalfWidth(last.piece) + kNumberGap) / 2.0;
                    numbers.back().x = middle - half;
                    last.x = middle + half;
                }
                numbers.push_back(last);
            }
            numbering.step = every;
            numbering.numbers = std::move(numbers);
            return numbering;
        }
    }
}

std::string Caption(size_t pieces, const Numbering& numbering) {
    std::string text = std::to_string(pieces) + (pieces == 1 ? " piece" : " pieces");
    if (pieces == 0) {
        return text;
    }
    if (numbering.numbers.size() == pieces) {
        return text + " (shaded and numbered)";
    }
    if (numbering.numbers.size() <= 2 || numbering.step >= pieces) {
        return text + " (shaded; the first and the last numbered)";
    }
    return text + " (shaded; every " + std::to_string(numbering.step) + (numbering.step == 2 ? "nd" : "th") +
           " numbered)";
}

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

// Lines closer than this are moved apart about their middle, so that equal or nearly equal
// thresholds are still two lines; the labels give the exact levels.
const double kLineGap = 4.0;
// Height of one label row in the margin.
const double kLabelRow = 14.0;

void KeepApart(LevelLine& louder, LevelLine& quieter, const Area& area) {
    if (quieter.y - louder.y >= kLineGap) {
        return;
    }
    double middle = (louder.y + quieter.y) / 2.0;
    middle = std::clamp(middle, area.top + kLineGap / 2.0, area.Centre() - kLineGap / 2.0);
    louder.y = middle - kLineGap / 2.0;
    quieter.y = middle + kLineGap / 2.0;
}

// Each label as near its line as the others leave room for, top to bottom in the order of the
// lines, none leaving the height of the plot area.
void PlaceLabels(std::vector<LevelLine*>& lines, const Area& area) {
    std::sort(lines.begin(), lines.end(), [](const LevelLine* a, const LevelLine* b) { return a->y < b->y; });
    const double first = area.top + kLabelRow / 2.0;
    const double last = area.Bottom() - kLabelRow / 2.0;
    double below = first - kLabelRow;
    for (LevelLine* line : lines) {
        line->labelY = std::max(line->y, below + kLabelRow);
        below = line->labelY;
    }
    double above = last + kLabelRow;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        (*it)->labelY = std::min((*it)->labelY, above - kLabelRow);
        above = (*it)->labelY;
    }
}

} // namespace

std::string RenderPlotSvg(const PlotInput& input) {
    const Area area{static_cast<double>(kLeft), static_cast<double>(kTop), static_cast<double>(kPlotColumns),
                    static_cast<double>(kPlotHeight - kTop - kBottom)};
    // Quiet parts of digital silence are a level too, -inf dB: drawn on the centre line.
    const bool quietKnown =
        std::isfinite(input.quietDb) || (std::isinf(input.quietDb) && input.quietDb < 0.0f);
    double lowest = std::min(input.startDb, input.endDb);
    for (const ThresholdStep& step : input.steps) {
        lowest = std::min({lowest, static_cast<double>(step.startDb), static_cast<double>(step.endDb)});
    }
    if (std::isfinite(input.quietDb)) {
        lowest = std::min(lowest, static_cast<double>(input.quietDb));
    }
    const LevelScale scale{
        std::clamp(std::floor((std::isfinite(lowest) ? lowest : -84.0) / 12.0) * 12.0 - 12.0, -240.0, -24.0),
        area.Centre(), area.height / 2.0};
    const std::vector<Shade> shades = ShadesOf(input, area);
    const Numbering numbering = NumberingOf(shades);

    std::string svg;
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

    // Pieces first, so the waveform and the lines lie on top of the shading.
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
            // The threshold as the cut followed it: a step at each change, mirrored below.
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

    // Above the plot area, where the waveform cannot hide them, each piece again as a solid
    // mark in a lane, and over the lane the numbers, each with a tick down to its piece.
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

    // The dB scale on the left, mirrored like the waveform.
    for (double db = 0.0; db >= scale.floorDb; db -= (scale.floorDb <= -120.0 ? 48.0 : 24.0)) {
        for (double sign : {1.0, -1.0}) {
            if (db == scale.floorDb && sign < 0.0) {
                continue;
            }
            double y = db == scale.floorDb ? scale.centre : scale.Y(sign * std::pow(10.0, db / 20.0));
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
    svg += "</svg>\n";
    return svg;
}
