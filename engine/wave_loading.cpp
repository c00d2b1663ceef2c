#include "split_engine.h"

#include "wave_reader.h"

#include <cstring>
#include <fstream>
#include <memory>

bool SplitEngine::LoadWave(const char* path) {
    // Opened with the narrow name: on Windows that is the ANSI code page the path came in.
    std::ifstream file(path, std::ios::binary);
    return LoadWave(file, path);
}

bool SplitEngine::LoadWave(std::istream& stream, const char* path) {
    wave.chunks.clear();
    wave.trailingBytes = 0;
    if (console) {
        std::fprintf(console, "Read %s...\n", path);
    }
    if (!stream) {
        if (console) {
            std::fputs("Failure to read file\n", console);
        }
        loadError = LoadError::CannotOpen;
        regions.clear();
        return false;
    }

    // The whole file is held in memory, one buffer per chunk, as the window program has always
    // held it; chunks of 2 GiB or more are beyond its 32-bit windows.
    WaveReadOptions options;
    options.acceptExtensible = acceptExtensible;
    options.dataInMemory = true;
    options.inMemoryLimit = ChunkInfo::kLargestSize;
    WaveReader reader(options);
    // A file whose only "fmt " chunk is empty, or that has none, is judged by the fields of the
    // file before.
    reader.format = wave.format;
    std::memcpy(reader.subFormat, wave.subFormat, sizeof reader.subFormat);
    reader.subFormatTag = wave.subFormatTag;
    const LoadError error = reader.Read(stream);

    wave.fileSize = static_cast<uint32_t>(reader.fileSize);
    wave.format = reader.format;
    std::memcpy(wave.subFormat, reader.subFormat, sizeof wave.subFormat);
    wave.subFormatTag = reader.subFormatTag;
    wave.trailingBytes = reader.trailingBytes;
    if (reader.acceptedBits >= 0) {
        sampleBits = reader.acceptedBits;
    }
    for (ChunkEntry& entry : reader.chunks) {
        std::shared_ptr<ChunkInfo> chunk = std::make_shared<ChunkInfo>();
        chunk->Hold(std::move(entry));
        wave.chunks.push_back(chunk);
    }

    loadError = error;
    if (error != LoadError::None) {
        // Nothing of the previous file may still be written out after a failed load.
        regions.clear();
        return false;
    }
    if (console) {
        std::fputs("Read File Complete\n", console);
    }
    return true;
}
