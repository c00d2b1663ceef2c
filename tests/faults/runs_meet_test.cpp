// pelverin-split where runs meet the world: several runs in one folder, links and long names,
// stops while several threads write, a limit of memory, and files sent to standard output and
// devices. Nothing of the user's is touched, and every file under a final name is whole.

#include "fault_fixture.h"
#include "piece_record_name.h"
#include "program_run.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace wave_builder;
using namespace program_run;
namespace fs = std::filesystem;

namespace {

// Pieces of `frames` loud frames each, `count` of them, all the same length but each with
// bytes of its own (the loud level differs), so that a piece of one input is never taken for a
// piece of another or for another piece.
std::string Numbered(int count, int frames, int seed) {
    std::string samples;
    for (int i = 0; i < count; ++i) {
        samples.append(static_cast<size_t>(frames), static_cast<char>(0xE0 + (i + seed) % 31));
        samples.append(2, '\x80');
    }
    return Wave({FmtChunk(1, 1, 8000, 8), Chunk("LIST", "INFOpelv"), Chunk("data", samples)});
}

// The files in `folder` by name, with their bytes; not the record of the pieces.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!IsPieceRecordName(entry.path().filename().string())) {
            files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
        }
    }
    return files;
}

std::string PieceFileName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "take_%02d.wav", number);
    return name;
}

bool IsTemporaryName(const std::string& name) {
    return name.size() > 5 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0;
}

pid_t StartProgram(const std::vector<std::string>& args) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        ExecProgram(PELVERIN_SPLIT_PATH, args);
    }
    return child;
}

int WaitStatus(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(RunsMeetTest, TwoRunsIntoOneFolderNeverMixTheirPieces) {
    // Two recordings of one name from two folders, cut at once into one folder, round after
    // round: every piece there is one run's piece, whole, and nothing else is left.
    TempDir dir;
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    const std::string first = Numbered(40, 20000, 0);
    const std::string second = Numbered(40, 20000, 7);
    ASSERT_TRUE(WriteWholeFile(dir.Name("a/take.wav"), first));
    ASSERT_TRUE(WriteWholeFile(dir.Name("b/take.wav"), second));
    const std::vector<std::string> firstPieces = ExpectedPieces(first);
    const std::vector<std::string> secondPieces = ExpectedPieces(second);
    ASSERT_EQ(firstPieces.size(), 40u);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const pid_t one = StartProgram(With({"-j", "4", "-o", dir.Name("out"), dir.Name("a/take.wav")}));
        const pid_t two = StartProgram(With({"-j", "4", "-o", dir.Name("out"), dir.Name("b/take.wav")}));
        EXPECT_EQ(WaitStatus(one), 0);
        EXPECT_EQ(WaitStatus(two), 0);
        const std::map<std::string, std::string> files = Contents(dir.path() / "out");
        ASSERT_EQ(files.size(), 40u);
        for (int n = 1; n <= 40; ++n) {
            const auto piece = files.find(PieceFileName(n));
            ASSERT_NE(piece, files.end()) << n;
            EXPECT_TRUE(piece->second == firstPieces[static_cast<size_t>(n - 1)] ||
                        piece->second == secondPieces[static_cast<size_t>(n - 1)])
                << PieceFileName(n) << " is neither run's piece";
        }
    }
}

TEST(RunsMeetTest, TheSameInputCutTwiceWithOneKilledLeavesOnlyWholePieces) {
    TempDir dir;
    const std::string wave = Numbered(60, 20000, 3);
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), wave));
    const std::vector<std::string> pieces = ExpectedPieces(wave);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const pid_t killed = StartProgram(With({"-o", dir.Name("out"), dir.Name("take.wav")}));
        const pid_t kept = StartProgram(With({"-o", dir.Name("out"), dir.Name("take.wav")}));
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        kill(killed, SIGKILL);
        WaitStatus(killed);
        EXPECT_EQ(WaitStatus(kept), 0);
        int finals = 0;
        for (const auto& file : Contents(dir.path() / "out")) {
            // A piece that replaces one needs a name for a moment before it takes the final one;
            // SIGKILL there leaves it, under a name no run will open, never under a final name.
            if (IsTemporaryName(file.first)) {
                continue;
            }
            ++finals;
            const int number = std::atoi(file.first.c_str() + 5);
            ASSERT_TRUE(number >= 1 && number <= 60) << file.first;
            EXPECT_EQ(file.second, pieces[static_cast<size_t>(number - 1)]) << file.first;
        }
        EXPECT_EQ(finals, 60);
    }
}

TEST(RunsMeetTest, LinksAtTemporaryNamesAreNeverFollowed) {
    // Names that a run might once have written under, pointing at a file of the user's.
    TempDir dir;
    fs::create_directories(dir.path() / "keep");
    fs::create_directories(dir.path() / "out");
    ASSERT_TRUE(WriteWholeFile(dir.Name("keep/precious.txt"), "the user's own"));
    const std::string wave = Bursts({10, 20});
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), wave));
    const std::vector<std::string> links = {"out/take_01.wav.part", "out/take_02.wav.part", "out/.take_01.wav.part",
                                            "cuts.txt.part", "cuts.svg.part"};
    for (const std::string& link : links) {
        fs::create_symlink(dir.path() / "keep" / "precious.txt", dir.path() / link);
    }
    const ProgramRun run = RunProgram(With({"-o", dir.Name("out"), "-l", dir.Name("cuts.txt"), "-p",
                                            dir.Name("cuts.svg"), dir.Name("take.wav")}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWholeFile(dir.Name("keep/precious.txt")), "the user's own");
    for (const std::string& link : links) {
        EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << link;
    }
    const std::vector<std::string> pieces = ExpectedPieces(wave);
    EXPECT_EQ(ReadWholeFile(dir.Name("out/take_01.wav")), pieces[0]);
    EXPECT_EQ(ReadWholeFile(dir.Name("out/take_02.wav")), pieces[1]);
    EXPECT_EQ(ReadWholeFile(dir.Name("cuts.txt")).substr(0, 2), "0.");
}

TEST(RunsMeetTest, EveryNameTheFileSystemAllowsIsWritten) {
    TempDir dir;
    const std::string wave = Bursts({10, 20});
    // 248 bytes of stem give piece names of 255 bytes, the most that ext4 and most others allow.
    const std::string stem(248, 's');
    ASSERT_TRUE(WriteWholeFile(dir.Name(stem + ".wav"), wave));
    ProgramRun run = RunProgram(With({dir.Name(stem + ".wav")}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FilesUnder(dir.path() / "wav"), (std::set<std::string>{stem + "_01.wav", stem + "_02.wav"}));

    // Three bytes more and no name fits: each piece is reported, and the folder the run made
    // for them is not left behind empty.
    const std::string longer(251, 'l');
    ASSERT_TRUE(WriteWholeFile(dir.Name(longer + ".wav"), wave));
    run = RunProgram(With({"-o", dir.Name("long"), dir.Name(longer + ".wav")}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(longer + "_01.wav: cannot write the piece: file name too long"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir.path() / "long"));
}

// Runs pelverin-split, reads its cut list of `lines` lines (the pieces are written after it),
// waits `delay`, then sends `signalNumber`.
ProgramRun StopWhileWriting(const std::vector<std::string>& args, size_t lines, std::chrono::microseconds delay,
                            int signalNumber) {
    RunOptions options;
    options.whileRunning = [&](pid_t child, int out) {
        std::string list;
        char buffer[4096];
        while (static_cast<size_t>(std::count(list.begin(), list.end(), '\n')) < lines) {
            const ssize_t got = read(out, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            list.append(buffer, static_cast<size_t>(got));
        }
        std::this_thread::sleep_for(delay);
        kill(child, signalNumber);
        return list;
    };
    return RunProgram(args, options);
}

TEST(RunsMeetTest, AStopWhileThreadsWriteLeavesNoTemporaryFileAndSaysHowFarItGot) {
    TempDir dir;
    const int count = 600;
    const std::string wave = Numbered(count, 40000, 1);
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, wave));
    const std::vector<std::string> pieces = ExpectedPieces(wave);
    bool stoppedOnce = false;
    for (int round = 0; round < 12; ++round) {
        const int signalNumber = round % 2 == 0 ? SIGINT : SIGTERM;
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(dir.path() / "out");
        const ProgramRun run = StopWhileWriting(With({"-j", "8", "-o", dir.Name("out"), input}), count,
                                                std::chrono::microseconds(round * 1500), signalNumber);
        const std::set<std::string> files = fs::exists(dir.path() / "out") ? FilesUnder(dir.path() / "out")
                                                                             : std::set<std::string>();
        for (const std::string& name : files) {
            ASSERT_FALSE(IsTemporaryName(name)) << name;
            const int number = std::atoi(name.c_str() + 5);
            ASSERT_TRUE(number >= 1 && number <= count) << name;
            EXPECT_EQ(ReadWholeFile((dir.path() / "out" / name).string()), pieces[static_cast<size_t>(number - 1)]);
        }
        if (run.status == 0) {
            EXPECT_EQ(files.size(), static_cast<size_t>(count));
            continue;
        }
        EXPECT_EQ(run.status, 128 + signalNumber) << run.err;
        const std::string said = "stopped: " + std::to_string(files.size()) + " of " + std::to_string(count) +
                                 " pieces of " + input + " written\n";
        if (run.err.find("stopped\n") == std::string::npos) {
            EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
            stoppedOnce = true;
        }
    }
    EXPECT_TRUE(stoppedOnce) << "no stop came while pieces were written";
}

TEST(RunsMeetTest, ALimitOfMemoryLeavesTheRunToTheThreadsItCanHave) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#else
    TempDir dir;
    const std::string wave = Numbered(100, 20000, 2);
    ASSERT_TRUE(WriteWholeFile(dir.Name("take.wav"), wave));
    for (const rlim_t limit : {rlim_t{400} << 20, rlim_t{40} << 20}) {
        SCOPED_TRACE(limit);
        fs::remove_all(dir.path() / "out");
        RunOptions options;
        options.addressSpaceLimit = limit;
        const ProgramRun run = RunProgram(With({"-j", "16", "-o", dir.Name("out"), dir.Name("take.wav")}), options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(FilesUnder(dir.path() / "out").size(), 100u);
    }
#endif
}

TEST(RunsMeetTest, LabelsAndPlotGoWhereTheyAreSent) {
    TempDir dir;
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, Bursts({10, 20})));
    // Standard output: the label track or the picture, in place of the cut list.
    ProgramRun run = RunProgram(With({"-n", "-l", "-", input}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "0.000000\t0.001250\ttake_01\n0.001500\t0.004000\ttake_02\n");
    run = RunProgram(With({"-n", "-l", "/dev/stdout", input}));
    EXPECT_EQ(run.out, "0.000000\t0.001250\ttake_01\n0.001500\t0.004000\ttake_02\n");
    run = RunProgram(With({"-n", "-p", "-", input}));
    EXPECT_EQ(run.status, 0) << run.err;
    // The picture and nothing else: no line of the cut list before or after it.
    EXPECT_EQ(run.out.compare(0, 1, "<"), 0) << run.out.substr(0, 80);
    EXPECT_EQ(run.out.size() - run.out.rfind("</svg>"), 7u);
    EXPECT_EQ(RunProgram(With({"-n", "-l", "-", "-p", "-", input})).status, 2);
    EXPECT_EQ(RunProgram(With({"-n", "-l", "-", input, input})).status, 2);

    // A device stays a device.
    run = RunProgram(With({"-n", "-l", "/dev/null", input}));
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat null;
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));

    // A FIFO is written into, as it is, for whoever reads it.
    const std::string fifo = dir.Name("labels.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int file = open(fifo.c_str(), O_RDONLY);
        received = ReadAll(file);
        close(file);
    });
    run = RunProgram(With({"-n", "-l", fifo, input}));
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received, "0.000000\t0.001250\ttake_01\n0.001500\t0.004000\ttake_02\n");
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(RunsMeetTest, AFolderThatRefusesEveryPieceIsToldOnce) {
    TempDir dir;
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, Bursts(std::vector<int>(11, 10))));
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    std::string reason = "permission denied";
    if (geteuid() == 0) {
        // Permission bits do not stop root; an immutable folder does.
        const std::string command = "chattr +i '" + out.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            GTEST_SKIP() << "as root, and the file system has no immutable folders";
        }
        reason = "operation not permitted";
    } else {
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const ProgramRun run = RunProgram(With({"-j", "4", "-o", out.string(), input}));
    std::system(("chattr -i '" + out.string() + "' 2>/dev/null").c_str());
    fs::permissions(out, fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    const std::string line = input + ": cannot write pieces in " + out.string() + "/: " + reason + "\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot write the piece"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(out));
}

} // namespace
