#include "platform.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

const char kPathSeparator = '/';

PathKind GetPathKind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) {
        return PathKind::Missing;
    }
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
}

bool MakeFolder(const char* path, std::string& reason) {
    if (mkdir(path, 0777) == 0) {
        return true;
    }
    reason = ErrorText(errno);
    return false;
}

bool IsTerminal(FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

size_t FindLastSeparator(const std::string& path) {
    return path.rfind('/');
}

std::string ErrorText(int errorNumber) {
    // ENOENT's system text says "directory", which reads oddly next to our messages.
    if (errorNumber == ENOENT) {
        return "no such file or folder";
    }
    std::string text = std::strerror(errorNumber);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}
