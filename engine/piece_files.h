#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// How pieces reach the file system. Every file is first made new, exclusively, under a name of
// its own beside its final name (or with no name at all, where the system allows that), and
// takes its final name only once it is whole: an existing file of that name is never cut short,
// two runs writing into one folder never write into one file, and nothing already lying under a
// temporary name (a link planted there, another run's file) is opened or followed.

class PieceSource;

// One file being written. Dropping it before Commit removes it.
class PieceFile {
public:
    virtual ~PieceFile() = default;
    // Appends `count` bytes; false when they could not all be written.
    virtual bool Write(const uint8_t* bytes, size_t count) = 0;
    // Appends `count` bytes of `input` from `offset` by the system's own copy from file to
    // file, where it has one that pays; returns how many it appended, from the start. Fewer,
    // with `error` still 0, leaves the rest to Write (0: no such copy for these two files, the
    // default); with `error` set the file could not take them.
    virtual uint64_t CopyFrom(PieceSource& input, uint64_t offset, uint64_t count);
    // Closes the file and moves it over its final name, replacing a file of that name in one
    // step. False when any of that failed; the file is gone then, and the final name is as it
    // was.
    virtual bool Commit() = 0;
    // errno as the failing call left it, or 0.
    int error = 0;
};

// The calls that differ between systems and front ends; the standard library's are the
// defaults (an exclusive fopen and rename), for callers that bring none.
class PieceFiles {
public:
    virtual ~PieceFiles() = default;
    // A new file that will become `name`; null when it cannot be made, with errno set.
    virtual std::unique_ptr<PieceFile> Create(const std::string& name);
    // A piece could not be written; `errorNumber` is errno as the failing call left it, or 0.
    virtual void Failed(const std::string& name, int errorNumber);
};

// A text of 8 letters and digits, different at every call in this process and, with
// overwhelming likelihood, from any other process's.
std::string UniqueToken();

// The name, in the same folder, of a temporary file for the file called `fileName` (no
// folder): "." + the start of the name + "." + `token` + ".part", as ".take_01.wav.k3Qz8aP1.part".
// The start is cut to kTemporaryPrefixLength bytes, and before the first byte outside ASCII, so
// that whatever final name the file system allows, its temporary name is allowed too, and is
// never half of a character in any code page.
std::string TemporaryFileName(const std::string& fileName, const std::string& token);
constexpr size_t kTemporaryPrefixLength = 32;

// Whether `fileName` is a name TemporaryFileName gives.
bool IsTemporaryFileName(const std::string& fileName);
