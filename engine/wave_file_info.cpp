#include "wave_file_info.h"

#include "wave_reader.h"

#include <cstring>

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

void WaveFileInfo::SelectRange(int32_t startFrame, int32_t frameCount) {
    for (const std::shared_ptr<ChunkInfo>& chunk : chunks) {
        if (std::memcmp(chunk->id, "data", 4) != 0) {
            continue;
        }
        const uint64_t size = chunk->size > 0 ? static_cast<uint64_t>(chunk->size) : 0;
        const ByteWindow window = DataWindow(size, FrameBytes(), startFrame, frameCount);
        chunk->windowOffset = static_cast<int32_t>(window.offset);
        chunk->windowLength = static_cast<int32_t>(window.length);
    }
}

std::shared_ptr<ChunkInfo> WaveFileInfo::FirstDataChunk() const {
    for (const std::shared_ptr<ChunkInfo>& chunk : chunks) {
        if (std::memcmp(chunk->id, "data", 4) == 0) {
            return chunk;
        }
    }
    return nullptr;
}
