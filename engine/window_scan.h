#pragma once

// The scan after a measuring pass: the measuring pass keeps the loudest frame of every window
// of the data, and the scan reads again only the windows in which the scanner's state can
// change, passing over the others as what their loudest frame says they are. It finds exactly
// the regions that feeding the scanner every frame finds.

#include "region_scanner.h"
#include "sample_layout.h"
#include "split_parameters.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// The windows holding a frame whose level a window's loudest level may leave out: float samples
// that are infinite or not a number, or so large (2^127 and above) that a mean of two overflows.
// Found as the measuring pass reads the data; any other frame's level is a number it bounds.
class UnboundedWindows {
public:
    UnboundedWindows() = default;
    UnboundedWindows(const SampleLayout& layout, int64_t windowFrames);

    // The next `count` whole frames.
    void Add(const uint8_t* frames, int64_t count);
    // The windows that `count` frames from frame `firstFrame` on reach, appended to `windows` in
    // order; for stretches measured apart, on any thread.
    void Find(int64_t firstFrame, const uint8_t* frames, int64_t count, std::vector<int64_t>& windows) const;
    // Windows found apart, in any order.
    void Include(const std::vector<int64_t>& windows);
    // In order, each once.
    const std::vector<int64_t>& Windows() const { return windows_; }

private:
    SampleLayout layout_;
    int64_t windowFrames_ = 1;
    int64_t frame_ = 0;
    std::vector<int64_t> windows_;
};

// The windows that `unbounded` does not bound in stretches measured on several threads at once,
// gathered from all of them; included into it once the reading is whole.
class WindowsFound {
public:
    explicit WindowsFound(UnboundedWindows& unbounded) : unbounded_(unbounded) {}

    // The windows of `count` frames from frame `firstFrame` on; on any thread.
    void Find(int64_t firstFrame, const uint8_t* frames, int64_t count);
    void Include() { unbounded_.Include(found_); }

private:
    UnboundedWindows& unbounded_;
    std::mutex mutex_;
    std::vector<int64_t> found_;
};

// What the measuring pass knows of the data: the loudest frame's level of each whole window of
// `windowFrames` frames from the first (LevelAnalyzer's), and the windows it does not bound.
struct WindowLevels {
    const std::vector<float>& peaks;
    int64_t windowFrames;
    const std::vector<int64_t>& unbounded;
};

// Reads `size` bytes at `offset` from the data's first byte into `bytes`; false when they are
// not all there.
using DataReader = std::function<bool(uint64_t offset, size_t size, uint8_t* bytes)>;

// Scans data of `dataBytes` bytes in `layout` with `scanner`, which was made with `parameters`
// and follows `steps` (none for one pair), reading through `read` only what it must. The scanner
// is then where feeding it every frame (and the part of a frame the data may end in) leaves it,
// but for its ticks, and unless it stopped; Finish is the caller's. False when a read failed.
bool ScanWindows(RegionScanner& scanner, const SplitParameters& parameters,
                 const std::vector<ThresholdStep>& steps, const SampleLayout& layout, uint64_t dataBytes,
                 const WindowLevels& levels, const DataReader& read);

// The bounds ScanWindows puts on the level of every frame of a window from its loudest level,
// which leave room for a loudest level found a little off the exact one (the sum of two 16-bit
// samples at full scale, the last bit of a 24-bit mean): every frame's level is at most `Above`,
// and the loudest at least `Below`.
float LevelAbove(float peak);
float LevelBelow(float peak);
