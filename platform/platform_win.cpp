#include "platform.h"

#include "output_paths.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <shellapi.h>

#include <vector>

// The command line keeps every name in UTF-8 and hands Windows UTF-16, so that a name opens
// whatever the ANSI code page: under code page 932 "café.wav" has no ANSI spelling, and the
// narrow calls would open "cafe.wav", another file.

namespace {

std::wstring Widen(const char* text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

std::string Narrow(const wchar_t* text, int length = -1) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return std::string();
    }
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &narrow[0], bytes, nullptr, nullptr);
    if (length < 0) {
        narrow.resize(static_cast<size_t>(bytes - 1));
    }
    return narrow;
}

extern "C" void StopOnSignal(int signalNumber) {
    stop_internal::StopRun(signalNumber);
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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

constexpr int kNameAttempts = 16;

// A piece in the making under a temporary name of its own, to be moved over `name`.
class WindowsPieceFile : public PieceFile {
public:
    explicit WindowsPieceFile(std::string name) : name_(std::move(name)) {}
    ~WindowsPieceFile() override {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
            DeleteFileW(temporary_.c_str());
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
        // One step: the final name never goes missing in between.
        if (closed && MoveFileExW(temporary_.c_str(), Widen(name_.c_str()).c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
            claim_.Release();
            return true;
        }
        error = ErrnoOf(GetLastError());
        DeleteFileW(temporary_.c_str());
        claim_.Release();
        return false;
    }

    // Makes the file under `temporary`, which claim_ holds for the stop handlers; 0 or errno.
    int Make(const std::string& temporary) {
        temporary_ = Widen(temporary.c_str());
        claim_.Claim(temporary);
        // CREATE_NEW makes the file or fails; FILE_FLAG_OPEN_REPARSE_POINT, so that not even
        // a link lying under this name is followed.
        file_ = CreateFileW(temporary_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            claim_.Release();
            return ErrnoOf(GetLastError());
        }
        claim_.Made();
        return 0;
    }

private:
    TemporaryNameClaim claim_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring temporary_;
    std::string name_;
};

} // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // The narrow argv of the C runtime is in the ANSI code page, with '?' for what it cannot
    // spell; the wide command line has every name as typed.
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        for (int i = 1; i < argc; ++i) {
            arguments.emplace_back(argv[i]);
        }
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(Narrow(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

PathKind GetPathKind(const char* path) {
    DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

int CreateFolder(const char* path) {
    return _wmkdir(Widen(path).c_str()) == 0 ? 0 : errno;
}

FILE* OpenStdioFile(const char* path, const char* mode) {
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool OpenInputStream(const char* path, std::ifstream& stream) {
    stream.open(Widen(path).c_str(), std::ios::binary);
    return stream.is_open();
}

// Windows pieces write what the writer read: no copy from file to file.
std::unique_ptr<PieceSource> OpenPieceSource(const std::string& path, int& error) {
    std::unique_ptr<std::ifstream> stream(new std::ifstream);
    errno = 0;
    if (!OpenInputStream(path.c_str(), *stream)) {
        error = errno != 0 ? errno : ENOENT;
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<PieceSource>(new StreamSource(std::move(stream)));
}

void SetSystemCopy(SystemCopy) {}

std::unique_ptr<PieceFile> CreateTemporaryFile(const std::string& path) {
    const size_t separator = FindLastSeparator(path);
    const std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    std::unique_ptr<WindowsPieceFile> file(new WindowsPieceFile(path));
    int cause = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && cause == EEXIST; ++attempt) {
        cause = file->Make(folder + TemporaryFileName(name, UniqueToken()));
    }
    if (cause != 0) {
        errno = cause;
        return nullptr;
    }
    return file;
}

bool IsSpecialFile(const std::string& path) {
    HANDLE file = CreateFileW(Widen(path.c_str()).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // NUL, CON, a named pipe: anything that is not a file on a disk.
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN;
}

bool IsStandardOutput(const std::string&) {
    // Windows has no name for standard output but "-".
    return false;
}

bool RemoveFile(const char* path) {
    return _wunlink(Widen(path).c_str()) == 0;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    std::wstring pattern = Widen(folder.c_str());
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder still lists "." and ".."; nothing at all means it is not there.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(Narrow(name.c_str()));
        }
    } while (FindNextFileW(search, &entry) != 0);
    FindClose(search);
    return true;
}

std::string FileIdentity(const std::string& path) {
    const std::wstring wide = Widen(path.c_str());
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
    // Names on Windows are compared without case, as the file system compares them.
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    std::wstring name = length > 0 && length < MAX_PATH * 4 ? std::wstring(full, length) : wide;
    if (!name.empty()) {
        CharLowerBuffW(&name[0], static_cast<DWORD>(name.size()));
    }
    return "name " + Narrow(name.c_str(), static_cast<int>(name.size()));
}

bool GetFileStamp(const std::string& path, FileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(Widen(path.c_str()).c_str(), GetFileExInfoStandard, &data) == 0) {
        return false;
    }
    stamp.identity = FileIdentity(path);
    stamp.size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    stamp.modified = static_cast<int64_t>(static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                                          data.ftLastWriteTime.dwLowDateTime);
    return true;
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
    // Messages carry names in UTF-8; a console shows them as such only when told so.
    if (_isatty(_fileno(stdout)) || _isatty(_fileno(stderr))) {
        SetConsoleOutputCP(CP_UTF8);
    }
}

void LimitMemoryArenas() {}

void InstallInterruptCleanup() {
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
}

void stop_internal::RemoveName(const char* path) {
    DeleteFileW(Widen(path).c_str());
}

void stop_internal::WriteError(const char* text, size_t length) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

void stop_internal::Nap() {
    Sleep(1);
}

void stop_internal::EndProcess(int status) {
    _exit(status);
}

bool IsTerminal(FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

int TerminalColumns(FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (handle == -1 || GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(handle), &info) == 0) {
        return 0;
    }
    // The window onto the buffer, which is what the user sees; the buffer can be wider.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

StreamKind GetStreamKind(const char*) {
    // Only standard input ("-") is read as a stream on Windows.
    return StreamKind::None;
}

FILE* BinaryStandardInput() {
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

std::string StandardInputIdentity() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION info;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(input, &info) == 0) {
        return std::string();
    }
    return "file " + std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
           ":" + std::to_string(info.nFileIndexLow);
}

FILE* CreateNewFile(const char* path) {
    // CREATE_NEW fails on any name that exists, a link included, and with the reparse point flag
    // nothing is followed.
    const HANDLE file =
        CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : ErrnoOf(error);
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    if (descriptor < 0) {
        CloseHandle(file);
        _wunlink(Widen(path).c_str());
        errno = EIO;
        return nullptr;
    }
    FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
        _wunlink(Widen(path).c_str());
        errno = EIO;
    }
    return stream;
}

bool RemoveEmptyFolder(const char* path) {
    return _wrmdir(Widen(path).c_str()) == 0;
}

std::string SystemTemporaryFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        return ".";
    }
    return Narrow(folder, static_cast<int>(length));
}
