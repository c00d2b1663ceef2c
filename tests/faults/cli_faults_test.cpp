// pelverin-split run as a process under the same faults as the engine: each run must end with the
// exit status and message a user can act on, and leave no truncated piece behind.

#include "fault_fixture.h"
#include "program_run.h"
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
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace wave_builder;
using namespace program_run;

namespace {

TEST(CliFaultsTest, OutputFolderThatCannotBeMadeIsReportedAndNothingIsWritten) {
    TempDir dir;
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, Bursts({10, 20})));
    ASSERT_TRUE(WriteWholeFile(dir.Name("plain"), "x"));
    struct Case {
        std::string folder;
        std::string reason;
    };
    // Root can write anywhere permission bits allow nothing; below a regular file nobody can.
    for (const Case& c : {Case{dir.Name("plain"), "a file of that name exists"},
                          Case{dir.Name("plain") + "/out", "not a directory"}}) {
        SCOPED_TRACE(c.folder);
        const ProgramRun run = RunProgram(With({"-o", c.folder, input}));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cannot create folder " + c.folder + ": " + c.reason), std::string::npos)
            << run.err;
        EXPECT_EQ(FilesUnder(dir.path()), (std::set<std::string>{"plain", "take.wav"}));
    }
}

TEST(CliFaultsTest, PieceThatCannotBeCreatedIsNamedAndTheOthersAreWritten) {
    TempDir dir;
    const std::string wave = Bursts({10, 20, 30});
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, wave));
    // A folder in the way of the second piece stops root as well as anyone.
    std::filesystem::create_directories(dir.path() / "out" / "take_02.wav");

    const ProgramRun run = RunProgram(With({"-o", dir.Name("out"), input}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(dir.Name("out/take_02.wav") + ": cannot write the piece"), std::string::npos)
        << run.err;
    const std::vector<std::string> pieces = ExpectedPieces(wave);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(ReadWholeFile(dir.Name("out/take_01.wav")), pieces[0]);
    EXPECT_EQ(ReadWholeFile(dir.Name("out/take_03.wav")), pieces[2]);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "out" / "take_02.wav"));
}

TEST(CliFaultsTest, DiskThatFillsDuringAPieceLeavesNoTruncatedPiece) {
    TempDir dir;
    const std::string wave = Bursts({10, 200000, 10});
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, wave));
    RunOptions options;
    options.fileSizeLimit = 4096;

    const ProgramRun run = RunProgram(With({"-o", dir.Name("out"), input}), options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("take_02.wav: cannot write the piece: file too large"), std::string::npos)
        << run.err;
    const std::vector<std::string> pieces = ExpectedPieces(wave);
    EXPECT_EQ(FilesUnder(dir.path() / "out"), (std::set<std::string>{"take_01.wav", "take_03.wav"}));
    EXPECT_EQ(ReadWholeFile(dir.Name("out/take_01.wav")), pieces[0]);
    EXPECT_EQ(ReadWholeFile(dir.Name("out/take_03.wav")), pieces[2]);
}

TEST(CliFaultsTest, LabelsAndPlotCutShortByAFullDiskAreReportedAndRemoved) {
    TempDir dir;
    const std::string input = dir.Name("take.wav");
    // Enough pieces for a label track and a picture larger than the limit.
    ASSERT_TRUE(WriteWholeFile(input, Bursts(std::vector<int>(300, 2))));
    // The labels of an earlier run stay as they were.
    ASSERT_TRUE(WriteWholeFile(dir.Name("cuts.txt"), "earlier\n"));
    RunOptions options;
    options.fileSizeLimit = 4096;

    const ProgramRun run =
        RunProgram(With({"-n", "-l", dir.Name("cuts.txt"), "-p", dir.Name("cuts.svg"), input}), options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(dir.Name("cuts.txt") + ": cannot write the labels: file too large"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(dir.Name("cuts.svg") + ": cannot write the plot: file too large"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(FilesUnder(dir.path()), (std::set<std::string>{"cuts.txt", "take.wav"}));
    EXPECT_EQ(ReadWholeFile(dir.Name("cuts.txt")), "earlier\n");
}

TEST(CliFaultsTest, CutListThatCannotBeWrittenFailsTheRun) {
    // The cut list is what a dry run is for; lost to a full disk, it must not look like success.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    TempDir dir;
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, Bursts({10, 20})));
    RunOptions options;
    options.outputFile = "/dev/full";
    for (const std::vector<std::string>& args :
         {With({"-n", input}), With({"-o", dir.Name("out"), input}), std::vector<std::string>{"--help"}}) {
        SCOPED_TRACE(args.back());
        const ProgramRun run = RunProgram(args, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("pelverin-split: standard output: no space left on device"), std::string::npos)
            << run.err;
    }
    // The pieces themselves were written.
    EXPECT_EQ(FilesUnder(dir.path() / "out").size(), 2u);
}

TEST(CliFaultsTest, AReaderThatGoesAwayIsReportedAndEveryInputIsStillCut) {
    TempDir dir;
    const std::string wave = Bursts({10, 20});
    for (const char* name : {"a.wav", "b.wav"}) {
        ASSERT_TRUE(WriteWholeFile(dir.Name(name), wave));
    }
    RunOptions options;
    options.outputReaderGone = true;
    const ProgramRun run =
        RunProgram(With({"-o", dir.Name("out"), dir.Name("a.wav"), dir.Name("b.wav")}), options);
    // Killed by SIGPIPE, the run would end at the first line of the cut list.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("pelverin-split: standard output: broken pipe"), std::string::npos) << run.err;
    const std::vector<std::string> pieces = ExpectedPieces(wave);
    ASSERT_EQ(pieces.size(), 2u);
    for (const char* stem : {"a", "b"}) {
        EXPECT_EQ(ReadWholeFile(dir.Name("out/" + PieceName(stem, 2))), pieces[1]) << stem;
    }
}

TEST(CliFaultsTest, AClosedStandardStreamIsNeverTakenByAPiece) {
    // Without its standard error, the first file the program opens gets descriptor 2, and with
    // -v every "Save ..." line would land in a piece.
    const std::string wave = Bursts({10, 20});
    const std::vector<std::string> pieces = ExpectedPieces(wave);
    ASSERT_EQ(pieces.size(), 2u);
    for (const std::vector<int>& closed :
         {std::vector<int>{2}, std::vector<int>{1}, std::vector<int>{0, 1, 2}}) {
        SCOPED_TRACE(closed.size() == 3 ? "all three" : closed[0] == 1 ? "output" : "error");
        TempDir dir;
        const std::string input = dir.Name("take.wav");
        ASSERT_TRUE(WriteWholeFile(input, wave));
        RunOptions options;
        options.closedDescriptors = closed;
        const ProgramRun run =
            RunProgram(With({"-v", "-l", dir.Name("cuts.txt"), "-o", dir.Name("out"), input}), options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ReadWholeFile(dir.Name("out/take_01.wav")), pieces[0]);
        EXPECT_EQ(ReadWholeFile(dir.Name("out/take_02.wav")), pieces[1]);
        EXPECT_EQ(ReadWholeFile(dir.Name("cuts.txt")),
                  "0.000000\t0.001250\ttake_01\n0.001500\t0.004000\ttake_02\n");
        EXPECT_EQ(ReadWholeFile(input), wave);
    }
}

TEST(CliFaultsTest, InputThatChangesAfterTheCalculationIsNotCut) {
    // Pieces are copied from the file by the byte ranges its scan found, so a file that is gone
    // or shorter by then gives no pieces at all rather than pieces of other sound.
    // Enough pieces that the cut list overfills the pipe and the program waits before writing.
    const std::vector<int> loud(3000, 2);
    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change == 0 ? "removed" : "shrunk");
        TempDir dir;
        const std::string wave = Bursts(loud);
        const std::string input = dir.Name("take.wav");
        ASSERT_TRUE(WriteWholeFile(input, wave));
        RunOptions options;
        bool waited = false;
        options.afterCalculation = [&] {
            waited = !std::filesystem::exists(dir.path() / "out" / "take_01.wav");
            if (change == 0) {
                std::filesystem::remove(input);
            } else {
                std::filesystem::resize_file(input, 30);
            }
        };

        const ProgramRun run = RunProgram(With({"-o", dir.Name("out"), input}), options);
        EXPECT_TRUE(waited) << "the input changed only after the first piece was written";
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "pelverin-split: " + input + ": changed since it was scanned; not cut\n");
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3000);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "take_01.wav"));
    }
}

TEST(CliFaultsTest, AnInputThatChangesBetweenItsScanAndItsOutputIsNotCut) {
    // Every input is scanned before any is written; one that is another file by the time its
    // pieces are written would be cut at the places found in the first.
    TempDir dir;
    const std::string many = Bursts(std::vector<int>(3000, 2));
    const std::string later = Bursts({10, 20});
    ASSERT_TRUE(WriteWholeFile(dir.Name("a.wav"), many));
    ASSERT_TRUE(WriteWholeFile(dir.Name("b.wav"), later));
    RunOptions options;
    // a's cut list overfills the pipe: a serial run waits there, after b's scan.
    options.afterCalculation = [&] { ASSERT_TRUE(WriteWholeFile(dir.Name("b.wav"), Bursts({10}))); };

    const ProgramRun run =
        RunProgram(With({"-j", "1", "-o", dir.Name("out"), dir.Name("a.wav"), dir.Name("b.wav")}), options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pelverin-split: " + dir.Name("b.wav") + ": changed since it was scanned; not cut\n");
    EXPECT_EQ(FilesUnder(dir.path() / "out").size(), 3000u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "b_01.wav"));
}

TEST(CliFaultsTest, PieceNameOf511BytesIsWrittenAndOneOf512IsReported) {
    for (size_t length : {511u, 512u}) {
        SCOPED_TRACE(length);
        TempDir dir;
        const std::string wave = Bursts({10});
        const std::string input = dir.Name("take.wav");
        ASSERT_TRUE(WriteWholeFile(input, wave));
        // The folder's name takes up what "/take_01.wav" leaves, split under the 255-byte limit
        // on one name.
        std::filesystem::path folder = dir.path();
        while (folder.string().size() + 12 < length) {
            const size_t left = length - 12 - folder.string().size() - 1;
            folder /= std::string(std::min<size_t>(left, 200), 'd');
        }
        std::filesystem::create_directories(folder);
        const std::string piece = (folder / "take_01.wav").string();
        ASSERT_EQ(piece.size(), length);

        const ProgramRun run = RunProgram(With({"-o", folder.string(), input}));
        if (length == 511) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(ReadWholeFile(piece), ExpectedPieces(wave)[0]);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(piece + ": cannot write the piece"), std::string::npos) << run.err;
            EXPECT_TRUE(FilesUnder(folder).empty());
        }
    }
}

TEST(CliFaultsTest, TenThousandPiecesAreAllWritten) {
    TempDir dir;
    const std::string wave = Bursts(std::vector<int>(10000, 1));
    const std::string input = dir.Name("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, wave));

    const ProgramRun run = RunProgram(With({"-o", dir.Name("out"), input}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 10000);
    const std::vector<std::string> pieces = ExpectedPieces(wave);
    ASSERT_EQ(pieces.size(), 10000u);
    EXPECT_EQ(FilesUnder(dir.path() / "out").size(), 10000u);
    for (int number : {1, 99, 100, 9999, 10000}) {
        EXPECT_EQ(ReadWholeFile(dir.Name("out/" + PieceName("take", number))),
                  pieces[static_cast<size_t>(number - 1)])
            << number;
    }
}

} // namespace
