#include "log_info.h"

#include "control_host.h"

#include <cstring>
#include <string>

namespace {

// EM_GETLINE copies at most this many bytes of a line.
constexpr int kLineCapacity = 512;

// Paints the main window at once, so that the log shows its new text while a long command
// keeps the thread busy.
void RepaintMainWindow() {
    const HWND mainWindow = GetHostMainWindow();
    // With a null window InvalidateRect would repaint every window on the desktop.
    if (mainWindow == nullptr) {
        return;
    }
    InvalidateRect(mainWindow, nullptr, FALSE);
    UpdateWindow(mainWindow);
}

// How many of the n bytes that EM_GETLINE gave are whole characters. A line longer than the
// buffer can be cut between the two bytes of a double-byte character, and the log must never
// end a line in half a character: the lone first byte is dropped. Wine leaves such a character
// out and still returns the full count, so an unwritten (zero) byte of the buffer ends the line
// as well.
size_t WholeCharacterBytes(const char* line, size_t n) {
    size_t i = 0;
    while (i < n) {
        const auto byte = static_cast<BYTE>(line[i]);
        if (byte == 0) {
            return i;
        }
        if (IsDBCSLeadByte(byte)) {
            if (i + 1 >= n || line[i + 1] == '\0') {
                return i;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    return n;
}

} // namespace

LogInfo::LogInfo(HWND parentWindow) : TextboxInfo(parentWindow) {
    kind = KindLog;
}

void LogInfo::Create(int32_t newTag, int32_t x, int32_t y, int32_t width, int32_t height, const char* text) {
    tag = newTag;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_READONLY |
                        ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE;
    hwnd = MakeWindow(0, "EDIT", text, style, x, y, width, height);
    SetFont(12, 400);
}

void LogInfo::SetLog(const char* text, bool redraw) {
    SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    if (redraw) {
        RepaintMainWindow();
    }
}

void LogInfo::SetLog(const char* text) {
    SetLog(text, false);
}

void LogInfo::AppendLog(const char* text, bool redraw) {
    if (text == nullptr) {
        text = "";
    }
    const auto limit = static_cast<size_t>(SendMessageA(hwnd, EM_GETLIMITTEXT, 0, 0));

    // The edit is rebuilt from its lines, each one followed by a line break, so the new text
    // always starts a line of its own.
    std::string working;
    const LRESULT count = SendMessageA(hwnd, EM_GETLINECOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
        char line[kLineCapacity] = {};
        const WORD capacity = kLineCapacity;
        memcpy(line, &capacity, sizeof(capacity));
        const LRESULT copied =
            SendMessageA(hwnd, EM_GETLINE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line));
        size_t n = copied < 0 ? 0 : static_cast<size_t>(copied);
        if (n > sizeof(line)) {
            n = sizeof(line);
        }
        working.append(line, WholeCharacterBytes(line, n));
        working.append("\r\n");
    }
    working.append(text);

    // Keep under the text limit by dropping the oldest bytes.
    if (limit > 0 && working.size() >= limit) {
        working.erase(0, working.size() - (limit - 1));
    }
    SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(working.c_str()));
    if (redraw) {
        RepaintMainWindow();
    }
}
