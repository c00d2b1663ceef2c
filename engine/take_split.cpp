#include "take_split.h"

#include "output_paths.h"
#include "parameter_text.h"
#include "piece_name.h"
#include "piece_writer.h"
#include "take_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

FixedParameters DetectionRequest::Fixed(uint32_t sampleRate) const {
    const SplitParameters defaults;
    FixedParameters fixed;
    const auto frames = [&](const std::optional<Duration>& given,
                            int32_t otherwise) -> std::optional<int32_t> {
        if (given) {
            return given->ToFrames(sampleRate);
        }
        return automatic ? std::nullopt : std::optional<int32_t>(otherwise);
    };
    fixed.startDb = startDb ? startDb : automatic ? std::nullopt : std::optional<float>(defaults.startDb);
    fixed.endDb = endDb ? endDb : automatic ? std::nullopt : std::optional<float>(defaults.endDb);
    fixed.startLength = frames(startLength, defaults.startLength);
    fixed.endLength = frames(endLength, defaults.endLength);
    fixed.minSound = frames(minSound, defaults.minSound);
    return fixed;
}

bool NeedsLevels(const FixedParameters& fixed) {
    return !fixed.startDb || !fixed.endDb;
}

bool UsedParameters::AnyChosen() const {
    return startDbChosen || endDbChosen || startLengthChosen || endLengthChosen || minSoundChosen;
}

std::string TakeMessage::Line() const {
    switch (level) {
    case Level::Note:
        return "note: " + text;
    case Level::Warning:
        return "warning: " + text;
    default:
        return text;
    }
}

bool TakeResult::HasProblems() const {
    return std::any_of(messages.begin(), messages.end(), [](const TakeMessage& message) {
        return message.level == TakeMessage::Level::Problem;
    });
}

int64_t TakeResult::PiecesWritten() const {
    return std::count_if(pieces.begin(), pieces.end(), [](const TakePiece& piece) { return piece.written; });
}

void TakeObserver::OnStageBegin(Stage, int64_t) {}
void TakeObserver::OnProgress(Stage, int64_t, int64_t) {}
void TakeObserver::OnStageEnd(Stage) {}
void TakeObserver::OnRegion(const FrameRange&) {}
void TakeObserver::OnFrames(const uint8_t*, int64_t, const SampleLayout&) {}
bool TakeObserver::WantsFrames() const {
    return false;
}
void TakeObserver::OnMessage(const TakeMessage&) {}
void TakeObserver::OnFailure(const TakeFailure&) {}
void TakeObserver::OnPieceBegin(const TakePiece&) {}
void TakeObserver::OnPieceWritten(const TakePiece&) {}
void TakeObserver::OnPieceFailed(const TakePiece&) {}
bool TakeObserver::StopRequested() {
    return false;
}

void TakeSplit::State::Message(TakeMessage::Level level, TakeMessage::Kind kind, const std::string& subject,
                               const std::string& text) {
    TakeMessage message{level, kind, subject, text};
    result.messages.push_back(message);
    std::lock_guard<std::mutex> lock(observerMutex);
    observer->OnMessage(message);
}

bool TakeSplit::State::Fail(TakeFailure::Kind kind, const std::string& subject, const std::string& text) {
    result.failure = TakeFailure{kind, subject, text};
    std::lock_guard<std::mutex> lock(observerMutex);
    observer->OnFailure(result.failure);
    return false;
}

bool TakeSplit::State::ReadDirectory() {
    const std::string& input = request.input;
    const std::string& path = ReadFrom();
    // On POSIX systems a folder opens like a file and would read as "not a RIFF/WAVE file".
    if (!request.stream && files.KindOf(path) == PathKind::Folder) {
        return Fail(TakeFailure::Kind::CannotOpen, input, "is a folder, not a file");
    }
    observer->OnStageBegin(TakeObserver::Stage::Reading, 0);
    reader.reset(new WaveReader(WaveReadOptions::Streaming()));
    int openError = 0;
    file = files.OpenInput(path, openError);
    const bool opened = file && files.Stamp(path, result.stamp);
    const LoadError error = opened ? reader->Read(*file) : LoadError::CannotOpen;
    if (error != LoadError::None) {
        return Fail(LoadFailureKind(error), input, LoadFailureText(error, *reader, files, path, openError));
    }
    observer->OnStageEnd(TakeObserver::Stage::Reading);

    TakeFormat& format = result.format;
    format.formatTag = reader->format.formatTag;
    format.channels = reader->format.channels;
    format.sampleRate = reader->format.sampleRate;
    format.bitsPerSample = reader->format.bitsPerSample;
    format.encoding = reader->Layout().encoding;
    format.layout = reader->Layout();
    format.hasData = reader->FirstData() != nullptr;
    format.dataFrames = reader->DataFrames();
    format.seconds = Seconds(format.dataFrames, format.sampleRate);

    const uint32_t rate = format.sampleRate;
    const int64_t dataFrames = format.dataFrames;
    char text[160];
    const ChunkEntry* data = reader->FirstData();
    // A file cut short is all there is of the recording; a stream that ends before the size its
    // header gives lost its writer on the way, and its pieces would be cut from part of a take.
    if (request.stream && data != nullptr && !IsPlaceholderSize(data->declaredSize) &&
        (data->offset > reader->fileSize || data->declaredSize > reader->fileSize - data->offset)) {
        const double frameBytes = static_cast<double>(std::max<int64_t>(reader->Layout().frameBytes, 1));
        std::snprintf(text, sizeof text,
                      "the stream ended early, after %.3f s of the %.3f s its header gives; not cut",
                      Seconds(dataFrames, rate),
                      rate > 0 ? static_cast<double>(data->declaredSize) / frameBytes / rate : 0.0);
        return Fail(TakeFailure::Kind::Damaged, input, text);
    }
    WarnOfDirectory();
    return true;
}

void TakeSplit::State::WarnOfDirectory() {
    const std::string& input = request.input;
    const uint32_t rate = result.format.sampleRate;
    const int64_t dataFrames = result.format.dataFrames;
    const ChunkEntry* data = reader->FirstData();
    char text[160];
    using Level = TakeMessage::Level;
    using Kind = TakeMessage::Kind;
    // A recorder that stopped early, or a writer that never came back to fill in the size.
    if (data != nullptr && data->runsToEnd) {
        std::snprintf(
            text, sizeof text,
            "the data chunk's size was never filled in (0x%08llX): read to the end of the file, %llu "
            "bytes, %.3f s of sound",
            static_cast<unsigned long long>(data->declaredSize),
            static_cast<unsigned long long>(data->size + data->strayBytes), Seconds(dataFrames, rate));
        Message(Level::Warning, Kind::DataSizeNotFilledIn, input, text);
    } else if (data != nullptr && data->CutShort()) {
        std::snprintf(text, sizeof text,
                      "the data chunk is cut short: %.3f s of sound, the header claims %llu bytes",
                      Seconds(dataFrames, rate), static_cast<unsigned long long>(data->declaredSize));
        Message(Level::Warning, Kind::DataCutShort, input, text);
    }
    // Other readers take the format from before the data; say so when the file has another.
    if (reader->formatChunks.size() > 1) {
        std::string line = std::to_string(reader->formatChunks.size()) + " fmt chunks:";
        for (size_t i = 0; i < reader->formatChunks.size(); ++i) {
            const FormatChunk& chunk = reader->formatChunks[i];
            const FormatInfo& f = chunk.fields;
            std::snprintf(text, sizeof text, "%s fmt chunk %u (tag %u, %u %s, %u Hz, %u bits) %s",
                          i == 0 ? "" : ";", static_cast<unsigned>(i + 1), static_cast<unsigned>(f.formatTag),
                          static_cast<unsigned>(f.channels), f.channels == 1 ? "channel" : "channels",
                          static_cast<unsigned>(f.sampleRate), static_cast<unsigned>(f.bitsPerSample),
                          chunk.inUse ? "gives the format of the data" : "is kept as a chunk");
            line += text;
        }
        Message(Level::Warning, Kind::SeveralFormatChunks, input, line);
    }
    const uint64_t stray = reader->StrayBytes();
    if (stray > 0) {
        std::snprintf(text, sizeof text, "%llu %s at the end of the data make no whole frame, left out",
                      static_cast<unsigned long long>(stray), stray == 1 ? "byte" : "bytes");
        Message(Level::Note, Kind::StrayBytes, input, text);
    }
    if (reader->trailingBytes > 0) {
        std::snprintf(text, sizeof text, "%llu %s after the last chunk ignored%s",
                      static_cast<unsigned long long>(reader->trailingBytes),
                      reader->trailingBytes == 1 ? "byte" : "bytes",
                      reader->id3v1Tag ? " (an ID3v1 tag among them)" : "");
        Message(Level::Note, Kind::TrailingBytes, input, text);
    }
}

void TakeSplit::State::Plan(const std::vector<FrameRange>& regions) {
    const uint32_t rate = result.format.sampleRate;
    const int64_t dataFrames = result.format.dataFrames;
    if (!result.format.hasData) {
        Message(TakeMessage::Level::Note, TakeMessage::Kind::NoDataChunk, request.input,
                "no data chunk, nothing to cut");
    } else if (dataFrames == 0 && regions.empty()) {
        Message(TakeMessage::Level::Note, TakeMessage::Kind::NoFrames, request.input,
                "no sample frames to scan");
    }
    result.regions = regions;
    rules = PieceRulesInto(request.pieces, rate, result);
    planned = PlanPieces(regions, dataFrames, rules);

    const std::string& named = request.piecesName.empty() ? request.input : request.piecesName;
    const std::string folder =
        request.outputFolder.empty() ? DefaultOutputFolder(named) : request.outputFolder;
    target = TargetPath(folder, named);
    writes = !request.dryRun && !planned.empty();
    if (writes) {
        result.folder = folder;
    }
    PlannedPiecesInto(planned, target, request.pieces.digits, result);
    for (size_t i = 0; i < planned.size(); ++i) {
        result.pieces[i].bytes = PieceFileSize(reader->PieceOf(planned[i].start, planned[i].count));
    }
}

void TakeLevelsInto(const LevelReport& levels, const FixedParameters& fixed, TakeResult& result) {
    UsedParameters& used = result.used;
    used.parameters = levels.suggested;
    used.startDbChosen = !fixed.startDb;
    used.endDbChosen = !fixed.endDb;
    used.startLengthChosen = !fixed.startLength;
    used.endLengthChosen = !fixed.endLength;
    used.minSoundChosen = !fixed.minSound;
    used.steps.clear();
    if (ThresholdRanges(levels, used.lowestStartDb, used.highestStartDb, used.lowestEndDb,
                        used.highestEndDb)) {
        used.steps = levels.steps;
    }
    if (result.levels.measured) {
        result.levels.peakDb = levels.peakDb;
        result.levels.quietDb = levels.quietDb;
        result.levels.soundDb = levels.soundDb;
        result.levels.floorDb = levels.floorDb;
        result.levels.pauses = levels.pauses;
        result.levels.bursts = levels.bursts;
        result.levels.tails = levels.tails;
        result.levels.onsets = levels.onsets;
        result.levels.rises = levels.rises;
        result.levels.releases = levels.releases;
        result.levels.noSound = levels.noSound;
    }
}

PieceRules PieceRulesInto(const PieceRequest& request, uint32_t rate, TakeResult& result) {
    const PieceRules rules{request.padBefore.ToFrames(rate), request.padAfter.ToFrames(rate),
                           request.minLength.ToFrames(rate)};
    result.padBefore = rules.padBefore;
    result.padAfter = rules.padAfter;
    result.minLength = rules.minLength;
    return rules;
}

void PlannedPiecesInto(const std::vector<FrameRange>& planned, const std::string& target, int digits,
                       TakeResult& result) {
    const uint32_t rate = result.format.sampleRate;
    const int64_t dataFrames = result.format.dataFrames;
    result.digits = NumberWidth(digits, planned.size());
    result.pieces.clear();
    for (size_t i = 0; i < planned.size(); ++i) {
        const FrameRange& range = planned[i];
        TakePiece piece;
        piece.number = static_cast<int64_t>(i + 1);
        if (!target.empty()) {
            piece.path = PieceName(target, piece.number, result.digits);
            piece.name = FileNameOf(piece.path);
        }
        piece.firstFrame = range.start;
        piece.frames = RegionEnd(range, dataFrames) - range.start;
        piece.startSeconds = Seconds(piece.firstFrame, rate);
        piece.seconds = Seconds(piece.frames, rate);
        result.pieces.push_back(piece);
    }
}

TakeSplit::TakeSplit(TakeRequest request, TakeFileSystem& files, TakeObserver* observer)
    : state_(new State(std::move(request), files, observer)) {
    state_->result.input = state_->request.input;
    state_->result.stream = state_->request.stream;
}

TakeSplit::~TakeSplit() = default;

const TakeResult& TakeSplit::Result() const {
    return state_->result;
}

const LevelReport& TakeSplit::Levels() const {
    return state_->levels;
}

bool TakeSplit::Scan() {
    State& s = *state_;
    if (!s.ReadDirectory()) {
        return false;
    }
    const uint32_t rate = s.result.format.sampleRate;
    s.fixed = s.request.detection.Fixed(rate);
    s.analyzer.reset(new LevelAnalyzer(s.reader->Layout(), rate, s.reader->DataFrames()));
    // The choice runs between the readings, on the threads they use.
    s.analyzer->UseThreads(s.request.writers);
    s.unbounded = UnboundedWindows(s.reader->Layout(), s.analyzer->WindowFrames());
    // What is not given is chosen from the levels, which takes a reading of its own first.
    if ((s.request.measureLevels || NeedsLevels(s.fixed)) && !s.Measure(true)) {
        return false;
    }
    s.levels = s.analyzer->Report(s.fixed);
    TakeLevelsInto(s.levels, s.fixed, s.result);
    const UsedParameters& used = s.result.used;
    // A take of only its floor is told so by its summary, not by values that cut nothing.
    if (used.AnyChosen() && !s.levels.noSound) {
        s.Message(TakeMessage::Level::Info, TakeMessage::Kind::ParametersChosen, s.request.input,
                  "cut with " + ParameterArguments(used.parameters, rate) + PerSoundThresholds(s.levels));
    }
    std::vector<FrameRange> regions;
    if (!s.ScanRegions(regions)) {
        return false;
    }
    s.Plan(regions);
    s.scanned = true;
    return true;
}

bool TakeSplit::MeasureLevels() {
    State& s = *state_;
    if (!s.scanned || s.result.levels.measured) {
        return s.scanned;
    }
    // The scan read every frame and gathered the levels as it went; without it, they are read.
    if (s.levelsFromScan) {
        s.result.levels.measured = true;
    } else if (!s.Measure(false)) {
        return false;
    }
    const LevelReport measured = s.analyzer->Report(s.fixed);
    s.levels.quietDb = measured.quietDb;
    s.levels.peakDb = measured.peakDb;
    s.result.levels.peakDb = measured.peakDb;
    s.result.levels.quietDb = measured.quietDb;
    s.result.levels.soundDb = measured.soundDb;
    return true;
}

TakeResult SplitTake(const TakeRequest& request, TakeFileSystem& files, TakeObserver* observer) {
    TakeSplit split(request, files, observer);
    if (split.Scan() && split.CheckPlannedFiles()) {
        split.Write();
    }
    return split.Result();
}

TakeResult AnalyzeTake(const TakeRequest& request, TakeFileSystem& files, TakeObserver* observer) {
    TakeRequest analysis = request;
    analysis.measureLevels = true;
    analysis.dryRun = true;
    TakeSplit split(analysis, files, observer);
    split.Scan();
    return split.Result();
}

TakeResult FindPieces(const TakeRequest& request, TakeFileSystem& files, TakeObserver* observer) {
    TakeRequest plan = request;
    plan.dryRun = true;
    TakeSplit split(plan, files, observer);
    split.Scan();
    return split.Result();
}
