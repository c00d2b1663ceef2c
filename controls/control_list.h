#pragma once

#include "control_item.h"

#include <cstdint>
#include <memory>
#include <vector>

// The process-wide owner of every control, in the order they were added. Nothing is ever
// removed, so the pointers the lookups return stay valid until the program exits.
class ControlList {
public:
    bool Add(const std::shared_ptr<ControlItem>& control);
    ControlItem* FindById(int32_t id);
    ControlItem* FindByHwnd(HWND window);
    ControlItem* FindByTag(int32_t tag);
    // Sets the flag of the first control with that tag and enables or disables its window.
    void EnableByTag(int32_t tag, bool enable);

    std::vector<std::shared_ptr<ControlItem>> items;
};

// Made on the first call, which also initialises the common controls.
ControlList& GetControlList();
