#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The few operating-system services the command line needs, one implementation per system
// (platform_posix.cpp, platform_win.cpp). Paths are narrow strings: UTF-8 on POSIX systems, the
// ANSI code page on Windows, as the window program takes them.

enum class PathKind { Missing, File, Folder };

// What exists at `path`, following links.
PathKind GetPathKind(const char* path);

// Creates the last level of `path` only. On failure `reason` says why.
bool MakeFolder(const char* path, std::string& reason);

// True when `stream` is an interactive terminal.
bool IsTerminal(FILE* stream);

// The separator the window program puts between folder and file name.
extern const char kPathSeparator;

// Index of the last folder separator in `path`, or std::string::npos. On Windows both '\' and
// '/' count, and the second byte of a double-byte character is never taken for one.
size_t FindLastSeparator(const std::string& path);

// The system's text for an errno value, for messages.
std::string ErrorText(int errorNumber);
