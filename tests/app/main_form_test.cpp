/*
 * Compares the running main window with a table of what its form should be. Each row of the table
 * gives one control's ids, kind, parent, text, place and enabled state. The first test walks the
 * table and the program's control list side by side, then asks the system for the native windows'
 * parents and places. The later tests check edit styles, threshold ranges and the fixed client
 * size, and the last one minimizes and restores the window and measures every control against the
 * same table again.
 */
#include "program_fixture.h"

#include "main_form.h"
#include "window_info.h"

#include "control_list.h"
#include "text_volume_info.h"

#include <gtest/gtest.h>

namespace {

// What is expected of one control. x and y count from the parent's client area, so tag 108 at 100,
// 20 is measured from its group box, tag 107, not from the main window.
struct FormRow {
    int32_t childId;
    int32_t tag;
    int32_t kind;
    int32_t parentTag; // 0: the main window
    const char* text;
    int x, y, width, height;
    bool enabled;
};

// The order matters: row i is compared with item i of the control list and with entry i of
// StateAtStart(). Child ids run from 100 to 117 in that order, while tags do not.
const FormRow kForm[] = {
    {100, 100, KindTextbox, 0, "", 80, 10, 250, 20, true},
    {101, 101, KindLabel, 0, "入力ファイル", 10, 15, 70, 20, true},
    {102, 102, KindButton, 0, "...", 330, 10, 30, 20, true},
    {103, 107, KindGroup, 0, "始点設定", 10, 40, 170, 80, true},
    {104, 109, KindLabel, 107, "閾値(dB)", 10, 25, 80, 20, true},
    {105, 108, KindTextVolume, 107, "-84.00", 100, 20, 50, 20, true},
    {106, 111, KindLabel, 107, "時間(Sample)", 10, 50, 80, 20, true},
    {107, 110, KindTextbox, 107, "22050", 100, 45, 50, 20, true},
    {108, 112, KindGroup, 0, "終点設定", 190, 40, 170, 80, true},
    {109, 114, KindLabel, 112, "閾値(dB)", 10, 25, 80, 20, true},
    {110, 113, KindTextVolume, 112, "-84.00", 100, 20, 50, 20, true},
    {111, 116, KindLabel, 112, "時間(Sample)", 10, 50, 80, 20, true},
    {112, 115, KindTextbox, 112, "22050", 100, 45, 50, 20, true},
    {113, 104, KindTextbox, 0, "", 80, 330, 280, 20, true},
    {114, 105, KindLabel, 0, "出力フォルダ", 10, 335, 70, 20, true},
    {115, 103, KindLog, 0, "Wavファイルを読み込んでください", 10, 130, 350, 200, true},
    {116, 117, KindButton, 0, "計算開始", 10, 360, 150, 50, false},
    {117, 118, KindButton, 0, "出力開始", 200, 360, 150, 50, false},
};

// The place of a native window in its parent's client area, as the system holds it.
RECT PlaceInParent(HWND window) {
    RECT place = {};
    GetWindowRect(window, &place);
    // A RECT is two POINTs in memory, so a count of 2 converts both corners from screen to parent
    // coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

void ExpectPlacedAsBuilt() {
    for (const FormRow& row : kForm) {
        SCOPED_TRACE(row.tag);
        const RECT place = PlaceInParent(ControlHwnd(row.tag));
        EXPECT_EQ(place.left, row.x);
        EXPECT_EQ(place.top, row.y);
        EXPECT_EQ(place.right - place.left, row.width);
        EXPECT_EQ(place.bottom - place.top, row.height);
    }
}

TEST(MainForm, StartsAsBuilt) {
    ControlList& list = GetControlList();
    // Stops the test here on a different count, since the loop indexes the 18 rows of kForm by
    // list position.
    ASSERT_EQ(list.items.size(), 18u);
    for (size_t i = 0; i < list.items.size(); ++i) {
        const FormRow& row = kForm[i];
        SCOPED_TRACE(row.tag);
        ControlItem* control = list.items[i].get();
        EXPECT_EQ(control->childId, row.childId);
        EXPECT_EQ(control->tag, row.tag);
        EXPECT_EQ(control->kind, row.kind);
        EXPECT_EQ(list.FindByTag(row.tag), control);
        EXPECT_EQ(list.FindById(row.childId), control);

        HWND window = control->GetHwnd();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(GetDlgCtrlID(window), row.childId);
        const HWND parent = row.parentTag == 0 ? MainHwnd() : ControlHwnd(row.parentTag);
        EXPECT_EQ(GetParent(window), parent);
        ASSERT_EQ(StateAtStart().size(), 18u);
        EXPECT_EQ(StateAtStart()[i].text, row.text);
        EXPECT_EQ(StateAtStart()[i].enabled, row.enabled);
        EXPECT_EQ(StateAtStart()[i].flag, row.enabled);
    }
    // No row uses 106, the one gap in the tags from 100 to 118, so the lookup must give null.
    EXPECT_EQ(list.FindByTag(106), nullptr);
    ExpectPlacedAsBuilt();
}

TEST(MainForm, DurationBoxesAlignRightAndThresholdsHaveTheirRange) {
    for (int32_t tag : {kTagStartLength, kTagEndLength}) {
        EXPECT_TRUE(GetWindowLongA(ControlHwnd(tag), GWL_STYLE) & ES_RIGHT) << tag;
    }
    for (int32_t tag : {kTagInputPath, kTagOutputFolder}) {
        EXPECT_FALSE(GetWindowLongA(ControlHwnd(tag), GWL_STYLE) & ES_RIGHT) << tag;
    }
    for (int32_t tag : {kTagStartThreshold, kTagEndThreshold}) {
        // The cast gives null if the control is of another class, and the assertion then ends the
        // test before the limits are read.
        auto* box = dynamic_cast<TextVolumeInfo*>(Control(tag));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->minValue, -96.0f);
        EXPECT_EQ(box->maxValue, 36.0f);
    }
}

TEST(MainForm, ClientAreaIsFixedSize) {
    RECT client = {};
    GetClientRect(MainHwnd(), &client);
    EXPECT_EQ(client.right, 380);
    EXPECT_EQ(client.bottom, 440);
    const LONG style = GetWindowLongA(MainHwnd(), GWL_STYLE);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    // WS_CAPTION is made of two bits, so the masked style is compared with the whole mask; a
    // nonzero test would pass with only some of them set.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_TRUE(GetWindowLongA(MainHwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_EQ(WindowText(MainHwnd()), "Pelverin 0.3");
}

TEST(MainForm, MinimizeAndRestoreKeepTheLayout) {
    ShowWindow(MainHwnd(), SW_MINIMIZE);
    DispatchPending();
    EXPECT_EQ(mainWindow->clientWidth, 0);
    EXPECT_EQ(mainWindow->clientHeight, 0);
    ShowWindow(MainHwnd(), SW_RESTORE);
    DispatchPending();
    EXPECT_EQ(mainWindow->clientWidth, 380);
    EXPECT_EQ(mainWindow->clientHeight, 440);
    // The zero size seen while minimized must not replace the initial size.
    EXPECT_EQ(mainWindow->initialWidth, 380);
    EXPECT_EQ(mainWindow->initialHeight, 440);
    ExpectPlacedAsBuilt();
}

} // namespace
