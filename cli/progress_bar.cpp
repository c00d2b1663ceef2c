#include "progress_bar.h"

#include "utf8_text.h"

#include <algorithm>
#include <cstring>

std::string FormatProgressLine(const std::string& name, const char* phase, int64_t done, int64_t total,
                               bool asCount, int width) {
    total = std::max<int64_t>(total, 0);
    done = std::clamp<int64_t>(done, 0, total);
    char figure[48];
    if (asCount) {
        std::snprintf(figure, sizeof figure, " %lld/%lld", static_cast<long long>(done),
                      static_cast<long long>(total));
    } else {
        int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        std::snprintf(figure, sizeof figure, " %3d%%", percent);
    }
    std::string phaseText = std::string("  ") + phase;
    phaseText.resize(std::max<size_t>(phaseText.size(), 10), ' ');

    // Name, phase, " [", bar, "]", figure: give the bar 20 cells and the name what is left.
    const int barCells = 20;
    int fixed = static_cast<int>(phaseText.size()) + barCells + 3 + static_cast<int>(std::strlen(figure));
    int nameRoom = std::max(width - fixed, 0);
    std::string shownName = name;
    if (static_cast<int>(shownName.size()) > nameRoom) {
        shownName = nameRoom > 3 ? "..." + Utf8Tail(name, static_cast<size_t>(nameRoom - 3))
                                 : std::string(static_cast<size_t>(nameRoom), '.');
    }
    int64_t filled = total == 0 ? barCells : done * barCells / total;
    std::string line = shownName + phaseText + " [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(barCells - filled), '.') + "]" + figure;
    line.resize(static_cast<size_t>(std::max(width, 0)), ' ');
    return line;
}

ProgressBar::ProgressBar(FILE* stream_, bool enabled_, int width_)
    : stream(stream_), enabled(enabled_), width(width_) {}

void ProgressBar::Show(const std::string& name, const char* phase, int64_t done, int64_t total,
                       bool asCount) {
    if (!enabled) {
        return;
    }
    std::string line = FormatProgressLine(name, phase, done, total, asCount, width);
    if (line == lastLine) {
        return;
    }
    lastLine = line;
    std::fprintf(stream, "\r%s", line.c_str());
    std::fflush(stream);
}

void ProgressBar::Clear() {
    if (!enabled || lastLine.empty()) {
        return;
    }
    std::fprintf(stream, "\r%s\r", std::string(static_cast<size_t>(width), ' ').c_str());
    std::fflush(stream);
    lastLine.clear();
}
