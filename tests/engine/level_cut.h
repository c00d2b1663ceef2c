#pragma once

#include "level_analysis.h"
#include "region_scanner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A 16-bit mono take at 44.1 kHz, its levels chosen and cut as a run with nothing given does.
namespace levelcut {

constexpr uint32_t kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
const SampleLayout kMono16 = MakeSampleLayout(16, 1, 1);

// The level below which 99.9 % of the frames of `room` lie.
inline double RareDb(std::vector<double> room) {
    for (double& value : room) {
        value = std::fabs(value);
    }
    std::sort(room.begin(), room.end());
    return 20.0 * std::log10(room[room.size() * 999 / 1000] / 32767.0);
}

struct Cut {
    LevelReport report;
    std::vector<FrameRange> regions;
};

inline Cut Analyze(const std::vector<int16_t>& samples) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    const auto frames = static_cast<int64_t>(samples.size());
    LevelAnalyzer analyzer(kMono16, kRate);
    analyzer.Add(bytes, frames);
    Cut cut{analyzer.Report(FixedParameters()), {}};
    RegionScanner scanner(cut.report.suggested, kMono16, nullptr);
    scanner.FollowThresholds(cut.report.steps);
    scanner.Feed(bytes, frames);
    scanner.Finish();
    cut.regions = scanner.Regions();
    return cut;
}

} // namespace levelcut
