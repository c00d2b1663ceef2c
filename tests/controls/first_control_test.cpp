// Runs in a process of its own: these tests need the first control the process ever makes.
#include "button_info.h"
#include "control_host.h"
#include "group_info.h"
#include "label_info.h"
#include "log_info.h"
#include "text_volume_info.h"

#include <gtest/gtest.h>

TEST(FirstControlTest, ChildIdsStartAt100InConstructionOrder) {
    ASSERT_EQ(ControlItem::creationCount, 0);
    LabelInfo first;
    ButtonInfo second;
    TextVolumeInfo third;
    EXPECT_EQ(first.childId, 100);
    EXPECT_EQ(second.childId, 101);
    EXPECT_EQ(third.childId, 102);
    EXPECT_EQ(ControlItem::creationCount, 3);
}

TEST(FirstControlTest, WithoutAHostThereIsNoMainWindowToFallBackOn) {
    ASSERT_EQ(GetControlHost().mainWindow, nullptr);
    LabelInfo label;
    EXPECT_EQ(label.GetParentHwnd(), nullptr);
    // Nothing to repaint, and nothing else is repainted instead.
    LogInfo log;
    log.SetLog("text", true);

    static HWND window = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                         GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // With no main window procedure to hand them to, a group box's notifications end in the
    // default handling.
    GroupInfo group(window);
    group.Create(1, 0, 0, 50, 50, "group");
    ASSERT_NE(group.GetHwnd(), nullptr);
    EXPECT_EQ(SendMessageA(group.GetHwnd(), WM_COMMAND, 0, 0), 0);
    EXPECT_EQ(SendMessageA(group.GetHwnd(), WM_NOTIFY, 0, 0), 0);

    // Once the program has a main window, a control without a parent of its own falls back on it.
    ControlHost host;
    host.mainWindow = [] { return window; };
    SetControlHost(host);
    EXPECT_EQ(label.GetParentHwnd(), window);
    EXPECT_EQ(GetControlHost().instance, nullptr);
    SetControlHost(ControlHost());
    EXPECT_EQ(label.GetParentHwnd(), nullptr);
}
