/*
 * Implements the engine's file system interface by passing calls on to the platform functions.
 * Most methods only convert the path, while opening input, writing text and removing files also
 * turn errno into an error number or a reason. They clear errno first, so that a value left by an
 * earlier call is not reported.
 */
#include "platform_files.h"

#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

PathKind PlatformFileSystem::KindOf(const std::string& path) {
    return GetPathKind(path.c_str());
}

std::unique_ptr<std::istream> PlatformFileSystem::OpenInput(const std::string& path, int& error) {
    std::unique_ptr<std::ifstream> stream(new std::ifstream);
    errno = 0;
    if (OpenInputStream(path.c_str(), *stream)) {
        error = 0;
        return stream;
    }
    // The stream says nothing of why; the C library's open does.
    FILE* probe = OpenStdioFile(path.c_str(), "rb");
    // Read before fclose, which may change errno. When the probe opens, the error is 0 beside a
    // null stream, so success shows in the pointer, not in the error.
    error = errno;
    if (probe != nullptr) {
        std::fclose(probe);
        error = 0;
    }
    return nullptr;
}

std::unique_ptr<PieceSource> PlatformFileSystem::OpenSource(const std::string& path, int& error) {
    return ::OpenPieceSource(path, error);
}

bool PlatformFileSystem::Stamp(const std::string& path, FileStamp& stamp) {
    return GetFileStamp(path, stamp);
}

std::string PlatformFileSystem::Identity(const std::string& path) {
    return FileIdentity(path);
}

bool PlatformFileSystem::MakeFolder(const std::string& path, std::string& reason) {
    // Without the leading colons the name would find this method itself, and the call would
    // recurse without end.
    return ::MakeFolder(path.c_str(), reason);
}

std::unique_ptr<PieceFile> PlatformFileSystem::CreateTemporaryFile(const std::string& path) {
    return ::CreateTemporaryFile(path);
}

bool PlatformFileSystem::WriteTextFile(const std::string& path, const std::string& text,
                                       std::string& reason) {
    errno = 0;
    if (::IsSpecialFile(path)) {
        FILE* file = OpenStdioFile(path.c_str(), "wb");
        bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // Saved before fclose can overwrite it. Closing flushes buffered bytes, so a write that
        // looked complete may fail only there; its cause is taken only if nothing failed earlier.
        int cause = errno;
        if (file != nullptr && std::fclose(file) != 0 && ok) {
            ok = false;
            cause = errno;
        }
        if (!ok) {
            reason = ::ErrorText(cause != 0 ? cause : EIO);
        }
        return ok;
    }
    std::unique_ptr<PieceFile> file = ::CreateTemporaryFile(path);
    if (!file) {
        reason = ::ErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    // Commit runs only after a complete write, so a failed write never replaces the file already
    // at the path.
    if (file->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()) && file->Commit()) {
        return true;
    }
    reason = ::ErrorText(file->error != 0 ? file->error : EIO);
    return false;
}

bool PlatformFileSystem::ListFolder(const std::string& folder, std::vector<std::string>& names) {
    return ::ListFolder(folder, names);
}

bool PlatformFileSystem::RemoveFile(const std::string& path, int& error) {
    errno = 0;
    if (::RemoveFile(path.c_str())) {
        error = 0;
        return true;
    }
    error = errno != 0 ? errno : EIO;
    return false;
}

bool PlatformFileSystem::RemoveEmptyFolder(const std::string& path) {
    return ::RemoveEmptyFolder(path.c_str());
}

std::string PlatformFileSystem::ErrorText(int errorNumber) {
    return ::ErrorText(errorNumber);
}

bool PlatformFileSystem::IsSpecialFile(const std::string& path) {
    return ::IsSpecialFile(path) || ::IsStandardOutput(path);
}

PlatformFileSystem& SystemFiles() {
    // Built on the first call, which C++ makes safe among threads, and shared by all callers.
    static PlatformFileSystem files;
    return files;
}
