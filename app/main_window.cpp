#include "main_window.h"

#include "commands.h"
#include "main_form.h"
#include "output_progress.h"
#include "pump_messages.h"
#include "replacing_piece_files.h"
#include "resource_ids.h"

#include "control_host.h"
#include "control_list.h"
#include "split_engine.h"

#include <shellapi.h>

#include <memory>
#include <new>

namespace {

// A start-up that failed: no window class or no window.
constexpr int kExitNoWindow = 1;
// GetMessageA itself failed, so no message can ever end the loop.
constexpr int kExitMessageError = 2;

HWND HostMainWindow() {
    return mainWindow ? mainWindow->hwnd : nullptr;
}

HINSTANCE HostInstance() {
    return mainWindow ? mainWindow->instance : nullptr;
}

int OuterWidth(int32_t clientWidth) {
    return clientWidth + 2 * GetSystemMetrics(SM_CXDLGFRAME);
}

int OuterHeight(int32_t clientHeight) {
    return clientHeight + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
}

void RouteEvent(WPARAM wParam, int32_t code, LPARAM lParam) {
    if (ControlItem* control = GetControlList().FindById(LOWORD(wParam))) {
        control->OnEvent(code, wParam, lParam);
    }
}

// Only the first file of a drop is used.
void TakeDroppedFile(HDROP drop) {
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    if (count > 0) {
        // Read the whole path, however long, so that SetInputFile can refuse one that does
        // not fit its buffers instead of seeing a cut path that names another file.
        const UINT length = DragQueryFileA(drop, 0, nullptr, 0);
        std::unique_ptr<char[]> path(new (std::nothrow) char[length + 1]());
        if (path) {
            DragQueryFileA(drop, 0, path.get(), length + 1);
            SetInputFile(path.get());
        }
    }
    DragFinish(drop);
}

} // namespace

void InstallProgramHooks() {
    ControlHost host;
    host.mainWindow = HostMainWindow;
    host.instance = HostInstance;
    host.mainWindowProc = MainWndProc;
    SetControlHost(host);
    SplitEngine& engine = GetSplitEngine();
    engine.InstallHooks(PumpMessages, OnFileSaved);
    engine.pieceFiles = &GetReplacingPieceFiles();
}

std::shared_ptr<WindowInfo> CreateMainWindow(int32_t width, int32_t height, HINSTANCE instance,
                                             int showCommand) {
    auto window = std::make_shared<WindowInfo>();
    window->initialWidth = width;
    window->clientWidth = width;
    window->initialHeight = height;
    window->clientHeight = height;
    window->instance = instance;

    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(PELVERIN_ICON));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
    // The class name the program has always registered, kept on purpose: tools that find the
    // window by its class look for it.
    windowClass.lpszClassName = "Windows";
    if (RegisterClassA(&windowClass) == 0) {
        return window;
    }

    // The list initialises the common controls; that must happen before the window exists.
    GetControlList();
    window->hwnd = CreateWindowExA(
        WS_EX_ACCEPTFILES, "Windows", "Pelverin 0.3", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
        CW_USEDEFAULT, OuterWidth(width), OuterHeight(height), nullptr, nullptr, instance, nullptr);
    if (window->hwnd == nullptr) {
        return window;
    }
    window->hdc = GetDC(window->hwnd);
    ShowWindow(window->hwnd, showCommand);
    return window;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Until start-up publishes the record (while the window is made and first shown, its first
    // WM_SIZE included) there are no controls to lay out or route to.
    if (!mainWindow) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_DESTROY:
        GetSplitEngine().cancelRequested = true;
        mainWindow->closing = true;
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        mainWindow->clientWidth = LOWORD(lParam);
        mainWindow->clientHeight = HIWORD(lParam);
        LayoutForm();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        for (const std::shared_ptr<ControlItem>& control : GetControlList().items) {
            if (control->WantsPaint()) {
                control->Paint();
            }
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize.x = OuterWidth(mainWindow->initialWidth);
        limits->ptMinTrackSize.y = OuterHeight(mainWindow->initialHeight);
        return 0;
    }
    case WM_NOTIFY:
        RouteEvent(wParam, WM_NOTIFY, lParam);
        return 0;
    case WM_COMMAND:
        RouteEvent(wParam, HIWORD(wParam), lParam);
        return 0;
    case WM_KEYDOWN:
        // The low word is a key code here, not a child id; no handler listens to this code.
        RouteEvent(wParam, WM_NOTIFY, lParam);
        return 0;
    case WM_DROPFILES:
        RouteEvent(wParam, WM_NOTIFY, lParam);
        TakeDroppedFile(reinterpret_cast<HDROP>(wParam));
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

std::shared_ptr<WindowInfo> StartProgram(HINSTANCE instance, int showCommand) {
    InstallProgramHooks();
    std::shared_ptr<WindowInfo> window = CreateMainWindow(kClientWidth, kClientHeight, instance, showCommand);
    if (window->hwnd == nullptr) {
        return nullptr;
    }
    mainWindow = window;
    // Controls made without a parent take the main window from mainWindow, so not before.
    BuildForm();
    return window;
}

int RunMessageLoop(const WindowInfo& window, HACCEL accelerators) {
    MSG message = {};
    // closing is tested before every wait: a pump inside a command may already have taken the
    // quit message that the window's destruction posted, and none would come again.
    while (!window.closing) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got == -1) {
            return kExitMessageError;
        }
        if (window.closing) {
            break;
        }
        if (TranslateAcceleratorA(window.hwnd, accelerators, &message) == 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return 0;
}

int RunProgram(HINSTANCE instance, int showCommand) {
    std::shared_ptr<WindowInfo> window = StartProgram(instance, showCommand);
    if (!window) {
        return kExitNoWindow;
    }
    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(PELVERIN_ACCELERATORS));
    return RunMessageLoop(*window, accelerators);
}
