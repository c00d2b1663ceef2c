#pragma once

// The record of pieces that pelverin-split leaves beside them (".take.pelverin.json"): for the
// tests that compare an output folder with the pieces alone.

#include <string>

inline bool IsPieceRecordName(const std::string& name) {
    const std::string suffix = ".pelverin.json";
    return name.size() > suffix.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}
