/*
 * Holds the state and default behaviour that control wrappers share. Construction only assigns the
 * child id and parent; a derived Create calls MakeWindow for the native window, and SetFont and
 * SetBounds then act on its handle. OnEvent runs what AddHandler gathered.
 */
#include "control_item.h"

#include "control_host.h"

int32_t ControlItem::creationCount = 0;

ControlItem::ControlItem(HWND parentWindow) : parent(parentWindow) {
    // The first control gets 100, the second 101; the destructor leaves the count alone, so a
    // destroyed control's number is not reused.
    childId = 100 + creationCount;
    ++creationCount;
}

ControlItem::~ControlItem() {
    // DeleteObject of a null handle fails harmlessly, so a control that never made a font
    // needs no test here.
    DeleteObject(font);
}

HWND ControlItem::GetHwnd() {
    return hwnd;
}

HWND ControlItem::GetParentHwnd() {
    if (parent != nullptr) {
        return parent;
    }
    return GetHostMainWindow();
}

void ControlItem::AddHandler(int32_t code, EventHandler handler) {
    handlers.push_back(HandlerEntry{code, handler});
}

bool ControlItem::WantsPaint() {
    return false;
}

void ControlItem::Create(int32_t newTag, int32_t, int32_t, int32_t, int32_t, const char*) {
    tag = newTag;
}

void ControlItem::Create(int32_t newTag, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Dispatches virtually, so a derived class that overrides only the longer form still makes its
    // window here, with empty text.
    Create(newTag, x, y, width, height, "");
}

bool ControlItem::IsEnabled() {
    return enabled;
}

void ControlItem::SetEnabledFlag(bool enable) {
    enabled = enable;
}

void ControlItem::SetFont(int32_t height, int32_t weight) {
    if (font != nullptr) {
        DeleteObject(font);
    }
    font = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, nullptr);
    if (hwnd != nullptr) {
        SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    }
}

RECT* ControlItem::GetRect() {
    return &rect;
}

void ControlItem::SetBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
    rect.left = x;
    rect.top = y;
    rect.right = x + width;
    rect.bottom = y + height;
    // With no flags set, the null second argument means HWND_TOP, so a move also raises the
    // control above its siblings.
    SetWindowPos(hwnd, nullptr, x, y, width, height, 0);
}

// Both place the window as the base SetBounds does, whatever a derived class makes of SetBounds.
void ControlItem::MoveTo(int32_t x, int32_t y) {
    // The size is derived from the stored edges: left 10, top 20, right 110, bottom 45 stays 100
    // by 25 at the new place.
    ControlItem::SetBounds(x, y, rect.right - rect.left, rect.bottom - rect.top);
}

void ControlItem::Resize(int32_t width, int32_t height) {
    ControlItem::SetBounds(rect.left, rect.top, width, height);
}

int32_t ControlItem::OnEvent(int32_t code, WPARAM wParam, LPARAM lParam) {
    for (const HandlerEntry& entry : handlers) {
        if (entry.code == code) {
            // Nothing reads the vector after this call, so a handler may itself add handlers even
            // if that reallocates the storage.
            entry.handler(this, code, wParam, lParam);
            break;
        }
    }
    return 0;
}

void ControlItem::Paint() {}

HWND ControlItem::MakeWindow(DWORD extendedStyle, const char* className, const char* text, DWORD style,
                             int32_t x, int32_t y, int32_t width, int32_t height) {
    return CreateWindowExA(extendedStyle, className, text, style, x, y, width, height, GetParentHwnd(),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(childId)), GetHostInstance(),
                           nullptr);
}
