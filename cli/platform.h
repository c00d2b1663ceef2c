#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// The operating-system services the command line needs, one implementation per system
// (platform_posix.cpp, platform_win.cpp) beside what both share (platform.cpp). Every file
// operation of the command line goes through here. Paths are UTF-8 strings on every system;
// on Windows they reach the system as UTF-16, so that any name opens whatever the code page.

enum class PathKind { Missing, File, Folder };

// The arguments after the program's name, in UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// What exists at `path`, following links.
PathKind GetPathKind(const char* path);

// Creates the last level of `path` only. A folder that exists by then, made by someone else
// meanwhile, counts as made. On failure `reason` says why.
bool MakeFolder(const char* path, std::string& reason);

// fopen, with `path` as the system takes names.
FILE* OpenStdioFile(const char* path, const char* mode);
// Opens `path` for binary input.
bool OpenInputStream(const char* path, std::ifstream& stream);
// Opens `path` for binary output, creating it or cutting it to zero length.
bool OpenOutputStream(const char* path, std::ofstream& stream);
// Renames `from` over `to`, replacing a file of that name (the name ReplaceFile is a Win32 macro).
bool RenameOver(const char* from, const char* to);
// False when the file is still there; errno says why.
bool RemoveFile(const char* path);

// The names in `folder` (files, folders and whatever else, without "." and ".."), in no
// particular order. False when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// A text that is the same for two paths exactly when they name the same file: the device and
// file number of what exists, otherwise the folder's canonical path and the name (on Windows
// without case). Links and "." in the folder do not make two names of one file.
std::string FileIdentity(const std::string& path);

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
// False when `path` is not there.
bool GetFileStamp(const std::string& path, FileStamp& stamp);

// Makes sure standard input, output and error are open, on the null device where they were
// closed, so that no file the run opens takes one of their descriptors. Ignores SIGPIPE, so
// that a reader that goes away shows as a write error rather than ending the run.
void PrepareStandardStreams();

// SIGINT and SIGTERM remove the temporary files recorded below and end the process with status
// 128 + the signal's number.
void InstallInterruptCleanup();
// Inputs cut at once each write one temporary file at a time, in a slot of their own.
constexpr size_t kTemporarySlots = 64;
// The temporary file being written in `slot`, for the signal handlers; empty for none. Record
// the name before the file is created and clear it once it has been renamed or removed.
void RecordTemporaryFile(size_t slot, const std::string& path);

// True when `stream` is an interactive terminal.
bool IsTerminal(FILE* stream);
// The width in columns of the terminal `stream` writes to, as it is now (the user may resize
// it at any time); 0 when that is not known.
int TerminalColumns(FILE* stream);

// The separator the window program puts between folder and file name.
extern const char kPathSeparator;

// Index of the last folder separator in `path`, or std::string::npos. On Windows both '\' and
// '/' count.
size_t FindLastSeparator(const std::string& path);

// The system's text for an errno value, for messages.
std::string ErrorText(int errorNumber);

// Inputs that are streams rather than files: read once, from the start, as they come.
enum class StreamKind {
    None,      // a file, a folder, or nothing at all
    NamedPipe, // a FIFO with a name in a folder of its own (mkfifo)
    Unnamed,   // a pipe or socket reached through a name such as /dev/stdin or /dev/fd/63
    Device,    // a character device
};
// What `path` is, following links.
StreamKind GetStreamKind(const char* path);
// Standard input, set to read bytes as they are (on Windows it would otherwise turn CR LF into LF
// and stop at the first Ctrl+Z).
FILE* BinaryStandardInput();
// The identity (as FileIdentity gives it) of the file standard input reads, when it is a file
// (`< take.wav`); empty when it is a pipe, a terminal or a device.
std::string StandardInputIdentity();
// Creates `path` for binary output only when nothing is there by that name, not even a link or a
// name that is taken meanwhile, so that no one else's file is ever opened. Null with errno set
// (EEXIST when the name is taken).
FILE* CreateNewFile(const char* path);
// Removes the folder `path` when it is empty; false when it is not there, not empty or cannot be
// removed.
bool RemoveEmptyFolder(const char* path);
// The system's folder for temporary files: TMPDIR, else /tmp; on Windows GetTempPathW's.
std::string SystemTemporaryFolder();
