#include "stream_input.h"

#include "cli_options.h"
#include "output_paths.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

namespace {

// The stream is copied in blocks of this size.
constexpr size_t kCopyBlock = 1 << 20;

// The folders the copies created, removed once the last copy is gone when they are still empty:
// two streams may share one folder, and the first copy removed must not leave it behind.
std::mutex madeFoldersMutex;
std::vector<std::string> madeFolders;
size_t liveCopies = 0;

// Whether `path` names something of the system's own rather than a file in a folder of the
// user's: /dev/stdin and /dev/fd/3 lead to a file when standard input is redirected from one.
bool InSystemFolder(const std::string& path) {
    return path.compare(0, 5, "/dev/") == 0 || path.compare(0, 6, "/proc/") == 0;
}

} // namespace

std::string ShownName(const std::string& argument) {
    return argument == "-" ? "standard input" : argument;
}

std::string InputIdentity(const std::string& argument) {
    if (argument == "-") {
        return StandardInputIdentity();
    }
    return GetPathKind(argument.c_str()) == PathKind::File ? FileIdentity(argument) : std::string();
}

bool DescribeInputs(const CliOptions& options, std::vector<InputSource>& sources, std::string& error) {
    sources.clear();
    size_t streams = 0;
    for (const std::string& argument : options.inputs) {
        InputSource source;
        source.argument = argument;
        source.shown = ShownName(argument);
        source.standardInput = argument == "-";
        const StreamKind kind = source.standardInput ? StreamKind::Unnamed : GetStreamKind(argument.c_str());
        source.stream = kind != StreamKind::None;
        streams += source.stream ? 1 : 0;
        source.piecesName = source.standardInput ? "stdin.wav" : argument;
        // A FIFO made with mkfifo sits in a folder as a file does; standard input, /dev/stdin,
        // /dev/fd/63 and devices have no folder of the user's to put "wav" in.
        const bool inFolder =
            (kind == StreamKind::None || kind == StreamKind::NamedPipe) && !InSystemFolder(argument);
        source.defaultFolder = inFolder ? DefaultOutputFolder(argument) : "wav";
        sources.push_back(source);
    }
    if (!options.pieceName.empty()) {
        if (sources.size() > 1 && streams != 1) {
            error = "--name goes with a single input, or with one stream among several inputs (given: " +
                    std::to_string(sources.size()) + " inputs, " + std::to_string(streams) +
                    (streams == 1 ? " of them a stream)" : " of them streams)");
            return false;
        }
        for (InputSource& source : sources) {
            if (sources.size() == 1 || source.stream) {
                source.piecesName = options.pieceName + ".wav";
            }
        }
    }
    return true;
}

StreamCopy::StreamCopy() {
    std::lock_guard<std::mutex> lock(madeFoldersMutex);
    ++liveCopies;
}

StreamCopy::~StreamCopy() {
    Remove();
    std::lock_guard<std::mutex> lock(madeFoldersMutex);
    if (!madeFolder_.empty()) {
        madeFolders.push_back(madeFolder_);
    }
    if (--liveCopies == 0) {
        for (const std::string& folder : madeFolders) {
            RemoveEmptyFolder(folder.c_str());
        }
        madeFolders.clear();
    }
}

void StreamCopy::Remove() {
    if (!path_.empty()) {
        RemoveFile(path_.c_str());
        claim_.Release();
        path_.clear();
    }
}

bool StreamCopy::Make(const InputSource& source, const std::string& folder, bool createFolder,
                      std::string& reason) {
    FILE* in = nullptr;
    if (source.standardInput) {
        in = BinaryStandardInput();
        // Nobody types a recording: without a pipe the run would only wait.
        if (IsTerminal(in)) {
            reason = "is a terminal; pipe a recording into it (cat take.wav | pelverin-split -)";
            return false;
        }
    } else {
        errno = 0;
        in = OpenStdioFile(source.argument.c_str(), "rb");
        if (in == nullptr) {
            reason = "cannot be opened: " + ErrorText(errno != 0 ? errno : EIO);
            return false;
        }
    }
    const bool copied = Copy(in, source, folder, createFolder, reason);
    if (!source.standardInput) {
        std::fclose(in);
    }
    if (!copied) {
        Remove();
    }
    return copied;
}

bool StreamCopy::Copy(FILE* in, const InputSource& source, const std::string& folder, bool createFolder,
                      std::string& reason) {
    const PathKind kind = GetPathKind(folder.c_str());
    if (kind == PathKind::File) {
        reason = "cannot create folder " + folder + ": a file of that name exists";
        return false;
    }
    if (kind == PathKind::Missing && createFolder) {
        std::string why;
        if (!MakeFolder(folder.c_str(), why)) {
            reason = "cannot create folder " + folder + ": " + why;
            return false;
        }
        madeFolder_ = folder;
    }

    const std::string where = FolderWithSeparator(folder);
    // Named as the run's other temporary files are, after the stem of the pieces.
    const std::string stem = StemOf(FileNameOf(source.piecesName));
    FILE* out = nullptr;
    errno = 0;
    for (int attempt = 0; attempt < 100 && out == nullptr; ++attempt) {
        const std::string candidate = where + TemporaryFileName(stem, UniqueToken());
        claim_.Claim(candidate);
        out = CreateNewFile(candidate.c_str());
        if (out != nullptr) {
            path_ = candidate;
            claim_.Made();
        } else {
            claim_.Release();
            if (errno != EEXIST) {
                break;
            }
        }
    }
    if (out == nullptr) {
        reason =
            "cannot make a copy of the stream in " + where + ": " + ErrorText(errno != 0 ? errno : EEXIST);
        return false;
    }

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBlock]);
    int readError = 0;
    int writeError = buffer ? 0 : ENOMEM;
    while (buffer && readError == 0 && writeError == 0) {
        errno = 0;
        const size_t got = std::fread(buffer.get(), 1, kCopyBlock, in);
        if (got < kCopyBlock && std::ferror(in)) {
            readError = errno != 0 ? errno : EIO;
        }
        errno = 0;
        if (got > 0 && std::fwrite(buffer.get(), 1, got, out) != got) {
            writeError = errno != 0 ? errno : EIO;
        }
        size_ += got;
        if (got < kCopyBlock) {
            break;
        }
    }
    errno = 0;
    if (std::fclose(out) != 0 && writeError == 0) {
        writeError = errno != 0 ? errno : EIO;
    }
    if (readError != 0) {
        reason = "cannot be read: " + ErrorText(readError);
        return false;
    }
    if (writeError != 0) {
        reason = "cannot copy the stream into " + where + ": " + ErrorText(writeError);
        return false;
    }
    if (size_ == 0) {
        reason = "the stream is empty";
        return false;
    }
    return true;
}
