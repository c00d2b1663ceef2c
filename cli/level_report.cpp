#include "level_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

FixedParameters GivenParameters(const CliOptions& options, uint32_t sampleRate) {
    const bool all = !options.autoDetect;
    FixedParameters fixed;
    if (all || options.startDbGiven) {
        fixed.startDb = options.startDb;
    }
    if (all || options.endDbGiven) {
        fixed.endDb = options.endDb;
    }
    if (all || options.startLengthGiven) {
        fixed.startLength = options.startLength.ToFrames(sampleRate);
    }
    if (all || options.endLengthGiven) {
        fixed.endLength = options.endLength.ToFrames(sampleRate);
    }
    if (all || options.minSoundGiven) {
        fixed.minSound = options.minSound.ToFrames(sampleRate);
    }
    return fixed;
}

bool NeedsLevels(const FixedParameters& fixed) {
    return !fixed.startDb || !fixed.endDb;
}

namespace {

std::string Decibels(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Frames as milliseconds with at most one decimal when that reads back as the same frames.
std::string Length(int32_t frames, uint32_t sampleRate) {
    char text[32];
    if (sampleRate > 0 && frames > 0) {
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

double Seconds(int64_t frames, uint32_t sampleRate) {
    return sampleRate == 0 ? 0.0 : static_cast<double>(frames) / static_cast<double>(sampleRate);
}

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

nlohmann::json LevelJson(float db) {
    if (std::isnan(db) || db <= kSilenceDb) {
        return nullptr;
    }
    return std::round(static_cast<double>(db) * 10.0) / 10.0;
}

} // namespace

std::string ParameterArguments(const SplitParameters& parameters, uint32_t sampleRate) {
    return "-s " + Decibels(parameters.startDb) + " -e " + Decibels(parameters.endDb) + " -S " +
           Length(parameters.startLength, sampleRate) + " -E " + Length(parameters.endLength, sampleRate) +
           " --min-sound " + Length(parameters.minSound, sampleRate);
}

namespace {

// The lowest and highest start and end thresholds of the steps; false when they are all those of
// `suggested`.
bool StepRanges(const LevelReport& levels, float& lowStart, float& highStart, float& lowEnd, float& highEnd) {
    const SplitParameters& suggested = levels.suggested;
    lowStart = highStart = suggested.startDb;
    lowEnd = highEnd = suggested.endDb;
    bool varies = false;
    for (const ThresholdStep& step : levels.steps) {
        varies = varies || step.startDb != suggested.startDb || step.endDb != suggested.endDb;
        lowStart = std::min(lowStart, step.startDb);
        highStart = std::max(highStart, step.startDb);
        lowEnd = std::min(lowEnd, step.endDb);
        highEnd = std::max(highEnd, step.endDb);
    }
    return varies;
}

std::string Range(float low, float high) {
    return low == high ? Decibels(low) + " dB" : Decibels(low) + " to " + Decibels(high) + " dB";
}

} // namespace

std::string PerSoundThresholds(const LevelReport& levels) {
    float lowStart, highStart, lowEnd, highEnd;
    if (!StepRanges(levels, lowStart, highStart, lowEnd, highEnd)) {
        return "";
    }
    return ", the thresholds set for each sound from its peak and the quiet around it (start " +
           Range(lowStart, highStart) + ", end " + Range(lowEnd, highEnd) + ")";
}

std::string FormatAnalysis(const Analysis& analysis) {
    const LevelReport& levels = analysis.levels;
    const std::vector<int64_t> pauses = PausesBetween(analysis.regions, analysis.dataFrames);
    std::string pauseText;
    char text[200];
    if (pauses.empty()) {
        pauseText = "none";
    } else {
        std::vector<int64_t> sorted = pauses;
        std::sort(sorted.begin(), sorted.end());
        std::snprintf(text, sizeof text, "%zu, from %.2f s to %.2f s, median %.2f s", pauses.size(),
                      Seconds(sorted.front(), analysis.sampleRate),
                      Seconds(sorted.back(), analysis.sampleRate),
                      Seconds(sorted[sorted.size() / 2], analysis.sampleRate));
        pauseText = text;
    }
    std::string out = analysis.file + "\n";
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
    if (StepRanges(levels, lowStart, highStart, lowEnd, highEnd)) {
        out += "  per sound    start " + Range(lowStart, highStart) + ", end " + Range(lowEnd, highEnd) +
               " (used when -s and -e are not given)\n";
    }
    out += "  floor        " + Level(levels.floorDb) +
           " (the quietest windows around each second, at the median along the take)\n";
    if (!levels.pauses.empty()) {
        float low = levels.pauses.front().beforeSoundDb;
        float high = low;
        for (const QuietStretch& pause : levels.pauses) {
            low = std::min({low, pause.afterSoundDb, pause.beforeSoundDb});
            high = std::max({high, pause.afterSoundDb, pause.beforeSoundDb});
        }
        out += "  room tone    " + Level(low) + (high > low ? " to " + Level(high) : std::string()) +
               " in the " + std::to_string(levels.pauses.size()) +
               " quiet stretches the choice found (before, between and after the sounds)\n";
    }
    if (!levels.bursts.empty()) {
        std::string at;
        for (const FrameRange& burst : levels.bursts) {
            std::snprintf(text, sizeof text, "%s%.2f s", at.empty() ? "" : ", ",
                          Seconds(burst.start, analysis.sampleRate));
            at += text;
        }
        out += "  no sound     " + std::to_string(levels.bursts.size()) +
               (levels.bursts.size() == 1 ? " short burst" : " short bursts") +
               " taken for breaths or clicks, at " + at + "\n";
    }
    if (levels.noSound) {
        out += "  no sound     nothing above the room tone at " + Level(levels.peakDb) + "\n";
    }
    return out;
}

std::string AnalysisJson(const std::vector<Analysis>& analyses) {
    nlohmann::json inputs = nlohmann::json::array();
    for (const Analysis& analysis : analyses) {
        if (!analysis.error.empty()) {
            inputs.push_back({{"file", analysis.file}, {"error", analysis.error}});
            continue;
        }
        const LevelReport& levels = analysis.levels;
        const SplitParameters& suggested = levels.suggested;
        const uint32_t rate = analysis.sampleRate;
        nlohmann::json pauses = nlohmann::json::array();
        for (int64_t pause : PausesBetween(analysis.regions, analysis.dataFrames)) {
            pauses.push_back(Seconds(pause, rate));
        }
        nlohmann::json steps = nlohmann::json::array();
        for (const ThresholdStep& step : levels.steps) {
            steps.push_back({{"from_frame", step.frame},
                             {"start_db", std::strtod(Decibels(step.startDb).c_str(), nullptr)},
                             {"end_db", std::strtod(Decibels(step.endDb).c_str(), nullptr)}});
        }
        // What the choice saw: the pauses with the room's level in each, and the bursts it took for
        // breaths or clicks.
        nlohmann::json quiet = nlohmann::json::array();
        for (const QuietStretch& pause : levels.pauses) {
            quiet.push_back({{"start_frame", pause.start},
                             {"frames", pause.frames},
                             {"after_sound_db", LevelJson(pause.afterSoundDb)},
                             {"before_sound_db", LevelJson(pause.beforeSoundDb)}});
        }
        nlohmann::json bursts = nlohmann::json::array();
        for (const FrameRange& burst : levels.bursts) {
            bursts.push_back({{"start_frame", burst.start}, {"frames", burst.count}});
        }
        nlohmann::json pieces = nlohmann::json::array();
        for (const FrameRange& region : analysis.regions) {
            const int64_t count = region.count < 0 ? analysis.dataFrames - region.start : region.count;
            pieces.push_back({{"start_frame", region.start}, {"frames", count}});
        }
        inputs.push_back({
            {"file", analysis.file},
            {"sample_rate", rate},
            {"frames", analysis.dataFrames},
            {"seconds", Seconds(analysis.dataFrames, rate)},
            {"peak_db", LevelJson(levels.peakDb)},
            {"quiet_db", LevelJson(levels.quietDb)},
            {"sound_db", LevelJson(levels.soundDb)},
            {"pauses_s", pauses},
            {"pieces", pieces},
            {"thresholds_along", steps},
            {"floor_db", LevelJson(levels.floorDb)},
            {"no_sound", levels.noSound},
            {"pauses_found", quiet},
            {"bursts", bursts},
            {"suggested",
             {{"start_db", std::strtod(Decibels(suggested.startDb).c_str(), nullptr)},
              {"end_db", std::strtod(Decibels(suggested.endDb).c_str(), nullptr)},
              {"start_length", suggested.startLength},
              {"end_length", suggested.endLength},
              {"min_sound", suggested.minSound},
              {"arguments", ParameterArguments(suggested, rate)}}},
        });
    }
    // Invalid UTF-8 in a name is replaced rather than thrown over.
    return nlohmann::json({{"inputs", inputs}})
               .dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}
