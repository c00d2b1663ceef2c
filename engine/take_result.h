#pragma once

// What one take's split (TakeSplit, take_split.h) came to.

#include "level_analysis.h"
#include "region_scanner.h"
#include "sample_layout.h"
#include "split_parameters.h"
#include "take_files.h"

#include <cstdint>
#include <string>
#include <vector>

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
    // The sounds whose slow tails were ended by their slope.
    std::vector<TailEnd> tails;
    // The sounds opened where they rise out of the room, under their start threshold.
    std::vector<SoundOnset> onsets;
    // The sounds opened where the line through their slow rise leaves the room.
    std::vector<TailEnd> rises;
    // The pieces run on through a quiet release after their sound.
    std::vector<SoundRelease> releases;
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
