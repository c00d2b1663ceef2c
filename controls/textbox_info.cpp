#include "textbox_info.h"

#include "control_list.h"
#include "window_subclass.h"

TextboxInfo::TextboxInfo(HWND parentWindow) : ControlItem(parentWindow) {
    kind = KindTextbox;
}

TextboxInfo::~TextboxInfo() = default;

void TextboxInfo::Create(int32_t newTag, int32_t x, int32_t y, int32_t width, int32_t height,
                         const char* text) {
    CreateEdit(newTag, x, y, width, height, text, 0);
}

int32_t TextboxInfo::OnEvent(int32_t code, WPARAM wParam, LPARAM lParam) {
    // The edit's events are not the program's business: they go to the default procedure as
    // message numbers of the edit's own window, where none of them has an effect.
    return static_cast<int32_t>(DefWindowProcA(hwnd, static_cast<UINT>(code), wParam, lParam));
}

void TextboxInfo::AddHandler(int32_t code, EventHandler handler) {
    ControlItem::AddHandler(code, handler);
}

void TextboxInfo::CreateEdit(int32_t newTag, int32_t x, int32_t y, int32_t width, int32_t height,
                             const char* text, uint32_t extraStyle) {
    tag = newTag;
    const DWORD style = extraStyle | WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    hwnd = MakeWindow(0, "EDIT", text, style, x, y, width, height);
    InstallSubclass(hwnd, EditWndProc);
    SetFont(12, 400);
}

int32_t TextboxInfo::SetText(const char* text) {
    return static_cast<int32_t>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int32_t TextboxInfo::GetText(char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    return static_cast<int32_t>(
        SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

LRESULT CALLBACK EditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN) {
        ControlItem* control = GetControlList().FindByHwnd(window);
        if (control != nullptr) {
            control->OnEvent(WM_KEYDOWN, wParam, lParam);
        }
    }
    // Every key still reaches the edit, so typing works as usual.
    return CallPreviousProc(window, message, wParam, lParam);
}
