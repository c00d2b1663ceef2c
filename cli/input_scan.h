#pragma once

#include "cli_options.h"
#include "input_output.h"
#include "run_summary.h"
#include "stream_input.h"
#include "take_report.h"
#include "take_split.h"

#include <memory>
#include <string>
#include <vector>

// What the command line asks of every take, from its options.
DetectionRequest DetectionOf(const CliOptions& options);

// One input of the run as the command line cuts it: its take's split, and what the run prints
// and writes beside the pieces.
struct CliInput {
    InputSource source;
    std::shared_ptr<StreamCopy> copy;
    std::unique_ptr<CountedFiles> files;
    std::unique_ptr<TakeReport> report;
    std::unique_ptr<TakeSplit> split;
    bool scanned = false;
    // Why a stream could not be copied, before there was a split to say so.
    std::string failure;
    std::string cutList;
    std::string labelsPath;
    std::string labels;
    std::string plotPath;
    std::string plot;
    // What the scan came to, for the line that ends the input.
    RunSummary summary;
};

struct Session {
    const CliOptions& options;
    FILE* out;
    FILE* err;
    ProgressBar& bar;
    bool severalInputs;
    // Threads that write one input's pieces.
    size_t writers;
};

// Reads one input, measures and scans it and plans what it writes: the pieces, the cut list and
// the files beside them. False when it could not be read.
bool ScanInput(const Session& session, InputOutput& io, CliInput& input);

// Writes what the scan of one input planned: the cut list, labels and plot, the pieces and their
// record. True when every file was written.
bool WriteInput(const Session& session, InputOutput& io, CliInput& input);

// The line that ends each input's part of the run, unless --quiet.
void Summarise(InputOutput& io, const CliOptions& options, const CliInput& input);
