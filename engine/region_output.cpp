#include "split_engine.h"

#include "byte_order.h"

#include <cerrno>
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
        riffSize += chunk->WrittenSize();
    }
    uint8_t header[12];
    std::memcpy(header, "RIFF", 4);
    WriteLe32(header + 4, riffSize);
    std::memcpy(header + 8, "WAVE", 4);
    stream.write(reinterpret_cast<const char*>(header), sizeof header);
}

PieceFiles standardPieceFiles;

// Writes one piece under its temporary name and renames it over `name`. False when any step
// failed; then the temporary file is gone and a file already called `name` is as it was.
bool WritePiece(PieceFiles& files, const std::string& name, WaveFileInfo& source, const RegionInfo& region) {
    const std::string temporary = TemporaryPieceName(name);
    std::ofstream file;
    errno = 0;
    if (!files.Create(temporary, file) || !file.is_open()) {
        files.Failed(name, errno);
        return false;
    }
    source.SelectRange(region.startFrame, region.frameCount);
    WriteHeaderFor(source.chunks, file);
    for (const std::shared_ptr<ChunkInfo>& chunk : source.chunks) {
        chunk->Write(file);
    }
    file.flush();
    bool written = static_cast<bool>(file);
    int cause = errno;
    file.close();
    if (written && !file) {
        written = false;
        cause = errno;
    }
    if (written) {
        errno = 0;
        written = files.Replace(temporary, name);
        cause = errno;
    }
    if (!written) {
        files.Remove(temporary);
        files.Failed(name, cause);
    }
    return written;
}

} // namespace

std::string PieceName(const std::string& path, int32_t number) {
    // No code page logic is needed for the last '.': in code page 932 and in UTF-8 no byte of a
    // double-byte character equals '.'.
    const size_t lastDot = path.rfind('.');
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "_%02d.wav", static_cast<int>(number));
    return path.substr(0, lastDot) + numbered;
}

std::string TemporaryPieceName(const std::string& name) {
    return name + ".part";
}

bool PieceFiles::Create(const std::string& name, std::ofstream& file) {
    file.open(name.c_str(), std::ios::binary | std::ios::trunc);
    return file.is_open();
}

bool PieceFiles::Replace(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
#ifdef _WIN32
    // The C runtime's rename does not replace on Windows. The Windows front ends install a
    // replacing rename of their own; this one, for other callers, removes first.
    if (std::remove(to.c_str()) == 0) {
        return std::rename(from.c_str(), to.c_str()) == 0;
    }
#endif
    return false;
}

void PieceFiles::Remove(const std::string& name) {
    std::remove(name.c_str());
}

void PieceFiles::Failed(const std::string&, int) {}

bool SplitEngine::WriteRiffHeader(std::ostream& stream) {
    WriteHeaderFor(wave.chunks, stream);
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
    for (const RegionInfo& region : pieces) {
        const std::string name = PieceName(path, number);
        const bool fits = name.size() < kNameBufferSize;

        if (console) {
            std::fprintf(console, "Save %s...\n", name.c_str());
        }
        bool saved = false;
        if (fits) {
            saved = WritePiece(files, name, source, region);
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
