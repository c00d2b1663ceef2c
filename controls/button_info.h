#pragma once

#include "control_item.h"

// A push button; its clicks reach the handlers registered for code 0 (BN_CLICKED).
class ButtonInfo : public ControlItem {
public:
    explicit ButtonInfo(HWND parentWindow = nullptr);
    ~ButtonInfo() override;
    using ControlItem::Create;
    void Create(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const char* text) override;
    void AddHandler(int32_t code, EventHandler handler) override;
};
