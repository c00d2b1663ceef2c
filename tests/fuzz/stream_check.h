#pragma once

// The pieces that pelverin-split writes, streaming from the file, against those that the window
// program's SaveRegions writes from memory, for the same bytes and parameters.

#include <cstddef>
#include <cstdint>
#include <string>

// Runs both on a fuzz input (a wave file and its parameter trailer) with their files in
// `folder`, which must exist and be empty, and empties it again. Returns an empty string when
// both wrote the same files byte for byte, otherwise the first difference.
std::string CheckStreamingAgainstMemory(const uint8_t* data, size_t size, const std::string& folder);
