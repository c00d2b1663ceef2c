#include "split_engine.h"

SplitEngine& GetSplitEngine() {
    static SplitEngine engine;
    return engine;
}

void SplitEngine::InstallHooks(PumpHook pump, FileSavedHook fileSaved) {
    pumpHook = pump;
    fileSavedHook = fileSaved;
}

// Placeholders until the engine lands.
bool SplitEngine::LoadWave(const char*) { return false; }
bool SplitEngine::LoadWave(std::istream&, const char*) { return false; }
int32_t SplitEngine::FindRegions() { return 0; }
bool SplitEngine::SaveRegions(const char*) { return false; }
bool SplitEngine::WriteRiffHeader(std::ostream&) { return true; }
bool ChunkInfo::Read(std::istream&, const char*) { return false; }
bool ChunkInfo::Write(std::ostream&) const { return true; }
void WaveFileInfo::SelectRange(int32_t, int32_t) {}
