#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

// One RIFF chunk held in memory, with the window (offset, length) of its bytes that is written
// out. Always held through shared pointers; never copied.
class ChunkInfo {
public:
    ChunkInfo() = default;
    ChunkInfo(const ChunkInfo&) = delete;
    ChunkInfo& operator=(const ChunkInfo&) = delete;

    // Reads the size field and the data of a chunk whose four id bytes the caller has read.
    // Returns false only when the declared size is outside what the engine holds (2 GiB or
    // more) or its buffer cannot be allocated; a stream that ends early is not a failure here,
    // the caller tests the stream's state.
    bool Read(std::istream& stream, const char* chunkId);
    // Writes id, windowLength and the window's bytes. No pad byte follows an odd length.
    bool Write(std::ostream& stream) const;

    int32_t windowOffset = 0;
    int32_t windowLength = 0;
    int32_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    char id[5] = {};
    // Window offsets and lengths are signed 32-bit, so larger chunks cannot be addressed; a
    // damaged size field can claim up to 4 GiB.
    static constexpr uint32_t kLargestSize = 0x7FFFFFFF;

    // The size field as the file states it, also when it is too large to hold (then `size` is 0
    // and there is no buffer), so that a caller can tell why Read failed.
    uint32_t declaredSize = 0;
};
