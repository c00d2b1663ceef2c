#include "level_onsets.h"

#include "level_constants.h"
#include "threshold_steps.h"

#include <algorithm>

namespace levels {

namespace {

// The thresholds in effect at window `k`.
ThresholdStep At(const OnsetContext& context, size_t k) {
    const int64_t frame = static_cast<int64_t>(k) * context.windowFrames;
    return StepAt(context.steps, frame);
}

// The first window from `from` on where two windows in a row pass the start threshold in
// effect (one alone may hold too few loud frames to open a piece); `last` for none before it.
size_t PassesStart(const OnsetContext& context, size_t from, size_t last) {
    for (size_t k = from; k + 1 < last; ++k) {
        if (context.db[k] > At(context, k).startDb && context.db[k + 1] > At(context, k + 1).startDb) {
            return k;
        }
    }
    return last;
}

// Whether a piece opens in window `k` with the start threshold as it is: the window passes it,
// and the start hold from there passes it clearly (a sound that only reaches it may hold too few
// frames over it to open).
bool OpensAnyway(const OnsetContext& context, size_t k) {
    const float start = At(context, k).startDb;
    const size_t end = std::min(k + std::max<size_t>(context.startWindows, 1), context.db.size());
    return context.db[k] > start && PeakOf(context.db, k, end) > start + kOnsetClearDb;
}

// Whether from window `from` to `to` no run of windows at or below the end threshold in effect
// is as long as the quiet that ends a piece: a piece opened at `from` is still open at `to`.
bool StaysOpen(const OnsetContext& context, size_t from, size_t to) {
    size_t quiet = 0;
    for (size_t k = from; k < to; ++k) {
        quiet = context.db[k] <= At(context, k).endDb ? quiet + 1 : 0;
        if (quiet >= context.endWindows) {
            return false;
        }
    }
    return true;
}

// The first window of [first, last) above `level` with most of the start hold's windows from it
// above it as well; `last` for none.
size_t FirstRise(const OnsetContext& context, size_t first, size_t last, float level) {
    const std::vector<float>& db = context.db;
    const size_t hold = std::max<size_t>(context.startWindows, 1);
    for (size_t k = first; k < last; ++k) {
        if (db[k] <= level) {
            continue;
        }
        size_t above = 0;
        for (size_t j = k; j < std::min(k + hold, db.size()); ++j) {
            above += db[j] > level ? 1 : 0;
        }
        if (2 * above > hold) {
            return k;
        }
    }
    return last;
}

} // namespace

std::vector<Onset> FindOnsets(const OnsetContext& context, const std::vector<Span>& spans) {
    const std::vector<float>& db = context.db;
    std::vector<Onset> onsets;
    for (const Span& span : spans) {
        if (span.first == 0 || span.before >= context.pauses.size() ||
            context.pauses[span.before].last != span.first) {
            continue;
        }
        const float room = context.pauses[span.before].beforeSoundDb;
        const float level = Tenths(std::max(room + kOnsetAboveRoomDb, AboveNextStep(room, context.layout)));
        const auto loudest =
            static_cast<size_t>(std::max_element(db.begin() + static_cast<std::ptrdiff_t>(span.first),
                                                 db.begin() + static_cast<std::ptrdiff_t>(span.last)) -
                                db.begin());
        const size_t last = std::min(span.first + context.reachWindows, loudest);
        const size_t rise = FirstRise(context, span.first, last, level);
        if (rise == last || level >= At(context, rise).startDb || OpensAnyway(context, rise) ||
            PassesStart(context, rise, loudest + 1) > rise + context.reachWindows ||
            !StaysOpen(context, rise, loudest)) {
            continue;
        }
        // The piece opens on the first frame of the window where the sound rises: a little
        // under the level it rose by, for the frames over that level alone may be fewer than
        // the minimum of sound.
        const auto from = static_cast<int64_t>(rise) * context.windowFrames;
        onsets.push_back(
            {from,
             from + static_cast<int64_t>(std::max<size_t>(context.startWindows, 1)) * context.windowFrames,
             Tenths(level - kOnsetOpensBelowDb)});
    }
    return onsets;
}

void LowerAtOnsets(const std::vector<Onset>& onsets, std::vector<ThresholdStep>& steps) {
    if (steps.empty() || onsets.empty()) {
        return;
    }
    std::vector<ThresholdStep> lowered;
    size_t s = 0;
    ThresholdStep current = steps.front();
    // Appends `step`, in place of one at the same frame, and only where it changes something.
    const auto keep = [&](const ThresholdStep& step) {
        if (!lowered.empty() && lowered.back().frame == step.frame) {
            lowered.pop_back();
        }
        if (lowered.empty() || lowered.back().startDb != step.startDb || lowered.back().endDb != step.endDb) {
            lowered.push_back(step);
        }
    };
    for (const Onset& onset : onsets) {
        // The steps before the onset as they are, then the ones inside it lowered, then the one
        // in effect at its end as it was.
        for (; s < steps.size() && steps[s].frame < onset.from; ++s) {
            current = steps[s];
            keep(current);
        }
        keep({onset.from, std::min(current.startDb, onset.startDb), current.endDb});
        for (; s < steps.size() && steps[s].frame < onset.to; ++s) {
            current = steps[s];
            keep({current.frame, std::min(current.startDb, onset.startDb), current.endDb});
        }
        keep({onset.to, current.startDb, current.endDb});
    }
    for (; s < steps.size(); ++s) {
        keep(steps[s]);
    }
    steps = std::move(lowered);
}

} // namespace levels
