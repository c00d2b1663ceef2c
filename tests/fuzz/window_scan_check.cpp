/*
 * Measures the data once, then scans it with two RegionScanners that share parameters, threshold
 * steps and tick interval. One is fed every frame in order; the other is driven by ScanWindows,
 * which uses the measured window levels and fetches bytes through a callback. Their regions must
 * be equal. CheckWindowScan prepares four runs with different windows, thresholds and durations
 * and stops at the first fault. Block sizes and drawn settings come from the seed alone, so an
 * input replays identically.
 */
#include "window_scan_check.h"

#include "window_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A linear congruential step, relying on unsigned wraparound. The low bits of such a generator
// repeat quickly, so only the top 31 are returned. Each call advances the state, so adding or
// reordering calls changes all later draws.
uint64_t Next(uint64_t& state) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 33;
}

std::string Describe(const std::vector<FrameRange>& regions) {
    std::string text;
    for (const FrameRange& region : regions) {
        char item[64];
        std::snprintf(item, sizeof item, " [%lld %lld]", static_cast<long long>(region.start),
                      static_cast<long long>(region.count));
        text += item;
    }
    return text.empty() ? " none" : text;
}

} // namespace

WindowScanOutcome CompareWindowScan(const uint8_t* data, uint64_t dataBytes, const SampleLayout& layout,
                                    uint32_t rate, const WindowScanRun& run) {
    WindowScanOutcome outcome;
    const int64_t frameBytes = layout.frameBytes;
    if (frameBytes <= 0) {
        // No frame size means nothing to compare: the outcome has no fault, and the divisions
        // below are not reached.
        return outcome;
    }
    // For example, 10 bytes in frames of 4 give 2 whole frames and a partial one of 2 bytes.
    const int64_t frames = static_cast<int64_t>(dataBytes / static_cast<uint64_t>(frameBytes));
    const int64_t partial = static_cast<int64_t>(dataBytes % static_cast<uint64_t>(frameBytes));
    uint64_t state = run.seed;

    // The measuring pass, in blocks of uneven sizes.
    LevelAnalyzer analyzer(layout, run.windowRate != 0 ? run.windowRate : rate);
    // It takes its window length from the analyzer, because ScanWindows gets the findings of both
    // under a single window size.
    UnboundedWindows unbounded(layout, analyzer.WindowFrames());
    for (int64_t at = 0; at < frames;) {
        // Blocks hold 1 to 700 frames, cut to what is left. The 1 guarantees progress, and the
        // partial frame is never measured.
        const int64_t block = std::min<int64_t>(frames - at, 1 + static_cast<int64_t>(Next(state) % 700));
        analyzer.Add(data + at * frameBytes, block);
        unbounded.Add(data + at * frameBytes, block);
        at += block;
    }
    const LevelReport report = analyzer.Report(run.fixed);
    const SplitParameters& parameters = report.suggested;
    // Steps given by the run replace the report's, even when the given list is empty.
    const std::vector<ThresholdStep> steps = run.steps ? *run.steps : report.steps;
    // Drawn once, from 1 to 2000, and used for both scanners so that they differ only in how they
    // are fed.
    const int64_t tickInterval = 1 + static_cast<int64_t>(Next(state) % 2000);

    // Every frame, in blocks of uneven sizes.
    RegionScanner full(parameters, layout, nullptr, tickInterval);
    full.FollowThresholds(steps);
    for (int64_t at = 0; at < frames;) {
        const int64_t block = std::min<int64_t>(frames - at, 1 + static_cast<int64_t>(Next(state) % 500));
        full.Feed(data + at * frameBytes, block);
        at += block;
    }
    // The partial frame has to follow the last whole one and come before Finish.
    if (partial > 0) {
        full.FeedPartialFrame(data + frames * frameBytes, partial);
    }
    full.Finish();

    RegionScanner windowed(parameters, layout, nullptr, tickInterval);
    windowed.FollowThresholds(steps);
    const WindowLevels known{analyzer.WholeWindowPeaks(), analyzer.WindowFrames(), unbounded.Windows()};
    const bool read = ScanWindows(windowed, parameters, steps, layout, dataBytes, known,
                                  [&](uint64_t offset, size_t size, uint8_t* bytes) {
                                      // The offset is tested first so that the subtraction cannot
                                      // wrap, and the two are not added because their sum could
                                      // overflow.
                                      if (offset > dataBytes || size > dataBytes - offset) {
                                          return false;
                                      }
                                      std::memcpy(bytes, data + offset, size);
                                      // Counts bytes per request, so a range fetched twice is
                                      // counted twice.
                                      outcome.bytesRead += size;
                                      return true;
                                  });
    // Taken before Finish, so that it shows how far the window scan itself got. With 2 whole
    // frames and a partial one, it must be 3.
    const int64_t scanned = windowed.Frame();
    windowed.Finish();
    // The regions reported are those of the full scan, even when the window scan disagrees.
    outcome.regions = full.Regions();
    char text[200];
    if (!read) {
        outcome.fault = "the window scan read outside the data";
    } else if (scanned != frames + (partial > 0 ? 1 : 0)) {
        std::snprintf(text, sizeof text, "the window scan ended at frame %lld of %lld",
                      static_cast<long long>(scanned), static_cast<long long>(frames));
        outcome.fault = text;
    } else if (windowed.Regions().size() != full.Regions().size() ||
               !std::equal(full.Regions().begin(), full.Regions().end(), windowed.Regions().begin(),
                           [](const FrameRange& a, const FrameRange& b) {
                               // The sizes are compared before this runs, because std::equal with
                               // only a start for the second range would read past the end of a
                               // shorter one.
                               return a.start == b.start && a.count == b.count;
                           })) {
        std::snprintf(
            text, sizeof text,
            "with windows of %lld frames, start %g dB, end %g dB, lengths %d/%d, sound %d, %zu steps:",
            static_cast<long long>(analyzer.WindowFrames()), static_cast<double>(parameters.startDb),
            static_cast<double>(parameters.endDb), static_cast<int>(parameters.startLength),
            static_cast<int>(parameters.endLength), static_cast<int>(parameters.minSound), steps.size());
        // The region lists have no length limit, so they are appended to a string and not printed
        // into the fixed buffer.
        outcome.fault = std::string(text) + " every frame finds" + Describe(full.Regions()) +
                        ", the window scan" + Describe(windowed.Regions());
    }
    return outcome;
}

std::string CheckWindowScan(const uint8_t* data, uint64_t dataBytes, const SampleLayout& layout,
                            uint32_t rate, float startDb, float endDb, int32_t startLength, int32_t endLength,
                            int32_t minSound, uint64_t seed) {
    // Setting the lowest bit means that seeds 6 and 7 give the same runs.
    uint64_t state = seed | 1;
    // At least 1, to avoid dividing by zero. With such a layout each comparison below returns
    // without a fault.
    const int64_t frameBytes = std::max<int64_t>(layout.frameBytes, 1);
    const int64_t frames = static_cast<int64_t>(dataBytes / static_cast<uint64_t>(frameBytes));
    std::vector<WindowScanRun> runs(4);
    for (WindowScanRun& run : runs) {
        // Windows of 1 to 32 frames, so that a small input has many.
        run.windowRate = static_cast<uint32_t>(100 * (1 + Next(state) % 32));
        run.seed = Next(state) | 1;
    }
    // Chosen from the levels, with the durations given.
    runs[0].fixed.startLength = startLength;
    runs[0].fixed.endLength = endLength;
    // The thresholds stay unset in this run, which is what leaves them to be chosen from the
    // levels.
    runs[0].fixed.minSound = minSound;
    // Fixed.
    runs[1].fixed = runs[0].fixed;
    runs[1].fixed.startDb = startDb;
    runs[1].fixed.endDb = endDb;
    // Everything chosen, at the data's own rate.
    runs[2].windowRate = rate;
    // The given pair at first, then pairs drawn along the data, with durations drawn.
    runs[3].fixed = runs[1].fixed;
    // These overwrite the durations copied from run 1, and 0 is among the values drawn.
    runs[3].fixed.startLength = static_cast<int32_t>(Next(state) % 200);
    runs[3].fixed.endLength = static_cast<int32_t>(Next(state) % 200);
    runs[3].fixed.minSound = static_cast<int32_t>(Next(state) % 100);
    std::vector<ThresholdStep> steps{{0, startDb, endDb}};
    for (int64_t frame = 0; frame < frames;) {
        // Advancing by 1 to 400 frames keeps the steps in strictly rising order. The last one lies
        // at or past the end: with 100 frames and a first advance of 250, it stands at 250.
        frame += 1 + static_cast<int64_t>(Next(state) % 400);
        // Thresholds run from 0 to -99.9 dB in tenths. The two are drawn separately, so the end
        // threshold may be above the start. A braced list is evaluated left to right, which keeps
        // the draws in a fixed order.
        steps.push_back({frame, -static_cast<float>(Next(state) % 1000) / 10.0f,
                         -static_cast<float>(Next(state) % 1000) / 10.0f});
    }
    runs[3].steps = steps;
    for (const WindowScanRun& run : runs) {
        const WindowScanOutcome outcome = CompareWindowScan(data, dataBytes, layout, rate, run);
        if (!outcome.fault.empty()) {
            return outcome.fault;
        }
    }
    return "";
}
