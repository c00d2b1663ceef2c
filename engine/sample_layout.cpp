#include "sample_layout.h"

#include "byte_order.h"

#include <cmath>
#include <cstring>

SampleLayout MakeSampleLayout(int32_t bitsPerSample, uint16_t formatTag, uint16_t channels) {
    SampleLayout layout;
    switch (bitsPerSample) {
    case 8:
        layout.encoding = SampleEncoding::Unsigned8;
        break;
    case 16:
        layout.encoding = SampleEncoding::Signed16;
        break;
    case 24:
        layout.encoding = SampleEncoding::Signed24;
        break;
    case 32:
        // Integer PCM says so in its tag; 32-bit data of any other tag is taken as float.
        layout.encoding = formatTag == 1 ? SampleEncoding::Signed32 : SampleEncoding::Float32;
        break;
    default:
        layout.encoding = SampleEncoding::None;
        break;
    }
    layout.channels = channels;
    // Widths the engine does not decode still step through the data a whole byte per started
    // eight bits; below eight bits a frame has no bytes and cannot advance, and negative widths
    // count as 0.
    const int64_t sampleBytes = bitsPerSample >= 0 ? bitsPerSample >> 3 : 0;
    layout.frameBytes = sampleBytes * channels;
    return layout;
}

float SampleValue(const uint8_t* sample, SampleEncoding encoding) {
    switch (encoding) {
    case SampleEncoding::None:
        return 0.0f;
    case SampleEncoding::Unsigned8:
        return static_cast<float>(static_cast<int32_t>(sample[0]) - 128) * 0.0078125f;
    case SampleEncoding::Signed16:
        return static_cast<float>(static_cast<int16_t>(ReadLe16(sample))) * (1.0f / 32768.0f);
    case SampleEncoding::Signed24: {
        const uint32_t raw = static_cast<uint32_t>(sample[0]) | static_cast<uint32_t>(sample[1]) << 8 |
                             static_cast<uint32_t>(sample[2]) << 16;
        // One's complement of negative samples: -1 has level 0 and -8388608 level 1, like
        // +8388607, so that full scale is the same both ways.
        if (raw & 0x800000u) {
            return -(static_cast<float>(~raw & 0x7FFFFFu) / 8388607.0f);
        }
        return static_cast<float>(raw) / 8388607.0f;
    }
    case SampleEncoding::Signed32: {
        // The magnitude in 32 unsigned bits, so that -2^31 has one; rounded once to single
        // precision, where 2^31 - 1 becomes 2^31 and both extremes give 1.0.
        const uint32_t raw = ReadLe32(sample);
        const bool negative = (raw & 0x80000000u) != 0;
        const float level = static_cast<float>(negative ? 0u - raw : raw) * (1.0f / 2147483648.0f);
        return negative ? -level : level;
    }
    case SampleEncoding::Float32: {
        float value;
        std::memcpy(&value, sample, sizeof value);
        return value;
    }
    }
    return 0.0f;
}

float FrameLevel(const uint8_t* frame, const SampleLayout& layout) {
    const float first = std::fabs(SampleValue(frame, layout.encoding));
    if (layout.channels != 2) {
        return first;
    }
    const int64_t sampleBytes = layout.frameBytes / 2;
    return (first + std::fabs(SampleValue(frame + sampleBytes, layout.encoding))) * 0.5f;
}
