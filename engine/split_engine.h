#pragma once

#include "piece_name.h"
#include "piece_writer.h"
#include "region_info.h"
#include "wave_file_info.h"
#include "wave_reader.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

// Called by long operations to keep the program's window alive.
using PumpHook = void (*)();
// Called after each output file has been written, with its 1-based number.
using FileSavedHook = void (*)(int32_t number);

// The split engine: the loaded wave file, the four split parameters and the regions found.
// Portable: the program reaches it through GetSplitEngine and installs its hooks on it.
class SplitEngine {
public:
    // Reads a RIFF/WAVE file (format tag 1 or 3) whole into `wave`.
    bool LoadWave(const char* path);
    // The same from an open binary stream; `path` is only the name that is printed.
    bool LoadWave(std::istream& stream, const char* path);
    // Scans the first data chunk once and refills `regions`; returns their number.
    int32_t FindRegions();
    // Writes one "%s_%02d.wav" file per region; true when every file was written.
    bool SaveRegions(const char* path);
    // Always true: kept so, as callers of the engine have always had it; nothing reads it.
    bool WriteRiffHeader(std::ostream& stream);

    void InstallHooks(PumpHook pump, FileSavedHook fileSaved);

    // Kept on purpose, though the scan now decodes in registers and nothing reads it: it is part
    // of the engine's record as its callers know it.
    uint32_t sampleScratch = 0;
    int32_t sampleBits = 16;
    WaveFileInfo wave;
    // Stops a running FindRegions. The scan reads it before it starts and after each pump, since
    // only something run by the pump hook can set it.
    bool cancelRequested = false;
    std::vector<RegionInfo> regions;
    float startThresholdDb = -96.0f;
    float endThresholdDb = -96.0f;
    int32_t startLength = 4410;
    int32_t endLength = 4410;

    LoadError loadError = LoadError::None;
    // Whether LoadWave takes the extensible format (tag 0xFFFE) with a PCM or float sub-format.
    // The window program refuses it, as it always has; the command line takes it.
    bool acceptExtensible = false;
    // How SaveRegions creates, renames and removes its files; null for the standard library's.
    PieceFiles* pieceFiles = nullptr;
    // Index of the frame the scan has reached, updated just before each call of the pump hook
    // (and set to the number of frames scanned when the scan ends), so that a front end can show
    // progress without adding work to the scan.
    int32_t scanFrame = 0;

    // Hooks installed by the program; with none installed they do nothing.
    PumpHook pumpHook = nullptr;
    FileSavedHook fileSavedHook = nullptr;
    // Where the progress lines go: standard output, as the program prints them. The command
    // line sends them elsewhere so that its own output stays clean; null silences them.
    FILE* console = stdout;
};

// The process-wide engine, made on the first call.
SplitEngine& GetSplitEngine();
