#include "pump_messages.h"

#include <windows.h>

#include <mmsystem.h>

void PumpMessages() {
    const DWORD start = timeGetTime();
    // Elapsed time rather than a deadline, so that the wrap of the millisecond counter every
    // 49.7 days can neither end a slice early nor stretch it.
    do {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The quit message belongs to the main loop, which would otherwise wait for
                // ever: put it back and let the long operation see that the window is gone.
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(1);
    } while (timeGetTime() - start < 5);
}
