#pragma once

#include "piece_files.h"
#include "piece_writer.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

// The file system as the split of one take reaches it. Each front end brings its own (the
// command line's and the Python module's are in platform/), so that the engine needs no system
// header: paths are UTF-8 strings, and every call that fails says why in errno terms.

enum class PathKind { Missing, File, Folder };

// What must stay the same of an input between its scan and its output for the pieces to be the
// ones scanned: the file (device and file number), its size and when it was last written.
struct FileStamp {
    std::string identity;
    uint64_t size = 0;
    int64_t modified = 0;

    bool operator==(const FileStamp& other) const {
        return identity == other.identity && size == other.size && modified == other.modified;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

class TakeFileSystem {
public:
    virtual ~TakeFileSystem() = default;

    // What exists at `path`, following links.
    virtual PathKind KindOf(const std::string& path) = 0;
    // `path` for binary input; null when it cannot be opened, with `error` set to errno (0 when
    // the system gave none).
    virtual std::unique_ptr<std::istream> OpenInput(const std::string& path, int& error) = 0;
    // `path` as the source pieces' data is read from (and, where the system can, copied from);
    // by default the stream OpenInput gives.
    virtual std::unique_ptr<PieceSource> OpenSource(const std::string& path, int& error) {
        std::unique_ptr<std::istream> stream = OpenInput(path, error);
        return stream ? std::unique_ptr<PieceSource>(new StreamSource(std::move(stream))) : nullptr;
    }
    // False when `path` is not there.
    virtual bool Stamp(const std::string& path, FileStamp& stamp) = 0;
    // A text that is the same for two paths exactly when they name the same file, whether it
    // exists or not (links and "." in the folder make no second name).
    virtual std::string Identity(const std::string& path) = 0;
    // Creates the last level of `path`; a folder made meanwhile by someone else counts as made.
    // On failure `reason` says why.
    virtual bool MakeFolder(const std::string& path, std::string& reason) = 0;
    // A new file that becomes `path` when it is committed (engine/piece_files.h): made
    // exclusively beside it, removed when it is dropped uncommitted, and by a stop.
    virtual std::unique_ptr<PieceFile> CreateTemporaryFile(const std::string& path) = 0;
    // Writes `text` as the whole file `path`, appearing whole under its name or not at all.
    virtual bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) = 0;
    // The names in `folder` (without "." and ".."); false when it cannot be read.
    virtual bool ListFolder(const std::string& folder, std::vector<std::string>& names) = 0;
    // False when the file is still there, with errno's value in `error`.
    virtual bool RemoveFile(const std::string& path, int& error) = 0;
    // Removes `path` when it is an empty folder; false otherwise.
    virtual bool RemoveEmptyFolder(const std::string& path) = 0;
    // The system's text for an errno value.
    virtual std::string ErrorText(int errorNumber) = 0;
    // Whether `path` must be written in place rather than replaced (a device, a FIFO, what
    // standard output writes to): the planned-file check leaves those out.
    virtual bool IsSpecialFile(const std::string& path) = 0;
};
