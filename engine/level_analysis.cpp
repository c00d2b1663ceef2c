#include "level_analysis.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELVERIN_LEVELS_SSE2 1
#endif

namespace {

// The measure: the loudest frame of every 10 ms, and no more than this many of them, a few MiB.
constexpr double kWindowSeconds = 0.01;
constexpr int64_t kMostWindows = int64_t{1} << 19;
// A floor is one only where something rises this far above it; a recording that never does has
// no quiet part.
constexpr float kFloorDepthDb = 12.0f;
// The floor around a window: the quietest twentieth of the windows within this many seconds.
constexpr size_t kFloorReachSeconds = 6;
constexpr double kFloorFraction = 0.05;
// Below this a floor is digital silence, and levels are taken against this instead.
constexpr float kLowestFloorDb = -120.0f;
// Windows this far under the recording's typical floor are a room tone fading in or out.
constexpr float kFadeBelowFloorDb = 12.0f;
// A floor above this is a steady sound, not a room's tone.
constexpr float kLoudestRoomDb = -30.0f;
// A burst between two pauses shorter than this, whose peak stays this far under the sounds on
// either side, is a breath, lip noise or a click: no sound.
constexpr double kBurstSeconds = 0.4;
constexpr float kBurstBelowDb = 12.0f;
// A stretch between pauses that rises less than this above the quiet on either side, under the
// sounds around it as a burst is, is the background swelling: no sound, however long.
constexpr float kBackgroundRiseDb = 12.0f;
// The part of a pause at either end where the thresholds of the sound beside it hold.
constexpr double kPauseEdgeSeconds = 0.15;
// Windows this far above the quiet parts count towards the level of the sound.
constexpr float kSoundAboveDb = 6.0f;
// The quiet parts' level: half the stretches a pause must stay below for the end duration stay
// below it. The median, so that the decaying tail of a note at a pause's start does not count.
constexpr double kQuietFraction = 0.5;
// A floor of at most this many steps of its format is judged by its steps, and an end threshold
// lies this far above the step.
constexpr float kFewSteps = 3.0f;
constexpr float kAboveStepDb = 0.05f;
// Where a sound sinks into the background, relative to the quiet parts, and the part of the
// background that rides on its tail; a start clear of the quiet, and a little above where a
// sound ends. Measured on the detection corpus (bench/detection), as the other values here.
constexpr float kTailAboveQuietDb = -2.0f;
constexpr float kBackgroundOnTailDb = -3.0f;
constexpr float kStartAboveQuietDb = 3.0f;
constexpr float kStartMarginDb = 1.0f;
// A sound runs down to 50 dB below its peak and no further: lower is beyond hearing beside it.
constexpr float kSoundRangeDb = 50.0f;
// The gap that ends a piece: longer than the gaps inside a phrase (a quarter of a second),
// shorter than the pause between sentences.
constexpr double kEndSeconds = 0.26;
// Sound taken into a piece before its end is looked for, and of that the part that must be
// above the start threshold: a click of a few samples is not sound.
constexpr double kStartSeconds = 0.05;
constexpr double kMinSoundSeconds = 0.002;

int32_t FramesOf(double seconds, uint32_t rate) {
    return static_cast<int32_t>(std::max(1.0, std::round(seconds * static_cast<double>(rate))));
}

// The value below which `fraction` of `values` lie (nearest rank); the values are reordered.
float Quantile(std::vector<float>& values, double fraction) {
    if (values.empty()) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const size_t rank =
        std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
    return values[rank];
}

// The largest of each `width` consecutive values from `first` to `last` (exclusive), appended.
void SlidingMaxima(const std::vector<float>& values, size_t first, size_t last, size_t width,
                   std::vector<float>& out) {
    std::deque<size_t> ascending; // indices whose values decrease from front to back
    for (size_t i = first; i < last; ++i) {
        while (!ascending.empty() && values[ascending.back()] <= values[i]) {
            ascending.pop_back();
        }
        ascending.push_back(i);
        if (ascending.front() + width <= i) {
            ascending.pop_front();
        }
        if (i + 1 >= first + width) {
            out.push_back(values[ascending.front()]);
        }
    }
}

// The levels at which pauses are counted: digital silence, then every half dB from the quietest
// window to the loudest.
constexpr float kGridStepDb = 0.5f;
// Pauses that stop appearing over this many dB have all been found.
constexpr float kSettleDb = 4.0f;

std::vector<float> LevelGrid(const std::vector<float>& db, float peakDb) {
    std::vector<float> grid{kSilenceDb};
    float lowest = peakDb;
    for (float level : db) {
        if (level > kSilenceDb) {
            lowest = std::min(lowest, level);
        }
    }
    for (float level = std::floor(lowest / kGridStepDb) * kGridStepDb; level <= peakDb;
         level += kGridStepDb) {
        grid.push_back(level);
    }
    return grid;
}

// For each level of `grid` (ascending), how many runs of at least `length` consecutive values of
// `db` lie at or below it. The values join their runs in order of their level.
std::vector<size_t> PauseCounts(const std::vector<float>& db, size_t length, const std::vector<float>& grid) {
    // 32-bit indices: four billion windows are over a year of sound.
    std::vector<uint32_t> order(db.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<uint32_t>(i);
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return db[a] < db[b]; });
    // For a run's first index its last, and for its last its first.
    std::vector<uint32_t> other(db.size());
    std::vector<char> in(db.size(), 0);
    std::vector<size_t> counts;
    size_t runs = 0;
    size_t next = 0;
    for (float level : grid) {
        for (; next < order.size() && db[order[next]] <= level; ++next) {
            const size_t i = order[next];
            size_t first = i;
            size_t last = i;
            if (i > 0 && in[i - 1]) {
                first = other[i - 1];
                runs -= i - first >= length ? 1 : 0;
            }
            if (i + 1 < db.size() && in[i + 1]) {
                last = other[i + 1];
                runs -= last - i >= length ? 1 : 0;
            }
            in[i] = 1;
            other[first] = static_cast<uint32_t>(last);
            other[last] = static_cast<uint32_t>(first);
            runs += last - first + 1 >= length ? 1 : 0;
        }
        counts.push_back(runs);
    }
    return counts;
}

float Tenths(float db) {
    return std::round(db * 10.0f) / 10.0f;
}

float Linear(float db) {
    return std::pow(10.0f, db / 20.0f);
}

// Where detection should see a sound end, above quiet parts at `quietDb`: where the sound has
// sunk into the background or to 50 dB below its peak, with the background riding on it, which
// keeps its level above that for a while.
float EndThreshold(float quietDb, float peakDb) {
    const float sound = std::max(quietDb + kTailAboveQuietDb, peakDb - kSoundRangeDb);
    return LevelDb(Linear(sound) + Linear(quietDb + kBackgroundOnTailDb));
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
void RaiseInsidePauses(const std::vector<float>& db, const std::vector<std::pair<size_t, size_t>>& pauses,
                       int64_t windowFrames, int64_t edgeFrames, std::vector<ThresholdStep>& steps) {
    if (steps.empty()) {
        return;
    }
    const int64_t edge = (edgeFrames + windowFrames - 1) / windowFrames;
    const auto total = static_cast<int64_t>(db.size());
    std::vector<ThresholdStep> raised;
    // The thresholds in effect at `frame` before the raise.
    const auto at = [&](int64_t frame) {
        auto next = std::upper_bound(steps.begin(), steps.end(), frame,
                                     [](int64_t f, const ThresholdStep& step) { return f < step.frame; });
        return next == steps.begin() ? steps.front() : *(next - 1);
    };
    std::vector<int64_t> frames;
    for (const ThresholdStep& step : steps) {
        frames.push_back(step.frame);
    }
    struct Raise {
        int64_t from, to;
        float startDb;
    };
    std::vector<Raise> raises;
    for (const auto& [first, last] : pauses) {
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
        ThresholdStep step = at(frame);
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
    const float steps = std::round(Linear(quietDb) / step);
    if (!(steps >= 1.0f) || steps > kFewSteps) {
        return kSilenceDb;
    }
    return LevelDb((steps + 1.0f) * step) + kAboveStepDb;
}

} // namespace

float LevelDb(float level) {
    if (!(level > 0.0f)) {
        return kSilenceDb;
    }
    return std::max(kSilenceDb, 20.0f * std::log10(level));
}

LevelAnalyzer::LevelAnalyzer(const SampleLayout& layout, uint32_t sampleRate, int64_t expectedFrames)
    : layout_(layout), sampleRate_(sampleRate),
      windowFrames_(std::max(
          {int64_t{1}, static_cast<int64_t>(std::llround(kWindowSeconds * static_cast<double>(sampleRate))),
           (expectedFrames + kMostWindows - 1) / kMostWindows})) {}

namespace {

// The largest magnitude among `count` 16-bit samples `step` samples apart (mono: 1, the first
// channel of more than two: the channel count), and the largest sum of the two magnitudes of
// `count` stereo frames. Both as integers, which the levels grow with.
int32_t LoudestMono16(const uint8_t* bytes, int64_t count, int64_t step) {
    int64_t k = 0;
    int32_t loudest = 0;
#ifdef PELVERIN_LEVELS_SSE2
    if (step == 1) {
        // The highest and the lowest sample: the magnitude of the lowest may be 32768.
        __m128i high = _mm_set1_epi16(0);
        __m128i low = _mm_set1_epi16(0);
        for (; k + 8 <= count; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k * 2));
            high = _mm_max_epi16(high, v);
            low = _mm_min_epi16(low, v);
        }
        alignas(16) int16_t highs[8];
        alignas(16) int16_t lows[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
        for (int lane = 0; lane < 8; ++lane) {
            loudest =
                std::max({loudest, static_cast<int32_t>(highs[lane]), -static_cast<int32_t>(lows[lane])});
        }
    }
#endif
    for (; k < count; ++k) {
        const uint8_t* sample = bytes + k * step * 2;
        const int32_t value = static_cast<int16_t>(static_cast<uint16_t>(sample[0] | sample[1] << 8));
        loudest = std::max(loudest, value < 0 ? -value : value);
    }
    return loudest;
}

int32_t LoudestStereo16(const uint8_t* bytes, int64_t count) {
    int64_t k = 0;
    int32_t loudest = 0;
#ifdef PELVERIN_LEVELS_SSE2
    // Four frames at a time in 16 unsigned bits: each magnitude, then the sum of a frame's two,
    // which saturates only where both channels are at full scale (65535 for 65536, 0.0001 dB).
    // The largest is kept with the top bit flipped, so that signed comparisons order them.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i best = flip;
    for (; k + 4 <= count; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k * 4));
        const __m128i sign = _mm_srai_epi16(v, 15);
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
        const __m128i sum = _mm_adds_epu16(magnitude, _mm_srli_epi32(magnitude, 16));
        best = _mm_max_epi16(best, _mm_xor_si128(sum, flip));
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(best, flip));
    // The even lanes hold the sums; the odd ones a right magnitude alone, never more.
    for (int lane = 0; lane < 8; ++lane) {
        loudest = std::max(loudest, static_cast<int32_t>(lanes[lane]));
    }
#endif
    for (; k < count; ++k) {
        const uint8_t* frame = bytes + k * 4;
        const int32_t left = static_cast<int16_t>(static_cast<uint16_t>(frame[0] | frame[1] << 8));
        const int32_t right = static_cast<int16_t>(static_cast<uint16_t>(frame[2] | frame[3] << 8));
        loudest = std::max(loudest, (left < 0 ? -left : left) + (right < 0 ? -right : right));
    }
    return loudest;
}

// A 24-bit sample's magnitude as detection takes it: negative samples in one's complement.
int32_t Magnitude24(const uint8_t* sample) {
    const uint32_t raw = static_cast<uint32_t>(sample[0]) | static_cast<uint32_t>(sample[1]) << 8 |
                         static_cast<uint32_t>(sample[2]) << 16;
    return static_cast<int32_t>((raw & 0x800000u) != 0 ? ~raw & 0x7FFFFFu : raw);
}

// The loudest 24-bit frame: by the magnitude of the first channel, or with two by the sum of
// both, the level then FrameLevel's for that frame (for two channels, of the frame whose sum is
// largest, which may differ from the largest level in its last bit).
float PeakLevel24(const uint8_t* frames, int64_t count, const SampleLayout& layout) {
    const int64_t step = layout.frameBytes;
    int32_t loudest = 0;
    int64_t at = 0;
    for (int64_t k = 0; k < count; ++k) {
        const uint8_t* frame = frames + k * step;
        const int32_t key =
            layout.channels == 2 ? Magnitude24(frame) + Magnitude24(frame + 3) : Magnitude24(frame);
        if (key > loudest) {
            loudest = key;
            at = k;
        }
    }
    return loudest == 0 ? 0.0f : FrameLevel(frames + at * step, layout);
}

// The loudest frame level of `count` frames. 16-bit frames, the usual ones, are read in loops
// of their own that need no decoding call per frame; their levels are FrameLevel's (but for the
// saturation above).
float PeakLevel(const uint8_t* frames, int64_t count, const SampleLayout& layout) {
    const int64_t step = layout.frameBytes;
    if (layout.encoding == SampleEncoding::Signed16 && layout.channels != 2) {
        return static_cast<float>(LoudestMono16(frames, count, step / 2)) * (1.0f / 32768.0f);
    }
    if (layout.encoding == SampleEncoding::Signed16) {
        // The mean of two magnitudes grows with their sum, and the sum is exact in a float.
        return static_cast<float>(LoudestStereo16(frames, count)) * (1.0f / 65536.0f);
    }
    if (layout.encoding == SampleEncoding::Signed24) {
        return PeakLevel24(frames, count, layout);
    }
    float loudest = 0.0f;
    for (int64_t k = 0; k < count; ++k) {
        // A float that is not a number, or infinite, is no level at all: the comparisons leave
        // it out.
        const float level = FrameLevel(frames + k * step, layout);
        if (level > loudest && level <= std::numeric_limits<float>::max()) {
            loudest = level;
        }
    }
    return loudest;
}

} // namespace

void LevelAnalyzer::Add(const uint8_t* frames, int64_t count) {
    if (layout_.frameBytes <= 0) {
        return;
    }
    int64_t done = 0;
    while (done < count) {
        const int64_t take = std::min(count - done, windowFrames_ - inCurrent_);
        current_ = std::max(current_, PeakLevel(frames + done * layout_.frameBytes, take, layout_));
        inCurrent_ += take;
        done += take;
        if (inCurrent_ == windowFrames_) {
            windowPeaks_.push_back(current_);
            peak_ = std::max(peak_, current_);
            current_ = 0.0f;
            inCurrent_ = 0;
        }
    }
    frames_ += count;
}

LevelReport LevelAnalyzer::Report(const FixedParameters& fixed) const {
    const uint32_t rate = std::max<uint32_t>(sampleRate_, 1);
    std::vector<float> db;
    db.reserve(windowPeaks_.size() + 1);
    for (float level : windowPeaks_) {
        db.push_back(LevelDb(level));
    }
    if (inCurrent_ > 0) {
        db.push_back(LevelDb(current_));
    }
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

    // Each window's level above the floor around it, so that a floor that drifts along the
    // recording lies flat: the quietest twentieth of the windows within six seconds. Digital
    // silence, and a room tone still fading in or out (more than 12 dB under the floor of most of
    // the recording), set no floor: the room is measured where it is.
    // Digital silence at the start or the end of the recording, before the room tone fades in or
    // after it has faded out, is not the room: only digital silence between sounds is.
    size_t lead = 0;
    while (lead < db.size() && db[lead] <= kSilenceDb) {
        ++lead;
    }
    size_t trail = db.size();
    while (trail > lead && db[trail - 1] <= kSilenceDb) {
        --trail;
    }
    // Digital silence between sounds is a run of it as long as a pause: a fade's first steps out
    // of silence may round a few windows to nothing.
    bool silenceInside = false;
    for (size_t i = lead, run = 0; i < trail && !silenceInside; ++i) {
        run = db[i] <= kSilenceDb ? run + 1 : 0;
        silenceInside = run >= pauseWindows;
    }

    const size_t second = static_cast<size_t>(std::max<int64_t>(1, rate / windowFrames_));
    const size_t blocks = (db.size() + second - 1) / second;
    std::vector<float> relative(db.size());
    std::vector<float> around;
    // The floor around each second from the windows in [from, to) above `lowest`.
    const auto localFloors = [&](float lowest, size_t from, size_t to) {
        std::vector<float> floors(blocks, kLowestFloorDb);
        for (size_t b = 0; b < blocks; ++b) {
            const size_t near = b >= kFloorReachSeconds ? (b - kFloorReachSeconds) * second : 0;
            const size_t far = std::min(db.size(), (b + kFloorReachSeconds + 1) * second);
            around.clear();
            for (size_t i = std::max(near, from); i < std::min(far, to); ++i) {
                if (db[i] > lowest) {
                    around.push_back(db[i]);
                }
            }
            if (!around.empty()) {
                floors[b] = std::max(Quantile(around, kFloorFraction), kLowestFloorDb);
            }
        }
        return floors;
    };
    // Digital silence between sounds is the quiet part itself, and is measured as it always was.
    std::vector<float> floors = localFloors(silenceInside ? kSilenceDb - 1.0f : kSilenceDb, 0, db.size());
    // The typical floor: the median of the quietest windows around each second, each from the
    // second before and after it only, so that a fade in a short recording does not outweigh it.
    std::vector<float> sorted;
    for (size_t b = 0; b < blocks; ++b) {
        around.clear();
        for (size_t i = b > 0 ? (b - 1) * second : 0; i < std::min(db.size(), (b + 2) * second); ++i) {
            if (db[i] > kSilenceDb || silenceInside) {
                around.push_back(db[i]);
            }
        }
        if (!around.empty()) {
            sorted.push_back(Quantile(around, kFloorFraction));
        }
    }
    const float typicalFloor = Quantile(sorted, 0.5);
    // A room tone that fades in after digital silence (or from far under the floor), or fades out
    // at the end: up to where it reaches 6 dB under the typical floor it sets no floor, and no
    // pause is counted in it. It joins the first or last pause.
    size_t countFrom = 0;
    size_t countTo = db.size();
    if (!silenceInside && !std::isnan(typicalFloor) && typicalFloor > kLowestFloorDb + kFadeBelowFloorDb) {
        const float arrived = typicalFloor - kFadeBelowFloorDb / 2;
        const float faded = typicalFloor - 2 * kFadeBelowFloorDb;
        if (lead > 0 || (lead < db.size() && db[lead] < faded)) {
            for (countFrom = lead; countFrom < trail && db[countFrom] < arrived; ++countFrom) {
            }
        }
        if (trail < db.size() || (trail > countFrom && db[trail - 1] < faded)) {
            for (countTo = trail; countTo > countFrom && db[countTo - 1] < arrived; --countTo) {
            }
        }
        if (countFrom > 0 || countTo < db.size()) {
            floors = localFloors(kSilenceDb, countFrom, countTo);
        }
    }
    float highest = kSilenceDb;
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t i = b * second; i < std::min(db.size(), (b + 1) * second); ++i) {
            relative[i] = db[i] <= kSilenceDb && !silenceInside ? kSilenceDb : db[i] - floors[b];
            highest = std::max(highest, relative[i]);
        }
    }
    report.floorDb = std::isnan(typicalFloor) ? kSilenceDb : typicalFloor;

    // The pauses: the stretches a pause must outlast, in a row at or below a level above the
    // floor. Counted at every level, their number rises from none below the floor to every
    // pause, then stays until the level reaches into the sound. The pauses are those found where
    // it stops rising.
    const std::vector<float> counted(relative.begin() + static_cast<std::ptrdiff_t>(countFrom),
                                     relative.begin() + static_cast<std::ptrdiff_t>(countTo));
    const std::vector<float> grid = LevelGrid(counted, highest);
    const std::vector<size_t> counts = PauseCounts(counted, pauseWindows, grid);
    const size_t lookAhead = static_cast<size_t>(kSettleDb / kGridStepDb);
    size_t settled = grid.size();
    for (size_t t = 0; t < grid.size() && grid[t] <= highest - kFloorDepthDb; ++t) {
        if (counts[t] == 0) {
            continue;
        }
        size_t ahead = 0;
        for (size_t u = t + 1; u < grid.size() && u <= t + lookAhead; ++u) {
            ahead = std::max(ahead, counts[u]);
        }
        if (counts[t] >= ahead) {
            settled = t;
            break;
        }
    }
    // The pauses as [first, last) windows, and the level of each.
    std::vector<std::pair<size_t, size_t>> pauses;
    std::vector<float> pauseDb;
    if (settled < grid.size()) {
        const float ceiling = grid[settled] + kSettleDb;
        std::vector<float> holds;
        std::vector<float> own;
        size_t runStart = 0;
        for (size_t i = 0; i <= db.size(); ++i) {
            if (i < db.size() && relative[i] <= ceiling) {
                continue;
            }
            if (i - runStart >= pauseWindows) {
                own.clear();
                // The room's level in it, not the fade's.
                const size_t from = std::max(runStart, countFrom);
                const size_t to = std::min(i, countTo);
                if (to >= from + pauseWindows) {
                    SlidingMaxima(db, from, to, pauseWindows, own);
                } else {
                    SlidingMaxima(db, runStart, i, pauseWindows, own);
                }
                holds.insert(holds.end(), own.begin(), own.end());
                pauses.push_back({runStart, i});
                // A long tail or the reverb of the sound before rides on the first part of a
                // pause: where its later half is quieter, that is the room.
                std::vector<float> late(own.begin() + static_cast<std::ptrdiff_t>(own.size() / 2), own.end());
                pauseDb.push_back(std::min(Quantile(own, kQuietFraction), Quantile(late, kQuietFraction)));
            }
            runStart = i + 1;
        }
        report.quietDb = Quantile(holds, kQuietFraction);
    }
    // The quiet after each pause's sound and before the next: one level, until a breath or a
    // click joins two pauses.
    std::vector<float> quietAfterSound = pauseDb;
    std::vector<float> quietBeforeSound = pauseDb;
    // Breaths, lip noise and short bursts between two pauses that rise less far than the sounds
    // on either side are no sound: the pauses around them become one.
    const size_t burstWindows = static_cast<size_t>(
        std::llround(kBurstSeconds * static_cast<double>(rate) / static_cast<double>(windowFrames_)));
    const auto peakOf = [&](size_t first, size_t last) {
        return first < last ? *std::max_element(db.begin() + static_cast<std::ptrdiff_t>(first),
                                                db.begin() + static_cast<std::ptrdiff_t>(last))
                            : kSilenceDb;
    };
    for (size_t j = 0; j + 1 < pauses.size();) {
        const size_t first = pauses[j].second;
        const size_t last = pauses[j + 1].first;
        const float peak = peakOf(first, last);
        // The sounds on either side: the nearest stretches between pauses that are no short
        // burst themselves (two breaths may share a pause).
        float before = kSilenceDb;
        for (size_t k = j + 1; k-- > 0 && before <= kSilenceDb;) {
            const size_t from = k > 0 ? pauses[k - 1].second : 0;
            if (pauses[k].first - from >= burstWindows || k == 0) {
                before = peakOf(from, pauses[k].first);
            }
        }
        float after = kSilenceDb;
        for (size_t k = j + 1; k < pauses.size() && after <= kSilenceDb; ++k) {
            const size_t to = k + 1 < pauses.size() ? pauses[k + 1].first : db.size();
            if (to - pauses[k].second >= burstWindows || k + 1 == pauses.size()) {
                after = peakOf(pauses[k].second, to);
            }
        }
        const float neighbours =
            before > kSilenceDb && after > kSilenceDb ? std::min(before, after) : std::max(before, after);
        // Short, or of any length but hardly above the room (rumble of a passing car).
        const bool faint = peak < std::max(quietAfterSound[j], quietBeforeSound[j + 1]) + kBackgroundRiseDb;
        if ((last - first < burstWindows || faint) && neighbours > kSilenceDb &&
            peak < neighbours - kBurstBelowDb) {
            report.bursts.push_back({static_cast<int64_t>(first) * windowFrames_,
                                     static_cast<int64_t>(last - first) * windowFrames_});
            pauses[j].second = pauses[j + 1].second;
            quietBeforeSound[j] = quietBeforeSound[j + 1];
            pauses.erase(pauses.begin() + static_cast<std::ptrdiff_t>(j + 1));
            quietAfterSound.erase(quietAfterSound.begin() + static_cast<std::ptrdiff_t>(j + 1));
            quietBeforeSound.erase(quietBeforeSound.begin() + static_cast<std::ptrdiff_t>(j + 1));
            pauseDb.erase(pauseDb.begin() + static_cast<std::ptrdiff_t>(j + 1));
            continue;
        }
        ++j;
    }

    for (size_t j = 0; j < pauses.size(); ++j) {
        report.pauses.push_back({static_cast<int64_t>(pauses[j].first) * windowFrames_,
                                 static_cast<int64_t>(pauses[j].second - pauses[j].first) * windowFrames_,
                                 quietAfterSound[j], quietBeforeSound[j]});
    }

    // The sounds: what lies before, between and after the pauses, each with its peak and the
    // pauses on either side (the nearest one at the ends).
    struct Span {
        size_t first;
        size_t last;
        float peakDb;
        size_t before;
        size_t after;
    };
    std::vector<Span> spans;
    for (size_t k = 0; k <= pauses.size(); ++k) {
        const size_t first = k == 0 ? 0 : pauses[k - 1].second;
        const size_t last = k == pauses.size() ? db.size() : pauses[k].first;
        if (first < last) {
            const float peak = *std::max_element(db.begin() + static_cast<std::ptrdiff_t>(first),
                                                 db.begin() + static_cast<std::ptrdiff_t>(last));
            const size_t before = k == 0 ? 0 : k - 1;
            spans.push_back({first, last, peak, before, pauses.empty() ? 0 : std::min(k, pauses.size() - 1)});
        }
    }
    std::vector<float> peaks;
    std::vector<float> sound;
    const float quiet = pauses.empty() ? kSilenceDb : report.quietDb;
    for (const Span& span : spans) {
        peaks.push_back(span.peakDb);
        for (size_t i = span.first; i < span.last; ++i) {
            if (db[i] > quiet + kSoundAboveDb) {
                sound.push_back(db[i]);
            }
        }
    }
    report.soundDb = Quantile(sound, 0.5);

    // Nothing rose clear of a floor that is a room's (not a steady sound's): the recording is
    // only its room tone, and no frame is above the start threshold.
    if (pauses.empty() && highest < kFloorDepthDb && report.peakDb > kSilenceDb &&
        report.floorDb < kLoudestRoomDb && !fixed.startDb) {
        report.noSound = true;
        report.soundDb = std::numeric_limits<float>::quiet_NaN();
        suggested.startDb = std::ceil(report.peakDb * 10.0f + 1.0f) / 10.0f;
        suggested.endDb = fixed.endDb ? *fixed.endDb : suggested.startDb;
        return report;
    }

    // One pair for all of the recording, from the typical sound; rounded to a tenth of a dB, as
    // they are printed, so that the printed line cuts the same.
    const float typicalPeak = peaks.empty() ? report.peakDb : Quantile(peaks, 0.5);
    suggested.endDb = fixed.endDb ? *fixed.endDb : Tenths(EndThreshold(quiet, typicalPeak));
    suggested.startDb = fixed.startDb ? *fixed.startDb : Tenths(StartThreshold(quiet, typicalPeak));

    // Along the recording, each sound is judged against the quiet on either side of it and its
    // own peak: it starts above the pause before it and ends on the one after it. The start
    // threshold, compared only between pieces, changes in the middle of each sound to the next
    // one's; the end threshold, compared all through a piece, changes where the pause before a
    // sound gives way to it (its start hold passes over the moment).
    if (!pauses.empty() && !(fixed.startDb && fixed.endDb)) {
        const auto startOf = [&](const Span& of) {
            return fixed.startDb ? *fixed.startDb
                                 : Tenths(std::max(StartThreshold(quietBeforeSound[of.before], of.peakDb),
                                                   AboveNextStep(quietBeforeSound[of.before], layout_)));
        };
        const auto endOf = [&](const Span& of) {
            return fixed.endDb ? *fixed.endDb
                               : Tenths(std::max(EndThreshold(quietAfterSound[of.after], of.peakDb),
                                                 AboveNextStep(quietAfterSound[of.after], layout_)));
        };
        ThresholdStep step{0, startOf(spans.front()), endOf(spans.front())};
        report.steps.push_back(step);
        for (size_t k = 0; k + 1 < spans.size(); ++k) {
            step.frame = static_cast<int64_t>((spans[k].first + spans[k].last) / 2) * windowFrames_;
            step.startDb = startOf(spans[k + 1]);
            report.steps.push_back(step);
            step.frame = static_cast<int64_t>(spans[k + 1].first) * windowFrames_;
            step.endDb = endOf(spans[k + 1]);
            report.steps.push_back(step);
        }
        if (!fixed.startDb) {
            RaiseInsidePauses(db, pauses, windowFrames_, FramesOf(kPauseEdgeSeconds, rate), report.steps);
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
