#pragma once

// pelverin-split run as a child process with its standard output and error on pipes, under
// limits a test sets: what the fault tests share.

#include "exec_program.h"
#include "fault_fixture.h"
#include "split_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace program_run {
inline const std::vector<std::string> kDetection = {"-q", "-s", "-40", "-e", "-40", "-S", "1", "-E", "1"};

// The pieces a correct split of `wave` writes, in order.
inline std::vector<std::string> ExpectedPieces(const std::string& wave) {
    const ModelWave model = ModelLoad(wave);
    std::vector<std::string> pieces;
    for (const RegionInfo& region : ModelRegions(model, BurstParameters())) {
        pieces.push_back(ModelPiece(model, region));
    }
    return pieces;
}

inline std::string ReadAll(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    // A file size limit for the program (SIGXFSZ ignored, so writes past it fail with EFBIG).
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // Called once the program has begun to print its cut list, which it does after loading and
    // detection and before writing the first piece; the program waits while this runs.
    std::function<void()> afterCalculation;
    // Where standard output goes instead of the pipe (such as /dev/full).
    std::string outputFile;
    // Standard output is a pipe whose reader is gone before the program starts, as after
    // `| head -1` has exited.
    bool outputReaderGone = false;
    // Standard descriptors the program starts without (as after `2>&-`).
    std::vector<int> closedDescriptors;
    // A limit of address space for the program (ulimit -v), in bytes.
    rlim_t addressSpaceLimit = RLIM_INFINITY;
    // The working folder of the program; empty for the test's own.
    std::string folder;
    // What standard input is instead of the test's own (a file or a FIFO).
    std::string inputFile;
    // Runs while the program does, with its pid and its standard output, before anything of that
    // is read; what it reads of the output it returns, to stand at the start of ProgramRun::out.
    std::function<std::string(pid_t, int)> whileRunning;
};

// Runs pelverin-split with `args`. Its standard output is a pipe that is not read until
// afterCalculation has run: a cut list longer than the pipe holds keeps the program waiting.
inline ProgramRun RunProgram(const std::vector<std::string>& args, const RunOptions& options = RunOptions()) {
    ProgramRun run;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return run;
    }
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    if (options.outputReaderGone) {
        close(out[0]);
        out[0] = -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (options.fileSizeLimit != RLIM_INFINITY) {
            rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
        }
        if (options.addressSpaceLimit != RLIM_INFINITY) {
            rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) {
            _exit(126);
        }
        if (!options.inputFile.empty()) {
            const int file = open(options.inputFile.c_str(), O_RDONLY);
            dup2(file, 0);
        }
        if (!options.outputFile.empty()) {
            const int file = open(options.outputFile.c_str(), O_WRONLY);
            dup2(file, out[1]);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        for (int descriptor : options.closedDescriptors) {
            close(descriptor);
        }
        ExecProgram(PELVERIN_SPLIT_PATH, args);
    }
    close(out[1]);
    close(err[1]);
    if (options.afterCalculation) {
        pollfd ready{out[0], POLLIN, 0};
        poll(&ready, 1, 60000);
        options.afterCalculation();
    }
    if (options.whileRunning) {
        run.out = options.whileRunning(child, out[0]);
    }
    // Standard error is small; standard output may be large, so read it first.
    if (out[0] >= 0) {
        run.out += ReadAll(out[0]);
        close(out[0]);
    }
    run.err = ReadAll(err[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

inline std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.begin(), kDetection.begin(), kDetection.end());
    return args;
}

} // namespace program_run
