#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A stretch of full-scale-ish sound in an otherwise silent recording, in frames.
struct Burst {
    int32_t start;
    int32_t length;
};

// A 16-bit mono recording at 8000 Hz: silence with the given bursts, chunks "fmt ", "LIST"
// (which every piece must carry unchanged) and "data".
struct TestWave {
    int32_t frames = 0;
    std::vector<Burst> bursts;

    std::string Bytes() const;
    // The file a piece of exactly frames [start, start + length) must be, built independently
    // of the engine.
    std::string PieceBytes(int32_t start, int32_t length) const;
};

bool WriteBytes(const std::string& path, const std::string& bytes);
// The whole file, or an empty string with ok false when it cannot be read.
std::string ReadBytes(const std::string& path, bool* ok = nullptr);
bool FileExists(const std::string& path);
