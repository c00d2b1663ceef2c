/*
 * Swaps a window's procedure and hands messages on to the replaced one, which both functions reach
 * through the user-data slot.
 */
#include "window_subclass.h"

void InstallSubclass(HWND window, WNDPROC procedure) {
    const LONG_PTR previous = SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    SetWindowLongPtrA(window, GWLP_USERDATA, previous);
}

LRESULT CallPreviousProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (previous == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // The saved value may be a handle, not a callable address; CallWindowProcA accepts both.
    return CallWindowProcA(previous, window, message, wParam, lParam);
}
