// The built pelverin-split run as a process, on files made here and by sox.

#include "piece_record_name.h"
#include "shell_run.h"
#include "split_engine.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace wave_builder;

namespace {

using Result = ShellRun;

// Reads the file whole through ReadWholeFile, for the text outputs here (labels, plots, the soxi
// count). It differs only in taking an fs::path, so a caller can write dir / name.
std::string ReadText(const fs::path& path) {
    return ReadWholeFile(path.string());
}

// A recording of `frames` frames, loud (+/-10000) in the bursts, quiet elsewhere.
TestWave Recording(int32_t frames, std::vector<Burst> bursts) {
    // The LIST payload is 14 bytes: "INFO", "INAM", a size of 2, then "x" and the literal's own
    // terminating zero. The length has to be given, since a std::string built from the bare
    // literal would stop at the first zero byte, after "INFOINAM" and the 2. The chunk is there so
    // that comparing a piece byte for byte also tells what became of the chunks around the sound.
    TestWave wave;
    wave.frames = frames;
    wave.bursts = std::move(bursts);
    wave.amplitude = 10000;
    wave.extraChunks = Chunk("LIST", std::string("INFOINAM\x02\0\0\0x", 14));
    return wave;
}

// 1000 quiet, 3000 loud, 1000 quiet, 2000 loud, 500 quiet. With start length 100 and end length
// 200 the pieces are {1000, 3000} and {5000, 2000}.
const TestWave kTwoPieces = Recording(7500, {{1000, 3000}, {5000, 2000}});

// Each test gets a new fixture object and with it a new TempDir, so tests share no files. A test
// puts recordings into `dir`, starts the built program through Run or RunAsTyped, and compares
// status, output and files with values worked out by hand, with bytes from TestWave, or with what
// EnginePieces produces in-process.
class PelverinSplitTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to make files
    // relative to an empty path.
    void SetUp() override { ASSERT_FALSE(dir.empty()) << "no temporary folder"; }

    // Gives the full path of a name in the test's folder. Tests pass either this or the bare name,
    // as the program is run inside `dir`. The choice shows in the expected text, because messages
    // repeat an input as it was spelled: "take.wav" is reported with "wav/", Path("take.wav") with
    // Path("wav/").
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Uses EXPECT_TRUE because ASSERT_ macros return without a value and so do not compile in a
    // function that returns a string. Several tests ignore the result and name the file by its
    // bare name. `name` may contain a folder, which has to exist already.
    std::string MakeTwoPieceFile(const std::string& name) const {
        std::string path = Path(name);
        EXPECT_TRUE(WriteWholeFile(path, kTwoPieces.Bytes()));
        return path;
    }

    // With the window program's rule for every detection value not given, which these tests
    // compare with the engine's own pieces.
    Result Run(std::vector<std::string> args, const std::string& wrapper = "") const {
        // Put in front, so the test's own options and file names follow in the order given.
        // Run({}) therefore still passes one argument and tests a command line with options but no
        // input.
        args.insert(args.begin(), "--no-auto");
        return RunAsTyped(args, wrapper);
    }

    // As a user types it: what is not given is chosen from the levels.
    Result RunAsTyped(const std::vector<std::string>& args, const std::string& wrapper = "") const {
        // Every argument is quoted by itself, so a name with a space such as "sox take.wav"
        // reaches the program as one argument.
        std::string command = ShellQuote(PELVERIN_SPLIT_PATH);
        for (const std::string& arg : args) {
            command += " " + ShellQuote(arg);
        }
        // The finished command is quoted a second time because a wrapper like "script -qec" takes
        // the whole command line as a single argument. Without that, script would see the
        // program's own options as its own.
        if (!wrapper.empty()) {
            command = wrapper + " " + ShellQuote(command);
        }
        // Running in `dir` is what lets tests use bare file names and expect relative paths in the
        // messages.
        return RunInFolder(dir, command);
    }

    // The pieces the engine writes in-process for the same file and parameters: the bytes the
    // window program writes.
    std::vector<std::string> EnginePieces(const std::string& input, float startDb, int32_t startLength,
                                          float endDb, int32_t endLength) const {
        // Runs the engine with the four detection values set directly and returns the bytes of its
        // pieces in order, piece 1 at index 0. Lengths are in frames here, whatever unit the
        // command line used. An empty result means either no region or a file that failed to load,
        // and the second also records a test failure.
        SplitEngine engine;
        engine.console = nullptr;
        engine.startThresholdDb = startDb;
        engine.startLength = startLength;
        engine.endThresholdDb = endDb;
        engine.endLength = endLength;
        std::vector<std::string> pieces;
        // The engine writes to a folder of its own, emptied on each call, so its pieces cannot mix
        // with the program's in wav/ or with those of an earlier row of parameters. The target
        // keeps the input's file name because the piece names are derived from it.
        fs::path folder = dir / "engine-out";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string target = (folder / fs::path(input).filename()).string();
        if (!engine.LoadWave(input.c_str())) {
            ADD_FAILURE() << "the engine cannot load " << input;
            return pieces;
        }
        engine.FindRegions();
        EXPECT_TRUE(engine.SaveRegions(target.c_str()));
        // Pieces are numbered from 1, so the loop runs to size() inclusive and passes the number,
        // not an index, to PieceName.
        for (size_t i = 1; i <= engine.regions.size(); ++i) {
            pieces.push_back(ReadWholeFile(PieceName(target, static_cast<int>(i))));
        }
        return pieces;
    }

    // Every regular file under `folder` and its subfolders, relative to it.
    static std::set<std::string> FilesUnder(const fs::path& folder) {
        // Names matched by IsPieceRecordName are left out, so expected sets list the pieces and
        // the test's own files alone. Folders are not listed, and the iterator does not descend
        // into a symlinked folder by default. A missing `folder` makes the iterator throw, which
        // fails the test.
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && !IsPieceRecordName(entry.path().filename().string())) {
                files.insert(fs::relative(entry.path(), folder).string());
            }
        }
        return files;
    }

    // Counts the direct entries of `folder`, subfolders included, and leaves out names matched by
    // IsPieceRecordName. Because folders count, CountFiles(dir) == 1 after a dry run also shows
    // that no wav/ folder was created. Use FilesUnder where files in subfolders matter.
    static size_t CountFiles(const fs::path& folder) {
        size_t n = 0;
        for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) {
            n += IsPieceRecordName(it->path().filename().string()) ? 0 : 1;
        }
        return n;
    }

    // `temp` has to be declared before `dir`: members are initialised in declaration order, and
    // `dir` takes its value from temp.path().
    TempDir temp;
    const fs::path dir = temp.path();
};

// The list the program prints for kTwoPieces: piece number, first frame, frame count, then start
// and length in seconds. At 8000 frames a second, 1000 becomes 0.125 and 3000 becomes 0.375. The
// column widths are part of what is checked.
const char kTwoPieceList[] = "  1       1000       3000     0.125000     0.375000\n"
                             "  2       5000       2000     0.625000     0.250000\n";

} // namespace

// The basic run, checked on every output it has: list, summary, labels and pieces. In the summary,
// 0.625 s is the sound in both pieces, (3000 + 2000) / 8000, and 0.938 s is the whole recording,
// 7500 / 8000 = 0.9375 rounded.
TEST_F(PelverinSplitTest, CutListLabelsAndPiecesOfAKnownFile) {
    std::string input = MakeTwoPieceFile("take.wav");
    Result r = Run({"-S", "100", "-E", "200", "--labels", Path("take.txt"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kTwoPieceList);
    // Not a terminal: no progress bar, and the engine's lines stay out; what the run came to.
    EXPECT_EQ(r.err, input + ": 2 pieces, 0.625 s of 0.938 s, in " + Path("wav/") + "\n");
    // A label line holds start and end, where the printed list holds start and length: the first
    // piece ends at 0.125 + 0.375 = 0.5, the second at 0.625 + 0.25 = 0.875. The name is the
    // piece's file name without its extension.
    EXPECT_EQ(ReadText(dir / "take.txt"), "0.125000\t0.500000\ttake_01\n0.625000\t0.875000\ttake_02\n");

    // Whole files are compared, so the header and the chunks around the samples have to match as
    // well as the cut positions.
    EXPECT_EQ(ReadWholeFile(Path("wav/take_01.wav")), kTwoPieces.PieceBytes(1000, 3000));
    EXPECT_EQ(ReadWholeFile(Path("wav/take_02.wav")), kTwoPieces.PieceBytes(5000, 2000));
    EXPECT_EQ(CountFiles(dir / "wav"), 2u);

    // The same durations in milliseconds, and the "=" spelling, give the same list.
    Result again = Run({"--start-length=12.5ms", "--end-length=25ms", "--dry-run", input});
    // At 8000 Hz, 12.5 ms is 100 frames and 25 ms is 200, the values given as bare frame counts in
    // the first run.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, kTwoPieceList);

    // The engine's own lines, when asked for, go to standard error only.
    Result verbose = Run({"-v", "-n", "-S", "100", "-E", "200", input});
    EXPECT_EQ(verbose.out, kTwoPieceList);
    EXPECT_EQ(verbose.err, "Read " + input + "...\nRead File Complete\n..\n" + input +
                               ": 2 pieces, 0.625 s of 0.938 s; nothing written (dry run)\n");
}

// Run with two jobs, yet the lines are expected in the order of the inputs, with the hint directly
// below the input it concerns. The hint shows the end duration in seconds though it was given in
// frames: 200 / 8000 = 0.025. take.wav has enough quiet after its bursts and gets no hint.
TEST_F(PelverinSplitTest, EachInputEndsWithWhatItCameToAndAHintWhenThatIsUnlikelyMeant) {
    // Loud from the first frame to the last: the whole recording is one piece.
    ASSERT_TRUE(WriteWholeFile(Path("loud.wav"), Recording(2000, {{0, 2000}}).Bytes()));
    MakeTwoPieceFile("take.wav");
    const std::vector<std::string> detection = {"-s", "-84", "-e", "-84", "-S", "100", "-E", "200"};
    std::vector<std::string> args = detection;
    args.insert(args.end(), {"-j", "2", "loud.wav", "take.wav"});
    Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "loud.wav: 1 piece, 0.250 s of 0.250 s, in wav/\n"
                     "  hint: nothing in it stays at or below the end threshold -84 dB for the end duration "
                     "0.025 s; try a higher -e or a shorter -E\n"
                     "take.wav: 2 pieces, 0.625 s of 0.938 s, in wav/\n");
    // With -q both the summaries and the hint go, so stderr is completely empty. The second run
    // finds the first run's pieces in wav/ and replaces them under the same names.
    args.insert(args.begin(), "-q");
    EXPECT_EQ(Run(args).err, "");
}

// One hundred pieces is the smallest number that needs three digits, which makes the difference
// between the widths visible. The bursts are 100 frames long and 400 apart, so 300 quiet frames
// follow each one, well over the end length of 50.
TEST_F(PelverinSplitTest, DigitsNameFilesLabelsAndLinesAlikeSoThatTheySort) {
    std::vector<Burst> bursts;
    for (int32_t k = 0; k < 100; ++k) {
        bursts.push_back({100 + 400 * k, 100});
    }
    const std::string input = Path("take.wav");
    ASSERT_TRUE(WriteWholeFile(input, Recording(40100, bursts).Bytes()));
    struct Row {
        std::vector<std::string> args;
        size_t width;
    };
    // No --digits: two digits, the hundredth piece with three, as the window program names them.
    const std::vector<Row> rows = {
        {{}, 2}, {{"--digits", "1"}, 1}, {{"--digits=3"}, 3}, {{"--digits", "auto", "-v"}, 3}};
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string folder = "w" + std::to_string(r);
        SCOPED_TRACE(folder);
        std::vector<std::string> args = {
            "-q", "-S", "10", "-E", "50", "-o", Path(folder), "-l", Path(folder + ".txt")};
        // The row's options come after the common ones, so in the last row -v follows -q on the
        // command line.
        args.insert(args.end(), rows[r].args.begin(), rows[r].args.end());
        args.push_back(input);
        const Result run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;

        // Builds the expected names by padding to `width` without cutting longer numbers. The
        // std::min matters because the sizes are unsigned: for width 1 and number "10", 1 - 2
        // would wrap to a huge count, while 1 - min(1, 2) gives no zeros. Width 2 gives take_07,
        // take_10 and take_100.
        std::vector<std::string> names;
        for (int n = 1; n <= 100; ++n) {
            const std::string number = std::to_string(n);
            names.push_back("take_" +
                            std::string(rows[r].width - std::min(rows[r].width, number.size()), '0') +
                            number + ".wav");
        }
        // Comparing sets catches a surplus file as well as a missing one; the order is checked
        // with the labels below.
        EXPECT_EQ(FilesUnder(dir / folder), std::set<std::string>(names.begin(), names.end()));
        // The label track names the same files, in order.
        std::vector<std::string> labelled;
        std::istringstream labels(ReadText(dir / (folder + ".txt")));
        for (std::string line; std::getline(labels, line);) {
            // The name is what follows the last tab of a label line. The extension is added back
            // so the result can be compared with the file names.
            labelled.push_back(line.substr(line.rfind('\t') + 1) + ".wav");
        }
        EXPECT_EQ(labelled, names);
        // The narrower widths do not sort: with two digits take_100.wav comes before take_11.wav,
        // and with one digit take_10.wav comes before take_2.wav. The check is therefore limited
        // to three digits.
        if (rows[r].width == 3) {
            // Every name as wide as the last: the names sort as the pieces follow each other.
            EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        }
        // Runs only when stderr holds "Save " lines, and then asks for one per piece with the same
        // padded name as the file on disk.
        if (run.err.find("Save ") != std::string::npos) {
            for (const std::string& name : names) {
                EXPECT_NE(run.err.find("Save " + Path(folder + "/" + name) + "...\n"), std::string::npos)
                    << name;
            }
        }
    }

    // auto is the width of the largest number, also when that is one digit.
    MakeTwoPieceFile("two.wav");
    ASSERT_EQ(Run({"-q", "-S", "100", "-E", "200", "--digits", "auto", "-o", Path("two"), "two.wav"}).status,
              0);
    EXPECT_EQ(FilesUnder(dir / "two"), (std::set<std::string>{"two_1.wav", "two_2.wav"}));
}

// The steps build on one another: each run starts from the pieces, and the knowledge of earlier
// pieces, that the runs before it left in wav/. Moving a step or adding a run between them changes
// what the later messages should say.
TEST_F(PelverinSplitTest, PiecesOfAnEarlierRunAreNamedAndWithCleanRemoved) {
    // Six pieces of 1000 frames, then the same take made again with two.
    const TestWave six =
        Recording(10000, {{500, 1000}, {2000, 1000}, {3500, 1000}, {5000, 1000}, {6500, 1000}, {8000, 1000}});
    const fs::path wav = dir / "wav";
    const std::vector<std::string> detection = {"-q", "-S", "100", "-E", "200"};
    // Takes `args` by value so it can add the detection values in front and the input at the end.
    // The input is always take.wav, because what counts as an earlier run's piece is tied to that
    // name.
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), detection.begin(), detection.end());
        args.push_back("take.wav");
        return Run(args);
    };
    // Leaves six pieces in wav/ and then replaces take.wav by the recording with two, so the next
    // run has four left over. The ASSERT_ macros inside return from the lambda alone; the test
    // itself goes on after a failure here.
    const auto earlierRun = [&] {
        ASSERT_TRUE(WriteWholeFile(Path("take.wav"), six.Bytes()));
        ASSERT_EQ(run({}).status, 0);
        MakeTwoPieceFile("take.wav");
    };
    earlierRun();
    // The user's own files, named as pieces of take.wav would be.
    const std::set<std::string> theirs = {"take_7.wav", "take_08.wav"};
    // Both names could be pieces of take.wav at some --digits setting, so a program going by names
    // alone would report or delete them. The word "piece" in the messages below must cover take_03
    // to take_06 and not these two.
    for (const std::string& name : theirs) {
        ASSERT_TRUE(WriteWholeFile((wav / name).string(), "theirs"));
    }

    // What nothing was written for leaves everything alone and says nothing.
    Result r = run({"-n", "--clean"});
    EXPECT_EQ(r.err, "");
    // Six pieces and the two files of the user: a dry run removes nothing even with --clean.
    EXPECT_EQ(FilesUnder(wav).size(), 8u);

    r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "pelverin-split: take.wav: warning: 4 pieces of an earlier run remain in wav/: take_03.wav, "
              "take_04.wav, take_05.wav, take_06.wav (--clean removes them)\n");
    // take_03.wav still has the bytes of the six-piece recording, whose third burst starts at
    // 3500. Without --clean the leftovers are reported and otherwise untouched.
    EXPECT_EQ(ReadWholeFile(Path("wav/take_03.wav")), six.PieceBytes(3500, 1000));

    // The run before this one wrote just two pieces and warned about the rest. That must not make
    // the program forget them, or --clean would find nothing to remove here.
    r = run({"--clean"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "pelverin-split: take.wav: removed 4 pieces of an earlier run from wav/: take_03.wav, "
                     "take_04.wav, take_05.wav, take_06.wav\n");
    std::set<std::string> left = theirs;
    left.insert({"take_01.wav", "take_02.wav"});
    EXPECT_EQ(FilesUnder(wav), left);
    // take_02.wav existed in the earlier run too, but was written anew by this one. It has to
    // stay, with the new content.
    EXPECT_EQ(ReadWholeFile(Path("wav/take_02.wav")), kTwoPieces.PieceBytes(5000, 2000));
    // Nothing is left over now, so a repeated --clean prints nothing.
    r = run({"--clean"});
    EXPECT_EQ(r.err, "");

    // A run whose pieces did not all get written takes nothing away.
    earlierRun();
    // A folder in the place of piece 1 makes writing that piece fail while piece 2 can still be
    // written. The run then ends with status 1, and --clean must neither remove nor mention the
    // old pieces.
    fs::remove(wav / "take_01.wav");
    fs::create_directories(wav / "take_01.wav");
    r = run({"--clean"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("earlier run"), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(Path("wav/take_03.wav")), six.PieceBytes(3500, 1000));
    // Once it is, the leftovers of the run before the one that failed are still known.
    fs::remove(wav / "take_01.wav");
    r = run({"--clean"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "pelverin-split: take.wav: removed 4 pieces of an earlier run from wav/: take_03.wav, "
                     "take_04.wav, take_05.wav, take_06.wav\n");

    // An input named like a piece, cut into the folder it is in, is the user's recording.
    MakeTwoPieceFile("take_7.wav");
    // With -o . the pieces land beside the inputs, where take_7.wav looks like piece 7 of
    // take.wav. It is an input of this very run, so --clean has to leave it alone.
    r = Run({"-q", "-S", "100", "-E", "200", "--clean", "-o", ".", "take.wav", "take_7.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "take_7.wav"));
}

// Takes the program at its word: the options it suggests are added to the same command line, and
// that second run must give exactly one piece. RunAsTyped is used because the hint depends on
// values the run chooses itself, which Run's --no-auto would switch off.
TEST_F(PelverinSplitTest, WhatAHintSuggestsGivesPieces) {
    // A click of 1 ms in silence: shorter than the minimum of sound the run chooses.
    ASSERT_TRUE(WriteWholeFile(Path("click.wav"), Recording(16000, {{8000, 8}}).Bytes()));
    // The burst's amplitude of 10000 out of 32768 is about -10.3 dB. A start level of -5 is
    // therefore above the click and -11 just below it, so the rows reach the "no piece" result for
    // different reasons.
    const std::vector<std::vector<std::string>> given = {
        {}, {"-s", "-5"}, {"-s", "-11"}, {"-s", "-5", "--min-sound", "0"}, {"-m", "1s", "--min-sound", "0"}};
    for (const std::vector<std::string>& typed : given) {
        std::vector<std::string> args = typed;
        args.insert(args.begin(), "-n");
        args.push_back("click.wav");
        const Result first = RunAsTyped(args);
        ASSERT_EQ(first.status, 0) << first.err;
        // What follows "; try " up to the end of stderr is split at white space and used as
        // arguments. The hint must then consist of options and values alone, and nothing may be
        // printed after it. The 6 is the length of "; try ".
        const size_t at = first.err.find("; try ");
        ASSERT_NE(at, std::string::npos) << first.err;
        std::istringstream words(first.err.substr(at + 6));
        for (std::string word; words >> word;) {
            // Inserts before the last element, the file name, which keeps the suggested words in
            // their order. The position is computed anew each time because an insert can
            // invalidate iterators.
            args.insert(args.end() - 1, word);
        }
        const Result followed = RunAsTyped(args);
        EXPECT_NE(followed.err.find("click.wav: 1 piece,"), std::string::npos) << first.err << "followed:\n"
                                                                               << followed.err;
    }
}

// The burst runs from 500 to the last frame, 1499, so the 200 quiet frames that would end the
// piece never come. The list must still show a true count, 1500 - 500 = 1000, and the file must
// hold those frames.
TEST_F(PelverinSplitTest, APieceToTheEndIsListedWithItsRealCount) {
    const TestWave wave = Recording(1500, {{500, 1000}});
    std::string input = Path("end.wav");
    ASSERT_TRUE(WriteWholeFile(input, wave.Bytes()));
    Result r = Run({"-S", "100", "-E", "200", "-o", Path("out"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "  1        500       1000     0.062500     0.125000\n");
    EXPECT_EQ(ReadWholeFile(Path("out/end_01.wav")), wave.PieceBytes(500, 1000));
}

TEST_F(PelverinSplitTest, PiecesAreTheEnginesOwnForAnyParameters) {
    // A recording made by sox, as users have them: stereo 44.1 kHz, tone and silence.
    std::string input = Path("sox take.wav");
    // Makes three stretches of 0.5 s silence, 1 s tone and 0.7 s silence, as "repeat 2" adds two
    // more to the first. The space in the file name also tries the quoting and the piece names.
    std::string make = "sox -n -r 44100 -c 2 -b 16 " + ShellQuote(input) +
                       " synth 1 sine 440 gain -12 pad 0.5 0.7 repeat 2 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "sox is missing";
    struct Row {
        std::vector<std::string> args;
        float startDb;
        int32_t startLength;
        float endDb;
        int32_t endLength;
    };
    // Each row gives options and the engine values they must amount to. The first has no options
    // and fixes the defaults: -84 dB and 22050 frames, half a second at 44100 Hz. In the third,
    // 0.1 s is 4410 frames and 300 ms is 13230. Zero and negative lengths must reach the engine
    // unchanged.
    const std::vector<Row> rows = {
        {{}, -84.0f, 22050, -84.0f, 22050},
        {{"-s", "-40", "-S", "0", "-e", "-50", "-E", "-3"}, -40.0f, 0, -50.0f, -3},
        {{"--start-db=-20.5", "--start-length=0.1s", "--end-db=-30", "--end-length=300ms"},
         -20.5f,
         4410,
         -30.0f,
         13230},
        {{"-s", "3", "-e", "3"}, 3.0f, 22050, 3.0f, 22050}, // above full scale: no piece
    };
    for (const Row& row : rows) {
        // Without this, pieces of the row before would stay in wav/ and spoil both the count and
        // the check that the folder is missing.
        fs::remove_all(dir / "wav");
        std::vector<std::string> args = row.args;
        args.push_back(input);
        Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected =
            EnginePieces(input, row.startDb, row.startLength, row.endDb, row.endLength);
        // One line is printed per piece and nothing else goes to standard output, so counting
        // newlines counts pieces.
        size_t lines = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
        EXPECT_EQ(lines, expected.size()) << r.out;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(ReadWholeFile(PieceName(Path("wav/sox take.wav"), static_cast<int>(i + 1))),
                      expected[i])
                << "piece " << i + 1;
        }
        if (expected.empty()) {
            // When no piece is found the output folder is not created at all, rather than left
            // empty.
            EXPECT_FALSE(fs::exists(dir / "wav"));
        } else {
            EXPECT_EQ(CountFiles(dir / "wav"), expected.size());
        }
    }
}

TEST_F(PelverinSplitTest, AMinimumOfSoundKeepsAClickFromMakingAPiece) {
    // A click of 3 frames at 200, within an end hold (1000 frames) of the sound at 1000: it starts
    // a piece that runs on through the sound, unless a piece needs 1 ms (8 frames) of sound.
    const TestWave wave = Recording(6000, {{200, 3}, {1000, 3000}});
    const std::string input = Path("click.wav");
    ASSERT_TRUE(WriteWholeFile(input, wave.Bytes()));
    Result r = Run({"--no-auto", "-n", "-S", "100", "-E", "1000", input});
    ASSERT_EQ(r.status, 0) << r.err;
    // The click ends at 203 and the sound starts at 1000, so the 797 quiet frames between them are
    // fewer than the 1000 needed to end a piece. It runs from 200 to the end of the sound at 4000:
    // 3800 frames, or 0.475 s.
    EXPECT_EQ(r.out, "  1        200       3800     0.025000     0.475000\n");

    r = Run({"--no-auto", "-S", "100", "-E", "1000", "--min-sound", "1ms", input});
    ASSERT_EQ(r.status, 0) << r.err;
    // With 8 frames of sound required, the click's 3 do not start a piece, and the piece begins
    // where the longer sound does, at 1000. The first run was a dry run, so the folder counted
    // below holds this run's file alone.
    EXPECT_EQ(r.out, "  1       1000       3000     0.125000     0.375000\n");
    EXPECT_EQ(ReadWholeFile(Path("wav/click_01.wav")), wave.PieceBytes(1000, 3000));
    EXPECT_EQ(CountFiles(dir / "wav"), 1u);
}

TEST_F(PelverinSplitTest, DryRunWritesNothing) {
    std::string input = MakeTwoPieceFile("take.wav");
    Result r = Run({"-n", "-S", "100", "-E", "200", input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kTwoPieceList);
    EXPECT_EQ(CountFiles(dir), 1u); // only the input: no folder, no piece
}

TEST_F(PelverinSplitTest, PaddingAndMinimumLength) {
    std::string input = MakeTwoPieceFile("take.wav");
    // The 1000 quiet frames between the pieces do not hold both pads of 600: they are shared
    // 500/500 so the pieces touch; the second piece's pad after is cut at the end of the data.
    Result r = Run({"-S", "100", "-E", "200", "-b", "600", "-a", "600", "-o", Path("padded"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    // Piece 1 starts at 1000 - 600 = 400 and ends at 4000 + 500 = 4500, which is 4100 frames.
    // Piece 2 starts at 5000 - 500 = 4500; its end, 7000 + 600 = 7600, is past the 7500 frames of
    // the recording, so 3000 remain. No frame is in both pieces.
    EXPECT_EQ(r.out, "  1        400       4100     0.050000     0.512500\n"
                     "  2       4500       3000     0.562500     0.375000\n");
    EXPECT_EQ(ReadWholeFile(Path("padded/take_01.wav")), kTwoPieces.PieceBytes(400, 4100));
    EXPECT_EQ(ReadWholeFile(Path("padded/take_02.wav")), kTwoPieces.PieceBytes(4500, 3000));

    // The 2000-frame piece is dropped; the kept one is numbered 1.
    r = Run(
        {"-S", "100", "-E", "200", "--min-length", "2001", "--pad-before=0.01s", "-o", Path("long"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    // The pad of 0.01 s is 80 frames: 1000 - 80 = 920, and 3000 + 80 = 3080. The dropped piece
    // would have had 2080 frames with its pad, more than the 2001 asked for, so the minimum
    // applies to the length before padding.
    EXPECT_EQ(r.out, "  1        920       3080     0.115000     0.385000\n");
    EXPECT_EQ(ReadWholeFile(Path("long/take_01.wav")), kTwoPieces.PieceBytes(920, 3080));
    EXPECT_EQ(CountFiles(dir / "long"), 1u);
}

TEST_F(PelverinSplitTest, SeveralInputsGoOnPastOneThatFails) {
    std::string a = MakeTwoPieceFile("a.wav");
    std::string b = MakeTwoPieceFile("b.wav");
    // The missing file stands between the two good ones, so the run has to carry on after it to
    // reach b.wav. With several inputs the labels file is split up: cuts.txt becomes cuts_a.txt
    // and cuts_b.txt.
    Result r = Run({"-q", "-S", "100", "-E", "200", "--labels", Path("cuts.txt"), a, Path("missing.wav"), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelverin-split: " + Path("missing.wav") + ": no such file\n");
    std::string list = kTwoPieceList;
    std::string expected;
    for (const std::string& input : {a, b}) {
        // Puts the input's name before every line, as the program does when it has several inputs.
        // The list has to end with a newline: otherwise find would return npos, npos + 1 is 0, and
        // `at` would go back to the start and loop for good.
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find('\n', at) + 1;
            expected += input + ": " + list.substr(at, end - at);
            at = end;
        }
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(fs::exists(dir / "wav/a_02.wav"));
    EXPECT_TRUE(fs::exists(dir / "wav/b_02.wav"));
    EXPECT_TRUE(fs::exists(dir / "cuts_a.txt"));
    EXPECT_TRUE(fs::exists(dir / "cuts_b.txt"));
}

TEST_F(PelverinSplitTest, Rf64InputGivesPlainRiffPieces) {
    // An RF64 file carries its sizes in a ds64 chunk; its pieces fit 32 bits and are plain RIFF,
    // with every other chunk as it was and no ds64 chunk of the input's sizes.
    const std::string samples = kTwoPieces.Samples();
    // The same LIST chunk that Recording adds, so that the pieces can be compared with those of
    // kTwoPieces.
    const std::string list = Chunk("LIST", std::string("INFOINAM\x02\0\0\0x", 14));
    // Writes 64 bits little-endian as two 32-bit halves, the low one first.
    const auto le64 = [](uint64_t value) {
        return Le32(static_cast<uint32_t>(value)) + Le32(static_cast<uint32_t>(value >> 32));
    };
    // Holds the 64-bit RIFF size, data size and sample count and the length of an empty table.
    // Just the data size is filled in. The 0xFFFFFFFF in the data chunk's own header below is the
    // RF64 sign that the real size is here.
    const std::string ds64 = Chunk("ds64", le64(0) + le64(samples.size()) + le64(0) + Le32(0));
    const std::string body =
        "WAVE" + ds64 + FmtChunk(1, 1, 8000, 16) + list + "data" + Le32(0xFFFFFFFFu) + samples;
    ASSERT_TRUE(WriteWholeFile(Path("take.wav"), "RF64" + Le32(0xFFFFFFFFu) + body));
    const Result r = Run({"-S", "100", "-E", "200", "take.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kTwoPieceList);
    // PieceBytes belongs to an ordinary recording, so equality here shows a plain RIFF header, the
    // LIST chunk kept and no ds64 chunk.
    EXPECT_EQ(ReadWholeFile(Path("wav/take_01.wav")), kTwoPieces.PieceBytes(1000, 3000));
    EXPECT_EQ(ReadWholeFile(Path("wav/take_02.wav")), kTwoPieces.PieceBytes(5000, 2000));
}

TEST_F(PelverinSplitTest, DataChunkPastTwoGigabytesIsCutWhereItsSoundIs) {
    // A sparse file: 3 GiB of 16-bit silence, with one burst past the 2 GiB mark, so that the
    // test writes a few kilobytes and the program still reads the whole data chunk.
    const uint64_t dataSize = 0xC0000000ull;
    // The frame number still fits a signed 32-bit integer, but the byte position, twice as large,
    // does not. A signed 32-bit byte offset anywhere on the way would cut in the wrong place.
    const uint64_t burstFrame = 0x58000000ull; // byte 0xB0000000
    // Keeps the first 36 bytes of a small wave file: 12 of RIFF header and 24 of fmt chunk. `head`
    // then reuses them from byte 8 on, behind a RIFF size of its own. That size, 0xC0000024, still
    // fits the unsigned 32-bit field, so no RF64 is needed.
    const std::string header = Wave({FmtChunk(1, 1, 8000, 16)}).substr(0, 12 + 24);
    const std::string head = "RIFF" + Le32(static_cast<uint32_t>(4 + 24 + 8 + dataSize)) + header.substr(8) +
                             "data" + Le32(static_cast<uint32_t>(dataSize));
    std::vector<int16_t> loud(1000);
    for (size_t i = 0; i < loud.size(); ++i) {
        loud[i] = i % 2 == 0 ? 12000 : -12000;
    }
    const std::string burst = Pcm16(loud);
    {
        // The inner scope closes the stream, and so flushes it, before the file is resized.
        // Seeking past the end before writing the burst leaves a hole that reads as zeros, which
        // is silence in 16-bit PCM.
        std::ofstream file(Path("long.wav"), std::ios::binary);
        file.write(head.data(), static_cast<std::streamsize>(head.size()));
        file.seekp(static_cast<std::streamoff>(head.size() + burstFrame * 2));
        file.write(burst.data(), static_cast<std::streamsize>(burst.size()));
    }
    std::error_code error;
    // Extends the file from the end of the burst to the full 3 GiB of data. The error_code form
    // does not throw, so a file system that refuses leads to a skipped test and not to a failed
    // one.
    fs::resize_file(Path("long.wav"), head.size() + dataSize, error);
    if (error) {
        GTEST_SKIP() << "cannot make a sparse file here: " << error.message();
    }
    const Result r = Run({"-q", "-s", "-40", "-e", "-40", "-S", "10", "-E", "10", "long.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    char line[96];
    // Formats the line as the program should. The start is 1476395008 / 8000 = 184549.376000 s, 13
    // characters in a field of 12, so this line is one wider than usual; using the same kind of
    // format avoids spelling that out by hand.
    std::snprintf(line, sizeof line, "  1 %10llu %10d %12.6f %12.6f\n",
                  static_cast<unsigned long long>(burstFrame), 1000, static_cast<double>(burstFrame) / 8000,
                  1000.0 / 8000);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(ReadWholeFile(Path("wav/long_01.wav")), Wave({FmtChunk(1, 1, 8000, 16), Chunk("data", burst)}));
}

TEST_F(PelverinSplitTest, InputsCutAtOnceReadAsASerialRun) {
    // Inputs of different lengths finish out of order; what the run prints, writes and returns
    // must not show it.
    std::vector<std::string> args = {"-v", "-S", "100", "-E", "200", "--labels", "cuts.txt"};
    for (int i = 0; i < 7; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        TestWave wave;
        // The first input is the longest, 193500 frames, and the last the shortest, 13500, so with
        // four jobs later inputs can well be done before earlier ones. Input i has i + 2 bursts,
        // each followed by 1200 quiet frames, which makes the piece counts differ too.
        wave.frames = 1500 * 9 + 30000 * (6 - i);
        for (int burst = 0; burst < 2 + i; ++burst) {
            wave.bursts.push_back({600 + 1500 * burst, 300});
        }
        ASSERT_TRUE(WriteWholeFile(Path(name), wave.Bytes()));
        args.push_back(name);
    }
    ASSERT_TRUE(WriteWholeFile(Path("text.wav"), "not a wave file\n"));
    // The list starts with seven options and values, so index 10 is just after in2.wav. With
    // text.wav there, index 12 lies between in3.wav and in4.wav. Both failing inputs thus have
    // good ones before and after them, and their messages must come in that place. A change to the
    // options above shifts these numbers.
    args.insert(args.begin() + 10, "text.wav");
    args.insert(args.begin() + 12, "missing.wav");

    std::vector<std::string> serial = args;
    serial.insert(serial.begin(), {"-j", "1", "-o", "serial"});
    std::vector<std::string> atOnce = args;
    atOnce.insert(atOnce.begin(), {"-j", "4", "-o", "at-once"});
    const Result one = Run(serial);
    // The -o folder differs between the runs but the labels path does not, so the second run would
    // overwrite this file before the two could be compared.
    fs::rename(dir / "cuts_in0.txt", dir / "serial_cuts_in0.txt");
    const Result four = Run(atOnce);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.out, one.out);
    std::string expectedErr = one.err;
    // The two runs' messages differ by the folder name, so it is swapped before comparing.
    // Searching again from `at` ends, because "at-once" does not contain "serial".
    for (size_t at = expectedErr.find("serial"); at != std::string::npos;
         at = expectedErr.find("serial", at)) {
        expectedErr.replace(at, 6, "at-once");
    }
    EXPECT_EQ(four.err, expectedErr);
    EXPECT_NE(one.err.find("text.wav: not a RIFF/WAVE file"), std::string::npos) << one.err;
    EXPECT_EQ(CountFiles(dir / "at-once"), CountFiles(dir / "serial"));
    // The seven good inputs have 2 to 8 pieces, 35 in total. This also guards against the two
    // folders being equal because both are short of pieces.
    EXPECT_EQ(CountFiles(dir / "at-once"), 2u + 3 + 4 + 5 + 6 + 7 + 8);
    for (const auto& entry : fs::directory_iterator(dir / "serial")) {
        EXPECT_EQ(ReadWholeFile((dir / "at-once" / entry.path().filename()).string()),
                  ReadWholeFile(entry.path().string()))
            << entry.path().filename();
    }
    EXPECT_EQ(ReadWholeFile(Path("cuts_in0.txt")), ReadWholeFile(Path("serial_cuts_in0.txt")));
}

// Each row fails for a reason in the file or the file system, which gives status 1; mistakes on
// the command line give 2.
TEST_F(PelverinSplitTest, ErrorsNameTheFileAndTheReason) {
    std::string good = MakeTwoPieceFile("take.wav");
    std::string text = Path("notes.wav");
    ASSERT_TRUE(WriteWholeFile(text, "hello world\n"));
    std::string adpcm = Path("adpcm.wav");
    ASSERT_TRUE(
        WriteWholeFile(adpcm, Wave({FmtChunk(2, 1, 8000, 4), Chunk("data", std::string(100, '\0'))})));
    std::string plain = Path("plain");
    // An ordinary file where the row with -o wants a folder, so the message has to say that the
    // name is taken.
    ASSERT_TRUE(WriteWholeFile(plain, "x"));
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Row> rows = {
        {{text}, text + ": not a RIFF/WAVE file"},
        {{adpcm}, adpcm + ": format tag 2 (Microsoft ADPCM) is not supported"},
        {{dir.string()}, dir.string() + ": is a folder, not a file"},
        {{"-o", Path("no/such/folder"), good},
         good + ": cannot create folder " + Path("no/such/folder") + ": no such file or folder"},
        {{"-o", plain, good}, good + ": cannot create folder " + plain + ": a file of that name exists"},
        {{"-n", "--labels", Path("no/labels.txt"), good},
         Path("no/labels.txt") + ": cannot write the labels: no such file or folder"},
        {{"-n", "--plot", Path("no/plot.svg"), good},
         Path("no/plot.svg") + ": cannot write the plot: no such file or folder"},
    };
    for (const Row& row : rows) {
        // -q silences summaries but not errors, so the error has to be all there is on stderr and
        // can be compared whole.
        std::vector<std::string> args = {"-q", "-S", "100", "-E", "200"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        Result r = Run(args);
        EXPECT_EQ(r.status, 1) << row.message;
        EXPECT_EQ(r.err, "pelverin-split: " + row.message + "\n");
    }
}

// The summary counts what was found and what was written apart: two pieces, 1 in the folder, 1 not
// written. Status 1 tells of the failure although piece 2 is there in full.
TEST_F(PelverinSplitTest, APieceThatCannotBeWrittenFailsAloneAndIsNamed) {
    std::string input = MakeTwoPieceFile("take.wav");
    fs::create_directories(dir / "wav" / "take_01.wav"); // a folder where piece 1 should go
    Result r = Run({"-S", "100", "-E", "200", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelverin-split: " + Path("wav/take_01.wav") +
                         ": cannot write the piece: is a directory\n" + input +
                         ": 2 pieces, 0.625 s of 0.938 s, 1 in " + Path("wav/") + ", 1 not written\n");
    EXPECT_EQ(ReadWholeFile(Path("wav/take_02.wav")), kTwoPieces.PieceBytes(5000, 2000));
}

TEST_F(PelverinSplitTest, UsageHelpAndVersion) {
    Result r = Run({"--start-db", "loud", "x.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pelverin-split: --start-db: 'loud' is not a level in dB\n"
                     "Try 'pelverin-split --help' for more information.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Run({}).status, 2);
    EXPECT_EQ(Run({"--bogus", "x.wav"}).status, 2);

    r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    // With a start position of 0, rfind can match at the very beginning alone, so this means
    // "starts with" and does not search the rest of the help.
    EXPECT_EQ(r.out.rfind("Usage: pelverin-split [OPTIONS] FILE.wav...\n", 0), 0u);
    for (const char* option :
         {"--start-db", "--start-length", "--end-db", "--end-length", "--output", "--dry-run", "--labels",
          "--plot", "--pad-before", "--pad-after", "--min-length", "--quiet"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    r = Run({"-V"});
    EXPECT_EQ(r.status, 0);
    // The exact text is compared, so this line has to change together with the program's version.
    EXPECT_EQ(r.out, "pelverin-split 0.3\n");
}

TEST_F(PelverinSplitTest, PlotIsWellFormedWithOneRegionPerPiece) {
    std::string input = MakeTwoPieceFile("take.wav");
    Result r = Run({"-n", "-S", "100", "-E", "200", "-p", Path("take.svg"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    // xmllint parses the file and returns non-zero if it is not well-formed XML; --noout keeps it
    // from printing the document.
    ASSERT_EQ(std::system(("xmllint --noout " + ShellQuote(Path("take.svg"))).c_str()), 0);
    std::string svg = ReadText(dir / "take.svg");
    size_t regions = 0;
    // The closing quote is part of the search text, which keeps class="region-number" from being
    // counted as a region.
    for (size_t at = svg.find("class=\"region\""); at != std::string::npos;
         at = svg.find("class=\"region\"", at + 1)) {
        ++regions;
    }
    EXPECT_EQ(regions, 2u);
    EXPECT_NE(svg.find("<title>piece 2</title>"), std::string::npos);
    // --dry-run still writes what was asked for besides the pieces, and nothing else.
    EXPECT_EQ(CountFiles(dir), 2u);
    EXPECT_NE(svg.find(">2 pieces (shaded and numbered)</text>"), std::string::npos);

    // Too many pieces to number them all: still well formed, every one shaded, the first and
    // the last numbered and far fewer in between.
    std::vector<Burst> bursts;
    // Bursts of 50 frames every 500 leave 450 quiet frames, more than the end length of 100, so
    // each burst is a piece of its own.
    for (int32_t i = 0; i < 400; ++i) {
        bursts.push_back({i * 500 + 100, 50});
    }
    ASSERT_TRUE(WriteWholeFile(Path("many.wav"), Recording(200000, bursts).Bytes()));
    r = Run({"-n", "-S", "10", "-E", "100", "-p", Path("many.svg"), Path("many.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(std::system(("xmllint --noout " + ShellQuote(Path("many.svg"))).c_str()), 0);
    svg = ReadText(dir / "many.svg");
    EXPECT_NE(svg.find("<title>piece 400</title>"), std::string::npos);
    // The legend's step is left out of the match, as is the exact number of labels below, where a
    // range from 10 to 100 is accepted. The program can change how it thins the numbers as long as
    // the first and last are there.
    EXPECT_NE(svg.find(">400 pieces (shaded; every "), std::string::npos);
    EXPECT_NE(svg.find(">1</text>"), std::string::npos);
    EXPECT_NE(svg.find(">400</text>"), std::string::npos);
    size_t numbers = 0;
    for (size_t at = svg.find("class=\"region-number\""); at != std::string::npos;
         at = svg.find("class=\"region-number\"", at + 1)) {
        ++numbers;
    }
    EXPECT_GE(numbers, 10u);
    EXPECT_LE(numbers, 100u);
}

TEST_F(PelverinSplitTest, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    std::string input = MakeTwoPieceFile("take.wav");
    // script(1) gives the program a terminal for its standard streams.
    Result r = Run({"-S", "100", "-E", "200", input}, "script -qec");
    ASSERT_EQ(r.status, 0) << r.err;
    // On the terminal that script provides, the bar and the list arrive in one stream, so the bar
    // is looked for in `out`. script's -e passes on the program's exit status, which makes the
    // status check above meaningful.
    EXPECT_NE(r.out.find("scanning"), std::string::npos);
    EXPECT_NE(r.out.find("writing"), std::string::npos);
    EXPECT_NE(r.out.find("2/2"), std::string::npos);

    r = Run({"-q", "-S", "100", "-E", "200", input}, "script -qec");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("scanning"), std::string::npos);
    // Quiet removes the bar but not the cut list: 0.125000 is the start of the first piece.
    EXPECT_NE(r.out.find("0.125000"), std::string::npos);
}

namespace {

// 8-bit mono at 8000 Hz: half a second loud, half a second quiet, `seconds` times.
std::string Pulses8(int seconds) {
    // 8-bit wave samples are unsigned, so silence is 0x80 and not zero, and 0xff is full scale.
    // One byte is one frame here, which makes 4000 bytes half a second.
    std::string samples;
    for (int i = 0; i < seconds; ++i) {
        samples += std::string(4000, '\xff') + std::string(4000, '\x80');
    }
    return samples;
}

// A file whose data chunk header says `declared` whatever follows it.
std::string WithDeclaredDataSize(const std::string& samples, uint32_t declared) {
    // The RIFF size is computed from the bytes really present, so the data chunk's size is the
    // single false value in the header.
    const std::string fmt = FmtChunk(1, 1, 8000, 8);
    return "RIFF" + Le32(static_cast<uint32_t>(4 + fmt.size() + 8 + samples.size())) + "WAVE" + fmt + "data" +
           Le32(declared) + samples;
}

// The "fmt " payload of the extensible format: the plain fields, cbSize 22, valid bits, the
// channel mask, then the sub-format GUID, whose first two bytes are the tag it stands for.
std::string ExtensibleFmt(uint16_t subTag, uint16_t channels, uint16_t bits) {
    // The string contains zero bytes from the start, so its length has to be given. Its 14 bytes
    // and the two of `subTag` make the 16-byte GUID; with 2 for the valid bits and 4 for the mask
    // that is the 22 announced as cbSize.
    const std::string guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    return Chunk("fmt ", FmtPayload(0xFFFE, channels, 8000, bits) + Le16(22) + Le16(bits) + Le32(4) +
                             Le16(subTag) + guidTail);
}

// The lengths of 10 and 100 frames are far below the 4000-frame halves made by Pulses8, so each
// loud half becomes one piece.
const std::vector<std::string> kPulseArgs = {"-s", "-40", "-e", "-40", "-S", "10", "-E", "100"};

} // namespace

TEST_F(PelverinSplitTest, FilesThatEndOddlyAreCutWithAWarningOrANote) {
    struct Row {
        std::string name;
        std::string bytes;
        std::string message;
    };
    const std::string file = Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Pulses8(2))});
    // The numbers in the messages follow from the bytes: 0x7FFFF000 is 2147479552, while one pulse
    // is 8000 bytes or 1.000 s. In the second row 16000 + 500 bytes are 2.0625 s, printed as
    // 2.062. The last three rows add bytes after a complete file, two of them too few for another
    // chunk header.
    const std::vector<Row> rows = {
        {"short.wav", WithDeclaredDataSize(Pulses8(1), 0x7FFFF000u),
         "warning: the data chunk is cut short: 1.000 s of sound, the header claims 2147479552 bytes"},
        // A recorder that never came back to fill in the size.
        {"unfilled.wav", WithDeclaredDataSize(Pulses8(2) + std::string(500, '\x80'), 0),
         "warning: the data chunk's size was never filled in (0x00000000): read to the end of the file, "
         "16500 bytes, 2.062 s of sound"},
        {"tail.wav", file + std::string(65536, '\0'), "note: 65536 bytes after the last chunk ignored"},
        {"one.wav", file + std::string(1, '\0'), "note: 1 byte after the last chunk ignored"},
        {"three.wav", file + "ID3", "note: 3 bytes after the last chunk ignored"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "wav");
        ASSERT_TRUE(WriteWholeFile(Path(row.name), row.bytes));
        std::vector<std::string> args = kPulseArgs;
        // Warnings and notes must appear even with -q, and status 0 shows that neither counts as a
        // failure.
        args.push_back("-q");
        args.push_back(row.name);
        Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "pelverin-split: " + row.name + ": " + row.message + "\n");
        // What is there is still cut: a piece per loud half second.
        const size_t pieces = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
        // short.wav holds a single pulse and the others two, so the odd ending must not add or
        // cost a piece.
        EXPECT_EQ(pieces, row.name == "short.wav" ? 1u : 2u) << r.out;
        EXPECT_EQ(CountFiles(dir / "wav"), pieces);
    }
}

TEST_F(PelverinSplitTest, RefusedFormatsNameTheirWidthOrTag) {
    const std::string data = Chunk("data", std::string(96, '\0'));
    // An extensible fmt chunk that stops after a cbSize of 0, so there is no sub-format to read
    // and the tag 0xFFFE alone does not say what the samples are.
    const std::string extensibleShort = Chunk("fmt ", FmtPayload(0xFFFE, 1, 8000, 16) + Le16(0));
    struct Row {
        std::string fmt;
        std::string message;
    };
    // Known tags are given with a name, unknown ones by number alone: 0x55 is 85, 0x7777 is 30583.
    // An extensible file with sub-format 3 gets the same message as plain float, while an
    // unsupported sub-format is shown as its full GUID.
    const std::vector<Row> rows = {
        {FmtChunk(3, 1, 8000, 64), "64-bit float is not supported"},
        {FmtChunk(1, 1, 8000, 12), "12-bit integer PCM is not supported"},
        {FmtChunk(2, 1, 8000, 4), "format tag 2 (Microsoft ADPCM) is not supported"},
        {FmtChunk(0x55, 2, 44100, 0), "format tag 85 (MPEG Layer III) is not supported"},
        {FmtChunk(0x7777, 2, 44100, 16), "format tag 30583 is not supported"},
        {ExtensibleFmt(2, 1, 16),
         "the extensible format's sub-format {00000002-0000-0010-8000-00AA00389B71} is not supported"},
        {ExtensibleFmt(3, 1, 64), "64-bit float is not supported"},
        {extensibleShort, "the extensible fmt chunk is too short to hold its sub-format"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(WriteWholeFile(Path("refused.wav"), Wave({row.fmt, data})));
        Result r = Run({"refused.wav"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "pelverin-split: refused.wav: " + row.message + "\n");
    }
}

TEST_F(PelverinSplitTest, ExtensibleFilesAreCutWithTheirFmtChunkKept) {
    // 24-bit integer and 32-bit float, as sox and ffmpeg write them.
    struct Row {
        uint16_t subTag;
        uint16_t bits;
        std::string loud;
        std::string quiet;
    };
    // The loud values are about half of full scale, roughly -6 dB, and so far above the -40 dB
    // threshold. Each string is one mono frame of 3 or 4 bytes.
    const std::vector<Row> rows = {
        {1, 24, Pcm24({4000000}), Pcm24({0})},
        {3, 32, Float32({0.5f}), Float32({0.0f})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        fs::remove_all(dir / "wav");
        std::string samples;
        for (int f = 0; f < 300; ++f) {
            samples += f >= 100 && f < 200 ? row.loud : row.quiet;
        }
        const std::string fmt = ExtensibleFmt(row.subTag, 1, row.bits);
        const std::string list = Chunk("LIST", "INFOpelv");
        ASSERT_TRUE(WriteWholeFile(Path("ext.wav"), Wave({fmt, list, Chunk("data", samples)})));
        Result r = Run({"-s", "-40", "-e", "-40", "-S", "10", "-E", "50", "ext.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "  1        100        100     0.012500     0.012500\n");
        // Turns the frame positions into byte positions: 100 frames start at byte 300 for 24 bits
        // and at byte 400 for 32.
        const size_t frameBytes = row.bits / 8;
        // The fmt chunk is expected back exactly as it went in, still extensible, and the LIST
        // chunk still between it and the data.
        EXPECT_EQ(ReadWholeFile(Path("wav/ext_01.wav")),
                  Wave({fmt, list, Chunk("data", samples.substr(100 * frameBytes, 100 * frameBytes))}));
    }
}

TEST_F(PelverinSplitTest, ASoxFileIn24BitsIsCutLosslessly) {
    // sox writes 24 bits in the extensible format.
    const std::string input = Path("sox24.wav");
    const std::string make = "sox -n -r 48000 -b 24 -c 1 " + ShellQuote(input) +
                             " synth 0.5 sine 440 gain -6 pad 0.25 0.25 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "sox is missing";
    const std::string bytes = ReadWholeFile(input);
    ASSERT_GT(bytes.size(), 22u);
    // The format tag is at byte 20, after 12 bytes of RIFF header and 8 of chunk header. If sox
    // wrote a plain fmt chunk the test would pass without trying what it is for, so it stops here
    // instead.
    ASSERT_EQ(bytes.substr(20, 2), Le16(0xFFFE)) << "sox no longer writes the extensible format";

    Result r = Run({"-s", "-40", "-e", "-40", "-S", "100", "-E", "4800", "sox24.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    long number = 0;
    long start = 0;
    long count = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%ld %ld %ld", &number, &start, &count), 3) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // The tone starts after 0.25 s, frame 12000 at 48000 Hz. A sine rises from zero, so the first
    // frame above the threshold can come slightly later; `start` as printed is used for the byte
    // comparison below.
    EXPECT_NEAR(static_cast<double>(start), 12000.0, 100.0);

    const std::string piece = ReadWholeFile(Path("wav/sox24_01.wav"));
    const size_t inputData = bytes.find("data", 12);
    const size_t pieceData = piece.find("data", 12);
    ASSERT_NE(pieceData, std::string::npos);
    // Every chunk before the data byte for byte, then exactly the frames of the piece.
    // An odd length is followed by its pad byte. (EXPECT_TRUE: a difference is not worth
    // printing in full.)
    const size_t dataBytes = static_cast<size_t>(count) * 3;
    // Starts at byte 12 because the RIFF size before it has to differ between the long input and
    // the shorter piece.
    EXPECT_TRUE(piece.substr(12, pieceData - 12) == bytes.substr(12, inputData - 12));
    // The chunk size gives the bytes of sound without the pad byte. With three bytes a frame, an
    // odd frame count makes it odd.
    EXPECT_EQ(piece.substr(pieceData + 4, 4), Le32(static_cast<uint32_t>(dataBytes)));
    EXPECT_TRUE(piece.substr(pieceData + 8) ==
                bytes.substr(inputData + 8 + static_cast<size_t>(start) * 3, dataBytes) +
                    std::string(dataBytes % 2, '\0'));
    // sox's own reader has to find the same number of frames, a check that does not rest on how
    // this test takes the file apart.
    const std::string soxi = "soxi -s " + ShellQuote(Path("wav/sox24_01.wav")) + " >" + ShellQuote(Path("frames.txt"));
    ASSERT_EQ(std::system(soxi.c_str()), 0);
    EXPECT_EQ(std::stol(ReadText(dir / "frames.txt")), count);
}

TEST_F(PelverinSplitTest, ARunThatWouldOverwriteAnInputOrOneFileTwiceIsRefused) {
    MakeTwoPieceFile("take.wav");
    MakeTwoPieceFile("take_01.wav");
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "out");
    MakeTwoPieceFile("a/v.wav");
    MakeTwoPieceFile("b/v.wav");
    fs::create_directories(dir / "c");
    MakeTwoPieceFile("c/v.wav");
    // The pieces of c/v.wav go to c/wav, which leads to a/wav.
    fs::create_directories(dir / "a" / "wav");
    // Gives one folder two names, so that a clash can exist between paths that differ as text.
    fs::create_directory_symlink(dir / "a" / "wav", dir / "c" / "wav");
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    // The clashes range from plain to hidden: a piece landing on an input, two inputs of the same
    // name sent to one folder, the same folder reached through a link, and "x" against "./x" for
    // files that do not exist yet. Comparing path strings would miss the last two kinds.
    const std::vector<Row> rows = {
        {{"-o", ".", "take.wav", "take_01.wav"},
         "./take_01.wav: piece 1 of take.wav would overwrite the input take_01.wav"},
        {{"-o", "out", "a/v.wav", "b/v.wav"},
         "out/v_01.wav: piece 1 of b/v.wav and piece 1 of a/v.wav (out/v_01.wav) would be the same file"},
        {{"a/v.wav", "c/v.wav"},
         "c/wav/v_01.wav: piece 1 of c/v.wav and piece 1 of a/v.wav (a/wav/v_01.wav) would be the same file"},
        {{"-n", "-l", "x", "-p", "x", "take.wav"},
         "x: the plot of take.wav and the labels of take.wav (x) would be the same file"},
        {{"-n", "-l", "out/x", "-p", "./out/x", "take.wav"},
         "./out/x: the plot of take.wav and the labels of take.wav (out/x) would be the same file"},
        {{"take.wav", "take.wav"},
         "wav/take_01.wav: piece 1 of take.wav and piece 1 of take.wav (wav/take_01.wav) would be the same "
         "file"},
    };
    // Taken once for all rows, as a refused run must leave the tree as it was. It lists file
    // names, not contents or empty folders.
    const std::set<std::string> before = FilesUnder(dir);
    for (const Row& row : rows) {
        std::vector<std::string> args = {"-S", "100", "-E", "200"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        Result r = Run(args);
        // Status 2 puts the refusal with the usage errors. The empty standard output shows that it
        // comes before the first line of a cut list is printed.
        EXPECT_EQ(r.status, 2) << row.message;
        EXPECT_EQ(r.err, "pelverin-split: " + row.message + "; nothing written\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(FilesUnder(dir), before) << row.message;
    }
    // The input named as its own labels file, too.
    ASSERT_TRUE(WriteWholeFile(Path("v.wav"), kTwoPieces.Bytes()));
    Result r = Run({"-S", "100", "-E", "200", "-l", "v.wav", "v.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(
        r.err,
        "pelverin-split: v.wav: the labels of v.wav would overwrite the input v.wav; nothing written\n");
    // The labels would have replaced the recording itself, so its bytes are compared and not just
    // its presence.
    EXPECT_EQ(ReadWholeFile(Path("v.wav")), kTwoPieces.Bytes());

    // A file that is in the way but is no input is replaced, as ever.
    ASSERT_TRUE(WriteWholeFile(Path("take_02.wav"), "old"));
    // take_01.wav was an input in the first row but is not named here, so it may be replaced like
    // take_02.wav. What protects a file is being an input of the current run, not being there
    // already.
    r = Run({"-S", "100", "-E", "200", "-o", ".", "take.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(Path("take_02.wav")), kTwoPieces.PieceBytes(5000, 2000));
}
