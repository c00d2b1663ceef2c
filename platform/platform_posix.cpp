#include "platform.h"

#include "output_paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <time.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace {

sem_t stopSignalled;
std::atomic<int> stopSignal{0};
// Set once, before any signal is handled.
bool stopThreadRunning = false;

extern "C" void StopOnSignal(int signalNumber) {
    stop_internal::MarkStopping();
    if (!stopThreadRunning) {
        // Without a thread to spare, the stop runs here.
        stop_internal::StopRun(signalNumber);
    }
    int none = 0;
    if (stopSignal.compare_exchange_strong(none, signalNumber)) {
        sem_post(&stopSignalled);
    }
}

// Whether files made with O_TMPFILE can be given a name: linkat reaches an unnamed file
// through /proc, which a container or chroot may lack.
bool CanLinkUnnamed() {
#ifdef O_TMPFILE
    static const bool known = access("/proc/self/fd", X_OK) == 0;
    return known;
#else
    return false;
#endif
}

bool WriteAll(int descriptor, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// The input as pieces read their data from it, by positioned reads on a descriptor of its own,
// so that several writers share no file position.
class DescriptorSource : public PieceSource {
public:
    explicit DescriptorSource(int descriptor) : descriptor_(descriptor) {}
    ~DescriptorSource() override { close(descriptor_); }
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    bool ReadAt(uint64_t offset, uint8_t* bytes, size_t count) override {
        while (count > 0) {
            const ssize_t read = pread(descriptor_, bytes, count, static_cast<off_t>(offset));
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read <= 0) {
                return false;
            }
            bytes += read;
            count -= static_cast<size_t>(read);
            offset += static_cast<uint64_t>(read);
        }
        return true;
    }
    int Descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

std::atomic<SystemCopy> systemCopy{SystemCopy::OnServer};

// Arenas of the C library's allocator when the address space has no limit: as many as inputs
// are cut at once by default at most.
constexpr int kUnlimitedArenas = 16;

// Whether the file system of `descriptor` copies from file to file without the data passing
// through this machine: NFS (4.2) and SMB copy on the server. Elsewhere the system copies the
// pages itself, which measured slower than writing the bytes already read for the checksum.
bool CopiesOnServer(int descriptor) {
#ifdef __linux__
    struct statfs info;
    if (fstatfs(descriptor, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969ul:     // NFS
    case 0xFF534D42ul: // CIFS
    case 0xFE534D42ul: // SMB2
        return true;
    default:
        return false;
    }
#else
    (void)descriptor;
    return false;
#endif
}

// Whether copy_file_range's failure means only that these two files cannot be copied that way:
// other file systems, a kernel or file system without the call, a file that is not a regular
// one. The bytes are written instead.
bool CopyRefused(int errorNumber) {
    switch (errorNumber) {
    case EXDEV:
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case EBADF:
    case EPERM:
    case ETXTBSY:
    case EOVERFLOW:
        return true;
    default:
        return false;
    }
}

// The folder of `path` with its separator ("" for the current folder) and its file name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t separator = path.rfind('/');
    folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    name = separator == std::string::npos ? path : path.substr(separator + 1);
}

constexpr int kNameAttempts = 16;

// Makes a new file under a fresh temporary name beside `path` with `make`, which returns 0 or
// errno; `claim` holds the name from before the file is made.
template <typename Make>
int MakeUnderTemporaryName(const std::string& path, TemporaryNameClaim& claim, std::string& temporary,
                           Make make) {
    std::string folder;
    std::string name;
    SplitPath(path, folder, name);
    int cause = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && cause == EEXIST; ++attempt) {
        temporary = folder + TemporaryFileName(name, UniqueToken());
        claim.Claim(temporary);
        cause = make(temporary);
        if (cause == 0) {
            claim.Made();
            return 0;
        }
        claim.Release();
    }
    return cause;
}

// A piece in the making: `descriptor` open on a file with no name (O_TMPFILE) or named
// `temporary`, to become `name`.
class PosixPieceFile : public PieceFile {
public:
    PosixPieceFile(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {
        const SystemCopy use = systemCopy.load();
        copying_ = use == SystemCopy::Always || (use == SystemCopy::OnServer && CopiesOnServer(descriptor_));
    }
    ~PosixPieceFile() override {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
        if (!temporary_.empty()) {
            unlink(temporary_.c_str());
        }
    }

    // Takes over the name the file was made under.
    void Named(const std::string& temporary, TemporaryNameClaim& claim) {
        temporary_ = temporary;
        claim_.Claim(temporary);
        claim_.Made();
        claim.Release();
    }

    bool Write(const uint8_t* bytes, size_t count) override {
        if (WriteAll(descriptor_, bytes, count)) {
            return true;
        }
        error = errno != 0 ? errno : EIO;
        return false;
    }

    uint64_t CopyFrom(PieceSource& input, uint64_t offset, uint64_t count) override {
        const auto* source = copying_ ? dynamic_cast<DescriptorSource*>(&input) : nullptr;
        if (source == nullptr) {
            return 0;
        }
        uint64_t copied = 0;
#ifdef __linux__
        // The system may copy less than asked at a time; at the end of the input it copies
        // nothing, which the writer's read has told already.
        while (copied < count) {
            loff_t from = static_cast<loff_t>(offset + copied);
            const size_t step = static_cast<size_t>(std::min<uint64_t>(count - copied, 1u << 30));
            const ssize_t done = copy_file_range(source->Descriptor(), &from, descriptor_, nullptr, step, 0);
            if (done > 0) {
                copied += static_cast<uint64_t>(done);
                continue;
            }
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done < 0 && !CopyRefused(errno)) {
                error = errno;
            }
            copying_ = false;
            break;
        }
#else
        (void)offset;
        (void)count;
        copying_ = false;
#endif
        return copied;
    }

    bool Commit() override {
        if (temporary_.empty()) {
            if (!LinkUnnamed()) {
                return Fail();
            }
            if (temporary_.empty()) {
                return true; // in place already
            }
        }
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (close(descriptor) != 0 || std::rename(temporary_.c_str(), name_.c_str()) != 0) {
            return Fail();
        }
        temporary_.clear();
        claim_.Release();
        return true;
    }

private:
    // Gives the unnamed file its final name, or a temporary one when that is taken: a link
    // cannot replace a file, a rename can.
    bool LinkUnnamed() {
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            const int descriptor = descriptor_;
            descriptor_ = -1;
            if (close(descriptor) == 0) {
                temporary_.clear();
                return true;
            }
            // The piece may not be whole; the name is taken away again.
            error = errno;
            unlink(name_.c_str());
            return false;
        }
        if (errno != EEXIST) {
            error = errno;
            return false;
        }
        TemporaryNameClaim claim;
        std::string temporary;
        const int cause = MakeUnderTemporaryName(name_, claim, temporary, [&](const std::string& link) {
            return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        });
        if (cause != 0) {
            error = cause;
            return false;
        }
        Named(temporary, claim);
        return true;
    }

    bool Fail() {
        if (error == 0) {
            error = errno != 0 ? errno : EIO;
        }
        if (descriptor_ >= 0) {
            close(descriptor_);
            descriptor_ = -1;
        }
        if (!temporary_.empty()) {
            unlink(temporary_.c_str());
            temporary_.clear();
        }
        claim_.Release();
        return false;
    }

    int descriptor_;
    std::string name_;
    std::string temporary_;
    TemporaryNameClaim claim_;
    // Whether data is still taken by copy_file_range.
    bool copying_ = false;
};

// The canonical form of a folder that may not exist yet: the part that exists resolved by the
// system, the rest appended as written.
std::string CanonicalFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (char* real = realpath(folder.c_str(), nullptr)) {
        std::string resolved = real;
        std::free(real);
        return resolved;
    }
    const size_t separator = folder.rfind('/');
    const std::string parent =
        separator == std::string::npos ? "." : (separator == 0 ? "/" : folder.substr(0, separator));
    const std::string last = separator == std::string::npos ? folder : folder.substr(separator + 1);
    std::string base = CanonicalFolder(parent);
    if (last.empty() || last == ".") {
        return base;
    }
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
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

int CreateFolder(const char* path) {
    return mkdir(path, 0777) == 0 ? 0 : errno;
}

FILE* OpenStdioFile(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

bool OpenInputStream(const char* path, std::ifstream& stream) {
    stream.open(path, std::ios::binary);
    return stream.is_open();
}

std::unique_ptr<PieceSource> OpenPieceSource(const std::string& path, int& error) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = errno;
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<PieceSource>(new DescriptorSource(descriptor));
}

void SetSystemCopy(SystemCopy use) {
    systemCopy = use;
}

std::unique_ptr<PieceFile> CreateTemporaryFile(const std::string& path) {
    constexpr int kFlags = O_WRONLY | O_CLOEXEC;
#ifdef O_TMPFILE
    if (CanLinkUnnamed()) {
        std::string folder;
        std::string name;
        SplitPath(path, folder, name);
        const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | kFlags, 0666);
        if (descriptor >= 0) {
            return std::unique_ptr<PieceFile>(new PosixPieceFile(descriptor, path));
        }
        // Not every file system makes unnamed files (EOPNOTSUPP, or EISDIR on old kernels):
        // those get a name of their own.
    }
#endif
    TemporaryNameClaim claim;
    std::string temporary;
    int descriptor = -1;
    const int cause = MakeUnderTemporaryName(path, claim, temporary, [&](const std::string& name) {
        descriptor = open(name.c_str(), kFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        return descriptor >= 0 ? 0 : errno;
    });
    if (cause != 0) {
        errno = cause;
        return nullptr;
    }
    std::unique_ptr<PosixPieceFile> file(new PosixPieceFile(descriptor, path));
    file->Named(temporary, claim);
    return file;
}

bool IsSpecialFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool IsStandardOutput(const std::string& path) {
    struct stat named;
    struct stat out;
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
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
    stamp.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

void PrepareStandardStreams() {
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

void LimitMemoryArenas() {
#ifdef M_ARENA_MAX
    // Without a limit, threads that cut inputs side by side keep arenas of their own: in one
    // they wait for each other's every allocation (the record of the pieces is built of many).
    rlimit limit;
    const bool limited = getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
    mallopt(M_ARENA_MAX, limited ? 1 : kUnlimitedArenas);
#endif
}

void InstallInterruptCleanup() {
    // The stop's work runs on a thread of its own, woken by the handler: a handler that did it
    // in the thread it interrupted could not wait for that thread's step in the making or
    // placing of a file. The handler only marks the run as stopping, at once, so that no thread
    // makes or places another file while the stop thread is on its way.
    if (sem_init(&stopSignalled, 0, 0) == 0) {
        try {
            std::thread([] {
                while (sem_wait(&stopSignalled) != 0) {
                }
                stop_internal::StopRun(stopSignal.load());
            }).detach();
            stopThreadRunning = true;
        } catch (const std::system_error&) {
            sem_destroy(&stopSignalled);
        }
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = StopOnSignal;
    // A write the signal interrupts goes on: the stop thread ends the process.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void stop_internal::RemoveName(const char* path) {
    unlink(path);
}

void stop_internal::WriteError(const char* text, size_t length) {
    WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(text), length);
}

void stop_internal::Nap() {
    const timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}

void stop_internal::EndProcess(int status) {
    _exit(status);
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
    return "file " + std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

FILE* CreateNewFile(const char* path) {
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return nullptr;
    }
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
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
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}
