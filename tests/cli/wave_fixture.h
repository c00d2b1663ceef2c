/*
 * Appends values to a byte vector lowest byte first, whatever the machine's byte order, and builds
 * upwards from there: 16-bit values form 32-bit ones, then chunks, then a whole file. A caller
 * prepares the format body and the sample bytes, joins them with BuildWave and stores the result
 * with WriteFile; ReadFile loads a file's bytes back.
 */
#pragma once

// Small RIFF/WAVE files built byte by byte, and the pieces a correct split must produce from
// them, built the same independent way.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Bits above the low 16 are dropped; 0x1234 is stored as 34 12.
inline void PutU16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

inline void PutU32(Bytes& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

inline void PutChunk(Bytes& out, const char* id, const Bytes& body) {
    // Exactly four bytes are copied, so `id` needs at least four characters, hence the space in
    // "fmt ".
    out.insert(out.end(), id, id + 4);
    PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

inline Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes body;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 frames a second 176400 bytes a
    // second.
    uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    PutU16(body, tag);
    PutU16(body, channels);
    PutU32(body, rate);
    PutU32(body, rate * align);
    PutU16(body, align);
    PutU16(body, bits);
    return body;
}

struct ExtraChunk {
    const char* id;
    Bytes body;
};

// "RIFF" size "WAVE", "fmt ", the extra chunks, then "data".
inline Bytes BuildWave(const Bytes& format, const std::vector<ExtraChunk>& extras, const Bytes& data) {
    Bytes chunks;
    PutChunk(chunks, "fmt ", format);
    for (const ExtraChunk& extra : extras) {
        PutChunk(chunks, extra.id, extra.body);
    }
    PutChunk(chunks, "data", data);
    Bytes file = {'R', 'I', 'F', 'F'};
    // The 4 is for "WAVE"; "RIFF" and the size field are not counted. A 16-byte format and 4 data
    // bytes make 36 bytes of chunks, so 40 is written.
    PutU32(file, static_cast<uint32_t>(4 + chunks.size()));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

// 16-bit mono frames: `loud` frames alternate +/-amplitude, quiet frames are 0.
inline void AppendFrames16(Bytes& data, int frames, int16_t amplitude) {
    for (int i = 0; i < frames; ++i) {
        // The sign restarts with every call: 3 frames at 1000 give 1000, -1000, 1000.
        int16_t value = (i % 2 == 0) ? amplitude : static_cast<int16_t>(-amplitude);
        PutU16(data, static_cast<uint16_t>(value));
    }
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, just like an empty one.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
