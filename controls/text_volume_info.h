#pragma once

#include "textbox_info.h"

// A right-aligned box for a level in dB: when it loses the focus its text becomes its number,
// clamped to the range, with two decimals.
class TextVolumeInfo : public TextboxInfo {
public:
    explicit TextVolumeInfo(HWND parentWindow = nullptr);
    ~TextVolumeInfo() override;
    using TextboxInfo::Create;
    void Create(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const char* text) override;
    int32_t OnEvent(int32_t code, WPARAM wParam, LPARAM lParam) override;
    // Shows value clamped to [minValue, maxValue] as "%.2f".
    virtual void SetValue(float value);
    // The number the first line begins with, 0 when it begins with none.
    virtual float GetValue();
    // Does not reformat the text shown.
    virtual void SetRange(float min, float max);
    virtual void Reparse();

    float minValue = 0.0f;
    float maxValue = 0.0f;
};
