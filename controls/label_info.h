#pragma once

#include "control_item.h"

// Static text, left-aligned.
class LabelInfo : public ControlItem {
public:
    explicit LabelInfo(HWND parentWindow = nullptr);
    ~LabelInfo() override;
    using ControlItem::Create;
    void Create(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const char* text) override;

    // The text given to Create, cut to 511 bytes.
    char caption[512] = {};
};
