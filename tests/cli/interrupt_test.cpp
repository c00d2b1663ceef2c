// pelverin-split stopped by a signal at some moment of its output: every file under a final name
// must be whole (the new piece or the one an earlier run wrote, never a mix or a short one), and
// after SIGINT or SIGTERM no temporary file is left.

#include "exec_program.h"
#include "piece_record_name.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace wave_builder;

namespace {

const int kPieces = 360;

// An hour of 8-bit mono at 8000 Hz, 28.8 MB: nine seconds of sound, then one of quiet.
std::string HourLongRecording() {
    std::string samples;
    samples.reserve(static_cast<size_t>(kPieces) * 8000 * 10);
    for (int i = 0; i < kPieces; ++i) {
        samples.append(9 * 8000, '\xc0');
        samples.append(8000, '\x80');
    }
    return Wave({FmtChunk(1, 1, 8000, 8), Chunk("LIST", "INFOpelv"), Chunk("data", samples)});
}

struct Interruption {
    int signalNumber;   // 0: none, the run goes to its end
    int afterSaveLines; // the signal follows the engine's "Save ..." line of this piece (0: "Read File
                        // Complete")
    bool blocked;       // stop reading standard error first, so that the program waits in a write
};

struct Outcome {
    bool exited = false;
    int status = -1; // exit status, or the signal that ended the process
};

// Runs pelverin-split -v with standard error on a pipe of one page, read line by line, so
// that the program is never more than a page of "Save ..." lines ahead of the reader.
Outcome RunAndInterrupt(const std::vector<std::string>& args, const Interruption& at) {
    Outcome outcome;
    int err[2];
    if (pipe(err) != 0) {
        return outcome;
    }
    fcntl(err[1], F_SETPIPE_SZ, 4096);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        ExecProgram(PELVERIN_SPLIT_PATH, args);
    }
    close(err[1]);
    FILE* lines = fdopen(err[0], "r");
    char line[4096];
    int saves = 0;
    bool signalled = at.signalNumber == 0;
    while (!signalled && std::fgets(line, sizeof line, lines) != nullptr) {
        if (std::strncmp(line, "Save ", 5) == 0) {
            ++saves;
        }
        const bool moment = at.afterSaveLines == 0 ? std::strcmp(line, "Read File Complete\n") == 0
                                                   : saves == at.afterSaveLines;
        if (moment) {
            if (at.blocked) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            kill(child, at.signalNumber);
            signalled = true;
        }
    }
    while (std::fgets(line, sizeof line, lines) != nullptr) {
    }
    std::fclose(lines);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exited = WIFEXITED(status);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    return outcome;
}

// Whether the RIFF size and every chunk's size add up to exactly the file's length.
bool SizesAgree(const std::string& bytes) {
    const auto le32 = [&](size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        }
        return value;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || le32(4) != bytes.size() - 8) {
        return false;
    }
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint64_t size = le32(at + 4);
        at += 8 + size + size % 2;
    }
    return at == bytes.size();
}

std::map<std::string, std::string> ReadFolder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (IsPieceRecordName(entry.path().filename().string())) {
            continue;
        }
        files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    }
    return files;
}

class InterruptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        ASSERT_TRUE(WriteWholeFile(shared->Name("take.wav"), HourLongRecording()));
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    std::vector<std::string> Args(const fs::path& out, bool padded) const {
        std::vector<std::string> args = {"-v", "-s", "-40", "-e", "-40", "-S", "1", "-E", "100"};
        if (padded) {
            args.insert(args.end(), {"-a", "1"});
        }
        args.insert(args.end(),
                    {"-l", (out / "cuts.txt").string(), "-o", out.string(), shared->Name("take.wav")});
        return args;
    }

    // Everything a whole run writes into a fresh folder.
    std::map<std::string, std::string> WholeRun(bool padded) const {
        const fs::path out = temp.path() / "whole";
        fs::remove_all(out);
        fs::create_directories(out); // for the labels
        const Outcome outcome = RunAndInterrupt(Args(out, padded), Interruption{0, 0, false});
        EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.status;
        std::map<std::string, std::string> files = ReadFolder(out);
        fs::remove_all(out);
        return files;
    }

    static TempDir* shared;
    TempDir temp;
};

TempDir* InterruptTest::shared = nullptr;

TEST_F(InterruptTest, APieceUnderItsFinalNameIsAlwaysWhole) {
    const std::map<std::string, std::string> earlier = WholeRun(false);
    const std::map<std::string, std::string> now = WholeRun(true);
    ASSERT_EQ(earlier.size(), static_cast<size_t>(kPieces) + 1); // and the labels
    ASSERT_EQ(now.size(), earlier.size());
    ASSERT_NE(earlier.at("take_01.wav"), now.at("take_01.wav"));

    struct Row {
        Interruption at;
        bool overEarlierRun;
    };
    // A blocked signal comes more than a pipe's page of "Save ..." lines before the last piece,
    // so that the program is still held in its writing when it arrives.
    const std::vector<Row> rows = {
        {{SIGINT, 0, false}, true}, // during the scan or just after
        {{SIGINT, 1, false}, false},   {{SIGINT, 200, true}, true}, {{SIGTERM, 50, false}, true},
        {{SIGTERM, 240, true}, false}, {{SIGKILL, 1, false}, true}, {{SIGKILL, 150, false}, false},
        {{SIGKILL, 240, true}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(strsignal(row.at.signalNumber)) + " after piece " +
                     std::to_string(row.at.afterSaveLines) + (row.at.blocked ? ", blocked" : "") +
                     (row.overEarlierRun ? ", over an earlier run" : ""));
        const fs::path out = temp.path() / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        if (row.overEarlierRun) {
            for (const auto& [name, bytes] : earlier) {
                ASSERT_TRUE(WriteWholeFile((out / name).string(), bytes));
            }
        }
        const Outcome outcome = RunAndInterrupt(Args(out, true), row.at);

        int temporaries = 0;
        int newPieces = 0;
        for (const auto& [name, bytes] : ReadFolder(out)) {
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) {
                ++temporaries;
                continue;
            }
            ASSERT_TRUE(now.count(name)) << name;
            const bool isNew = bytes == now.at(name);
            const bool isEarlier = row.overEarlierRun && bytes == earlier.at(name);
            EXPECT_TRUE(isNew || isEarlier) << name << " is neither the new file nor the earlier one";
            if (name != "cuts.txt") {
                EXPECT_TRUE(SizesAgree(bytes)) << name;
            }
            newPieces += isNew && name != "cuts.txt" ? 1 : 0;
        }
        if (row.overEarlierRun) {
            // A rename replaces a file in one step: no final name is ever missing.
            EXPECT_EQ(ReadFolder(out).size() - static_cast<size_t>(temporaries), earlier.size());
        }
        if (row.at.signalNumber == SIGKILL) {
            EXPECT_FALSE(outcome.exited);
            EXPECT_EQ(outcome.status, SIGKILL);
            EXPECT_LE(temporaries, 1);
        } else {
            EXPECT_TRUE(outcome.exited);
            EXPECT_EQ(outcome.status, 128 + row.at.signalNumber);
            EXPECT_EQ(temporaries, 0);
        }
        if (row.at.afterSaveLines > 0) {
            EXPECT_GE(newPieces, row.at.afterSaveLines - 1);
            EXPECT_LT(newPieces, kPieces);
        }
    }
}

} // namespace
