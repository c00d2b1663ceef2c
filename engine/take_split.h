#pragma once

#include "duration.h"
#include "level_analysis.h"
#include "region_scanner.h"
#include "sample_layout.h"
#include "split_parameters.h"
#include "take_files.h"
#include "take_request.h"
#include "take_result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One take's whole split, as every front end runs it: open the input, measure its levels when a
// value is to be chosen from them, scan it, plan the pieces (minimum length, pads, the width of
// their numbers), check the files it would write, write them and leave the record of them beside
// them. What it came to is a value (TakeResult); what happens meanwhile goes to a TakeObserver.

// Whether the levels must be measured before the scan: a threshold is left to choose.
bool NeedsLevels(const FixedParameters& fixed);

// What the split tells as it goes. Every call has a default that does nothing; while pieces
// are written on several threads the calls may come from any of them, one at a time each.
class TakeObserver {
public:
    virtual ~TakeObserver() = default;

    enum class Stage { Reading, Measuring, Scanning, Writing };
    virtual void OnStageBegin(Stage stage, int64_t total);
    // `done` of `total` (frames, or pieces while writing).
    virtual void OnProgress(Stage stage, int64_t done, int64_t total);
    virtual void OnStageEnd(Stage stage);
    // A region has closed while scanning; at the end of the data, the one still open, with a
    // count of -1.
    virtual void OnRegion(const FrameRange& region);
    // Whole frames just read, in order and each once (as the levels are measured, or else as the
    // data is scanned), for a front end that draws them as they pass.
    virtual void OnFrames(const uint8_t* frames, int64_t count, const SampleLayout& layout);
    // Whether OnFrames is wanted: the levels are measured in order then, not on threads.
    virtual bool WantsFrames() const;
    // A message, as soon as it is known (it is also in the result).
    virtual void OnMessage(const TakeMessage& message);
    // The failure, as soon as it is known (it is also in the result).
    virtual void OnFailure(const TakeFailure& failure);
    // A piece is about to be written, or has been (its name is in place then).
    virtual void OnPieceBegin(const TakePiece& piece);
    virtual void OnPieceWritten(const TakePiece& piece);
    virtual void OnPieceFailed(const TakePiece& piece);
    // Polled often, from every thread of the split: true stops it as soon as it can, with its
    // temporary files removed and the failure Stopped.
    virtual bool StopRequested();
};

// A file a run would write, for the check before anything is written.
struct PlannedFile {
    std::string path;
    size_t input = 0;  // index of the take among the run's
    int64_t piece = 0; // its number, or 0
    std::string what;  // "piece", "record of the pieces", or what the front end writes beside
};

// Whether the files planned (those IsSpecialFile says are written in place left out) may be
// written: none of them one of the inputs (`inputNames` as messages name them, `inputIdentities`
// as TakeFileSystem::Identity gives them, empty for none), no two of them one file. False with the
// file and the problem ("piece 2 of take.wav would overwrite the input take.wav") otherwise.
bool CheckPlannedFiles(TakeFileSystem& files, const std::vector<std::string>& inputNames,
                       const std::vector<std::string>& inputIdentities,
                       const std::vector<PlannedFile>& planned, std::string& path, std::string& problem);

// The split of one take in two steps, for a front end that checks what several takes would
// write before any is written: Scan, then (when it has pieces to write) Write.
class TakeSplit {
public:
    TakeSplit(TakeRequest request, TakeFileSystem& files, TakeObserver* observer = nullptr);
    ~TakeSplit();
    TakeSplit(const TakeSplit&) = delete;
    TakeSplit& operator=(const TakeSplit&) = delete;

    // Opens, measures, scans and plans. False when the input could not be read (the failure
    // says why).
    bool Scan();
    // Measures the levels after a scan that did not need them (a front end that explains an
    // unlikely result with them); false when the data could not be read again.
    bool MeasureLevels();
    // The files Write would make: the pieces and the record. Empty after a dry run or a failure.
    std::vector<PlannedFile> PlannedFiles() const;
    // Refuses the take, as an OutputRefused failure, when a planned file is its input or two are
    // one file (the function CheckPlannedFiles for this take alone). True when it may be written.
    bool CheckPlannedFiles();
    // Files besides those of the request that no sweep of earlier pieces may take for one: what
    // the front end found to keep once every take of its run was scanned.
    void Keep(const std::vector<std::string>& paths);
    // Writes the pieces and the record, and sweeps the earlier run's leftovers. False when the
    // take was not split whole.
    bool Write();

    const TakeResult& Result() const;
    // The whole levels report (steps, suggested parameters), when measured or computed.
    const LevelReport& Levels() const;

    // What the steps share (take_state.h).
    struct State;

private:
    std::unique_ptr<State> state_;
};

// Scan, check and write in one call.
TakeResult SplitTake(const TakeRequest& request, TakeFileSystem& files, TakeObserver* observer = nullptr);
// The levels and what they suggest, the regions and pieces those cut; nothing written.
TakeResult AnalyzeTake(const TakeRequest& request, TakeFileSystem& files, TakeObserver* observer = nullptr);
// The pieces planned as a dry run plans them; nothing written.
TakeResult FindPieces(const TakeRequest& request, TakeFileSystem& files, TakeObserver* observer = nullptr);

// Sound already in memory: interleaved frames of `channels` samples, little-endian (as x86 and
// ARM systems hold them), read in place.
struct SampleBuffer {
    const void* samples = nullptr;
    int64_t frames = 0;
    uint16_t channels = 1;
    SampleEncoding encoding = SampleEncoding::Signed16; // Signed16, Signed32 or Float32
    uint32_t sampleRate = 0;
};

// The regions and pieces in `samples` with the same rule and the same automatic choice as for a
// file (`request.input` names it in the result; `readFrom`, `stream` and what is written are not
// used). The pieces have no names unless `request.piecesName` is given, and then the paths they
// would have in `request.outputFolder`. A failure when the buffer is not one of those encodings.
TakeResult FindPiecesInSamples(const SampleBuffer& samples, const TakeRequest& request,
                               TakeObserver* observer = nullptr);
