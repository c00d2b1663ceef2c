/*
 * Passes lists of command-line inputs to DescribeInputs and checks each resulting source: stream
 * or not, the name its pieces are numbered from, its default folder and the text shown for it.
 * Describe fills the options and returns the outcome, the sources and the error together, so a
 * test states only inputs and a name. Cases that need a FIFO or a /dev path are compiled only off
 * Windows.
 */
#include "stream_input.h"

#include "cli_options.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

namespace {

struct Described {
    bool ok = false;
    std::vector<InputSource> sources;
    std::string error;
};

Described Describe(const std::vector<std::string>& inputs, const std::string& name = "") {
    CliOptions options;
    options.inputs = inputs;
    options.pieceName = name;
    Described described;
    described.ok = DescribeInputs(options, described.sources, described.error);
    return described;
}

} // namespace

TEST(StreamInputTest, EachInputIsNamedAndPlacedAsItsKindWants) {
    struct Row {
        std::vector<std::string> inputs;
        std::string name;
        // For each input: stream or not, the name the pieces are numbered from, the folder.
        std::vector<bool> streams;
        std::vector<std::string> piecesNames;
        std::vector<std::string> folders;
    };
    const std::vector<Row> rows = {
        {{"take.wav"}, "", {false}, {"take.wav"}, {"wav"}},
        {{"-"}, "", {true}, {"stdin.wav"}, {"wav"}},
        {{"-"}, "live", {true}, {"live.wav"}, {"wav"}},
        // A dot in the name is part of the stem.
        {{"-"}, "take.2", {true}, {"take.2.wav"}, {"wav"}},
        {{"take.wav"}, "live", {false}, {"live.wav"}, {"wav"}},
        // With several inputs --name is the stream's.
        {{"a.wav", "-", "b.wav"},
         "live",
         {false, true, false},
         {"a.wav", "live.wav", "b.wav"},
         {"wav", "wav", "wav"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.inputs.size() > 1 ? row.inputs[1] : row.inputs[0] + " " + row.name);
        const Described d = Describe(row.inputs, row.name);
        ASSERT_TRUE(d.ok) << d.error;
        // The loop indexes the sources and the expected lists by input position, so a count
        // mismatch has to end the test here instead of reading past the end.
        ASSERT_EQ(d.sources.size(), row.inputs.size());
        for (size_t i = 0; i < row.inputs.size(); ++i) {
            EXPECT_EQ(d.sources[i].stream, row.streams[i]) << i;
            EXPECT_EQ(d.sources[i].piecesName, row.piecesNames[i]) << i;
            EXPECT_EQ(d.sources[i].defaultFolder, row.folders[i]) << i;
            // The shown text follows the input even where --name replaces the pieces' name:
            // "take.wav" with "live" is numbered from "live.wav" but still shown as "take.wav".
            EXPECT_EQ(d.sources[i].shown, row.inputs[i] == "-" ? "standard input" : row.inputs[i]) << i;
        }
    }
}

TEST(StreamInputTest, NameWithSeveralInputsNeedsExactlyOneStream) {
    Described d = Describe({"a.wav", "b.wav"}, "live");
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "--name goes with a single input, or with one stream among several inputs (given: 2 "
                       "inputs, 0 of them streams)");
#ifndef _WIN32
    // /dev/null counts as a stream beside "-", which gives two candidates for the one name.
    d = Describe({"-", "/dev/null", "a.wav"}, "live");
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "--name goes with a single input, or with one stream among several inputs (given: 3 "
                       "inputs, 2 of them streams)");
#endif
}

#ifndef _WIN32
TEST(StreamInputTest, AFifoIsNamedAndPlacedAsAFileAndADeviceAsStandardInput) {
    TempDir dir;
    const std::string fifo = dir.Name("live");
    // No writer opens this FIFO, so a plain blocking open for reading inside DescribeInputs would
    // hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Described d = Describe({fifo, "/dev/null"});
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.sources[0].stream);
    // The path is kept whole and gets no ".wav", unlike "-" with a name.
    EXPECT_EQ(d.sources[0].piecesName, fifo);
    EXPECT_EQ(d.sources[0].defaultFolder, dir.Name("wav"));
    EXPECT_TRUE(d.sources[1].stream);
    EXPECT_EQ(d.sources[1].defaultFolder, "wav");
    // /dev/stdin is a file when standard input is redirected from one; its pieces still do not
    // go to /dev/wav.
    const Described redirected = Describe({"/dev/stdin"});
    ASSERT_TRUE(redirected.ok);
    // Whether this one is a stream goes unchecked, because it depends on what standard input is
    // when the test runs.
    EXPECT_EQ(redirected.sources[0].defaultFolder, "wav");
}
#endif
