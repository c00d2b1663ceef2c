#pragma once

#include <cstddef>
#include <string>

// Paths as the window program builds them, with the system's separator.

// The separator the window program puts between folder and file name.
extern const char kPathSeparator;

// Index of the last folder separator in `path`, or std::string::npos. On Windows both '\\' and
// '/' count.
size_t FindLastSeparator(const std::string& path);

// The text after the last folder separator, or the whole path.
std::string FileNameOf(const std::string& path);

// The folder "wav" beside the input. An input given without a folder gets "wav" in the current
// folder (the window program would end up at the root of the drive).
std::string DefaultOutputFolder(const std::string& input);

// `folder` ending in a separator, as it is shown and as names are put after it; "" stays "".
std::string FolderWithSeparator(const std::string& folder);

// Folder + separator + the input's file name: the path whose name the engine numbers. A file
// name without '.' gets ".wav", since the engine cuts the path at its last '.'.
std::string TargetPath(const std::string& folder, const std::string& input);

// The width of the pieces' numbers for `pieces` pieces as --digits asks: 0 for the engine's
// own, PieceRequest::kAutoDigits (take_request.h) for the width of the largest number, else that many digits.
int NumberWidth(int digits, size_t pieces);

// A file name without its last extension.
std::string StemOf(const std::string& fileName);

// `path` with "_" + `tag` inserted before the extension of its file name.
std::string InsertBeforeExtension(const std::string& path, const std::string& tag);
