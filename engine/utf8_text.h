#pragma once

#include <cstddef>
#include <string>

// File names are bytes; where the command line shows them (the progress bar, the plot) they are
// taken as UTF-8, as POSIX systems hold them.

// The last `bytes` bytes of `text` or fewer, starting at a character, never inside one.
std::string Utf8Tail(const std::string& text, size_t bytes);

// The first `bytes` bytes of `text` or fewer, ending where a character ends.
std::string Utf8Head(const std::string& text, size_t bytes);

// `text` with every byte that is not part of a well-formed UTF-8 character, and every control
// character XML forbids, replaced by U+FFFD, so that an SVG document holding it stays valid.
std::string ValidUtf8ForXml(const std::string& text);
