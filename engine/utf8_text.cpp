/*
 * Cuts and repairs byte strings at UTF-8 character boundaries. The two cutting functions only skip
 * continuation bytes and rely on the text being well formed, while the XML one decodes each
 * character in full and so accepts arbitrary bytes.
 */
#include "utf8_text.h"

#include <cstdint>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed character at `at`, or 0: no overlong forms, no surrogates, nothing
// past U+10FFFF.
size_t CharacterLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    uint32_t code;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 could only start overlong forms, so the overlong test below needs no
        // two-byte case.
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(at + i))) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

} // namespace

std::string Utf8Tail(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    size_t start = text.size() - bytes;
    // Moving forward keeps the tail within the limit; it comes out empty when the last character
    // alone is longer than `bytes`.
    while (start < text.size() && IsContinuation(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    return text.substr(start);
}

std::string ValidUtf8ForXml(const std::string& text) {
    std::string valid;
    for (size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const size_t length = CharacterLength(text, at);
        if (length == 0 || (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')) {
            valid += kReplacement;
            // Only one byte is skipped, so a valid character right after a broken sequence is
            // kept; a cut-off E2 82 gives two replacements.
            ++at;
            continue;
        }
        valid.append(text, at, length);
        at += length;
    }
    return valid;
}

std::string Utf8Head(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    // Back off over continuation bytes (10xxxxxx) so that the cut falls before a character.
    size_t end = bytes;
    // `text[end]` is the first byte dropped, and exists because the text is longer than `bytes`.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}
