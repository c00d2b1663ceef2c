#pragma once

#include "textbox_info.h"

// The read-only multi-line status box. It grows line by line and keeps under the edit's text
// limit by dropping its oldest bytes.
class LogInfo : public TextboxInfo {
public:
    explicit LogInfo(HWND parentWindow = nullptr);
    using TextboxInfo::Create;
    void Create(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const char* text) override;
    // Replaces the text; with redraw the main window is painted at once.
    virtual void SetLog(const char* text, bool redraw);
    virtual void SetLog(const char* text);
    // Adds text as a new last line.
    virtual void AppendLog(const char* text, bool redraw);
};
