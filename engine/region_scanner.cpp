#include "region_scanner.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace {

// Frames classified at once: one bit each in a 64-bit mask.
constexpr int kBlockFrames = 64;

// The index of the first set bit of mask at or after from, or count when there is none; bits at
// and above count are clear.
int FirstSet(uint64_t mask, int from, int count) {
    const uint64_t rest = mask & (~uint64_t{0} << from);
    if (rest == 0) {
        return count;
    }
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward64(&index, rest);
    return static_cast<int>(index);
#elif defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(rest);
#else
    int index = 0;
    for (uint64_t bits = rest; (bits & 1) == 0; bits >>= 1) {
        ++index;
    }
    return index;
#endif
}

// The index of the highest set bit of a mask that is not 0.
int LastSet(uint64_t mask) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanReverse64(&index, mask);
    return static_cast<int>(index);
#elif defined(__GNUC__) || defined(__clang__)
    return 63 - __builtin_clzll(mask);
#else
    int index = 63;
    while ((mask >> index) == 0) {
        --index;
    }
    return index;
#endif
}

} // namespace

void ScanObserver::OnRegion(const FrameRange&) {}

void ScanObserver::OnTick(int64_t) {}

bool ScanObserver::StopRequested() {
    return false;
}

RegionScanner::RegionScanner(const SplitParameters& parameters, const SampleLayout& layout,
                             ScanObserver* observer, int64_t tickInterval)
    : layout_(layout), classifier_(layout, LinearLevel(parameters.startDb), LinearLevel(parameters.endDb)),
      startLevel_(LinearLevel(parameters.startDb)), endLevel_(LinearLevel(parameters.endDb)),
      observer_(observer ? observer : &silent_), frameBytes_(layout.frameBytes),
      startLength_(parameters.startLength), endLength_(parameters.endLength),
      minSound_(std::min<int64_t>(parameters.minSound, std::max<int64_t>(parameters.startLength, 1))),
      // An interval no scan reaches stands for none.
      tickInterval_(tickInterval > 0 ? tickInterval : std::numeric_limits<int64_t>::max()),
      untilCheck_(tickInterval_) {}

void RegionScanner::FollowThresholds(std::vector<ThresholdStep> steps) {
    steps_ = std::move(steps);
    nextStep_ = 0;
}

void RegionScanner::ApplyStepsDue() {
    for (; nextStep_ < steps_.size() && steps_[nextStep_].frame <= frame_; ++nextStep_) {
        SetThresholds(steps_[nextStep_].startDb, steps_[nextStep_].endDb);
    }
}

void RegionScanner::SetThresholds(float startDb, float endDb) {
    startLevel_ = LinearLevel(startDb);
    endLevel_ = LinearLevel(endDb);
    classifier_ = FrameClassifier(layout_, startLevel_, endLevel_);
}

void RegionScanner::Feed(const uint8_t* bytes, int64_t frames) {
    // Up to each change of the thresholds, then on with the new ones. Unless the scan stops,
    // frame_ has reached the end of what was fed.
    while (frames > 0 && !stopped_) {
        ApplyStepsDue();
        const int64_t count =
            nextStep_ < steps_.size() ? std::min(frames, steps_[nextStep_].frame - frame_) : frames;
        FeedFrames(bytes, count);
        bytes += count * std::max<int64_t>(frameBytes_, 0);
        frames -= count;
    }
}

void RegionScanner::FeedFrames(const uint8_t* bytes, int64_t frames) {
    if (frames <= 0 || stopped_ || frameBytes_ <= 0) {
        return;
    }
    const int64_t first = frame_;
    const int64_t end = first + frames;
    while (frame_ < end) {
        if (observer_->StopRequested()) {
            stopped_ = true;
            return;
        }
        if (state_ == State::StartHold && frame_ < skipUntil_) {
            frame_ = std::min(skipUntil_, end);
            continue;
        }
        int count = static_cast<int>(std::min<int64_t>(kBlockFrames, end - frame_));
        // Blocks in which no tick can fall are passed whole where the state allows: Idle until
        // the first frame that opens, and Sounding and its end holds when none can close.
        const bool tickFree = untilCheck_ > count;
        if (tickFree && state_ == State::Idle) {
            const uint64_t opens =
                classifier_
                    .Classify(bytes + (frame_ - first) * frameBytes_, count, FrameClassifier::Tests::Opens)
                    .opens;
            // Fewer frames than untilCheck_: none of them ticks.
            const int quietFrames = FirstSet(opens, 0, count);
            CountChecked(quietFrames);
            if (quietFrames == count) {
                continue;
            }
            count = static_cast<int>(std::min<int64_t>(kBlockFrames, end - frame_));
        } else if (tickFree && endLength_ >= count &&
                   (state_ == State::Sounding || (state_ == State::EndHold && closeAt_ >= frame_ + count))) {
            PassSounding(classifier_.Classify(bytes + (frame_ - first) * frameBytes_, count,
                                              FrameClassifier::Tests::QuietAndLoud),
                         count);
            continue;
        }
        const FrameMasks masks = classifier_.Classify(bytes + (frame_ - first) * frameBytes_, count);
        if (!ScanBlock(masks, count)) {
            return;
        }
    }
}

void RegionScanner::FeedPartialFrame(const uint8_t* bytes, int64_t size) {
    if (size <= 0 || stopped_ || frameBytes_ <= 0) {
        return;
    }
    ApplyStepsDue();
    if (observer_->StopRequested()) {
        stopped_ = true;
        return;
    }
    if (state_ == State::StartHold && frame_ < skipUntil_) {
        ++frame_;
        return;
    }
    // FrameLevel reads the first sample and, in stereo, the second; both lie in the first 8 bytes.
    uint8_t padded[8] = {};
    std::memcpy(padded, bytes, static_cast<size_t>(std::min<int64_t>(size, sizeof padded)));
    ScanBlock(classifier_.ClassifyEachFrame(padded, 1), 1);
}

void RegionScanner::Finish() {
    // A candidate still waiting for its sound has had all the frames there are.
    if (state_ != State::Idle && state_ != State::Candidate) {
        regions_.push_back(FrameRange{regionStart_, -1});
    }
    Enter(State::Idle);
}

int64_t RegionScanner::PassNotAbove(int64_t frames, float bound) {
    const int64_t first = frame_;
    const int64_t end = frame_ + std::max<int64_t>(frames, 0);
    if (frame_ == end || stopped_ || frameBytes_ <= 0) {
        return 0;
    }
    if (observer_->StopRequested()) {
        stopped_ = true;
        return 0;
    }
    while (frame_ < end) {
        ApplyStepsDue();
        const int64_t until = nextStep_ < steps_.size() ? std::min(end, steps_[nextStep_].frame) : end;
        // None of the frames opens, or is loud, when the bound is not above the level.
        const bool opens = bound > startLevel_;
        const bool loud = bound > endLevel_;
        bool called = false;
        if (state_ == State::Idle && !opens) {
            called = CountChecked(until - frame_);
        } else if (state_ == State::Candidate && !opens) {
            // A block in which no frame opens, as the rows of a candidate see it.
            if (!ScanBlock(FrameMasks{}, static_cast<int>(std::min<int64_t>(kBlockFrames, until - frame_)))) {
                break;
            }
        } else if (state_ == State::StartHold && frame_ < skipUntil_) {
            frame_ = std::min(skipUntil_, until);
        } else if (state_ == State::EndHold && !loud) {
            if (frame_ < closeAt_) {
                CountUnchecked(std::min(closeAt_, until) - frame_);
            } else {
                called = Examine(false, false, false);
            }
        } else {
            break;
        }
        if (called && observer_->StopRequested()) {
            stopped_ = true;
            break;
        }
    }
    return frame_ - first;
}

bool RegionScanner::InSound() const {
    return state_ == State::Sounding || state_ == State::EndHold;
}

void RegionScanner::PassInsideSound(int64_t frames) {
    if (frames <= 0 || stopped_ || frameBytes_ <= 0 || !InSound()) {
        return;
    }
    Enter(State::Sounding);
    CountUnchecked(frames);
}

const std::vector<FrameRange>& RegionScanner::Regions() const {
    return regions_;
}

int64_t RegionScanner::Frame() const {
    return frame_;
}

bool RegionScanner::Stopped() const {
    return stopped_;
}

// The state table: every change of state is made by Enter, from the function named.
//
//   state      event                                       next       in
//   Idle       a frame above the start level, M <= 1       StartHold  Examine
//   Idle       a frame above the start level, M > 1        Candidate  Examine
//   Candidate  its M-th frame above the start level        StartHold  ExamineCandidate
//   Candidate  no run left that can reach M                Idle       ExamineCandidate
//   StartHold  startLength frames from the region's start  Sounding   Examine
//   Sounding   a quiet frame                               EndHold    Examine, PassSounding
//   EndHold    a loud frame                                Sounding   Examine, PassSounding
//   EndHold    frames the caller knows to hold a loud one  Sounding   PassInsideSound
//   EndHold    endLength frames after its quiet frame      Idle       Examine (records the region)
//   any        the end of the data                         Idle       Finish (records an open one)
//
// The tick counter untilCheck_ changes only in CountChecked, CountUnchecked and CountExamined.
//
// `at` is the region's first frame for StartHold and the quiet frame for EndHold.
void RegionScanner::Enter(State next, int64_t at) {
    switch (next) {
    case State::StartHold:
        regionStart_ = at;
        skipUntil_ = at + std::max<int64_t>(startLength_, 1);
        sound_.clear();
        soundFrames_ = 0;
        break;
    case State::EndHold:
        quietStart_ = at;
        closeAt_ = at + std::max<int64_t>(endLength_, 0);
        break;
    case State::Idle:
        sound_.clear();
        soundFrames_ = 0;
        break;
    case State::Candidate:
    case State::Sounding:
        break;
    }
    state_ = next;
}

// Runs through the frames of one classified block, from the current frame: the runs in which
// nothing happens but counting (quiet in Idle, those not above the start level in a candidate's
// window while it can still reach its sound, loud in Sounding, quiet in an end hold that cannot
// close yet, the passed-over frames of a start hold) at once, and each frame that ends a run by
// the state table. Returns false when the observer stopped the scan.
bool RegionScanner::ScanBlock(const FrameMasks& masks, int count) {
    const int64_t base = frame_;
    const int64_t end = base + count;
    while (frame_ < end) {
        const int at = static_cast<int>(frame_ - base);
        bool called = false;
        switch (state_) {
        case State::Idle:
            called = CountChecked(FirstSet(masks.opens, at, count) - at);
            break;
        case State::Candidate:
            called =
                CountChecked(std::min<int64_t>(FirstSet(masks.opens, at, count) - at, HopelessAt() - frame_));
            break;
        case State::StartHold:
            if (frame_ < skipUntil_) {
                frame_ = std::min(skipUntil_, end);
                continue;
            }
            break;
        case State::Sounding:
            called = CountChecked(FirstSet(masks.quiet, at, count) - at);
            break;
        case State::EndHold:
            CountUnchecked(std::min<int64_t>(FirstSet(masks.loud, at, count) - at, closeAt_ - frame_));
            break;
        }
        if (!called && frame_ < end) {
            const int bit = static_cast<int>(frame_ - base);
            called = Examine(((masks.opens >> bit) & 1) != 0, ((masks.quiet >> bit) & 1) != 0,
                             ((masks.loud >> bit) & 1) != 0);
        }
        if (called && observer_->StopRequested()) {
            stopped_ = true;
            return false;
        }
    }
    return true;
}

// A block of Sounding frames and end holds in which no end hold can close (each would need more
// frames than the block has) and no tick can fall: only where the last end hold began matters.
// A loud frame leaves Sounding as it is and ends an end hold, so after the last loud frame the
// scan is in Sounding, and the first quiet frame after that begins the end hold the block ends
// in; without a loud frame an end hold begun before the block goes on.
void RegionScanner::PassSounding(const FrameMasks& masks, int count) {
    uint64_t quiet = masks.quiet;
    if (masks.loud != 0) {
        Enter(State::Sounding);
        quiet &= (~uint64_t{0} << LastSet(masks.loud)) << 1;
    }
    if (state_ == State::Sounding && quiet != 0) {
        Enter(State::EndHold, frame_ + FirstSet(quiet, 0, count));
    }
    // Fewer frames than untilCheck_: the count cannot reach the interval.
    CountUnchecked(count);
}

// The current frame of a candidate's window. With its M-th frame above the start level the
// candidate begins a region, which takes the frames up to startLength from it as its start hold;
// a candidate that can no longer reach M gives way to the next frame above the start level after
// it, and with none the scan is in Idle again.
void RegionScanner::ExamineCandidate(bool opens) {
    if (opens) {
        if (!sound_.empty() && sound_.back().start + sound_.back().count == frame_) {
            ++sound_.back().count;
        } else {
            sound_.push_back(FrameRange{frame_, 1});
        }
        if (++soundFrames_ >= minSound_) {
            Enter(State::StartHold, sound_.front().start);
        }
        return;
    }
    // A candidate one frame later in the same run has one frame less of sound behind it and one
    // more of window ahead, so its chance is the same: a hopeless candidate takes its whole run
    // with it.
    while (!sound_.empty() && HopelessAt() <= frame_) {
        soundFrames_ -= sound_.front().count;
        sound_.pop_front();
    }
    if (sound_.empty()) {
        Enter(State::Idle);
    }
}

// The first frame that, not being above the start level, leaves the candidate short of its
// sound: from there on its window has fewer frames left than it still needs. A minimum of sound above 1 means
// startLength is at least 2, so the window is startLength frames.
int64_t RegionScanner::HopelessAt() const {
    return sound_.front().start + startLength_ - minSound_ + soundFrames_;
}

// Applies the state table to the current frame, then steps past it. Returns whether the
// observer was called. NaN levels compare false everywhere: they never open a region, never
// begin an end hold and count as quiet in one.
bool RegionScanner::Examine(bool opens, bool quiet, bool loud) {
    bool check = false;
    bool recorded = false;
    bool applying = true;
    while (applying) {
        applying = false;
        switch (state_) {
        case State::Idle:
            if (!opens) {
                check = true;
                break;
            }
            Enter(minSound_ > 1 ? State::Candidate : State::StartHold, frame_);
            applying = true;
            break;
        case State::Candidate:
            // Every frame of a candidate's window is checked, as it is in Idle, where the scan
            // would have been had the candidate been refused at once; so is the frame that
            // accepts it, as the first frame of a start hold is.
            check = true;
            ExamineCandidate(opens);
            break;
        case State::StartHold:
            if (frame_ - regionStart_ < startLength_) {
                check = true;
                break;
            }
            Enter(State::Sounding);
            applying = true;
            break;
        case State::Sounding:
            if (!quiet) {
                check = true;
                break;
            }
            Enter(State::EndHold, frame_);
            applying = true;
            break;
        case State::EndHold:
            // The closing frame is not tested against the start level: the next region can open
            // no earlier than the frame after it.
            if (loud) {
                Enter(State::Sounding);
            } else if (frame_ >= closeAt_) {
                regions_.push_back(FrameRange{regionStart_, quietStart_ - regionStart_});
                Enter(State::Idle);
                recorded = true;
            }
            break;
        }
    }
    return CountExamined(check, recorded);
}

// One examined frame, counted after the state table: a region just recorded starts the count
// again, and a frame that reaches the next multiple of the interval ticks when it is checked.
// Returns whether the observer was called.
bool RegionScanner::CountExamined(bool check, bool recorded) {
    bool called = false;
    if (recorded) {
        untilCheck_ = tickInterval_;
        observer_->OnRegion(regions_.back());
        called = true;
    } else if (--untilCheck_ == 0) {
        untilCheck_ = tickInterval_;
        if (check) {
            observer_->OnTick(frame_);
            called = true;
        }
    }
    ++frame_;
    return called;
}

// Examined frames whose rows do nothing but count and check. Stops after the frame that ticks;
// returns whether one did.
bool RegionScanner::CountChecked(int64_t frames) {
    if (frames >= untilCheck_) {
        frame_ += untilCheck_ - 1;
        untilCheck_ = tickInterval_;
        observer_->OnTick(frame_);
        ++frame_;
        return true;
    }
    untilCheck_ -= frames;
    frame_ += frames;
    return false;
}

// Examined frames of an end hold: counted, never checked, so the count may pass a multiple of the
// interval and the next check waits for the one after.
void RegionScanner::CountUnchecked(int64_t frames) {
    frame_ += frames;
    untilCheck_ -= frames;
    if (untilCheck_ <= 0) {
        untilCheck_ = untilCheck_ % tickInterval_ + tickInterval_;
    }
}
