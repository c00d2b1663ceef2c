#pragma once

#include <cstdint>

// The most bytes a chunk held in memory has: chunk sizes, offsets and windows in memory are
// signed 32-bit, so larger chunks cannot be addressed.
constexpr uint32_t kLargestChunkInMemory = 0x7FFFFFFF;

// Whether four bytes can be a chunk id: printable ASCII, blanks included ("fmt ").
bool IsChunkId(const uint8_t* bytes);
// Whether a chunk id is "data", the samples.
bool IsDataId(const char* id);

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

// Offset of the sub-format GUID in an extensible "fmt " chunk: the 16 fixed bytes, the extension
// size, valid bits and the channel mask.
constexpr uint64_t kSubFormatOffset = 24;
// The tag a 16-byte sub-format GUID stands for when it is one of the standard audio GUIDs (the
// tag in its first two bytes, then a fixed tail); 0 for any other.
uint16_t SubFormatTagOf(const uint8_t* guid);

// The six fixed fields of a "fmt " chunk of `size` bytes. Some writers emit chunks shorter than
// the 16 bytes they need; the bytes such a chunk does not hold are taken as zero.
FormatInfo ParseFormat(const uint8_t* data, uint64_t size);

// Whether the engine decodes samples of this tag (as SampleTagOf gives it) and width.
bool DecodesSamples(uint16_t tag, uint16_t bits);

// The byte window of a frame range in a data chunk of `size` bytes: the whole frames of the range
// that the chunk holds, from the chunk's start for a range that begins before it, to its end for a
// negative count, empty for a range past its end. Without a frame size (no channels, or samples
// narrower than a byte) a range to the end is the whole chunk and any other is empty.
struct ByteWindow {
    uint64_t offset = 0;
    uint64_t length = 0;
};
ByteWindow DataWindow(uint64_t size, int64_t frameBytes, int64_t startFrame, int64_t frameCount);
