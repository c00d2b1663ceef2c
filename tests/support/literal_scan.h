#pragma once

// The rules of detection written down once for the tests, independently of the engine: a
// frame-by-frame model of the scan, and the decoding table of one sample's level.

#include "split_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The rules of detection applied literally, one frame at a time, to a list of levels; the
// engine's scan must agree with it on regions, pumps and console output for any input.
struct LiteralScan {
    std::vector<RegionInfo> regions;
    std::vector<int32_t> pumpFrames;
    std::string output;

    // The pump interval is the program's; other values stand for the ticks of a scanner made
    // with that interval. minSound is the window program's 0 unless given.
    LiteralScan(const std::vector<float>& levels, float startDb, int32_t startLength, float endDb,
                int32_t endLength, size_t stopAtPump, int64_t pumpInterval = 441000, int32_t minSound = 0) {
        const float start = static_cast<float>(std::pow(10.0, static_cast<double>(startDb / 20.0f)));
        const float end = static_cast<float>(std::pow(10.0, static_cast<double>(endDb / 20.0f)));
        const int64_t frames = static_cast<int64_t>(levels.size());
        // A frame above the start level starts a region only when, of the frames from it to the
        // end of its start hold (at least the frame itself), `need` are above the start level.
        const int64_t window = std::max<int64_t>(startLength, 1);
        const int64_t need = std::min<int64_t>(minSound, window);
        // Confirming: the frames of a start that has its sound, up to the one that brought it to
        // `need`; they are examined, and checked, as Idle frames are.
        enum { Idle, Confirming, StartHold, Sounding, EndHold } state = Idle;
        int64_t regionStart = 0, quietStart = 0, hold = 0, skip = 0, pumpCount = 0, acceptAt = 0;
        bool cancelled = false;
        auto pump = [&](int64_t frame) {
            pumpFrames.push_back(static_cast<int32_t>(frame));
            pumpCount = 0;
            cancelled = cancelled || (stopAtPump != 0 && pumpFrames.size() == stopAtPump);
        };
        for (int64_t frame = 0; frame < frames && !cancelled; ++frame, ++hold) {
            if (skip > 0) {
                --skip;
                continue;
            }
            ++pumpCount;
            const float level = levels[static_cast<size_t>(frame)];
            bool check = false;
            bool again = true;
            while (again) {
                again = false;
                switch (state) {
                case Idle:
                    if (level > start && need > 1) {
                        // Look ahead through the window for the frame that completes its sound.
                        int64_t found = 0;
                        acceptAt = -1;
                        for (int64_t at = frame; at < frame + window && at < frames && acceptAt < 0; ++at) {
                            if (levels[static_cast<size_t>(at)] > start && ++found == need) {
                                acceptAt = at;
                            }
                        }
                        if (acceptAt < 0) {
                            check = true;
                        } else {
                            regionStart = frame;
                            state = Confirming;
                            again = true;
                        }
                    } else if (level > start) {
                        regionStart = frame;
                        hold = 0;
                        skip = int64_t{startLength} - 1;
                        state = StartHold;
                        again = true;
                    } else {
                        check = true;
                    }
                    break;
                case Confirming:
                    if (frame == acceptAt) {
                        // The rest of the start hold is passed over, as after any start.
                        hold = frame - regionStart;
                        skip = int64_t{startLength} - 1 - hold;
                        state = StartHold;
                        again = true;
                    } else {
                        check = true;
                    }
                    break;
                case StartHold:
                    if (hold >= startLength) {
                        state = Sounding;
                        again = true;
                    } else {
                        check = true;
                    }
                    break;
                case Sounding:
                    if (level < end) {
                        quietStart = frame;
                        hold = 0;
                        state = EndHold;
                        again = true;
                    } else {
                        check = true;
                    }
                    break;
                case EndHold:
                    if (level > end) {
                        state = Sounding;
                    } else if (hold >= endLength) {
                        regions.push_back({static_cast<int32_t>(regionStart),
                                           static_cast<int32_t>(quietStart - regionStart)});
                        output += ".";
                        pump(frame);
                        if (regions.size() % 10 == 0) {
                            output += "\n";
                        }
                        state = Idle;
                    }
                    break;
                }
            }
            if (check && pumpCount % pumpInterval == 0) {
                pump(frame);
            }
        }
        // A start whose sound had not all been read when the scan stopped is none.
        if (state != Idle && state != Confirming) {
            regions.push_back({static_cast<int32_t>(regionStart), -1});
            output += ".";
        }
        output += "\n";
    }
};

// Level of one sample as the decoding table gives it; 32 bits are float unless integer32.
inline float TableLevel(const uint8_t* sample, int bits, bool integer32 = false) {
    switch (bits) {
    case 8:
        return std::fabs(static_cast<float>((static_cast<int>(sample[0]) - 128) * 0.0078125));
    case 16: {
        const int value = static_cast<int16_t>(static_cast<uint16_t>(sample[0] | sample[1] << 8));
        return static_cast<float>(std::abs(value) * std::ldexp(1.0, -15));
    }
    case 24: {
        const uint32_t u = sample[0] + 256u * sample[1] + 65536u * sample[2];
        const uint32_t m = (u & 0x800000u) ? (~u & 0x7FFFFFu) : (u & 0x7FFFFFu);
        return static_cast<float>(m) / 8388607.0f;
    }
    default: {
        if (integer32) {
            int32_t value;
            std::memcpy(&value, sample, 4);
            const double magnitude = std::fabs(static_cast<double>(value));
            return static_cast<float>(static_cast<float>(magnitude) * std::ldexp(1.0, -31));
        }
        float value;
        std::memcpy(&value, sample, 4);
        return std::fabs(value);
    }
    }
}
