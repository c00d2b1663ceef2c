#include "split_run.h"

#include "cli_options.h"
#include "cut_list.h"
#include "output_paths.h"
#include "piece_plan.h"
#include "platform.h"
#include "progress_bar.h"
#include "split_engine.h"
#include "waveform_plot.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifndef PELVERIN_VERSION
#define PELVERIN_VERSION "0.3"
#endif

namespace {

const char kProgramName[] = "pelverin-split";

// The engine's hooks are plain function pointers, so the one input in progress is reached
// through this pointer while its scan and its output run.
struct InputProgress {
    const SplitEngine* engine = nullptr;
    ProgressBar* bar = nullptr;
    std::string name;
    int32_t dataFrames = 0;
    std::vector<bool> saved;
};
InputProgress* activeProgress = nullptr;

void OnScanPump() {
    InputProgress* p = activeProgress;
    if (p != nullptr) {
        p->bar->Show(p->name, "scanning", p->engine->scanFrame, p->dataFrames, false);
    }
}

void OnPieceSaved(int32_t number) {
    InputProgress* p = activeProgress;
    if (p == nullptr || number < 1 || static_cast<size_t>(number) > p->saved.size()) {
        return;
    }
    p->saved[static_cast<size_t>(number - 1)] = true;
    p->bar->Show(p->name, "writing", number, static_cast<int64_t>(p->saved.size()), true);
}

void Report(FILE* err, ProgressBar& bar, const std::string& file, const std::string& reason) {
    bar.Clear();
    std::fprintf(err, "%s: %s: %s\n", kProgramName, file.c_str(), reason.c_str());
}

// The sub-format GUID as GUIDs are written: its first three fields are little-endian numbers.
std::string GuidText(const uint8_t* guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid[3], guid[2], guid[1], guid[0], guid[5], guid[4], guid[7], guid[6], guid[8], guid[9],
                  guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
    return text;
}

std::string LoadFailureReason(const SplitEngine& engine, const std::string& path) {
    char text[96];
    switch (engine.loadError) {
    case LoadError::CannotOpen: {
        PathKind kind = GetPathKind(path.c_str());
        if (kind == PathKind::Missing) {
            return "no such file";
        }
        if (kind == PathKind::Folder) {
            return "is a folder, not a file";
        }
        errno = 0;
        FILE* probe = OpenStdioFile(path.c_str(), "rb");
        int cause = errno;
        if (probe != nullptr) {
            std::fclose(probe);
            return "cannot be opened";
        }
        return "cannot be opened: " + ErrorText(cause);
    }
    case LoadError::NotRiffWave:
        return "not a RIFF/WAVE file";
    case LoadError::UnsupportedFormat:
        std::snprintf(text, sizeof text, "format tag %u is not supported",
                      static_cast<unsigned>(engine.wave.format.formatTag));
        return text;
    case LoadError::UnsupportedWidth:
        std::snprintf(text, sizeof text, "%u-bit %s is not supported",
                      static_cast<unsigned>(engine.wave.format.bitsPerSample),
                      engine.wave.SampleTag() == kFormatFloat ? "float" : "integer PCM");
        return text;
    case LoadError::UnknownSubFormat:
        return "the extensible format's sub-format " + GuidText(engine.wave.subFormat) + " is not supported";
    case LoadError::ShortExtensible:
        return "the extensible fmt chunk is too short to hold its sub-format";
    case LoadError::ChunkTooLarge:
        return "a chunk declares 2 GiB or more, more than can be held";
    case LoadError::OutOfMemory:
        return "not enough memory to hold a chunk";
    default:
        return "cannot be read";
    }
}

// Whether everything printed to `out` so far reached it; reports the failure once if not.
bool OutputWritten(FILE* out, FILE* err, ProgressBar* bar) {
    if (std::fflush(out) == 0 && !std::ferror(out)) {
        return true;
    }
    const std::string reason = ErrorText(errno);
    std::clearerr(out);
    if (bar) {
        bar->Clear();
    }
    std::fprintf(err, "%s: standard output: %s\n", kProgramName, reason.c_str());
    return false;
}

// Written as the engine writes pieces: under the temporary name, renamed over `path` once whole,
// so that an interrupted run never leaves a short file under the real name.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) {
    const std::string temporary = TemporaryPieceName(path);
    RecordTemporaryFile(temporary);
    errno = 0;
    FILE* file = OpenStdioFile(temporary.c_str(), "wb");
    if (file == nullptr) {
        reason = ErrorText(errno);
        RecordTemporaryFile("");
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int cause = errno;
    const bool closed = std::fclose(file) == 0;
    if (ok && !closed) {
        ok = false;
        cause = errno;
    }
    if (ok) {
        errno = 0;
        ok = RenameOver(temporary.c_str(), path.c_str());
        cause = errno;
    }
    if (!ok) {
        reason = ErrorText(cause != 0 ? cause : EIO);
        RemoveFile(temporary.c_str());
    }
    RecordTemporaryFile("");
    return ok;
}

bool EnsureFolder(const std::string& folder, std::string& reason) {
    switch (GetPathKind(folder.c_str())) {
    case PathKind::Folder:
        return true;
    case PathKind::File:
        reason = "a file of that name exists";
        return false;
    default:
        return MakeFolder(folder.c_str(), reason);
    }
}

// The engine's file calls through platform.h, with the temporary file that is open recorded for
// the signal handlers, and each failure reported with the system's reason.
class CliPieceFiles : public PieceFiles {
public:
    CliPieceFiles(FILE* err_, ProgressBar& bar_) : err(err_), bar(bar_) {}

    bool Create(const std::string& name, std::ofstream& file) override {
        RecordTemporaryFile(name);
        return OpenOutputStream(name.c_str(), file);
    }
    bool Replace(const std::string& from, const std::string& to) override {
        if (!RenameOver(from.c_str(), to.c_str())) {
            return false; // the engine removes the temporary file next
        }
        RecordTemporaryFile("");
        return true;
    }
    void Remove(const std::string& name) override {
        RemoveFile(name.c_str());
        RecordTemporaryFile("");
    }
    void Failed(const std::string& name, int errorNumber) override {
        Report(err, bar, name,
               errorNumber != 0 ? "cannot write the piece: " + ErrorText(errorNumber)
                                : std::string("cannot write the piece"));
    }

private:
    FILE* err;
    ProgressBar& bar;
};

struct Session {
    const CliOptions& options;
    FILE* out;
    FILE* err;
    ProgressBar& bar;
    bool severalInputs;
};

// What the scan of one input leaves for the check and the output; the sound itself is read
// again when the pieces are written, so that many inputs never sit in memory together.
struct ScannedInput {
    bool scanned = false;
    std::string name; // the file name, for the progress bar
    std::string cutList;
    std::string labelsPath;
    std::string labels;
    std::string plotPath;
    std::string plot;
    // Empty when no pieces are to be written.
    std::string folder;
    std::string target;
    std::vector<RegionInfo> pieces;
    // What the reloaded file must still be for the pieces to be the ones scanned.
    uint32_t fileSize = 0;
    FormatInfo format;
    int32_t dataSize = 0;
};

std::unique_ptr<SplitEngine> NewEngine() {
    std::unique_ptr<SplitEngine> engine(new (std::nothrow) SplitEngine);
    if (engine) {
        // sox and ffmpeg write 24-bit, 32-bit integer and multichannel files (ffmpeg also float)
        // in the extensible format.
        engine->acceptExtensible = true;
        engine->console = nullptr;
    }
    return engine;
}

// LoadWave on a stream that platform.h opened, so that the name reaches the system as every
// other name of the command line does.
bool LoadInput(SplitEngine& engine, const std::string& input) {
    std::ifstream file;
    OpenInputStream(input.c_str(), file);
    return engine.LoadWave(file, input.c_str());
}

int32_t DataSize(const SplitEngine& engine) {
    const std::shared_ptr<ChunkInfo> data = engine.wave.FirstDataChunk();
    return data ? data->size : -1;
}

bool SameFormat(const FormatInfo& a, const FormatInfo& b) {
    return a.formatTag == b.formatTag && a.channels == b.channels && a.sampleRate == b.sampleRate &&
           a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample;
}

// Loads and scans one input and plans what it writes. False when it could not be read.
bool ScanInput(const Session& session, const std::string& input, ScannedInput& scan) {
    const CliOptions& options = session.options;
    ProgressBar& bar = session.bar;
    FILE* err = session.err;

    // A fresh engine per input: a file without a "fmt " chunk must not inherit the format of
    // the file before it, and each input is cut as the window program cuts it after a start.
    std::unique_ptr<SplitEngine> owned = NewEngine();
    if (!owned) {
        Report(err, bar, input, "not enough memory");
        return false;
    }
    SplitEngine& engine = *owned;
    engine.console = options.verbose ? err : nullptr;

    InputProgress progress;
    progress.engine = &engine;
    progress.bar = &bar;
    progress.name = FileNameOf(input);
    activeProgress = &progress;
    engine.InstallHooks(OnScanPump, nullptr);
    struct Detach {
        ~Detach() { activeProgress = nullptr; }
    } detach;

    // On POSIX systems a folder opens like a file and would read as "not a RIFF/WAVE file".
    if (GetPathKind(input.c_str()) == PathKind::Folder) {
        Report(err, bar, input, "is a folder, not a file");
        return false;
    }
    if (!LoadInput(engine, input)) {
        Report(err, bar, input, LoadFailureReason(engine, input));
        return false;
    }
    uint32_t rate = engine.wave.format.sampleRate;
    engine.startThresholdDb = options.startDb;
    engine.endThresholdDb = options.endDb;
    engine.startLength = options.startLength.ToFrames(rate);
    engine.endLength = options.endLength.ToFrames(rate);
    progress.dataFrames = CountDataFrames(engine);

    char text[160];
    const std::shared_ptr<ChunkInfo> data = engine.wave.FirstDataChunk();
    // A recorder that stopped early, or one that never came back to fill in the size.
    if (data && static_cast<uint32_t>(data->size) != data->declaredSize) {
        std::snprintf(text, sizeof text,
                      "warning: the data chunk is cut short: %.3f s of sound, the header claims %lu bytes",
                      rate > 0 ? static_cast<double>(progress.dataFrames) / rate : 0.0,
                      static_cast<unsigned long>(data->declaredSize));
        Report(err, bar, input, text);
    }
    if (engine.wave.trailingBytes > 0) {
        std::snprintf(text, sizeof text, "note: %llu %s after the last chunk ignored",
                      static_cast<unsigned long long>(engine.wave.trailingBytes),
                      engine.wave.trailingBytes == 1 ? "byte" : "bytes");
        Report(err, bar, input, text);
    }

    bar.Show(progress.name, "scanning", 0, progress.dataFrames, false);
    engine.FindRegions();
    bar.Clear();
    if (!data) {
        Report(err, bar, input, "note: no data chunk, nothing to cut");
    } else if (progress.dataFrames == 0 && engine.regions.empty()) {
        Report(err, bar, input, "note: no sample frames to scan");
    }

    PieceRules rules;
    rules.padBefore = options.padBefore.ToFrames(rate);
    rules.padAfter = options.padAfter.ToFrames(rate);
    rules.minLength = options.minLength.ToFrames(rate);
    scan.pieces = PlanPieces(engine.regions, progress.dataFrames, rules);
    scan.name = progress.name;

    std::string prefix = session.severalInputs ? input + ": " : std::string();
    scan.cutList = FormatCutList(scan.pieces, progress.dataFrames, rate, prefix);
    std::string stem = StemOf(progress.name);
    if (!options.labelsPath.empty()) {
        scan.labelsPath =
            session.severalInputs ? InsertBeforeExtension(options.labelsPath, stem) : options.labelsPath;
        scan.labels = FormatLabels(scan.pieces, progress.dataFrames, rate, stem);
    }
    if (!options.plotPath.empty()) {
        scan.plotPath =
            session.severalInputs ? InsertBeforeExtension(options.plotPath, stem) : options.plotPath;
        PlotInput plot;
        plot.title = progress.name;
        plot.columns = ComputePlotColumns(engine, kPlotColumns);
        plot.dataFrames = progress.dataFrames;
        plot.sampleRate = rate;
        plot.startDb = options.startDb;
        plot.endDb = options.endDb;
        plot.pieces = scan.pieces;
        scan.plot = RenderPlotSvg(plot);
    }
    if (!options.dryRun && !scan.pieces.empty()) {
        scan.folder = options.outputFolder.empty() ? DefaultOutputFolder(input) : options.outputFolder;
        scan.target = TargetPath(scan.folder, input);
    }
    scan.fileSize = engine.wave.fileSize;
    scan.format = engine.wave.format;
    scan.dataSize = DataSize(engine);
    scan.scanned = true;
    return true;
}

// One file the run would write, for the check before anything is.
struct PlannedFile {
    std::string path;
    size_t input;     // index into the inputs
    int32_t piece;    // its number, or 0
    const char* what; // "piece", "labels", "plot"
    bool temporary;
};

std::string Describe(const PlannedFile& file, const std::vector<std::string>& inputs) {
    std::string text = file.temporary ? "the temporary file of " : "";
    if (file.piece > 0) {
        text += "piece " + std::to_string(file.piece);
    } else {
        text += std::string("the ") + file.what;
    }
    return text + " of " + inputs[file.input];
}

// Refuses the run, before anything is written, when a file it would write is one of its
// inputs or when it would write one file twice. True when the run may go on.
bool CheckPlannedFiles(const Session& session, const std::vector<ScannedInput>& scans) {
    const std::vector<std::string>& inputs = session.options.inputs;
    std::map<std::string, size_t> inputByIdentity;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (GetPathKind(inputs[i].c_str()) == PathKind::File) {
            inputByIdentity.emplace(FileIdentity(inputs[i]), i);
        }
    }
    std::vector<PlannedFile> planned;
    for (size_t i = 0; i < scans.size(); ++i) {
        const ScannedInput& scan = scans[i];
        const auto add = [&](const std::string& path, int32_t piece, const char* what) {
            planned.push_back(PlannedFile{path, i, piece, what, false});
            planned.push_back(PlannedFile{TemporaryPieceName(path), i, piece, what, true});
        };
        if (!scan.labelsPath.empty()) {
            add(scan.labelsPath, 0, "labels");
        }
        if (!scan.plotPath.empty()) {
            add(scan.plotPath, 0, "plot");
        }
        if (!scan.target.empty()) {
            for (size_t n = 1; n <= scan.pieces.size(); ++n) {
                add(PieceName(scan.target, static_cast<int32_t>(n)), static_cast<int32_t>(n), "piece");
            }
        }
    }
    std::map<std::string, size_t> plannedByIdentity;
    for (size_t k = 0; k < planned.size(); ++k) {
        const PlannedFile& file = planned[k];
        const std::string identity = FileIdentity(file.path);
        std::string problem;
        const auto input = inputByIdentity.find(identity);
        if (input != inputByIdentity.end()) {
            problem = Describe(file, inputs) + " would overwrite the input " + inputs[input->second];
        } else {
            const auto earlier = plannedByIdentity.emplace(identity, k);
            if (!earlier.second) {
                const PlannedFile& other = planned[earlier.first->second];
                problem = Describe(file, inputs) + " and " + Describe(other, inputs) + " (" + other.path +
                          ") would be the same file";
            }
        }
        if (!problem.empty()) {
            Report(session.err, session.bar, file.path, problem + "; nothing written");
            return false;
        }
    }
    return true;
}

// Writes what the scan of one input planned; true when every file was written.
bool WriteInput(const Session& session, const std::string& input, const ScannedInput& scan) {
    const CliOptions& options = session.options;
    ProgressBar& bar = session.bar;
    FILE* err = session.err;

    std::unique_ptr<SplitEngine> owned;
    if (!scan.target.empty()) {
        owned = NewEngine();
        if (!owned) {
            Report(err, bar, input, "not enough memory");
            return false;
        }
        if (!LoadInput(*owned, input)) {
            Report(err, bar, input, LoadFailureReason(*owned, input));
            return false;
        }
        if (owned->wave.fileSize != scan.fileSize || !SameFormat(owned->wave.format, scan.format) ||
            DataSize(*owned) != scan.dataSize) {
            Report(err, bar, input, "changed since it was scanned; not cut");
            return false;
        }
    }

    std::fputs(scan.cutList.c_str(), session.out);
    // The cut list is the run's result: lost to a full disk it must not end in success.
    bool ok = OutputWritten(session.out, err, &bar);
    std::string reason;
    if (!scan.labelsPath.empty() && !WriteTextFile(scan.labelsPath, scan.labels, reason)) {
        Report(err, bar, scan.labelsPath, "cannot write the labels: " + reason);
        ok = false;
    }
    if (!scan.plotPath.empty() && !WriteTextFile(scan.plotPath, scan.plot, reason)) {
        Report(err, bar, scan.plotPath, "cannot write the plot: " + reason);
        ok = false;
    }
    if (!owned) {
        return ok;
    }

    SplitEngine& engine = *owned;
    if (!EnsureFolder(scan.folder, reason)) {
        Report(err, bar, input, "cannot create folder " + scan.folder + ": " + reason);
        return false;
    }
    InputProgress progress;
    progress.engine = &engine;
    progress.bar = &bar;
    progress.name = scan.name;
    progress.saved.assign(scan.pieces.size(), false);
    activeProgress = &progress;
    struct Detach {
        ~Detach() { activeProgress = nullptr; }
    } detach;
    engine.InstallHooks(nullptr, OnPieceSaved);
    engine.console = options.verbose ? err : nullptr;
    CliPieceFiles files(err, bar);
    engine.pieceFiles = &files;
    engine.regions = scan.pieces;

    bar.Show(progress.name, "writing", 0, static_cast<int64_t>(scan.pieces.size()), true);
    bool saved = engine.SaveRegions(scan.target.c_str());
    bar.Clear();
    return ok && saved;
}

} // namespace

int RunCommandLine(int argc, const char* const* argv, FILE* out, FILE* err) {
    CliOptions options;
    std::string error;
    switch (ParseCommandLine(argc, argv, options, error)) {
    case ParseOutcome::Help:
        std::fputs(kUsageText, out);
        return OutputWritten(out, err, nullptr) ? 0 : 1;
    case ParseOutcome::Version:
        std::fprintf(out, "%s %s\n", kProgramName, PELVERIN_VERSION);
        return OutputWritten(out, err, nullptr) ? 0 : 1;
    case ParseOutcome::UsageError:
        std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", kProgramName, error.c_str(),
                     kProgramName);
        return 2;
    default:
        break;
    }

    // The bar is for a person watching a terminal; with the engine's own lines it would only
    // get in their way.
    ProgressBar bar(err, !options.quiet && !options.verbose && IsTerminal(err));
    Session session{options, out, err, bar, options.inputs.size() > 1};
    bool allOk = true;
    std::vector<ScannedInput> scans(options.inputs.size());
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        allOk = ScanInput(session, options.inputs[i], scans[i]) && allOk;
    }
    if (!CheckPlannedFiles(session, scans)) {
        return 2;
    }
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        if (scans[i].scanned) {
            allOk = WriteInput(session, options.inputs[i], scans[i]) && allOk;
        }
    }
    return allOk ? 0 : 1;
}
