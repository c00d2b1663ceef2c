#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// One line of progress: "take.wav  scanning [#######.............]  35%" while frames are
// scanned, "take.wav  writing  [###.................]   3/40" while pieces are written.
// Exactly `width` characters; the name is shortened from the left when it does not fit.
std::string FormatProgressLine(const std::string& name, const char* phase, int64_t done, int64_t total,
                               bool asCount, int width);

// Redraws that line on a terminal with a carriage return; does nothing when disabled, so the
// caller need not test whether standard error is a terminal.
class ProgressBar {
public:
    ProgressBar(FILE* stream, bool enabled, int width = 72);

    void Show(const std::string& name, const char* phase, int64_t done, int64_t total, bool asCount);
    // Blanks the line so that the next message starts on a clean one.
    void Clear();

private:
    FILE* stream;
    bool enabled;
    int width;
    std::string lastLine;
};
