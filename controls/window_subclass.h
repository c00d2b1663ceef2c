#pragma once

#include <windows.h>

// The toolkit keeps a subclassed window's previous procedure in the window's own user-data
// slot. The slot is pointer-sized: a 32-bit window long would cut a 64-bit procedure address.
void InstallSubclass(HWND window, WNDPROC procedure);
LRESULT CallPreviousProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
