#pragma once

#include "piece_files.h"
#include "piece_writer.h"
#include "take_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The operating-system services the front ends need (the command line, the Python module), one
// implementation per system (platform_posix.cpp, platform_win.cpp) beside what both share
// (platform.cpp, platform_files.cpp). Every file operation of the command line goes through
// here. Paths are UTF-8 strings on every system; on Windows they reach the system as UTF-16, so
// that any name opens whatever the code page.

// The arguments after the program's name, in UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// What exists at `path`, following links.
PathKind GetPathKind(const char* path);

// Creates the last level of `path` only. A folder that exists by then, made by someone else
// meanwhile, counts as made. On failure `reason` says why.
bool MakeFolder(const char* path, std::string& reason);
// The system's call that MakeFolder is made of: 0, or errno.
int CreateFolder(const char* path);

// fopen, with `path` as the system takes names.
FILE* OpenStdioFile(const char* path, const char* mode);
// Opens `path` for binary input.
bool OpenInputStream(const char* path, std::ifstream& stream);
// `path` as pieces take their data from it: read at offsets and, on Linux, the source that a
// file of CreateTemporaryFile copies from inside the system. Null when it cannot be opened,
// with `error` set to errno.
std::unique_ptr<PieceSource> OpenPieceSource(const std::string& path, int& error);
// When the files of CreateTemporaryFile copy data from a source inside the system
// (copy_file_range) instead of writing the bytes the writer has read for their checksum.
// Measured on ext4 and tmpfs, such a copy takes longer than that write, so by default only
// file systems that copy on their server take it.
enum class SystemCopy { OnServer, Always, Never };
void SetSystemCopy(SystemCopy use);
// A new file that becomes `path` when it is committed, replacing a file of that name in one
// step (engine/piece_files.h). It is made in the folder of `path`, exclusively: unnamed where
// the file system allows it (Linux's O_TMPFILE, linked into place), otherwise under a
// TemporaryFileName of its own that the stop handlers remove; nothing already lying under a
// temporary name is opened or followed. Null when it cannot be made, with errno set.
std::unique_ptr<PieceFile> CreateTemporaryFile(const std::string& path);
// Whether `path` names something that must be written in place rather than replaced: a
// device, a FIFO, a socket, or on POSIX systems the file standard output writes to.
bool IsSpecialFile(const std::string& path);
// Whether `path` is what standard output writes to (/dev/stdout, or the file it is sent to).
bool IsStandardOutput(const std::string& path);
// False when the file is still there; errno says why.
bool RemoveFile(const char* path);

// The names in `folder` (files, folders and whatever else, without "." and ".."), in no
// particular order. False when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// A text that is the same for two paths exactly when they name the same file: the device and
// file number of what exists, otherwise the folder's canonical path and the name (on Windows
// without case). Links and "." in the folder do not make two names of one file.
std::string FileIdentity(const std::string& path);

// False when `path` is not there.
bool GetFileStamp(const std::string& path, FileStamp& stamp);

// Makes sure standard input, output and error are open, on the null device where they were
// closed, so that no file the run opens takes one of their descriptors. Ignores SIGPIPE, so
// that a reader that goes away shows as a write error rather than ending the run.
void PrepareStandardStreams();

// Keeps the C library from reserving memory per thread beyond what the run uses: glibc gives
// each new thread an arena of 64 MiB of address space, which under a limit of memory (ulimit
// -v) leaves none for the pieces' buffers, so under a limit all threads share one. Without a
// limit they have up to 16, so that inputs cut at once do not wait on one arena's lock.
void LimitMemoryArenas();

// SIGINT and SIGTERM (Ctrl+C on Windows) stop the run wherever it is: every temporary file
// of every thread is removed, a line on standard error says how far the writing got, and the
// process ends with status 128 + the signal's number.
void InstallInterruptCleanup();
// Where the run ends: a stop that has begun is let finish (it ends the process).
void AwaitStop();

// A temporary file's name, held for the stop handlers while the file may lie there. Claim it
// before the file is made, call Made() once it is, and Release() once it is renamed or removed.
// A stop while the file is being made waits for the call to return, so that no file made in
// that moment is left behind.
class TemporaryNameClaim {
public:
    TemporaryNameClaim() = default;
    explicit TemporaryNameClaim(const std::string& path) { Claim(path); }
    ~TemporaryNameClaim() { Release(); }
    TemporaryNameClaim(const TemporaryNameClaim&) = delete;
    TemporaryNameClaim& operator=(const TemporaryNameClaim&) = delete;

    void Claim(const std::string& path);
    // The file is there now. A run that is being stopped removes it itself and waits for the
    // end, so this returns only while the run goes on.
    void Made();
    void Release();

private:
    int slot_ = -1;
    std::string path_;
};

// Held around the step that puts a file under its final name and the count of it, so that the
// line a stop prints counts exactly the pieces that are there: a stop waits for the steps that
// have begun, and a step that would begin after the stop never does.
class CommitGate {
public:
    CommitGate();
    ~CommitGate();
    CommitGate(const CommitGate&) = delete;
    CommitGate& operator=(const CommitGate&) = delete;
};

// The inputs whose pieces are being written, for the line a stop prints: "stopped: 212 of 1111
// pieces of take.wav written".
class WritingProgress {
public:
    WritingProgress(const std::string& name, int64_t total);
    ~WritingProgress();
    WritingProgress(const WritingProgress&) = delete;
    WritingProgress& operator=(const WritingProgress&) = delete;
    void PieceWritten();

private:
    int slot_ = -1;
};

// True when `stream` is an interactive terminal.
bool IsTerminal(FILE* stream);
// The width in columns of the terminal `stream` writes to, as it is now (the user may resize
// it at any time); 0 when that is not known.
int TerminalColumns(FILE* stream);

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

// What the stop handlers of platform_posix.cpp and platform_win.cpp share (platform.cpp): the
// temporary files and the writing progress above, removed and printed by StopRun.
namespace stop_internal {
// Removes the temporary files, prints how far the writing got and ends the process with
// 128 + `signalNumber`. Safe in a signal handler; a second stop waits for the first.
[[noreturn]] void StopRun(int signalNumber);
// From the moment of the signal, no file is made or placed any more: whichever thread is about
// to do it waits for the end. Safe in a signal handler.
void MarkStopping();
// Each system's part, all safe in a signal handler.
void RemoveName(const char* path);
void WriteError(const char* text, size_t length);
void Nap();
[[noreturn]] void EndProcess(int status);
} // namespace stop_internal
