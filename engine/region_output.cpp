#include "split_engine.h"

#include "byte_order.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Output names are held in buffers of this size by the program's callers; a name that does not
// fit is not shortened into some other file's name.
constexpr size_t kNameBufferSize = 512;

void WriteHeaderFor(const std::vector<std::shared_ptr<ChunkInfo>>& chunks, std::ostream& stream) {
    uint32_t riffSize = 4;
    for (const std::shared_ptr<ChunkInfo>& chunk : chunks) {
        riffSize += 8 + static_cast<uint32_t>(chunk->windowLength);
    }
    uint8_t header[12];
    std::memcpy(header, "RIFF", 4);
    WriteLe32(header + 4, riffSize);
    std::memcpy(header + 8, "WAVE", 4);
    stream.write(reinterpret_cast<const char*>(header), sizeof header);
}

} // namespace

bool SplitEngine::WriteRiffHeader(std::ostream& stream) {
    WriteHeaderFor(wave.chunks, stream);
    return true;
}

bool SplitEngine::SaveRegions(const char* path) {
    bool result = true;
    int32_t number = 1;
    // No code page logic is needed for the last '.': in code page 932 and in UTF-8 no byte of a
    // double-byte character equals '.'. A path with no '.' at all is taken whole as the base.
    const char* lastDot = std::strrchr(path, '.');
    const std::string base(path, lastDot ? static_cast<size_t>(lastDot - path) : std::strlen(path));

    // OnFileSaved pumps the window's messages, and a file dropped meanwhile enables the
    // calculation button again: a whole LoadWave and FindRegions can run inside the hook. The
    // output goes on with the regions and chunks it began with, not with pieces of the new file
    // (nor with a region list that the new scan has moved).
    const std::vector<RegionInfo> pieces = regions;
    WaveFileInfo source = wave;
    for (const RegionInfo& region : pieces) {
        char numbered[32];
        std::snprintf(numbered, sizeof numbered, "_%02d.wav", static_cast<int>(number));
        const std::string name = base + numbered;
        const bool fits = name.size() < kNameBufferSize;

        std::ofstream file;
        if (fits) {
            file.open(name.c_str(), std::ios::binary | std::ios::trunc);
        }
        if (console) {
            std::fprintf(console, "Save %s...\n", name.c_str());
        }
        bool saved = file.is_open();
        if (saved) {
            source.SelectRange(region.startFrame, region.frameCount);
            WriteHeaderFor(source.chunks, file);
            for (const std::shared_ptr<ChunkInfo>& chunk : source.chunks) {
                chunk->Write(file);
            }
            saved = static_cast<bool>(file);
            file.close();
            saved = saved && static_cast<bool>(file);
            // A piece cut short by a full disk must not be left looking like a good one.
            if (!saved) {
                std::remove(name.c_str());
            }
        }
        if (saved) {
            if (fileSavedHook) {
                fileSavedHook(number);
            }
        } else {
            result = false;
            if (console) {
                std::fputs("Failure to save file\n", console);
            }
        }
        ++number;
    }
    if (console) {
        std::fputs("Save file complete\n", console);
    }
    return result;
}
