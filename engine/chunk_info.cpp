#include "chunk_info.h"

#include "byte_order.h"

#include <cstring>
#include <new>

bool ChunkInfo::Read(std::istream& stream, const char* chunkId) {
    std::memcpy(id, chunkId, 4);
    id[4] = '\0';

    // A size field cut short by the end of the file keeps the bytes that were there in its low
    // positions; the missing high bytes stay zero.
    uint8_t sizeBytes[4] = {};
    stream.read(reinterpret_cast<char*>(sizeBytes), sizeof sizeBytes);
    declaredSize = ReadLe32(sizeBytes);

    size = 0;
    windowOffset = 0;
    windowLength = 0;
    data.reset();
    if (declaredSize > kLargestSize) {
        return false;
    }
    if (declaredSize > 0) {
        // Not value-initialised: the file fills it, and only what a truncated file leaves out is
        // zeroed, so a large data chunk is written to memory once.
        data.reset(new (std::nothrow) uint8_t[declaredSize]);
        if (!data) {
            return false;
        }
    }
    size = static_cast<int32_t>(declaredSize);
    windowLength = size;

    std::streamsize got = 0;
    if (size > 0 && stream) {
        stream.read(reinterpret_cast<char*>(data.get()), size);
        got = stream.gcount();
    }
    if (got < size) {
        std::memset(data.get() + got, 0, static_cast<size_t>(size - got));
    }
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
    uint8_t header[8];
    std::memcpy(header, id, 4);
    WriteLe32(header + 4, static_cast<uint32_t>(windowLength));
    stream.write(reinterpret_cast<const char*>(header), sizeof header);
    if (windowLength > 0) {
        stream.write(reinterpret_cast<const char*>(data.get() + windowOffset), windowLength);
    }
    return true;
}
