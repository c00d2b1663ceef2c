#include "program_fixture.h"
#include "temp_dir.h"

#include "commands.h"
#include "main_form.h"
#include "main_window.h"
#include "resource_ids.h"

#include "control_list.h"
#include "split_engine.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A drop as the shell delivers it: a DROPFILES header followed by zero-terminated ANSI paths
// and a final zero, in movable global memory that the receiver releases with DragFinish.
HGLOBAL MakeDrop(const std::vector<std::string>& paths) {
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& path : paths) {
        size += path.size() + 1;
    }
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char* names = reinterpret_cast<char*>(header) + sizeof(DROPFILES);
    for (const std::string& path : paths) {
        std::memcpy(names, path.c_str(), path.size() + 1);
        names += path.size() + 1;
    }
    GlobalUnlock(memory);
    return memory;
}

void Drop(HWND target, const std::vector<std::string>& paths) {
    HGLOBAL drop = MakeDrop(paths);
    ASSERT_TRUE(PostMessageA(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0));
    DispatchPending();
    // DragFinish has given the block back.
    EXPECT_EQ(GlobalFlags(drop), static_cast<UINT>(GMEM_INVALID_HANDLE));
}

TEST(MainWindow, DropOnTheWindowOrAGroupBoxTakesTheFirstFile) {
    const std::string longPath = "C:\\" + std::string(600, 'd') + ".wav";
    struct Case {
        const char* target;
        HWND window;
        std::vector<std::string> paths;
        std::string input;
    };
    const Case cases[] = {
        {"main window", MainHwnd(), {"C:\\drop\\first.wav", "C:\\drop\\second.wav"}, "C:\\drop\\first.wav"},
        {"start group", ControlHwnd(kTagStartGroup), {"C:\\drop\\表\\start.wav"}, "C:\\drop\\表\\start.wav"},
        {"end group",
         ControlHwnd(kTagEndGroup),
         {"C:\\drop\\end.wav", "C:\\drop\\x.wav"},
         "C:\\drop\\end.wav"},
        {"main window", MainHwnd(), {"C:\\drop\\ZOOM0001.WAV"}, "C:\\drop\\ZOOM0001.WAV"},
        // Too long for the program's buffers: refused like a name that is not a wave file.
        {"main window", MainHwnd(), {longPath}, ""},
        {"main window", MainHwnd(), {"C:\\drop\\notes.txt"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.paths[0].substr(0, 40));
        SetControlText(kTagInputPath, "before");
        SetControlText(kTagOutputFolder, "before");
        Drop(c.window, c.paths);
        EXPECT_EQ(ControlText(kTagInputPath), c.input);
        if (!c.input.empty()) {
            EXPECT_EQ(ControlText(kTagOutputFolder), c.input.substr(0, c.input.rfind('\\')) + "\\wav");
        } else {
            EXPECT_EQ(ControlText(kTagOutputFolder), "before");
        }
    }
}

TEST(MainWindow, AFileDroppedDuringACalculationWaitsForItToEnd) {
    const std::string folder = NewFolder("dropped during calculation");
    const std::string take = folder + "\\take.wav";
    const std::string quiet = folder + "\\quiet.wav";
    ASSERT_TRUE(WriteWholeFile(take, FiveBursts().Bytes()));
    wave_builder::TestWave silence = FiveBursts();
    silence.bursts.clear();
    ASSERT_TRUE(WriteWholeFile(quiet, silence.Bytes()));
    SetInputFile(take.c_str());
    SetControlText(kTagStartLength, "100");
    SetControlText(kTagEndLength, "200");

    // Served by the first pump of the scan, after its first region: a drop, then a click on
    // the calculation button, as a user quick with the mouse would make them.
    ASSERT_TRUE(PostMessageA(MainHwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({quiet})), 0));
    ASSERT_TRUE(PostMessageA(ControlHwnd(kTagCalculate), BM_CLICK, 0, 0));
    Click(kTagCalculate);
    DispatchPending();

    // The drop filled the form, but the second file waits for its own calculation: the first
    // one ran to its end on its own file.
    EXPECT_EQ(ControlText(kTagInputPath), quiet);
    EXPECT_EQ(GetSplitEngine().regions.size(), 5u);
    const std::string log = ControlText(kTagLog);
    EXPECT_EQ(log.find("0 個に分割します"), std::string::npos) << log;
    EXPECT_NE(log.find("5 個に分割します (1 ～ 5)"), std::string::npos) << log;
    EXPECT_TRUE(IsControlEnabled(kTagCalculate));
    EXPECT_TRUE(IsControlEnabled(kTagOutput));
}

TEST(MainWindow, LeavingADecibelBoxReformatsItThroughTheGroupBox) {
    // The edit tells its parent, the group box, which hands the notification to the main
    // window's procedure, which finds the box by its child id.
    struct Case {
        int32_t tag;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {kTagStartThreshold, "abc", "0.00"},
        {kTagStartThreshold, "  -12.5dB", "-12.50"},
        {kTagEndThreshold, "-100", "-96.00"},
        {kTagEndThreshold, "1e1", "10.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetControlText(c.tag, c.typed);
        SetFocus(ControlHwnd(c.tag));
        SetFocus(ControlHwnd(kTagInputPath));
        DispatchPending();
        EXPECT_EQ(ControlText(c.tag), c.shown);
    }
    SetControlText(kTagStartThreshold, "-84.00");
    SetControlText(kTagEndThreshold, "-84.00");
}

TEST(MainWindow, AcceleratorsSendCommand104ToALabelThatIgnoresIt) {
    HACCEL accelerators =
        LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(PELVERIN_ACCELERATORS));
    ASSERT_NE(accelerators, nullptr);
    ACCEL entries[4] = {};
    ASSERT_EQ(CopyAcceleratorTableA(accelerators, entries, 4), 2);
    for (const ACCEL& entry : entries) {
        if (entry.cmd == 0) {
            continue;
        }
        EXPECT_EQ(entry.fVirt & ~0x80, FALT); // characters, not virtual keys
        EXPECT_EQ(entry.cmd, 104);
    }
    EXPECT_EQ(entries[0].key, '?');
    EXPECT_EQ(entries[1].key, '/');

    // Child id 104 is the threshold label of the start-point group. The form gives it no
    // handler; this one only shows where the command goes.
    ControlItem* label = GetControlList().FindById(104);
    ASSERT_EQ(label, Control(kTagStartThresholdLabel));
    static int commandsSeen = 0;
    label->AddHandler(1, [](ControlItem*, int32_t, WPARAM wParam, LPARAM) {
        if (wParam == MAKEWPARAM(104, 1)) {
            ++commandsSeen;
        }
    });
    SetControlText(kTagLog, "unchanged");
    // The table matches characters only while Alt is down in the thread's key state.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_MENU] = 0x80;
    SetKeyboardState(keys);
    for (char key : {'?', '/'}) {
        MSG message = {MainHwnd(), WM_SYSCHAR, static_cast<WPARAM>(key), LPARAM(1) << 29, 0, {0, 0}};
        EXPECT_NE(TranslateAcceleratorA(MainHwnd(), accelerators, &message), 0) << key;
    }
    keys[VK_MENU] = 0;
    SetKeyboardState(keys);
    DispatchPending();
    EXPECT_EQ(commandsSeen, 2);
    EXPECT_EQ(ControlText(kTagLog), "unchanged");
    EXPECT_TRUE(IsWindow(MainHwnd()));
}

TEST(MainWindow, IconIsOne48PixelImageWith32Bits) {
    HRSRC group = FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(PELVERIN_ICON), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto* directory =
        static_cast<const BYTE*>(LockResource(LoadResource(GetModuleHandleA(nullptr), group)));
    ASSERT_NE(directory, nullptr);
    // GRPICONDIR: reserved, type, count, then 14-byte entries.
    EXPECT_EQ(*reinterpret_cast<const WORD*>(directory + 4), 1);
    EXPECT_EQ(directory[6], 48);
    EXPECT_EQ(directory[7], 48);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(directory + 12), 32);
    EXPECT_NE(GetClassLongPtrA(MainHwnd(), GCLP_HICON), 0u);
}

TEST(MainWindow, ASecondStartFailsWithoutAWindowAndEndsAtOnce) {
    const std::shared_ptr<WindowInfo> published = mainWindow;
    const size_t controls = GetControlList().items.size();
    // The class "Windows" of this module exists already, so registering it fails.
    EXPECT_NE(RunProgram(GetModuleHandleA(nullptr), SW_SHOWNORMAL), 0);
    EXPECT_EQ(mainWindow, published);
    EXPECT_EQ(GetControlList().items.size(), controls);
}

TEST(MainWindow, LoopEndsWhenClosingIsSetEvenWithoutAQuitMessage) {
    // As after a pump took the quit message that the destruction posted.
    WindowInfo closed;
    closed.closing = true;
    {
        QuitFallback fallback(3000);
        EXPECT_EQ(RunMessageLoop(closed, nullptr), 0);
    }

    WindowInfo open;
    PostQuitMessage(0);
    EXPECT_EQ(RunMessageLoop(open, nullptr), 0);
}

// Closing during the long steps. In a child process: the main window does not survive it.

std::string PrepareCalculation() {
    const std::string folder = NewFolder("closing");
    const std::string input = folder + "\\take.wav";
    EXPECT_TRUE(WriteWholeFile(input, FiveBursts().Bytes()));
    SetInputFile(input.c_str());
    SetControlText(kTagStartLength, "100");
    SetControlText(kTagEndLength, "200");
    return folder;
}

// A click, then the close, both waiting in the queue: the close is served by the first pump
// of the command the click starts. The loop must then end by itself with exit code 0.
int ClickAndClose(int32_t tag) {
    PostMessageA(ControlHwnd(tag), BM_CLICK, 0, 0);
    PostMessageA(MainHwnd(), WM_CLOSE, 0, 0);
    QuitFallback fallback(20000);
    return RunMessageLoop(*mainWindow, nullptr);
}

TEST(Closing, DuringCalculation) {
    EXPECT_EQ(RunInClosingChild("ClosingInChild.DuringCalculation"), 0);
}

TEST(Closing, DuringOutput) {
    EXPECT_EQ(RunInClosingChild("ClosingInChild.DuringOutput"), 0);
}

TEST(ClosingInChild, DuringCalculation) {
    if (!InClosingChild()) {
        GTEST_SKIP() << "runs in a process of its own, started by Closing.DuringCalculation";
    }
    PrepareCalculation();
    const HWND window = MainHwnd();
    EXPECT_EQ(ClickAndClose(kTagCalculate), 0);
    EXPECT_FALSE(IsWindow(window));
    SplitEngine& engine = GetSplitEngine();
    EXPECT_TRUE(engine.cancelRequested);
    // Detection stopped at the first pump, right after the first region.
    EXPECT_EQ(engine.regions.size(), 1u);
    // The command returned without touching the form: the buttons stay disabled.
    EXPECT_FALSE(Control(kTagCalculate)->IsEnabled());
    EXPECT_FALSE(Control(kTagOutput)->IsEnabled());
}

TEST(ClosingInChild, DuringOutput) {
    if (!InClosingChild()) {
        GTEST_SKIP() << "runs in a process of its own, started by Closing.DuringOutput";
    }
    const std::string folder = PrepareCalculation();
    Click(kTagCalculate);
    ASSERT_EQ(GetSplitEngine().regions.size(), 5u);
    const HWND window = MainHwnd();
    EXPECT_EQ(ClickAndClose(kTagOutput), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(GetSplitEngine().cancelRequested);
    // The writing itself goes on to the last region; only the form is left alone.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(FileExists(folder + "\\wav\\take_0" + std::to_string(i) + ".wav")) << i;
    }
    EXPECT_FALSE(Control(kTagCalculate)->IsEnabled());
    EXPECT_FALSE(Control(kTagOutput)->IsEnabled());
}

} // namespace
