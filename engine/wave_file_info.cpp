/*
 * Applies one frame region to each data chunk separately, counted from that chunk's own start, and
 * finds the first such chunk in list order.
 */
#include "wave_file_info.h"

#include "wave_format.h"

void WaveFileInfo::SelectRange(int32_t startFrame, int32_t frameCount) {
    for (const std::shared_ptr<ChunkInfo>& chunk : chunks) {
        if (!IsDataId(chunk->id)) {
            continue;
        }
        // A negative size counts as empty; cast directly, it would become a huge unsigned length.
        const uint64_t size = chunk->size > 0 ? static_cast<uint64_t>(chunk->size) : 0;
        const ByteWindow window = DataWindow(size, FrameBytes(), startFrame, frameCount);
        chunk->windowOffset = static_cast<int32_t>(window.offset);
        chunk->windowLength = static_cast<int32_t>(window.length);
    }
}

std::shared_ptr<ChunkInfo> WaveFileInfo::FirstDataChunk() const {
    for (const std::shared_ptr<ChunkInfo>& chunk : chunks) {
        if (IsDataId(chunk->id)) {
            return chunk;
        }
    }
    return nullptr;
}
