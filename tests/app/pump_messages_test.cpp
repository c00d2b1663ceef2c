/*
 * Exercises PumpMessages with a real window on the test's own thread: how long a call lasts, how
 * many messages it serves, and what it does with keys, painting and a quit message. The window
 * procedure counts what arrives in two shared counters. Tests therefore first make sure the window
 * exists, then drain the queue, and reset the counter they use before pumping.
 */
#include "pump_messages.h"
#include "window_info.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <string>

namespace {

int dispatched = 0;
int paints = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_USER:
        ++dispatched;
        return 0;
    // DefWindowProcA validates the window. Without that, Windows would keep producing WM_PAINT:
    // Drain would not finish and the count of one paint would fail.
    case WM_PAINT:
        ++paints;
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Made on the first call and then shared by the later tests. UpdateWindow paints it immediately,
// so the first paint is not left for a test to count. Call this before Drain, as creating and
// showing a window can queue messages.
HWND TestWindow() {
    static HWND window = [] {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = CountingProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "PelverinPumpTest";
        RegisterClassA(&windowClass);
        HWND made = CreateWindowExA(0, "PelverinPumpTest", "pump", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                    nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ShowWindow(made, SW_SHOW);
        UpdateWindow(made);
        return made;
    }();
    return window;
}

void Drain() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
}

} // namespace

TEST(WindowInfoTest, RecordIsEmptyUntilPublished) {
    // Holds only while nothing in this process has set mainWindow.
    EXPECT_EQ(mainWindow, nullptr);
    const WindowInfo record;
    EXPECT_EQ(record.hwnd, nullptr);
    EXPECT_EQ(record.hdc, nullptr);
    EXPECT_EQ(record.instance, nullptr);
    EXPECT_FALSE(record.closing);
}

TEST(PumpMessagesTest, EmptyQueueReturnsAfterAboutFiveMilliseconds) {
    TestWindow();
    Drain();
    const DWORD start = timeGetTime();
    PumpMessages();
    // The unsigned difference stays right even if the millisecond counter wraps between the two
    // readings.
    EXPECT_GE(timeGetTime() - start, 5u);
}

TEST(PumpMessagesTest, ServesAtMostOneMessagePerPass) {
    const HWND window = TestWindow();
    Drain();
    constexpr int kPosted = 200;
    for (int i = 0; i < kPosted; ++i) {
        ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    }
    dispatched = 0;
    const DWORD start = timeGetTime();
    PumpMessages();
    const DWORD elapsed = timeGetTime() - start;
    const int firstCall = dispatched;
    EXPECT_GE(firstCall, 1);
    // Each pass sleeps a millisecond, so a call cannot serve many more messages than it lasted.
    EXPECT_LE(firstCall, static_cast<int>(elapsed) + 1);
    EXPECT_LT(firstCall, kPosted);

    // What is left stays queued for the next calls.
    PumpMessages();
    EXPECT_GT(dispatched, firstCall);
    // The bound of 2000 calls makes a pump that stops serving messages fail the count below
    // instead of hanging the test.
    for (int call = 0; call < 10 * kPosted && dispatched < kPosted; ++call) {
        PumpMessages();
    }
    EXPECT_EQ(dispatched, kPosted);
}

TEST(PumpMessagesTest, KeysAreTranslatedIntoCharacters) {
    TestWindow();
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, TestWindow(), nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    Drain();
    PostMessageA(edit, WM_KEYDOWN, 'K', 0x00250001);
    // One call may not be enough: translating the key-down posts a separate WM_CHAR, which must be
    // fetched in a later pass before the edit control shows the letter.
    for (int call = 0; call < 20; ++call) {
        PumpMessages();
    }
    char text[16] = {};
    GetWindowTextA(edit, text, sizeof(text));
    EXPECT_STREQ(text, "k");
    DestroyWindow(edit);
}

TEST(PumpMessagesTest, AnInvalidatedWindowIsPaintedByTheNextPump) {
    const HWND window = TestWindow();
    Drain();
    paints = 0;
    // This only marks the area as dirty. WM_PAINT is produced when the queue holds nothing else,
    // which is why the queue is drained first.
    InvalidateRect(window, nullptr, FALSE);
    PumpMessages();
    EXPECT_EQ(paints, 1);
}

TEST(PumpMessagesTest, AQuitMessageIsLeftForTheMainLoop) {
    TestWindow();
    Drain();
    PostQuitMessage(0);
    PumpMessages();
    MSG message = {};
    // Besides proving that the quit survived the pump, this removes it, so it cannot reach a later
    // test.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 0u);
}
