#pragma once

#include "window_info.h"

#include <windows.h>

#include <cstdint>
#include <memory>

// Client size of the main window, in pixels.
constexpr int32_t kClientWidth = 380;
constexpr int32_t kClientHeight = 440;

// Connects the parts of the program: the toolkit's host (main window, instance, the window
// procedure group boxes hand their notifications to), the engine's pump and progress hooks and
// the way it puts its pieces in place.
// Must run before any control is made.
void InstallProgramHooks();

// Registers the class "Windows", creates the fixed-size main window and shows it. The record
// has no window (hwnd null) when the class could not be registered or the window not made.
std::shared_ptr<WindowInfo> CreateMainWindow(int32_t width, int32_t height, HINSTANCE instance,
                                             int showCommand);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Start-up up to the message loop: hooks, main window, its publication in mainWindow and the
// form. Returns null, having published nothing, when there is no window to run.
std::shared_ptr<WindowInfo> StartProgram(HINSTANCE instance, int showCommand);

// Runs until the window has been destroyed. Returns the exit code: that of the quit message,
// 0 when the loop ends on the record's closing flag (a pump may have taken the quit message).
int RunMessageLoop(const WindowInfo& window, HACCEL accelerators);

// The whole program: what wWinMain does.
int RunProgram(HINSTANCE instance, int showCommand);
