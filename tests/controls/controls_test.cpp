/*
 * Checks what sets the kinds of control apart: the native window each one makes, how the log joins
 * and trims text, how the decibel box reads and clamps numbers, and which messages a group box
 * passes on. Texts are read back from the native window, so the checks see what is really
 * displayed. Controls that must receive routed events are put in the shared list, usually through
 * Added. Tests of messages and paints clear what the host window has recorded, act, pump the queue
 * where needed, and then look at the record or at handlerRuns.
 */
#include "button_info.h"
#include "control_list.h"
#include "group_info.h"
#include "label_info.h"
#include "log_info.h"
#include "test_host_window.h"
#include "text_volume_info.h"
#include "textbox_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string WindowText(HWND window) {
    char buffer[70000] = {};
    // WM_GETTEXT returns the number of bytes copied without the terminator, which becomes the
    // string's length. The buffer is well above the log's default limit of 30000, so a full log is
    // not cut here.
    const LRESULT n = SendMessageA(window, WM_GETTEXT, sizeof(buffer), reinterpret_cast<LPARAM>(buffer));
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ClassName(HWND window) {
    char buffer[64] = {};
    GetClassNameA(window, buffer, sizeof(buffer));
    return buffer;
}

DWORD Style(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
}

DWORD ExtendedStyle(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
}

// The control enters the list before it has a window; the caller still has to call Create. A null
// parent means the main window.
template <typename T> std::shared_ptr<T> Added(HWND parent = nullptr) {
    auto control = std::make_shared<T>(parent);
    GetControlList().Add(control);
    return control;
}

// The logs made here share one tag. That does no harm, because tests use the returned pointer and
// do not look logs up by tag.
std::shared_ptr<LogInfo> MakeLog(const char* text) {
    auto log = Added<LogInfo>();
    log->Create(-400, 0, 200, 200, 100, text);
    return log;
}

// A log holding `before`, then AppendLog(appended): what the edit holds afterwards.
struct AppendCase {
    const char* before;
    const char* appended;
    std::string after;
};

// A text box that records the events its OnEvent receives before handling them as usual.
class RecordingTextbox : public TextboxInfo {
public:
    int32_t OnEvent(int32_t code, WPARAM wParam, LPARAM lParam) override {
        // The text is read before the event is passed on, so an entry shows what the edit held
        // when the event arrived.
        events.push_back({code, wParam, WindowText(hwnd)});
        return TextboxInfo::OnEvent(code, wParam, lParam);
    }
    struct Event {
        int32_t code;
        WPARAM wParam;
        std::string text;
    };
    std::vector<Event> events;
};

// Shared by the tests that register CountingHandler; set it to 0 just before the events to be
// counted.
int handlerRuns = 0;
void CountingHandler(ControlItem*, int32_t, WPARAM, LPARAM) {
    ++handlerRuns;
}

} // namespace

TEST(ControlsTest, EachClassMakesItsNativeWindow) {
    HostWindow();
    struct Case {
        std::shared_ptr<ControlItem> control;
        const char* className;
        DWORD style;
        DWORD extendedStyle;
        int32_t kind;
    };
    auto textbox = std::make_shared<TextboxInfo>();
    auto durationBox = std::make_shared<TextboxInfo>();
    // The checks after the loop pick rows by position: 0 is the label, 4 the log and 5 the volume
    // box. Keep them in step when adding or moving a row.
    const Case cases[] = {
        {std::make_shared<LabelInfo>(), "Static", 0x50000000, 0, KindLabel},
        {std::make_shared<GroupInfo>(), "Button", 0x50010007, WS_EX_ACCEPTFILES, KindGroup},
        {std::make_shared<ButtonInfo>(), "Button", 0x50010000, 0, KindButton},
        {textbox, "Edit", 0x50810080, 0, KindTextbox},
        {std::make_shared<LogInfo>(), "Edit", 0x50B008C4, 0, KindLog},
        {std::make_shared<TextVolumeInfo>(), "Edit", 0x50810002, 0, KindTextVolume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        c.control->Create(7, 1, 2, 30, 20, "x");
        ASSERT_NE(c.control->GetHwnd(), nullptr);
        // Window class names ignore case, so the comparison does too.
        EXPECT_EQ(_stricmp(ClassName(c.control->GetHwnd()).c_str(), c.className), 0);
        // An edit takes WS_BORDER out of its style and draws the border itself.
        EXPECT_EQ(Style(c.control->GetHwnd()) & c.style & ~WS_BORDER, c.style & ~WS_BORDER);
        // Masking with the wanted bits checks only that they are present; bits that Windows adds
        // by itself do not fail the test.
        EXPECT_EQ(ExtendedStyle(c.control->GetHwnd()) & c.extendedStyle, c.extendedStyle);
        EXPECT_EQ(c.control->kind, c.kind);
        EXPECT_EQ(c.control->tag, 7);
        EXPECT_EQ(WindowText(c.control->GetHwnd()), "x");
    }
    // SS_LEFT is 0, so a presence check like the one above would pass for any alignment. The whole
    // type field has to be compared.
    EXPECT_EQ(Style(cases[0].control->GetHwnd()) & SS_TYPEMASK, static_cast<DWORD>(SS_LEFT));
    // The loop cannot notice a bit that should be absent, so the log's missing tab stop and the
    // volume box's missing horizontal scrolling are checked here.
    EXPECT_EQ(Style(cases[4].control->GetHwnd()) & WS_TABSTOP, 0u);
    EXPECT_EQ(Style(cases[5].control->GetHwnd()) & ES_AUTOHSCROLL, 0u);

    // The last argument of CreateEdit adds style bits, here right alignment.
    durationBox->CreateEdit(8, 0, 0, 30, 20, "4410", ES_RIGHT);
    EXPECT_EQ(Style(durationBox->GetHwnd()) & ES_RIGHT, static_cast<DWORD>(ES_RIGHT));
}

TEST(ControlsTest, OnlyGroupBoxesAndCreateEditEditsAreSubclassed) {
    HostWindow();
    GroupInfo group;
    group.Create(1, 0, 0, 100, 100, "g");
    TextboxInfo textbox;
    textbox.Create(2, 0, 0, 50, 20, "t");
    LogInfo log;
    log.Create(3, 0, 0, 50, 50, "l");
    TextVolumeInfo volume;
    volume.Create(4, 0, 0, 50, 20, "v");

    // Subclassing puts GroupWndProc or EditWndProc in place of the window's own procedure and
    // keeps the old one in GWLP_USERDATA. The log and the volume box are left alone, so their user
    // data stays 0.
    EXPECT_EQ(GetWindowLongPtrA(group.GetHwnd(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(GroupWndProc));
    EXPECT_EQ(GetWindowLongPtrA(textbox.GetHwnd(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(EditWndProc));
    // The previous procedure is kept whole: a 64-bit address must survive the round trip.
    EXPECT_NE(GetWindowLongPtrA(group.GetHwnd(), GWLP_USERDATA), 0);
    EXPECT_NE(GetWindowLongPtrA(textbox.GetHwnd(), GWLP_USERDATA), 0);
    EXPECT_NE(GetWindowLongPtrA(log.GetHwnd(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(EditWndProc));
    EXPECT_EQ(GetWindowLongPtrA(log.GetHwnd(), GWLP_USERDATA), 0);
    EXPECT_EQ(GetWindowLongPtrA(volume.GetHwnd(), GWLP_USERDATA), 0);

    // Messages that are not routed still reach the box's own procedure.
    EXPECT_TRUE(group.SetText("renamed"));
    EXPECT_EQ(WindowText(group.GetHwnd()), "renamed");
    // The width passed to Create is remembered in the object.
    EXPECT_EQ(group.createdWidth, 100);
}

TEST(ControlsTest, JapaneseTextsReachTheWindowsAsCodePage932) {
    HostWindow();
    // The ANSI functions read bytes in the process code page. Under another page the byte
    // comparisons below would mean nothing, so the test stops here.
    ASSERT_EQ(GetACP(), 932u);
    LabelInfo label;
    label.Create(1, 0, 0, 100, 20, "開始点");
    ButtonInfo button;
    button.Create(2, 0, 0, 100, 20, "計算開始");
    GroupInfo group;
    group.Create(3, 0, 0, 100, 100, "出力開始");
    TextboxInfo textbox;
    textbox.Create(4, 0, 0, 100, 20, "C:\\表\\a.wav");
    LogInfo log;
    log.Create(5, 0, 0, 100, 100, "読み込み中...");

    // The expected bytes are written as escapes, so they do not depend on how the compiler encodes
    // the Japanese literals.
    EXPECT_EQ(WindowText(label.GetHwnd()), "\x8a\x4a\x8e\x6e\x93\x5f");
    EXPECT_STREQ(label.caption, "\x8a\x4a\x8e\x6e\x93\x5f");
    EXPECT_EQ(WindowText(button.GetHwnd()), "\x8c\x76\x8e\x5a\x8a\x4a\x8e\x6e");
    EXPECT_EQ(WindowText(group.GetHwnd()), "\x8f\x6f\x97\xcd\x8a\x4a\x8e\x6e");
    // The second byte of 表 is 0x5C, the same value as a backslash. The path must come through with
    // that character whole.
    EXPECT_EQ(WindowText(textbox.GetHwnd()), "C:\\\x95\x5c\\a.wav");
    EXPECT_EQ(WindowText(log.GetHwnd()), "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x92\x86...");
}

TEST(ControlsTest, LabelCaptionKeepsAtMost511Bytes) {
    HostWindow();
    const std::string longText(600, 'c');
    LabelInfo label;
    label.Create(1, 0, 0, 100, 20, longText.c_str());
    // The caption field keeps 511 bytes and a terminator, while the native window receives the
    // full 600.
    EXPECT_EQ(std::string(label.caption), std::string(511, 'c'));
    EXPECT_EQ(WindowText(label.GetHwnd()), longText);

    LabelInfo exact;
    // Exactly 511 bytes is the longest text that the caption field keeps uncut.
    exact.Create(1, 0, 0, 100, 20, std::string(511, 'd').c_str());
    EXPECT_EQ(std::string(exact.caption), std::string(511, 'd'));
}

TEST(ControlsTest, TextboxSetAndGetText) {
    HostWindow();
    TextboxInfo textbox;
    textbox.Create(1, 0, 0, 100, 20, "");
    EXPECT_NE(textbox.SetText("C:\\in\\take.wav"), 0);
    char buffer[512] = {};
    // The result counts the copied characters without the terminator.
    EXPECT_EQ(textbox.GetText(buffer, sizeof(buffer)), 14);
    EXPECT_STREQ(buffer, "C:\\in\\take.wav");

    // Filled with question marks so that a missing terminator would show. A size of 5 leaves room
    // for four characters and the null.
    char small[5] = {'?', '?', '?', '?', '?'};
    EXPECT_EQ(textbox.GetText(small, sizeof(small)), 4);
    EXPECT_STREQ(small, "C:\\i");
    // With a size of 0 there is no room even for the terminator, and the result is 0.
    EXPECT_EQ(textbox.GetText(small, 0), 0);
}

TEST(ControlsTest, AKeyInACreateEditEditReachesOnEventAndStillTypes) {
    HostWindow();
    auto textbox = std::make_shared<RecordingTextbox>();
    textbox->Create(1, 0, 0, 100, 20, "ab");
    GetControlList().Add(textbox);
    // The handler table is not the text box's: nothing registered there runs.
    textbox->AddHandler(WM_KEYDOWN, CountingHandler);
    handlerRuns = 0;
    SetFocus(textbox->GetHwnd());
    // Puts the caret behind "ab", so the typed character is appended and does not replace
    // anything.
    SendMessageA(textbox->GetHwnd(), EM_SETSEL, 2, 2);
    // Focus notifications still in the queue must arrive before the record is cleared, or one of
    // them could be taken for the key.
    PumpPending();
    // The edit's own notifications (EN_SETFOCUS is 256 as well) come through the main window.
    textbox->events.clear();

    // Messages sent straight to the window skip TranslateMessage, which would normally turn the
    // key into a WM_CHAR. The test therefore sends the character itself.
    SendMessageA(textbox->GetHwnd(), WM_KEYDOWN, 'C', 0x002E0001);
    SendMessageA(textbox->GetHwnd(), WM_CHAR, 'c', 0x002E0001);
    SendMessageA(textbox->GetHwnd(), WM_KEYUP, 'C', static_cast<LPARAM>(0xC02E0001u));
    PumpPending();

    // front() on an empty vector is undefined, so the test must stop here if nothing was recorded.
    ASSERT_FALSE(textbox->events.empty());
    EXPECT_EQ(textbox->events.front().code, 256);
    EXPECT_EQ(textbox->events.front().wParam, static_cast<WPARAM>('C'));
    // The control hears of the key before the edit has handled it.
    EXPECT_EQ(textbox->events.front().text, "ab");
    EXPECT_EQ(WindowText(textbox->GetHwnd()), "abc");
    EXPECT_EQ(handlerRuns, 0);
}

TEST(ControlsTest, LogAppendsLinesAsTheEditHoldsThem) {
    HostWindow();
    // AppendLog puts a line break in front of the new text whatever the log ends in. An empty log
    // therefore gains an empty first line, "abc\r\n" gets a second break, and appending an empty
    // text adds just the break.
    const AppendCase cases[] = {
        {"abc", "xyz", "abc\r\nxyz"},
        {"", "first", "\r\nfirst"},
        {"abc\r\n", "xyz", "abc\r\n\r\nxyz"},
        {"one\r\ntwo", "", "one\r\ntwo\r\n"},
        {"\x93\xc7\x82\xdd", "\x95\x5c", "\x93\xc7\x82\xdd\r\n\x95\x5c"},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.before);
        auto log = MakeLog(c.before);
        log->AppendLog(c.appended, false);
        EXPECT_EQ(WindowText(log->GetHwnd()), c.after);
    }
}

TEST(ControlsTest, LogKeepsOnlyTheFirst512BytesOfALongLine) {
    HostWindow();
    // The 600-byte line is already in the log when AppendLog runs. The append cuts existing lines
    // to 512 bytes, so the 88 b's go and the short line after them stays.
    const std::string longLine = std::string(512, 'a') + std::string(88, 'b');
    auto log = MakeLog((longLine + "\r\nshort").c_str());
    log->AppendLog("new", true);
    EXPECT_EQ(WindowText(log->GetHwnd()), std::string(512, 'a') + "\r\nshort\r\nnew");
}

TEST(ControlsTest, LogNeverEndsALineInHalfACharacter) {
    HostWindow();
    // 表 (0x95 0x5C) straddles the 512-byte line limit: its first byte is the 512th.
    const std::string longLine = std::string(511, 'a') + "\x95\x5c" + "tail";
    // Cutting at 512 would leave the lead byte 0x95 on its own, so the line is cut to 511 bytes
    // and the whole character goes.
    auto log = MakeLog((longLine + "\r\nnext").c_str());
    log->AppendLog("new", false);
    EXPECT_EQ(WindowText(log->GetHwnd()), std::string(511, 'a') + "\r\nnext\r\nnew");

    // A double-byte character that ends exactly at the limit is kept whole.
    const std::string fits = std::string(510, 'a') + "\x95\x5c" + "tail";
    // Here 510 letters and the two bytes of the character make exactly 512, so only "tail" is
    // lost.
    auto other = MakeLog(fits.c_str());
    other->AppendLog("new", false);
    EXPECT_EQ(WindowText(other->GetHwnd()), std::string(510, 'a') + "\x95\x5c\r\nnew");
}

TEST(ControlsTest, LogIsTrimmedToOneByteUnderItsLimit) {
    HostWindow();
    // With a limit of 16 bytes the log keeps the last 15 of what it would hold.
    const AppendCase cases[] = {
        // 14 bytes: under the limit, nothing is cut.
        {"abcdefgh", "1234", "abcdefgh\r\n1234"},
        // 15 bytes: still under.
        {"abcdefgh", "12345", "abcdefgh\r\n12345"},
        // 16 bytes: the limit itself is too long by one.
        {"abcdefgh", "123456", "bcdefgh\r\n123456"},
        // The cut may fall inside a line break.
        {"abcdefgh", "12345678901234", "\n12345678901234"},
        // A text longer than the limit by itself keeps only its own last 15 bytes.
        {"old", "0123456789ABCDEFGHIJ", "56789ABCDEFGHIJ"},
    };
    // Bytes are dropped from the front, counting the inserted break. 8 + 2 + 6 = 16 loses one
    // byte, the "a". 8 + 2 + 14 = 24 loses nine, the eight letters and the \r, which leaves a lone
    // \n. 3 + 2 + 20 = 25 loses ten, "old", the break and "01234".
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.appended);
        auto log = MakeLog(c.before);
        SendMessageA(log->GetHwnd(), EM_SETLIMITTEXT, 16, 0);
        // Makes sure the edit accepted the small limit; otherwise the cases would be measured
        // against the default one.
        ASSERT_EQ(SendMessageA(log->GetHwnd(), EM_GETLIMITTEXT, 0, 0), 16);
        log->AppendLog(c.appended, false);
        EXPECT_EQ(WindowText(log->GetHwnd()), c.after);
        EXPECT_LE(WindowText(log->GetHwnd()).size(), 15u);
    }
}

TEST(ControlsTest, LogStaysUnderTheDefaultLimitWhileItGrows) {
    HostWindow();
    auto log = MakeLog("");
    const auto limit = static_cast<size_t>(SendMessageA(log->GetHwnd(), EM_GETLIMITTEXT, 0, 0));
    ASSERT_EQ(limit, 30000u);
    const std::string line(500, 'z');
    // An append adds 2 + 500 bytes. After 59 the log holds 29618; the 60th would make 30120 and is
    // trimmed to 29999, and the 61st is trimmed again from there.
    for (int i = 0; i < 61; ++i) {
        log->AppendLog(line.c_str(), false);
    }
    const std::string text = WindowText(log->GetHwnd());
    EXPECT_EQ(text.size(), limit - 1);
    // Trimming takes from the front, so the newest line and its break are complete.
    EXPECT_EQ(text.substr(text.size() - 502), "\r\n" + line);
}

TEST(ControlsTest, SetLogReplacesTheTextAndRedrawPaintsTheMainWindow) {
    HostWindow();
    auto log = MakeLog("old\r\nlines");
    // Paints left over from creating the windows are handled and forgotten first, so that the
    // counts below start from 0.
    PumpPending();
    ClearReceived();
    log->SetLog("fresh");
    EXPECT_EQ(WindowText(log->GetHwnd()), "fresh");
    EXPECT_EQ(PaintCount(), 0);

    log->SetLog("painted", true);
    EXPECT_EQ(WindowText(log->GetHwnd()), "painted");
    // The count is read with no PumpPending() in between, so the paint is expected to be done when
    // SetLog returns.
    EXPECT_EQ(PaintCount(), 1);

    log->AppendLog("more", true);
    // The count was not cleared, so this is the earlier paint plus one for the append.
    EXPECT_EQ(PaintCount(), 2);
}

TEST(ControlsTest, DecibelBoxClampsAndFormatsItsValue) {
    HostWindow();
    auto volume = Added<TextVolumeInfo>();
    volume->Create(-500, 0, 0, 80, 20, "-84.00");
    // Before a range is set the range is [0, 0].
    volume->SetValue(-12.0f);
    EXPECT_EQ(WindowText(volume->GetHwnd()), "0.00");

    volume->SetText("-84.00");
    volume->SetRange(-96.0f, 36.0f);
    // Setting the range does not disturb a text that already lies within it.
    EXPECT_EQ(WindowText(volume->GetHwnd()), "-84.00");
    struct Case {
        float value;
        const char* shown;
    };
    const Case cases[] = {{-100.0f, "-96.00"}, {50.0f, "36.00"}, {-84.0f, "-84.00"}, {-12.345f, "-12.35"}};
    for (const Case& c : cases) {
        volume->SetValue(c.value);
        EXPECT_EQ(WindowText(volume->GetHwnd()), c.shown);
    }
    // The lower bound is applied first.
    volume->SetRange(10.0f, 5.0f);
    // 0 is raised to 10 and then cut to 5. With the upper bound applied first the result would be
    // 10.
    volume->SetValue(0.0f);
    EXPECT_EQ(WindowText(volume->GetHwnd()), "5.00");
}

TEST(ControlsTest, DecibelBoxReadsTheNumberItsTextBeginsWith) {
    HostWindow();
    TextVolumeInfo volume;
    volume.Create(-501, 0, 0, 80, 20, "");
    struct Case {
        std::string text;
        float value;
    };
    // Reading stops at the first character that cannot belong to the number, and a text with no
    // number gives 0. In the last two rows the 512th character is ignored: 511 zeros followed by a
    // 7 read as 0, and 509 spaces followed by -37 read as -3.
    const Case cases[] = {
        {"", 0.0f},
        {"abc", 0.0f},
        {"  -12.5dB", -12.5f},
        {"1e1", 10.0f},
        {"-84.00", -84.0f},
        // A first line of 512 characters or more is read as its first 511.
        {std::string(511, '0') + "7", 0.0f},
        {std::string(509, ' ') + "-37", -3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 12));
        volume.SetText(c.text.c_str());
        // Shows that the edit holds the long texts in full, so a lost character is down to
        // GetValue and not to the edit.
        ASSERT_EQ(WindowText(volume.GetHwnd()), c.text);
        EXPECT_EQ(volume.GetValue(), c.value);
    }
    volume.SetText("3");
    volume.Reparse();
    // A direct call to Reparse() leaves the text as typed: it is neither formatted to "3.00" nor
    // clamped to the initial range [0, 0].
    EXPECT_EQ(WindowText(volume.GetHwnd()), "3");
}

TEST(ControlsTest, DecibelBoxInAGroupIsTidiedWhenItLosesTheFocus) {
    HostWindow();
    auto group = Added<GroupInfo>();
    group->Create(-502, 10, 10, 200, 100, "group");
    // With the group box as parent, the edit's focus notifications go to the group box first and
    // must be passed on from there.
    auto volume = Added<TextVolumeInfo>(group->GetHwnd());
    volume->Create(-503, 10, 20, 80, 20, "-84.00");
    volume->SetRange(-96.0f, 36.0f);
    auto elsewhere = Added<TextboxInfo>(group->GetHwnd());
    elsewhere->Create(-504, 10, 50, 80, 20, "");

    struct Case {
        const char* typed;
        const char* shown;
    };
    // These rows take a text through reading, clamping and formatting: "-100" reads as -100, is
    // raised to -96 and is shown as "-96.00"; "abc" reads as 0 and is shown as "0.00".
    const Case cases[] = {
        {"-100", "-96.00"}, {"50", "36.00"}, {"abc", "0.00"}, {"  -12.5dB", "-12.50"}, {"1e1", "10.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetFocus(volume->GetHwnd());
        // The edit must really have the focus here, or moving it away later would raise no
        // notification.
        ASSERT_EQ(GetFocus(), volume->GetHwnd());
        volume->SetText(c.typed);
        PumpPending();
        // After pumping, the text is still as typed, so setting it does not tidy it while the edit
        // has the focus.
        EXPECT_EQ(WindowText(volume->GetHwnd()), c.typed);
        SetFocus(elsewhere->GetHwnd());
        ASSERT_EQ(GetFocus(), elsewhere->GetHwnd());
        PumpPending();
        EXPECT_EQ(WindowText(volume->GetHwnd()), c.shown);
    }
}

TEST(ControlsTest, GroupBoxPassesNotificationsToTheMainWindowProcedure) {
    HostWindow();
    GroupInfo group;
    group.Create(1, 0, 0, 100, 100, "group");
    ClearReceived();
    const UINT messages[] = {WM_COMMAND, WM_NOTIFY, WM_DROPFILES};
    for (UINT message : messages) {
        // The host's own return value comes back through the group box, which shows that its
        // result is passed on as well.
        EXPECT_EQ(SendMessageA(group.GetHwnd(), message, 0x12345, 0x6789), kHostResult);
    }
    ASSERT_EQ(Received().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The recorded window is the group box, not the main window: the main procedure is called
        // with the original handle and parameters.
        EXPECT_EQ(Received()[i].window, group.GetHwnd());
        EXPECT_EQ(Received()[i].message, messages[i]);
        EXPECT_EQ(Received()[i].wParam, 0x12345u);
        EXPECT_EQ(Received()[i].lParam, 0x6789);
    }
}

TEST(ControlsTest, AButtonInAGroupBoxReachesItsHandler) {
    HostWindow();
    auto group = Added<GroupInfo>();
    group->Create(-505, 0, 0, 200, 100, "group");
    auto button = Added<ButtonInfo>(group->GetHwnd());
    button->Create(-506, 10, 20, 60, 24, "go");
    button->AddHandler(BN_CLICKED, CountingHandler);
    handlerRuns = 0;
    ClearReceived();
    SendMessageA(button->GetHwnd(), BM_CLICK, 0, 0);
    PumpPending();
    EXPECT_EQ(handlerRuns, 1);
    ASSERT_FALSE(Received().empty());
    // The button notifies its parent, so the last message the main procedure recorded carries the
    // group box's handle.
    EXPECT_EQ(Received().back().window, group->GetHwnd());
}

TEST(ControlsTest, GroupBoxRoutesKeysScrollsAndUserMessagesToControls) {
    HostWindow();
    auto group = Added<GroupInfo>();
    group->Create(-507, 0, 0, 200, 100, "group");
    auto button = Added<ButtonInfo>(group->GetHwnd());
    button->Create(-508, 10, 20, 60, 24, "go");
    // Handlers are registered under the message number for keys and scrolls, but under the code
    // from the high word of wParam for WM_USER.
    button->AddHandler(WM_KEYDOWN, CountingHandler);
    button->AddHandler(WM_VSCROLL, CountingHandler);
    button->AddHandler(42, CountingHandler);
    handlerRuns = 0;

    // The three messages name their control differently: WM_KEYDOWN by child id in wParam,
    // WM_VSCROLL by window handle in lParam, and WM_USER by child id in the low word of wParam.
    EXPECT_EQ(SendMessageA(group->GetHwnd(), WM_KEYDOWN, static_cast<WPARAM>(button->childId), 0), 0);
    EXPECT_EQ(SendMessageA(group->GetHwnd(), WM_VSCROLL, 0, reinterpret_cast<LPARAM>(button->GetHwnd())), 0);
    EXPECT_EQ(SendMessageA(group->GetHwnd(), WM_USER, MAKEWPARAM(button->childId, 42), 0), 0);
    EXPECT_EQ(handlerRuns, 3);
    // A message for no control goes nowhere.
    EXPECT_EQ(SendMessageA(group->GetHwnd(), WM_USER, MAKEWPARAM(1, 42), 0), 0);
    // Child ids start at 100, so id 1 matches no control. The reply is 0 in either case, which is
    // why the count is checked.
    EXPECT_EQ(handlerRuns, 3);
}

TEST(ControlsTest, LabelInAGroupBoxDrawsOnTheButtonFace) {
    HostWindow();
    auto group = Added<GroupInfo>();
    group->Create(-509, 0, 0, 200, 100, "group");
    auto label = Added<LabelInfo>(group->GetHwnd());
    label->Create(-510, 10, 20, 60, 20, "label");
    auto button = Added<ButtonInfo>(group->GetHwnd());
    button->Create(-511, 10, 50, 60, 20, "button");

    const HDC dc = GetDC(label->GetHwnd());
    // A colour that is not the button face, so that a change made by the group box can be told
    // from the device context's earlier state.
    const COLORREF marker = RGB(1, 2, 3);
    ASSERT_NE(GetSysColor(COLOR_BTNFACE), marker);
    SetBkColor(dc, marker);
    const LRESULT brush = SendMessageA(group->GetHwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(label->GetHwnd()));
    // The null brush keeps the label's background from being filled, and the background colour
    // behind its text is set to the button face. A stock brush needs no deleting.
    EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));

    // Only labels get this treatment.
    SetBkColor(dc, marker);
    EXPECT_EQ(SendMessageA(group->GetHwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(button->GetHwnd())),
              0);
    EXPECT_EQ(GetBkColor(dc), marker);
    // The device context must be released for the same window it was obtained from.
    ReleaseDC(label->GetHwnd(), dc);
}
