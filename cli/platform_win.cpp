#include "platform.h"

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

const char kPathSeparator = '\\';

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

// What the signal handlers may touch: fixed buffers and lock-free flags, never a std::wstring.
// A slot's flag is cleared while its name is rewritten, by the one thread that owns the slot.
wchar_t temporaryNames[kTemporarySlots][MAX_PATH * 4];
std::atomic<int> temporaryRecorded[kTemporarySlots];

extern "C" void RemoveTemporaryAndExit(int signalNumber) {
    for (size_t slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryRecorded[slot].load() != 0) {
            _wunlink(temporaryNames[slot]);
        }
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

bool MakeFolder(const char* path, std::string& reason) {
    if (_wmkdir(Widen(path).c_str()) == 0) {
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
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool OpenInputStream(const char* path, std::ifstream& stream) {
    stream.open(Widen(path).c_str(), std::ios::binary);
    return stream.is_open();
}

bool OpenOutputStream(const char* path, std::ofstream& stream) {
    stream.open(Widen(path).c_str(), std::ios::binary | std::ios::trunc);
    return stream.is_open();
}

bool RenameOver(const char* from, const char* to) {
    // The C runtime's rename refuses to replace an existing file.
    if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    errno = ErrnoOf(GetLastError());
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

void InstallInterruptCleanup() {
    std::signal(SIGINT, RemoveTemporaryAndExit);
    std::signal(SIGTERM, RemoveTemporaryAndExit);
}

void RecordTemporaryFile(size_t slot, const std::string& path) {
    if (slot >= kTemporarySlots) {
        return;
    }
    temporaryRecorded[slot].store(0);
    const std::wstring wide = Widen(path.c_str());
    if (wide.empty() || wide.size() >= MAX_PATH * 4) {
        return;
    }
    std::memcpy(temporaryNames[slot], wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    temporaryRecorded[slot].store(1);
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

size_t FindLastSeparator(const std::string& path) {
    // No byte of a UTF-8 character other than '\\' and '/' themselves has their codes.
    return path.find_last_of("\\/");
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
