#pragma once

#include "piece_writer.h"
#include "sample_layout.h"
#include "wave_format.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Why a read failed, for front ends that explain it; the window program only knows true and
// false.
enum class LoadError {
    None,
    CannotOpen,        // the file could not be opened
    NotRiffWave,       // no "RIFF" ... "WAVE" header (nor RF64/BW64 where those are taken)
    UnsupportedFormat, // a "fmt " chunk with a format tag the engine does not take
    UnsupportedWidth,  // a known tag with a sample width the engine cannot decode
    UnknownSubFormat,  // an extensible format whose sub-format GUID is neither PCM nor float
    ShortExtensible,   // an extensible "fmt " chunk too short to hold its sub-format GUID
    ChunkTooLarge,     // a chunk that must be held in memory holds 2 GiB or more
    OutOfMemory,       // a chunk's buffer could not be allocated
    BadDs64,           // an RF64 file whose ds64 chunk is missing or too short
};

// One chunk of the file, as the reader found it.
struct ChunkEntry {
    char id[5] = {};
    // File offset of its data, just after its 8-byte header.
    uint64_t offset = 0;
    // Bytes of data it has: what the file holds of it, and for a data chunk only its whole
    // frames.
    uint64_t size = 0;
    // What its size field says (for RF64, what the ds64 chunk says in its place).
    uint64_t declaredSize = 0;
    // Its data, when it is held in memory; null for chunks read from the file by offset.
    std::unique_ptr<uint8_t[]> bytes;

    // Bytes at the end of a data chunk that make no whole frame: left out of `size`.
    uint64_t strayBytes = 0;
    // A data chunk whose size field is a placeholder the writer never came back to fill in, with
    // sound after the end it declares: read up to the end of the file instead.
    bool runsToEnd = false;

    bool IsData() const;
    // Whether the file does not hold what the header claims: cut short, or a size of 0 or a
    // placeholder that the writer never came back to fill in.
    bool CutShort() const { return size + strayBytes != declaredSize; }
};

// Data sizes that writers put down before they know the length and fill in at the end, if they
// can: 0, 0x7FFFF000 (a writer on a pipe that stays below 2 GiB) and 0xFFFFFFFF.
bool IsPlaceholderSize(uint64_t size);

// One "fmt " chunk of the file, as its fixed fields read.
struct FormatChunk {
    // Its place in WaveReader::chunks.
    size_t index = 0;
    FormatInfo fields;
    // Whether the data is read by it.
    bool inUse = false;
};

struct WaveReadOptions {
    // Tag 0xFFFE with a PCM or float sub-format.
    bool acceptExtensible = false;
    // "RF64" and "BW64" files, whose sizes above 4 GiB are in a ds64 chunk.
    bool acceptRf64 = false;
    // Whether data chunks are held in memory too, as the window program holds the whole file.
    bool dataInMemory = false;
    // Chunks above this are refused when they must be held in memory, and read by offset when
    // they need not be (a data chunk while dataInMemory is false, or any chunk while
    // largeByOffset is true).
    uint64_t inMemoryLimit = kLargestChunkInMemory;
    bool largeByOffset = false;

    // What a front end that streams takes: RF64 and the extensible format (sox and ffmpeg write
    // 24-bit, 32-bit integer and multichannel files, ffmpeg also float, in it), with only the
    // small chunks held, up to 1 MiB each.
    static WaveReadOptions Streaming() {
        WaveReadOptions options;
        options.acceptExtensible = true;
        options.acceptRf64 = true;
        options.inMemoryLimit = 1 << 20;
        options.largeByOffset = true;
        return options;
    }
};

// Reads one chunk by the rules every chunk is read by. `chunk` comes with its id, the offset of
// its data and its declared size; it leaves with what the file holds of it before `end` (cut
// short there, or for a data chunk whose size was never filled in, run up to it), with its bytes
// when the options hold it in memory, and `next` is where the chunk after it begins: past the pad
// byte after an odd size, unless the writer left the pad byte out.
LoadError ReadChunk(std::istream& stream, const WaveReadOptions& options, uint64_t end, ChunkEntry& chunk,
                    uint64_t& next);
// Reads the `chunk.size` bytes at `chunk.offset` into memory; `size` becomes what was there.
LoadError HoldChunkBytes(std::istream& stream, uint64_t limit, ChunkEntry& chunk);

// Walks the chunk list of a RIFF/WAVE file once and keeps its directory: every chunk's id, offset
// and size, the small ones in memory, and the format they give. Every rule about what the bytes
// of a file mean lives here: pad bytes, chunks cut short, sizes never filled in, bytes after the
// last chunk, the formats the engine decodes.
class WaveReader {
public:
    explicit WaveReader(const WaveReadOptions& options) : options_(options) {}

    // Reads the directory from the start of `stream`. On failure the chunks read so far stay,
    // ending with the one that failed when it was a "fmt " chunk that did not pass.
    LoadError Read(std::istream& stream);

    SampleLayout Layout() const;
    // The first data chunk, the one detection scans; null when there is none.
    const ChunkEntry* FirstData() const;
    // Whole frames of the first data chunk.
    int64_t DataFrames() const;
    // The chunks of the piece of frames [start, start + count) (a negative count runs to the
    // end): every chunk of the file in order, each data chunk cut to the range, small chunks from
    // memory and the rest by their place in the file. A ds64 chunk is not carried: it holds the
    // sizes of this file, and a piece that needs one gets its own.
    std::vector<PieceChunk> PieceOf(int64_t startFrame, int64_t frameCount) const;

    // The format as the "fmt " chunks left it. It starts as the caller sets it: a file whose
    // only "fmt " chunk is empty, or that has none, keeps the fields of the file before.
    FormatInfo format;
    uint8_t subFormat[16] = {};
    uint16_t subFormatTag = 0;
    // bitsPerSample of the last "fmt " chunk that passed the format check; -1 when none did.
    int32_t acceptedBits = -1;

    std::vector<ChunkEntry> chunks;
    uint64_t fileSize = 0;
    // Bytes after the last chunk that were not taken as chunks, the ID3v1 tag among them.
    uint64_t trailingBytes = 0;
    // Whether the last 128 bytes of the file are an ID3v1 tag (counted in trailingBytes).
    bool id3v1Tag = false;
    // Every "fmt " chunk, in file order. When there is one before the first data chunk, the last
    // such one gives the format and those after the data are chunks like any other.
    std::vector<FormatChunk> formatChunks;
    // Bytes left out of all data chunks because they make no whole frame.
    uint64_t StrayBytes() const;
    // Whether the file is RF64 or BW64.
    bool rf64 = false;

    // The tag by which samples decode: the format tag, or the extensible format's sub-format's.
    uint16_t SampleTag() const;

private:
    // Where the chunks of the file lie: up to `end` (the end of the file, or where an ID3v1 tag
    // begins), and past `riffEnd` (where the RIFF size says the file ends) only whole ones.
    struct Bounds {
        uint64_t end = 0;
        uint64_t riffEnd = UINT64_MAX;
    };
    // The sizes of an RF64 file, which stand in its ds64 chunk where the 32-bit fields hold
    // 0xFFFFFFFF.
    struct Ds64 {
        uint64_t dataSize = 0;
        std::vector<std::pair<std::string, uint64_t>> table;
    };

    // The steps of Read, in order. The "RIFF" (or RF64) header: the size of the file and where
    // its chunks lie.
    LoadError ReadHeader(std::istream& stream, Bounds& bounds);
    // The id and the declared size of the chunk at `position`; false where the list ends there.
    bool ReadChunkHeader(std::istream& stream, uint64_t position, Bounds& bounds, ChunkEntry& chunk);
    // The sizes of an RF64 file, from its first chunk, which must be a ds64 chunk.
    LoadError ReadDs64(const ChunkEntry& chunk);
    // The last chunk read, a "fmt " chunk: listed, and when `judged` checked and taken as the
    // format.
    LoadError TakeFormatChunk(std::istream& stream, bool judged);
    // Every data chunk cut to whole frames, once the format is known.
    void KeepWholeFrames();
    LoadError CheckFormat(const uint8_t* data, uint64_t size);

    WaveReadOptions options_;
    Ds64 ds64_;
};
