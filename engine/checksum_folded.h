#pragma once

#include <cstddef>
#include <cstdint>

// Runs the CRC-32 `state` (before its final inversion) over as many whole 16-byte blocks of
// `bytes` as the processor's carry-less multiply can take, and returns how many bytes that
// was: 0 for fewer than kFoldedCrcMinimum bytes, or where there is no such instruction, which
// leaves them all to the table.
size_t FoldCrc32(const uint8_t* bytes, size_t count, uint32_t& state);
constexpr size_t kFoldedCrcMinimum = 64;
