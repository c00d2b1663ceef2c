/*
 * Builds the text report of one analysed take as a single string, which the caller prints.
 * FormatAnalysis writes the lines that each report has, from length to suggested parameters, then
 * adds those that depend on what was found. ChoiceLines supplies the last group and returns an
 * empty string when there is nothing to tell. Frame positions become seconds through the one
 * sample rate of the analysis, and levels become words or decibels through Level.
 */
#include "level_report.h"

#include "parameter_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A zero rate gives 0 seconds, where the division would put infinity or NaN into the report.
double Seconds(int64_t frames, uint32_t sampleRate) {
    return sampleRate == 0 ? 0.0 : static_cast<double>(frames) / static_cast<double>(sampleRate);
}

// NaN stands for a level that was not found. It is tested first because a comparison with NaN is
// false, so it would slip past the silence test and be printed as a number.
std::string Level(float db) {
    if (std::isnan(db)) {
        return "none found";
    }
    if (db <= kSilenceDb) {
        return "digital silence";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", static_cast<double>(db));
    return text;
}

std::string Sounds(size_t count) {
    return std::to_string(count) + (count == 1 ? " sound" : " sounds");
}

// Times in seconds, one for each item, from the frame that `frameOf` gives it.
template <typename Item, typename FrameOf>
std::string TimesOf(const std::vector<Item>& items, uint32_t sampleRate, FrameOf frameOf) {
    std::string at;
    char text[64];
    for (const Item& item : items) {
        // The separator depends on whether text was already added, so frames 48000 and 120000 at
        // 48000 Hz give "1.00 s, 2.50 s".
        std::snprintf(text, sizeof text, "%s%.2f s", at.empty() ? "" : ", ",
                      Seconds(frameOf(item), sampleRate));
        at += text;
    }
    return at;
}

// Where each sound found by its slope starts or ends, and how fast its level changes there.
std::string Slopes(const std::vector<TailEnd>& found, uint32_t sampleRate) {
    std::string at;
    char text[64];
    for (const TailEnd& one : found) {
        // The slope is rounded to whole decibels: frame 96000 at 48000 Hz with 35.4 dB per second
        // reads "2.00 s (35 dB/s)".
        std::snprintf(text, sizeof text, "%s%.2f s (%.0f dB/s)", at.empty() ? "" : ", ",
                      Seconds(one.frame, sampleRate), static_cast<double>(one.dbPerSecond));
        at += text;
    }
    return at;
}

// What the choice made of the sounds and of what lay between them: the bursts it took for no
// sound, the sounds it ended or opened by their slope or where they rise, the pieces it ran on
// through a release, and a take with no sound at all.
std::string ChoiceLines(const LevelReport& levels, uint32_t rate) {
    std::string out;
    // Each block below is skipped when its list is empty, so a take without such findings gets no
    // line for it.
    if (!levels.bursts.empty()) {
        out += "  no sound     " + std::to_string(levels.bursts.size()) +
               (levels.bursts.size() == 1 ? " short burst" : " short bursts") +
               " taken for breaths or clicks, at " +
               TimesOf(levels.bursts, rate, [](const FrameRange& burst) { return burst.start; }) + "\n";
    }
    if (!levels.tails.empty()) {
        out += "  slow tails   " + Sounds(levels.tails.size()) +
               " ended where the slope of their tail meets the room, at " + Slopes(levels.tails, rate) + "\n";
    }
    if (!levels.onsets.empty()) {
        out += "  rising       " + std::to_string(levels.onsets.size()) +
               (levels.onsets.size() == 1 ? " sound opens where it rises" : " sounds open where they rise") +
               " out of the room tone, under the start threshold, at " +
               TimesOf(levels.onsets, rate, [](const SoundOnset& onset) { return onset.start; }) + "\n";
    }
    if (!levels.rises.empty()) {
        out += "  slow rises   " + Sounds(levels.rises.size()) +
               " opened where the slope of their rise leaves the room, at " + Slopes(levels.rises, rate) +
               "\n";
    }
    // A release is listed by where it ends, not where it starts: start 96000 plus 24000 frames at
    // 48000 Hz reads "2.50 s".
    if (!levels.releases.empty()) {
        out += "  releases     " + std::to_string(levels.releases.size()) +
               (levels.releases.size() == 1 ? " piece runs" : " pieces run") +
               " on through a quiet release over the room tone, to " +
               TimesOf(levels.releases, rate,
                       [](const SoundRelease& release) { return release.start + release.frames; }) +
               "\n";
    }
    if (levels.noSound) {
        out += "  no sound     nothing above the room tone at " + Level(levels.peakDb) + "\n";
    }
    return out;
}

} // namespace

std::string FormatAnalysis(const Analysis& analysis) {
    const LevelReport& levels = analysis.levels;
    const std::vector<int64_t> pauses = PausesBetween(analysis.regions, analysis.dataFrames);
    std::string pauseText;
    char text[200];
    if (pauses.empty()) {
        pauseText = "none";
    } else {
        std::vector<int64_t> sorted = pauses;
        // Sorting puts the shortest pause first and the longest last, and lets the median be read
        // by index.
        std::sort(sorted.begin(), sorted.end());
        // With an even number of pauses the median is the upper of the middle two: for 1, 2, 3 and
        // 4 seconds index 2 gives 3.00 s, not 2.50 s.
        std::snprintf(text, sizeof text, "%zu, from %.2f s to %.2f s, median %.2f s", pauses.size(),
                      Seconds(sorted.front(), analysis.sampleRate),
                      Seconds(sorted.back(), analysis.sampleRate),
                      Seconds(sorted[sorted.size() / 2], analysis.sampleRate));
        pauseText = text;
    }
    std::string out = analysis.file + "\n";
    // This reuses the buffer of the pause line, which is possible because pauseText already holds
    // its own copy.
    out += "  length       " + std::string([&] {
               std::snprintf(text, sizeof text, "%.2f s", Seconds(analysis.dataFrames, analysis.sampleRate));
               return std::string(text);
           }()) +
           "\n";
    out += "  peak         " + Level(levels.peakDb) + "\n";
    out += "  quiet parts  " + Level(levels.quietDb) + "\n";
    out += "  sound        " + Level(levels.soundDb) + "\n";
    out += "  pauses       " + pauseText + "\n";
    out += "  pieces       " + std::to_string(analysis.regions.size()) + "\n";
    out += "  suggested    " + ParameterArguments(levels.suggested, analysis.sampleRate) + "\n";
    float lowStart, highStart, lowEnd, highEnd;
    // The four floats start uninitialised and are filled by the call, so they are read only when
    // it returns true.
    if (ThresholdRanges(levels, lowStart, highStart, lowEnd, highEnd)) {
        out += "  per sound    start " + DecibelRange(lowStart, highStart) + ", end " +
               DecibelRange(lowEnd, highEnd) + " (used when -s and -e are not given)\n";
    }
    out += "  floor        " + Level(levels.floorDb) +
           " (the quietest windows around each second, at the median along the take)\n";
    if (!levels.pauses.empty()) {
        // Starting from a real level means no made-up extreme is needed; the check above
        // guarantees that front() exists. The loop then takes in both sides of each stretch.
        float low = levels.pauses.front().beforeSoundDb;
        float high = low;
        for (const QuietStretch& pause : levels.pauses) {
            low = std::min({low, pause.afterSoundDb, pause.beforeSoundDb});
            high = std::max({high, pause.afterSoundDb, pause.beforeSoundDb});
        }
        // A range is written only when the levels differ: -62.0 and -58.5 give "-62.0 dB to -58.5
        // dB", while equal ones give a single value.
        out += "  room tone    " + Level(low) + (high > low ? " to " + Level(high) : std::string()) +
               " in the " + std::to_string(levels.pauses.size()) +
               " quiet stretches the choice found (before, between and after the sounds)\n";
    }
    out += ChoiceLines(levels, analysis.sampleRate);
    return out;
}
