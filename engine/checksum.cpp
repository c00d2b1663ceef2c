#include "checksum.h"

#include "checksum_folded.h"

#include <array>

namespace {

// Eight tables: the first is the classic one, byte by byte; table k gives the effect of a byte
// followed by k zero bytes, so that eight bytes are folded in with eight lookups and no chain
// of shifts between them. Pieces are written at the speed of a file copy, which a loop of one
// byte a step would not keep up with.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        tables[0][byte] = crc;
    }
    for (size_t k = 1; k < 8; ++k) {
        for (size_t byte = 0; byte < 256; ++byte) {
            const uint32_t previous = tables[k - 1][byte];
            tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr Tables kTables = MakeTables();

} // namespace

void Crc32::Add(const void* bytes, size_t count) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    const size_t folded = FoldCrc32(at, count, state_);
    at += folded;
    count -= folded;
    uint32_t crc = state_;
    for (; count >= 8; count -= 8, at += 8) {
        // The bytes are combined one by one, so the order in memory does not matter.
        const uint32_t low = crc ^ (static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                    static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
        crc = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^ kTables[5][(low >> 16) & 0xFFu] ^
              kTables[4][low >> 24] ^ kTables[3][at[4]] ^ kTables[2][at[5]] ^ kTables[1][at[6]] ^
              kTables[0][at[7]];
    }
    for (; count > 0; --count, ++at) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *at) & 0xFFu];
    }
    state_ = crc;
}
