/*
 * Splits and joins paths as plain text, without asking the file system whether anything is there.
 * The last separator decides most of it: where the file name starts, whether a folder still needs
 * a separator, and whether a '.' belongs to the name or to a folder. NumberWidth stands apart and
 * picks the digits for the pieces' numbers.
 */
#include "output_paths.h"

#include "piece_name.h"
#include "take_request.h"

#include <cstdio>

#ifdef _WIN32
const char kPathSeparator = '\\';

size_t FindLastSeparator(const std::string& path) {
    // No byte of a UTF-8 character other than '\\' and '/' themselves has their codes.
    return path.find_last_of("\\/");
}
#else
const char kPathSeparator = '/';

size_t FindLastSeparator(const std::string& path) {
    return path.rfind('/');
}
#endif

std::string FileNameOf(const std::string& path) {
    size_t separator = FindLastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string DefaultOutputFolder(const std::string& input) {
    size_t separator = FindLastSeparator(input);
    if (separator == std::string::npos) {
        return "wav";
    }
    return input.substr(0, separator) + kPathSeparator + "wav";
}

std::string TargetPath(const std::string& folder, const std::string& input) {
    std::string name = FileNameOf(input);
    if (name.find('.') == std::string::npos) {
        // With "out.d" as the folder, a bare "take" would be cut by the engine at the folder's
        // '.', leaving "out".
        name += ".wav";
    }
    return FolderWithSeparator(folder) + name;
}

std::string FolderWithSeparator(const std::string& folder) {
    if (folder.empty() || FindLastSeparator(folder) == folder.size() - 1) {
        return folder;
    }
    return folder + kPathSeparator;
}

int NumberWidth(int digits, size_t pieces) {
    if (digits == PieceRequest::kAutoDigits) {
        return PieceNumberWidth(static_cast<int64_t>(pieces));
    }
    return digits > 0 ? digits : kPieceNumberDigits;
}

std::string StemOf(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    // A '.' in front, as in ".take", starts no extension, so such a name is returned whole.
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string InsertBeforeExtension(const std::string& path, const std::string& tag) {
    size_t separator = FindLastSeparator(path);
    size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = path.rfind('.');
    // A '.' before the name belongs to a folder: "out.d/take" with the tag "a" gives
    // "out.d/take_a".
    if (dot == std::string::npos || dot <= nameStart) {
        return path + "_" + tag;
    }
    return path.substr(0, dot) + "_" + tag + path.substr(dot);
}
