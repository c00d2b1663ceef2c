#pragma once

#include "control_item.h"

// A group box. The controls placed inside it are its children, so it passes their
// notifications and the files dropped on it on to the main window's procedure.
class GroupInfo : public ControlItem {
public:
    explicit GroupInfo(HWND parentWindow = nullptr);
    ~GroupInfo() override;
    using ControlItem::Create;
    void Create(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const char* text) override;
    virtual int32_t SetText(const char* text);

    // The bounds given to Create, kept on purpose although nothing reads them: the group box's
    // record has always carried them.
    int32_t createdX = 0;
    int32_t createdY = 0;
    int32_t createdWidth = 0;
    int32_t createdHeight = 0;
};

LRESULT CALLBACK GroupWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
