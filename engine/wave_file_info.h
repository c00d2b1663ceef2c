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

// Format tags of the "fmt " chunk.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// WAVE_FORMAT_EXTENSIBLE: the real encoding is in the sub-format GUID after the fixed fields.
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The name of an encoding that WAVE files are met with but the engine does not decode (MPEG
// audio, ADPCM, A-law, ...), for a refusal that says what the file holds; null for a tag it does
// not know by name.
const char* FormatTagName(uint16_t formatTag);

// The tag by which samples decode: the format tag, or for the extensible format the tag its
// sub-format carries (0 when that sub-format is none the engine knows).
inline uint16_t SampleTagOf(const FormatInfo& format, uint16_t subFormatTag) {
    return format.formatTag == kFormatExtensible ? subFormatTag : format.formatTag;
}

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
