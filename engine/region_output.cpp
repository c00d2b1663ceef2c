#include "split_engine.h"

#include "piece_name.h"
#include "piece_writer.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

PieceFiles standardPieceFiles;

// The chunks of a piece as the windows of the loaded chunks stand.
std::vector<PieceChunk> WindowsOf(const std::vector<std::shared_ptr<ChunkInfo>>& chunks) {
    std::vector<PieceChunk> pieces;
    pieces.reserve(chunks.size());
    for (const std::shared_ptr<ChunkInfo>& chunk : chunks) {
        pieces.push_back(chunk->Window());
    }
    return pieces;
}

} // namespace

bool SplitEngine::WriteRiffHeader(std::ostream& stream) {
    WritePieceHeader(stream, WindowsOf(wave.chunks), 0);
    return true;
}

bool SplitEngine::SaveRegions(const char* path) {
    bool result = true;
    int32_t number = 1;
    // OnFileSaved pumps the window's messages, and a file dropped meanwhile enables the
    // calculation button again: a whole LoadWave and FindRegions can run inside the hook. The
    // output goes on with the regions and chunks it began with, not with pieces of the new file
    // (nor with a region list that the new scan has moved).
    const std::vector<RegionInfo> pieces = regions;
    WaveFileInfo source = wave;
    PieceFiles& files = pieceFiles != nullptr ? *pieceFiles : standardPieceFiles;
    PieceWriter writer(files);
    for (const RegionInfo& region : pieces) {
        const std::string name = PieceName(path, number);
        if (console) {
            std::fprintf(console, "Save %s...\n", name.c_str());
        }
        bool saved = false;
        if (name.size() < kPieceNameBufferSize) {
            source.SelectRange(region.startFrame, region.frameCount);
            saved = writer.Write(name, WindowsOf(source.chunks));
        } else {
            files.Failed(name, ENAMETOOLONG);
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
