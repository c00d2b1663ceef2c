/*
 * Creates, on first request, one top-level window for control tests and installs it as the control
 * host, so messages reach its procedure both from Windows and through that host. The procedure
 * logs command, notify and drop messages, counts paints, and hands commands and notifications to
 * the control whose id they carry. Log and count build up over the whole process until cleared, so
 * a test clears them before the step it measures.
 */
#include "test_host_window.h"

#include "control_host.h"
#include "control_list.h"

namespace {

std::vector<ReceivedMessage> received;
int paintCount = 0;
HWND host = nullptr;

HWND HostHandle() {
    return host;
}

HINSTANCE ModuleInstance() {
    return GetModuleHandleA(nullptr);
}

} // namespace

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        // Logged before the lookup, so a message whose id matches no control is still recorded.
        received.push_back({window, message, wParam, lParam});
        ControlItem* control = GetControlList().FindById(LOWORD(wParam));
        if (control != nullptr) {
            // The low word is the id, the high word the event: wParam 0x00050064 gives control 100
            // event 5.
            control->OnEvent(HIWORD(wParam), wParam, lParam);
        }
        return kHostResult;
    }
    case WM_NOTIFY: {
        received.push_back({window, message, wParam, lParam});
        ControlItem* control = GetControlList().FindById(LOWORD(wParam));
        if (control != nullptr) {
            control->OnEvent(WM_NOTIFY, wParam, lParam);
        }
        return kHostResult;
    }
    case WM_DROPFILES:
        received.push_back({window, message, wParam, lParam});
        return kHostResult;
    case WM_PAINT:
        ++paintCount;
        // Default handling validates the window; without it WM_PAINT would keep coming and
        // PumpPending would never finish.
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND HostWindow() {
    if (host != nullptr) {
        return host;
    }
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = ModuleInstance();
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // A system colour used as a class brush must be passed as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
    windowClass.lpszClassName = "PelverinTestHost";
    RegisterClassA(&windowClass);
    host = CreateWindowExA(0, "PelverinTestHost", "test host", WS_OVERLAPPEDWINDOW, 0, 0, 480, 480, nullptr,
                           nullptr, ModuleInstance(), nullptr);
    ShowWindow(host, SW_SHOW);
    UpdateWindow(host);
    SetForegroundWindow(host);

    ControlHost controlHost;
    controlHost.mainWindow = HostHandle;
    controlHost.instance = ModuleInstance;
    controlHost.mainWindowProc = HostWindowProc;
    SetControlHost(controlHost);
    PumpPending();
    return host;
}

// Refers to the live log: later messages extend it and ClearReceived empties it.
const std::vector<ReceivedMessage>& Received() {
    return received;
}

int PaintCount() {
    return paintCount;
}

void ClearReceived() {
    received.clear();
    paintCount = 0;
}

void PumpPending() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
