#include "level_releases.h"

#include "level_constants.h"
#include "level_pauses.h"
#include "threshold_steps.h"

#include <algorithm>

namespace levels {

namespace {

// The window after the last one over `endDb` from `first` on that `hold` quiet ones follow,
// before `limit`; `limit` when there is none.
size_t QuietFrom(const std::vector<float>& db, size_t first, size_t limit, float endDb, size_t hold) {
    size_t quiet = 0;
    for (size_t i = first; i < limit; ++i) {
        quiet = db[i] > endDb ? 0 : quiet + 1;
        if (quiet >= hold) {
            return i + 1 - quiet;
        }
    }
    return limit;
}

// Whether all the windows [from, from + kReleaseGroupWindows) before `limit` are over `levelDb`.
bool GroupOver(const std::vector<float>& db, size_t from, size_t limit, float levelDb) {
    if (from + kReleaseGroupWindows > limit) {
        return false;
    }
    return std::all_of(db.begin() + static_cast<std::ptrdiff_t>(from),
                       db.begin() + static_cast<std::ptrdiff_t>(from + kReleaseGroupWindows),
                       [&](float level) { return level > levelDb; });
}

// Where the release after a piece's end at `end` stops (`end` for none), and the level it
// stands over: the room's upper windows raised by a margin, and never under the sound's own
// range. A stretch still over it when the reach runs out is a tail that rings on, whose end the
// thresholds tell.
struct Stretch {
    size_t last = 0;
    float levelDb = 0.0f;
};
Stretch ReleaseEnd(const std::vector<float>& db, size_t end, size_t limit, float peakDb) {
    const size_t roomFrom = end + kReleaseRoomSkipWindows;
    const size_t roomTo = std::min(limit, roomFrom + kReleaseRoomWindows);
    if (roomTo < roomFrom + kReleaseRoomWindows / 2) {
        return {end, 0.0f};
    }
    std::vector<float> room(db.begin() + static_cast<std::ptrdiff_t>(roomFrom),
                            db.begin() + static_cast<std::ptrdiff_t>(roomTo));
    const float levelDb =
        std::max(Quantile(room, kReleaseRoomQuantile) + kReleaseAboveRoomDb, peakDb - kReleaseBelowPeakDb);
    size_t last = end;
    for (size_t i = end; i < std::min(limit, end + kReleaseReachWindows); ++i) {
        if (!GroupOver(db, i, limit, levelDb)) {
            return {last, levelDb};
        }
        last = i + kReleaseGroupWindows;
    }
    return {end, levelDb};
}

} // namespace

std::vector<Release> FindReleases(const ReleaseContext& context, const std::vector<Span>& spans) {
    const std::vector<float>& db = context.db;
    std::vector<Release> releases;
    for (size_t k = 0; k < spans.size(); ++k) {
        const Span& span = spans[k];
        const size_t limit = k + 1 < spans.size() ? spans[k + 1].first : db.size();
        const float endDb =
            StepAt(context.steps, static_cast<int64_t>(span.last) * context.windowFrames).endDb;
        const size_t end = QuietFrom(db, span.first, limit, endDb, context.endWindows);
        if (end >= limit) {
            continue;
        }
        const Stretch stretch = ReleaseEnd(db, end, limit, span.peakDb);
        if (stretch.last > end) {
            releases.push_back({static_cast<int64_t>(end) * context.windowFrames,
                                static_cast<int64_t>(stretch.last) * context.windowFrames,
                                Tenths(stretch.levelDb - kReleaseLowBelowDb)});
        }
    }
    return releases;
}

void EndAtReleases(const std::vector<Release>& releases, std::vector<ThresholdStep>& steps) {
    for (const Release& release : releases) {
        std::vector<ThresholdStep> kept;
        for (const ThresholdStep& step : steps) {
            if (step.frame < release.from) {
                kept.push_back(step);
            }
        }
        // Over the stretch each step keeps its start threshold, with the lower end; from its end
        // on the thresholds are as they were.
        const ThresholdStep first = StepAt(steps, release.from);
        kept.push_back({release.from, first.startDb, std::min(first.endDb, release.lowDb)});
        for (const ThresholdStep& step : steps) {
            if (step.frame > release.from && step.frame < release.to) {
                kept.push_back({step.frame, step.startDb, std::min(step.endDb, release.lowDb)});
            }
        }
        const ThresholdStep after = StepAt(steps, release.to);
        kept.push_back({release.to, after.startDb, after.endDb});
        for (const ThresholdStep& step : steps) {
            if (step.frame > release.to) {
                kept.push_back(step);
            }
        }
        steps = std::move(kept);
    }
}

} // namespace levels
