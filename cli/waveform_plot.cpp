#include "waveform_plot.h"

#include "piece_plan.h"
#include "utf8_text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

const int kPlotWidth = 1200;
namespace {
const int kPlotHeight = 360;
const int kLeft = 64;
const int kRight = 16;
const int kTop = 44;
const int kBottom = 40;
} // namespace
const int kPlotColumns = kPlotWidth - kLeft - kRight;

namespace {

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

// The level scale: 0 dB at the edge, the floor at the centre line, a dozen dB below the lower
// threshold so that the quiet a threshold separates stays visible.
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

std::string TimeLabel(double seconds, double step) {
    char text[32];
    if (seconds >= 60.0) {
        int minutes = static_cast<int>(seconds / 60.0);
        double rest = seconds - minutes * 60.0;
        std::snprintf(text, sizeof text, step < 1.0 ? "%d:%04.1f" : "%d:%02.0f", minutes, rest);
    } else {
        std::snprintf(text, sizeof text, step < 1.0 ? "%.2fs" : "%.0fs", seconds);
    }
    return text;
}

} // namespace

std::string RenderPlotSvg(const PlotInput& input) {
    const double plotWidth = kPlotColumns;
    const double plotHeight = kPlotHeight - kTop - kBottom;
    const double top = kTop;
    const double left = kLeft;
    double lowest = std::min(input.startDb, input.endDb);
    LevelScale scale{
        std::clamp(std::floor((std::isfinite(lowest) ? lowest : -84.0) / 12.0) * 12.0 - 12.0, -240.0, -24.0),
        top + plotHeight / 2.0, plotHeight / 2.0};
    double frames = std::max<double>(static_cast<double>(input.dataFrames), 1.0);
    auto frameX = [&](int64_t frame) { return left + plotWidth * static_cast<double>(frame) / frames; };

    std::string svg;
    AppendFormat(svg,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                 "font-family=\"sans-serif\" font-size=\"12\">\n",
                 kPlotWidth, kPlotHeight, kPlotWidth, kPlotHeight);
    AppendFormat(svg, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", kPlotWidth, kPlotHeight);
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"18\" font-size=\"14\" font-weight=\"bold\">" +
           EscapeXml(ShownTitle(input.title)) + "</text>\n";
    AppendFormat(svg,
                 "<text x=\"%d\" y=\"34\" fill=\"#555555\">%d pieces (shaded); start threshold %.2f dB "
                 "(green), end threshold %.2f dB (red)</text>\n",
                 kLeft, static_cast<int>(input.pieces.size()), static_cast<double>(input.startDb),
                 static_cast<double>(input.endDb));
    AppendFormat(svg,
                 "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"#f6f6f6\" stroke=\"#bbbbbb\"/>\n",
                 left, top, plotWidth, plotHeight);

    // Pieces first, so the waveform and the lines lie on top of the shading.
    int number = 1;
    for (const FrameRange& piece : input.pieces) {
        double x0 = frameX(piece.start);
        double x1 = std::max(frameX(RegionEnd(piece, input.dataFrames)), x0 + 1.0);
        AppendFormat(
            svg,
            "<rect class=\"region\" x=\"%.2f\" y=\"%g\" width=\"%.2f\" height=\"%g\" fill=\"#3d7fd6\" "
            "fill-opacity=\"0.22\"><title>piece %d</title></rect>\n",
            x0, top, x1 - x0, plotHeight, number);
        AppendFormat(svg,
                     "<text class=\"region-number\" x=\"%.2f\" y=\"%g\" text-anchor=\"middle\" "
                     "font-size=\"10\" fill=\"#1d4f96\">%d</text>\n",
                     (x0 + x1) / 2.0, top + 11.0, number);
        ++number;
    }

    svg += "<path class=\"waveform\" fill=\"none\" stroke=\"#2c3e50\" stroke-width=\"1\" d=\"";
    for (size_t c = 0; c < input.columns.size(); ++c) {
        double x = left + static_cast<double>(c) + 0.5;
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

    struct Line {
        const char* cls;
        const char* colour;
        const char* name;
        float db;
    };
    const Line lines[] = {{"threshold-start", "#1a9a3a", "start", input.startDb},
                          {"threshold-end", "#d0342c", "end", input.endDb}};
    int row = 0;
    for (const Line& line : lines) {
        double magnitude = std::pow(10.0, static_cast<double>(line.db) / 20.0);
        double yUp = scale.Y(magnitude);
        double yDown = scale.Y(-magnitude);
        AppendFormat(svg,
                     "<path class=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" "
                     "stroke-dasharray=\"6 6\" stroke-dashoffset=\"%d\" d=\"M%g %.1fH%g M%g %.1fH%g\"/>\n",
                     line.cls, line.colour, row * 6, left, yUp, left + plotWidth, left, yDown,
                     left + plotWidth);
        // Dashes of the two lines alternate, so equal thresholds still show both colours. The
        // start label goes above the upper line, the end label below the lower one, so that
        // equal thresholds do not print on top of each other.
        double labelY = row == 0 ? yUp - 4.0 : yDown + 13.0;
        AppendFormat(svg, "<text x=\"%g\" y=\"%.1f\" text-anchor=\"end\" fill=\"%s\">%s %.2f dB</text>\n",
                     left + plotWidth - 4.0, labelY, line.colour, line.name, static_cast<double>(line.db));
        ++row;
    }

    // The dB scale on the left, mirrored like the waveform.
    for (double db = 0.0; db >= scale.floorDb; db -= (scale.floorDb <= -120.0 ? 48.0 : 24.0)) {
        double magnitude = std::pow(10.0, db / 20.0);
        for (double sign : {1.0, -1.0}) {
            if (db == scale.floorDb && sign < 0.0) {
                continue;
            }
            double y = scale.Y(sign * magnitude);
            if (db == scale.floorDb) {
                y = scale.centre;
            }
            AppendFormat(svg,
                         "<text x=\"%g\" y=\"%.1f\" text-anchor=\"end\" fill=\"#555555\" font-size=\"10\">"
                         "%.0f dB</text>\n",
                         left - 6.0, y + 3.5, db);
        }
    }

    // The time axis.
    double seconds = input.sampleRate == 0
                         ? 0.0
                         : static_cast<double>(input.dataFrames) / static_cast<double>(input.sampleRate);
    if (seconds > 0.0) {
        double step = NiceStep(seconds, 10);
        for (double t = 0.0; t <= seconds + step * 1e-9; t += step) {
            double x = left + plotWidth * t / seconds;
            AppendFormat(svg, "<path stroke=\"#999999\" d=\"M%.1f %gV%g\"/>\n", x, top + plotHeight,
                         top + plotHeight + 5.0);
            AppendFormat(svg,
                         "<text x=\"%.1f\" y=\"%g\" text-anchor=\"middle\" fill=\"#555555\" font-size=\"10\">"
                         "%s</text>\n",
                         x, top + plotHeight + 17.0, TimeLabel(t, step).c_str());
        }
    }
    svg += "</svg>\n";
    return svg;
}
