#pragma once

#include "level_analysis.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>

// Where the frames to measure are: streams of the input, one for each thread (reads move a
// stream's position), and the data's place in it.
struct MeasureSource {
    // A stream of its own over the input; null when none could be opened.
    std::function<std::unique_ptr<std::istream>()> open;
    uint64_t dataOffset = 0;
    // Whole frames of the data.
    int64_t frames = 0;
};

// Measures all frames of `source` into `analyzer` on up to `threads` threads: each takes
// stretches of whole windows in turn and measures them apart, reading a block at a time (a few
// MiB per thread at most), and the stretches are merged in order, so the levels are those of
// one pass to the bit. `stop` is polled before every block, `progress` is told the frames
// measured so far (from any thread, one call at a time). False, with nothing merged, when it
// was stopped (`stopped`), a stream could not be opened or the data ended early. `each`, when
// given, is shown every block as it is measured, with the index of its first frame, on the
// thread that measures it.
using MeasuredBlock = std::function<void(int64_t firstFrame, const uint8_t* frames, int64_t count)>;
bool MeasureOnThreads(LevelAnalyzer& analyzer, const MeasureSource& source, size_t threads,
                      const std::function<bool()>& stop, const std::function<void(int64_t)>& progress,
                      bool& stopped, const MeasuredBlock& each = nullptr);
