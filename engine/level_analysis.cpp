#include "level_analysis.h"

#include "level_bursts.h"
#include "level_constants.h"
#include "level_onsets.h"
#include "level_parallel.h"
#include "level_pauses.h"
#include "level_releases.h"
#include "level_swells.h"
#include "level_thresholds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using namespace levels;

LevelAnalyzer::LevelAnalyzer(const SampleLayout& layout, uint32_t sampleRate, int64_t expectedFrames)
    : layout_(layout), sampleRate_(sampleRate),
      windowFrames_(std::max(
          {int64_t{1}, static_cast<int64_t>(std::llround(kWindowSeconds * static_cast<double>(sampleRate))),
           (expectedFrames + kMostWindows - 1) / kMostWindows})) {
    // Room for every window at once: growing the list on the way copies it and touches new
    // memory each time, which costs as much as measuring a few of its windows' frames.
    if (expectedFrames > 0) {
        windowPeaks_.reserve(static_cast<size_t>(expectedFrames / windowFrames_ + 1));
    }
}

namespace {

int32_t FramesOf(double seconds, uint32_t rate) {
    return static_cast<int32_t>(std::max(1.0, std::round(seconds * static_cast<double>(rate))));
}

// The windows' levels in dB, the one being filled last.
std::vector<float> LevelsDb(const std::vector<float>& windowPeaks, float current, int64_t inCurrent,
                            PartThreads* threads) {
    std::vector<float> db(windowPeaks.size() + (inCurrent > 0 ? 1 : 0));
    ForEachPart(threads, windowPeaks.size(), kWindowsPerPart, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            db[i] = LevelDb(windowPeaks[i]);
        }
    });
    if (inCurrent > 0) {
        db.back() = LevelDb(current);
    }
    return db;
}

// Lowers the start thresholds of the report's steps where the sounds rise: a slow swell from
// where the line through its rise leaves the room, any other sound where it first rises out of
// the room before it; and records where.
void OpenWhereSoundsRise(const OnsetContext& context, size_t second, const std::vector<Span>& spans,
                         LevelReport& report) {
    const std::vector<SlowRise> rises =
        FindSlowRises(context.db, second, context.windowFrames, context.pauses, spans);
    const std::vector<Onset> onsets = WithoutRises(FindOnsets(context, spans), rises);
    LowerAtOnsets(onsets, report.steps);
    StartRisesAt(rises, report.steps);
    for (const SlowRise& rise : rises) {
        report.rises.push_back({rise.toFrame, rise.frame, Tenths(rise.dbPerSecond)});
    }
    for (const Onset& onset : onsets) {
        report.onsets.push_back({onset.from, onset.to - onset.from, onset.startDb});
    }
}

// Lowers the end thresholds of the report's steps over the releases after the sounds, and
// records where.
void RunOnThroughReleases(const ReleaseContext& context, const std::vector<Span>& spans,
                          LevelReport& report) {
    const std::vector<Release> releases = FindReleases(context, spans);
    EndAtReleases(releases, report.steps);
    for (const Release& release : releases) {
        report.releases.push_back({release.from, release.to - release.from});
    }
}

// The pauses at the level where they have all been found, the bursts between them that are no
// sound merged into them; and records them.
std::vector<WindowPause> PausesOf(const std::vector<float>& db, const RoomFloor& floor, size_t pauseWindows,
                                  uint32_t rate, int64_t windowFrames, PartThreads* threads,
                                  LevelReport& report) {
    std::vector<WindowPause> pauses;
    if (const std::optional<float> ceiling = SettledCeiling(floor, pauseWindows, threads)) {
        FoundPauses found = FindPauses(db, floor, *ceiling, pauseWindows, threads);
        pauses = std::move(found.pauses);
        report.quietDb = found.quietDb;
    }
    const size_t burstWindows = static_cast<size_t>(
        std::llround(kBurstSeconds * static_cast<double>(rate) / static_cast<double>(windowFrames)));
    MergeBursts(db, BurstWindows(pauses, burstWindows), windowFrames, pauses, report.bursts);
    for (const WindowPause& pause : pauses) {
        report.pauses.push_back({static_cast<int64_t>(pause.first) * windowFrames,
                                 static_cast<int64_t>(pause.last - pause.first) * windowFrames,
                                 pause.afterSoundDb, pause.beforeSoundDb});
    }
    return pauses;
}

} // namespace

void LevelAnalyzer::Add(const uint8_t* frames, int64_t count) {
    WindowPart part;
    part.firstFrame = framesAdded_;
    MeasureInto(part, frames, count);
    Merge(part);
}

void LevelAnalyzer::MeasureInto(WindowPart& part, const uint8_t* frames, int64_t count) const {
    if (layout_.frameBytes <= 0) {
        return;
    }
    int64_t done = 0;
    while (done < count) {
        const int64_t into = (part.firstFrame + part.frames) % windowFrames_;
        const int64_t take = std::min(count - done, windowFrames_ - into);
        const float peak = LoudestLevel(frames + done * layout_.frameBytes, take, layout_);
        if (into != 0 && part.frames > 0) {
            part.peaks.back() = std::max(part.peaks.back(), peak);
        } else {
            part.peaks.push_back(peak);
        }
        part.frames += take;
        done += take;
    }
}

void LevelAnalyzer::Merge(const WindowPart& part) {
    int64_t left = part.frames;
    for (const float peak : part.peaks) {
        const int64_t take = std::min(left, windowFrames_ - inCurrent_);
        current_ = std::max(current_, peak);
        inCurrent_ += take;
        framesAdded_ += take;
        left -= take;
        if (inCurrent_ == windowFrames_) {
            windowPeaks_.push_back(current_);
            peak_ = std::max(peak_, current_);
            current_ = 0.0f;
            inCurrent_ = 0;
        }
    }
}

std::vector<float> LevelAnalyzer::WindowPeaks() const {
    std::vector<float> peaks = windowPeaks_;
    if (inCurrent_ > 0) {
        peaks.push_back(current_);
    }
    return peaks;
}

// The steps, in order: the durations, the room's floor along the recording, the level at which
// the pauses have all been found, the pauses and the bursts between them that are no sound, the
// sounds, one pair of thresholds for all of it, and the pairs along it.
LevelReport LevelAnalyzer::Report(const FixedParameters& fixed) const {
    const uint32_t rate = std::max<uint32_t>(sampleRate_, 1);
    // Threads for the steps that spread their work, where the recording is long enough to gain.
    std::optional<PartThreads> parts;
    if (threads_ > 1 && windowPeaks_.size() >= 2 * kWindowsPerPart) {
        parts.emplace(threads_);
    }
    PartThreads* const threads = parts ? &*parts : nullptr;
    const std::vector<float> db = LevelsDb(windowPeaks_, current_, inCurrent_, threads);
    LevelReport report;
    report.peakDb = LevelDb(std::max(peak_, current_));
    report.quietDb = std::numeric_limits<float>::quiet_NaN();
    report.soundDb = std::numeric_limits<float>::quiet_NaN();

    SplitParameters& suggested = report.suggested;
    suggested.endLength = fixed.endLength.value_or(FramesOf(kEndSeconds, rate));
    suggested.startLength = fixed.startLength.value_or(FramesOf(kStartSeconds, rate));
    suggested.minSound = fixed.minSound.value_or(FramesOf(kMinSoundSeconds, rate));

    // A pause must hold this many windows in a row below the end threshold.
    const size_t pauseWindows = static_cast<size_t>(std::max<int64_t>(
        1, (std::max<int64_t>(suggested.endLength, 1) + windowFrames_ - 1) / windowFrames_));
    const size_t second = static_cast<size_t>(std::max<int64_t>(1, rate / windowFrames_));
    const RoomFloor floor = FindFloor(db, second, pauseWindows, threads);
    report.floorDb = std::isnan(floor.typicalDb) ? kSilenceDb : floor.typicalDb;

    const std::vector<WindowPause> pauses =
        PausesOf(db, floor, pauseWindows, rate, windowFrames_, threads, report);
    const std::vector<Span> spans = SpansAround(db, pauses);
    const float quiet = pauses.empty() ? kSilenceDb : report.quietDb;
    report.soundDb = SoundLevel(db, spans, quiet);

    // Nothing rose clear of a floor that is a room's (not a steady sound's): the recording is
    // only its room tone, and no frame is above the start threshold.
    if (pauses.empty() && floor.highest < kFloorDepthDb && report.peakDb > kSilenceDb &&
        report.floorDb < kLoudestRoomDb && !fixed.startDb) {
        report.noSound = true;
        report.soundDb = std::numeric_limits<float>::quiet_NaN();
        suggested.startDb = std::ceil(report.peakDb * 10.0f + 1.0f) / 10.0f;
        suggested.endDb = fixed.endDb ? *fixed.endDb : suggested.startDb;
        return report;
    }

    // One pair for all of the recording, from the typical sound; rounded to a tenth of a dB, as
    // they are printed, so that the printed line cuts the same.
    const float typicalPeak = TypicalPeak(spans, report.peakDb);
    suggested.endDb = fixed.endDb ? *fixed.endDb : Tenths(EndThreshold(quiet, typicalPeak));
    suggested.startDb = fixed.startDb ? *fixed.startDb : Tenths(StartThreshold(quiet, typicalPeak));

    if (!pauses.empty() && !(fixed.startDb && fixed.endDb)) {
        std::vector<SlowTail> tails;
        report.steps = StepsAlong(
            {db, pauses, fixed, layout_, windowFrames_, FramesOf(kPauseEdgeSeconds, rate),
             static_cast<size_t>(FramesOf(kShortPauseSeconds, rate) / windowFrames_), second, &tails},
            spans);
        for (const SlowTail& tail : tails) {
            report.tails.push_back({tail.fromFrame, tail.frame, Tenths(tail.dbPerSecond)});
        }
        if (!fixed.startDb) {
            const size_t startWindows =
                static_cast<size_t>((suggested.startLength + windowFrames_ - 1) / windowFrames_);
            OpenWhereSoundsRise({db, pauses, report.steps, layout_, windowFrames_, startWindows, pauseWindows,
                                 static_cast<size_t>(FramesOf(kOnsetReachSeconds, rate) / windowFrames_)},
                                second, spans, report);
        }
        if (!fixed.endDb) {
            RunOnThroughReleases({db, pauses, report.steps, windowFrames_, pauseWindows}, spans, report);
        }
    }
    return report;
}

std::vector<int64_t> PausesBetween(const std::vector<FrameRange>& regions, int64_t dataFrames) {
    std::vector<int64_t> pauses;
    for (size_t k = 1; k < regions.size(); ++k) {
        const FrameRange& before = regions[k - 1];
        const int64_t end = before.count < 0 ? dataFrames : before.start + before.count;
        pauses.push_back(std::max<int64_t>(0, regions[k].start - end));
    }
    return pauses;
}
