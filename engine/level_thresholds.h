#pragma once

#include "fixed_parameters.h"
#include "level_pauses.h"
#include "level_tails.h"
#include "sample_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The last steps of the choice of parameters: the sounds between the pauses, the thresholds that
// suit them, one pair for all of a recording and the pairs along it.
namespace levels {

// A level rounded to a tenth of a dB, as levels are printed.
float Tenths(float db);

// Where detection should see a sound with its peak at `peakDb` end, above quiet parts at
// `quietDb`, and where it should see one start.
float EndThreshold(float quietDb, float peakDb);
// The same for a sound whose pause before it was at `roomBeforeDb`: the background there, a car
// that passed before it, hides its tail as much as the one after it.
float EndThreshold(float quietDb, float peakDb, float roomBeforeDb);
float StartThreshold(float quietDb, float peakDb);

// Just above the step of the format over quiet parts at `quietDb` whose floor is a few steps of
// it; kSilenceDb for other floors.
float AboveNextStep(float quietDb, const SampleLayout& layout);

// A sound: the windows [first, last) before, between or after the pauses, its peak, and the
// pauses on either side (the nearest one at the ends).
struct Span {
    size_t first = 0;
    size_t last = 0;
    float peakDb = 0.0f;
    size_t before = 0;
    size_t after = 0;
};
std::vector<Span> SpansAround(const std::vector<float>& db, const std::vector<WindowPause>& pauses);

// The typical short-time peak of the sounds: the median of their windows above `quietDb` by
// more than a margin. NaN when there is none.
float SoundLevel(const std::vector<float>& db, const std::vector<Span>& spans, float quietDb);

// The median of the sounds' peaks, `peakDb` when there is no sound.
float TypicalPeak(const std::vector<Span>& spans, float peakDb);

// Raises the start threshold of `steps` inside each pause, but for its edges of `edgeFrames`,
// above the loudest window there.
void RaiseInsidePauses(const std::vector<float>& db, const std::vector<WindowPause>& pauses,
                       int64_t windowFrames, int64_t edgeFrames, std::vector<ThresholdStep>& steps);

// The quiet after `span` where its end is judged: the pause after it, or where that pause is
// shorter than `shortPauseWindows` and louder, a little over the pause before the sound.
float RoomAfter(const Span& span, const std::vector<WindowPause>& pauses, size_t shortPauseWindows);

// The thresholds along a recording with pauses, each sound's own from the quiet on either side
// of it and its peak; the fixed ones as they are.
struct StepContext {
    const std::vector<float>& db;
    const std::vector<WindowPause>& pauses;
    const FixedParameters& fixed;
    const SampleLayout& layout;
    int64_t windowFrames;
    int64_t edgeFrames;
    // Pauses shorter than this are judged by the one before the sound as well (RoomAfter).
    size_t shortPauseWindows;
    // Windows a second.
    size_t second;
    // Where the sounds whose slow tails were ended by their slope end, when not null.
    std::vector<SlowTail>* tails = nullptr;
};
// The background's windows within a second of a sound, and its end threshold `endDb` raised to
// where the sound sinks into that background.
std::vector<float> BackgroundAround(const StepContext& context, const Span& span);
float EndAboveBackground(const StepContext& context, const Span& span, float endDb);

std::vector<ThresholdStep> StepsAlong(const StepContext& context, const std::vector<Span>& spans);

} // namespace levels
