#include "progress_bar.h"

#include "utf8_text.h"

#include <algorithm>
#include <cstdio>

namespace {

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
    total = std::max<int64_t>(total, 0);
    done = std::clamp<int64_t>(done, 0, total);
    const std::string figure = " " + Figure(done, total, asCount, 3);
    std::string phaseText = std::string("  ") + phase;
    phaseText.resize(std::max<size_t>(phaseText.size(), 10), ' ');

    // Name, phase, " [", bar, "]", figure: give the bar 20 cells and the name what is left.
    const int barCells = 20;
    int fixed = static_cast<int>(phaseText.size()) + barCells + 3 + static_cast<int>(figure.size());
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

ProgressBar::ProgressBar(FILE* stream_, bool enabled_, int width_)
    : stream(stream_), enabled(enabled_), width(width_) {}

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
    std::fprintf(stream, "\r%s\r", std::string(static_cast<size_t>(width), ' ').c_str());
    std::fflush(stream);
    lastLine.clear();
}
