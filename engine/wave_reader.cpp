#include "wave_reader.h"

#include "byte_order.h"

#include <cstring>
#include <new>

namespace {

// Reads up to `count` bytes at `offset` and returns how many the file had there.
size_t ReadAt(std::istream& stream, uint64_t offset, uint8_t* bytes, size_t count) {
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    const size_t got = static_cast<size_t>(stream.gcount());
    stream.clear();
    return got;
}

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

// The six fixed fields. Some writers emit "fmt " chunks shorter than the 16 bytes they need; the
// bytes such a chunk does not hold are taken as zero.
FormatInfo ParseFormat(const uint8_t* data, uint64_t size) {
    uint8_t fields[16] = {};
    std::memcpy(fields, data, size < 16 ? static_cast<size_t>(size) : 16);
    FormatInfo format;
    format.formatTag = ReadLe16(fields + 0);
    format.channels = ReadLe16(fields + 2);
    format.sampleRate = ReadLe32(fields + 4);
    format.byteRate = ReadLe32(fields + 8);
    format.blockAlign = ReadLe16(fields + 12);
    format.bitsPerSample = ReadLe16(fields + 14);
    return format;
}

// The standard audio sub-format GUIDs are the tag in their first two bytes followed by these.
constexpr uint8_t kSubFormatBase[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Offset of the GUID in an extensible "fmt " chunk: the 16 fixed bytes, the extension size,
// valid bits and the channel mask.
constexpr uint64_t kSubFormatOffset = 24;

// Whether the engine decodes samples of this tag and width.
bool Decodes(uint16_t tag, uint16_t bits) {
    if (tag == kFormatPcm) {
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }
    return tag == kFormatFloat && bits == 32;
}

// The sizes of an RF64 file, which stand in its ds64 chunk where the 32-bit fields hold
// 0xFFFFFFFF.
struct Ds64 {
    uint64_t dataSize = 0;
    std::vector<std::pair<std::string, uint64_t>> table;
};

} // namespace

bool ChunkEntry::IsData() const {
    return std::memcmp(id, "data", 4) == 0;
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

LoadError WaveReader::CheckFormat(const ChunkEntry& chunk) {
    if (chunk.size != 0) {
        format = ParseFormat(chunk.bytes.get(), chunk.size);
        if (format.formatTag == kFormatExtensible && chunk.size >= kSubFormatOffset + 16) {
            const uint8_t* guid = chunk.bytes.get() + kSubFormatOffset;
            std::memcpy(subFormat, guid, sizeof subFormat);
            subFormatTag =
                std::memcmp(guid + 2, kSubFormatBase, sizeof kSubFormatBase) == 0 ? ReadLe16(guid) : 0;
        }
    }
    const uint16_t tag = format.formatTag;
    if (tag == kFormatExtensible && options_.acceptExtensible) {
        if (chunk.size != 0 && chunk.size < kSubFormatOffset + 16) {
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
    if (!Decodes(SampleTag(), format.bitsPerSample)) {
        return LoadError::UnsupportedWidth;
    }
    acceptedBits = format.bitsPerSample;
    return LoadError::None;
}

LoadError WaveReader::Read(std::istream& stream) {
    chunks.clear();
    trailingBytes = 0;
    rf64 = false;
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;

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
    // The RIFF size is not trusted: writers that never went back to fill it in leave 0 there, so
    // chunks are read up to the physical end of the file instead.
    if (fileSize < 12 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return LoadError::NotRiffWave;
    }

    Ds64 ds64;
    uint64_t position = 12;
    while (position < fileSize) {
        const uint64_t left = fileSize - position;
        uint8_t chunkHeader[8] = {};
        // Fewer bytes than a chunk header, or a header whose id is not text, end the list: what
        // follows is zeros or a tag that a tagger appended to the file, not chunks to copy.
        if (left < 8 || ReadAt(stream, position, chunkHeader, sizeof chunkHeader) < 8 ||
            !IsChunkId(chunkHeader)) {
            trailingBytes = left;
            break;
        }
        ChunkEntry chunk;
        std::memcpy(chunk.id, chunkHeader, 4);
        chunk.offset = position + 8;
        const uint64_t available = left - 8;
        const uint32_t sizeField = ReadLe32(chunkHeader + 4);
        chunk.declaredSize = sizeField;
        if (rf64 && sizeField == 0xFFFFFFFFu) {
            if (chunk.IsData()) {
                chunk.declaredSize = ds64.dataSize;
            } else {
                for (const auto& entry : ds64.table) {
                    if (entry.first == chunk.id) {
                        chunk.declaredSize = entry.second;
                    }
                }
            }
        }
        chunk.size = chunk.declaredSize < available ? chunk.declaredSize : available;
        // A recording whose writer never came back to fill in the sizes (power lost, or a pipe
        // that cannot seek) has a data size of 0 with the audio after it, up to the end.
        uint8_t next[4] = {};
        if (chunk.declaredSize == 0 && available > 0 && chunk.IsData() &&
            (ReadAt(stream, chunk.offset, next, sizeof next) < 4 || !IsChunkId(next))) {
            chunk.size = available;
        }

        const bool mustHold = !chunk.IsData() || options_.dataInMemory;
        const bool hold = mustHold && (chunk.size <= options_.inMemoryLimit || !options_.largeByOffset);
        if (hold) {
            if (chunk.size > options_.inMemoryLimit) {
                return LoadError::ChunkTooLarge;
            }
            if (chunk.size > 0) {
                // Not value-initialised: the file fills it.
                chunk.bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(chunk.size)]);
                if (!chunk.bytes) {
                    return LoadError::OutOfMemory;
                }
                const size_t got =
                    ReadAt(stream, chunk.offset, chunk.bytes.get(), static_cast<size_t>(chunk.size));
                chunk.size = got;
            }
        }
        position = chunk.offset + chunk.size;
        if (!chunk.CutShort() && chunk.declaredSize % 2 != 0) {
            position = NextChunkAfterOddSize(stream, position);
        }

        if (rf64 && chunks.empty() && std::memcmp(chunk.id, "ds64", 4) == 0) {
            if (!chunk.bytes || chunk.size < 24) {
                chunks.push_back(std::move(chunk));
                return LoadError::BadDs64;
            }
            ds64.dataSize = ReadLe64(chunk.bytes.get() + 8);
            const uint64_t tableLength = chunk.size >= 28 ? ReadLe32(chunk.bytes.get() + 24) : 0;
            for (uint64_t i = 0; i < tableLength && 28 + (i + 1) * 12 <= chunk.size; ++i) {
                const uint8_t* entry = chunk.bytes.get() + 28 + i * 12;
                ds64.table.emplace_back(std::string(reinterpret_cast<const char*>(entry), 4),
                                        ReadLe64(entry + 4));
            }
        } else if (rf64 && chunks.empty()) {
            chunks.push_back(std::move(chunk));
            return LoadError::BadDs64;
        }
        const bool isFormat = std::memcmp(chunk.id, "fmt ", 4) == 0;
        chunks.push_back(std::move(chunk));
        if (isFormat) {
            const LoadError error = CheckFormat(chunks.back());
            if (error != LoadError::None) {
                return error;
            }
        }
    }

    // A data chunk that the file cut short may end inside a frame: those bytes are where the
    // writer stopped, not audio.
    const int64_t frameBytes = Layout().frameBytes;
    for (ChunkEntry& chunk : chunks) {
        if (frameBytes > 0 && chunk.IsData() && chunk.CutShort()) {
            chunk.size -= chunk.size % static_cast<uint64_t>(frameBytes);
        }
    }
    return LoadError::None;
}

ByteWindow DataWindow(uint64_t size, int64_t frameBytes, int64_t startFrame, int64_t frameCount) {
    ByteWindow window;
    if (size == 0) {
        return window;
    }
    const uint64_t bytesPerFrame = frameBytes > 0 ? static_cast<uint64_t>(frameBytes) : 0;
    // Products are bounded before they are formed, so no frame number overflows them.
    if (startFrame > 0 && bytesPerFrame > 0) {
        const uint64_t start = static_cast<uint64_t>(startFrame);
        window.offset = start >= size / bytesPerFrame + 1 ? size : start * bytesPerFrame;
    }
    if (window.offset >= size) {
        // The chunk's last byte, not the start of its last frame: a region past the end still
        // gets a one-byte window, as it always has.
        window.offset = size - 1;
    }
    const uint64_t left = size - window.offset;
    if (frameCount < 0) {
        window.length = left;
    } else {
        const uint64_t count = static_cast<uint64_t>(frameCount);
        window.length =
            bytesPerFrame == 0 ? 0 : (count >= left / bytesPerFrame + 1 ? left : count * bytesPerFrame);
        if (window.length > left) {
            window.length = left;
        }
    }
    return window;
}

bool IsPlaceholderSize(uint64_t declaredSize) {
    return declaredSize == 0 || declaredSize == 0x7FFFF000u || declaredSize == 0xFFFFFFFFu;
}
