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
        FILE* probe = std::fopen(path.c_str(), "rb");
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

bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) {
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        reason = ErrorText(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int cause = errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        reason = ErrorText(cause != 0 ? cause : errno);
        std::remove(path.c_str());
    }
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

struct Session {
    const CliOptions& options;
    FILE* out;
    FILE* err;
    ProgressBar& bar;
    bool severalInputs;
};

// Cuts one input; true when it was read and every file asked for was written.
bool SplitInput(const Session& session, const std::string& input) {
    const CliOptions& options = session.options;
    ProgressBar& bar = session.bar;
    FILE* err = session.err;

    // A fresh engine per input: a file without a "fmt " chunk must not inherit the format of
    // the file before it, and each input is cut as the window program cuts it after a start.
    std::unique_ptr<SplitEngine> owned(new (std::nothrow) SplitEngine);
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
    engine.InstallHooks(OnScanPump, OnPieceSaved);
    struct Detach {
        ~Detach() { activeProgress = nullptr; }
    } detach;

    // On POSIX systems a folder opens like a file and would read as "not a RIFF/WAVE file".
    if (GetPathKind(input.c_str()) == PathKind::Folder) {
        Report(err, bar, input, "is a folder, not a file");
        return false;
    }
    if (!engine.LoadWave(input.c_str())) {
        Report(err, bar, input, LoadFailureReason(engine, input));
        return false;
    }
    uint32_t rate = engine.wave.format.sampleRate;
    engine.startThresholdDb = options.startDb;
    engine.endThresholdDb = options.endDb;
    engine.startLength = options.startLength.ToFrames(rate);
    engine.endLength = options.endLength.ToFrames(rate);
    progress.dataFrames = CountDataFrames(engine);

    bar.Show(progress.name, "scanning", 0, progress.dataFrames, false);
    engine.FindRegions();
    bar.Clear();
    if (FindDataChunk(engine) == nullptr) {
        Report(err, bar, input, "note: no data chunk, nothing to cut");
    } else if (progress.dataFrames == 0 && engine.regions.empty()) {
        Report(err, bar, input, "note: no sample frames to scan");
    }

    PieceRules rules;
    rules.padBefore = options.padBefore.ToFrames(rate);
    rules.padAfter = options.padAfter.ToFrames(rate);
    rules.minLength = options.minLength.ToFrames(rate);
    engine.regions = PlanPieces(engine.regions, progress.dataFrames, rules);

    std::string prefix = session.severalInputs ? input + ": " : std::string();
    std::string list = FormatCutList(engine.regions, progress.dataFrames, rate, prefix);
    std::fputs(list.c_str(), session.out);
    std::fflush(session.out);
    // The cut list is the run's result: lost to a full disk it must not end in success.
    bool ok = OutputWritten(session.out, err, &bar);
    std::string stem = StemOf(progress.name);
    std::string reason;
    if (!options.labelsPath.empty()) {
        std::string path =
            session.severalInputs ? InsertBeforeExtension(options.labelsPath, stem) : options.labelsPath;
        if (!WriteTextFile(path, FormatLabels(engine.regions, progress.dataFrames, rate, stem), reason)) {
            Report(err, bar, path, "cannot write the labels: " + reason);
            ok = false;
        }
    }
    if (!options.plotPath.empty()) {
        std::string path =
            session.severalInputs ? InsertBeforeExtension(options.plotPath, stem) : options.plotPath;
        PlotInput plot;
        plot.title = progress.name;
        plot.columns = ComputePlotColumns(engine, kPlotColumns);
        plot.dataFrames = progress.dataFrames;
        plot.sampleRate = rate;
        plot.startDb = options.startDb;
        plot.endDb = options.endDb;
        plot.pieces = engine.regions;
        if (!WriteTextFile(path, RenderPlotSvg(plot), reason)) {
            Report(err, bar, path, "cannot write the plot: " + reason);
            ok = false;
        }
    }
    if (options.dryRun || engine.regions.empty()) {
        return ok;
    }

    std::string folder = options.outputFolder.empty() ? DefaultOutputFolder(input) : options.outputFolder;
    if (!EnsureFolder(folder, reason)) {
        Report(err, bar, input, "cannot create folder " + folder + ": " + reason);
        return false;
    }
    std::string target = TargetPath(folder, input);
    progress.saved.assign(engine.regions.size(), false);
    bar.Show(progress.name, "writing", 0, static_cast<int64_t>(engine.regions.size()), true);
    bool saved = engine.SaveRegions(target.c_str());
    bar.Clear();
    for (size_t i = 0; i < progress.saved.size(); ++i) {
        if (!progress.saved[i]) {
            Report(err, bar, PieceFileName(target, static_cast<int>(i + 1)), "cannot write the piece");
            saved = false;
        }
    }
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
    for (const std::string& input : options.inputs) {
        allOk = SplitInput(session, input) && allOk;
    }
    return allOk ? 0 : 1;
}
