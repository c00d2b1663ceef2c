#pragma once

#include <windows.h>

#include <vector>

// A top-level window that stands in for the program's main window: the controls' default
// parent, the target of the log's repaint and the procedure that group boxes pass their
// notifications to. It routes WM_COMMAND and WM_NOTIFY to the controls as the program does and
// records what it receives.
struct ReceivedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The result the host procedure gives for WM_COMMAND, WM_NOTIFY and WM_DROPFILES, so that a
// test can see it came back through a group box.
constexpr LRESULT kHostResult = 0x5EED;

// Makes the window (shown and in the foreground) and installs it as the control host on the
// first call.
HWND HostWindow();
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_COMMAND, WM_NOTIFY and WM_DROPFILES received since the last ClearReceived.
const std::vector<ReceivedMessage>& Received();
int PaintCount();
void ClearReceived();

// Dispatches whatever is queued for the thread.
void PumpPending();
