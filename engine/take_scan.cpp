// The two readings of one take's data: the measuring pass, on threads where it can be, and the
// scan, which after a measuring pass reads only the windows where its state can change.
#include "level_measure.h"
#include "piece_writer.h"
#include "read_at.h"
#include "take_state.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// The data is read in blocks of about this many bytes, through one buffer per input. Larger
// blocks gain nothing, and inputs scanned at once each fault in their block's pages anew.
constexpr size_t kReadBlock = 1 << 20;

} // namespace

bool ReadDataBlocks(std::istream& file, const WaveReader& reader, const std::function<bool()>& stop,
                    const std::function<void(const uint8_t*, int64_t)>& frames,
                    const std::function<void(const uint8_t*, int64_t)>& partial, bool& stopped) {
    stopped = false;
    const ChunkEntry* data = reader.FirstData();
    const int64_t frameBytes = reader.Layout().frameBytes;
    if (data == nullptr || frameBytes <= 0 || data->size == 0) {
        return true;
    }
    const uint64_t unit = static_cast<uint64_t>(frameBytes);
    const size_t block = static_cast<size_t>(std::max<uint64_t>(kReadBlock / unit, 1) * unit);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[block]);
    if (!buffer) {
        return false;
    }
    file.clear();
    file.seekg(static_cast<std::streamoff>(data->offset));
    uint64_t left = data->size;
    while (left > 0) {
        if (stop()) {
            stopped = true;
            return false;
        }
        const size_t step = left < block ? static_cast<size_t>(left) : block;
        file.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(step));
        if (static_cast<size_t>(file.gcount()) != step) {
            return false;
        }
        const int64_t whole = static_cast<int64_t>(step / unit);
        frames(buffer.get(), whole);
        // Only the last block can end inside a frame.
        if (step % unit != 0) {
            partial(buffer.get() + static_cast<size_t>(whole) * unit, static_cast<int64_t>(step % unit));
        }
        left -= step;
    }
    return true;
}

// True when a reading of the data went to its end; else the failure it ended in: a stop, or data
// the file no longer holds.
bool TakeSplit::State::ReadToTheEnd(bool stopped, bool complete) {
    if (stopped) {
        return Fail(TakeFailure::Kind::Stopped, request.input, "stopped");
    }
    if (!complete) {
        return Fail(TakeFailure::Kind::Damaged, request.input, "cannot be read to the end of its data");
    }
    return true;
}

// Frames a front end draws come in order; all else is measured on the threads the input may use.
bool TakeSplit::State::MeasuresOnThreads() const {
    return request.writers > 1 && !observer->WantsFrames() && reader->FirstData() != nullptr;
}

// Each thread reads through a stream of its own, and finds the windows the scan cannot bound in
// what it reads; the progress is told as `stage`'s.
bool TakeSplit::State::MeasureOnItsThreads(TakeObserver::Stage stage, bool& stopped) {
    const int64_t total = reader->DataFrames();
    const auto open = [&] {
        int error = 0;
        return files.OpenInput(ReadFrom(), error);
    };
    WindowsFound found(unbounded);
    const bool complete = MeasureOnThreads(
        *analyzer, {open, reader->FirstData()->offset, total}, request.writers, [&] { return Stop(); },
        [&](int64_t measured) { observer->OnProgress(stage, measured, total); }, stopped,
        [&](int64_t first, const uint8_t* frames, int64_t count) { found.Find(first, frames, count); });
    if (complete) {
        found.Include();
    }
    return complete;
}

bool TakeSplit::State::Measure(bool failOnError) {
    const int64_t total = reader->DataFrames();
    const auto stage = TakeObserver::Stage::Measuring;
    observer->OnStageBegin(stage, total);
    bool stopped = false;
    bool complete = false;
    if (MeasuresOnThreads()) {
        complete = MeasureOnItsThreads(stage, stopped);
    } else {
        const SampleLayout layout = reader->Layout();
        int64_t done = 0;
        complete = ReadDataBlocks(
            *file, *reader, [&] { return Stop(); },
            [&](const uint8_t* bytes, int64_t frames) {
                analyzer->Add(bytes, frames);
                unbounded.Add(bytes, frames);
                observer->OnFrames(bytes, frames, layout);
                done += frames;
                observer->OnProgress(stage, done, total);
            },
            [](const uint8_t*, int64_t) {}, stopped);
    }
    observer->OnStageEnd(stage);
    if (!failOnError && (stopped || !complete)) {
        return false;
    }
    if (!ReadToTheEnd(stopped, complete)) {
        return false;
    }
    result.levels.measured = true;
    return true;
}

bool TakeSplit::State::ScanRegions(std::vector<FrameRange>& regions) {
    const int64_t total = reader->DataFrames();
    const auto stage = TakeObserver::Stage::Scanning;
    observer->OnStageBegin(stage, total);
    bool complete = true;
    bool stopped = false;
    if (const ChunkEntry* data = reader->FirstData()) {
        ScanRelay relay(*observer, total);
        RegionScanner scanner(levels.suggested, reader->Layout(), &relay);
        scanner.FollowThresholds(levels.steps);
        const SampleLayout layout = reader->Layout();
        // With the thresholds given, the levels are measured on threads first where they can be:
        // faster than one thread's scan of every frame, and there for the hints after it.
        bool windowed = result.levels.measured;
        if (!windowed && MeasuresOnThreads()) {
            windowed = MeasureOnItsThreads(stage, stopped);
            levelsFromScan = windowed;
            relay.ticks = !windowed;
        }
        if (windowed) {
            // The measuring pass has read every frame: only the windows where the scan's state
            // can change are read again.
            const WindowLevels known{analyzer->WholeWindowPeaks(), analyzer->WindowFrames(),
                                     unbounded.Windows()};
            // Read by positioned reads where the system has them: a stream would read ahead of
            // every window it is sent to.
            int error = 0;
            const std::unique_ptr<PieceSource> source = files.OpenSource(ReadFrom(), error);
            complete = ScanWindows(scanner, levels.suggested, levels.steps, layout, data->size, known,
                                   [&](uint64_t offset, size_t size, uint8_t* bytes) {
                                       if (source) {
                                           return source->ReadAt(data->offset + offset, bytes, size);
                                       }
                                       return ReadAt(*file, data->offset + offset, bytes, size) == size;
                                   });
        } else if (!stopped) {
            // The one reading of the data: the levels are gathered on the way, for a front end
            // that asks for them after the scan.
            complete = ReadDataBlocks(
                *file, *reader, [&] { return Stop(); },
                [&](const uint8_t* bytes, int64_t frames) {
                    scanner.Feed(bytes, frames);
                    analyzer->Add(bytes, frames);
                    observer->OnFrames(bytes, frames, layout);
                },
                [&](const uint8_t* bytes, int64_t size) { scanner.FeedPartialFrame(bytes, size); }, stopped);
            levelsFromScan = complete && !stopped;
        }
        stopped = stopped || scanner.Stopped();
        scanner.Finish();
        regions = scanner.Regions();
        if (!regions.empty() && regions.back().count < 0) {
            observer->OnRegion(regions.back());
        }
    }
    observer->OnStageEnd(stage);
    return ReadToTheEnd(stopped, complete);
}
