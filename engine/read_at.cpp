/*
 * Turns seek and read failures into a short count.
 */
#include "read_at.h"

size_t ReadAt(std::istream& stream, uint64_t offset, uint8_t* bytes, size_t count) {
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    // After a failed seek, read extracts nothing, giving 0.
    const size_t got = static_cast<size_t>(stream.gcount());
    stream.clear();
    return got;
}
