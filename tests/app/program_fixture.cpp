/*
 * Starts the program once per test process and lets tests find, read and drive its controls by
 * tag. A global test environment, registered during static initialisation, makes a temporary
 * folder, starts the program, serves the messages this leaves behind and then records the
 * controls' state, so the order inside SetUp matters. Tests share that one running program and
 * folder, and the folder is removed after the last test. A test that would end the program runs in
 * a child copy of this executable, and QuitFallback bounds message loops that might not return.
 */
#include "program_fixture.h"

#include "main_window.h"

#include "control_list.h"
#include "split_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const char kChildFlag[] = "--closing-child";

std::string testFolder;
std::vector<StartState> stateAtStart;

// Works depth first, because RemoveDirectoryA takes away only an empty directory. Results are
// ignored: a file that cannot be deleted stays, and so do the folders above it.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            // Following "." would recurse into the same folder without end, and ".." would climb
            // out of the tree and delete its neighbours.
            if (name == "." || name == "..") {
                continue;
            }
            const std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
}

class ProgramEnvironment : public testing::Environment {
public:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        // GetTempPathA returns a path that ends with a backslash, so the name follows directly.
        // The process id keeps a parent and its closing child, which both run SetUp, in different
        // folders.
        testFolder = std::string(temp) + "pelverin_app_test_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(testFolder.c_str(), nullptr);
        // The engine's progress lines would bury the test output.
        GetSplitEngine().console = nullptr;
        // A failed assertion leaves SetUp here, with the recorded state still empty.
        ASSERT_NE(StartProgram(GetModuleHandleA(nullptr), SW_SHOWNORMAL), nullptr);
        DispatchPending();
        for (const auto& control : GetControlList().items) {
            // The native window's state and the wrapper's flag are stored separately, so a test
            // can see when the two disagree.
            stateAtStart.push_back({WindowText(control->GetHwnd()),
                                    IsWindowEnabled(control->GetHwnd()) != FALSE, control->IsEnabled()});
        }
    }
    void TearDown() override { RemoveTree(testFolder); }
};

// The test framework takes ownership of the environment and deletes it. Registration has to come
// before the tests are run, which a namespace-scope initialiser ensures without any code in main.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ProgramEnvironment);

} // namespace

HWND MainHwnd() {
    return mainWindow ? mainWindow->hwnd : nullptr;
}

ControlItem* Control(int32_t tag) {
    return GetControlList().FindByTag(tag);
}

HWND ControlHwnd(int32_t tag) {
    ControlItem* control = Control(tag);
    return control != nullptr ? control->GetHwnd() : nullptr;
}

std::string WindowText(HWND window) {
    // One more than the length, for the terminating zero. The buffer starts zeroed, so a null or
    // dead window gives an empty string; ControlText relies on this for an unknown tag.
    std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1);
    GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}

std::string ControlText(int32_t tag) {
    return WindowText(ControlHwnd(tag));
}

void SetControlText(int32_t tag, const std::string& text) {
    SetWindowTextA(ControlHwnd(tag), text.c_str());
}

void Click(int32_t tag) {
    // Sent, not posted: the click has been handled when this returns. Whatever the handler posts
    // still waits for DispatchPending.
    SendMessageA(ControlHwnd(tag), BM_CLICK, 0, 0);
}

void DispatchPending() {
    MSG message;
    // The null window covers all windows of this thread and its thread messages. A WM_QUIT is
    // removed like the others and does not end the loop.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool IsControlEnabled(int32_t tag) {
    ControlItem* control = Control(tag);
    return control != nullptr && control->IsEnabled() && IsWindowEnabled(control->GetHwnd());
}

const std::vector<StartState>& StateAtStart() {
    return stateAtStart;
}

const std::string& TestFolder() {
    return testFolder;
}

std::string NewFolder(const std::string& name) {
    const std::string folder = testFolder + "\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

wave_builder::TestWave FiveBursts() {
    wave_builder::TestWave wave;
    wave.frames = 12000;
    wave.bursts = {{500, 1000}, {2500, 1000}, {4500, 1000}, {6500, 1000}, {8500, 1000}};
    return wave;
}

bool InClosingChild() {
    return std::strstr(GetCommandLineA(), kChildFlag) != nullptr;
}

// Returns the child's own exit code, -1 when it could not be started, or 98 when it was still
// running after 60 seconds. The 99 given to TerminateProcess is not what the caller sees.
int RunInClosingChild(const char* testName) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string command =
        std::string("\"") + self + "\" --gtest_brief=1 --gtest_filter=" + testName + " " + kChildFlag;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return -1;
    }
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        // TerminateProcess returns before the process is really gone, hence the second, bounded
        // wait.
        WaitForSingleObject(process.hProcess, 5000);
        code = 98;
    } else {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// The thread is created last because Watch may run at once and reads the other three members.
// Initialisation follows the declaration order in the class, so that order must stay.
QuitFallback::QuitFallback(DWORD timeout)
    : timeoutMs(timeout), threadId(GetCurrentThreadId()), stop(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      thread(CreateThread(nullptr, 0, Watch, this, 0, nullptr)) {}

QuitFallback::~QuitFallback() {
    SetEvent(stop);
    // Joining comes before closing the event Watch waits on, and before the removal below, so that
    // a quit posted at the last moment is already in the queue.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(stop);
    // A quit message posted but not taken would end the next loop of the test process.
    MSG message;
    // PeekMessageA looks at the calling thread's queue, so the object must be destroyed on the
    // thread that made it.
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

DWORD WINAPI QuitFallback::Watch(void* self) {
    auto* fallback = static_cast<QuitFallback*>(self);
    if (WaitForSingleObject(fallback->stop, fallback->timeoutMs) == WAIT_TIMEOUT) {
        PostThreadMessageA(fallback->threadId, WM_QUIT, kFallbackExitCode, 0);
    }
    return 0;
}
