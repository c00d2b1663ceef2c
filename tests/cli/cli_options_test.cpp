/*
 * Feeds argument lists to the command-line parser inside the test process and checks what comes
 * back: the outcome, the filled options and the error text. Most tests go through one helper that
 * bundles the three. The table-driven ones call ParseCommandLine themselves on a fresh CliOptions
 * per row, so no value leaks from one row into the next. The parsers for durations and decibels
 * are also called directly, for number forms and limits that would be tedious to reach through
 * options.
 */
#include "cli_options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The outcome has no initial value; it may be read only after the parser has set it, as Parse does
// before returning.
struct Parsed {
    ParseOutcome outcome;
    CliOptions options;
    std::string error;
};

// The list holds only the arguments, without a program name in front, so the first element is
// already parsed as an option or an input.
Parsed Parse(std::initializer_list<const char*> args) {
    std::vector<const char*> argv(args);
    Parsed parsed;
    parsed.outcome =
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.options, parsed.error);
    return parsed;
}

} // namespace

// Compared with a default-built SplitParameters instead of literal numbers, so the command line
// and the engine cannot drift apart unnoticed. The two lengths are converted at different rates,
// 44100 and 48000, and must still equal the plain frame counts.
TEST(CliOptionsTest, DefaultsAreTheWindowsBoxes) {
    Parsed p = Parse({"take.wav"});
    ASSERT_EQ(p.outcome, ParseOutcome::Run);
    const SplitParameters defaults;
    EXPECT_EQ(p.options.startDb, defaults.startDb);
    EXPECT_EQ(p.options.endDb, defaults.endDb);
    EXPECT_EQ(p.options.startLength.ToFrames(44100), defaults.startLength);
    EXPECT_EQ(p.options.endLength.ToFrames(48000), defaults.endLength);
    EXPECT_EQ(p.options.minSound.ToFrames(44100), defaults.minSound);
    EXPECT_EQ(p.options.padBefore.ToFrames(44100), 0);
    EXPECT_EQ(p.options.minLength.ToFrames(44100), 0);
    EXPECT_TRUE(p.options.outputFolder.empty());
    EXPECT_FALSE(p.options.dryRun);
    EXPECT_EQ(p.options.inputs, std::vector<std::string>{"take.wav"});
}

TEST(CliOptionsTest, EverySpellingOfAValueOption) {
    // Each row sets the start threshold to -60 or the start length to 1000 frames.
    const std::vector<std::vector<const char*>> rows = {
        {"--start-db", "-60", "a.wav"},
        {"--start-db=-60", "a.wav"},
        {"-s", "-60", "a.wav"},
        {"-s-60", "a.wav"},
        {"-s=-60", "a.wav"},
        {"--start-db=-60dB", "a.wav"},
        {"-ns-60", "a.wav"},
    };
    for (const auto& row : rows) {
        std::vector<const char*> argv = row;
        CliOptions options;
        std::string error;
        ParseOutcome outcome = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error);
        // Names the row in failure messages; the value is added only when it is an argument of its
        // own, not when row[1] is already the input file.
        std::string shown = std::string(row[0]) + (row.size() > 2 ? std::string(" ") + row[1] : "");
        if (std::string(row[0]) == "-s=-60") {
            // "=" belongs to long options only; for a short one it is part of the value.
            EXPECT_EQ(outcome, ParseOutcome::UsageError) << shown;
            continue;
        }
        ASSERT_EQ(outcome, ParseOutcome::Run) << shown << ": " << error;
        // Exact float comparison is fine here, as -60 has an exact binary form.
        EXPECT_EQ(options.startDb, -60.0f) << shown;
        // One input shows that a separate "-60" was consumed as the value and not left over as a
        // file name.
        EXPECT_EQ(options.inputs.size(), 1u) << shown;
    }
    // In the bundle, n takes no value, so reading goes on to s, which takes the rest, "-60", as
    // its value. The loop checked only the threshold; this checks that the n counted too.
    Parsed bundled = Parse({"-ns-60", "a.wav"});
    EXPECT_TRUE(bundled.options.dryRun);
}

// Values such as "-50.5" and "-5" start with a dash and must still be taken as values, not as
// options.
TEST(CliOptionsTest, AllOptionsLongAndShort) {
    Parsed longForm =
        Parse({"--start-db",   "-50.5",  "--start-length", "100",     "--end-db",     "-70",
               "--end-length", "-5",     "--output",       "out",     "--pad-before", "10",
               "--pad-after",  "0.25s",  "--min-length",   "250ms",   "--dry-run",    "--labels",
               "l.txt",        "--plot", "p.svg",          "--quiet", "--verbose",    "x.wav",
               "y.wav"});
    Parsed shortForm = Parse({"-s",    "-50.5", "-S",    "100", "-e",    "-70",   "-E",    "-5", "-o",
                              "out",   "-b",    "10",    "-a",  "0.25s", "-m",    "250ms", "-n", "-l",
                              "l.txt", "-p",    "p.svg", "-q",  "-v",    "x.wav", "y.wav"});
    // At 8000 Hz both 0.25s and 250ms come to 2000 frames, while plain counts such as 100 and -5
    // stay as they are at any rate.
    for (const Parsed* p : {&longForm, &shortForm}) {
        ASSERT_EQ(p->outcome, ParseOutcome::Run) << p->error;
        const CliOptions& o = p->options;
        EXPECT_EQ(o.startDb, -50.5f);
        EXPECT_EQ(o.startLength.ToFrames(8000), 100);
        EXPECT_EQ(o.endDb, -70.0f);
        EXPECT_EQ(o.endLength.ToFrames(8000), -5);
        EXPECT_EQ(o.outputFolder, "out");
        EXPECT_EQ(o.padBefore.ToFrames(8000), 10);
        EXPECT_EQ(o.padAfter.ToFrames(8000), 2000);
        EXPECT_EQ(o.minLength.ToFrames(8000), 2000);
        EXPECT_TRUE(o.dryRun);
        EXPECT_EQ(o.labelsPath, "l.txt");
        EXPECT_EQ(o.plotPath, "p.svg");
        EXPECT_TRUE(o.quiet);
        EXPECT_TRUE(o.verbose);
        EXPECT_EQ(o.inputs, (std::vector<std::string>{"x.wav", "y.wav"}));
    }
}

TEST(CliOptionsTest, DurationsInFramesSecondsAndMilliseconds) {
    struct Row {
        const char* text;
        uint32_t rate;
        int32_t frames;
    };
    // Fractions of a frame are dropped: 0.1ms at 44100 is 4.41, giving 4, and 1.5ms is 66.15,
    // giving 66; neither row tells rounding down from rounding to nearest. A rate of 0 gives 0
    // frames. 100000s at 192000 would be 19.2 billion frames and is held at the largest int32_t.
    const Row rows[] = {
        {"22050", 44100, 22050},
        {"-1", 44100, -1},
        {"0", 44100, 0},
        {" 12", 44100, 12},
        {"+7", 44100, 7},
        {"0.5s", 44100, 22050},
        {"250ms", 48000, 12000},
        {"1s", 0, 0},
        {"-0.5s", 8000, -4000},
        {"0.1ms", 44100, 4},
        {"1e-3s", 96000, 96},
        {"1.5ms", 44100, 66},
        {"100000s", 192000, 2147483647},
    };
    for (const Row& row : rows) {
        Duration d;
        ASSERT_TRUE(ParseDuration(row.text, d)) << row.text;
        EXPECT_EQ(d.ToFrames(row.rate), row.frames) << row.text;
    }
    // A number without a unit must be a whole frame count within int32_t, so "1.5" and 2147483648
    // are refused, whereas a time that is too long is accepted and limited on conversion.
    for (const char* bad :
         {"", "abc", "12abc", "1.5", "s", "ms", "2147483648", "-2147483649", "1x s", "nan s", "infs"}) {
        Duration d;
        EXPECT_FALSE(ParseDuration(bad, d)) << "'" << bad << "'";
    }
}

TEST(CliOptionsTest, DecibelsAsTheWindowScansThem) {
    struct Row {
        const char* text;
        float value;
    };
    const Row rows[] = {{"-84", -84.0f},       {"-84.00", -84.0f}, {"-6", -6.0f},    {"0", 0.0f},
                        {"3.5", 3.5f},         {"-60dB", -60.0f},  {"-60 ", -60.0f}, {"-1e1", -10.0f},
                        {"-96.123", -96.123f}, {"-60db", -60.0f}};
    for (const Row& row : rows) {
        // No row expects 1, so a parse that reports success without storing a value fails the
        // comparison below.
        float value = 1.0f;
        ASSERT_TRUE(ParseDecibels(row.text, value)) << row.text;
        EXPECT_EQ(value, row.value) << row.text;
    }
    // A trailing space or a unit directly after the number is accepted, but not a space followed
    // by the unit.
    for (const char* bad : {"", "loud", "-60x", "--60", "-60 dB"}) {
        float value = 1.0f;
        EXPECT_FALSE(ParseDecibels(bad, value)) << bad;
    }
}

TEST(CliOptionsTest, UsageErrors) {
    struct Row {
        std::vector<const char*> args;
        const char* message;
    };
    // Errors about a known option give its long name even when the short one was typed, as "-o"
    // and "-j2x" show; an unknown option is quoted as typed.
    const std::vector<Row> rows = {
        {{}, "no input file"},
        {{"-n"}, "no input file"},
        {{"--bogus", "a.wav"}, "unknown option --bogus"},
        {{"-x", "a.wav"}, "unknown option -x"},
        {{"a.wav", "--start-db"}, "--start-db needs a value"},
        {{"a.wav", "-o"}, "--output needs a value"},
        {{"--start-db", "loud", "a.wav"}, "--start-db: 'loud' is not a level in dB"},
        {{"--end-length=1.5", "a.wav"}, "--end-length: '1.5' is not frames"},
        {{"--pad-before", "-1", "a.wav"}, "--pad-before: '-1' is not a duration of 0 or more"},
        {{"--min-length=-2ms", "a.wav"}, "--min-length: '-2ms' is not a duration of 0 or more"},
        {{"--dry-run=yes", "a.wav"}, "--dry-run takes no value"},
        {{"--output=", "a.wav"}, "--output: '' is not a folder"},
        {{"-j", "0", "a.wav"}, "--jobs: '0' is not a number of inputs from 1 to 64"},
        {{"--jobs=65", "a.wav"}, "--jobs: '65' is not a number of inputs from 1 to 64"},
        {{"-j2x", "a.wav"}, "--jobs: '2x' is not a number of inputs from 1 to 64"},
        {{"-", "a.wav", "-"}, "standard input (-) can be read only once"},
        {{"-", "--", "-"}, "standard input (-) can be read only once"},
        {{"--name", "out/live", "-"}, "--name: 'out/live' is not a name without a folder"},
        {{"--name=", "-"}, "--name: '' is not a name without a folder"},
        {{"--name", "..", "-"}, "--name: '..' is not a name without a folder"},
        {{"-", "--name"}, "--name needs a value"},
    };
    for (const Row& row : rows) {
        std::vector<const char*> argv = row.args;
        CliOptions options;
        std::string error;
        EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error),
                  ParseOutcome::UsageError)
            << row.message;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the message may go on after the expected words.
        EXPECT_EQ(error.rfind(row.message, 0), 0u) << "got: " << error;
    }
}

TEST(CliOptionsTest, JobsDefaultToOnePerCore) {
    // The 0 means that no count was given. It cannot be typed: UsageErrors expects "-j 0" to be
    // refused, and 64, checked below, is the largest count allowed.
    EXPECT_EQ(Parse({"a.wav"}).options.jobs, 0);
    EXPECT_EQ(Parse({"-j", "3", "a.wav"}).options.jobs, 3);
    EXPECT_EQ(Parse({"--jobs=64", "a.wav"}).options.jobs, 64);
}

TEST(CliOptionsTest, HelpVersionAndTheEndOfOptions) {
    // Help and version succeed without an input, so they must be settled before the "no input
    // file" check.
    EXPECT_EQ(Parse({"--help"}).outcome, ParseOutcome::Help);
    EXPECT_EQ(Parse({"-h", "a.wav"}).outcome, ParseOutcome::Help);
    EXPECT_EQ(Parse({"--version"}).outcome, ParseOutcome::Version);
    EXPECT_EQ(Parse({"-V"}).outcome, ParseOutcome::Version);

    // After "--" even "--help" is a file name, and the "--" itself is not kept as an input.
    // Without it, "-n.wav" would be read as a bundle starting with -n, hence the check on dryRun.
    Parsed p = Parse({"--", "-n.wav", "--help"});
    ASSERT_EQ(p.outcome, ParseOutcome::Run);
    EXPECT_EQ(p.options.inputs, (std::vector<std::string>{"-n.wav", "--help"}));
    EXPECT_FALSE(p.options.dryRun);
    // A lone "-" is an input, standard input, not an option; so is one after "--".
    EXPECT_EQ(Parse({"-"}).options.inputs, std::vector<std::string>{"-"});
    EXPECT_EQ(Parse({"--", "-"}).options.inputs, std::vector<std::string>{"-"});
    Parsed named = Parse({"--name", "take.2", "-"});
    ASSERT_EQ(named.outcome, ParseOutcome::Run) << named.error;
    // The name is kept whole, with nothing cut off at the dot as if it were an extension.
    EXPECT_EQ(named.options.pieceName, "take.2");
}
