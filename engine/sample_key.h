#pragma once

#include "sample_layout.h"

#include <cstdint>

// The magnitude of a 24-bit sample (its three bytes, little-endian, in the low bits): the one's
// complement of negative samples, so that -1 has magnitude 0 and -8388608 has 8388607, like
// +8388607, and full scale is the same both ways.
inline int32_t Magnitude24(uint32_t raw) {
    return static_cast<int32_t>(((raw & 0x800000u) != 0 ? ~raw : raw) & 0x7FFFFFu);
}

inline uint32_t Raw24(const uint8_t* sample) {
    return static_cast<uint32_t>(sample[0]) | static_cast<uint32_t>(sample[1]) << 8 |
           static_cast<uint32_t>(sample[2]) << 16;
}

// The key of a sample: its magnitude as an integer, for the encodings whose level is
// nondecreasing in it (8, 16 and 24 bits); 0 for the others.
inline int32_t SampleKey(const uint8_t* sample, SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::Unsigned8: {
        const int32_t value = static_cast<int32_t>(sample[0]) - 128;
        return value < 0 ? -value : value;
    }
    case SampleEncoding::Signed16: {
        const int32_t value = static_cast<int16_t>(static_cast<uint16_t>(sample[0] | sample[1] << 8));
        return value < 0 ? -value : value;
    }
    case SampleEncoding::Signed24:
        return Magnitude24(Raw24(sample));
    default:
        return 0;
    }
}
