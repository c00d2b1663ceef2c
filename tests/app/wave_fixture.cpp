/*
 * Builds test recordings in memory and moves whole files to and from disk. Both a full recording
 * and an expected piece go through Riff, so their headers differ only in the two size fields that
 * depend on the samples. PieceBytes relies on the samples being the last thing in the file.
 */
#include "wave_fixture.h"

#include <fstream>
#include <sstream>

namespace {

void PutU16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Low half first, which makes the value little-endian whatever the host's byte order: 16000, or
// 0x3E80, becomes 80 3E 00 00.
void PutU32(std::string& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

std::string FormatChunk() {
    std::string chunk = "fmt ";
    PutU32(chunk, 16);
    PutU16(chunk, 1);        // integer PCM
    PutU16(chunk, 1);        // mono
    PutU32(chunk, 8000);     // frames per second
    PutU32(chunk, 8000 * 2); // bytes per second
    PutU16(chunk, 2);        // bytes per frame
    PutU16(chunk, 16);       // bits per sample
    return chunk;
}

std::string ListChunk() {
    // The text contains zeros, so the string below is built with an explicit length; from a bare
    // pointer it would stop at the first one. The content is 26 bytes, an even number, so the
    // chunk needs no padding.
    static const char kInfo[] = "INFOISFT\x0e\0\0\0pelverin test";
    // The literal's own zero ends the 14-byte text.
    const std::string info(kInfo, sizeof kInfo);
    std::string chunk = "LIST";
    PutU32(chunk, static_cast<uint32_t>(info.size()));
    return chunk + info;
}

std::string Riff(const std::string& samples) {
    std::string body = "WAVE" + FormatChunk() + ListChunk() + "data";
    PutU32(body, static_cast<uint32_t>(samples.size()));
    body += samples;
    std::string file = "RIFF";
    // The size counts from "WAVE" on, without the 8 bytes before it. With 2000 bytes of samples it
    // is 4 + 24 + 34 + 8 + 2000 = 2070, and the file has 2078 bytes.
    PutU32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

// Alternating signs so that the sound is not a constant offset; the level is what counts.
int16_t SampleAt(int32_t frame) {
    return frame % 2 == 0 ? 8000 : -8000;
}

} // namespace

std::string TestWave::Bytes() const {
    std::string samples(static_cast<size_t>(frames) * 2, '\0');
    // Bursts must lie within the recording, as the index is not checked. Overlapping ones do no
    // harm, since a sample's value depends on its frame alone.
    for (const Burst& burst : bursts) {
        for (int32_t f = burst.start; f < burst.start + burst.length; ++f) {
            const auto value = static_cast<uint16_t>(SampleAt(f));
            samples[static_cast<size_t>(f) * 2] = static_cast<char>(value & 0xFF);
            samples[static_cast<size_t>(f) * 2 + 1] = static_cast<char>(value >> 8);
        }
    }
    return Riff(samples);
}

std::string TestWave::PieceBytes(int32_t start, int32_t length) const {
    const std::string all = Bytes();
    // Counted back from the end, so the header's length need not be known here. With 100 frames
    // the file has 278 bytes and the samples start at 78; a piece from frame 10 starts at 98.
    const size_t dataStart = all.size() - static_cast<size_t>(frames) * 2;
    return Riff(all.substr(dataStart + static_cast<size_t>(start) * 2, static_cast<size_t>(length) * 2));
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A missing file and an empty one both give an empty string; ok tells them apart, as it reports
// whether the file could be opened.
std::string ReadBytes(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    if (ok != nullptr) {
        *ok = static_cast<bool>(in);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool FileExists(const std::string& path) {
    return static_cast<bool>(std::ifstream(path, std::ios::binary));
}
