#include "wave_file_info.h"

#include <cstring>

void WaveFileInfo::SelectRange(int32_t startFrame, int32_t frameCount) {
    // 64-bit products: a frame number near the 32-bit limit times the frame size would overflow.
    const int64_t bytesPerFrame = static_cast<int64_t>(format.bitsPerSample / 8) * format.channels;
    for (const std::shared_ptr<ChunkInfo>& chunk : chunks) {
        if (std::memcmp(chunk->id, "data", 4) != 0) {
            continue;
        }
        const int64_t size = chunk->size;
        if (size <= 0) {
            chunk->windowOffset = 0;
            chunk->windowLength = 0;
            continue;
        }
        int64_t offset = bytesPerFrame * startFrame;
        if (offset < 0) {
            offset = 0;
        }
        if (offset >= size) {
            // The chunk's last byte, not the start of its last frame: a region past the end
            // still gets a one-byte window.
            offset = size - 1;
        }
        int64_t length = bytesPerFrame * frameCount;
        if (length < 0) {
            length = size;
        }
        if (length > size - offset) {
            length = size - offset;
        }
        chunk->windowOffset = static_cast<int32_t>(offset);
        chunk->windowLength = static_cast<int32_t>(length);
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
