#include "platform.h"

#include <cctype>
#include <cerrno>
#include <cstring>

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
