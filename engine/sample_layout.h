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
