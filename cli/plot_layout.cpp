#include "plot_layout.h"

#include "piece_plan.h"

#include <cstdint>
#include <cstdio>

namespace plot_layout {

namespace {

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

} // namespace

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

namespace {

// The numbers above the shading. Numbers are 10 px DejaVu-like digits, about 0.64 em each.
const double kNumberDigit = 6.4;
const double kNumberGap = 5.0;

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

} // namespace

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

namespace {

// Lines closer than this are moved apart about their middle, so that equal or nearly equal
// thresholds are still two lines; the labels give the exact levels.
const double kLineGap = 4.0;
// Height of one label row in the margin.
const double kLabelRow = 14.0;

} // namespace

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

} // namespace plot_layout
