#include "platform.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

const char kPathSeparator = '\\';

PathKind GetPathKind(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

bool MakeFolder(const char* path, std::string& reason) {
    if (_mkdir(path) == 0) {
        return true;
    }
    reason = ErrorText(errno);
    return false;
}

bool IsTerminal(FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

size_t FindLastSeparator(const std::string& path) {
    // In code page 932 the second byte of a character such as 0x95 0x5C is the code of '\'.
    size_t found = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/') {
            found = i;
        }
    }
    return found;
}

std::string ErrorText(int errorNumber) {
    if (errorNumber == ENOENT) {
        return "no such file or folder";
    }
    std::string text = std::strerror(errorNumber);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}
