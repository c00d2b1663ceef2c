#include "input_scan.h"

#include "cut_list.h"
#include "level_report.h"
#include "output_paths.h"
#include "piece_plan.h"
#include "platform.h"

#include <algorithm>
#include <cmath>

DetectionRequest DetectionOf(const CliOptions& options) {
    DetectionRequest detection;
    detection.automatic = options.autoDetect;
    if (options.startDbGiven || !options.autoDetect) {
        detection.startDb = options.startDb;
    }
    if (options.endDbGiven || !options.autoDetect) {
        detection.endDb = options.endDb;
    }
    if (options.startLengthGiven || !options.autoDetect) {
        detection.startLength = options.startLength;
    }
    if (options.endLengthGiven || !options.autoDetect) {
        detection.endLength = options.endLength;
    }
    if (options.minSoundGiven || !options.autoDetect) {
        detection.minSound = options.minSound;
    }
    return detection;
}

namespace {

TakeRequest RequestOf(const CliOptions& options, size_t writers, const CliInput& input,
                      const std::string& readFrom) {
    TakeRequest request;
    request.input = input.source.shown;
    request.readFrom = readFrom;
    request.stream = input.source.stream;
    request.piecesName = input.source.piecesName;
    request.outputFolder = options.outputFolder.empty() ? input.source.defaultFolder : options.outputFolder;
    request.detection = DetectionOf(options);
    request.pieces.minLength = options.minLength;
    request.pieces.padBefore = options.padBefore;
    request.pieces.padAfter = options.padAfter;
    request.pieces.digits = options.digits;
    // The plot marks the quiet parts, so it needs them too.
    request.measureLevels = options.analyze || !options.plotPath.empty();
    request.dryRun = options.dryRun || options.analyze;
    request.clean = options.clean;
    // Copying the pieces is most of the work; with cores to spare they are written several at
    // once. Not with -v, whose lines follow the pieces one by one as they are written.
    request.writers = options.verbose ? 1 : writers;
    return request;
}

std::vector<FrameRange> Ranges(const TakeResult& take) {
    std::vector<FrameRange> ranges;
    for (const TakePiece& piece : take.pieces) {
        ranges.push_back(FrameRange{piece.firstFrame, piece.frames});
    }
    return ranges;
}

// What the scan of an input came to, for its summary; the levels stay unknown unless measured.
RunSummary SummaryOfScan(const CliOptions& options, const TakeResult& take) {
    RunSummary summary;
    summary.name = take.input;
    summary.pieces = static_cast<int64_t>(take.pieces.size());
    summary.dataFrames = take.format.dataFrames;
    for (const FrameRange& region : take.regions) {
        summary.longestRegion =
            std::max(summary.longestRegion, RegionEnd(region, summary.dataFrames) - region.start);
    }
    const SplitParameters& used = take.used.parameters;
    summary.minSound = used.minSound;
    summary.minLength = take.minLength;
    summary.startVaries =
        std::any_of(take.used.steps.begin(), take.used.steps.end(),
                    [&](const ThresholdStep& step) { return step.startDb != used.startDb; });
    for (const TakePiece& piece : take.pieces) {
        summary.pieceFrames += piece.frames;
    }
    summary.sampleRate = take.format.sampleRate;
    summary.dryRun = options.dryRun;
    summary.dropped = static_cast<int64_t>(take.regions.size()) - summary.pieces;
    summary.startDb = used.startDb;
    summary.endDb = used.endDb;
    summary.endLength = used.endLength;
    summary.autoChoosesStart = !options.autoDetect && !options.startDbGiven;
    summary.autoChoosesEnd = !options.autoDetect && !options.endDbGiven;
    summary.floatSamples = take.format.encoding == SampleEncoding::Float32;
    return summary;
}

// The cut list, the labels and the plot of a scanned input.
void PlanOutputs(const Session& session, CliInput& input) {
    const CliOptions& options = session.options;
    const TakeResult& take = input.split->Result();
    const uint32_t rate = take.format.sampleRate;
    const int64_t dataFrames = take.format.dataFrames;
    const std::vector<FrameRange> pieces = Ranges(take);
    const std::string prefix = session.severalInputs ? input.source.shown + ": " : std::string();
    if (!options.json) {
        input.cutList = FormatCutList(pieces, dataFrames, rate, prefix);
    }
    const std::string stem = StemOf(FileNameOf(input.source.piecesName));
    if (!options.labelsPath.empty()) {
        input.labelsPath =
            session.severalInputs ? InsertBeforeExtension(options.labelsPath, stem) : options.labelsPath;
        input.labels =
            FormatLabels(pieces, dataFrames, rate, TargetPath("", input.source.piecesName), take.digits);
    }
    const PlotAccumulator* plot = input.report->Plot();
    if (plot != nullptr) {
        input.plotPath =
            session.severalInputs ? InsertBeforeExtension(options.plotPath, stem) : options.plotPath;
        PlotInput picture;
        picture.title = FileNameOf(input.source.shown);
        picture.columns = plot->Columns();
        picture.dataFrames = dataFrames;
        picture.sampleRate = rate;
        picture.startDb = take.used.parameters.startDb;
        picture.endDb = take.used.parameters.endDb;
        picture.pieces = pieces;
        if (take.levels.measured) {
            picture.quietDb = take.levels.quietDb <= kSilenceDb ? -HUGE_VALF : take.levels.quietDb;
        }
        input.plot = RenderPlotSvg(picture);
    }
}

// The copy of a stream input, beside the pieces, or with nothing to write in the system's
// temporary folder; false when it could not be made.
bool CopyStream(const CliOptions& options, InputOutput& io, CliInput& input) {
    const bool writes = !options.dryRun && !options.analyze;
    const std::string folder = !writes                        ? SystemTemporaryFolder()
                               : options.outputFolder.empty() ? input.source.defaultFolder
                                                              : options.outputFolder;
    input.copy = std::make_shared<StreamCopy>();
    std::string reason;
    if (!input.copy->Make(input.source, folder, writes, reason)) {
        input.failure = reason;
        io.Report(input.source.shown, reason);
        return false;
    }
    return true;
}

} // namespace

bool ScanInput(const Session& session, InputOutput& io, CliInput& input) {
    const CliOptions& options = session.options;
    const std::string& shown = input.source.shown;
    input.files.reset(new CountedFiles);
    input.report.reset(new TakeReport(io, shown, FileNameOf(shown), options.analyze, options.quiet));
    std::string readFrom = input.source.argument;
    // A stream is read once; the directory, the levels, the scan and the pieces read its copy.
    if (input.source.stream) {
        io.Verbose("Read " + shown + "...\n");
        input.report->ReadingBegun();
        if (!CopyStream(options, io, input)) {
            return false;
        }
        readFrom = input.copy->Path();
    }
    input.split.reset(new TakeSplit(RequestOf(options, session.writers, input, readFrom), *input.files,
                                    input.report.get()));
    if (!options.plotPath.empty() && !options.analyze) {
        input.report->DrawFor(input.split.get());
    }
    if (!input.split->Scan()) {
        return false;
    }
    input.scanned = true;
    if (options.analyze) {
        if (!options.json) {
            const TakeResult& take = input.split->Result();
            Analysis analysis;
            analysis.file = shown;
            analysis.sampleRate = take.format.sampleRate;
            analysis.dataFrames = take.format.dataFrames;
            analysis.levels = input.split->Levels();
            analysis.regions = take.regions;
            input.cutList = FormatAnalysis(analysis);
        }
        return true;
    }
    PlanOutputs(session, input);
    input.summary = SummaryOfScan(options, input.split->Result());
    // A result that is almost never meant is told with the levels that explain it, measured now
    // if they were not before.
    const TakeResult& take = input.split->Result();
    if (WantsHint(input.summary) && !take.levels.measured && !options.quiet) {
        input.split->MeasureLevels();
    }
    if (take.levels.measured) {
        const auto known = [](float db) { return db <= kSilenceDb ? -HUGE_VAL : static_cast<double>(db); };
        input.summary.quietDb = known(take.levels.quietDb);
        input.summary.peakDb = known(take.levels.peakDb);
    }
    return true;
}

namespace {

bool ToStandardOutput(const std::string& path) {
    return path == kStandardStream || (!path.empty() && IsStandardOutput(path));
}

} // namespace

bool WriteInput(const Session& session, InputOutput& io, CliInput& input) {
    // A label track or a plot sent to standard output takes the place of the cut list there,
    // so that what reaches the reader is the one document it asked for. It is the run's
    // result: lost to a full disk it must not end in success.
    const bool labelsOut = ToStandardOutput(input.labelsPath);
    const bool plotOut = !labelsOut && ToStandardOutput(input.plotPath);
    bool ok = true;
    if (!session.options.json || labelsOut || plotOut) {
        ok = io.CutList(labelsOut ? input.labels : plotOut ? input.plot : input.cutList);
    }
    std::string reason;
    if (!input.labelsPath.empty() && !labelsOut &&
        !input.files->WriteTextFile(input.labelsPath, input.labels, reason)) {
        io.Report(input.labelsPath, "cannot write the labels: " + reason);
        ok = false;
    }
    if (!input.plotPath.empty() && !plotOut &&
        !input.files->WriteTextFile(input.plotPath, input.plot, reason)) {
        io.Report(input.plotPath, "cannot write the plot: " + reason);
        ok = false;
    }
    const TakeResult& take = input.split->Result();
    if (take.folder.empty()) {
        return ok;
    }
    input.files->BeginWriting(input.source.shown, static_cast<int64_t>(take.pieces.size()));
    return input.split->Write() && ok;
}

void Summarise(InputOutput& io, const CliOptions& options, const CliInput& input) {
    if (options.quiet || options.analyze) {
        return;
    }
    const TakeResult& take = input.split->Result();
    RunSummary summary = input.summary;
    summary.folder = take.folder;
    summary.unwritten = take.folder.empty() ? 0 : summary.pieces - take.PiecesWritten();
    io.Note(FormatRunSummary(summary));
}
