#include "sample_layout.h"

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
