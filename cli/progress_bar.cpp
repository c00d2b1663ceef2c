#include "progress_bar.h"

#include "platform.h"
#include "utf8_text.h"

#include <algorithm>
#include <cstdio>

namespace {

// The bar's cells where there is room, and the fewest it is drawn with.
constexpr int kBarCells = 20;
constexpr int kNarrowestBar = 5;
// The line where the terminal's width is not known.
constexpr int kUnknownWidth = 72;

// "3/40" for a count; for a share, "35%" with the number `percentWidth` wide.
std::string Figure(int64_t done, int64_t total, bool asCount, int percentWidth) {
    total = std::max<int64_t>(total, 0);
    done = std::clamp<int64_t>(done, 0, total);
    char figure[48];
    if (asCount) {
        std::snprintf(figure, sizeof figure, "%lld/%lld", static_cast<long long>(done),
                      static_cast<long long>(total));
    } else {
        std::snprintf(figure, sizeof figure, "%*d%%", percentWidth,
                      total == 0 ? 100 : static_cast<int>(done * 100 / total));
    }
    return figure;
}

} // namespace

std::string FormatProgressLine(const std::string& name, const char* phase, int64_t done, int64_t total,
                               bool asCount, int width) {
    width = std::max(width, 0);
    total = std::max<int64_t>(total, 0);
    done = std::clamp<int64_t>(done, 0, total);
    std::string figure = " " + Figure(done, total, asCount, 3);
    std::string phaseText = std::string("  ") + phase;
    phaseText.resize(std::max<size_t>(phaseText.size(), 10), ' ');

    // Name, phase, " [", bar, "]", figure. The name keeps this much before the bar gives way.
    const int nameWanted = std::min(static_cast<int>(name.size()), 12);
    const auto rest = [&](int cells, bool withPhase) {
        return (withPhase ? static_cast<int>(phaseText.size()) : 0) + (cells > 0 ? cells + 3 : 0) +
               static_cast<int>(figure.size());
    };
    int cells = kBarCells;
    while (cells > 0 && width - rest(cells, true) < nameWanted) {
        cells = cells > kNarrowestBar ? cells - 1 : 0;
    }
    const bool withPhase = cells > 0 || width - rest(0, true) >= nameWanted;
    const int nameRoom = width - rest(cells, withPhase);
    std::string shownName = name;
    if (static_cast<int>(shownName.size()) > nameRoom) {
        // "..." and a stub of two or three letters tell nothing; then no name at all.
        shownName = nameRoom >= 6 ? "..." + Utf8Tail(name, static_cast<size_t>(nameRoom - 3)) : std::string();
    }
    std::string line = shownName + (withPhase ? phaseText : std::string());
    if (cells > 0) {
        const int64_t filled = total == 0 ? cells : done * cells / total;
        line += " [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(cells - filled), '.') + "]";
    }
    line += figure;
    if (shownName.empty()) {
        line.erase(0, line.find_first_not_of(' '));
    }
    // What is left past the width is ASCII: the name was fitted by characters above.
    line.resize(static_cast<size_t>(width), ' ');
    return line;
}

std::string FormatProgressLines(const std::vector<std::string>& entries, int width) {
    std::string line;
    for (const std::string& entry : entries) {
        line += (line.empty() ? "" : "  ") + entry;
    }
    const size_t room = static_cast<size_t>(std::max(width, 0));
    if (line.size() > room) {
        line = Utf8Head(line, room);
    }
    line.resize(room, ' ');
    return line;
}

ProgressBar::ProgressBar(FILE* stream_, bool enabled_, int columns_)
    : stream(stream_), enabled(enabled_), columns(columns_) {}

int ProgressBar::LineWidth() const {
    const int known = columns > 0 ? columns : TerminalColumns(stream);
    // A character in the last column leaves the cursor waiting to wrap, and on some terminals
    // wraps at once: the carriage return would then go back to the start of a new line.
    return known > 0 ? known - 1 : kUnknownWidth;
}

void ProgressBar::Show(const std::string& name, const char* phase, int64_t done, int64_t total,
                       bool asCount) {
    if (!enabled) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    const Entry entry{phase, done, total, asCount};
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
    if (found == entries.end()) {
        entries.emplace_back(name, entry);
    } else {
        found->second = entry;
    }
    Draw();
}

void ProgressBar::Done(const std::string& name) {
    if (!enabled) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; }),
        entries.end());
}

void ProgressBar::Draw() {
    const int width = LineWidth();
    std::string line;
    if (entries.size() == 1) {
        const auto& only = entries.front();
        line = FormatProgressLine(only.first, only.second.phase, only.second.done, only.second.total,
                                  only.second.asCount, width);
    } else {
        std::vector<std::string> shown;
        for (const auto& e : entries) {
            shown.push_back(e.first + " " + Figure(e.second.done, e.second.total, e.second.asCount, 0));
        }
        line = FormatProgressLines(shown, width);
    }
    if (line == lastLine) {
        return;
    }
    lastLine = line;
    std::fprintf(stream, "\r%s", line.c_str());
    std::fflush(stream);
}

void ProgressBar::Clear() {
    if (!enabled) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (lastLine.empty()) {
        return;
    }
    // No wider than the terminal is now: a window made narrower since would wrap the blanks.
    const size_t blanks = std::min(lastLine.size(), static_cast<size_t>(std::max(LineWidth(), 0)));
    std::fprintf(stream, "\r%s\r", std::string(blanks, ' ').c_str());
    std::fflush(stream);
    lastLine.clear();
}
