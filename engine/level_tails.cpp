#include "level_tails.h"

#include "level_constants.h"
#include "threshold_steps.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace levels {

namespace {

// A window's level in a scale in which a tail's peaks and the background's add up: amplitudes
// (`adding` 1) for a steady tone, whose crests meet the background's, powers (2) for a noisy
// tail such as a room's reverberation.
double Scaled(float db, double adding) {
    return std::pow(10.0, static_cast<double>(db) * adding / 20.0);
}

// The quiet a tail sinks into: the last second of the pause before the sound or the later half
// of the pause after it (at most a second), whichever is the quieter (the other may still hold
// the tail of the sound before, or a car).
std::vector<float> Background(const TailWindows& windows, const TailSound& sound, const WindowPause& before,
                              const WindowPause& after) {
    const std::vector<float>& db = windows.db;
    const auto lastOf = [&](const WindowPause& pause, size_t most) {
        const size_t take = std::min(most, pause.last - pause.first);
        return std::vector<float>(db.begin() + static_cast<std::ptrdiff_t>(pause.last - take),
                                  db.begin() + static_cast<std::ptrdiff_t>(pause.last));
    };
    std::vector<float> later = lastOf(after, std::min(windows.second, (after.last - after.first) / 2));
    if (before.last > sound.first || before.first >= before.last) {
        return later;
    }
    std::vector<float> earlier = lastOf(before, windows.second);
    if (later.empty()) {
        return earlier;
    }
    std::vector<float> a = earlier;
    std::vector<float> b = later;
    return Quantile(a, 0.5) <= Quantile(b, 0.5) ? earlier : later;
}

// The value below which a fraction `p` of the largest of `n` independent magnitudes of a normal
// variable of unit spread lie.
double LargestOf(double p, double n) {
    const double u = (1.0 + std::pow(p, 1.0 / n)) / 2.0;
    double low = 0.0;
    double high = 12.0;
    for (int k = 0; k < 60; ++k) {
        const double mid = (low + high) / 2.0;
        (0.5 * std::erfc(-mid / std::sqrt(2.0)) < u ? low : high) = mid;
    }
    return (low + high) / 2.0;
}

// For the largest of `n` independent magnitudes: how far their median lies over their quieter
// tenth (the fewer there are, the wider their peaks spread), and how far the level that one
// frame in a thousand passes lies over that median, in dB.
struct PeakShape {
    double spreadDb;
    double rareAboveMedianDb;
};

PeakShape ShapeOf(double n) {
    const double median = LargestOf(0.5, n);
    return {20.0 * std::log10(median / LargestOf(kRareSpreadFraction, n)),
            20.0 * std::log10(LargestOf(kRareFrame, 1.0) / median)};
}

// The shapes for one to 4096 independent frames in a window, by eighths of an octave, worked out
// once.
constexpr int kShapesPerOctave = 8;
constexpr size_t kShapes = 12 * kShapesPerOctave + 1;
const std::array<PeakShape, kShapes>& Shapes() {
    static const std::array<PeakShape, kShapes> shapes = [] {
        std::array<PeakShape, kShapes> made{};
        for (size_t step = 0; step < kShapes; ++step) {
            made[step] = ShapeOf(std::exp2(static_cast<double>(step) / kShapesPerOctave));
        }
        return made;
    }();
    return shapes;
}

// The background's 99.9th percentile frame level, from its windows' peaks: a noise whose frames
// are independent has peaks close together, one whose frames follow each other slowly (brown
// noise, rumble) has peaks that spread as widely as its frames. How far the quieter peaks lie
// under their median tells how many independent frames a window holds (no more than the window
// has); the louder ones may hold the tail or a car.
float RareFrameLevel(std::vector<float>& background, int64_t windowFrames) {
    const float median = Quantile(background, 0.5);
    const double spread = static_cast<double>(median - Quantile(background, kRareSpreadFraction));
    const std::array<PeakShape, kShapes>& shapes = Shapes();
    const size_t most =
        std::min(kShapes - 1,
                 static_cast<size_t>(std::floor(
                     std::log2(static_cast<double>(std::max<int64_t>(windowFrames, 1))) * kShapesPerOctave)));
    double above = shapes[most].rareAboveMedianDb;
    if (spread >= shapes.front().spreadDb) {
        above = shapes.front().rareAboveMedianDb;
    } else {
        for (size_t step = 1; step <= most; ++step) {
            const PeakShape& fewer = shapes[step - 1];
            const PeakShape& more = shapes[step];
            if (spread >= more.spreadDb) {
                const double t = (fewer.spreadDb - spread) / (fewer.spreadDb - more.spreadDb);
                above = fewer.rareAboveMedianDb + t * (more.rareAboveMedianDb - fewer.rareAboveMedianDb);
                break;
            }
        }
    }
    return median + static_cast<float>(above);
}

// A straight line through a tail's clean level in dB against windows, and how far the levels lie
// from it.
struct Line {
    double at = 0.0;     // the level at window 0
    double slope = 0.0;  // dB a window
    double spread = 0.0; // root mean square of the residuals, dB
    size_t count = 0;
};

Line Fit(const std::vector<double>& ts, const std::vector<double>& ys) {
    Line line;
    line.count = ts.size();
    if (line.count < 2) {
        return line;
    }
    const double n = static_cast<double>(line.count);
    double mt = 0.0, my = 0.0;
    for (size_t k = 0; k < ts.size(); ++k) {
        mt += ts[k] / n;
        my += ys[k] / n;
    }
    double stt = 0.0, sty = 0.0;
    for (size_t k = 0; k < ts.size(); ++k) {
        stt += (ts[k] - mt) * (ts[k] - mt);
        sty += (ts[k] - mt) * (ys[k] - my);
    }
    line.slope = stt > 0.0 ? sty / stt : 0.0;
    line.at = my - line.slope * mt;
    double squares = 0.0;
    for (size_t k = 0; k < ts.size(); ++k) {
        const double residual = ys[k] - (line.at + line.slope * ts[k]);
        squares += residual * residual;
    }
    line.spread = std::sqrt(squares / n);
    return line;
}

// How a tail is followed: from its last window this far above the room, while the mix stays
// this far above it, its levels added as `adding` says.
struct Reading {
    float topDb;
    float reliableDb;
    double adding;
};

// The tail's clean level, the room taken out of the mix (its level over a few windows), from
// `first` while the mix stays clearly above the room, fitted with a line.
Line FitTail(const std::vector<float>& db, size_t first, size_t last, float roomDb, const Reading& reading) {
    const double room = Scaled(roomDb, reading.adding);
    const size_t half = kTailSmoothWindows / 2;
    std::vector<double> ts;
    std::vector<double> ys;
    for (size_t i = first; i < last; ++i) {
        const size_t from = std::max(first, i >= half ? i - half : 0);
        const size_t to = std::min(last, i + half + 1);
        double sum = 0.0;
        for (size_t j = from; j < to; ++j) {
            sum += Scaled(db[j], reading.adding);
        }
        sum /= static_cast<double>(to - from);
        if (sum < room * Scaled(reading.reliableDb, reading.adding)) {
            break;
        }
        ts.push_back(static_cast<double>(i));
        ys.push_back(20.0 / reading.adding * std::log10(sum - room));
    }
    return Fit(ts, ys);
}

// The line through the tail of the windows [first, last) and the window it starts at (`last`
// for none): read as a tone's first, whose levels lie close to the line, else as a noisy one's.
std::pair<Line, size_t> TailLine(const std::vector<float>& db, size_t first, size_t last, size_t next,
                                 float roomDb) {
    const auto topAbove = [&](float aboveDb) {
        for (size_t i = last; i-- > first;) {
            if (db[i] >= roomDb + aboveDb) {
                return i;
            }
        }
        return last;
    };
    const Reading tone{kTailTopDb, kTailReliableDb, kTailToneAdding};
    const Reading noise{kTailNoiseTopDb, kTailNoiseReliableDb, kTailNoiseAdding};
    size_t top = topAbove(tone.topDb);
    if (top == last) {
        return {Line{}, last};
    }
    Line line = FitTail(db, top, next, roomDb, tone);
    if (!(line.spread < kTailToneSpreadDb)) {
        top = topAbove(noise.topDb);
        line = top == last ? Line{} : FitTail(db, top, next, roomDb, noise);
    }
    return {line, top};
}

} // namespace

std::optional<SlowTail> FindSlowTail(const TailWindows& windows, const TailSound& sound,
                                     const WindowPause& before, const WindowPause& after) {
    const std::vector<float>& db = windows.db;
    if (after.first < sound.last || after.last > sound.next || after.last <= after.first) {
        return std::nullopt;
    }
    std::vector<float> background = Background(windows, sound, before, after);
    if (background.empty()) {
        return std::nullopt;
    }
    const float room = Quantile(background, kQuietFraction);
    const float rare = RareFrameLevel(background, windows.windowFrames);
    const float quiet = Quantile(background, kTailQuietFraction);
    const auto [line, top] = TailLine(db, sound.first, sound.last, sound.next, room);
    const double second = static_cast<double>(windows.second);
    const double perSecond = line.slope * second;
    if (top == sound.last || static_cast<double>(line.count) < second * kTailLeastSeconds ||
        line.spread > kTailSpreadDb ||
        !(perSecond < -kTailFlattestDbPerSecond && perSecond > -kTailSteepestDbPerSecond)) {
        return std::nullopt;
    }
    // It ends where its clean level meets the background's rare frames, or 50 dB under its peak.
    const float target = std::max(rare, sound.peakDb - kSoundRangeDb);
    const double crossing = std::max(static_cast<double>(top), (target - line.at) / line.slope);
    const int64_t w = windows.windowFrames;
    const auto frame = static_cast<int64_t>(std::llround((crossing + 0.5) * static_cast<double>(w)));
    const int64_t nextFrame = static_cast<int64_t>(sound.next) * w;
    const auto endFrames = static_cast<int64_t>(kEndSeconds * second * static_cast<double>(w));
    if (frame + endFrames >= nextFrame) {
        return std::nullopt;
    }
    SlowTail tail;
    tail.fromFrame = static_cast<int64_t>(top) * w;
    tail.frame = frame;
    tail.dbPerSecond = static_cast<float>(perSecond);
    tail.lowDb = std::min(quiet, target) - kTailBelowQuietDb;
    tail.highDb = PeakOf(db, static_cast<size_t>(frame / w), sound.next) + kStartMarginDb;
    return tail;
}

namespace {} // namespace

void EndTailAt(const SlowTail& tail, int64_t nextFrame, std::vector<ThresholdStep>& steps) {
    SplitAt(tail.fromFrame, steps);
    SplitAt(tail.frame, steps);
    SplitAt(nextFrame, steps);
    for (ThresholdStep& step : steps) {
        if (step.frame >= tail.fromFrame && step.frame < tail.frame) {
            step.endDb = std::min(step.endDb, tail.lowDb);
        } else if (step.frame >= tail.frame && step.frame < nextFrame) {
            step.endDb = std::max(step.endDb, tail.highDb);
            step.startDb = std::max(step.startDb, tail.highDb);
        }
    }
}

} // namespace levels
