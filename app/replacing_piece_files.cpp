#include "replacing_piece_files.h"

#include "text_search.h"

#include <cerrno>
#include <windows.h>

namespace {

// errno for what the engine reports; the program itself only tells written from not written.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

class ReplacingPieceFile : public PieceFile {
public:
    ReplacingPieceFile(HANDLE file, std::string temporary, std::string name)
        : file_(file), temporary_(std::move(temporary)), name_(std::move(name)) {}
    ~ReplacingPieceFile() override {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
            DeleteFileA(temporary_.c_str());
        }
    }

    bool Write(const uint8_t* bytes, size_t count) override {
        while (count > 0) {
            const DWORD step = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
            DWORD written = 0;
            if (WriteFile(file_, bytes, step, &written, nullptr) == 0 || written == 0) {
                error = ErrnoOf(GetLastError());
                return false;
            }
            bytes += written;
            count -= written;
        }
        return true;
    }

    bool Commit() override {
        const bool closed = CloseHandle(file_) != 0;
        file_ = INVALID_HANDLE_VALUE;
        // One step: the name never goes missing in between. When the move fails (a folder of
        // that name, a file that another program holds open) the old file is as it was.
        if (closed && MoveFileExA(temporary_.c_str(), name_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
            return true;
        }
        error = ErrnoOf(GetLastError());
        DeleteFileA(temporary_.c_str());
        return false;
    }

private:
    HANDLE file_;
    std::string temporary_;
    std::string name_;
};

constexpr int kNameAttempts = 16;

} // namespace

std::unique_ptr<PieceFile> ReplacingPieceFiles::Create(const std::string& name) {
    const char* separator = FindLastChar(name.c_str(), '\\');
    const size_t start = separator == nullptr ? 0 : static_cast<size_t>(separator - name.c_str()) + 1;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary = name.substr(0, start) + TemporaryFileName(name.substr(start), UniqueToken());
        // Other programs are not denied access while it is written, as with the C runtime's
        // streams.
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return std::unique_ptr<PieceFile>(new ReplacingPieceFile(file, temporary, name));
        }
        errno = ErrnoOf(GetLastError());
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

ReplacingPieceFiles& GetReplacingPieceFiles() {
    static ReplacingPieceFiles files;
    return files;
}
