#include "command_run.h"

#include "cli_options.h"
#include "input_output.h"
#include "input_scan.h"
#include "platform.h"
#include "platform_files.h"
#include "progress_bar.h"
#include "stream_input.h"
#include "take_manifest.h"
#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Refuses the run, before anything is written, when a file it would write is one of its
// inputs or when it would write one file twice. True when the run may go on.
bool CheckPlannedFiles(const Session& session, const std::vector<CliInput>& inputs) {
    const std::vector<std::string>& arguments = session.options.inputs;
    std::vector<std::string> names;
    std::vector<std::string> identities;
    for (const std::string& argument : arguments) {
        names.push_back(ShownName(argument));
        identities.push_back(InputIdentity(argument));
    }
    std::vector<PlannedFile> planned;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const CliInput& input = inputs[i];
        const auto add = [&](const std::string& path, const char* what) {
            // Standard output is written in place, not made anew.
            if (!path.empty() && path != kStandardStream) {
                planned.push_back(PlannedFile{path, i, 0, what});
            }
        };
        add(input.labelsPath, "labels");
        add(input.plotPath, "plot");
        if (input.split) {
            for (PlannedFile file : input.split->PlannedFiles()) {
                file.input = i;
                planned.push_back(file);
            }
        }
    }
    std::string path;
    std::string problem;
    if (!CheckPlannedFiles(SystemFiles(), names, identities, planned, path, problem)) {
        InputOutput(session.out, session.err, session.bar, false, false)
            .Report(path, problem + "; nothing written");
        return false;
    }
    return true;
}

// Runs work(input) for every input on up to `jobs` threads, and done(input) on this thread in
// input order, each as soon as that input and all before it are through. With one job, or when
// no thread could be started, everything runs here, one input after the other. The first
// exception a work let out is thrown again here once all threads are through.
void InInputOrder(size_t count, size_t jobs, const std::function<void(size_t)>& work,
                  const std::function<void(size_t)>& done) {
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> through(count, 0);
    FirstFailure failure;
    std::vector<std::thread> threads;
    if (jobs > 1) {
        threads = StartThreads(jobs, [&](size_t) {
            for (size_t i = next++; i < count; i = next++) {
                try {
                    work(i);
                } catch (...) {
                    failure.KeepCurrent();
                }
                std::lock_guard<std::mutex> lock(mutex);
                through[i] = 1;
                finished.notify_all();
            }
        });
    }
    if (threads.empty()) {
        for (size_t i = 0; i < count; ++i) {
            work(i);
            done(i);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return through[i] != 0; });
        lock.unlock();
        if (failure.Any()) {
            break;
        }
        try {
            done(i);
        } catch (...) {
            failure.KeepCurrent();
            break;
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    failure.Rethrow();
}

// The manifest of the run on standard output, with --json; false when it was lost.
bool PrintManifest(const Session& session, const std::vector<CliInput>& inputs) {
    std::vector<TakeResult> takes;
    for (const CliInput& input : inputs) {
        if (input.split) {
            takes.push_back(input.split->Result());
        } else {
            // A stream whose copy could not be made: nothing but the reason is known.
            TakeResult take;
            take.input = input.source.shown;
            take.stream = input.source.stream;
            take.failure = TakeFailure{TakeFailure::Kind::CannotOpen, input.source.shown, input.failure};
            takes.push_back(take);
        }
    }
    const CliOptions& options = session.options;
    const ManifestMode mode = options.analyze  ? ManifestMode::Analyze
                              : options.dryRun ? ManifestMode::DryRun
                                               : ManifestMode::Split;
    std::fputs(ManifestJson(takes, mode).c_str(), session.out);
    return OutputWritten(session.out, session.err, &session.bar);
}

// Cuts the inputs of a parsed command line; the exit status.
int RunInputs(const CliOptions& options, const std::vector<InputSource>& sources, FILE* out, FILE* err) {
    // The bar is for a person watching a terminal; with the engine's own lines it would only
    // get in their way.
    ProgressBar bar(err, !options.quiet && !options.verbose && IsTerminal(err));
    const size_t count = options.inputs.size();
    // -j threads in all: up to one per input, and the ones left over write pieces.
    size_t jobs = options.jobs > 0 ? static_cast<size_t>(options.jobs) : std::thread::hardware_concurrency();
    jobs = std::clamp<size_t>(jobs, 1, CliOptions::kLargestJobs);
    const size_t writers = std::max<size_t>(1, jobs / std::max<size_t>(1, std::min(jobs, count)));
    jobs = std::min(jobs, std::max<size_t>(count, 1));
    Session session{options, out, err, bar, count > 1, writers};

    std::vector<InputOutput> outputs;
    outputs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        outputs.emplace_back(out, err, bar, jobs > 1, options.verbose);
    }
    std::vector<char> ok(count, 1);
    std::vector<CliInput> inputs(count);
    for (size_t i = 0; i < count; ++i) {
        inputs[i].source = sources[i];
    }
    const auto flush = [&](size_t i) { ok[i] = outputs[i].Flush() && ok[i]; };
    InInputOrder(
        count, jobs, [&](size_t i) { ok[i] = ScanInput(session, outputs[i], inputs[i]); }, flush);
    if (!CheckPlannedFiles(session, inputs)) {
        return 2;
    }
    // What no input's sweep may take for a leftover piece, whatever it is called.
    std::vector<std::string> keep = options.inputs;
    for (const CliInput& input : inputs) {
        for (const std::string* path : {&input.labelsPath, &input.plotPath}) {
            if (!path->empty()) {
                keep.push_back(*path);
            }
        }
    }
    InInputOrder(
        count, jobs,
        [&](size_t i) {
            if (inputs[i].scanned) {
                inputs[i].split->Keep(keep);
                ok[i] = WriteInput(session, outputs[i], inputs[i]) && ok[i];
                Summarise(outputs[i], options, inputs[i]);
            }
        },
        flush);
    if (options.json && !PrintManifest(session, inputs)) {
        return 1;
    }
    return std::all_of(ok.begin(), ok.end(), [](char good) { return good != 0; }) ? 0 : 1;
}

int RunSplit(int argc, const char* const* argv, FILE* out, FILE* err) {
    CliOptions options;
    std::string error;
    switch (ParseCommandLine(argc, argv, options, error)) {
    case ParseOutcome::Help:
        std::fputs(UsageText().c_str(), out);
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
    std::vector<InputSource> sources;
    if (!DescribeInputs(options, sources, error)) {
        std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", kProgramName, error.c_str(),
                     kProgramName);
        return 2;
    }
    return RunInputs(options, sources, out, err);
}

} // namespace

int RunCommandLine(int argc, const char* const* argv, FILE* out, FILE* err) {
    // What the standard library throws: memory or a system resource that ran out. The files
    // being made are removed as the stack unwinds; the run ends with a reason, not an abort.
    try {
        return RunSplit(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "%s: not enough memory; stopped\n", kProgramName);
    } catch (const std::exception& failure) {
        std::fprintf(err, "%s: %s; stopped\n", kProgramName, failure.what());
    }
    return 1;
}
