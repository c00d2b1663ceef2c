#include "output_progress.h"

#include "commands.h"
#include "pump_messages.h"

#include "log_info.h"
#include "split_engine.h"

#include <cstdio>

void OnFileSaved(int32_t number) {
    PumpMessages();
    // The pump may have destroyed the window; its log box is gone then.
    if (GetSplitEngine().cancelRequested) {
        return;
    }
    LogInfo* log = FindLog();
    if (log == nullptr) {
        return;
    }
    char line[kTextBufferSize] = {};
    std::snprintf(line, sizeof line, "%d", number);
    log->AppendLog(line, true);
}
