#include "wave_format.h"

#include "byte_order.h"

#include <cstring>

namespace {

// The standard audio sub-format GUIDs are the tag in their first two bytes followed by these.
constexpr uint8_t kSubFormatBase[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

bool IsDataId(const char* id) {
    return std::memcmp(id, "data", 4) == 0;
}

bool IsChunkId(const uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

const char* FormatTagName(uint16_t formatTag) {
    struct Name {
        uint16_t tag;
        const char* name;
    };
    static const Name kNames[] = {
        {kFormatPcm, "PCM"},
        {0x0002, "Microsoft ADPCM"},
        {kFormatFloat, "IEEE float"},
        {0x0006, "A-law"},
        {0x0007, "mu-law"},
        {0x0011, "IMA ADPCM"},
        {0x0031, "GSM 6.10"},
        {0x0050, "MPEG"},
        {0x0055, "MPEG Layer III"},
        {0x0160, "WMA version 1"},
        {0x0161, "WMA"},
        {0x0162, "WMA Professional"},
        {0x0163, "WMA Lossless"},
        {0x00FF, "AAC"},
        {0x1610, "AAC"},
        {0x2000, "AC-3"},
        {0x2001, "DTS"},
        {0xF1AC, "FLAC"},
        {kFormatExtensible, "extensible"},
    };
    for (const Name& entry : kNames) {
        if (entry.tag == formatTag) {
            return entry.name;
        }
    }
    return nullptr;
}

uint16_t SubFormatTagOf(const uint8_t* guid) {
    return std::memcmp(guid + 2, kSubFormatBase, sizeof kSubFormatBase) == 0 ? ReadLe16(guid) : 0;
}

FormatInfo ParseFormat(const uint8_t* data, uint64_t size) {
    uint8_t fields[16] = {};
    std::memcpy(fields, data, size < 16 ? static_cast<size_t>(size) : 16);
    FormatInfo format;
    format.formatTag = ReadLe16(fields + 0);
    format.channels = ReadLe16(fields + 2);
    format.sampleRate = ReadLe32(fields + 4);
    format.byteRate = ReadLe32(fields + 8);
    format.blockAlign = ReadLe16(fields + 12);
    format.bitsPerSample = ReadLe16(fields + 14);
    return format;
}

bool DecodesSamples(uint16_t tag, uint16_t bits) {
    if (tag == kFormatPcm) {
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }
    return tag == kFormatFloat && bits == 32;
}

ByteWindow DataWindow(uint64_t size, int64_t frameBytes, int64_t startFrame, int64_t frameCount) {
    ByteWindow window;
    if (frameBytes <= 0) {
        // No frame to count by: a region to the end is the whole chunk, any other is empty.
        window.length = frameCount < 0 ? size : 0;
        return window;
    }
    const uint64_t bytesPerFrame = static_cast<uint64_t>(frameBytes);
    const uint64_t frames = size / bytesPerFrame;
    // Frame numbers are clamped to the chunk before any product is formed, so none overflows,
    // and the window is whole frames: a region that begins past the end of this chunk (a later,
    // shorter data chunk) gets an empty window, not a byte of a frame.
    const uint64_t start =
        startFrame <= 0
            ? 0
            : (static_cast<uint64_t>(startFrame) > frames ? frames : static_cast<uint64_t>(startFrame));
    uint64_t count = frames - start;
    if (frameCount >= 0 && static_cast<uint64_t>(frameCount) < count) {
        count = static_cast<uint64_t>(frameCount);
    }
    window.offset = start * bytesPerFrame;
    window.length = count * bytesPerFrame;
    return window;
}
