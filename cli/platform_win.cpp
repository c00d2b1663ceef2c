#include "platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

const char kPathSeparator = '\\';

namespace {

// What the signal handlers may touch: a fixed buffer and a flag, never a std::string.
char temporaryName[MAX_PATH * 4];
volatile sig_atomic_t temporaryRecorded = 0;

extern "C" void RemoveTemporaryAndExit(int signalNumber) {
    if (temporaryRecorded != 0) {
        _unlink(temporaryName);
    }
    _exit(128 + signalNumber);
}

// errno for the Win32 error of a failed file call, so that messages read as on POSIX systems.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

} // namespace

PathKind GetPathKind(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

bool MakeFolder(const char* path, std::string& reason) {
    if (_mkdir(path) == 0) {
        return true;
    }
    const int cause = errno;
    if (cause == EEXIST && GetPathKind(path) == PathKind::Folder) {
        return true;
    }
    reason = ErrorText(cause);
    return false;
}

FILE* OpenStdioFile(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

bool OpenInputStream(const char* path, std::ifstream& stream) {
    stream.open(path, std::ios::binary);
    return stream.is_open();
}

bool OpenOutputStream(const char* path, std::ofstream& stream) {
    stream.open(path, std::ios::binary | std::ios::trunc);
    return stream.is_open();
}

bool RenameOver(const char* from, const char* to) {
    // The C runtime's rename refuses to replace an existing file.
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    errno = ErrnoOf(GetLastError());
    return false;
}

void RemoveFile(const char* path) {
    _unlink(path);
}

std::string FileIdentity(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        const bool known = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
        if (known) {
            return "file " + std::to_string(info.dwVolumeSerialNumber) + ":" +
                   std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
        }
    }
    // Names on Windows are compared without case; CharLowerBuffA knows which bytes of the code
    // page are the second half of a character and leaves them alone.
    char full[MAX_PATH * 4];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string name = length > 0 && length < sizeof full ? std::string(full, length) : path;
    if (!name.empty()) {
        CharLowerBuffA(&name[0], static_cast<DWORD>(name.size()));
    }
    return "name " + name;
}

void PrepareStandardStreams() {
    // A console program started without one of its standard handles has no descriptor for it.
    if (_fileno(stdin) < 0) {
        std::freopen("NUL", "r", stdin);
    }
    if (_fileno(stdout) < 0) {
        std::freopen("NUL", "w", stdout);
    }
    if (_fileno(stderr) < 0) {
        std::freopen("NUL", "w", stderr);
    }
}

void InstallInterruptCleanup() {
    std::signal(SIGINT, RemoveTemporaryAndExit);
    std::signal(SIGTERM, RemoveTemporaryAndExit);
}

void RecordTemporaryFile(const std::string& path) {
    temporaryRecorded = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (path.empty() || path.size() >= sizeof temporaryName) {
        return;
    }
    std::memcpy(temporaryName, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temporaryRecorded = 1;
}

bool IsTerminal(FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

size_t FindLastSeparator(const std::string& path) {
    // In code page 932 the second byte of a character such as 0x95 0x5C is the code of '\'.
    size_t found = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/') {
            found = i;
        }
    }
    return found;
}
