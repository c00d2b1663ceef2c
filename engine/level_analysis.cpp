#include "level_analysis.h"

#include "level_constants.h"
#include "level_pauses.h"
#include "level_thresholds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELVERIN_LEVELS_SSE2 1
#endif

using namespace levels;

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

int32_t FramesOf(double seconds, uint32_t rate) {
    return static_cast<int32_t>(std::max(1.0, std::round(seconds * static_cast<double>(rate))));
}

// The windows' levels in dB, the one being filled last.
std::vector<float> LevelsDb(const std::vector<float>& windowPeaks, float current, int64_t inCurrent) {
    std::vector<float> db;
    db.reserve(windowPeaks.size() + 1);
    for (float level : windowPeaks) {
        db.push_back(LevelDb(level));
    }
    if (inCurrent > 0) {
        db.push_back(LevelDb(current));
    }
    return db;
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
}

// The steps, in order: the durations, the room's floor along the recording, the level at which
// the pauses have all been found, the pauses and the bursts between them that are no sound, the
// sounds, one pair of thresholds for all of it, and the pairs along it.
LevelReport LevelAnalyzer::Report(const FixedParameters& fixed) const {
    const uint32_t rate = std::max<uint32_t>(sampleRate_, 1);
    const std::vector<float> db = LevelsDb(windowPeaks_, current_, inCurrent_);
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
    const RoomFloor floor = FindFloor(db, second, pauseWindows);
    report.floorDb = std::isnan(floor.typicalDb) ? kSilenceDb : floor.typicalDb;

    std::vector<WindowPause> pauses;
    if (const std::optional<float> ceiling = SettledCeiling(floor, pauseWindows)) {
        FoundPauses found = FindPauses(db, floor, *ceiling, pauseWindows);
        pauses = std::move(found.pauses);
        report.quietDb = found.quietDb;
    }
    const size_t burstWindows = static_cast<size_t>(
        std::llround(kBurstSeconds * static_cast<double>(rate) / static_cast<double>(windowFrames_)));
    MergeBursts(db, BurstWindows(pauses, burstWindows), windowFrames_, pauses, report.bursts);
    for (const WindowPause& pause : pauses) {
        report.pauses.push_back({static_cast<int64_t>(pause.first) * windowFrames_,
                                 static_cast<int64_t>(pause.last - pause.first) * windowFrames_,
                                 pause.afterSoundDb, pause.beforeSoundDb});
    }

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
        report.steps =
            StepsAlong({db, pauses, fixed, layout_, windowFrames_, FramesOf(kPauseEdgeSeconds, rate),
                        static_cast<size_t>(FramesOf(kShortPauseSeconds, rate) / windowFrames_)},
                       spans);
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
