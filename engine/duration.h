#pragma once

#include <cstdint>

// A duration as a caller gives it: sample frames, or seconds / milliseconds that only the
// file's sample rate turns into frames.
struct Duration {
    enum class Unit { Frames, Seconds, Milliseconds };
    Unit unit = Unit::Frames;
    int32_t frames = 0;  // for Unit::Frames
    double amount = 0.0; // for Seconds and Milliseconds

    // Frames at `sampleRate`, rounded to the nearest frame and clamped to 32 bits.
    int32_t ToFrames(uint32_t sampleRate) const;

    static Duration Frames(int32_t count) {
        Duration d;
        d.frames = count;
        return d;
    }
    static Duration Seconds(double seconds) {
        Duration d;
        d.unit = Unit::Seconds;
        d.amount = seconds;
        return d;
    }
};
