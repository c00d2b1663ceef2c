#include "label_info.h"

#include <cstring>

LabelInfo::LabelInfo(HWND parentWindow) : ControlItem(parentWindow) {
    kind = KindLabel;
}

LabelInfo::~LabelInfo() = default;

void LabelInfo::Create(int32_t newTag, int32_t x, int32_t y, int32_t width, int32_t height,
                       const char* text) {
    if (text == nullptr) {
        text = "";
    }
    tag = newTag;
    hwnd = MakeWindow(0, "STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT, x, y, width, height);
    // The caption keeps its terminating zero: a longer text is cut to 511 bytes.
    const size_t length = strnlen(text, sizeof(caption) - 1);
    memcpy(caption, text, length);
    caption[length] = '\0';
    SetFont(12, 400);
}
