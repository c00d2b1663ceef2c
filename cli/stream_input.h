#pragma once

#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CliOptions;

// How the command line takes one input argument: a file, read where it is, or a stream (standard
// input as "-", a FIFO, a character device), which can be read only once and only from the start.
// The engine reads an input several times and copies the pieces by byte range, so a stream is
// first copied whole to a file of the run's own and cut from there.
struct InputSource {
    std::string argument; // as typed
    std::string shown;    // how messages name it
    bool stream = false;
    bool standardInput = false;
    // The path whose file name the pieces are numbered from (take.wav -> take_01.wav).
    std::string piecesName;
    // Where the pieces go without -o.
    std::string defaultFolder;
};

// How messages name `argument`: as typed, and "-" as "standard input".
std::string ShownName(const std::string& argument);

// The identity (FileIdentity) of the file that `argument` reads, so that no piece is written over
// it: standard input's when that is a file, nothing for a stream or what is not there.
std::string InputIdentity(const std::string& argument);

// Looks at every input once. False with `error` for a usage error: --name with several inputs,
// unless exactly one of them is a stream, which it then names.
bool DescribeInputs(const CliOptions& options, std::vector<InputSource>& sources, std::string& error);

// The copy of one stream: a new file (TemporaryFileName of the stem) in a folder, created exclusively under
// a name of this run's own, removed with the object and by SIGINT and SIGTERM.
class StreamCopy {
public:
    StreamCopy();
    // Removes the copy, and the folder when Make created it for the copy and it is empty.
    ~StreamCopy();
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;

    // Copies all of `source`'s stream into `folder`, creating its last level when missing and
    // `createFolder` is set. False with `reason`, the copy removed, when the stream cannot be read
    // or the copy written, or when it is empty.
    bool Make(const InputSource& source, const std::string& folder, bool createFolder, std::string& reason);

    // The copy, to be read as the input.
    const std::string& Path() const { return path_; }

private:
    bool Copy(FILE* in, const InputSource& source, const std::string& folder, bool createFolder,
              std::string& reason);
    void Remove();

    std::string path_;
    // The copy's name, for the stop handlers.
    TemporaryNameClaim claim_;
    uint64_t size_ = 0;
    // The folder Make created; empty when it was there.
    std::string madeFolder_;
};
