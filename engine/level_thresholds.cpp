#include "level_thresholds.h"

#include "level_background.h"
#include "level_constants.h"
#include "sample_decoding.h"
#include "threshold_steps.h"

#include <algorithm>
#include <cmath>

namespace levels {

float Tenths(float db) {
    return std::round(db * 10.0f) / 10.0f;
}

// Where detection should see a sound end, above quiet parts at `quietDb`: where the sound has
// sunk into the background or to 50 dB below its peak, with the background riding on it, which
// keeps its level above that for a while.
float EndThreshold(float quietDb, float peakDb) {
    return EndThreshold(quietDb, peakDb, kSilenceDb);
}

// The background on either side of a sound hides its tail: where the pause before it was the
// louder (a car passed there), it ends where it sinks into that room, a little less deep than
// into the one after, which alone rides on the tail.
float EndThreshold(float quietDb, float peakDb, float roomBeforeDb) {
    const float before =
        roomBeforeDb > quietDb + kRoomBeforeAboveDb ? roomBeforeDb + kTailAboveRoomBeforeDb : kSilenceDb;
    const float hidden = std::max(quietDb + kTailAboveQuietDb, before);
    const float sound = std::max(hidden, peakDb - kSoundRangeDb);
    return LevelDb(LinearLevel(sound) + LinearLevel(quietDb + kBackgroundOnTailDb));
}

// Where a sound starts: clear of the quiet, whose stretches reach above their median now and
// then, or 50 dB below its peak.
float StartThreshold(float quietDb, float peakDb) {
    // Never below where a sound over the same quiet ends: a frame that starts a piece is not quiet.
    return std::max(std::max(quietDb + kStartAboveQuietDb, peakDb - kSoundRangeDb) + kStartMarginDb,
                    EndThreshold(quietDb, peakDb));
}

// Nothing inside a pause opens a piece: from a little after its start to a little before its
// end, the start threshold is raised above the loudest window there (a breath or click it
// holds, a car passing, a floor whose peaks are a step or two of 8 bits), where that is above
// the threshold of the sound after it. The edges keep the thresholds of the sounds they touch,
// so that their starts are found where they rise.
void RaiseInsidePauses(const std::vector<float>& db, const std::vector<WindowPause>& pauses,
                       int64_t windowFrames, int64_t edgeFrames, std::vector<ThresholdStep>& steps) {
    if (steps.empty()) {
        return;
    }
    const int64_t edge = (edgeFrames + windowFrames - 1) / windowFrames;
    const auto total = static_cast<int64_t>(db.size());
    std::vector<ThresholdStep> raised;
    std::vector<int64_t> frames;
    for (const ThresholdStep& step : steps) {
        frames.push_back(step.frame);
    }
    struct Raise {
        int64_t from, to;
        float startDb;
    };
    std::vector<Raise> raises;
    for (const WindowPause& pause : pauses) {
        const size_t first = pause.first;
        const size_t last = pause.last;
        const int64_t from = first == 0 ? 0 : static_cast<int64_t>(first) + edge;
        const int64_t to = static_cast<int64_t>(last) == total ? total : static_cast<int64_t>(last) - edge;
        if (to <= from) {
            continue;
        }
        const float loudest = *std::max_element(db.begin() + from, db.begin() + to);
        if (loudest <= kSilenceDb) {
            continue;
        }
        raises.push_back({from * windowFrames, to * windowFrames, Tenths(loudest + kStartMarginDb)});
        frames.push_back(from * windowFrames);
        frames.push_back(to * windowFrames);
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    size_t r = 0;
    for (int64_t frame : frames) {
        ThresholdStep step = StepAt(steps, frame);
        step.frame = frame;
        while (r < raises.size() && raises[r].to <= frame) {
            ++r;
        }
        if (r < raises.size() && raises[r].from <= frame) {
            step.startDb = std::max(step.startDb, raises[r].startDb);
        }
        if (raised.empty() || raised.back().startDb != step.startDb || raised.back().endDb != step.endDb) {
            raised.push_back(step);
        }
    }
    steps = std::move(raised);
}

// A floor of only a few steps of the format (8 bits, mostly) reaches the step above its usual
// level now and then in any stretch: a pause ends a piece only where that step is quiet too, and
// that step opens none.
// Below the level one step above the quiet parts for floors of more steps, where the margins of
// EndThreshold hold.
float AboveNextStep(float quietDb, const SampleLayout& layout) {
    int bits = 0;
    switch (layout.encoding) {
    case SampleEncoding::Unsigned8:
        bits = 8;
        break;
    case SampleEncoding::Signed16:
        bits = 16;
        break;
    case SampleEncoding::Signed24:
        bits = 24;
        break;
    default:
        return kSilenceDb;
    }
    // For two channels a frame's level is the mean of both: half steps.
    const float step = std::ldexp(1.0f, 1 - bits) / (layout.channels == 2 ? 2.0f : 1.0f);
    const float steps = std::round(LinearLevel(quietDb) / step);
    if (!(steps >= 1.0f) || steps > kFewSteps) {
        return kSilenceDb;
    }
    return LevelDb((steps + 1.0f) * step) + kAboveStepDb;
}

std::vector<Span> SpansAround(const std::vector<float>& db, const std::vector<WindowPause>& pauses) {
    std::vector<Span> spans;
    for (size_t k = 0; k <= pauses.size(); ++k) {
        const size_t first = k == 0 ? 0 : pauses[k - 1].last;
        const size_t last = k == pauses.size() ? db.size() : pauses[k].first;
        if (first < last) {
            const float peak = *std::max_element(db.begin() + static_cast<std::ptrdiff_t>(first),
                                                 db.begin() + static_cast<std::ptrdiff_t>(last));
            const size_t before = k == 0 ? 0 : k - 1;
            spans.push_back({first, last, peak, before, pauses.empty() ? 0 : std::min(k, pauses.size() - 1)});
        }
    }
    return spans;
}

float SoundLevel(const std::vector<float>& db, const std::vector<Span>& spans, float quietDb) {
    std::vector<float> sound;
    sound.reserve(db.size());
    for (const Span& span : spans) {
        for (size_t i = span.first; i < span.last; ++i) {
            if (db[i] > quietDb + kSoundAboveDb) {
                sound.push_back(db[i]);
            }
        }
    }
    return Quantile(sound, 0.5);
}

float TypicalPeak(const std::vector<Span>& spans, float peakDb) {
    std::vector<float> peaks;
    for (const Span& span : spans) {
        peaks.push_back(span.peakDb);
    }
    return peaks.empty() ? peakDb : Quantile(peaks, 0.5);
}

// A short pause that the tail of the sound before fills all through (a string's, a bell's, a
// reverberant word's) shows the tail as its room; a room does not change much within a few
// seconds, so the quiet there is taken no louder than a little over the pause before the sound.
float RoomAfter(const Span& span, const std::vector<WindowPause>& pauses, size_t shortPauseWindows) {
    const WindowPause& after = pauses[span.after];
    const WindowPause& before = pauses[span.before];
    const bool between = after.first >= span.last && before.last <= span.first && span.before < span.after;
    if (!between || after.last - after.first >= shortPauseWindows) {
        return after.afterSoundDb;
    }
    return std::min(after.afterSoundDb, before.beforeSoundDb + kShortPauseRiseDb);
}

// The background within a second of a sound: the end of the pause before it and the start of
// the one after, without the windows that rise well above the room of either (a breath or a
// click that a pause holds is no background).
std::vector<float> BackgroundAround(const StepContext& context, const Span& span) {
    const std::vector<float>& db = context.db;
    std::vector<float> windows;
    const auto add = [&](size_t from, size_t to, float roomDb) {
        for (size_t i = from; i < to; ++i) {
            if (db[i] <= roomDb + kAboveRoomDb) {
                windows.push_back(db[i]);
            }
        }
    };
    const WindowPause& before = context.pauses[span.before];
    const WindowPause& after = context.pauses[span.after];
    if (before.last <= span.first && span.before != span.after) {
        add(before.last - std::min(before.last - before.first, context.second), before.last,
            before.beforeSoundDb);
    }
    if (after.first >= span.last) {
        add(after.first, std::min(after.last, after.first + context.second), after.afterSoundDb);
    }
    return windows;
}

// Where a sound has sunk into the background around it: under the level that the background's
// frames within a second of it stay under nearly always. Where that background is louder than
// the pause's quiet tells (a car passing by as the sound ends), the end lies there.
float EndAboveBackground(const StepContext& context, const Span& span, float endDb) {
    std::vector<float> around = BackgroundAround(context, span);
    const float background = BackgroundFrameLevel(around);
    return std::isnan(background) ? endDb : std::max(endDb, background);
}

// Each sound is judged against the quiet on either side of it and its own peak: it starts above
// the pause before it and ends on the one after it. The start threshold, compared only between
// pieces, changes in the middle of each sound to the next one's; the end threshold, compared all
// through a piece, changes where the pause before a sound gives way to it (its start hold passes
// over the moment).
std::vector<ThresholdStep> StepsAlong(const StepContext& context, const std::vector<Span>& spans) {
    const FixedParameters& fixed = context.fixed;
    const std::vector<WindowPause>& pauses = context.pauses;
    const int64_t windowFrames = context.windowFrames;
    const auto startOf = [&](const Span& of) {
        return fixed.startDb
                   ? *fixed.startDb
                   : Tenths(std::max(StartThreshold(pauses[of.before].beforeSoundDb, of.peakDb),
                                     AboveNextStep(pauses[of.before].beforeSoundDb, context.layout)));
    };
    const auto endOf = [&](const Span& of) {
        const float room = RoomAfter(of, pauses, context.shortPauseWindows);
        return fixed.endDb ? *fixed.endDb
                           : Tenths(EndAboveBackground(
                                 context, of,
                                 std::max(EndThreshold(room, of.peakDb, pauses[of.before].beforeSoundDb),
                                          AboveNextStep(room, context.layout))));
    };
    std::vector<ThresholdStep> steps;
    ThresholdStep step{0, startOf(spans.front()), endOf(spans.front())};
    steps.push_back(step);
    for (size_t k = 0; k + 1 < spans.size(); ++k) {
        step.frame = static_cast<int64_t>((spans[k].first + spans[k].last) / 2) * windowFrames;
        step.startDb = startOf(spans[k + 1]);
        steps.push_back(step);
        step.frame = static_cast<int64_t>(spans[k + 1].first) * windowFrames;
        step.endDb = endOf(spans[k + 1]);
        steps.push_back(step);
    }
    if (!fixed.startDb && !fixed.endDb) {
        for (size_t k = 0; k + 1 < spans.size(); ++k) {
            const Span& span = spans[k];
            if (auto tail = FindSlowTail({context.db, context.second, windowFrames},
                                         {span.first, span.last, span.peakDb, spans[k + 1].first},
                                         pauses[span.before], pauses[span.after])) {
                tail->lowDb = Tenths(tail->lowDb);
                tail->highDb = Tenths(tail->highDb);
                EndTailAt(*tail, static_cast<int64_t>(spans[k + 1].first) * windowFrames, steps);
                if (context.tails) {
                    context.tails->push_back(*tail);
                }
            }
        }
    }
    if (!fixed.startDb) {
        RaiseInsidePauses(context.db, pauses, windowFrames, context.edgeFrames, steps);
    }
    return steps;
}

} // namespace levels
