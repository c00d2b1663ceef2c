#include "split_engine.h"

#include "byte_order.h"

#include <cstring>
#include <fstream>
#include <memory>

namespace {

bool ReadTag(std::istream& stream, const char* expected) {
    char tag[4] = {};
    stream.read(tag, sizeof tag);
    return stream && std::memcmp(tag, expected, sizeof tag) == 0;
}

// The six fixed fields. Some writers emit "fmt " chunks shorter than the 16 bytes they need; the
// bytes such a chunk does not hold are taken as zero.
FormatInfo ParseFormat(const ChunkInfo& chunk) {
    uint8_t fields[16] = {};
    std::memcpy(fields, chunk.data.get(), chunk.size < 16 ? static_cast<size_t>(chunk.size) : 16);
    FormatInfo format;
    format.formatTag = ReadLe16(fields + 0);
    format.channels = ReadLe16(fields + 2);
    format.sampleRate = ReadLe32(fields + 4);
    format.byteRate = ReadLe32(fields + 8);
    format.blockAlign = ReadLe16(fields + 12);
    format.bitsPerSample = ReadLe16(fields + 14);
    return format;
}

} // namespace

bool SplitEngine::LoadWave(const char* path) {
    // Opened with the narrow name: on Windows that is the ANSI code page the path came in.
    std::ifstream file(path, std::ios::binary);
    return LoadWave(file, path);
}

bool SplitEngine::LoadWave(std::istream& stream, const char* path) {
    wave.chunks.clear();
    if (console) {
        std::fprintf(console, "Read %s...\n", path);
    }
    if (!stream) {
        if (console) {
            std::fputs("Failure to read file\n", console);
        }
        loadError = LoadError::CannotOpen;
        return false;
    }

    stream.seekg(0, std::ios::end);
    wave.fileSize = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<std::streamoff>(stream.tellg())));
    stream.clear();
    stream.seekg(0, std::ios::beg);

    if (!ReadTag(stream, "RIFF")) {
        loadError = LoadError::NotRiffWave;
        return false;
    }
    char riffSize[4];
    stream.read(riffSize, sizeof riffSize);
    // The RIFF size is not trusted: writers that never went back to fill it in leave 0 there, so
    // chunks are read up to the physical end of the file instead.
    if (!ReadTag(stream, "WAVE")) {
        loadError = LoadError::NotRiffWave;
        return false;
    }

    for (;;) {
        char id[4];
        stream.read(id, sizeof id);
        // Also ends the loop after a chunk that the file cut short, and ignores up to three
        // stray bytes (a trailing pad byte) after the last chunk.
        if (!stream) {
            break;
        }
        std::shared_ptr<ChunkInfo> chunk = std::make_shared<ChunkInfo>();
        if (!chunk->Read(stream, id)) {
            loadError = chunk->declaredSize > ChunkInfo::kLargestSize ? LoadError::ChunkTooLarge
                                                                      : LoadError::OutOfMemory;
            return false;
        }
        wave.chunks.push_back(chunk);
        if (std::memcmp(chunk->id, "fmt ", 4) == 0) {
            if (chunk->size != 0) {
                wave.format = ParseFormat(*chunk);
            }
            if (wave.format.formatTag != 1 && wave.format.formatTag != 3) {
                loadError = LoadError::UnsupportedFormat;
                return false;
            }
            sampleBits = wave.format.bitsPerSample;
        }
    }

    if (console) {
        std::fputs("Read File Complete\n", console);
    }
    loadError = LoadError::None;
    return true;
}
