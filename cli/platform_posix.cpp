/*
 * Provides the command line's file, stream and terminal services on POSIX systems, each a short
 * sequence of system calls. Paths go to the system byte for byte, and several failures are
 * reported through errno, so the code saves it wherever a later call could overwrite it. File
 * identities are built as text from device and inode numbers, in one format for paths and for
 * standard input, so that the two can be compared. The temporary-file slots are the state shared
 * between normal code, which fills them, and the signal handler, which reads them.
 */
#include "platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

const char kPathSeparator = '/';

namespace {

// What the signal handlers may touch: fixed buffers and lock-free flags, never a std::string.
// A slot's flag is cleared while its name is rewritten, by the one thread that owns the slot.
char temporaryNames[kTemporarySlots][4096];
// Static storage starts at zero, so the handler skips slots that were never recorded.
std::atomic<int> temporaryRecorded[kTemporarySlots];

// Uses just calls that are allowed inside a signal handler. _exit skips exit handlers and stdio
// flushing, which could deadlock on a lock the interrupted code holds. SIGINT (2) gives status
// 130, SIGTERM (15) gives 143.
extern "C" void RemoveTemporaryAndExit(int signalNumber) {
    for (size_t slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryRecorded[slot].load() != 0) {
            unlink(temporaryNames[slot]);
        }
    }
    _exit(128 + signalNumber);
}

// The canonical form of a folder that may not exist yet: the part that exists resolved by the
// system, the rest appended as written.
std::string CanonicalFolder(std::string folder) {
    // Trailing slashes would leave an empty last name below; a lone "/" is kept as the root.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (char* real = realpath(folder.c_str(), nullptr)) {
        std::string resolved = real;
        std::free(real);
        return resolved;
    }
    const size_t separator = folder.rfind('/');
    // Recurses towards a parent that exists. With neither level of "new/sub" present in /work, "."
    // resolves to /work, and the names are added back as /work/new, then /work/new/sub.
    const std::string parent =
        separator == std::string::npos ? "." : (separator == 0 ? "/" : folder.substr(0, separator));
    const std::string last = separator == std::string::npos ? folder : folder.substr(separator + 1);
    std::string base = CanonicalFolder(parent);
    if (last.empty() || last == ".") {
        return base;
    }
    // Drops the last level of the resolved parent: /work/new becomes /work, and /work becomes "/".
    if (last == "..") {
        const size_t up = base.rfind('/');
        return up == 0 || up == std::string::npos ? "/" : base.substr(0, up);
    }
    return (base == "/" ? "" : base) + "/" + last;
}

} // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

PathKind GetPathKind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) {
        return PathKind::Missing;
    }
    // Whatever is not a directory counts as a file here, pipes and devices included; GetStreamKind
    // tells those apart.
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

bool MakeFolder(const char* path, std::string& reason) {
    if (mkdir(path, 0777) == 0) {
        return true;
    }
    // Saved first, because the stat inside GetPathKind may change errno.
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
    return std::rename(from, to) == 0;
}

bool RemoveFile(const char* path) {
    return unlink(path) == 0;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(listing)) {
        // Copied at once, since the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(listing);
    return true;
}

std::string FileIdentity(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        return "file " + std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
               std::to_string(static_cast<unsigned long long>(info.st_ino));
    }
    // Nothing is there to number, so the name stands in. The "name " prefix keeps it from matching
    // a "file " identity, and a path's identity changes once the file is created.
    const size_t separator = path.rfind('/');
    if (separator == std::string::npos) {
        return "name " + CanonicalFolder(".") + "/" + path;
    }
    return "name " + CanonicalFolder(separator == 0 ? "/" : path.substr(0, separator)) + "/" +
           path.substr(separator + 1);
}

bool GetFileStamp(const std::string& path, FileStamp& stamp) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    stamp.identity = FileIdentity(path);
    stamp.size = static_cast<uint64_t>(info.st_size);
    // Nanoseconds, so that two writes within one second can differ: 5 s and 7 ns give 5000000007.
    stamp.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

void PrepareStandardStreams() {
    // Ascending order matters: the lower descriptors are already open when a closed one is filled.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // open takes the lowest free descriptor, which is this one.
            const int opened = open("/dev/null", O_RDWR);
            if (opened != descriptor && opened >= 0) {
                close(opened);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void InstallInterruptCleanup() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporaryAndExit;
    // Both signals are blocked while the handler runs, so a second one cannot interrupt the
    // removal.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void RecordTemporaryFile(size_t slot, const std::string& path) {
    if (slot >= kTemporarySlots) {
        return;
    }
    // The flag goes down before the name changes and up after it is complete, so a signal in
    // between skips the slot instead of unlinking a half-written name.
    temporaryRecorded[slot].store(0);
    // The terminator must fit too, so the longest name recorded has 4095 bytes; a longer one
    // leaves the slot empty.
    if (path.empty() || path.size() >= sizeof temporaryNames[slot]) {
        return;
    }
    std::memcpy(temporaryNames[slot], path.c_str(), path.size() + 1);
    temporaryRecorded[slot].store(1);
}

bool IsTerminal(FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

int TerminalColumns(FILE* stream) {
    winsize size;
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

size_t FindLastSeparator(const std::string& path) {
    return path.rfind('/');
}

StreamKind GetStreamKind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) {
        return StreamKind::None;
    }
    if (S_ISCHR(info.st_mode)) {
        return StreamKind::Device;
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode)) {
        return StreamKind::None;
    }
    // /dev/stdin and /dev/fd/N are links to the pipe; a FIFO made with mkfifo is its own name.
    struct stat own;
    if (lstat(path, &own) == 0 && S_ISFIFO(own.st_mode)) {
        return StreamKind::NamedPipe;
    }
    return StreamKind::Unnamed;
}

FILE* BinaryStandardInput() {
    return stdin;
}

std::string StandardInputIdentity() {
    struct stat info;
    if (fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::string();
    }
    // Must stay in step with the format in FileIdentity, or the same file would compare as
    // different.
    return "file " + std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

FILE* CreateNewFile(const char* path) {
    // O_EXCL makes creation fail if the name exists, even as a dangling link. The file is readable
    // and writable by its owner only.
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return nullptr;
    }
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        // close and unlink may overwrite errno, and the caller needs the reason fdopen failed. The
        // name can be removed because this call created it.
        const int cause = errno;
        close(descriptor);
        unlink(path);
        errno = cause;
    }
    return file;
}

bool RemoveEmptyFolder(const char* path) {
    return rmdir(path) == 0;
}

std::string SystemTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}
