// The pieces pelverin-split cuts: where, with what bytes, with padding, minimums and a dry run.

#include "pelverin_split_fixture.h"

#include <algorithm>
#include <cstdlib>

TEST_F(PelverinSplitTest, CutListLabelsAndPiecesOfAKnownFile) {
    std::string input = MakeTwoPieceFile("take.wav");
    Result r = Run({"-S", "100", "-E", "200", "--labels", Path("take.txt"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kTwoPieceList);
    // Not a terminal: no progress bar, and the engine's lines stay out; what the run came to.
    EXPECT_EQ(r.err, input + ": 2 pieces, 0.625 s of 0.938 s, in " + Path("wav/") + "\n");
    EXPECT_EQ(ReadText(dir / "take.txt"), "0.125000\t0.500000\ttake_01\n0.625000\t0.875000\ttake_02\n");

    EXPECT_EQ(ReadWholeFile(Path("wav/take_01.wav")), kTwoPieces.PieceBytes(1000, 3000));
    EXPECT_EQ(ReadWholeFile(Path("wav/take_02.wav")), kTwoPieces.PieceBytes(5000, 2000));
    EXPECT_EQ(CountFiles(dir / "wav"), 2u);

    // The same durations in milliseconds, and the "=" spelling, give the same list.
    Result again = Run({"--start-length=12.5ms", "--end-length=25ms", "--dry-run", input});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, kTwoPieceList);

    // The engine's own lines, when asked for, go to standard error only.
    Result verbose = Run({"-v", "-n", "-S", "100", "-E", "200", input});
    EXPECT_EQ(verbose.out, kTwoPieceList);
    EXPECT_EQ(verbose.err, "Read " + input + "...\nRead File Complete\n..\n" + input +
                               ": 2 pieces, 0.625 s of 0.938 s; nothing written (dry run)\n");
}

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
        fs::remove_all(dir / "wav");
        std::vector<std::string> args = row.args;
        args.push_back(input);
        Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected =
            EnginePieces(input, row.startDb, row.startLength, row.endDb, row.endLength);
        size_t lines = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
        EXPECT_EQ(lines, expected.size()) << r.out;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(ReadWholeFile(PieceName(Path("wav/sox take.wav"), static_cast<int>(i + 1))),
                      expected[i])
                << "piece " << i + 1;
        }
        if (expected.empty()) {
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
    EXPECT_EQ(r.out, "  1        200       3800     0.025000     0.475000\n");

    r = Run({"--no-auto", "-S", "100", "-E", "1000", "--min-sound", "1ms", input});
    ASSERT_EQ(r.status, 0) << r.err;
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
    EXPECT_EQ(r.out, "  1        400       4100     0.050000     0.512500\n"
                     "  2       4500       3000     0.562500     0.375000\n");
    EXPECT_EQ(ReadWholeFile(Path("padded/take_01.wav")), kTwoPieces.PieceBytes(400, 4100));
    EXPECT_EQ(ReadWholeFile(Path("padded/take_02.wav")), kTwoPieces.PieceBytes(4500, 3000));

    // The 2000-frame piece is dropped; the kept one is numbered 1.
    r = Run(
        {"-S", "100", "-E", "200", "--min-length", "2001", "--pad-before=0.01s", "-o", Path("long"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "  1        920       3080     0.115000     0.385000\n");
    EXPECT_EQ(ReadWholeFile(Path("long/take_01.wav")), kTwoPieces.PieceBytes(920, 3080));
    EXPECT_EQ(CountFiles(dir / "long"), 1u);
}
