#include "piece_writer.h"

#include "byte_order.h"
#include "read_at.h"
#include "wave_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <streambuf>

namespace {

// Data is copied from the input in pieces of this size, through one buffer per writer.
constexpr size_t kCopyBlock = 1 << 20;
constexpr size_t kSmallestCopyBlock = 1 << 14;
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

bool StreamSource::ReadAt(uint64_t offset, uint8_t* bytes, size_t count) {
    return ::ReadAt(stream_, offset, bytes, count) == count;
}

uint64_t PieceFileSize(const std::vector<PieceChunk>& chunks) {
    const uint64_t form = FormSize(chunks);
    return 8 + form + (form <= kLargestRiff ? 0 : kDs64Size);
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
        if (IsDataId(chunk.id)) {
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

bool PieceWriter::Reserve() {
    // Short of memory, a smaller buffer only makes more reads.
    for (size_t size = kCopyBlock; !buffer_ && size >= kSmallestCopyBlock; size /= 4) {
        buffer_.reset(new (std::nothrow) uint8_t[size]);
        bufferSize_ = buffer_ ? size : 0;
    }
    return static_cast<bool>(buffer_);
}

bool PieceWriter::CopyFromSource(std::ostream& out, uint64_t offset, uint64_t length) {
    if (source_ == nullptr) {
        return false;
    }
    if (!Reserve()) {
        errno = ENOMEM;
        return false;
    }
    if (file_ != nullptr) {
        return CopyIntoFile(out, offset, length);
    }
    while (length > 0 && out) {
        const size_t step = length < bufferSize_ ? static_cast<size_t>(length) : bufferSize_;
        if (!source_->ReadAt(offset, buffer_.get(), step)) {
            return false;
        }
        out.write(reinterpret_cast<const char*>(buffer_.get()), static_cast<std::streamsize>(step));
        offset += step;
        length -= step;
    }
    return static_cast<bool>(out);
}

// The data of a piece past the stream, into its file: the header before it flushed, each block
// read for the checksum and then copied by the file from the input, or written from the buffer
// for what the file did not copy.
bool PieceWriter::CopyIntoFile(std::ostream& out, uint64_t offset, uint64_t length) {
    if (!out.flush()) {
        return false;
    }
    bool copying = true;
    while (length > 0) {
        const size_t step = length < bufferSize_ ? static_cast<size_t>(length) : bufferSize_;
        if (!source_->ReadAt(offset, buffer_.get(), step)) {
            return false;
        }
        uint64_t copied = copying ? file_->CopyFrom(*source_, offset, step) : 0;
        if (file_->error != 0) {
            return false;
        }
        // The file said no, or stopped short: what is left is written, from here on.
        copying = copying && copied == step;
        copied = std::min<uint64_t>(copied, step);
        if (copied < step && !file_->Write(buffer_.get() + copied, step - static_cast<size_t>(copied))) {
            return false;
        }
        checksum_.Add(buffer_.get(), step);
        bytesWritten_ += step;
        offset += step;
        length -= step;
    }
    return true;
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

bool PieceWriter::WriteTo(std::ostream& target, const std::vector<PieceChunk>& chunks,
                          uint64_t sampleFrames) {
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

namespace {

// The stream the writer writes through into a PieceFile: the small writes of headers and pad
// bytes gathered, the large blocks of data passed on whole.
class PieceFileBuffer : public std::streambuf {
public:
    explicit PieceFileBuffer(PieceFile& file) : file_(file) { setp(buffer_, buffer_ + sizeof buffer_); }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (count < static_cast<std::streamsize>(sizeof buffer_) / 2) {
            return std::streambuf::xsputn(bytes, count);
        }
        if (!Drain() || !file_.Write(reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(count))) {
            return 0;
        }
        return count;
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        const size_t pending = static_cast<size_t>(pptr() - pbase());
        setp(buffer_, buffer_ + sizeof buffer_);
        return pending == 0 || file_.Write(reinterpret_cast<const uint8_t*>(buffer_), pending);
    }

    PieceFile& file_;
    char buffer_[1 << 16];
};

} // namespace

bool PieceWriter::Write(const std::string& name, const std::vector<PieceChunk>& chunks,
                        uint64_t sampleFrames) {
    errno = 0;
    std::unique_ptr<PieceFile> file = files_.Create(name);
    if (!file) {
        files_.Failed(name, errno);
        return false;
    }
    bool written;
    {
        PieceFileBuffer buffer(*file);
        std::ostream out(&buffer);
        errno = 0;
        struct Into {
            PieceFile*& target;
            ~Into() { target = nullptr; }
        } into{file_ = file.get()};
        written = WriteTo(out, chunks, sampleFrames) && static_cast<bool>(out.flush());
    }
    // A byte the input no longer holds fails the piece with no system error of its own.
    const int cause = file->error != 0 ? file->error : errno;
    if (written && file->Commit()) {
        return true;
    }
    files_.Failed(name, written ? file->error : cause);
    return false;
}
