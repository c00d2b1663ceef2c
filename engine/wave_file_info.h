#pragma once

#include "chunk_info.h"
#include "wave_format.h"

#include <cstdint>
#include <memory>
#include <vector>

// The loaded file: its size, its format and every chunk after the "WAVE" form type.
struct WaveFileInfo {
    // Sets the window of every "data" chunk to the bytes of one region.
    void SelectRange(int32_t startFrame, int32_t frameCount);

    uint16_t SampleTag() const { return SampleTagOf(format, subFormatTag); }
    // Bytes per frame as the engine counts them: whole bytes per sample times channels.
    int64_t FrameBytes() const { return static_cast<int64_t>(format.bitsPerSample / 8) * format.channels; }
    // The first "data" chunk, or null.
    std::shared_ptr<ChunkInfo> FirstDataChunk() const;

    uint32_t fileSize = 0;
    FormatInfo format;
    std::vector<std::shared_ptr<ChunkInfo>> chunks;
    // For the extensible format: the 16-byte sub-format GUID of the last "fmt " chunk that had
    // one, and the tag it stands for when it is one of the standard audio GUIDs.
    uint8_t subFormat[16] = {};
    uint16_t subFormatTag = 0;
    // Bytes after the last chunk that were not taken as chunks: fewer than a chunk header, or a
    // header that is not one (zeros or a tag appended to the file). A pad byte is not counted.
    uint64_t trailingBytes = 0;
};
