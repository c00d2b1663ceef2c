#pragma once

#include "chunk_info.h"

#include <cstdint>
#include <memory>
#include <vector>

// The fixed fields of a WAVE "fmt " chunk, in the chunk's own order.
struct FormatInfo {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// The loaded file: its size, its format and every chunk after the "WAVE" form type.
struct WaveFileInfo {
    // Sets the window of every "data" chunk to the bytes of one region.
    void SelectRange(int32_t startFrame, int32_t frameCount);

    uint32_t fileSize = 0;
    FormatInfo format;
    std::vector<std::shared_ptr<ChunkInfo>> chunks;
};
