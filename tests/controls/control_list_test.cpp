/*
 * Checks what controls have in common whatever their kind: child ids, lookups in the list,
 * enabling, event handlers, fonts and placement. A typical test builds a control, calls Create to
 * give it a native window, and compares the object's own fields with what Win32 reports for that
 * window. GetControlList() returns the same list on each call, so tests that look up or enable by
 * a fixed tag use different numbers and do not meet each other's controls. The handlers report
 * through variables at namespace level, which a test must reset before it raises an event.
 */
#include "button_info.h"
#include "control_list.h"
#include "label_info.h"
#include "test_host_window.h"
#include "textbox_info.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Where a control's window sits in its parent's client area.
RECT PlacementInParent(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    // GetWindowRect answers in screen coordinates. A RECT has the layout of two POINTs, so a count
    // of 2 converts both corners to the parent's client area.
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Filled by the two handlers below. An entry is the handler's base plus the event code: 1005 means
// FirstHandler received 5, 2006 means SecondHandler received 6.
std::vector<int> calls;

void FirstHandler(ControlItem*, int32_t code, WPARAM, LPARAM) {
    calls.push_back(1000 + code);
}

void SecondHandler(ControlItem*, int32_t code, WPARAM, LPARAM) {
    calls.push_back(2000 + code);
}

// These hold the arguments of the latest RecordingHandler call. Set handlerControl to null before
// the event, or a pointer left by an earlier call could pass for a new one.
ControlItem* handlerControl = nullptr;
WPARAM handlerWParam = 0;
LPARAM handlerLParam = 0;

void RecordingHandler(ControlItem* control, int32_t, WPARAM wParam, LPARAM lParam) {
    handlerControl = control;
    handlerWParam = wParam;
    handlerLParam = lParam;
}

} // namespace

// The constructor hands out the ids, since Create is not called here. Numbering starts at 100:
// after the control with id 102, creationCount is 102 - 100 + 1 = 3. Constructing another control
// between these three would break the consecutive ids.
TEST(ControlListTest, ChildIdsFollowConstructionOrderWhetherOrNotCreated) {
    LabelInfo first;
    ButtonInfo second;
    TextboxInfo third;
    EXPECT_EQ(second.childId, first.childId + 1);
    EXPECT_EQ(third.childId, first.childId + 2);
    EXPECT_EQ(ControlItem::creationCount, third.childId - 100 + 1);
}

TEST(ControlListTest, ChildIdBecomesTheNativeControlIdentifier) {
    // A control built without a parent goes into this window, as the GetParent check below
    // confirms, so it is set up before Create.
    HostWindow();
    ButtonInfo button;
    button.Create(555, 0, 0, 50, 20, "ok");
    EXPECT_EQ(GetDlgCtrlID(button.GetHwnd()), button.childId);
    // The tag is the caller's own number, the first argument of Create. It is kept in the object
    // and is not the native identifier.
    EXPECT_EQ(button.tag, 555);
    EXPECT_EQ(GetParent(button.GetHwnd()), HostWindow());
    EXPECT_EQ(button.GetParentHwnd(), HostWindow());
}

TEST(ControlListTest, LookupsCompareTheirOwnField) {
    HostWindow();
    ControlList& list = GetControlList();
    auto a = std::make_shared<ButtonInfo>();
    auto b = std::make_shared<ButtonInfo>();
    // b's tag is a's child id and the other way round, so a lookup reading the wrong field
    // finds the wrong control.
    a->Create(b->childId, 0, 0, 10, 10, "a");
    b->Create(a->childId, 0, 0, 10, 10, "b");
    EXPECT_TRUE(list.Add(a));
    EXPECT_TRUE(list.Add(b));
    // Add also stores a pointer back to the list in the control; the pointer is null until then.
    EXPECT_EQ(a->list, &list);

    EXPECT_EQ(list.FindById(a->childId), a.get());
    EXPECT_EQ(list.FindById(b->childId), b.get());
    EXPECT_EQ(list.FindByTag(a->childId), b.get());
    EXPECT_EQ(list.FindByTag(b->childId), a.get());
    EXPECT_EQ(list.FindByHwnd(b->GetHwnd()), b.get());

    EXPECT_EQ(list.FindById(-7), nullptr);
    EXPECT_EQ(list.FindByTag(-7), nullptr);
    // A real window that belongs to no control is not found either.
    EXPECT_EQ(list.FindByHwnd(HostWindow()), nullptr);
    EXPECT_EQ(&GetControlList(), &list);
}

TEST(ControlListTest, LookupsFindTheFirstOfTwoWithTheSameTag) {
    HostWindow();
    ControlList& list = GetControlList();
    auto first = std::make_shared<LabelInfo>();
    auto second = std::make_shared<LabelInfo>();
    first->Create(-300, 0, 0, 10, 10, "first");
    second->Create(-300, 0, 0, 10, 10, "second");
    list.Add(first);
    list.Add(second);
    // The second control goes in twice, and lookup by tag still returns the one that was added
    // first.
    list.Add(second);
    EXPECT_EQ(list.FindByTag(-300), first.get());

    // Enabling uses the same first match and stops there, so the second control keeps both its
    // flag and its native state.
    list.EnableByTag(-300, false);
    EXPECT_FALSE(IsWindowEnabled(first->GetHwnd()));
    EXPECT_TRUE(IsWindowEnabled(second->GetHwnd()));
    EXPECT_TRUE(second->IsEnabled());
}

TEST(ControlListTest, EnableByTagSetsTheFlagAndTheNativeWindow) {
    HostWindow();
    ControlList& list = GetControlList();
    auto button = std::make_shared<ButtonInfo>();
    button->Create(-301, 0, 0, 40, 20, "go");
    list.Add(button);
    ASSERT_TRUE(IsWindowEnabled(button->GetHwnd()));

    list.EnableByTag(-301, false);
    EXPECT_FALSE(button->IsEnabled());
    EXPECT_FALSE(IsWindowEnabled(button->GetHwnd()));

    list.EnableByTag(-301, true);
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_TRUE(IsWindowEnabled(button->GetHwnd()));

    // A tag that no control carries changes nothing.
    list.EnableByTag(-999, false);
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_TRUE(IsWindowEnabled(button->GetHwnd()));
}

TEST(ControlListTest, SetEnabledFlagLeavesTheNativeWindowAlone) {
    HostWindow();
    ButtonInfo button;
    button.Create(1, 0, 0, 40, 20, "go");
    // Unlike EnableByTag, this sets only the object's flag, so IsEnabled() and the native state
    // can disagree afterwards.
    button.SetEnabledFlag(false);
    EXPECT_FALSE(button.IsEnabled());
    EXPECT_TRUE(IsWindowEnabled(button.GetHwnd()));
}

// OnEvent needs no native window, only the handler table. It returns 0 whether or not a handler
// was found (code 7 has none), so the recorded calls are the proof of what ran.
TEST(ControlListTest, OnlyTheFirstHandlerForACodeRuns) {
    ButtonInfo button;
    button.AddHandler(5, FirstHandler);
    button.AddHandler(5, SecondHandler);
    button.AddHandler(6, SecondHandler);
    calls.clear();
    EXPECT_EQ(button.OnEvent(5, 0, 0), 0);
    EXPECT_EQ(button.OnEvent(6, 0, 0), 0);
    EXPECT_EQ(button.OnEvent(7, 0, 0), 0);
    EXPECT_EQ(calls, (std::vector<int>{1005, 2006}));
}

TEST(ControlListTest, AClickReachesTheHandlerWithTheMessageParameters) {
    HostWindow();
    auto button = std::make_shared<ButtonInfo>();
    button->Create(-302, 10, 10, 60, 24, "click");
    // The button notifies its parent with WM_COMMAND, not its own object. Being in the list lets
    // that message be matched to this control.
    GetControlList().Add(button);
    button->AddHandler(BN_CLICKED, RecordingHandler);
    handlerControl = nullptr;

    SendMessageA(button->GetHwnd(), BM_CLICK, 0, 0);
    PumpPending();

    EXPECT_EQ(handlerControl, button.get());
    // WM_COMMAND packs the child id in the low word of wParam and the notification code in the
    // high word, with the button's handle in lParam. The handler gets them unchanged.
    EXPECT_EQ(LOWORD(handlerWParam), button->childId);
    EXPECT_EQ(HIWORD(handlerWParam), BN_CLICKED);
    EXPECT_EQ(reinterpret_cast<HWND>(handlerLParam), button->GetHwnd());
}

TEST(ControlListTest, SetFontReplacesAndDeletesTheOldFont) {
    HostWindow();
    LabelInfo label;
    label.SetFont(30, 700);
    const HFONT beforeCreate = label.font;
    ASSERT_NE(beforeCreate, nullptr);
    EXPECT_EQ(GetObjectType(beforeCreate), static_cast<DWORD>(OBJ_FONT));

    label.Create(1, 0, 0, 100, 20, "font");
    // GetObjectType returns 0 for a handle that no longer names a GDI object. Create has installed
    // its own font, 12 high with weight 400, so a font set earlier does not outlive Create.
    EXPECT_EQ(GetObjectType(beforeCreate), 0u);
    const HFONT created = label.font;
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(label.GetHwnd(), WM_GETFONT, 0, 0)), created);
    LOGFONTA logFont = {};
    ASSERT_EQ(GetObjectA(created, sizeof(logFont), &logFont), static_cast<int>(sizeof(logFont)));
    EXPECT_EQ(logFont.lfHeight, 12);
    EXPECT_EQ(logFont.lfWeight, 400);
    EXPECT_EQ(logFont.lfCharSet, DEFAULT_CHARSET);

    label.SetFont(20, 700);
    EXPECT_EQ(GetObjectType(created), 0u);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(label.GetHwnd(), WM_GETFONT, 0, 0)), label.font);
    ASSERT_EQ(GetObjectA(label.font, sizeof(logFont), &logFont), static_cast<int>(sizeof(logFont)));
    EXPECT_EQ(logFont.lfHeight, 20);
    EXPECT_EQ(logFont.lfWeight, 700);
}

TEST(ControlListTest, DestroyingAControlDeletesItsFont) {
    auto label = std::make_shared<LabelInfo>();
    label->SetFont(12, 400);
    // The control owns its font. The handle is copied out first because the label is gone by the
    // time it is checked.
    const HFONT font = label->font;
    ASSERT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
    label.reset();
    EXPECT_EQ(GetObjectType(font), 0u);
}

TEST(ControlListTest, PositionOperationsMoveTheNativeWindow) {
    HostWindow();
    ButtonInfo button;
    button.Create(1, 0, 0, 10, 10, "pos");

    // The arguments are x, y, width and height, while the stored rectangle holds edges: right is
    // 12 + 56 = 68, bottom is 34 + 78 = 112.
    button.SetBounds(12, 34, 56, 78);
    RECT placed = PlacementInParent(button.GetHwnd());
    EXPECT_EQ(placed.left, 12);
    EXPECT_EQ(placed.top, 34);
    EXPECT_EQ(placed.right, 68);
    EXPECT_EQ(placed.bottom, 112);
    // GetRect returns the address of the member itself, so later moves show through this pointer.
    const RECT* stored = button.GetRect();
    EXPECT_EQ(stored, &button.rect);
    EXPECT_EQ(stored->right, 68);
    EXPECT_EQ(stored->bottom, 112);

    // MoveTo keeps the stored size, Resize keeps the stored corner.
    button.MoveTo(100, 120);
    placed = PlacementInParent(button.GetHwnd());
    EXPECT_EQ(placed.left, 100);
    EXPECT_EQ(placed.top, 120);
    // The size 56 by 78 carries over: 100 + 56 = 156 and 120 + 78 = 198.
    EXPECT_EQ(placed.right, 156);
    EXPECT_EQ(placed.bottom, 198);

    button.Resize(30, 40);
    placed = PlacementInParent(button.GetHwnd());
    EXPECT_EQ(placed.left, 100);
    EXPECT_EQ(placed.top, 120);
    EXPECT_EQ(placed.right, 130);
    EXPECT_EQ(placed.bottom, 160);
    EXPECT_EQ(button.rect.left, 100);
    EXPECT_EQ(button.rect.bottom, 160);
}

TEST(ControlListTest, GivenParentWinsOverTheMainWindow) {
    HostWindow();
    LabelInfo outer;
    outer.Create(1, 0, 0, 100, 100, "outer");
    // The parent is fixed at construction, so GetParentHwnd() already answers before Create.
    LabelInfo inner(outer.GetHwnd());
    EXPECT_EQ(inner.GetParentHwnd(), outer.GetHwnd());
    inner.Create(2, 5, 5, 20, 20, "inner");
    EXPECT_EQ(GetParent(inner.GetHwnd()), outer.GetHwnd());
}

// The state a constructor leaves behind. No HostWindow() call is needed, because nothing here
// creates a window.
TEST(ControlListTest, BaseOperationsBeforeAnyWindow) {
    ButtonInfo button;
    EXPECT_EQ(button.GetHwnd(), nullptr);
    EXPECT_FALSE(button.WantsPaint());
    EXPECT_TRUE(button.IsEnabled());
    EXPECT_EQ(button.font, nullptr);
    EXPECT_EQ(button.list, nullptr);
    EXPECT_EQ(button.kind, KindButton);
}
