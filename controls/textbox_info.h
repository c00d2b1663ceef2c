#pragma once

#include "control_item.h"

#include <cstdint>

// A single-line edit box. Its events go to the edit's default procedure, never to handlers.
class TextboxInfo : public ControlItem {
public:
    explicit TextboxInfo(HWND parentWindow = nullptr);
    ~TextboxInfo() override;
    using ControlItem::Create;
    // CreateEdit with no extra style.
    void Create(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const char* text) override;
    int32_t OnEvent(int32_t code, WPARAM wParam, LPARAM lParam) override;
    void AddHandler(int32_t code, EventHandler handler) override;
    // Makes the edit with extraStyle added and subclasses it with EditWndProc.
    virtual void CreateEdit(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height,
                            const char* text, uint32_t extraStyle);
    // The result of WM_SETTEXT: nonzero when the text was set.
    virtual int32_t SetText(const char* text);
    // Copies at most size - 1 characters and a zero; returns the characters copied.
    virtual int32_t GetText(char* buffer, int32_t size);
};

LRESULT CALLBACK EditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
