#include "window_scan.h"

#include "frame_classifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The data is read again in stretches of at least this many bytes: the windows that must be read
// come in clusters, around the starts and ends of sounds.
constexpr size_t kReadStretch = 1 << 13;

// The end level from each step's frame on, for asking whether a window holds a loud frame.
class EndLevels {
public:
    EndLevels(const SplitParameters& parameters, const std::vector<ThresholdStep>& steps) {
        frames_.push_back(std::numeric_limits<int64_t>::min());
        levels_.push_back(LinearLevel(parameters.endDb));
        for (const ThresholdStep& step : steps) {
            frames_.push_back(step.frame);
            levels_.push_back(LinearLevel(step.endDb));
        }
    }

    // The highest end level of the frames from `first` up to `end`: the step in force at
    // `first` and those that begin before `end` (a NaN one makes no frame loud, and no window).
    float Highest(int64_t first, int64_t end) const {
        size_t k =
            static_cast<size_t>(std::upper_bound(frames_.begin(), frames_.end(), first) - frames_.begin()) -
            1;
        float highest = levels_[k];
        for (++k; k < frames_.size() && frames_[k] < end; ++k) {
            highest = std::isnan(levels_[k]) ? levels_[k] : std::max(highest, levels_[k]);
        }
        return highest;
    }

private:
    std::vector<int64_t> frames_;
    std::vector<float> levels_;
};

// The data's bytes as the scan asks for them, read in stretches.
class DataStretch {
public:
    DataStretch(const DataReader& read, uint64_t dataBytes) : read_(read), dataBytes_(dataBytes) {}

    // `size` bytes at `offset`, or null when they could not be read.
    const uint8_t* Get(uint64_t offset, size_t size) {
        if (offset < start_ || offset + size > start_ + bytes_.size()) {
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(std::max(size, kReadStretch), dataBytes_ - offset));
            bytes_.resize(want);
            start_ = offset;
            if (!read_(offset, want, bytes_.data())) {
                bytes_.clear();
                return nullptr;
            }
        }
        return bytes_.data() + (offset - start_);
    }

private:
    const DataReader& read_;
    uint64_t dataBytes_;
    uint64_t start_ = 0;
    std::vector<uint8_t> bytes_;
};

} // namespace

float LevelAbove(float peak) {
    return peak * (1.0f + 1.0f / 1024.0f);
}

float LevelBelow(float peak) {
    return peak * (1.0f - 1.0f / 1024.0f);
}

UnboundedWindows::UnboundedWindows(const SampleLayout& layout, int64_t windowFrames)
    : layout_(layout), windowFrames_(std::max<int64_t>(windowFrames, 1)) {}

void UnboundedWindows::Find(int64_t firstFrame, const uint8_t* frames, int64_t count,
                            std::vector<int64_t>& windows) const {
    if (layout_.encoding != SampleEncoding::Float32 || layout_.frameBytes <= 0) {
        return;
    }
    // The samples FrameLevel reads: the first, and with two channels the second.
    const int samples = layout_.channels == 2 ? 2 : 1;
    if (layout_.frameBytes == 4 * samples) {
        // Every sample of the block is one of those: first whether any has an exponent of 254 or
        // 255, which carries into the top bit, in a loop the compiler vectorises.
        uint32_t carried = 0;
        for (int64_t k = 0; k < count * samples; ++k) {
            uint32_t bits;
            std::memcpy(&bits, frames + k * 4, sizeof bits);
            carried |= (bits & 0x7F000000u) + 0x01000000u;
        }
        if ((carried & 0x80000000u) == 0) {
            return;
        }
    }
    for (int64_t k = 0; k < count; ++k) {
        for (int s = 0; s < samples; ++s) {
            uint32_t bits;
            std::memcpy(&bits, frames + k * layout_.frameBytes + s * 4, sizeof bits);
            if ((bits & 0x7F800000u) >= 0x7F000000u) {
                const int64_t window = (firstFrame + k) / windowFrames_;
                if (windows.empty() || windows.back() != window) {
                    windows.push_back(window);
                }
            }
        }
    }
}

void UnboundedWindows::Add(const uint8_t* frames, int64_t count) {
    Find(frame_, frames, count, windows_);
    frame_ += count;
}

void WindowsFound::Find(int64_t firstFrame, const uint8_t* frames, int64_t count) {
    std::vector<int64_t> windows;
    unbounded_.Find(firstFrame, frames, count, windows);
    if (!windows.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        found_.insert(found_.end(), windows.begin(), windows.end());
    }
}

void UnboundedWindows::Include(const std::vector<int64_t>& windows) {
    windows_.insert(windows_.end(), windows.begin(), windows.end());
    std::sort(windows_.begin(), windows_.end());
    windows_.erase(std::unique(windows_.begin(), windows_.end()), windows_.end());
}

// Window by window: a window whose every frame the scanner's state can pass over as known (no
// frame in it may open in Idle or a candidate's window, none is loud in an end hold, the frames
// of a start hold) is passed; inside a sound, where quiet frames come with every zero crossing,
// a window is passed when it and the windows on either side each hold a loud frame and the end
// duration is at least two windows: a region's end needs that many frames in a row that are not
// loud after a quiet frame, which would hold a whole window without a loud one, so none can fall
// in the window or in the one after it, and the loud frame of the one after sets the state as it
// is whatever came before. The rest are read and fed.
bool ScanWindows(RegionScanner& scanner, const SplitParameters& parameters,
                 const std::vector<ThresholdStep>& steps, const SampleLayout& layout, uint64_t dataBytes,
                 const WindowLevels& levels, const DataReader& read) {
    const int64_t frameBytes = layout.frameBytes;
    if (frameBytes <= 0 || dataBytes == 0) {
        return true;
    }
    const int64_t dataFrames = static_cast<int64_t>(dataBytes / static_cast<uint64_t>(frameBytes));
    const int64_t width = std::max<int64_t>(levels.windowFrames, 1);
    const int64_t windows = std::min<int64_t>(static_cast<int64_t>(levels.peaks.size()), dataFrames / width);
    const bool passSound = static_cast<int64_t>(parameters.endLength) >= 2 * width;
    const EndLevels ends(parameters, steps);
    const auto holdsLoud = [&](int64_t k) {
        return k >= 0 && k < windows &&
               LevelBelow(levels.peaks[static_cast<size_t>(k)]) > ends.Highest(k * width, (k + 1) * width);
    };
    DataStretch data(read, dataBytes);
    const int64_t mostFrames = std::max<int64_t>(static_cast<int64_t>(kReadStretch) / frameBytes, 1);
    const auto feed = [&](int64_t first, int64_t count) {
        while (count > 0 && !scanner.Stopped()) {
            const int64_t n = std::min(count, mostFrames);
            const uint8_t* bytes =
                data.Get(static_cast<uint64_t>(first * frameBytes), static_cast<size_t>(n * frameBytes));
            if (bytes == nullptr) {
                return false;
            }
            scanner.Feed(bytes, n);
            first += n;
            count -= n;
        }
        return true;
    };

    size_t unbounded = 0;
    bool loudBefore = false;
    bool loudHere = holdsLoud(0);
    for (int64_t k = 0; k < windows && !scanner.Stopped(); ++k) {
        const bool loudAfter = holdsLoud(k + 1);
        const int64_t first = k * width;
        while (unbounded < levels.unbounded.size() && levels.unbounded[unbounded] < k) {
            ++unbounded;
        }
        if (passSound && loudBefore && loudHere && loudAfter && scanner.InSound()) {
            scanner.PassInsideSound(width);
        } else {
            const bool bounded = unbounded == levels.unbounded.size() || levels.unbounded[unbounded] != k;
            const float bound = bounded ? LevelAbove(levels.peaks[static_cast<size_t>(k)])
                                        : std::numeric_limits<float>::infinity();
            const int64_t passed = scanner.PassNotAbove(width, bound);
            if (passed < width && !feed(first + passed, width - passed)) {
                return false;
            }
        }
        loudBefore = loudHere;
        loudHere = loudAfter;
    }
    // The frames after the last whole window, which no loudest level speaks for.
    if (!feed(windows * width, dataFrames - windows * width)) {
        return false;
    }
    const uint64_t partial = dataBytes % static_cast<uint64_t>(frameBytes);
    if (partial > 0 && !scanner.Stopped()) {
        const uint8_t* bytes = data.Get(dataBytes - partial, static_cast<size_t>(partial));
        if (bytes == nullptr) {
            return false;
        }
        scanner.FeedPartialFrame(bytes, static_cast<int64_t>(partial));
    }
    return true;
}
