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

// Reads up to `count` bytes at `offset` and returns how many the file had there.
size_t ReadAt(std::istream& stream, int64_t offset, uint8_t* bytes, size_t count) {
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    const size_t got = static_cast<size_t>(stream.gcount());
    stream.clear();
    return got;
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
int64_t NextChunkAfterOddSize(std::istream& stream, int64_t end) {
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

// The standard audio sub-format GUIDs are the tag in their first two bytes followed by these.
constexpr uint8_t kSubFormatBase[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Offset of the GUID in an extensible "fmt " chunk: the 16 fixed bytes, the extension size,
// valid bits and the channel mask.
constexpr int32_t kSubFormatOffset = 24;

// Whether the engine decodes samples of this tag and width.
bool Decodes(uint16_t tag, uint16_t bits) {
    if (tag == kFormatPcm) {
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }
    return tag == kFormatFloat && bits == 32;
}

} // namespace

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
    // After a failed load nothing of the previous file may still be written out.
    const auto fail = [this](LoadError error) {
        loadError = error;
        regions.clear();
        return false;
    };
    if (!stream) {
        if (console) {
            std::fputs("Failure to read file\n", console);
        }
        return fail(LoadError::CannotOpen);
    }

    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    const int64_t streamSize = end > 0 ? static_cast<int64_t>(end) : 0;
    wave.fileSize = static_cast<uint32_t>(static_cast<uint64_t>(streamSize));
    stream.clear();
    stream.seekg(0, std::ios::beg);

    if (!ReadTag(stream, "RIFF")) {
        return fail(LoadError::NotRiffWave);
    }
    char riffSize[4];
    stream.read(riffSize, sizeof riffSize);
    // The RIFF size is not trusted: writers that never went back to fill it in leave 0 there, so
    // chunks are read up to the physical end of the file instead.
    if (!ReadTag(stream, "WAVE")) {
        return fail(LoadError::NotRiffWave);
    }

    int64_t position = 12;
    while (position < streamSize) {
        const int64_t left = streamSize - position;
        uint8_t header[8] = {};
        // Fewer bytes than a chunk header, or a header whose id is not text, end the list: what
        // follows is zeros or a tag that a tagger appended to the file, not chunks to copy.
        if (left < 8 || ReadAt(stream, position, header, sizeof header) < 8 || !IsChunkId(header)) {
            wave.trailingBytes = static_cast<uint64_t>(left);
            break;
        }
        stream.seekg(static_cast<std::streamoff>(position + 4));
        std::shared_ptr<ChunkInfo> chunk = std::make_shared<ChunkInfo>();
        const char* id = reinterpret_cast<const char*>(header);
        const uint64_t available = static_cast<uint64_t>(left - 8);
        const uint32_t declared = ReadLe32(header + 4);
        bool read = chunk->Read(stream, id);
        // A recording whose writer never came back to fill in the sizes (power lost, or a pipe
        // that cannot seek) has a data size of 0 with the audio after it, up to the end.
        uint8_t next[4] = {};
        if (read && declared == 0 && available > 0 && std::memcmp(id, "data", 4) == 0 &&
            (ReadAt(stream, position + 8, next, sizeof next) < 4 || !IsChunkId(next))) {
            stream.seekg(static_cast<std::streamoff>(position + 8));
            read = chunk->ReadData(stream, available);
        }
        if (!read) {
            const uint64_t held = declared < available ? declared : available;
            return fail(held > ChunkInfo::kLargestSize ? LoadError::ChunkTooLarge : LoadError::OutOfMemory);
        }
        wave.chunks.push_back(chunk);
        position += 8 + chunk->size;
        if (static_cast<uint32_t>(chunk->size) == declared && declared % 2 != 0) {
            position = NextChunkAfterOddSize(stream, position);
        }

        if (std::memcmp(chunk->id, "fmt ", 4) == 0) {
            if (chunk->size != 0) {
                wave.format = ParseFormat(*chunk);
                if (wave.format.formatTag == kFormatExtensible && chunk->size >= kSubFormatOffset + 16) {
                    const uint8_t* guid = chunk->data.get() + kSubFormatOffset;
                    std::memcpy(wave.subFormat, guid, sizeof wave.subFormat);
                    wave.subFormatTag =
                        std::memcmp(guid + 2, kSubFormatBase, sizeof kSubFormatBase) == 0 ? ReadLe16(guid) : 0;
                }
            }
            const uint16_t tag = wave.format.formatTag;
            if (tag == kFormatExtensible && acceptExtensible) {
                if (chunk->size != 0 && chunk->size < kSubFormatOffset + 16) {
                    return fail(LoadError::ShortExtensible);
                }
                if (wave.subFormatTag != kFormatPcm && wave.subFormatTag != kFormatFloat) {
                    return fail(LoadError::UnknownSubFormat);
                }
            } else if (tag != kFormatPcm && tag != kFormatFloat) {
                return fail(LoadError::UnsupportedFormat);
            }
            // A width the scan cannot decode would read as silence and give no piece, with no
            // word of why.
            if (!Decodes(wave.SampleTag(), wave.format.bitsPerSample)) {
                return fail(LoadError::UnsupportedWidth);
            }
            sampleBits = wave.format.bitsPerSample;
        }
    }

    // A data chunk that the file cut short may end inside a frame: those bytes are where the
    // writer stopped, not audio.
    const int64_t frameBytes = wave.FrameBytes();
    for (const std::shared_ptr<ChunkInfo>& chunk : wave.chunks) {
        if (frameBytes > 0 && std::memcmp(chunk->id, "data", 4) == 0 &&
            static_cast<uint32_t>(chunk->size) != chunk->declaredSize) {
            chunk->size = static_cast<int32_t>(chunk->size / frameBytes * frameBytes);
            chunk->windowLength = chunk->size;
        }
    }

    if (console) {
        std::fputs("Read File Complete\n", console);
    }
    loadError = LoadError::None;
    return true;
}
