#include "chunk_info.h"

#include "byte_order.h"
#include "piece_writer.h"
#include "wave_reader.h"

#include <cstring>
#include <utility>

namespace {

// Held whole, as the window program holds every chunk.
WaveReadOptions InMemory() {
    WaveReadOptions options;
    options.dataInMemory = true;
    options.inMemoryLimit = ChunkInfo::kLargestSize;
    return options;
}

// The end of a seekable stream, the read position kept.
uint64_t StreamEnd(std::istream& stream, uint64_t here) {
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(here));
    return end > 0 && static_cast<uint64_t>(end) > here ? static_cast<uint64_t>(end) : here;
}

// Leaves the stream at `next`, failed as a read that ran out would leave it when the chunk did
// not get all it asked for.
void LeaveAt(std::istream& stream, uint64_t next, bool cutShort) {
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(next));
    if (cutShort) {
        stream.setstate(std::ios::eofbit | std::ios::failbit);
    }
}

} // namespace

void ChunkInfo::Hold(ChunkEntry&& entry) {
    std::memcpy(id, entry.id, sizeof id);
    size = static_cast<int32_t>(entry.size);
    windowOffset = 0;
    windowLength = size;
    declaredSize = static_cast<uint32_t>(entry.declaredSize);
    data = std::move(entry.bytes);
}

bool ChunkInfo::Read(std::istream& stream, const char* chunkId) {
    ChunkEntry entry;
    std::memcpy(entry.id, chunkId, 4);
    const std::streamoff here = stream ? std::streamoff(stream.tellg()) : std::streamoff(-1);
    // A size field cut short by the end of the file keeps the bytes that were there in its low
    // positions; the missing high bytes stay zero.
    uint8_t sizeBytes[4] = {};
    stream.read(reinterpret_cast<char*>(sizeBytes), sizeof sizeBytes);
    entry.declaredSize = ReadLe32(sizeBytes);
    if (!stream || here < 0) {
        Hold(std::move(entry));
        windowLength = size = 0;
        return true;
    }
    entry.offset = static_cast<uint64_t>(here) + 4;
    uint64_t next = entry.offset;
    if (ReadChunk(stream, InMemory(), StreamEnd(stream, entry.offset), entry, next) != LoadError::None) {
        return false;
    }
    const bool cutShort = entry.size < entry.declaredSize && !entry.runsToEnd;
    Hold(std::move(entry));
    LeaveAt(stream, next, cutShort);
    return true;
}

bool ChunkInfo::ReadData(std::istream& stream, uint64_t wanted) {
    ChunkEntry entry;
    std::memcpy(entry.id, id, 4);
    const std::streamoff here = stream ? std::streamoff(stream.tellg()) : std::streamoff(-1);
    if (here >= 0) {
        entry.offset = static_cast<uint64_t>(here);
        const uint64_t left = StreamEnd(stream, entry.offset) - entry.offset;
        // A damaged or never-filled size field can claim 4 GiB in a file of a few bytes: the
        // buffer is sized by what the file holds, not by what the field claims.
        entry.size = wanted < left ? wanted : left;
        if (HoldChunkBytes(stream, kLargestSize, entry) != LoadError::None) {
            return false;
        }
    }
    const uint64_t got = entry.size;
    entry.declaredSize = declaredSize;
    Hold(std::move(entry));
    if (here >= 0) {
        LeaveAt(stream, static_cast<uint64_t>(here) + got, got < wanted);
    }
    return true;
}

PieceChunk ChunkInfo::Window() const {
    PieceChunk window;
    std::memcpy(window.id, id, 4);
    window.length = windowLength > 0 ? static_cast<uint64_t>(windowLength) : 0;
    window.bytes = window.length > 0 ? data.get() + windowOffset : nullptr;
    return window;
}

bool ChunkInfo::Write(std::ostream& stream) const {
    // Read and SelectRange keep the window inside the buffer; a window set by hand that is not
    // fails the stream rather than writing bytes from outside it.
    const bool windowInside = windowOffset >= 0 && windowLength >= 0 && windowOffset <= size &&
                              windowLength <= size - windowOffset && (windowLength == 0 || data);
    if (!windowInside) {
        stream.setstate(std::ios::failbit);
        return false;
    }
    const PieceChunk window = Window();
    WriteChunk(stream, id, window.bytes, window.length);
    return true;
}
