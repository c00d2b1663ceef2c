#pragma once

#include "sample_layout.h"
#include "split_parameters.h"

#include <cstdint>
#include <vector>

// A stretch of sample frames of the data chunk. A negative count runs to the end of the data.
struct FrameRange {
    int64_t start = 0;
    int64_t count = 0;
};

// What a scan tells its caller as it goes; every call has a default that does nothing.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // A region has closed inside the data (not the one Finish closes at the end).
    virtual void OnRegion(const FrameRange& region);
    // `tickInterval` frames have been examined since the last tick or region; `frame` is the
    // index the scan has reached.
    virtual void OnTick(int64_t frame);
    // Asked before each step of the scan; true stops it where it is.
    virtual bool StopRequested();
};

// Finds the regions of sound in frames fed to it block by block. A region begins at the first
// frame above the start level; the startLength - 1 frames after it are passed over unread; it
// ends where endLength frames after a quiet frame (below the end level) stayed at or below the
// end level, and runs up to that quiet frame.
class RegionScanner {
public:
    RegionScanner(const SplitParameters& parameters, const SampleLayout& layout, ScanObserver* observer,
                  int64_t tickInterval = 441000);

    // Scans `frames` whole frames at `bytes`, which follow those fed before.
    void Feed(const uint8_t* bytes, int64_t frames);
    // The last frame when the data ends inside it (fewer than frameBytes bytes): examined with
    // the missing bytes taken as zero.
    void FeedPartialFrame(const uint8_t* bytes, int64_t size);
    // Ends the scan: a region still open is closed with a count of -1.
    void Finish();

    const std::vector<FrameRange>& Regions() const;
    // Frames scanned (examined or passed over) so far.
    int64_t Frame() const;
    // Whether the observer stopped the scan.
    bool Stopped() const;
};

// The linear level of a threshold in dB, as detection takes it: the division in single
// precision, the power in double, rounded to single precision.
float LinearLevel(float decibels);
