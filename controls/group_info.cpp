#include "group_info.h"

#include "control_host.h"
#include "control_list.h"
#include "window_subclass.h"

#include <shellapi.h>

GroupInfo::GroupInfo(HWND parentWindow) : ControlItem(parentWindow) {
    kind = KindGroup;
}

GroupInfo::~GroupInfo() = default;

void GroupInfo::Create(int32_t newTag, int32_t x, int32_t y, int32_t width, int32_t height,
                       const char* text) {
    createdX = x;
    createdY = y;
    createdWidth = width;
    createdHeight = height;
    tag = newTag;
    hwnd = MakeWindow(WS_EX_ACCEPTFILES, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_GROUPBOX, x,
                      y, width, height);
    InstallSubclass(hwnd, GroupWndProc);
    DragAcceptFiles(hwnd, TRUE);
    SetFont(12, 400);
}

int32_t GroupInfo::SetText(const char* text) {
    return static_cast<int32_t>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

LRESULT CALLBACK GroupWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_DROPFILES: {
        // The controls inside the box are its children, so their notifications land here; the
        // main window handles them as if they had been sent to it.
        const WNDPROC mainWindowProc = GetControlHost().mainWindowProc;
        if (mainWindowProc == nullptr) {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        return CallWindowProcA(mainWindowProc, window, message, wParam, lParam);
    }
    case WM_KEYDOWN: {
        ControlItem* control = GetControlList().FindById(LOWORD(wParam));
        if (control != nullptr) {
            control->OnEvent(WM_KEYDOWN, wParam, lParam);
        }
        return 0;
    }
    case WM_VSCROLL:
    case WM_MOUSEMOVE: {
        ControlItem* control = GetControlList().FindByHwnd(reinterpret_cast<HWND>(lParam));
        if (control != nullptr) {
            control->OnEvent(static_cast<int32_t>(message), wParam, lParam);
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        // A label in a group draws its text on the button face and fills nothing, so the box's
        // frame behind it stays as the box painted it.
        ControlItem* control = GetControlList().FindByHwnd(reinterpret_cast<HWND>(lParam));
        if (control != nullptr && control->kind == KindLabel) {
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        return 0;
    }
    case WM_USER: {
        ControlItem* control = GetControlList().FindById(LOWORD(wParam));
        if (control != nullptr) {
            control->OnEvent(HIWORD(wParam), wParam, lParam);
        }
        return 0;
    }
    default:
        return CallPreviousProc(window, message, wParam, lParam);
    }
}
