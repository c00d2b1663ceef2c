// pelverin-split reading a stream: standard input, a FIFO, /dev/stdin, as a user runs it through
// the shell or as a process whose standard input is a pipe. A stream is copied whole to a file of
// the run's own and cut from there; the copy must never outlive the run, whatever ends it.

#include "fault_fixture.h"
#include "program_run.h"
#include "shell_run.h"
#include "split_check.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace wave_builder;
using namespace program_run;

namespace {


std::string Program() {
    std::string command = ShellQuote(PELVERIN_SPLIT_PATH);
    for (const std::string& arg : kDetection) {
        command += " " + arg;
    }
    return command;
}

// The pieces a correct split of `wave` writes, in order.
std::vector<std::string> ExpectedPieces(const std::string& wave) {
    const ModelWave model = ModelLoad(wave);
    std::vector<std::string> pieces;
    for (const RegionInfo& region : ModelRegions(model, BurstParameters())) {
        pieces.push_back(ModelPiece(model, region));
    }
    return pieces;
}

// Every entry under `folder` whose name ends in ".part", folders included.
std::vector<std::string> PartFilesUnder(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// `prefix` + "01.wav", "02.wav", ... for `pieces`, beside `extra`.
std::set<std::string> Named(const std::string& prefix, size_t pieces, std::set<std::string> extra = {}) {
    for (size_t n = 1; n <= pieces; ++n) {
        extra.insert(prefix + (n < 10 ? "0" : "") + std::to_string(n) + ".wav");
    }
    return extra;
}

using PipedRun = ProgramRun;

struct PipeOptions {
    // What the program's standard input gives, through a pipe.
    std::string input;
    // The pipe stays open after `input`, as for a writer that has more to come, until
    // whileRunning calls the function it is given, or the program ends.
    bool holdOpen = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    std::string temporaryFolder; // TMPDIR, when set
    // Runs while the program does, with its pid, its standard output (not read before this
    // returns, so that a cut list longer than the pipe holds keeps the program waiting) and what
    // ends its input.
    std::function<void(pid_t, int, const std::function<void()>&)> whileRunning;
};

// Runs pelverin-split in `folder` with `args` and its standard input a pipe fed from here.
PipedRun RunPiped(const fs::path& folder, std::vector<std::string> args, const PipeOptions& options) {
    args.insert(args.begin(), kDetection.begin(), kDetection.end());
    PipedRun run;
    int in[2];
    int out[2];
    int err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        return run;
    }
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        if (!options.temporaryFolder.empty()) {
            setenv("TMPDIR", options.temporaryFolder.c_str(), 1);
        }
        if (options.fileSizeLimit != RLIM_INFINITY) {
            rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
        }
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        ExecProgram(PELVERIN_SPLIT_PATH, args);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A program that stops reading early must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    std::mutex mutex;
    std::condition_variable released;
    bool ended = !options.holdOpen;
    const std::function<void()> endInput = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        released.notify_all();
    };
    std::thread writer([&] {
        size_t done = 0;
        while (done < options.input.size()) {
            const ssize_t put = write(in[1], options.input.data() + done, options.input.size() - done);
            if (put <= 0) {
                break;
            }
            done += static_cast<size_t>(put);
        }
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return ended; });
        close(in[1]);
    });
    if (options.whileRunning) {
        options.whileRunning(child, out[0], endInput);
    }
    run.out = ReadAll(out[0]);
    close(out[0]);
    run.err = ReadAll(err[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    endInput();
    writer.join();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Waits up to 20 s for a ".part" file under `folder`.
bool WaitForCopy(const fs::path& folder) {
    for (int round = 0; round < 2000; ++round) {
        if (!PartFilesUnder(folder).empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(StreamFaultsTest, AStreamIsCutAsTheFileItCarriesAndItsCopyIsGone) {
    struct Case {
        const char* how;
        std::string command; // run in the test's folder, which holds take.wav and rec/
        std::string prefix;  // the pieces, relative to that folder
    };
    const std::string program = Program();
    const std::vector<Case> cases = {
        {"standard input", "cat take.wav | " + program + " -", "wav/stdin_"},
        {"standard input, named", "cat take.wav | " + program + " -o out --name live -", "out/live_"},
        {"/dev/stdin", "cat take.wav | " + program + " -o out /dev/stdin", "out/stdin_"},
        // A FIFO is named as a file is, and its pieces go beside it.
        {"a FIFO", "mkfifo rec/live && { cat take.wav > rec/live & } && " + program + " rec/live",
         "rec/wav/live_"},
        {"a FIFO to a folder",
         "mkfifo rec/live && { cat take.wav > rec/live & } && " + program + " -o out rec/live", "out/live_"},
    };
    const std::string wave = Bursts({10, 20, 30});
    const std::vector<std::string> pieces = ExpectedPieces(wave);
    ASSERT_EQ(pieces.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), wave));
        fs::create_directory(dir.path() / "rec");

        const ShellRun run = RunInFolder(dir.path(), c.command);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
        // The pieces and nothing else: no copy is left, beside them or anywhere.
        EXPECT_EQ(FilesUnder(dir.path()), Named(c.prefix, 3, {"take.wav"}));
        for (size_t n = 1; n <= 3; ++n) {
            EXPECT_EQ(ReadWholeFile(dir.Name(c.prefix + "0" + std::to_string(n) + ".wav")), pieces[n - 1])
                << n;
        }
        EXPECT_TRUE(PartFilesUnder(dir.path()).empty());
    }
}

TEST(StreamFaultsTest, StreamsFromSoxAndFfmpegWithPlaceholderSizesAreCutWhole) {
    // On a pipe neither can go back to fill in the sizes: sox leaves 0x7FFFF000 in the data
    // chunk's, ffmpeg 0xFFFFFFFF. tee keeps what the program was given, to check against.
    struct Case {
        const char* tool;
        std::string writer;
        uint32_t placeholder;
    };
    const std::vector<Case> cases = {
        // Raw samples into sox, so that it cannot know the length either.
        {"sox", "sox take.wav -t raw - | sox -t raw -r 8000 -b 8 -c 1 -e unsigned-integer - -t wav -",
         0x7FFFF000u},
        {"ffmpeg", "ffmpeg -loglevel error -i take.wav -f wav -", 0xFFFFFFFFu},
    };
    const std::string wave = Bursts({10, 20, 30, 40});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        if (std::system((std::string("command -v ") + c.tool + " >/dev/null").c_str()) != 0) {
            ADD_FAILURE() << c.tool << " is missing (scripts/lib/common.sh installs it)";
            continue;
        }
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), wave));
        const ShellRun run =
            RunInFolder(dir.path(), c.writer + " 2>/dev/null | tee given.wav | " + Program() + " -o out -");
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string given = ReadWholeFile(dir.Name("given.wav"));
        const size_t data = given.find("data", 12);
        ASSERT_NE(data, std::string::npos);
        ASSERT_EQ(given.substr(data + 4, 4), Le32(c.placeholder))
            << c.tool << " no longer writes a placeholder";
        // The sizes are not an early end: the data runs to the end of the stream.
        EXPECT_EQ(run.err.find("ended early"), std::string::npos) << run.err;
        const std::vector<std::string> pieces = ExpectedPieces(given);
        ASSERT_EQ(pieces.size(), 4u);
        EXPECT_EQ(FilesUnder(dir.path() / "out"), Named("stdin_", 4));
        for (size_t n = 1; n <= 4; ++n) {
            EXPECT_EQ(ReadWholeFile(dir.Name("out/stdin_0" + std::to_string(n) + ".wav")), pieces[n - 1])
                << n;
        }
    }
}

TEST(StreamFaultsTest, AStreamThatCannotBeCutSaysWhyAndLeavesNothing) {
    // Each with and without -o: the folder made for the copy goes with it.
    const std::string wave = Bursts({10, 20});
    struct Case {
        const char* what;
        std::string stream;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"not a WAV", "hello, world\n", 1, "not a RIFF/WAVE file"},
        {"empty", "", 1, "the stream is empty"},
        // The writer went away mid-way: the header's size is a real one, and the data ends before
        // it.
        {"ended early", wave.substr(0, wave.size() - 20), 1,
         "the stream ended early, after 0.002 s of the 0.004 s its header gives; not cut"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-"}, std::vector<std::string>{"-o", "out", "-"}}) {
            SCOPED_TRACE(std::string(c.what) + (args.size() > 1 ? " with -o" : ""));
            TempDir dir;
            PipeOptions options;
            options.input = c.stream;
            const PipedRun run = RunPiped(dir.path(), args, options);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, "pelverin-split: standard input: " + c.message + "\n");
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(fs::is_empty(dir.path())) << *fs::directory_iterator(dir.path());
        }
    }
}

TEST(StreamFaultsTest, AWholeStreamWhoseDataEndsInPartOfAFrameHasNotEndedEarly) {
    // 16-bit stereo, 4 bytes a frame, with 2 bytes more: every byte the header declares came.
    std::string samples(4 * 40, '\0');
    for (size_t i = 4 * 10; i < 4 * 20; i += 2) {
        samples[i + 1] = '\x40';
    }
    samples += std::string("\x01\x02", 2);
    TempDir dir;
    PipeOptions options;
    options.input = Wave({FmtChunk(1, 2, 8000, 16), Chunk("data", samples)});
    const PipedRun run = RunPiped(dir.path(), {"-n", "-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ended early"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "  1         10         10     0.001250     0.001250\n");
}

TEST(StreamFaultsTest, StandardInputOnATerminalIsRefusedAtOnce) {
    // Nobody types a recording: without this the run would wait for one.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string name = ptsname(terminal);
    TempDir dir;
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int input = open(name.c_str(), O_RDWR | O_NOCTTY);
        if (chdir(dir.path().c_str()) != 0 || input < 0) {
            _exit(127);
        }
        dup2(input, 0);
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        ExecProgram(PELVERIN_SPLIT_PATH, {"-o", "out", "-"});
    }
    close(err[1]);
    const std::string text = ReadAll(err[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(text, "pelverin-split: standard input: is a terminal; pipe a recording into it (cat take.wav | "
                    "pelverin-split -)\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(StreamFaultsTest, ACopyThatFillsTheDiskIsReportedAndRemoved) {
    TempDir dir;
    PipeOptions options;
    options.input = Bursts(std::vector<int>(100, 200));
    options.fileSizeLimit = 8192;
    const PipedRun run = RunPiped(dir.path(), {"-o", "out", "-"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pelverin-split: standard input: cannot copy the stream into out/: file too large\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(StreamFaultsTest, TheCopyIsGoneHoweverTheRunEnds) {
    // The copy is seen where it belongs first: beside the pieces, or with -n (which makes no
    // folder) where TMPDIR says. A writer that is not done yet keeps it there long enough.
    enum class End { Stream, SignalWhileCopying, SignalAfterTheScan };
    struct Case {
        const char* how;
        std::vector<std::string> args;
        const char* copyFolder;
        End end;
        int signal;
        int status;
    };
    const std::vector<Case> cases = {
        {"-n, to the end", {"-n", "-"}, "tmp", End::Stream, 0, 0},
        {"-n, SIGTERM while copying", {"-n", "-"}, "tmp", End::SignalWhileCopying, SIGTERM, 143},
        {"SIGTERM while copying", {"-o", "out", "-"}, "out", End::SignalWhileCopying, SIGTERM, 143},
        // Once scanned, the cut list fills standard output, which is not read: the program waits
        // there before its first piece, with the copy still needed, and is stopped there or
        // soon after.
        {"SIGINT after the scan", {"-o", "out", "-"}, "out", End::SignalAfterTheScan, SIGINT, 130},
    };
    const std::string wave = Bursts(std::vector<int>(3000, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir dir;
        fs::create_directory(dir.path() / "tmp");
        PipeOptions options;
        options.input = wave;
        options.holdOpen = true;
        options.temporaryFolder = dir.Name("tmp");
        bool seen = false;
        options.whileRunning = [&](pid_t child, int out, const std::function<void()>& endInput) {
            seen = WaitForCopy(dir.path() / c.copyFolder);
            if (c.end != End::SignalWhileCopying) {
                endInput();
            }
            if (c.end == End::SignalAfterTheScan) {
                pollfd ready{out, POLLIN, 0};
                EXPECT_EQ(poll(&ready, 1, 60000), 1);
                EXPECT_EQ(PartFilesUnder(dir.path() / c.copyFolder).size(), 1u);
            }
            if (c.signal != 0) {
                kill(child, c.signal);
            }
        };
        const PipedRun run = RunPiped(dir.path(), c.args, options);
        EXPECT_TRUE(seen) << "no copy in " << c.copyFolder;
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(PartFilesUnder(dir.path()).empty());
        // A stop is taken as soon as the thread that waits for it runs: the pieces written by
        // then are whole and stay, nothing else does.
        for (const std::string& name : FilesUnder(dir.path())) {
            EXPECT_EQ(name.compare(0, 10, "out/stdin_"), 0) << name;
        }
        if (c.end != End::SignalAfterTheScan) {
            EXPECT_EQ(FilesUnder(dir.path()), std::set<std::string>{});
        }
    }
}

TEST(StreamFaultsTest, AStreamAmongFilesIsCutAtOnceWithThemUnderItsName) {
    TempDir dir;
    const std::vector<std::string> waves = {Bursts({10, 20}), Bursts({5, 6, 7}), Bursts({30})};
    ASSERT_TRUE(WriteWholeFile(dir.Name("a.wav"), waves[1]));
    ASSERT_TRUE(WriteWholeFile(dir.Name("b.wav"), waves[2]));
    PipeOptions options;
    options.input = waves[0];
    const PipedRun run = RunPiped(
        dir.path(), {"-j", "4", "-o", "out", "-l", "cuts.txt", "--name", "live", "a.wav", "-", "b.wav"},
        options);
    EXPECT_EQ(run.status, 0) << run.err;
    // With several inputs each line names its input, the stream as standard input.
    const size_t a = run.out.find("a.wav:   3 ");
    const size_t stream = run.out.find("standard input:   1 ");
    const size_t b = run.out.find("b.wav:   1 ");
    EXPECT_TRUE(a < stream && stream < b && b != std::string::npos) << run.out;
    EXPECT_EQ(FilesUnder(dir.path() / "out"), Named("live_", 2, Named("a_", 3, Named("b_", 1))));
    const std::vector<std::pair<std::string, size_t>> inputs = {{"live", 0}, {"a", 1}, {"b", 2}};
    for (const auto& [stem, index] : inputs) {
        const std::vector<std::string> pieces = ExpectedPieces(waves[index]);
        for (size_t n = 1; n <= pieces.size(); ++n) {
            EXPECT_EQ(ReadWholeFile(dir.Name("out/" + stem + "_0" + std::to_string(n) + ".wav")),
                      pieces[n - 1])
                << stem << n;
        }
    }
    // The labels of the stream are named, and name its pieces, by --name.
    EXPECT_EQ(ReadWholeFile(dir.Name("cuts_live.txt")),
              "0.000000\t0.001250\tlive_01\n0.001500\t0.004000\tlive_02\n");
    EXPECT_TRUE(PartFilesUnder(dir.path()).empty());
}

TEST(StreamFaultsTest, PiecesOfStandardInputNeverReplaceTheFileItReads) {
    // `< take_01.wav` with the pieces named take: the first piece would be written over the very
    // file the run reads.
    TempDir dir;
    const std::string wave = Bursts({10, 20});
    ASSERT_TRUE(WriteWholeFile(dir.Name("take_01.wav"), wave));
    const ShellRun run = RunInFolder(dir.path(), Program() + " -o . --name take - < take_01.wav");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(
        run.err.find("piece 1 of standard input would overwrite the input standard input; nothing written"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(FilesUnder(dir.path()), std::set<std::string>{"take_01.wav"});
    EXPECT_EQ(ReadWholeFile(dir.Name("take_01.wav")), wave);
}

} // namespace
