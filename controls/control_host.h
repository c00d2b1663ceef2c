#pragma once

#include <windows.h>

// What the toolkit needs from the program that hosts its controls. The program installs it
// at start-up, before any control is created.
struct ControlHost {
    HWND (*mainWindow)() = nullptr;    // the main window, null while it does not exist
    HINSTANCE (*instance)() = nullptr; // the module instance passed to every control
    WNDPROC mainWindowProc = nullptr;  // where GroupWndProc hands WM_COMMAND/WM_NOTIFY/WM_DROPFILES
};

void SetControlHost(const ControlHost& host);
const ControlHost& GetControlHost();

// The host's answers, null while the host (or the member asked for) is missing.
HWND GetHostMainWindow();
HINSTANCE GetHostInstance();
