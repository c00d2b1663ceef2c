/*
 * Makes a native push button in two steps: construction sets its kind, Create its window and font.
 */
#include "button_info.h"

ButtonInfo::ButtonInfo(HWND parentWindow) : ControlItem(parentWindow) {
    kind = KindButton;
}

ButtonInfo::~ButtonInfo() = default;

void ButtonInfo::Create(int32_t newTag, int32_t x, int32_t y, int32_t width, int32_t height,
                        const char* text) {
    tag = newTag;
    hwnd = MakeWindow(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, y, width,
                      height);
    // Runs after MakeWindow because SetFont messages only an existing window.
    SetFont(12, 400);
}

void ButtonInfo::AddHandler(int32_t code, EventHandler handler) {
    ControlItem::AddHandler(code, handler);
}
