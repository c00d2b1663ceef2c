#include "text_volume_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kTextCapacity = 512;

// The number the box's first line begins with (leading white space skipped, the rest of the
// line ignored), 0 when it begins with none.
float ParseFirstLine(HWND edit) {
    char line[kTextCapacity] = {};
    const WORD capacity = kTextCapacity;
    memcpy(line, &capacity, sizeof(capacity));
    const LRESULT copied = SendMessageA(edit, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line));
    // A full buffer has no room for the terminating zero: the line is read as its first 511
    // characters.
    size_t n = copied < 0 ? 0 : static_cast<size_t>(copied);
    if (n > kTextCapacity - 1) {
        n = kTextCapacity - 1;
    }
    line[n] = '\0';
    return std::strtof(line, nullptr);
}

} // namespace

TextVolumeInfo::TextVolumeInfo(HWND parentWindow) : TextboxInfo(parentWindow) {
    kind = KindTextVolume;
}

TextVolumeInfo::~TextVolumeInfo() = default;

void TextVolumeInfo::Create(int32_t newTag, int32_t x, int32_t y, int32_t width, int32_t height,
                            const char* text) {
    tag = newTag;
    hwnd = MakeWindow(0, "EDIT", text, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_RIGHT, x, y, width,
                      height);
    SetFont(12, 400);
}

int32_t TextVolumeInfo::OnEvent(int32_t code, WPARAM, LPARAM) {
    // The text is tidied when the user leaves the box, not while typing.
    if (code == EN_KILLFOCUS) {
        SetValue(ParseFirstLine(hwnd));
        Reparse();
    }
    return 0;
}

void TextVolumeInfo::SetValue(float value) {
    // The lower bound first: with minValue above maxValue the box shows maxValue.
    const float atLeastMin = minValue > value ? minValue : value;
    const float clamped = maxValue < atLeastMin ? maxValue : atLeastMin;
    char text[kTextCapacity];
    snprintf(text, sizeof(text), "%.2f", static_cast<double>(clamped));
    SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

float TextVolumeInfo::GetValue() {
    return ParseFirstLine(hwnd);
}

void TextVolumeInfo::SetRange(float min, float max) {
    minValue = min;
    maxValue = max;
}

void TextVolumeInfo::Reparse() {
    GetValue();
}
