#include "level_swells.h"

#include "level_tails.h"
#include "threshold_steps.h"

#include <algorithm>

namespace levels {

namespace {

// The pause `pause` of windows [0, count) as it lies in the same windows read backwards.
WindowPause Backwards(const WindowPause& pause, size_t count) {
    WindowPause mirrored = pause;
    mirrored.first = count - pause.last;
    mirrored.last = count - pause.first;
    std::swap(mirrored.afterSoundDb, mirrored.beforeSoundDb);
    return mirrored;
}

WindowPause LaterHalf(WindowPause pause) {
    pause.first += (pause.last - pause.first) / 2;
    return pause;
}

} // namespace

std::vector<SlowRise> FindSlowRises(const std::vector<float>& db, size_t second, int64_t windowFrames,
                                    const std::vector<WindowPause>& pauses, const std::vector<Span>& spans) {
    std::vector<SlowRise> rises;
    const size_t count = db.size();
    const std::vector<float> backwards(db.rbegin(), db.rend());
    const int64_t all = static_cast<int64_t>(count) * windowFrames;
    for (size_t k = 0; k < spans.size(); ++k) {
        const Span& span = spans[k];
        if (span.before >= pauses.size() || pauses[span.before].last != span.first) {
            continue;
        }
        // Where the sound before ends, or the take begins.
        const size_t earlier = k > 0 ? spans[k - 1].last : pauses[span.before].first;
        if (pauses[span.before].first < earlier) {
            continue;
        }
        // Read backwards, the rise is a tail: the pause before the sound lies after it, the one
        // after the sound before it, and the sound before is the next one.
        // Its background is the later half of each pause: the earlier half of the one before may
        // still hold the tail of the sound before, that of the one after holds the sound's own.
        const WindowPause after = Backwards(LaterHalf(pauses[span.before]), count);
        const WindowPause before =
            Backwards(span.after < pauses.size() && pauses[span.after].first >= span.last
                          ? LaterHalf(pauses[span.after])
                          : WindowPause{span.last, span.last},
                      count);
        const auto tail = FindSlowTail({backwards, second, windowFrames},
                                       {count - span.last, count - span.first, span.peakDb, count - earlier},
                                       before, after);
        if (!tail) {
            continue;
        }
        // A frame read backwards lies as far from the end of the windows as it did from their start.
        SlowRise rise;
        rise.fromFrame = static_cast<int64_t>(earlier) * windowFrames;
        rise.frame = all - tail->frame;
        rise.toFrame = all - tail->fromFrame;
        rise.dbPerSecond = -tail->dbPerSecond;
        rise.lowDb = Tenths(tail->lowDb);
        rise.highDb = Tenths(tail->highDb);
        if (rise.fromFrame < rise.frame && rise.frame < rise.toFrame) {
            rises.push_back(rise);
        }
    }
    return rises;
}

std::vector<Onset> WithoutRises(const std::vector<Onset>& onsets, const std::vector<SlowRise>& rises) {
    std::vector<Onset> kept;
    for (const Onset& onset : onsets) {
        const bool inside = std::any_of(rises.begin(), rises.end(), [&](const SlowRise& rise) {
            return onset.to > rise.fromFrame && onset.from < rise.toFrame;
        });
        if (!inside) {
            kept.push_back(onset);
        }
    }
    return kept;
}

void StartRisesAt(const std::vector<SlowRise>& rises, std::vector<ThresholdStep>& steps) {
    for (const SlowRise& rise : rises) {
        SplitAt(rise.fromFrame, steps);
        SplitAt(rise.frame, steps);
        SplitAt(rise.toFrame, steps);
        for (ThresholdStep& step : steps) {
            if (step.frame >= rise.fromFrame && step.frame < rise.frame) {
                step.startDb = std::max(step.startDb, rise.highDb);
            } else if (step.frame >= rise.frame && step.frame < rise.toFrame) {
                step.startDb = std::min(step.startDb, rise.lowDb);
            }
        }
    }
}

} // namespace levels
