#pragma once

#include "wave_format.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

struct ChunkEntry;
struct PieceChunk;

// One RIFF chunk held in memory, with the window (offset, length) of its bytes that is written
// out. Always held through shared pointers; never copied.
class ChunkInfo {
public:
    ChunkInfo() = default;
    ChunkInfo(const ChunkInfo&) = delete;
    ChunkInfo& operator=(const ChunkInfo&) = delete;

    // Reads the size field and the data of a chunk whose four id bytes the caller has read, by
    // the rules the whole file is read by: a chunk that the stream cuts short holds the bytes
    // that are there, a data chunk whose size was never filled in runs to the end of the stream,
    // and the stream is left where the next chunk begins (past a pad byte), in a failed state
    // when the chunk was cut short. Returns false only when those bytes are more than the engine
    // holds (2 GiB or more) or their buffer cannot be allocated. The stream must be seekable.
    bool Read(std::istream& stream, const char* chunkId);
    // Reads up to `wanted` bytes as the chunk's data, never allocating more than the stream
    // still holds, and sets size and window to what was read. `declaredSize` is not changed.
    // Like Read, it reads a seekable stream.
    bool ReadData(std::istream& stream, uint64_t wanted);
    // Takes a chunk as the file's reader found it: its id, its bytes and its sizes, the window
    // on all of it.
    void Hold(ChunkEntry&& entry);
    // The window as a chunk of a piece: the bytes that are written out.
    PieceChunk Window() const;
    // Writes id, windowLength and the window's bytes, then one zero pad byte when the length is
    // odd: RIFF starts every chunk on an even offset.
    bool Write(std::ostream& stream) const;

    int32_t windowOffset = 0;
    int32_t windowLength = 0;
    int32_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    char id[5] = {};
    // Window offsets and lengths are signed 32-bit, so larger chunks cannot be addressed.
    static constexpr uint32_t kLargestSize = kLargestChunkInMemory;

    // The size field as the file states it. It differs from `size` when the file ends inside
    // the chunk, and for a data chunk whose writer never filled its size in.
    uint32_t declaredSize = 0;
};
