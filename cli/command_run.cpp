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
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The files the run would make for one input: its pieces and their record, its labels and its
// plot.
std::vector<PlannedFile> PlannedFilesOf(const CliInput& input, size_t index) {
    std::vector<PlannedFile> planned;
    const auto add = [&](const std::string& path, const char* what) {
        // Standard output is written in place, not made anew.
        if (!path.empty() && path != kStandardStream) {
            planned.push_back(PlannedFile{path, index, 0, what});
        }
    };
    add(input.labelsPath, "labels");
    add(input.plotPath, "plot");
    if (input.split) {
        for (PlannedFile file : input.split->PlannedFiles()) {
            file.input = index;
            planned.push_back(file);
        }
    }
    return planned;
}

// The system's files, with what the check of the planned files asks of each of them looked up
// beforehand: by the thread that scanned its input, while the others are still being scanned,
// rather than for thousands of pieces one after the other once all are. Nothing of the run is
// written before the check, so the answers are the same either way.
class KnownFiles : public PlatformFileSystem {
public:
    void Learn(const std::vector<PlannedFile>& planned) {
        std::vector<std::pair<std::string, Known>> found;
        found.reserve(planned.size());
        for (const PlannedFile& file : planned) {
            Known known;
            known.special = PlatformFileSystem::IsSpecialFile(file.path);
            if (!known.special) {
                known.identity = PlatformFileSystem::Identity(file.path);
            }
            found.emplace_back(file.path, std::move(known));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        known_.insert(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }

    std::string Identity(const std::string& path) override {
        const auto known = known_.find(path);
        return known == known_.end() || known->second.special ? PlatformFileSystem::Identity(path)
                                                              : known->second.identity;
    }

    bool IsSpecialFile(const std::string& path) override {
        const auto known = known_.find(path);
        return known == known_.end() ? PlatformFileSystem::IsSpecialFile(path) : known->second.special;
    }

private:
    struct Known {
        bool special = false;
        std::string identity;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Known> known_;
};

// Refuses the run, before anything is written, when a file it would write is one of its
// inputs or when it would write one file twice. True when the run may go on.
bool CheckPlannedFiles(const Session& session, KnownFiles& files, const std::vector<CliInput>& inputs) {
    const std::vector<std::string>& arguments = session.options.inputs;
    std::vector<std::string> names;
    std::vector<std::string> identities;
    for (const std::string& argument : arguments) {
        names.push_back(ShownName(argument));
        identities.push_back(InputIdentity(argument));
    }
    std::vector<PlannedFile> planned;
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (PlannedFile& file : PlannedFilesOf(inputs[i], i)) {
            planned.push_back(std::move(file));
        }
    }
    std::string path;
    std::string problem;
    if (!CheckPlannedFiles(files, names, identities, planned, path, problem)) {
        InputOutput(session.out, session.err, session.bar, false, false)
            .Report(path, problem + "; nothing written");
        return false;
    }
    return true;
}

// What the threads of InInputOrder share: which inputs each step has taken and which are
// through it, whether the second step may begin, and the first exception.
class TwoSteps {
public:
    explicit TwoSteps(size_t count) : count_(count), through_(count, 0) {}

    // Takes the inputs one at a time through step k (0 or 1) with `work`, until none is left.
    void Step(int k, const std::function<void(size_t)>& work) {
        for (size_t i = next_[k]++; i < count_; i = next_[k]++) {
            try {
                work(i);
            } catch (...) {
                failure.KeepCurrent();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            through_[i] = static_cast<char>(k + 1);
            finished_.notify_all();
        }
    }
    // Waits until the second step is allowed or called off; false when it is called off.
    bool AwaitSecond() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
        return !stop_;
    }
    // done(input) for every input in order as soon as it is through `steps` steps; false once a
    // work failed.
    bool InOrder(char steps, const std::function<void(size_t)>& done) {
        for (size_t i = 0; i < count_; ++i) {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait(lock, [&] { return through_[i] >= steps; });
            lock.unlock();
            if (failure.Any()) {
                return false;
            }
            try {
                done(i);
            } catch (...) {
                failure.KeepCurrent();
                return false;
            }
        }
        return true;
    }
    // Lets the threads go on to the second step, or stop.
    void Release(bool go) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        stop_ = !go;
        opened_.notify_all();
    }

    FirstFailure failure;

private:
    size_t count_;
    std::atomic<size_t> next_[2] = {{0}, {0}};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::condition_variable opened_;
    std::vector<char> through_;
    bool open_ = false;
    bool stop_ = false;
};

// Runs first(input) for every input on up to `jobs` threads, then, when between() allows it,
// second(input) on the same threads; done(input) runs on this thread in input order after each
// of the two, as soon as that input and all before it are through it. One set of threads does
// both, so that no input waits for threads to start between them. With one job, or when no
// thread could be started, everything runs here, one input after the other. The first exception
// a work let out is thrown again here once all threads are through. False when between() did
// not allow the second step.
bool InInputOrder(size_t count, size_t jobs, const std::function<void(size_t)>& first,
                  const std::function<bool()>& between, const std::function<void(size_t)>& second,
                  const std::function<void(size_t)>& done) {
    TwoSteps steps(count);
    std::vector<std::thread> threads;
    if (jobs > 1) {
        threads = StartThreads(jobs, [&](size_t) {
            steps.Step(0, first);
            if (steps.AwaitSecond()) {
                steps.Step(1, second);
            }
        });
    }
    if (threads.empty()) {
        for (size_t i = 0; i < count; ++i) {
            first(i);
            done(i);
        }
        if (!between()) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            second(i);
            done(i);
        }
        return true;
    }
    bool allowed = false;
    if (steps.InOrder(1, done)) {
        try {
            allowed = between();
        } catch (...) {
            steps.failure.KeepCurrent();
        }
        steps.Release(allowed);
        if (allowed) {
            steps.InOrder(2, done);
        }
    } else {
        steps.Release(false);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    steps.failure.Rethrow();
    return allowed;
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
    KnownFiles files;
    const auto scan = [&](size_t i) {
        ok[i] = ScanInput(session, outputs[i], inputs[i]);
        files.Learn(PlannedFilesOf(inputs[i], i));
    };
    // What no input's sweep may take for a leftover piece, whatever it is called.
    std::vector<std::string> keep;
    const auto check = [&] {
        if (!CheckPlannedFiles(session, files, inputs)) {
            return false;
        }
        keep = options.inputs;
        for (const CliInput& input : inputs) {
            for (const std::string* path : {&input.labelsPath, &input.plotPath}) {
                if (!path->empty()) {
                    keep.push_back(*path);
                }
            }
        }
        return true;
    };
    const auto write = [&](size_t i) {
        if (inputs[i].scanned) {
            inputs[i].split->Keep(keep);
            ok[i] = WriteInput(session, outputs[i], inputs[i]) && ok[i];
            Summarise(outputs[i], options, inputs[i]);
        }
    };
    if (!InInputOrder(count, jobs, scan, check, write, flush)) {
        return 2;
    }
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
