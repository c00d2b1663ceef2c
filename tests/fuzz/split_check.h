#pragma once

// An independent model of what loading, detection and output must produce for a file of bytes,
// and the check that runs the engine on the bytes and compares. Shared by the fuzz target, the
// corpus test and the fault tests, so that a crashing input found by the fuzzer is replayed by an
// ordinary test with exactly the same checks.

#include "region_info.h"
#include "split_engine.h"
#include "wave_file_info.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The split parameters of one run. A fuzz input carries them in its last kParameterBytes bytes,
// after the wave file itself, so that every seed is a wave file with a short trailer.
struct FuzzParameters {
    bool loadFromFile = false;
    float startDb = -84.0f;
    float endDb = -84.0f;
    int32_t startLength = 4;
    int32_t endLength = 4;
    // When not negative, the threshold is instead the one whose linear level equals exactly the
    // level of this frame of the data (modulo the number of frames): ties between a level and a
    // threshold are where detection's comparisons are easiest to get wrong, and random decibels
    // almost never make one.
    int32_t startAtFrame = -1;
    int32_t endAtFrame = -1;
    // When not 0, the pump hook asks the scan to stop on its call with this number (from 1).
    int32_t cancelAtPump = 0;
    // The engine's acceptExtensible.
    bool acceptExtensible = false;
    // The scan's minimum of sound, 0 to 127 frames. The window program has none; the scanner
    // and the command line are checked with it.
    int32_t minSound = 0;
};

// flags (1: bit 0 load from a file, bits 1 and 2 the thresholds are frame numbers, bit 3 cancel at
// the pump numbered 1 + bits 4 to 7), start and end
// threshold in tenths of a dB or a frame number (2 + 2; -32768 tenths stand for NaN), start and
// end length (4 + 4), all little-endian, then more flags (1: bit 0 accept the extensible format,
// bits 1 to 7 the minimum of sound).
constexpr size_t kParameterBytes = 14;

std::string EncodeParameters(const FuzzParameters& parameters);
// Splits an input into its wave bytes and parameters; an input shorter than the trailer is all
// wave bytes, run with the default parameters.
void DecodeInput(const uint8_t* data, size_t size, std::string& wave, FuzzParameters& parameters);

struct ModelChunk {
    std::string id;
    // The size field as the file states it; `bytes` is what the chunk holds, which is less when
    // the file ends inside it and more for a data chunk whose writer left its size at 0.
    uint32_t declaredSize = 0;
    std::string bytes;
};

struct ModelWave {
    bool loads = false;
    LoadError error = LoadError::NotRiffWave;
    std::vector<ModelChunk> chunks;
    // As a fresh engine holds them after the load.
    FormatInfo format;
    int32_t sampleBits = 16;
    // The tag by which the samples decode: the format tag, or an extensible format's sub-format.
    uint16_t sampleTag = 0;
    uint64_t trailingBytes = 0;
};

// What a fresh engine's LoadWave makes of these bytes.
ModelWave ModelLoad(const std::string& bytes, bool acceptExtensible = false);
// The regions a plain frame-by-frame scan finds (a partial last frame is examined with its
// missing bytes as zero), and the frame examined at each call of the pump hook, which the scan
// calls for each region and every pumpInterval checked frames.
std::vector<RegionInfo> ModelRegions(const ModelWave& wave, const FuzzParameters& parameters,
                                     std::vector<int32_t>* pumpFrames = nullptr,
                                     int64_t pumpInterval = 441000);
// With `atFrame` not negative, sets `decibels` to the threshold whose linear level is exactly that
// frame's level.
void ResolveThreshold(const ModelWave& wave, int32_t atFrame, float& decibels);
// The exact bytes of the output file of one region.
std::string ModelPiece(const ModelWave& wave, const RegionInfo& region);

// Runs LoadWave, FindRegions and SaveRegions on a fresh engine, with the pieces written into
// `folder` (which must exist and be empty) and removed again. Returns an empty string when
// everything matches the model, otherwise a description of the first difference.
std::string CheckSplit(const uint8_t* data, size_t size, const std::string& folder);
