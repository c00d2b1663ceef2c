#pragma once

#include "region_scanner.h"
#include "sample_layout.h"
#include "split_parameters.h"

#include <cstdint>
#include <optional>
#include <vector>

// Levels in dB of full scale. A level of digital silence has no dB value; it is kept as this.
constexpr float kSilenceDb = -200.0f;

// The detection values a caller has fixed; the others are chosen from the levels.
struct FixedParameters {
    std::optional<float> startDb;
    std::optional<float> endDb;
    std::optional<int32_t> startLength;
    std::optional<int32_t> endLength;
    std::optional<int32_t> minSound;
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

    // The levels, and the parameters that cut this recording at its pauses: the thresholds just
    // above its quiet parts, the durations from the gaps a pause must outlast. Values in `fixed`
    // are taken as they are, and the others chosen around them.
    LevelReport Report(const FixedParameters& fixed) const;

    // The loudest frame's level of each whole window so far, and the frames of a window.
    const std::vector<float>& WindowPeaks() const { return windowPeaks_; }
    int64_t WindowFrames() const { return windowFrames_; }

private:
    SampleLayout layout_;
    uint32_t sampleRate_;
    int64_t windowFrames_;
    // The loudest frame of each window, and of the window being filled.
    std::vector<float> windowPeaks_;
    float current_ = 0.0f;
    int64_t inCurrent_ = 0;
    float peak_ = 0.0f;
};

// The pauses between consecutive regions, in frames: the gaps a cut falls in.
std::vector<int64_t> PausesBetween(const std::vector<FrameRange>& regions, int64_t dataFrames);

// A linear level in dB, kSilenceDb for 0.
float LevelDb(float level);
