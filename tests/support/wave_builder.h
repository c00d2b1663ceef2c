#pragma once

// Builds RIFF/WAVE files in memory for tests: little-endian fields, chunks, sample payloads.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace wave_builder {

inline std::string Le16(uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline std::string Le32(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((value >> shift) & 0xFF);
    }
    return bytes;
}

// id (four characters), size, payload; no pad byte after an odd payload.
inline std::string Chunk(const char* id, const std::string& payload) {
    return std::string(id, 4) + Le32(static_cast<uint32_t>(payload.size())) + payload;
}

// A chunk as RIFF wants it written: an odd payload is followed by a zero pad byte that its size
// does not count.
inline std::string PaddedChunk(const char* id, const std::string& payload) {
    return Chunk(id, payload) + (payload.size() % 2 != 0 ? std::string(1, '\0') : std::string());
}

// The 16 bytes of a plain "fmt " chunk; block align and byte rate follow from the other fields.
inline std::string FmtPayload(uint16_t formatTag, uint16_t channels, uint32_t sampleRate,
                              uint16_t bitsPerSample) {
    const uint16_t blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    return Le16(formatTag) + Le16(channels) + Le32(sampleRate) + Le32(sampleRate * blockAlign) +
           Le16(blockAlign) + Le16(bitsPerSample);
}

inline std::string FmtChunk(uint16_t formatTag, uint16_t channels, uint32_t sampleRate,
                            uint16_t bitsPerSample) {
    return Chunk("fmt ", FmtPayload(formatTag, channels, sampleRate, bitsPerSample));
}

// "RIFF", the size of what follows, "WAVE", then the chunks as given.
inline std::string Wave(std::initializer_list<std::string> chunks) {
    std::string body = "WAVE";
    for (const std::string& chunk : chunks) {
        body += chunk;
    }
    return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

inline std::string Pcm8(const std::vector<uint8_t>& samples) {
    return std::string(samples.begin(), samples.end());
}

inline std::string Pcm16(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (int16_t sample : samples) {
        bytes += Le16(static_cast<uint16_t>(sample));
    }
    return bytes;
}

// Samples in [-8388608, 8388607], three bytes each.
inline std::string Pcm24(const std::vector<int32_t>& samples) {
    std::string bytes;
    for (int32_t sample : samples) {
        const uint32_t bits = static_cast<uint32_t>(sample);
        bytes += static_cast<char>(bits & 0xFF);
        bytes += static_cast<char>((bits >> 8) & 0xFF);
        bytes += static_cast<char>((bits >> 16) & 0xFF);
    }
    return bytes;
}

inline std::string Float32(const std::vector<float>& samples) {
    std::string bytes;
    for (float sample : samples) {
        uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        bytes += Le32(bits);
    }
    return bytes;
}

// A stretch of sound in an otherwise silent recording, in frames.
struct Burst {
    int32_t start;
    int32_t length;
};

// A 16-bit mono recording at 8000 Hz: silence with the given bursts, chunks "fmt ", the extra
// chunks (which every piece must carry unchanged) and "data".
struct TestWave {
    int32_t frames = 0;
    std::vector<Burst> bursts;
    // Inside a burst the samples alternate between +amplitude and -amplitude frame by frame, so
    // that the sound is not a constant offset; the level is what counts.
    int16_t amplitude = 8000;
    // The literal's own zero ends the 14-byte text.
    std::string extraChunks = Chunk("LIST", std::string("INFOISFT\x0e\0\0\0pelverin test", 26));

    // The data chunk's payload.
    std::string Samples() const {
        std::vector<int16_t> samples(static_cast<size_t>(frames), 0);
        for (const Burst& burst : bursts) {
            for (int32_t f = burst.start; f < burst.start + burst.length; ++f) {
                samples[static_cast<size_t>(f)] = f % 2 == 0 ? amplitude : static_cast<int16_t>(-amplitude);
            }
        }
        return Pcm16(samples);
    }
    std::string Bytes() const { return WithData(Samples()); }
    // The file a piece of exactly frames [start, start + length) must be, built independently
    // of the engine.
    std::string PieceBytes(int32_t start, int32_t length) const {
        return WithData(Samples().substr(static_cast<size_t>(start) * 2, static_cast<size_t>(length) * 2));
    }

private:
    std::string WithData(const std::string& samples) const {
        return Wave({FmtChunk(1, 1, 8000, 16), extraChunks, Chunk("data", samples)});
    }
};

// Collects what is printed to a FILE*: point the engine's console at file().
class Capture {
public:
    Capture() : file_(std::tmpfile()) {}
    ~Capture() {
        if (file_) {
            std::fclose(file_);
        }
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    FILE* file() const { return file_; }

    // Everything printed so far.
    std::string Text() const {
        if (!file_) {
            return "<no temporary file>";
        }
        std::fflush(file_);
        const long end = std::ftell(file_);
        std::string text(static_cast<size_t>(end), '\0');
        std::rewind(file_);
        const size_t got = std::fread(&text[0], 1, text.size(), file_);
        text.resize(got);
        std::fseek(file_, 0, SEEK_END);
        return text;
    }

private:
    FILE* file_;
};

} // namespace wave_builder
