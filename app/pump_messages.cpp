#include "pump_messages.h"

#include <windows.h>

#include <mmsystem.h>

void PumpMessages() {
    const DWORD start = timeGetTime();
    // Elapsed time rather than a deadline, so that the wrap of the millisecond counter every
    // 49.7 days cannot end a slice early or make it last for ever.
    do {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(1);
    } while (timeGetTime() - start < 5);
}
