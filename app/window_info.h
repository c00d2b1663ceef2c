#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

// The record of the program's only top-level window.
struct WindowInfo {
    int32_t initialWidth = 0;
    int32_t initialHeight = 0;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    HINSTANCE instance = nullptr;
    HWND hwnd = nullptr;
    // Taken once when the window is made and held for the life of the program, on purpose: the
    // window's record has always held it, though nothing draws with it.
    HDC hdc = nullptr;
    // Set when the window is destroyed; ends the message loop.
    bool closing = false;
};

// Empty until start-up publishes the record of the new window.
extern std::shared_ptr<WindowInfo> mainWindow;
