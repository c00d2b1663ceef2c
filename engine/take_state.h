#pragma once

// What the steps of one take's split share (take_split.cpp, take_scan.cpp, take_write.cpp,
// take_samples.cpp); not for callers.

#include "level_analysis.h"
#include "piece_plan.h"
#include "stale_pieces.h"
#include "take_split.h"
#include "wave_reader.h"
#include "window_scan.h"

#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// `frames` in seconds at `rate`; 0 for a rate of 0.
inline double Seconds(int64_t frames, uint32_t rate) {
    return rate > 0 ? static_cast<double>(frames) / rate : 0.0;
}

struct TakeSplit::State {
    State(TakeRequest request_, TakeFileSystem& files_, TakeObserver* observer_)
        : request(std::move(request_)), files(files_), observer(observer_ != nullptr ? observer_ : &silent) {}

    TakeRequest request;
    TakeFileSystem& files;
    TakeObserver silent;
    TakeObserver* observer;
    // Held around every call of the observer while pieces are written on several threads.
    std::mutex observerMutex;

    TakeResult result;
    LevelReport levels;
    FixedParameters fixed;
    std::unique_ptr<WaveReader> reader;
    std::unique_ptr<std::istream> file;
    std::unique_ptr<LevelAnalyzer> analyzer;
    // What the measuring pass found that the scan cannot take from the levels; and whether the
    // scan, reading every frame, gave the analyzer the levels instead.
    UnboundedWindows unbounded;
    bool levelsFromScan = false;
    bool scanned = false;
    // The pieces as frame ranges, and the path they are numbered from.
    std::vector<FrameRange> planned;
    PieceRules rules;
    std::string target;
    // Whether Write makes the pieces: scanned, not a dry run, some pieces.
    bool writes = false;

    const std::string& ReadFrom() const {
        return request.readFrom.empty() ? request.input : request.readFrom;
    }
    void Message(TakeMessage::Level level, TakeMessage::Kind kind, const std::string& subject,
                 const std::string& text);
    // Sets the failure; always false.
    bool Fail(TakeFailure::Kind kind, const std::string& subject, const std::string& text);
    bool Stop() { return observer->StopRequested(); }

    // The reading of the directory and the warnings it gives (take_split.cpp).
    bool ReadDirectory();
    // Measuring the levels with the progress of the stage; a failure is the take's only when
    // `failOnError`.
    bool Measure(bool failOnError);
    bool ReadToTheEnd(bool stopped, bool complete);
    bool MeasuresOnThreads() const;
    bool MeasureOnItsThreads(TakeObserver::Stage stage, bool& stopped);
    bool ScanRegions(std::vector<FrameRange>& regions);
    void Plan(const std::vector<FrameRange>& regions);

    // The writing (take_write.cpp).
    bool WritePieces();
    bool SweepEarlierPieces();
    std::vector<RecordedPiece> SettleEarlierPieces(const EarlierPieces& earlier, bool complete, bool& ok);
    // The warnings and notes of the directory just read.
    void WarnOfDirectory();
};

// The scan's calls, passed on to the take's observer.
class ScanRelay : public ScanObserver {
public:
    ScanRelay(TakeObserver& observer, int64_t total) : observer_(observer), total_(total) {}
    void OnRegion(const FrameRange& region) override { observer_.OnRegion(region); }
    void OnTick(int64_t frame) override {
        if (ticks) {
            observer_.OnProgress(TakeObserver::Stage::Scanning, frame, total_);
        }
    }
    bool StopRequested() override { return observer_.StopRequested(); }

    // False: the progress of the stage is told by other means.
    bool ticks = true;

private:
    TakeObserver& observer_;
    int64_t total_;
};

// What the levels report (`levels`, measured or not) says of the parameters the take is cut with
// and of its levels, into `result`.
void TakeLevelsInto(const LevelReport& levels, const FixedParameters& fixed, TakeResult& result);

// The pieces of `planned` as the take writes them: numbered `digits` wide (PieceRequest), named
// after `target` (no names when it is empty), in frames and seconds; their sizes are the caller's.
void PlannedPiecesInto(const std::vector<FrameRange>& planned, const std::string& target, int digits,
                       TakeResult& result);

// The piece rules of `request` at `rate`, also into `result`.
PieceRules PieceRulesInto(const PieceRequest& request, uint32_t rate, TakeResult& result);

// Reads the first data chunk of `reader`'s file block by block: whole frames to `frames`, the part
// of a frame the data may end in to `partial`. False when the file no longer holds what its
// directory says, or `stop` said to stop (then `stopped` is set).
bool ReadDataBlocks(std::istream& file, const WaveReader& reader, const std::function<bool()>& stop,
                    const std::function<void(const uint8_t*, int64_t)>& frames,
                    const std::function<void(const uint8_t*, int64_t)>& partial, bool& stopped);

// Why `error` stopped the reading of `path`, in the command line's words.
std::string LoadFailureText(LoadError error, const WaveReader& reader, TakeFileSystem& files,
                            const std::string& path, int openError);
TakeFailure::Kind LoadFailureKind(LoadError error);
