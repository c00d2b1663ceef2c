#pragma once

// Loading a file held in memory, for tests that build their inputs with wave_builder.h.

#include "split_engine.h"

#include <cstdio>
#include <sstream>
#include <string>

// LoadWave on `bytes` as if they were the file `name`; the name is only printed.
inline bool LoadFromMemory(SplitEngine& engine, const std::string& bytes, const char* name = "take.wav") {
    std::istringstream in(bytes, std::ios::binary);
    return engine.LoadWave(in, name);
}

// The same with the engine's console silent while it reads, for tests that look only at what
// the engine prints afterwards.
inline bool LoadQuietly(SplitEngine& engine, const std::string& bytes) {
    FILE* console = engine.console;
    engine.console = nullptr;
    const bool loaded = LoadFromMemory(engine, bytes, "test.wav");
    engine.console = console;
    return loaded;
}
