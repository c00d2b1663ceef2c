#pragma once

#include <cstdint>

// How the frames of a data chunk decode.
enum class SampleEncoding {
    None,      // a width the engine does not decode: every frame has level 0
    Unsigned8, // 8-bit PCM, 128 is silence
    Signed16,
    Signed24,
    Signed32,
    Float32,
};

struct SampleLayout {
    SampleEncoding encoding = SampleEncoding::None;
    uint16_t channels = 0;
    // Whole bytes per sample times channels; 0 when frames cannot be told apart.
    int64_t frameBytes = 0;
};

// The layout for a width and a format tag (1 integer PCM, 3 float; 32-bit data of any other tag
// is taken as float).
SampleLayout MakeSampleLayout(int32_t bitsPerSample, uint16_t formatTag, uint16_t channels);

// The signed value of one sample in [-1, 1] (NaN for a float that is not a number); its
// absolute value is the sample's level.
float SampleValue(const uint8_t* sample, SampleEncoding encoding);

// The level that detection compares with the thresholds: the first channel's, or with exactly
// two channels the mean of both, in single precision.
float FrameLevel(const uint8_t* frame, const SampleLayout& layout);
