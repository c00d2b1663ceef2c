#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

class ControlItem;
class ControlList;

// What kind of native control a wrapper holds; only the group box procedure looks at it.
enum ControlKind : int32_t {
    KindButton = 3,
    KindTextbox = 5,
    KindLog = 6,
    KindTextVolume = 8,
    KindLabel = 9,
    KindGroup = 11,
};

// A plain function called with the control whose OnEvent runs and the message parameters as
// the window procedure received them.
using EventHandler = void (*)(ControlItem* control, int32_t code, WPARAM wParam, LPARAM lParam);

struct HandlerEntry {
    int32_t code;
    EventHandler handler;
};

// Base of every control wrapper: one native child window, its place, its two numbers (the
// child id that routes notifications and the tag the program looks controls up by), its font
// and its event handlers.
class ControlItem {
public:
    explicit ControlItem(HWND parentWindow = nullptr);
    ControlItem(const ControlItem&) = delete;
    ControlItem& operator=(const ControlItem&) = delete;

    virtual ~ControlItem();
    virtual HWND GetHwnd();
    // The given parent, else the host's main window (null while there is none).
    virtual HWND GetParentHwnd();
    virtual void AddHandler(int32_t code, EventHandler handler);
    // Kept on purpose in the virtual table, in its place, though no control overrides it.
    virtual bool WantsPaint();
    virtual void Create(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height, const char* text);
    virtual void Create(int32_t tag, int32_t x, int32_t y, int32_t width, int32_t height);
    virtual bool IsEnabled();
    // Only the flag; the native window is left as it is.
    virtual void SetEnabledFlag(bool enable);
    // Replaces the control's own font (deleting the old one) and hands it to the window.
    virtual void SetFont(int32_t height, int32_t weight);
    virtual RECT* GetRect();
    virtual void SetBounds(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void MoveTo(int32_t x, int32_t y);
    virtual void Resize(int32_t width, int32_t height);
    // Runs the first handler registered for code; always 0.
    virtual int32_t OnEvent(int32_t code, WPARAM wParam, LPARAM lParam);
    virtual void Paint();

    // Constructions so far in the process, of any class; the next control gets 100 + this.
    static int32_t creationCount;

    RECT rect = {};
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    int32_t childId = 0;
    int32_t tag = 0;
    int32_t kind = 0;
    HFONT font = nullptr;
    bool enabled = true;
    ControlList* list = nullptr;
    std::vector<HandlerEntry> handlers;

protected:
    // Makes this control's native child window: the parent from GetParentHwnd, the child id as
    // the control identifier and the host's module instance.
    HWND MakeWindow(DWORD extendedStyle, const char* className, const char* text, DWORD style, int32_t x,
                    int32_t y, int32_t width, int32_t height);
};
