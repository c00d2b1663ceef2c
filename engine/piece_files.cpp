#include "piece_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>

uint64_t PieceFile::CopyFrom(PieceSource&, uint64_t, uint64_t) {
    return 0;
}

namespace {

// The folder part of `path`, up to and with its last separator; the rest is the file name.
size_t FileNameStart(const std::string& path) {
#ifdef _WIN32
    // The front ends of this system give this default no name in a double-byte code page.
    const size_t separator = path.find_last_of("\\/");
#else
    const size_t separator = path.rfind('/');
#endif
    return separator == std::string::npos ? 0 : separator + 1;
}

// A file made by fopen's exclusive mode and moved with rename.
class StandardPieceFile : public PieceFile {
public:
    StandardPieceFile(FILE* file, std::string temporary, std::string name)
        : file_(file), temporary_(std::move(temporary)), name_(std::move(name)) {}
    ~StandardPieceFile() override {
        if (file_ != nullptr) {
            std::fclose(file_);
            std::remove(temporary_.c_str());
        }
    }

    bool Write(const uint8_t* bytes, size_t count) override {
        errno = 0;
        if (std::fwrite(bytes, 1, count, file_) == count) {
            return true;
        }
        error = errno != 0 ? errno : EIO;
        return false;
    }

    bool Commit() override {
        errno = 0;
        const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
        error = errno;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (flushed && closed && Rename()) {
            return true;
        }
        error = error != 0 ? error : (errno != 0 ? errno : EIO);
        std::remove(temporary_.c_str());
        return false;
    }

private:
    bool Rename() {
        errno = 0;
        if (std::rename(temporary_.c_str(), name_.c_str()) == 0) {
            return true;
        }
#ifdef _WIN32
        // The C runtime's rename does not replace on Windows. The Windows front ends bring a
        // replacing move of their own; this one, for other callers, removes first.
        if (std::remove(name_.c_str()) == 0) {
            return std::rename(temporary_.c_str(), name_.c_str()) == 0;
        }
#endif
        error = errno;
        return false;
    }

    FILE* file_;
    std::string temporary_;
    std::string name_;
};

// Tries this many names before giving up: a clash is already unlikely once.
constexpr int kNameAttempts = 16;

} // namespace

std::string UniqueToken() {
    static std::mutex mutex;
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    static const char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    uint64_t bits;
    {
        std::lock_guard<std::mutex> lock(mutex);
        bits = generator();
    }
    std::string token(8, '0');
    for (char& c : token) {
        c = kLetters[bits % 62];
        bits /= 62;
    }
    return token;
}

std::string TemporaryFileName(const std::string& fileName, const std::string& token) {
    size_t length = 0;
    while (length < fileName.size() && length < kTemporaryPrefixLength &&
           static_cast<unsigned char>(fileName[length]) < 0x80) {
        ++length;
    }
    return "." + fileName.substr(0, length) + "." + token + ".part";
}

bool IsTemporaryFileName(const std::string& fileName) {
    constexpr size_t kTail = 1 + 8 + 5; // "." + token + ".part"
    if (fileName.size() < 1 + kTail || fileName[0] != '.' ||
        fileName.compare(fileName.size() - 5, 5, ".part") != 0 || fileName[fileName.size() - kTail] != '.') {
        return false;
    }
    for (size_t at = fileName.size() - kTail + 1; at < fileName.size() - 5; ++at) {
        const char c = fileName[at];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<PieceFile> PieceFiles::Create(const std::string& name) {
    const size_t start = FileNameStart(name);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary = name.substr(0, start) + TemporaryFileName(name.substr(start), UniqueToken());
        errno = 0;
        // "x": created here or not at all; a file or a link already there is left alone.
        FILE* file = std::fopen(temporary.c_str(), "wbx");
        if (file != nullptr) {
            return std::unique_ptr<PieceFile>(new StandardPieceFile(file, temporary, name));
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

void PieceFiles::Failed(const std::string&, int) {}
