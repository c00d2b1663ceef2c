#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>

// Reads up to `count` bytes at `offset` of `stream` and returns how many it had there. The
// stream's state is cleared before and after, so that a short read leaves it usable.
size_t ReadAt(std::istream& stream, uint64_t offset, uint8_t* bytes, size_t count);
