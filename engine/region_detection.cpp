#include "split_engine.h"

#include "byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The window is pumped whenever this many frames have been examined since the last pump.
constexpr int64_t kPumpInterval = 441000;

// Frames are tested in blocks of this many: a block without a hit costs one pass of
// straight-line code the compiler vectorises, and only a block with a hit is searched frame by
// frame.
constexpr int64_t kBlockFrames = 64;

enum class ScanState { Idle, StartHold, Sounding, EndHold };

// The sample encodings, numbered by their width in bytes, but for 32-bit integers. kNoSamples
// stands for a width the engine does not decode, whose samples all have level 0.
enum Encoding : int { kNoSamples = 0, kUnsigned8 = 1, kSigned16 = 2, kSigned24 = 3, kFloat32 = 4, kSigned32 = 5 };

constexpr int BytesOf(int encoding) {
    return encoding == kSigned32 ? 4 : encoding;
}

// Level of one sample, |v| of its decoded value.
template <int Bytes> float SampleLevel(const uint8_t* sample);

template <> float SampleLevel<0>(const uint8_t*) {
    return 0.0f;
}

template <> float SampleLevel<1>(const uint8_t* sample) {
    return std::fabs(static_cast<float>(static_cast<int32_t>(sample[0]) - 128) * 0.0078125f);
}

template <> float SampleLevel<2>(const uint8_t* sample) {
    // Widened before the absolute value, so -32768 gives exactly 1.0.
    const int32_t value = static_cast<int16_t>(ReadLe16(sample));
    return static_cast<float>(value < 0 ? -value : value) * (1.0f / 32768.0f);
}

template <> float SampleLevel<3>(const uint8_t* sample) {
    const uint32_t raw = static_cast<uint32_t>(sample[0]) | static_cast<uint32_t>(sample[1]) << 8 |
                         static_cast<uint32_t>(sample[2]) << 16;
    // One's complement of negative samples: -1 has level 0 and -8388608 level 1, like +8388607.
    const uint32_t magnitude = ((raw & 0x800000u) ? ~raw : raw) & 0x7FFFFFu;
    return static_cast<float>(magnitude) / 8388607.0f;
}

template <> float SampleLevel<4>(const uint8_t* sample) {
    float value;
    std::memcpy(&value, sample, sizeof value);
    return std::fabs(value);
}

template <> float SampleLevel<kSigned32>(const uint8_t* sample) {
    // The magnitude in 32 unsigned bits, so -2^31 has one; rounded once to single precision,
    // where 2^31 - 1 becomes 2^31 and both extremes give 1.0.
    const uint32_t raw = ReadLe32(sample);
    const uint32_t magnitude = (raw & 0x80000000u) ? 0u - raw : raw;
    return static_cast<float>(magnitude) * (1.0f / 2147483648.0f);
}

// Magnitude of one sample as an integer, for the widths whose level is an exact nondecreasing
// function of it; comparing keys then decides exactly what comparing levels would.
template <int Bytes> int32_t SampleKey(const uint8_t* sample);

template <> int32_t SampleKey<1>(const uint8_t* sample) {
    const int32_t value = static_cast<int32_t>(sample[0]) - 128;
    return value < 0 ? -value : value;
}

template <> int32_t SampleKey<2>(const uint8_t* sample) {
    const int32_t value = static_cast<int16_t>(ReadLe16(sample));
    return value < 0 ? -value : value;
}

template <> int32_t SampleKey<3>(const uint8_t* sample) {
    const uint32_t raw = static_cast<uint32_t>(sample[0]) | static_cast<uint32_t>(sample[1]) << 8 |
                         static_cast<uint32_t>(sample[2]) << 16;
    return static_cast<int32_t>(((raw & 0x800000u) ? ~raw : raw) & 0x7FFFFFu);
}

// The frames of one payload. Channels is 1 or 2, or 0 for three or more channels, of which only
// the first is judged.
template <int Kind, int Channels> struct Frames {
    static constexpr int Bytes = BytesOf(Kind);
    const uint8_t* base;
    int64_t frameSize;

    // 8- and 16-bit levels are the key times a power of two, exactly, in stereo as well (the sum
    // of two such levels is exact); a 24-bit level is the key divided by a constant, which is
    // nondecreasing in the key but does not make the stereo mean a function of the keys' sum.
    static constexpr bool kKeyed = Kind == kUnsigned8 || Kind == kSigned16 || (Kind == kSigned24 && Channels != 2);
    static constexpr int32_t kLargestKey = (Bytes == 1   ? 128
                                            : Bytes == 2 ? 32768
                                                         : 0x7FFFFF) *
                                           (Channels == 2 ? 2 : 1);

    const uint8_t* At(int64_t frame) const {
        if constexpr (Channels == 2) {
            return base + frame * (2 * Bytes);
        } else if constexpr (Channels == 1) {
            return base + frame * Bytes;
        } else {
            return base + frame * frameSize;
        }
    }

    float Level(int64_t frame) const {
        const uint8_t* first = At(frame);
        if constexpr (Channels == 2) {
            return (SampleLevel<Kind>(first) + SampleLevel<Kind>(first + Bytes)) * 0.5f;
        } else {
            return SampleLevel<Kind>(first);
        }
    }

    int32_t Key(int64_t frame) const {
        const uint8_t* first = At(frame);
        if constexpr (Channels == 2) {
            return SampleKey<Bytes>(first) + SampleKey<Bytes>(first + Bytes);
        } else {
            return SampleKey<Bytes>(first);
        }
    }

    // The level of every frame whose key is key, computed as Level computes it.
    static float KeyLevel(int32_t key) {
        if constexpr (Bytes == 1) {
            return static_cast<float>(key) * (Channels == 2 ? 0.0078125f * 0.5f : 0.0078125f);
        } else if constexpr (Bytes == 2) {
            return static_cast<float>(key) * (Channels == 2 ? 1.0f / 65536.0f : 1.0f / 32768.0f);
        } else {
            return static_cast<float>(key) / 8388607.0f;
        }
    }

    // The smallest key whose level passes test, which must hold from some key on; one past the
    // largest key when none does.
    template <class Test> static int32_t SmallestKey(Test test) {
        int32_t low = 0;
        int32_t high = kLargestKey + 1;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (test(KeyLevel(middle))) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }
};

// The first frame in [from, to) for which test holds, or to.
template <class Test> int64_t FindFirst(int64_t from, int64_t to, Test test) {
    int64_t frame = from;
    while (to - frame >= kBlockFrames) {
        int hit = 0;
        for (int64_t k = 0; k < kBlockFrames; ++k) {
            hit |= test(frame + k) ? 1 : 0;
        }
        if (hit) {
            break;
        }
        frame += kBlockFrames;
    }
    for (; frame < to; ++frame) {
        if (test(frame)) {
            return frame;
        }
    }
    return to;
}

// One scan over the data chunk. The state table is applied frame by frame in Examine; the runs
// of frames in which nothing can happen but counting (quiet in Idle, loud in Sounding, quiet in
// an end hold that cannot close yet, the passed-over frames of a start hold) are found with
// FindFirst and counted at once.
class RegionScan {
public:
    RegionScan(SplitEngine& engine, float startLevel, float endLevel)
        : engine_(engine), startLevel_(startLevel), endLevel_(endLevel), startLength_(engine.startLength),
          endLength_(engine.endLength) {}

    template <int Bytes, int Channels>
    void Run(const uint8_t* payload, int64_t payloadSize, int64_t frameSize) {
        using Layout = Frames<Bytes, Channels>;
        const Layout frames{payload, frameSize};
        const int64_t wholeFrames = payloadSize / frameSize;
        if constexpr (Layout::kKeyed) {
            const float start = startLevel_;
            const float end = endLevel_;
            const int32_t openKey = Layout::SmallestKey([start](float level) { return level > start; });
            const int32_t loudKey = Layout::SmallestKey([end](float level) { return level > end; });
            const int32_t notQuietKey = Layout::SmallestKey([end](float level) { return !(level < end); });
            ScanFrames(
                frames, wholeFrames,
                [&frames, openKey](int64_t frame) { return frames.Key(frame) >= openKey; },
                [&frames, notQuietKey](int64_t frame) { return frames.Key(frame) < notQuietKey; },
                [&frames, loudKey](int64_t frame) { return frames.Key(frame) >= loudKey; });
        } else {
            const float start = startLevel_;
            const float end = endLevel_;
            ScanFrames(
                frames, wholeFrames, [&frames, start](int64_t frame) { return frames.Level(frame) > start; },
                [&frames, end](int64_t frame) { return frames.Level(frame) < end; },
                [&frames, end](int64_t frame) { return frames.Level(frame) > end; });
        }

        // A last frame cut short by the end of the payload is examined with its missing bytes as
        // zero. Only the first sample and, in stereo, the second are read, and both lie in the
        // first 8 bytes of the frame.
        const int64_t partialBytes = payloadSize % frameSize;
        if (partialBytes > 0 && !engine_.cancelRequested) {
            uint8_t padded[8] = {};
            std::memcpy(padded, payload + wholeFrames * frameSize,
                        static_cast<size_t>(partialBytes < 8 ? partialBytes : 8));
            const Layout last{padded, frameSize};
            if (skipCount_ > 0) {
                --skipCount_;
            } else {
                Examine(last.Level(0));
            }
            Advance(1);
        }
    }

    // After the loop: a region still open runs to the end of the data.
    void Finish() {
        if (state_ != ScanState::Idle) {
            engine_.regions.push_back(RegionInfo{static_cast<int32_t>(regionStart_), -1});
            Print(".");
        }
        Print("\n");
        engine_.scanFrame = static_cast<int32_t>(frame_);
    }

private:
    // opens, quiet and loud tell whether a frame's level is above the start level, below the
    // end level and above the end level.
    template <class Layout, class Opens, class Quiet, class Loud>
    void ScanFrames(const Layout& frames, int64_t frameCount, Opens opens, Quiet quiet, Loud loud) {
        // Cancellation is asked for before every frame, but only a pump can set it, so it is
        // enough to look before each step below: none of them runs on past a pump.
        while (frame_ < frameCount && !engine_.cancelRequested) {
            switch (state_) {
            case ScanState::Idle: {
                const int64_t to = std::min(frameCount, frame_ + FramesToPump());
                CountExamined(FindFirst(frame_, to, opens) - frame_, true);
                break;
            }
            case ScanState::StartHold:
                if (skipCount_ > 0) {
                    const int64_t skipped = std::min(skipCount_, frameCount - frame_);
                    skipCount_ -= skipped;
                    Advance(skipped);
                    continue;
                }
                break;
            case ScanState::Sounding: {
                const int64_t to = std::min(frameCount, frame_ + FramesToPump());
                CountExamined(FindFirst(frame_, to, quiet) - frame_, true);
                break;
            }
            case ScanState::EndHold: {
                // Quiet frames before the closing one change nothing but the counts; pumps are
                // not checked here.
                const int64_t toClose = endLength_ > holdCount_ ? endLength_ - holdCount_ : 0;
                const int64_t to = std::min(frameCount, frame_ + toClose);
                CountExamined(FindFirst(frame_, to, loud) - frame_, false);
                break;
            }
            }
            if (frame_ < frameCount && !engine_.cancelRequested) {
                Examine(frames.Level(frame_));
                Advance(1);
            }
        }
    }

    // Frames that may be examined before the pump count reaches its next multiple of the
    // interval.
    int64_t FramesToPump() const { return kPumpInterval - pumpCount_ % kPumpInterval; }

    // A run of examined frames whose rows do nothing but count. Only the run's last frame can
    // bring the pump count to a multiple of the interval (FramesToPump bounds the run).
    void CountExamined(int64_t frames, bool pumpCheck) {
        if (frames <= 0) {
            return;
        }
        pumpCount_ += frames;
        frame_ += frames - 1;
        if (pumpCheck && pumpCount_ % kPumpInterval == 0) {
            Pump();
        }
        Advance(1);
        holdCount_ += frames - 1;
    }

    void Advance(int64_t frames) {
        holdCount_ += frames;
        frame_ += frames;
    }

    // Applies the state table to the current frame.
    void Examine(float level) {
        ++pumpCount_;
        if (ApplyRows(level) && pumpCount_ % kPumpInterval == 0) {
            Pump();
        }
    }

    // Returns whether the last row applied has the pump check. NaN levels compare false
    // everywhere: they never open a region, never begin an end hold and count as quiet in one.
    bool ApplyRows(float level) {
        for (;;) {
            switch (state_) {
            case ScanState::Idle:
                if (!(level > startLevel_)) {
                    return true;
                }
                regionStart_ = frame_;
                holdCount_ = 0;
                skipCount_ = startLength_ - 1;
                state_ = ScanState::StartHold;
                continue;
            case ScanState::StartHold:
                if (holdCount_ < startLength_) {
                    return true;
                }
                state_ = ScanState::Sounding;
                continue;
            case ScanState::Sounding:
                if (!(level < endLevel_)) {
                    return true;
                }
                quietStart_ = frame_;
                holdCount_ = 0;
                state_ = ScanState::EndHold;
                continue;
            case ScanState::EndHold:
                if (level > endLevel_) {
                    state_ = ScanState::Sounding;
                } else if (holdCount_ >= endLength_) {
                    RecordRegion();
                    state_ = ScanState::Idle;
                }
                return false;
            }
        }
    }

    void RecordRegion() {
        engine_.regions.push_back(
            RegionInfo{static_cast<int32_t>(regionStart_), static_cast<int32_t>(quietStart_ - regionStart_)});
        Print(".");
        Pump();
        if (engine_.regions.size() % 10 == 0) {
            Print("\n");
        }
    }

    void Pump() {
        pumpCount_ = 0;
        engine_.scanFrame = static_cast<int32_t>(frame_);
        if (engine_.pumpHook) {
            engine_.pumpHook();
        }
    }

    void Print(const char* text) const {
        if (engine_.console) {
            std::fputs(text, engine_.console);
        }
    }

    SplitEngine& engine_;
    const float startLevel_;
    const float endLevel_;
    // 64-bit so that startLength - 1 and the comparisons stay exact for any 32-bit duration.
    const int64_t startLength_;
    const int64_t endLength_;
    ScanState state_ = ScanState::Idle;
    int64_t frame_ = 0;
    int64_t regionStart_ = 0;
    int64_t quietStart_ = 0;
    int64_t holdCount_ = 0;
    int64_t skipCount_ = 0;
    int64_t pumpCount_ = 0;
};

template <int Bytes>
void RunLayout(RegionScan& scan, uint16_t channels, const uint8_t* payload, int64_t size, int64_t frameSize) {
    if (channels == 1) {
        scan.Run<Bytes, 1>(payload, size, frameSize);
    } else if (channels == 2) {
        scan.Run<Bytes, 2>(payload, size, frameSize);
    } else {
        scan.Run<Bytes, 0>(payload, size, frameSize);
    }
}

float LinearLevel(float decibels) {
    // The division in single precision, the power in double, as the levels were always taken.
    return static_cast<float>(std::pow(10.0, static_cast<double>(decibels / 20.0f)));
}

} // namespace

int32_t SplitEngine::FindRegions() {
    regions.clear();
    scanFrame = 0;
    std::shared_ptr<ChunkInfo> chunk;
    for (const std::shared_ptr<ChunkInfo>& candidate : wave.chunks) {
        if (std::memcmp(candidate->id, "data", 4) == 0) {
            // Our own reference: a handler run during a pump may load another file.
            chunk = candidate;
            break;
        }
    }
    if (!chunk) {
        return 0;
    }

    RegionScan scan(*this, LinearLevel(startThresholdDb), LinearLevel(endThresholdDb));
    const uint16_t channels = wave.format.channels;
    // A frame of 0 bytes (no channels, or fewer than 8 bits) would never advance through the
    // data; such a file has no regions. Negative widths count as 0 too.
    const int64_t frameSize = static_cast<int64_t>(sampleBits >= 0 ? sampleBits >> 3 : 0) * channels;
    const int64_t size = chunk->data ? chunk->size : 0;
    if (size > 0 && frameSize > 0) {
        const uint8_t* payload = chunk->data.get();
        switch (sampleBits) {
        case 8:
            RunLayout<1>(scan, channels, payload, size, frameSize);
            break;
        case 16:
            RunLayout<2>(scan, channels, payload, size, frameSize);
            break;
        case 24:
            RunLayout<3>(scan, channels, payload, size, frameSize);
            break;
        case 32:
            // Integer PCM says so in its tag; 32-bit data of any other tag is taken as float.
            if (wave.SampleTag() == kFormatPcm) {
                RunLayout<kSigned32>(scan, channels, payload, size, frameSize);
            } else {
                RunLayout<kFloat32>(scan, channels, payload, size, frameSize);
            }
            break;
        default:
            scan.Run<0, 0>(payload, size, frameSize);
            break;
        }
    }
    scan.Finish();
    return static_cast<int32_t>(regions.size());
}
