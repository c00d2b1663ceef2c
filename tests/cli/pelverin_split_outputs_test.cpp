// The files a pelverin-split run writes: their names, earlier runs' pieces, several inputs at
// once, the plot, and the runs refused because they would overwrite what they read.

#include "pelverin_split_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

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
        args.insert(args.end(), rows[r].args.begin(), rows[r].args.end());
        args.push_back(input);
        const Result run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;

        std::vector<std::string> names;
        for (int n = 1; n <= 100; ++n) {
            const std::string number = std::to_string(n);
            names.push_back("take_" +
                            std::string(rows[r].width - std::min(rows[r].width, number.size()), '0') +
                            number + ".wav");
        }
        EXPECT_EQ(FilesUnder(dir / folder), std::set<std::string>(names.begin(), names.end()));
        // The label track names the same files, in order.
        std::vector<std::string> labelled;
        std::istringstream labels(ReadText(dir / (folder + ".txt")));
        for (std::string line; std::getline(labels, line);) {
            labelled.push_back(line.substr(line.rfind('\t') + 1) + ".wav");
        }
        EXPECT_EQ(labelled, names);
        if (rows[r].width == 3) {
            // Every name as wide as the last: the names sort as the pieces follow each other.
            EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        }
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

TEST_F(PelverinSplitTest, PiecesOfAnEarlierRunAreNamedAndWithCleanRemoved) {
    // Six pieces of 1000 frames, then the same take made again with two.
    const TestWave six =
        Recording(10000, {{500, 1000}, {2000, 1000}, {3500, 1000}, {5000, 1000}, {6500, 1000}, {8000, 1000}});
    const fs::path wav = dir / "wav";
    const std::vector<std::string> detection = {"-q", "-S", "100", "-E", "200"};
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), detection.begin(), detection.end());
        args.push_back("take.wav");
        return Run(args);
    };
    const auto earlierRun = [&] {
        ASSERT_TRUE(WriteWholeFile(Path("take.wav"), six.Bytes()));
        ASSERT_EQ(run({}).status, 0);
        MakeTwoPieceFile("take.wav");
    };
    earlierRun();
    // The user's own files, named as pieces of take.wav would be.
    const std::set<std::string> theirs = {"take_7.wav", "take_08.wav"};
    for (const std::string& name : theirs) {
        ASSERT_TRUE(WriteWholeFile((wav / name).string(), "theirs"));
    }

    // What nothing was written for leaves everything alone and says nothing.
    Result r = run({"-n", "--clean"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(FilesUnder(wav).size(), 8u);

    r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "pelverin-split: take.wav: warning: 4 pieces of an earlier run remain in wav/: take_03.wav, "
              "take_04.wav, take_05.wav, take_06.wav (--clean removes them)\n");
    EXPECT_EQ(ReadWholeFile(Path("wav/take_03.wav")), six.PieceBytes(3500, 1000));

    r = run({"--clean"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "pelverin-split: take.wav: removed 4 pieces of an earlier run from wav/: take_03.wav, "
                     "take_04.wav, take_05.wav, take_06.wav\n");
    std::set<std::string> left = theirs;
    left.insert({"take_01.wav", "take_02.wav"});
    EXPECT_EQ(FilesUnder(wav), left);
    EXPECT_EQ(ReadWholeFile(Path("wav/take_02.wav")), kTwoPieces.PieceBytes(5000, 2000));
    r = run({"--clean"});
    EXPECT_EQ(r.err, "");

    // A run whose pieces did not all get written takes nothing away.
    earlierRun();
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
    r = Run({"-q", "-S", "100", "-E", "200", "--clean", "-o", ".", "take.wav", "take_7.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "take_7.wav"));
}

TEST_F(PelverinSplitTest, SeveralInputsGoOnPastOneThatFails) {
    std::string a = MakeTwoPieceFile("a.wav");
    std::string b = MakeTwoPieceFile("b.wav");
    Result r = Run({"-q", "-S", "100", "-E", "200", "--labels", Path("cuts.txt"), a, Path("missing.wav"), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelverin-split: " + Path("missing.wav") + ": no such file\n");
    std::string list = kTwoPieceList;
    std::string expected;
    for (const std::string& input : {a, b}) {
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

TEST_F(PelverinSplitTest, InputsCutAtOnceReadAsASerialRun) {
    // Inputs of different lengths finish out of order; what the run prints, writes and returns
    // must not show it.
    std::vector<std::string> args = {"-v", "-S", "100", "-E", "200", "--labels", "cuts.txt"};
    for (int i = 0; i < 7; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        TestWave wave;
        wave.frames = 1500 * 9 + 30000 * (6 - i);
        for (int burst = 0; burst < 2 + i; ++burst) {
            wave.bursts.push_back({600 + 1500 * burst, 300});
        }
        ASSERT_TRUE(WriteWholeFile(Path(name), wave.Bytes()));
        args.push_back(name);
    }
    ASSERT_TRUE(WriteWholeFile(Path("text.wav"), "not a wave file\n"));
    args.insert(args.begin() + 10, "text.wav");
    args.insert(args.begin() + 12, "missing.wav");

    std::vector<std::string> serial = args;
    serial.insert(serial.begin(), {"-j", "1", "-o", "serial"});
    std::vector<std::string> atOnce = args;
    atOnce.insert(atOnce.begin(), {"-j", "4", "-o", "at-once"});
    const Result one = Run(serial);
    fs::rename(dir / "cuts_in0.txt", dir / "serial_cuts_in0.txt");
    const Result four = Run(atOnce);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.out, one.out);
    std::string expectedErr = one.err;
    for (size_t at = expectedErr.find("serial"); at != std::string::npos;
         at = expectedErr.find("serial", at)) {
        expectedErr.replace(at, 6, "at-once");
    }
    EXPECT_EQ(four.err, expectedErr);
    EXPECT_NE(one.err.find("text.wav: not a RIFF/WAVE file"), std::string::npos) << one.err;
    EXPECT_EQ(CountFiles(dir / "at-once"), CountFiles(dir / "serial"));
    EXPECT_EQ(CountFiles(dir / "at-once"), 2u + 3 + 4 + 5 + 6 + 7 + 8);
    for (const auto& entry : fs::directory_iterator(dir / "serial")) {
        EXPECT_EQ(ReadWholeFile((dir / "at-once" / entry.path().filename()).string()),
                  ReadWholeFile(entry.path().string()))
            << entry.path().filename();
    }
    EXPECT_EQ(ReadWholeFile(Path("cuts_in0.txt")), ReadWholeFile(Path("serial_cuts_in0.txt")));
}

TEST_F(PelverinSplitTest, PlotIsWellFormedWithOneRegionPerPiece) {
    std::string input = MakeTwoPieceFile("take.wav");
    Result r = Run({"-n", "-S", "100", "-E", "200", "-p", Path("take.svg"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(std::system(("xmllint --noout " + ShellQuote(Path("take.svg"))).c_str()), 0);
    std::string svg = ReadText(dir / "take.svg");
    size_t regions = 0;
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
    for (int32_t i = 0; i < 400; ++i) {
        bursts.push_back({i * 500 + 100, 50});
    }
    ASSERT_TRUE(WriteWholeFile(Path("many.wav"), Recording(200000, bursts).Bytes()));
    r = Run({"-n", "-S", "10", "-E", "100", "-p", Path("many.svg"), Path("many.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(std::system(("xmllint --noout " + ShellQuote(Path("many.svg"))).c_str()), 0);
    svg = ReadText(dir / "many.svg");
    EXPECT_NE(svg.find("<title>piece 400</title>"), std::string::npos);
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
    fs::create_directory_symlink(dir / "a" / "wav", dir / "c" / "wav");
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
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
    const std::set<std::string> before = FilesUnder(dir);
    // Inputs one after the other, and on threads that scan them side by side.
    for (const Row& row : rows) {
        for (const char* jobs : {"1", "4"}) {
            std::vector<std::string> args = {"-S", "100", "-E", "200", "-j", jobs};
            args.insert(args.end(), row.args.begin(), row.args.end());
            Result r = Run(args);
            EXPECT_EQ(r.status, 2) << row.message << " -j " << jobs;
            EXPECT_EQ(r.err, "pelverin-split: " + row.message + "; nothing written\n") << "-j " << jobs;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(FilesUnder(dir), before) << row.message << " -j " << jobs;
        }
    }
    // The input named as its own labels file, too.
    ASSERT_TRUE(WriteWholeFile(Path("v.wav"), kTwoPieces.Bytes()));
    Result r = Run({"-S", "100", "-E", "200", "-l", "v.wav", "v.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(
        r.err,
        "pelverin-split: v.wav: the labels of v.wav would overwrite the input v.wav; nothing written\n");
    EXPECT_EQ(ReadWholeFile(Path("v.wav")), kTwoPieces.Bytes());

    // A file that is in the way but is no input is replaced, as ever.
    ASSERT_TRUE(WriteWholeFile(Path("take_02.wav"), "old"));
    r = Run({"-S", "100", "-E", "200", "-o", ".", "take.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(Path("take_02.wav")), kTwoPieces.PieceBytes(5000, 2000));
}

// The waveform is drawn from the frames as they are first read (while the levels are measured,
// when they are), with values chosen and with values given: loud where the pieces are, quiet
// elsewhere, so columns of more than one height.
TEST_F(PelverinSplitTest, PlotDrawsTheWaveformWithValuesChosenOrGiven) {
    const std::string input = MakeTwoPieceFile("take.wav");
    const auto heights = [&](const std::vector<std::string>& args, bool given) {
        const Result r = given ? Run(args) : RunAsTyped(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string svg = ReadText(dir / "take.svg");
        const size_t from = svg.find("d=\"", svg.find("class=\"waveform\""));
        std::set<std::string> found;
        if (from == std::string::npos) {
            return found;
        }
        const std::string path = svg.substr(from + 3, svg.find('"', from + 3) - from - 3);
        for (size_t at = path.find(' '); at != std::string::npos; at = path.find(' ', at + 1)) {
            found.insert(path.substr(at, path.find('M', at) - at));
        }
        return found;
    };
    EXPECT_GT(heights({"-n", "-p", Path("take.svg"), input}, false).size(), 1u);
    EXPECT_GT(heights({"-n", "-S", "100", "-E", "200", "-p", Path("take.svg"), input}, true).size(), 1u);
}
