#pragma once

#include "checksum.h"
#include "piece_files.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// One chunk as a piece carries it: its id and its bytes, from memory or from the input file.
struct PieceChunk {
    char id[4] = {};
    // The bytes in memory; null when they are read from the input at fileOffset.
    const uint8_t* bytes = nullptr;
    uint64_t fileOffset = 0;
    uint64_t length = 0;
};

// Where the chunk bytes that are not in memory come from: the input file.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    // Reads exactly `count` bytes at `offset`; false when the file no longer holds them.
    virtual bool ReadAt(uint64_t offset, uint8_t* bytes, size_t count) = 0;
};

// A source over a seekable stream, its own or the caller's.
class StreamSource : public PieceSource {
public:
    explicit StreamSource(std::istream& stream) : stream_(stream) {}
    explicit StreamSource(std::unique_ptr<std::istream> owned) : owned_(std::move(owned)), stream_(*owned_) {}
    bool ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override;

private:
    std::unique_ptr<std::istream> owned_;
    std::istream& stream_;
};

// Writes one chunk held in memory: id, size, bytes and, after an odd length, the pad byte.
void WriteChunk(std::ostream& out, const char* id, const uint8_t* bytes, uint64_t length);

// Writes the file header for these chunks: "RIFF", the size of what follows, "WAVE"; or, for a
// piece past what 32-bit sizes hold, "RF64" with a ds64 chunk that carries the sizes.
void WritePieceHeader(std::ostream& out, const std::vector<PieceChunk>& chunks, uint64_t sampleFrames);

// The size of the file WritePieceHeader and the chunks make: what a piece of them takes on disk.
uint64_t PieceFileSize(const std::vector<PieceChunk>& chunks);

// Writes pieces: the header and the small chunks from memory, the data from the input file's
// byte range, read through one reused buffer (its checksum needs the bytes) and written from it
// or, where the piece file copies from file to file in the system, copied by that.
class PieceWriter {
public:
    explicit PieceWriter(PieceFiles& files, PieceSource* source = nullptr) : files_(files), source_(source) {}

    // The piece as a file `name`: written into a new file of its own and moved over `name` when
    // it is complete. False when any step failed; then the new file is gone and a file already
    // called `name` is as it was.
    bool Write(const std::string& name, const std::vector<PieceChunk>& chunks, uint64_t sampleFrames = 0);
    // Takes the memory the copy of data from the input needs, up front; false when there is
    // none to be had.
    bool Reserve();
    // The piece into a stream; false when a byte could not be read or written.
    bool WriteTo(std::ostream& out, const std::vector<PieceChunk>& chunks, uint64_t sampleFrames = 0);
    // The CRC-32 and the number of the bytes the last Write or WriteTo wrote, taken as they were
    // written: of the whole piece when it succeeded.
    uint32_t Checksum() const { return checksum_.Value(); }
    uint64_t BytesWritten() const { return bytesWritten_; }

private:
    bool CopyFromSource(std::ostream& out, uint64_t offset, uint64_t length);
    bool CopyIntoFile(std::ostream& out, uint64_t offset, uint64_t length);

    PieceFiles& files_;
    PieceSource* source_;
    // The file Write writes into, for the data that goes straight to it.
    PieceFile* file_ = nullptr;
    std::unique_ptr<uint8_t[]> buffer_;
    Crc32 checksum_;
    uint64_t bytesWritten_ = 0;
    size_t bufferSize_ = 0;
};
