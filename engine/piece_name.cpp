#include "piece_name.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The text before the number: `path` up to its last '.', then "_". No code page logic is needed
// for the last '.': in code page 932 and in UTF-8 no byte of a double-byte character equals '.'.
std::string NumberPrefix(const std::string& path) {
    return path.substr(0, path.rfind('.')) + "_";
}

constexpr char kPieceExtension[] = ".wav";
constexpr size_t kPieceExtensionLength = sizeof kPieceExtension - 1;

} // namespace

std::string PieceName(const std::string& path, int64_t number, int digits) {
    // 20 digits hold any 64-bit number; a wider field would only pad it.
    digits = std::clamp(digits, 1, 20);
    char numbered[48];
    std::snprintf(numbered, sizeof numbered, "%0*lld%s", digits, static_cast<long long>(number),
                  kPieceExtension);
    return NumberPrefix(path) + numbered;
}

int PieceNumberWidth(int64_t largest) {
    int digits = 1;
    for (; largest >= 10; largest /= 10) {
        ++digits;
    }
    return digits;
}

bool IsPieceName(const std::string& path, const std::string& name, int64_t& number) {
    const std::string prefix = NumberPrefix(path);
    if (name.size() <= prefix.size() + kPieceExtensionLength || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - kPieceExtensionLength, kPieceExtensionLength, kPieceExtension) != 0) {
        return false;
    }
    const size_t end = name.size() - kPieceExtensionLength;
    int64_t value = 0;
    for (size_t at = prefix.size(); at < end; ++at) {
        const char c = name[at];
        if (c < '0' || c > '9') {
            return false;
        }
        const int digit = c - '0';
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    number = value;
    return true;
}
