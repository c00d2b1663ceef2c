/*
 * Makes the shared engine on first use and stores its hooks.
 */
#include "split_engine.h"

SplitEngine& GetSplitEngine() {
    static SplitEngine engine;
    return engine;
}

void SplitEngine::InstallHooks(PumpHook pump, FileSavedHook fileSaved) {
    pumpHook = pump;
    fileSavedHook = fileSaved;
}
