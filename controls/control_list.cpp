/*
 * Keeps controls in the order they were added and finds them by child id, window handle or tag
 * with a linear search. Where several match, the earliest added wins; where none does, the result
 * is null.
 */
#include "control_list.h"

#include <commctrl.h>

bool ControlList::Add(const std::shared_ptr<ControlItem>& control) {
    items.push_back(control);
    // A plain back pointer: the list shares ownership of the control, not the reverse.
    control->list = this;
    return true;
}

ControlItem* ControlList::FindById(int32_t id) {
    for (const auto& item : items) {
        if (item->childId == id) {
            return item.get();
        }
    }
    return nullptr;
}

ControlItem* ControlList::FindByHwnd(HWND window) {
    for (const auto& item : items) {
        if (item->GetHwnd() == window) {
            return item.get();
        }
    }
    return nullptr;
}

ControlItem* ControlList::FindByTag(int32_t tag) {
    for (const auto& item : items) {
        if (item->tag == tag) {
            return item.get();
        }
    }
    return nullptr;
}

void ControlList::EnableByTag(int32_t tag, bool enable) {
    ControlItem* item = FindByTag(tag);
    if (item == nullptr) {
        return;
    }
    // Flag and native window are separate states, so both must change for IsEnabled to match the
    // screen.
    item->SetEnabledFlag(enable);
    EnableWindow(item->GetHwnd(), enable ? TRUE : FALSE);
}

ControlList& GetControlList() {
    // The first call runs the initialisation; later calls return the same list.
    static ControlList* const list = [] {
        // The toolkit itself makes only static, button and edit windows, which need no
        // initialisation; asking for the standard classes keeps a themed manifest working.
        INITCOMMONCONTROLSEX request = {};
        request.dwSize = sizeof(request);
        request.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
        InitCommonControlsEx(&request);
        static ControlList instance;
        return &instance;
    }();
    return *list;
}
