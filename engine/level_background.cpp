#include "level_background.h"

#include "level_constants.h"
#include "level_pauses.h"

#include <array>
#include <cmath>
#include <limits>

namespace levels {

namespace {

// The magnitude of a normal noise of unit deviation that `p` of its samples stay under.
double MagnitudeBelow(double p) {
    double low = 0.0;
    double high = 12.0;
    for (int i = 0; i < 60; ++i) {
        const double middle = (low + high) / 2.0;
        (std::erf(middle / std::sqrt(2.0)) < p ? low : high) = middle;
    }
    return low;
}

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// For the largest of `independent` samples: how far its upper tenth lies above its lower one,
// and how far the level that kBackgroundQuantile of the samples stay under lies above its
// median, in dB.
struct PeakShape {
    double spreadDb;
    double aboveMedianDb;
};

PeakShape ShapeOf(double independent) {
    const auto peakBelow = [&](double p) { return MagnitudeBelow(std::pow(p, 1.0 / independent)); };
    return {Db(peakBelow(kUpperTenth) / peakBelow(1.0 - kUpperTenth)),
            Db(MagnitudeBelow(kBackgroundQuantile) / peakBelow(0.5))};
}

// The shapes for one to 4096 independent frames in a window, by halves of an octave: the peaks
// spread less the more there are.
constexpr size_t kShapes = 25;
const std::array<PeakShape, kShapes>& Shapes() {
    static const std::array<PeakShape, kShapes> shapes = [] {
        std::array<PeakShape, kShapes> made{};
        for (size_t step = 0; step < kShapes; ++step) {
            made[step] = ShapeOf(std::pow(2.0, static_cast<double>(step) / 2.0));
        }
        return made;
    }();
    return shapes;
}

} // namespace

float BackgroundFrameLevel(std::vector<float>& windows) {
    if (windows.size() < kFewestBackgroundWindows) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const double spread = static_cast<double>(Quantile(windows, kUpperTenth)) -
                          static_cast<double>(Quantile(windows, 1.0 - kUpperTenth));
    const double median = Quantile(windows, 0.5);
    const std::array<PeakShape, kShapes>& shapes = Shapes();
    if (spread >= shapes.front().spreadDb) {
        return static_cast<float>(median + shapes.front().aboveMedianDb);
    }
    for (size_t step = 1; step < kShapes; ++step) {
        const PeakShape& fewer = shapes[step - 1];
        const PeakShape& more = shapes[step];
        if (spread >= more.spreadDb) {
            const double t = (fewer.spreadDb - spread) / (fewer.spreadDb - more.spreadDb);
            return static_cast<float>(median + fewer.aboveMedianDb +
                                      t * (more.aboveMedianDb - fewer.aboveMedianDb));
        }
    }
    return static_cast<float>(median + shapes.back().aboveMedianDb);
}

} // namespace levels
