/*
 * Splits the input into stretches of whole windows that worker threads claim from a shared
 * counter, each reading through its own stream and block buffer. A worker fills only the part of
 * the stretch it claimed, so the parts need no lock. The analyzer itself changes only at the end,
 * when the parts are merged in index order, and not at all after a failure or a stop.
 */
#include "level_measure.h"

#include "read_at.h"
#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace {

// A thread's stretch: whole windows, about this many bytes, read this much at a time.
constexpr uint64_t kStretchBytes = uint64_t{4} << 20;
constexpr uint64_t kBlockBytes = uint64_t{1} << 20;

} // namespace

bool MeasureOnThreads(LevelAnalyzer& analyzer, const MeasureSource& source, size_t threads,
                      const std::function<bool()>& stop, const std::function<void(int64_t)>& progress,
                      bool& stopped, const MeasuredBlock& each) {
    stopped = false;
    const int64_t frameBytes = analyzer.Layout().frameBytes;
    if (frameBytes <= 0 || source.frames <= 0) {
        return true;
    }
    const uint64_t unit = static_cast<uint64_t>(frameBytes);
    const int64_t window = analyzer.WindowFrames();
    // Whole windows keep each window's peak within one part. With 4-byte frames and windows of 441
    // frames, 4194304 / 1764 gives 2377 windows, or 1048257 frames.
    const int64_t stretch =
        window *
        static_cast<int64_t>(std::max<uint64_t>(1, kStretchBytes / (unit * static_cast<uint64_t>(window))));
    const int64_t blockFrames = static_cast<int64_t>(std::max<uint64_t>(1, kBlockBytes / unit));
    // Rounded up, so the last stretch may be shorter than the others.
    const size_t count = static_cast<size_t>((source.frames + stretch - 1) / stretch);
    std::vector<WindowPart> parts(count);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> halted{false};
    int64_t done = 0;
    std::mutex progressMutex;

    RunOnThreads(std::max<size_t>(1, std::min(threads, count)), [&](size_t) {
        std::unique_ptr<std::istream> stream = source.open();
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(blockFrames) * unit]);
        if (!stream || !block) {
            failed = true;
            return;
        }
        for (size_t index = next++; index < count && !failed && !halted; index = next++) {
            WindowPart& part = parts[index];
            part.firstFrame = static_cast<int64_t>(index) * stretch;
            const int64_t frames = std::min(stretch, source.frames - part.firstFrame);
            while (part.frames < frames && !failed) {
                // Polled outside the lock, so `stop` must bear calls from several threads at once,
                // as must `each`.
                if (stop()) {
                    halted = true;
                    return;
                }
                const int64_t take = std::min(blockFrames, frames - part.frames);
                const size_t bytes = static_cast<size_t>(take) * unit;
                const uint64_t at =
                    source.dataOffset + static_cast<uint64_t>(part.firstFrame + part.frames) * unit;
                if (ReadAt(*stream, at, block.get(), bytes) != bytes) {
                    failed = true;
                    return;
                }
                // Taken before MeasureInto, which moves part.frames on; the loop ends by that
                // count.
                const int64_t first = part.firstFrame + part.frames;
                analyzer.MeasureInto(part, block.get(), take);
                if (each) {
                    each(first, block.get(), take);
                }
                // The lock covers the sum and the call together, so the totals reported never go
                // backwards.
                std::lock_guard<std::mutex> lock(progressMutex);
                done += take;
                progress(done);
            }
        }
    });
    stopped = halted;
    if (failed || halted) {
        return false;
    }
    for (const WindowPart& part : parts) {
        analyzer.Merge(part);
    }
    return true;
}
