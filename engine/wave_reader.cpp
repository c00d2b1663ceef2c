#include "wave_reader.h"

#include "byte_order.h"
#include "read_at.h"

#include <cstring>
#include <new>

namespace {

uint64_t ReadLe64(const uint8_t* bytes) {
    return static_cast<uint64_t>(ReadLe32(bytes)) | static_cast<uint64_t>(ReadLe32(bytes + 4)) << 32;
}

// Ids that writers put after a chunk of odd size; used to tell a missing pad byte from a pad
// byte that happens to be printable.
bool IsKnownId(const uint8_t* bytes) {
    static const char* const kKnownIds[] = {"fmt ", "data", "fact", "LIST", "bext", "iXML", "cue ",
                                            "smpl", "inst", "JUNK", "PAD ", "id3 ", "ds64", "axml",
                                            "cart", "levl", "umid", "FLLR", "_PMX"};
    for (const char* id : kKnownIds) {
        if (std::memcmp(bytes, id, 4) == 0) {
            return true;
        }
    }
    return false;
}

// Where the next chunk begins after one of odd size whose data ends at `end`. RIFF puts a pad
// byte there, but some writers leave it out and put the next id at once. The byte is taken as
// the start of the next chunk only when the bytes there read as an id and those one further do
// not, or when they are an id writers use and those one further are not: the size field of a
// "data" chunk can hold a printable byte, and must not turn "data" into "ata(".
uint64_t NextChunkAfterOddSize(std::istream& stream, uint64_t end) {
    uint8_t bytes[5] = {};
    const size_t got = ReadAt(stream, end, bytes, sizeof bytes);
    if (got == 0) {
        return end;
    }
    const bool idHere = got >= 4 && bytes[0] != 0 && IsChunkId(bytes);
    const bool idAfterPad = got >= 5 && IsChunkId(bytes + 1);
    const bool padMissing = idHere && (!idAfterPad || (IsKnownId(bytes) && !IsKnownId(bytes + 1)));
    return padMissing ? end : end + 1;
}

// The length of an ID3v1 tag.
constexpr uint64_t kId3v1Size = 128;

// Whether a chunk begins at `at` with its whole body in the file, before `end`.
bool WholeChunkAt(std::istream& stream, uint64_t at, uint64_t end) {
    uint8_t header[8] = {};
    if (at + 8 > end || ReadAt(stream, at, header, sizeof header) < 8 || !IsChunkId(header)) {
        return false;
    }
    return ReadLe32(header + 4) <= end - (at + 8);
}

} // namespace

bool IsPlaceholderSize(uint64_t size) {
    return size == 0 || size == 0x7FFFF000u || size == 0xFFFFFFFFu;
}

bool ChunkEntry::IsData() const {
    return IsDataId(id);
}

uint16_t WaveReader::SampleTag() const {
    return SampleTagOf(format, subFormatTag);
}

SampleLayout WaveReader::Layout() const {
    return MakeSampleLayout(format.bitsPerSample, SampleTag(), format.channels);
}

const ChunkEntry* WaveReader::FirstData() const {
    for (const ChunkEntry& chunk : chunks) {
        if (chunk.IsData()) {
            return &chunk;
        }
    }
    return nullptr;
}

int64_t WaveReader::DataFrames() const {
    const ChunkEntry* data = FirstData();
    const int64_t frameBytes = Layout().frameBytes;
    return data != nullptr && frameBytes > 0
               ? static_cast<int64_t>(data->size / static_cast<uint64_t>(frameBytes))
               : 0;
}

std::vector<PieceChunk> WaveReader::PieceOf(int64_t startFrame, int64_t frameCount) const {
    std::vector<PieceChunk> piece;
    piece.reserve(chunks.size());
    const int64_t frameBytes = Layout().frameBytes;
    for (const ChunkEntry& chunk : chunks) {
        if (rf64 && std::memcmp(chunk.id, "ds64", 4) == 0) {
            continue;
        }
        PieceChunk part;
        std::memcpy(part.id, chunk.id, 4);
        part.bytes = chunk.bytes.get();
        part.fileOffset = chunk.offset;
        part.length = chunk.size;
        // Every data chunk, not only the first, is cut to the range, each to its own size.
        if (chunk.IsData()) {
            const ByteWindow window = DataWindow(chunk.size, frameBytes, startFrame, frameCount);
            part.fileOffset += window.offset;
            part.length = window.length;
            if (part.bytes != nullptr) {
                part.bytes += window.offset;
            }
        }
        piece.push_back(part);
    }
    return piece;
}

LoadError WaveReader::CheckFormat(const uint8_t* data, uint64_t size) {
    if (size != 0) {
        format = ParseFormat(data, size);
        if (format.formatTag == kFormatExtensible && size >= kSubFormatOffset + 16) {
            const uint8_t* guid = data + kSubFormatOffset;
            std::memcpy(subFormat, guid, sizeof subFormat);
            subFormatTag = SubFormatTagOf(guid);
        }
    }
    const uint16_t tag = format.formatTag;
    if (tag == kFormatExtensible && options_.acceptExtensible) {
        if (size != 0 && size < kSubFormatOffset + 16) {
            return LoadError::ShortExtensible;
        }
        if (subFormatTag != kFormatPcm && subFormatTag != kFormatFloat) {
            return LoadError::UnknownSubFormat;
        }
    } else if (tag != kFormatPcm && tag != kFormatFloat) {
        return LoadError::UnsupportedFormat;
    }
    // A width the scan cannot decode would read as silence and give no piece, with no word of
    // why.
    if (!DecodesSamples(SampleTag(), format.bitsPerSample)) {
        return LoadError::UnsupportedWidth;
    }
    acceptedBits = format.bitsPerSample;
    return LoadError::None;
}

uint64_t WaveReader::StrayBytes() const {
    uint64_t stray = 0;
    for (const ChunkEntry& chunk : chunks) {
        // A chunk cut short ends where the writer stopped, inside a frame or not.
        if (chunk.IsData() && !chunk.CutShort()) {
            stray += chunk.strayBytes;
        }
    }
    return stray;
}

LoadError HoldChunkBytes(std::istream& stream, uint64_t limit, ChunkEntry& chunk) {
    if (chunk.size > limit) {
        return LoadError::ChunkTooLarge;
    }
    if (chunk.size > 0) {
        // Not value-initialised: the file fills it.
        chunk.bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(chunk.size)]);
        if (!chunk.bytes) {
            return LoadError::OutOfMemory;
        }
        chunk.size = ReadAt(stream, chunk.offset, chunk.bytes.get(), static_cast<size_t>(chunk.size));
    }
    return LoadError::None;
}

LoadError ReadChunk(std::istream& stream, const WaveReadOptions& options, uint64_t end, ChunkEntry& chunk,
                    uint64_t& next) {
    const uint64_t available = end > chunk.offset ? end - chunk.offset : 0;
    const bool whole = chunk.declaredSize <= available;
    chunk.size = whole ? chunk.declaredSize : available;
    // A recording whose writer never came back to fill in the sizes (power lost, or a pipe that
    // cannot seek) has a placeholder there with the audio after it, up to the end, and past 2 or
    // 4 GiB. A real size is followed by a chunk or by nothing.
    if (whole && chunk.IsData() && IsPlaceholderSize(chunk.declaredSize)) {
        const uint64_t declaredEnd = chunk.offset + chunk.declaredSize;
        const bool followed = declaredEnd >= end || WholeChunkAt(stream, declaredEnd, end) ||
                              (chunk.declaredSize % 2 != 0 && WholeChunkAt(stream, declaredEnd + 1, end));
        if (!followed) {
            chunk.size = available;
            chunk.runsToEnd = chunk.size > chunk.declaredSize;
        }
    }

    const bool mustHold = !chunk.IsData() || options.dataInMemory;
    if (mustHold && (chunk.size <= options.inMemoryLimit || !options.largeByOffset)) {
        const LoadError error = HoldChunkBytes(stream, options.inMemoryLimit, chunk);
        if (error != LoadError::None) {
            return error;
        }
    }
    next = chunk.offset + chunk.size;
    if (!chunk.CutShort() && chunk.declaredSize % 2 != 0 && next < end) {
        next = NextChunkAfterOddSize(stream, next);
    }
    return LoadError::None;
}

LoadError WaveReader::ReadHeader(std::istream& stream, Bounds& bounds) {
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff streamEnd = stream.tellg();
    fileSize = streamEnd > 0 ? static_cast<uint64_t>(streamEnd) : 0;

    uint8_t header[12] = {};
    if (ReadAt(stream, 0, header, sizeof header) < 4) {
        return LoadError::NotRiffWave;
    }
    if (std::memcmp(header, "RIFF", 4) != 0) {
        rf64 = options_.acceptRf64 &&
               (std::memcmp(header, "RF64", 4) == 0 || std::memcmp(header, "BW64", 4) == 0);
        if (!rf64) {
            return LoadError::NotRiffWave;
        }
    }
    if (fileSize < 12 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return LoadError::NotRiffWave;
    }
    // The RIFF size does not bound the chunk list: writers that never went back to fill it in
    // leave 0 there, so chunks are read up to the physical end of the file. Past the end it does
    // declare, though, what was appended to the file (by a tagger, or a copy that went on) counts
    // as a chunk only when it is whole. Sizes too small to hold the form type declare nothing.
    const uint64_t riffSize = ReadLe32(header + 4);
    bounds.riffEnd = !rf64 && riffSize >= 4 ? 8 + riffSize : UINT64_MAX;
    // Taggers append an ID3v1 tag, 128 bytes beginning "TAG", to any file. "TAG" and the first
    // letter of the title read as a chunk id, so no chunk may begin inside it.
    bounds.end = fileSize;
    uint8_t tag[3] = {};
    if (fileSize >= 12 + kId3v1Size && ReadAt(stream, fileSize - kId3v1Size, tag, sizeof tag) == sizeof tag &&
        std::memcmp(tag, "TAG", 3) == 0) {
        id3v1Tag = true;
        bounds.end = fileSize - kId3v1Size;
    }
    return LoadError::None;
}

bool WaveReader::ReadChunkHeader(std::istream& stream, uint64_t position, Bounds& bounds, ChunkEntry& chunk) {
    uint8_t chunkHeader[8] = {};
    // Fewer bytes than a chunk header, or a header whose id is not text, end the list: what
    // follows is zeros or a tag that a tagger appended to the file, not chunks to copy.
    if (position + 8 > bounds.end || ReadAt(stream, position, chunkHeader, sizeof chunkHeader) < 8 ||
        !IsChunkId(chunkHeader)) {
        return false;
    }
    std::memcpy(chunk.id, chunkHeader, 4);
    chunk.offset = position + 8;
    const uint32_t sizeField = ReadLe32(chunkHeader + 4);
    chunk.declaredSize = sizeField;
    if (rf64 && sizeField == 0xFFFFFFFFu) {
        if (chunk.IsData()) {
            chunk.declaredSize = ds64_.dataSize;
        } else {
            for (const auto& entry : ds64_.table) {
                if (entry.first == chunk.id) {
                    chunk.declaredSize = entry.second;
                }
            }
        }
    }
    // A chunk that ends with the file holds those bytes: they are its own, not a tag. Any other
    // ends before the tag: one that would run into it was cut short, and the tag appended after.
    if (id3v1Tag && chunk.declaredSize == fileSize - chunk.offset) {
        id3v1Tag = false;
        bounds.end = fileSize;
    }
    const bool whole = chunk.offset <= bounds.end && chunk.declaredSize <= bounds.end - chunk.offset;
    return position < bounds.riffEnd || whole;
}

LoadError WaveReader::ReadDs64(const ChunkEntry& chunk) {
    if (std::memcmp(chunk.id, "ds64", 4) != 0 || !chunk.bytes || chunk.size < 24) {
        return LoadError::BadDs64;
    }
    ds64_.dataSize = ReadLe64(chunk.bytes.get() + 8);
    const uint64_t tableLength = chunk.size >= 28 ? ReadLe32(chunk.bytes.get() + 24) : 0;
    for (uint64_t i = 0; i < tableLength && 28 + (i + 1) * 12 <= chunk.size; ++i) {
        const uint8_t* entry = chunk.bytes.get() + 28 + i * 12;
        ds64_.table.emplace_back(std::string(reinterpret_cast<const char*>(entry), 4), ReadLe64(entry + 4));
    }
    return LoadError::None;
}

LoadError WaveReader::TakeFormatChunk(std::istream& stream, bool judged) {
    const ChunkEntry& entry = chunks.back();
    // Only the fixed fields and the sub-format are read, so a chunk too large to hold is judged
    // by its first bytes.
    uint8_t head[kSubFormatOffset + 16] = {};
    const uint8_t* fields = entry.bytes.get();
    if (fields == nullptr && entry.size > 0) {
        ReadAt(stream, entry.offset, head,
               static_cast<size_t>(entry.size < sizeof head ? entry.size : sizeof head));
        fields = head;
    }
    FormatChunk found;
    found.index = chunks.size() - 1;
    if (entry.size > 0) {
        found.fields = ParseFormat(fields, entry.size);
    }
    if (judged) {
        const LoadError error = CheckFormat(fields, entry.size);
        if (error != LoadError::None) {
            return error;
        }
        if (entry.size > 0) {
            for (FormatChunk& earlier : formatChunks) {
                earlier.inUse = false;
            }
            found.inUse = true;
        }
    }
    formatChunks.push_back(found);
    return LoadError::None;
}

void WaveReader::KeepWholeFrames() {
    // Every data chunk holds whole frames: bytes after the last one are where a recorder stopped
    // or a writer's slip, not sound, and a piece that carried them would misalign what follows.
    const int64_t frameBytes = Layout().frameBytes;
    for (ChunkEntry& chunk : chunks) {
        if (frameBytes > 0 && chunk.IsData()) {
            chunk.strayBytes = chunk.size % static_cast<uint64_t>(frameBytes);
            chunk.size -= chunk.strayBytes;
        }
    }
}

LoadError WaveReader::Read(std::istream& stream) {
    chunks.clear();
    formatChunks.clear();
    trailingBytes = 0;
    id3v1Tag = false;
    rf64 = false;
    ds64_ = Ds64();
    Bounds bounds;
    const LoadError headerError = ReadHeader(stream, bounds);
    if (headerError != LoadError::None) {
        return headerError;
    }

    bool dataSeen = false;
    bool formatBeforeData = false;
    uint64_t position = 12;
    while (position < bounds.end) {
        ChunkEntry chunk;
        if (!ReadChunkHeader(stream, position, bounds, chunk)) {
            break;
        }
        LoadError error = ReadChunk(stream, options_, bounds.end, chunk, position);
        if (error != LoadError::None) {
            return error;
        }
        const bool first = chunks.empty();
        const bool isData = chunk.IsData();
        const bool isFormat = std::memcmp(chunk.id, "fmt ", 4) == 0;
        chunks.push_back(std::move(chunk));
        if (rf64 && first) {
            error = ReadDs64(chunks.back());
        } else if (isFormat) {
            // Other readers take the format from before the data; one that comes after it is a
            // chunk like any other. Only a file whose fmt chunks all follow the data is read by
            // them.
            const bool judged = !(dataSeen && formatBeforeData);
            error = TakeFormatChunk(stream, judged);
            formatBeforeData = formatBeforeData || (judged && !dataSeen);
        }
        if (error != LoadError::None) {
            return error;
        }
        dataSeen = dataSeen || isData;
    }
    trailingBytes = fileSize > position ? fileSize - position : 0;
    KeepWholeFrames();
    return LoadError::None;
}
