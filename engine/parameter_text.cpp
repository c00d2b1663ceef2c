/*
 * Turns detection values into the text of options and messages. Lengths are held in frames and
 * need the sample rate to be shown as milliseconds. PerSoundThresholds asks ThresholdRanges
 * whether the steps differ from the suggested pair, and builds its text from the ranges when they
 * do.
 */
#include "parameter_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string DecibelText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

namespace {

// Frames as milliseconds with at most one decimal when that reads back as the same frames.
std::string Length(int32_t frames, uint32_t sampleRate) {
    char text[32];
    if (sampleRate > 0 && frames > 0) {
        // At 44100 Hz, 2205 frames are 500 tenths of a millisecond, which give 2205 back, so
        // "50ms" is shown. 100 frames round to 23 tenths, which give 101 back, so the plain "100"
        // is shown instead.
        const double tenths = std::round(static_cast<double>(frames) * 10000.0 / sampleRate);
        const double back = std::round(tenths / 10000.0 * sampleRate);
        if (back == static_cast<double>(frames)) {
            std::snprintf(text, sizeof text, "%gms", tenths / 10.0);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%d", static_cast<int>(frames));
    return text;
}

} // namespace

std::string ParameterArguments(const SplitParameters& parameters, uint32_t sampleRate) {
    return "-s " + DecibelText(parameters.startDb) + " -e " + DecibelText(parameters.endDb) + " -S " +
           Length(parameters.startLength, sampleRate) + " -E " + Length(parameters.endLength, sampleRate) +
           " --min-sound " + Length(parameters.minSound, sampleRate);
}

bool ThresholdRanges(const LevelReport& levels, float& lowStart, float& highStart, float& lowEnd,
                     float& highEnd) {
    const SplitParameters& suggested = levels.suggested;
    // The ranges start at the suggested pair, so it counts in them even when no step uses it; a
    // report with no steps gives that pair and false.
    lowStart = highStart = suggested.startDb;
    lowEnd = highEnd = suggested.endDb;
    bool varies = false;
    for (const ThresholdStep& step : levels.steps) {
        // One differing threshold is enough, so one of the two ranges may still be a single value.
        varies = varies || step.startDb != suggested.startDb || step.endDb != suggested.endDb;
        lowStart = std::min(lowStart, step.startDb);
        highStart = std::max(highStart, step.startDb);
        lowEnd = std::min(lowEnd, step.endDb);
        highEnd = std::max(highEnd, step.endDb);
    }
    return varies;
}

std::string DecibelRange(float low, float high) {
    return low == high ? DecibelText(low) + " dB" : DecibelText(low) + " to " + DecibelText(high) + " dB";
}

std::string PerSoundThresholds(const LevelReport& levels) {
    float lowStart, highStart, lowEnd, highEnd;
    if (!ThresholdRanges(levels, lowStart, highStart, lowEnd, highEnd)) {
        return "";
    }
    return ", the thresholds set for each sound from its peak and the quiet around it (start " +
           DecibelRange(lowStart, highStart) + ", end " + DecibelRange(lowEnd, highEnd) + ")";
}
