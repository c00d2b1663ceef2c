#include "chunk_info.h"

#include "byte_order.h"
#include "piece_writer.h"

#include <cstring>
#include <new>

namespace {

// Bytes from the read position to the end of a seekable stream; -1 when it cannot tell.
int64_t BytesLeft(std::istream& stream) {
    if (!stream) {
        return 0;
    }
    const std::streamoff here = stream.tellg();
    if (here < 0) {
        stream.clear();
        return -1;
    }
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.clear();
    stream.seekg(here);
    return end >= here ? static_cast<int64_t>(end - here) : -1;
}

} // namespace

bool ChunkInfo::Read(std::istream& stream, const char* chunkId) {
    std::memcpy(id, chunkId, 4);
    id[4] = '\0';

    // A size field cut short by the end of the file keeps the bytes that were there in its low
    // positions; the missing high bytes stay zero.
    uint8_t sizeBytes[4] = {};
    stream.read(reinterpret_cast<char*>(sizeBytes), sizeof sizeBytes);
    declaredSize = ReadLe32(sizeBytes);
    return ReadData(stream, stream ? declaredSize : 0);
}

bool ChunkInfo::ReadData(std::istream& stream, uint64_t wanted) {
    size = 0;
    windowOffset = 0;
    windowLength = 0;
    data.reset();
    // A damaged or never-filled size field can claim 4 GiB in a file of a few bytes: the buffer
    // is sized by what the file holds, not by what the field claims.
    const int64_t left = BytesLeft(stream);
    uint64_t count = wanted;
    if (left >= 0 && count > static_cast<uint64_t>(left)) {
        count = static_cast<uint64_t>(left);
    }
    if (count > kLargestSize) {
        return false;
    }
    if (count > 0) {
        // Not value-initialised: the file fills it, and nothing past what it held is used.
        data.reset(new (std::nothrow) uint8_t[count]);
        if (!data) {
            return false;
        }
        stream.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(count));
        size = static_cast<int32_t>(stream.gcount());
    }
    windowLength = size;
    return true;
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
    WriteChunk(stream, id, windowLength > 0 ? data.get() + windowOffset : nullptr,
               static_cast<uint64_t>(windowLength));
    return true;
}
