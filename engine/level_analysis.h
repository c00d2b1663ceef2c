#pragma once

#include "fixed_parameters.h"
#include "region_scanner.h"
#include "sample_decoding.h"
#include "split_parameters.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The loudest frame of each window of a stretch of frames measured apart from the rest (on a
// thread of its own), to be merged in order: one level per window it touches, of which the first
// and the last may be only part of their window.
struct WindowPart {
    // The first frame, counted from the start of the data.
    int64_t firstFrame = 0;
    int64_t frames = 0;
    std::vector<float> peaks;
};

// A pause the choice found, and the quiet in it after the sound before (where that sound's end
// is judged) and before the sound after (where its start is). The two differ only where a
// breath or a click inside joined two pauses.
struct QuietStretch {
    int64_t start = 0;
    int64_t frames = 0;
    float afterSoundDb = 0.0f;
    float beforeSoundDb = 0.0f;
};

// A sound whose tail falls slowly, ended by its slope: the tail followed from `fromFrame`, the
// frame it ends at, and how fast it falls.
struct TailEnd {
    int64_t fromFrame = 0;
    int64_t frame = 0;
    float dbPerSecond = 0.0f;
};

// Where a sound rises out of the room before it, under its start threshold: from `start` on,
// for `frames`, the start threshold is `startDb`, so that its piece opens there.
struct SoundOnset {
    int64_t start = 0;
    int64_t frames = 0;
    float startDb = 0.0f;
};

// Where a piece runs on through a quiet release over the room after its sound: from `start` on,
// for `frames`, its end threshold is lowered, so that the piece ends at `start + frames`.
struct SoundRelease {
    int64_t start = 0;
    int64_t frames = 0;
};

// What the levels of one recording say, and the parameters they suggest.
struct LevelReport {
    // The loudest frame.
    float peakDb = kSilenceDb;
    // The quiet parts as the end threshold sees them: the level that the frames of a pause stay
    // at or below for the end duration, nearly everywhere. Unknown (NaN) when no pause was found.
    float quietDb = 0.0f;
    // The sound parts: the typical short-time peak between the pauses. NaN when there is none.
    float soundDb = 0.0f;
    // The room's floor: the median along the recording of the quietest windows around each
    // second (digital silence and fades left out). kSilenceDb when all of it is digital silence.
    float floorDb = kSilenceDb;
    SplitParameters suggested;
    // The thresholds along the recording, each sound's own from the quiet around it and its
    // peak; `suggested` holds one pair for all of it, which cuts nearly the same. Empty when the
    // thresholds are fixed or there is no pause.
    std::vector<ThresholdStep> steps;
    // Short bursts between pauses that were taken for no sound (breaths, lip noise, clicks),
    // where they lie.
    std::vector<FrameRange> bursts;
    // The sounds whose slow tails were ended by their slope, in order.
    std::vector<TailEnd> tails;
    // The sounds whose start threshold was lowered where they rise out of the room (included in
    // `steps`).
    std::vector<SoundOnset> onsets;
    // The sounds that swell in slowly, opened where the line through their rise leaves the room:
    // `frame` where they start, the rise followed back from `fromFrame`, and how fast it rises.
    std::vector<TailEnd> rises;
    // The pieces that run on through a release after their sound (included in `steps`).
    std::vector<SoundRelease> releases;
    // The pauses along the recording, with the room's level in each.
    std::vector<QuietStretch> pauses;
    // Nothing in the recording rises above its floor (floorDb): `suggested` starts above its
    // peak, and finds no sound.
    bool noSound = false;
};

// Gathers the level of a recording block by block as it is read, as detection measures it
// (FrameLevel), and turns it into a LevelReport. Keeps one number per 10 ms of sound, or per
// longer stretch for a long recording.
class LevelAnalyzer {
public:
    // `expectedFrames`, when known, keeps the numbers kept bounded: past about 87 minutes at
    // 44.1 kHz each stands for more than 10 ms.
    LevelAnalyzer(const SampleLayout& layout, uint32_t sampleRate, int64_t expectedFrames = 0);

    // The next `count` whole frames.
    void Add(const uint8_t* frames, int64_t count);
    // The next `count` whole frames of `part`, which goes on from part.firstFrame + part.frames:
    // what Add does, but into a part of its own, so that parts can be measured at once. Merging
    // the parts of consecutive stretches in order gives what Add gives for all of them, to the
    // bit, because the windows are those of one pass.
    void MeasureInto(WindowPart& part, const uint8_t* frames, int64_t count) const;
    // The next part; its firstFrame is the number of frames added so far.
    void Merge(const WindowPart& part);

    // Report may spread its work over this many threads (one at first); it finds the same.
    void UseThreads(size_t threads) { threads_ = threads > 0 ? threads : 1; }

    const SampleLayout& Layout() const { return layout_; }
    int64_t WindowFrames() const { return windowFrames_; }
    int64_t FramesAdded() const { return framesAdded_; }
    // The loudest frame's level (FrameLevel) of every window added, in order, the last one
    // being filled included.
    std::vector<float> WindowPeaks() const;
    // The same of the whole windows alone, without a copy.
    const std::vector<float>& WholeWindowPeaks() const { return windowPeaks_; }

    // The levels, and the parameters that cut this recording at its pauses: the thresholds just
    // above its quiet parts, the durations from the gaps a pause must outlast. Values in `fixed`
    // are taken as they are, and the others chosen around them.
    LevelReport Report(const FixedParameters& fixed) const;

private:
    SampleLayout layout_;
    uint32_t sampleRate_;
    int64_t windowFrames_;
    // The loudest frame of each window, and of the window being filled.
    std::vector<float> windowPeaks_;
    float current_ = 0.0f;
    int64_t inCurrent_ = 0;
    int64_t framesAdded_ = 0;
    float peak_ = 0.0f;
    size_t threads_ = 1;
};

// The pauses between consecutive regions, in frames: the gaps a cut falls in.
std::vector<int64_t> PausesBetween(const std::vector<FrameRange>& regions, int64_t dataFrames);
