#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 as zlib, PNG and zip compute it (the reflected polynomial 0xEDB88320, started and
// finished with all bits set), kept running over bytes fed in blocks of any size: a piece's
// checksum is taken as its bytes are written, and any tool that computes CRC-32 checks it.
class Crc32 {
public:
    void Add(const void* bytes, size_t count);
    // The checksum of every byte added so far.
    uint32_t Value() const { return ~state_; }
    void Reset() { state_ = 0xFFFFFFFFu; }

private:
    uint32_t state_ = 0xFFFFFFFFu;
};
