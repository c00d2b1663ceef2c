#pragma once

#include "checksum.h"

#include <cstdio>
#include <string>

// The CRC-32 of `bytes` as the record and the manifest write it: 8 lowercase hex digits. Its
// users link the engine, whose checksum it is.
inline std::string Crc32Text(const std::string& bytes) {
    Crc32 crc;
    crc.Add(bytes.data(), bytes.size());
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc.Value()));
    return text;
}
