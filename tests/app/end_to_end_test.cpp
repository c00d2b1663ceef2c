// Starts the built program as a process of its own and uses it from outside, as a user would:
// the open-file dialog, the two commands, the log, the pieces on disk and the exit code.
#include "temp_dir.h"
#include "wave_builder.h"

#include "split_engine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using wave_builder::TestWave;

constexpr DWORD kTimeoutMs = 20000;

// Child ids of the form, given in order of creation.
constexpr int kInputBox = 100;
constexpr int kStartGroup = 103;
constexpr int kStartLengthBox = 107;
constexpr int kEndGroup = 108;
constexpr int kEndLengthBox = 112;
constexpr int kLogBox = 115;

// The program's path as the build gives it, with Windows separators; a Linux path (the cross
// build under Wine) becomes the name Wine's drive Z: gives it.
std::string ProgramPath() {
    std::string path = PELVERIN_EXE_PATH;
    const bool fromLinux = !path.empty() && path[0] == '/';
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return fromLinux ? "Z:" + path : path;
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = kTimeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

// Another process's window: its text comes through WM_GETTEXT, which the system copies across.
std::string TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return "<no answer>";
    }
    std::vector<char> text(length + 1);
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    return std::string(text.data(), copied);
}

void SetTextOf(HWND window, const std::string& text) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                        &result);
}

// Posted, not sent: a click can open a modal dialog or start a long command, and the driver
// must not wait inside it.
void ClickLater(HWND button) {
    PostMessageA(button, BM_CLICK, 0, 0);
}

struct FindRequest {
    DWORD processId;
    const char* className;
    HWND found;
};

HWND FindTopWindow(DWORD processId, const char* className) {
    FindRequest request = {processId, className, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* wanted = reinterpret_cast<FindRequest*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char name[64] = {};
            GetClassNameA(window, name, sizeof name);
            if (owner == wanted->processId && IsWindowVisible(window) &&
                lstrcmpA(name, wanted->className) == 0) {
                wanted->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&request));
    return request.found;
}

// The program as a child process; ended by force if a test leaves it running.
class ProgramProcess {
public:
    bool Start(const std::string& stdoutPath) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        output = CreateFileA(stdoutPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                             nullptr);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        std::string command = "\"" + ProgramPath() + "\"";
        return CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &info) != FALSE;
    }
    bool WaitForExit(DWORD* code) {
        if (WaitForSingleObject(info.hProcess, kTimeoutMs) != WAIT_OBJECT_0) {
            return false;
        }
        GetExitCodeProcess(info.hProcess, code);
        return true;
    }
    ~ProgramProcess() {
        if (info.hProcess != nullptr) {
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(info.hProcess, 99);
                WaitForSingleObject(info.hProcess, 5000);
            }
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        if (output != INVALID_HANDLE_VALUE && output != nullptr) {
            CloseHandle(output);
        }
    }
    PROCESS_INFORMATION info = {};
    HANDLE output = nullptr;
};

TestWave ThreeBursts() {
    TestWave wave;
    wave.frames = 8000;
    wave.bursts = {{400, 900}, {2600, 1200}, {5000, 700}};
    return wave;
}

TEST(EndToEnd, ProgramCarriesItsIconAndAccelerators) {
    HMODULE program = LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << ProgramPath();
    HRSRC icon = FindResourceA(program, MAKEINTRESOURCEA(108), RT_GROUP_ICON);
    ASSERT_NE(icon, nullptr);
    // GRPICONDIR: reserved, type, count, then entries of width, height, ..., bit count.
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(program, icon)));
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(directory + 4), 1);
    EXPECT_EQ(directory[6], 48);
    EXPECT_EQ(directory[7], 48);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(directory + 12), 32);
    HRSRC accelerators = FindResourceA(program, MAKEINTRESOURCEA(109), RT_ACCELERATOR);
    ASSERT_NE(accelerators, nullptr);
    // Entries of 8 bytes: flags, key, command, padding; 0x80 marks the last.
    ASSERT_EQ(SizeofResource(program, accelerators), 16u);
    const auto* table = static_cast<const WORD*>(LockResource(LoadResource(program, accelerators)));
    const WORD expected[] = {FALT, '?', 104, 0, FALT | 0x80, '/', 104, 0};
    for (size_t i = 0; i < 8; i += 4) {
        EXPECT_EQ(table[i], expected[i]) << i;
        EXPECT_EQ(table[i + 1], expected[i + 1]) << i;
        EXPECT_EQ(table[i + 2], expected[i + 2]) << i;
    }
    FreeLibrary(program);
}

TEST(EndToEnd, ChooseCalculateOutputAndClose) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string folder =
        std::string(temp) + "pelverin_end_to_end_" + std::to_string(GetCurrentProcessId());
    const std::string reference = folder + "\\reference";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA(reference.c_str(), nullptr);
    const TestWave wave = ThreeBursts();
    const std::string input = folder + "\\take.wav";
    ASSERT_TRUE(WriteWholeFile(input, wave.Bytes()));

    ProgramProcess program;
    ASSERT_TRUE(program.Start(folder + "\\stdout.txt")) << ProgramPath();
    HWND main = nullptr;
    // The window is shown before its form is built; the last control made is "出力開始".
    HWND output = nullptr;
    // By process: the in-process tests may have a window of the same class and title open.
    ASSERT_TRUE(WaitFor([&] {
        main = FindTopWindow(program.info.dwProcessId, "Windows");
        output = main != nullptr ? FindWindowExA(main, nullptr, "Button", "出力開始") : nullptr;
        return output != nullptr && IsWindowVisible(main);
    }));
    EXPECT_EQ(TextOf(main), "Pelverin 0.3");
    HWND browse = FindWindowExA(main, nullptr, "Button", "...");
    HWND calculate = FindWindowExA(main, nullptr, "Button", "計算開始");
    HWND log = GetDlgItem(main, kLogBox);
    ASSERT_TRUE(browse && calculate && log);
    EXPECT_FALSE(IsWindowEnabled(calculate));
    EXPECT_FALSE(IsWindowEnabled(output));
    EXPECT_EQ(TextOf(log), "Wavファイルを読み込んでください");

    // "..." opens the open-file dialog; the name is typed into it and Open pressed.
    ClickLater(browse);
    HWND dialog = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (dialog = FindTopWindow(program.info.dwProcessId, "#32770")) != nullptr; }));
    EXPECT_EQ(TextOf(dialog), "音声ファイルの選択");
    // The file name box: edt1, or the edit inside the combo box cmb13 of the explorer style.
    HWND nameBox = GetDlgItem(dialog, 0x480);
    if (nameBox == nullptr) {
        EnumChildWindows(
            dialog,
            [](HWND child, LPARAM found) -> BOOL {
                char name[16] = {};
                GetClassNameA(child, name, sizeof name);
                if (lstrcmpiA(name, "Edit") == 0 && GetDlgCtrlID(child) == 0x47c) {
                    *reinterpret_cast<HWND*>(found) = child;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&nameBox));
    }
    ASSERT_NE(nameBox, nullptr);
    SetTextOf(nameBox, input);
    ClickLater(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(WaitFor([&] { return TextOf(GetDlgItem(main, kInputBox)) == input; }));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(TextOf(log), "take.wav");
    EXPECT_TRUE(IsWindowEnabled(calculate));
    EXPECT_FALSE(IsWindowEnabled(output));

    // Durations short enough for the bursts, typed as a user would.
    SetTextOf(GetDlgItem(GetDlgItem(main, kStartGroup), kStartLengthBox), "100");
    SetTextOf(GetDlgItem(GetDlgItem(main, kEndGroup), kEndLengthBox), "200");

    ClickLater(calculate);
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(calculate) && IsWindowEnabled(output); }));
    EXPECT_EQ(
        TextOf(log),
        "読み込み中...\r\n始点: -84.00db 100sapmle\r\n終点: -84.00db 200sapmle\r\n3 個に分割します (1 ～ 3)");

    ClickLater(output);
    ASSERT_TRUE(WaitFor([&] {
        const std::string text = TextOf(log);
        return text.find("書き出し完了") != std::string::npos ||
               text.find("書き出しに失敗しました") != std::string::npos;
    }));
    EXPECT_EQ(TextOf(log), "書き出し中...\r\n1\r\n2\r\n3\r\n書き出し完了");

    // A cancelled dialog changes nothing.
    ClickLater(browse);
    ASSERT_TRUE(
        WaitFor([&] { return (dialog = FindTopWindow(program.info.dwProcessId, "#32770")) != nullptr; }));
    ClickLater(GetDlgItem(dialog, IDCANCEL));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(TextOf(GetDlgItem(main, kInputBox)), input);
    EXPECT_EQ(TextOf(log), "書き出し中...\r\n1\r\n2\r\n3\r\n書き出し完了");

    PostMessageA(main, WM_CLOSE, 0, 0);
    DWORD exitCode = 12345;
    ASSERT_TRUE(program.WaitForExit(&exitCode));
    EXPECT_EQ(exitCode, 0u);

    // The engine's own output for the same file and parameters.
    SplitEngine& engine = GetSplitEngine();
    engine.console = nullptr;
    engine.startThresholdDb = -84.0f;
    engine.endThresholdDb = -84.0f;
    engine.startLength = 100;
    engine.endLength = 200;
    ASSERT_TRUE(engine.LoadWave(input.c_str()));
    ASSERT_EQ(engine.FindRegions(), 3);
    ASSERT_TRUE(engine.SaveRegions((reference + "\\take.wav").c_str()));
    for (size_t i = 0; i < wave.bursts.size(); ++i) {
        const std::string name = "\\take_0" + std::to_string(i + 1) + ".wav";
        SCOPED_TRACE(name);
        bool read = false;
        const std::string piece = ReadWholeFile(folder + "\\wav" + name, &read);
        ASSERT_TRUE(read);
        EXPECT_TRUE(piece == ReadWholeFile(reference + name));
        EXPECT_TRUE(piece == wave.PieceBytes(wave.bursts[i].start, wave.bursts[i].length));
    }
    EXPECT_FALSE(FileExists(folder + "\\wav\\take_04.wav"));

    // The progress lines reach standard output when it is redirected.
    const std::string console = ReadWholeFile(folder + "\\stdout.txt");
    EXPECT_NE(console.find("Read " + input + "..."), std::string::npos) << console;
    EXPECT_NE(console.find("Save file complete"), std::string::npos) << console;
}

} // namespace
