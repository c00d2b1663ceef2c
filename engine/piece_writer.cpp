#include "piece_writer.h"

#include "byte_order.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <streambuf>

namespace {

// Data is copied from the input in pieces of this size, through one buffer per writer.
constexpr size_t kCopyBlock = 1 << 20;
constexpr uint64_t kLargestRiff = 0xFFFFFFFFu;

void WriteLe64(uint8_t* bytes, uint64_t value) {
    WriteLe32(bytes, static_cast<uint32_t>(value));
    WriteLe32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

// What follows "RIFF" and its size: "WAVE" and every chunk with its header and pad byte.
uint64_t FormSize(const std::vector<PieceChunk>& chunks) {
    uint64_t size = 4;
    for (const PieceChunk& chunk : chunks) {
        size += 8 + chunk.length + chunk.length % 2;
    }
    return size;
}

// The ds64 chunk an RF64 piece starts with: RIFF size, data size, sample count, no table.
constexpr uint64_t kDs64Size = 8 + 28;

} // namespace

namespace {

// The text before the number: `path` up to its last '.', then "_". No code page logic is needed
// for the last '.': in code page 932 and in UTF-8 no byte of a double-byte character equals '.'.
std::string NumberPrefix(const std::string& path) {
    return path.substr(0, path.rfind('.')) + "_";
}

constexpr char kPieceExtension[] = ".wav";
constexpr size_t kPieceExtensionLength = sizeof kPieceExtension - 1;

} // namespace

std::string PieceName(const std::string& path, int64_t number, int digits) {
    // 20 digits hold any 64-bit number; a wider field would only pad it.
    digits = std::clamp(digits, 1, 20);
    char numbered[48];
    std::snprintf(numbered, sizeof numbered, "%0*lld%s", digits, static_cast<long long>(number),
                  kPieceExtension);
    return NumberPrefix(path) + numbered;
}

int PieceNumberWidth(int64_t largest) {
    int digits = 1;
    for (; largest >= 10; largest /= 10) {
        ++digits;
    }
    return digits;
}

bool IsPieceName(const std::string& path, const std::string& name, int64_t& number) {
    const std::string prefix = NumberPrefix(path);
    if (name.size() <= prefix.size() + kPieceExtensionLength || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - kPieceExtensionLength, kPieceExtensionLength, kPieceExtension) != 0) {
        return false;
    }
    const size_t end = name.size() - kPieceExtensionLength;
    int64_t value = 0;
    for (size_t at = prefix.size(); at < end; ++at) {
        const char c = name[at];
        if (c < '0' || c > '9') {
            return false;
        }
        const int digit = c - '0';
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    number = value;
    return true;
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

bool StreamSource::ReadAt(uint64_t offset, uint8_t* bytes, size_t count) {
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    const bool complete = static_cast<size_t>(stream_.gcount()) == count;
    stream_.clear();
    return complete;
}

void WritePieceHeader(std::ostream& out, const std::vector<PieceChunk>& chunks, uint64_t sampleFrames) {
    const uint64_t form = FormSize(chunks);
    uint8_t header[12 + kDs64Size] = {};
    if (form <= kLargestRiff) {
        std::memcpy(header, "RIFF", 4);
        WriteLe32(header + 4, static_cast<uint32_t>(form));
        std::memcpy(header + 8, "WAVE", 4);
        out.write(reinterpret_cast<const char*>(header), 12);
        return;
    }
    uint64_t dataSize = 0;
    for (const PieceChunk& chunk : chunks) {
        if (std::memcmp(chunk.id, "data", 4) == 0) {
            dataSize = chunk.length;
            break;
        }
    }
    std::memcpy(header, "RF64", 4);
    WriteLe32(header + 4, 0xFFFFFFFFu);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "ds64", 4);
    WriteLe32(header + 16, 28);
    WriteLe64(header + 20, form + kDs64Size);
    WriteLe64(header + 28, dataSize);
    WriteLe64(header + 36, sampleFrames);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
}

namespace {

void WriteChunkHeader(std::ostream& out, const char* id, uint64_t length) {
    uint8_t header[8];
    std::memcpy(header, id, 4);
    // A chunk past 32 bits has its size in the ds64 chunk; only the data chunk can be one.
    WriteLe32(header + 4, length > kLargestRiff ? 0xFFFFFFFFu : static_cast<uint32_t>(length));
    out.write(reinterpret_cast<const char*>(header), sizeof header);
}

// RIFF starts every chunk on an even offset; the pad byte is not part of the chunk, and its size
// field does not count it.
void WritePad(std::ostream& out, uint64_t length) {
    if (length % 2 != 0) {
        out.put('\0');
    }
}

} // namespace

void WriteChunk(std::ostream& out, const char* id, const uint8_t* bytes, uint64_t length) {
    WriteChunkHeader(out, id, length);
    if (length > 0) {
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    }
    WritePad(out, length);
}

bool PieceWriter::CopyFromSource(std::ostream& out, uint64_t offset, uint64_t length) {
    if (source_ == nullptr) {
        return false;
    }
    if (!buffer_) {
        buffer_.reset(new (std::nothrow) uint8_t[kCopyBlock]);
        if (!buffer_) {
            return false;
        }
    }
    while (length > 0 && out) {
        const size_t step = length < kCopyBlock ? static_cast<size_t>(length) : kCopyBlock;
        if (!source_->ReadAt(offset, buffer_.get(), step)) {
            return false;
        }
        out.write(reinterpret_cast<const char*>(buffer_.get()), static_cast<std::streamsize>(step));
        offset += step;
        length -= step;
    }
    return static_cast<bool>(out);
}

namespace {

// Passes every byte on to the stream it wraps and adds to the checksum and the count what that
// stream took, so that every byte of a piece is counted once whichever call writes it.
class ChecksumBuffer : public std::streambuf {
public:
    ChecksumBuffer(std::streambuf* target, Crc32& checksum, uint64_t& count)
        : target_(target), checksum_(checksum), count_(count) {}

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        const std::streamsize taken = target_ != nullptr ? target_->sputn(bytes, count) : 0;
        if (taken > 0) {
            checksum_.Add(bytes, static_cast<size_t>(taken));
            count_ += static_cast<uint64_t>(taken);
        }
        return taken;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    int sync() override { return target_ != nullptr ? target_->pubsync() : -1; }

private:
    std::streambuf* target_;
    Crc32& checksum_;
    uint64_t& count_;
};

} // namespace

bool PieceWriter::WriteTo(std::ostream& target, const std::vector<PieceChunk>& chunks, uint64_t sampleFrames) {
    checksum_.Reset();
    bytesWritten_ = 0;
    ChecksumBuffer counted(target ? target.rdbuf() : nullptr, checksum_, bytesWritten_);
    std::ostream out(&counted);
    WritePieceHeader(out, chunks, sampleFrames);
    for (const PieceChunk& chunk : chunks) {
        if (chunk.bytes != nullptr || chunk.length == 0) {
            WriteChunk(out, chunk.id, chunk.bytes, chunk.length);
            continue;
        }
        WriteChunkHeader(out, chunk.id, chunk.length);
        if (!CopyFromSource(out, chunk.fileOffset, chunk.length)) {
            return false;
        }
        WritePad(out, chunk.length);
    }
    if (!out) {
        target.setstate(std::ios::badbit);
        return false;
    }
    return static_cast<bool>(target);
}

bool PieceWriter::Write(const std::string& name, const std::vector<PieceChunk>& chunks,
                        uint64_t sampleFrames) {
    const std::string temporary = TemporaryPieceName(name);
    std::ofstream file;
    errno = 0;
    if (!files_.Create(temporary, file) || !file.is_open()) {
        files_.Failed(name, errno);
        return false;
    }
    errno = 0;
    bool written = WriteTo(file, chunks, sampleFrames);
    file.flush();
    written = written && static_cast<bool>(file);
    int cause = errno;
    file.close();
    if (written && !file) {
        written = false;
        cause = errno;
    }
    if (written) {
        errno = 0;
        written = files_.Replace(temporary, name);
        cause = errno;
    }
    if (!written) {
        files_.Remove(temporary);
        files_.Failed(name, cause);
    }
    return written;
}
