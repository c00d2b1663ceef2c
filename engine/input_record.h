#pragma once

// An input's entry in the record of the pieces beside them (PieceRecord, piece_record.h).

#include "piece_plan.h"
#include "split_parameters.h"
#include "take_files.h"

#include <cstdint>
#include <string>
#include <vector>

// One piece as the record holds it.
struct RecordedPiece {
    std::string name; // the file name in the output folder
    int64_t firstFrame = 0;
    int64_t frames = 0;
    uint64_t bytes = 0;
    uint32_t crc32 = 0;
};

// What one run of one input wrote into the folder.
struct InputRecord {
    std::string path; // absolute
    FileStamp stamp;  // the file's identity, size and time written

    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    int64_t dataFrames = 0;

    SplitParameters parameters;
    // Whether the thresholds were set for each sound; `parameters` holds the pair for the whole.
    bool perSoundThresholds = false;
    PieceRules rules;
    int digits = 0;

    std::vector<RecordedPiece> pieces;
    // Pieces of earlier runs of this input that remain beside these, unchanged: the ones --clean
    // removes once a run is through.
    std::vector<RecordedPiece> earlierPieces;
};
