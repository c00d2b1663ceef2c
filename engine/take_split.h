#pragma once

#include "duration.h"
#include "level_analysis.h"
#include "region_scanner.h"
#include "sample_layout.h"
#include "split_parameters.h"
#include "take_files.h"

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

// Whether the levels must be measured before the scan: a threshold is left to choose.
bool NeedsLevels(const FixedParameters& fixed);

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

// The format of the input and what its data holds.
struct TakeFormat {
    uint16_t formatTag = 0; // as the fmt chunk gives it (0xFFFE for the extensible format)
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    SampleEncoding encoding = SampleEncoding::None;
    // How its frames decode, as detection reads them.
    SampleLayout layout;
    bool hasData = false;
    int64_t dataFrames = 0;
    double seconds = 0.0;
};

// The detection values the take was cut with.
struct UsedParameters {
    SplitParameters parameters;
    // Which of them were chosen from the levels rather than given or defaulted.
    bool startDbChosen = false;
    bool endDbChosen = false;
    bool startLengthChosen = false;
    bool endLengthChosen = false;
    bool minSoundChosen = false;
    // The thresholds set for each sound when they change along the take: `parameters` holds one
    // pair for all of it, and the steps and their range hold each sound's own. Empty otherwise.
    std::vector<ThresholdStep> steps;
    float lowestStartDb = 0.0f;
    float highestStartDb = 0.0f;
    float lowestEndDb = 0.0f;
    float highestEndDb = 0.0f;

    bool AnyChosen() const;
    bool PerSound() const { return !steps.empty(); }
};

// What the levels say, when they were measured.
struct TakeLevels {
    bool measured = false;
    float peakDb = kSilenceDb;
    // NaN when unknown (no pause, no sound).
    float quietDb = 0.0f;
    float soundDb = 0.0f;
    // What the choice saw: the room's floor along the take (its median), the pauses with the
    // room's level in each, the short bursts it took for breaths or clicks, and whether nothing
    // rises above the floor at all.
    float floorDb = kSilenceDb;
    std::vector<QuietStretch> pauses;
    std::vector<FrameRange> bursts;
    bool noSound = false;
};

// One piece as it is (or would be) written.
struct TakePiece {
    int64_t number = 0; // from 1
    std::string name;   // the file name
    std::string path;   // folder and file name; empty in a plan without a folder
    int64_t firstFrame = 0;
    int64_t frames = 0; // the real count, also for a piece that runs to the end
    double startSeconds = 0.0;
    double seconds = 0.0;
    bool written = false;
    // Of the file written; 0 unless `written`.
    uint64_t bytes = 0;
    uint32_t crc32 = 0;
};

// Something the split tells besides its result. Its text is the command line's words, without
// the subject and without the "warning: " or "note: " in front that its level gives.
struct TakeMessage {
    enum class Level {
        Info,    // a plain statement: the parameters chosen, the earlier pieces removed
        Note,    // something in the input that changes nothing
        Warning, // something that may not be what was meant
        Problem, // a file that failed while the run went on (a piece, a removal, the record)
    };
    enum class Kind {
        ParametersChosen,
        DataSizeNotFilledIn,
        DataCutShort,
        SeveralFormatChunks,
        StrayBytes,
        TrailingBytes,
        NoDataChunk,
        NoFrames,
        PieceFailed,
        EarlierPiecesRemain,
        EarlierPiecesRemoved,
        EarlierPiecesChanged,
        EarlierPieceNotRemoved,
        RecordForeign,
        RecordUnreadable,
        RecordNotWritten,
        FolderNotRemoved,
    };
    Level level = Level::Info;
    Kind kind = Kind::ParametersChosen;
    // The file it is about: the input, a piece, the record.
    std::string subject;
    std::string text;

    // "warning: " + text, "note: " + text, or the text.
    std::string Line() const;
};

// Why the take was not (wholly) split.
struct TakeFailure {
    enum class Kind {
        None,
        CannotOpen,        // missing, a folder, no permission
        NotWave,           // not a RIFF/WAVE (RF64, BW64) file
        UnsupportedFormat, // a format tag, width or sub-format the engine does not decode
        Damaged,           // cut short, a stream that ended early, sizes that make no sense
        OutOfMemory,
        Changed,       // the input changed between its scan and its output
        OutputRefused, // the folder or pieces could not be made, or a planned file is refused
        Stopped,       // the observer asked to stop
    };
    Kind kind = Kind::None;
    // The file it is about, and the command line's words for it.
    std::string subject;
    std::string text;
};

// What the split of one take came to.
struct TakeResult {
    std::string input;
    bool stream = false;
    // The input's stamp when it was read (empty for a stream).
    FileStamp stamp;
    TakeFormat format;
    UsedParameters used;
    TakeLevels levels;
    // The regions found before the piece rules, and the pieces planned from them.
    std::vector<FrameRange> regions;
    int32_t minLength = 0;
    int32_t padBefore = 0;
    int32_t padAfter = 0;
    int digits = 2;
    // Where the pieces go; empty when none are to be written (a plan, or no pieces).
    std::string folder;
    std::vector<TakePiece> pieces;
    // Pieces of earlier runs of this input that remain beside these, unchanged.
    std::vector<TakePiece> earlierPieces;
    std::vector<TakeMessage> messages;
    TakeFailure failure;

    bool Failed() const { return failure.kind != TakeFailure::Kind::None; }
    // Whether some file failed while the rest went on (a Problem message).
    bool HasProblems() const;
    int64_t PiecesWritten() const;
};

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
