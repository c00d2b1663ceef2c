#pragma once

#include "frame_classifier.h"
#include "sample_layout.h"
#include "split_parameters.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// A stretch of sample frames of the data chunk. A negative count runs to the end of the data.
struct FrameRange {
    int64_t start = 0;
    int64_t count = 0;
};

// From `frame` on, these thresholds.
struct ThresholdStep {
    int64_t frame = 0;
    float startDb = 0.0f;
    float endDb = 0.0f;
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
    // Asked before each step of the scan (each block of frames, and after each call above);
    // true stops it where it is.
    virtual bool StopRequested();
};

// Finds the regions of sound in frames fed to it block by block. A region begins at the first
// frame above the start level; the startLength - 1 frames after it are passed over unread; it
// ends where endLength frames after a quiet frame (below the end level) stayed at or below the
// end level, and runs up to that quiet frame. A check for a tick is made on every examined frame
// but those of an end hold; passed-over frames are not examined.
//
// With a minimum of sound M = min(minSound, max(startLength, 1)) above 1, a frame above the start
// level is only a candidate: it begins a region when at least M of the startLength frames from it
// are above the start level. Those frames are examined (and checked for ticks, as in Idle) until
// the M-th of them, and the rest of the start hold is passed over as before. A candidate that
// cannot reach M, or that the data ends before it does, leaves nothing behind: the next frame
// after it above the start level is the next candidate.
class RegionScanner {
public:
    // A null observer is one that does nothing; a tickInterval below 1 gives no ticks.
    RegionScanner(const SplitParameters& parameters, const SampleLayout& layout, ScanObserver* observer,
                  int64_t tickInterval = 441000);

    // Scans `frames` whole frames at `bytes`, which follow those fed before.
    void Feed(const uint8_t* bytes, int64_t frames);
    // The last frame when the data ends inside it (fewer than frameBytes bytes): examined with
    // the missing bytes taken as zero.
    void FeedPartialFrame(const uint8_t* bytes, int64_t size);
    // Ends the scan: a region still open is closed with a count of -1.
    void Finish();

    // Thresholds that change along the recording, for a floor that drifts or sounds judged each
    // by its own: from each step's frame on, its pair, as the frames are fed in whatever blocks.
    // The steps are in the order of their frames; a start being weighed keeps the frames it has
    // counted.
    void FollowThresholds(std::vector<ThresholdStep> steps);

    // Moves the scan over the next `frames` frames without their bytes, for a caller that knows
    // that none of them has a level above `bound`: as far as feeding them would take it without
    // a frame that this does not decide (one that may open, a frame of sound, the first frame
    // after a start hold). Returns the frames passed; the caller feeds the rest.
    int64_t PassNotAbove(int64_t frames, float bound);
    // Whether the scan is in a region past its start hold: sounding, or in an end hold.
    bool InSound() const;
    // Passes `frames` frames of a region in which, the caller knows, no end hold can close, and
    // after which a loud frame comes before one could: the frames after that are scanned as they
    // would be, while until that loud frame the scan takes them for sound.
    void PassInsideSound(int64_t frames);

    const std::vector<FrameRange>& Regions() const;
    // Frames scanned (examined or passed over) so far. During a call of the observer, the index
    // of the frame being examined.
    int64_t Frame() const;
    // Whether the observer stopped the scan.
    bool Stopped() const;

private:
    // Candidate: a frame above the start level whose start hold is read to count its sound.
    enum class State { Idle, Candidate, StartHold, Sounding, EndHold };

    void FeedFrames(const uint8_t* bytes, int64_t frames);
    // Takes the thresholds of the steps whose frame has been reached.
    void ApplyStepsDue();
    void SetThresholds(float startDb, float endDb);
    bool ScanBlock(const FrameMasks& masks, int count);
    void PassSounding(const FrameMasks& masks, int count);
    // The one change of state_; see the state table in region_scanner.cpp.
    void Enter(State next, int64_t at = 0);
    bool CountChecked(int64_t frames);
    void CountUnchecked(int64_t frames);
    bool CountExamined(bool check, bool recorded);
    bool Examine(bool opens, bool quiet, bool loud);
    void ExamineCandidate(bool opens);
    int64_t HopelessAt() const;

    SampleLayout layout_;
    FrameClassifier classifier_;
    // The linear levels the classifier tells frames against.
    float startLevel_;
    float endLevel_;
    std::vector<ThresholdStep> steps_;
    size_t nextStep_ = 0;
    ScanObserver silent_;
    ScanObserver* observer_;
    int64_t frameBytes_;
    // 64-bit, so that the sums with frame indices stay exact for any 32-bit duration.
    int64_t startLength_;
    int64_t endLength_;
    // M, the frames above the start level a start hold must hold; 1 or less for none.
    int64_t minSound_;
    int64_t tickInterval_;
    std::vector<FrameRange> regions_;
    State state_ = State::Idle;
    bool stopped_ = false;
    int64_t frame_ = 0;
    int64_t regionStart_ = 0;
    int64_t quietStart_ = 0;
    // The first frame after the passed-over frames of a start hold.
    int64_t skipUntil_ = 0;
    // The frame at which an end hold that stays quiet closes its region.
    int64_t closeAt_ = 0;
    // The runs of frames above the start level examined since the candidate, which begins the
    // first; fewer than minSound_ frames in all, so fewer runs than that. A stretch of steady
    // sound is one run however long.
    std::deque<FrameRange> sound_;
    int64_t soundFrames_ = 0;
    // Examined frames until the count since the last tick or region reaches its next multiple
    // of the interval: 1 to tickInterval_.
    int64_t untilCheck_ = 0;
};
