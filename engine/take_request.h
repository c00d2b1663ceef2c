#pragma once

// What a caller asks of one take's split (TakeSplit, take_split.h).

#include "duration.h"
#include "fixed_parameters.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a caller asks of the detection: the values it gives, and whether the others are chosen
// from the levels (automatic) or are the window's defaults.
struct DetectionRequest {
    std::optional<float> startDb;
    std::optional<float> endDb;
    std::optional<Duration> startLength;
    std::optional<Duration> endLength;
    std::optional<Duration> minSound;
    bool automatic = true;

    // The values fixed for a file of `sampleRate`: those given, and without `automatic` all of
    // them (the defaults of SplitParameters where none was given).
    FixedParameters Fixed(uint32_t sampleRate) const;
};

// The rules the pieces are cut by beyond detection.
struct PieceRequest {
    // Pieces shorter than this are dropped; the rest grow by the pads (piece_plan.h).
    Duration minLength;
    Duration padBefore;
    Duration padAfter;
    // Width of the pieces' numbers: 0 for two digits, more as needed; kAutoDigits for the width
    // of the largest number; else that many digits (1 to kLargestDigits).
    int digits = 0;
    static constexpr int kAutoDigits = -1;
    static constexpr int kLargestDigits = 9;
};

// What to do with one take.
struct TakeRequest {
    // The input as the caller names it in messages and in the manifest.
    std::string input;
    // The file that is read: the input itself, or for a stream the copy the front end made of
    // it (a stream can be read only once, and the split reads its input several times).
    std::string readFrom;
    bool stream = false;
    // The path whose file name the pieces are numbered from (take.wav -> take_01.wav); empty
    // for the input's.
    std::string piecesName;
    // The folder the pieces go into; empty for "wav" beside the input.
    std::string outputFolder;

    DetectionRequest detection;
    PieceRequest pieces;
    // Measure the levels even when nothing is chosen from them (the levels are then reported).
    bool measureLevels = false;
    // Plan only: no folder, no file, no record.
    bool dryRun = false;
    // Remove the pieces of an earlier run of this input that this run did not write over, once
    // all of its own are written.
    bool clean = false;
    // Threads that write the pieces (1 or more, no more than there are pieces); the observer's
    // calls may then come from any.
    size_t writers = 1;
    // Files that no sweep of earlier pieces may take for one, whatever they are called: the
    // other inputs of a run and what else it writes.
    std::vector<std::string> keep;
};
