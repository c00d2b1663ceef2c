#pragma once

#include <cstdint>
#include <cstring>

// RIFF integers are little-endian. The sample scan reads 16- and 32-bit samples with memcpy, which
// is one load on the little-endian machines this program runs on.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#error "the engine reads RIFF data in host byte order and needs a little-endian machine"
#endif

inline uint16_t ReadLe16(const uint8_t* bytes) {
    uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline uint32_t ReadLe32(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline void WriteLe32(uint8_t* bytes, uint32_t value) {
    std::memcpy(bytes, &value, sizeof value);
}
