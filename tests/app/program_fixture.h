#pragma once

#include "wave_builder.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class ControlItem;

// The test process starts the program as wWinMain does, up to the message loop, before any
// test runs: the form's controls are the first of the process, so they have the child ids of
// a real start.

HWND MainHwnd();
ControlItem* Control(int32_t tag);
HWND ControlHwnd(int32_t tag);
std::string WindowText(HWND window);
std::string ControlText(int32_t tag);
void SetControlText(int32_t tag, const std::string& text);
// A click as the button itself reports it: BM_CLICK makes the button send BN_CLICKED.
void Click(int32_t tag);
// Texts and enabled states of the native windows right after start-up, in list order, taken
// before any test could change them.
struct StartState {
    std::string text;
    bool enabled;
    bool flag;
};
const std::vector<StartState>& StateAtStart();

// Serves every message already queued for this thread.
void DispatchPending();
// True when both the wrapper's flag and the native window say enabled.
bool IsControlEnabled(int32_t tag);
// A folder of this process's own under the temporary folder, ending without '\'.
const std::string& TestFolder();
// A new empty folder inside TestFolder().
std::string NewFolder(const std::string& name);

// Ends a message loop that would otherwise wait for ever: unless stopped within timeoutMs, it
// posts a quit message with exit code 7 to this thread from another one. A loop that takes it
// returns 7, whatever it tests after taking a message.
class QuitFallback {
public:
    explicit QuitFallback(DWORD timeoutMs);
    ~QuitFallback();
    QuitFallback(const QuitFallback&) = delete;
    QuitFallback& operator=(const QuitFallback&) = delete;

private:
    static DWORD WINAPI Watch(void* self);
    DWORD timeoutMs;
    DWORD threadId;
    HANDLE stop;
    HANDLE thread;
};
constexpr int kFallbackExitCode = 7;

// Five bursts of 1000 frames with long silences between them: with durations 100 and 200 the
// pieces are exactly the bursts.
wave_builder::TestWave FiveBursts();

// The closing tests destroy the main window, so each runs in a process of its own: the test
// starts this executable again with only that test selected.
bool InClosingChild();
int RunInClosingChild(const char* testName);
