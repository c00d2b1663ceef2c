#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One line of progress: "take.wav  scanning [#######.............]  35%" while frames are
// scanned, "take.wav  writing  [###.................]   3/40" while pieces are written.
// Exactly `width` bytes, and no more columns on a terminal. Where it is narrow the name is
// shortened from the left, then the bar narrows and goes, then the phase, then the name; the
// figure stays longest.
std::string FormatProgressLine(const std::string& name, const char* phase, int64_t done, int64_t total,
                               bool asCount, int width);

// Several inputs at once on one line: "a.wav 35%  b.wav 3/40  c.wav 80%", cut to `width`.
std::string FormatProgressLines(const std::vector<std::string>& entries, int width);

// Redraws that line on a terminal with a carriage return; does nothing when disabled, so the
// caller need not test whether standard error is a terminal. Inputs cut at once each have an
// entry, shown side by side; it may be called from any thread.
class ProgressBar {
public:
    // `columns`: the width of the terminal; 0 to ask the terminal at every redraw, so that the
    // line follows a window the user resizes. The line takes one column less than there are.
    ProgressBar(FILE* stream, bool enabled, int columns = 0);

    void Show(const std::string& name, const char* phase, int64_t done, int64_t total, bool asCount);
    // The input `name` has nothing more to show.
    void Done(const std::string& name);
    // Blanks the line so that the next message starts on a clean one.
    void Clear();

private:
    struct Entry {
        const char* phase;
        int64_t done;
        int64_t total;
        bool asCount;
    };
    void Draw();
    int LineWidth() const;

    FILE* stream;
    bool enabled;
    int columns;
    std::string lastLine;
    std::mutex mutex;
    std::vector<std::pair<std::string, Entry>> entries;
};
