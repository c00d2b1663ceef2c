// What pelverin-split tells the user: what each input came to, hints, errors, usage, progress.

#include "pelverin_split_fixture.h"

#include <sstream>

// Runs the built program on small recordings and compares its messages, mostly as whole texts, and
// its exit status: 0 for success, 1 when an input or an output fails, 2 for a bad command line.
// Run puts --no-auto in front, which keeps the detection values fixed and the expected numbers
// stable; RunAsTyped leaves the choice to the program, as the test of hints needs. Each test has
// its own temporary folder, but runs within one test share it and find the files of the runs
// before.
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
    args.insert(args.begin(), "-q");
    EXPECT_EQ(Run(args).err, "");
}

TEST_F(PelverinSplitTest, WhatAHintSuggestsGivesPieces) {
    // A click of 1 ms in silence: shorter than the minimum of sound the run chooses.
    ASSERT_TRUE(WriteWholeFile(Path("click.wav"), Recording(16000, {{8000, 8}}).Bytes()));
    // The click peaks at 10000 in 32768, about -10.3 dB, so -5 lies above it and -11 below. The
    // sets thus lose the click in different ways: by level, by its 8 frames being too short a
    // sound, or by the minimum piece length of 1 s.
    const std::vector<std::vector<std::string>> given = {
        {}, {"-s", "-5"}, {"-s", "-11"}, {"-s", "-5", "--min-sound", "0"}, {"-m", "1s", "--min-sound", "0"}};
    for (const std::vector<std::string>& typed : given) {
        std::vector<std::string> args = typed;
        args.insert(args.begin(), "-n");
        // The file name goes last, which the insertion below relies on.
        args.push_back("click.wav");
        const Result first = RunAsTyped(args);
        ASSERT_EQ(first.status, 0) << first.err;
        const size_t at = first.err.find("; try ");
        ASSERT_NE(at, std::string::npos) << first.err;
        // Skips the six characters of "; try " and takes each word to the end of standard error as
        // an argument, so the suggestion has to be the last thing printed and hold nothing but
        // options and values.
        std::istringstream words(first.err.substr(at + 6));
        for (std::string word; words >> word;) {
            // Goes in just before the file name, which keeps the words in order and puts a
            // suggested option after the same one typed earlier.
            args.insert(args.end() - 1, word);
        }
        const Result followed = RunAsTyped(args);
        EXPECT_NE(followed.err.find("click.wav: 1 piece,"), std::string::npos) << first.err << "followed:\n"
                                                                               << followed.err;
    }
}

TEST_F(PelverinSplitTest, ErrorsNameTheFileAndTheReason) {
    std::string good = MakeTwoPieceFile("take.wav");
    std::string text = Path("notes.wav");
    ASSERT_TRUE(WriteWholeFile(text, "hello world\n"));
    std::string adpcm = Path("adpcm.wav");
    ASSERT_TRUE(
        WriteWholeFile(adpcm, Wave({FmtChunk(2, 1, 8000, 4), Chunk("data", std::string(100, '\0'))})));
    std::string plain = Path("plain");
    ASSERT_TRUE(WriteWholeFile(plain, "x"));
    // The arguments follow the common options, and the message is what comes after the program's
    // name.
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    // A folder that cannot be made is reported under the input's name, but labels and plots under
    // their own path. Those two rows use -n, so no piece is written on the way to the failure.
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
        // With -q the summary of each input stays out of standard error, which is compared whole.
        std::vector<std::string> args = {"-q", "-S", "100", "-E", "200"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        Result r = Run(args);
        EXPECT_EQ(r.status, 1) << row.message;
        EXPECT_EQ(r.err, "pelverin-split: " + row.message + "\n");
    }
}

TEST_F(PelverinSplitTest, APieceThatCannotBeWrittenFailsAloneAndIsNamed) {
    std::string input = MakeTwoPieceFile("take.wav");
    fs::create_directories(dir / "wav" / "take_01.wav"); // a folder where piece 1 should go
    Result r = Run({"-S", "100", "-E", "200", input});
    EXPECT_EQ(r.status, 1);
    // The failed piece is named first, then the summary still counts both pieces found and splits
    // them into written and not written.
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
    // Run adds --no-auto, so this is a command line with an option but no file.
    EXPECT_EQ(Run({}).status, 2);
    EXPECT_EQ(Run({"--bogus", "x.wav"}).status, 2);

    r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(r.out.rfind("Usage: pelverin-split [OPTIONS] FILE.wav...\n", 0), 0u);
    for (const char* option :
         {"--start-db", "--start-length", "--end-db", "--end-length", "--output", "--dry-run", "--labels",
          "--plot", "--pad-before", "--pad-after", "--min-length", "--quiet"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    r = Run({"-V"});
    EXPECT_EQ(r.status, 0);
    // The version is spelled out, so this line has to change together with the program's.
    EXPECT_EQ(r.out, "pelverin-split 0.3\n");
}

TEST_F(PelverinSplitTest, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    std::string input = MakeTwoPieceFile("take.wav");
    // script(1) gives the program a terminal for its standard streams.
    Result r = Run({"-S", "100", "-E", "200", input}, "script -qec");
    // The -e of script passes on the program's own exit status. The terminal joins both output
    // streams, so the bar is looked for in r.out.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("scanning"), std::string::npos);
    EXPECT_NE(r.out.find("writing"), std::string::npos);
    EXPECT_NE(r.out.find("2/2"), std::string::npos);

    r = Run({"-q", "-S", "100", "-E", "200", input}, "script -qec");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("scanning"), std::string::npos);
    // The first piece starts at 1000 / 8000 = 0.125 s. Finding it shows that the list is still
    // printed under -q, and that the bar is not missing merely because there was no output.
    EXPECT_NE(r.out.find("0.125000"), std::string::npos);
}
