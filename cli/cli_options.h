#pragma once

#include "duration.h"
#include "split_parameters.h"
#include "take_split.h"

#include <cstdint>
#include <string>
#include <vector>

// The name that stands for standard output where a file is named (`-l -`, `-p -`).
constexpr char kStandardStream[] = "-";

struct CliOptions {
    // The window's defaults.
    float startDb = SplitParameters().startDb;
    float endDb = SplitParameters().endDb;
    Duration startLength = FramesOf(SplitParameters().startLength);
    Duration endLength = FramesOf(SplitParameters().endLength);

    // Which of the four the command line gave. The others are chosen for each input from its
    // levels, or with --no-auto are the window's defaults above.
    bool startDbGiven = false;
    bool startLengthGiven = false;
    bool endDbGiven = false;
    bool endLengthGiven = false;
    bool autoDetect = true;
    // A piece starts only where its first startLength frames hold this much sound in all.
    Duration minSound = FramesOf(SplitParameters().minSound);
    bool minSoundGiven = false;
    // --analyze: print each input's levels and the parameters suggested, cut nothing.
    bool analyze = false;
    bool json = false;

    Duration padBefore;
    Duration padAfter;
    Duration minLength;

    // Width of the pieces' numbers: 0 for the window's (two digits, more as needed), kAutoDigits
    // for the width of the largest number.
    int digits = 0;
    static constexpr int kAutoDigits = PieceRequest::kAutoDigits;
    static constexpr int kLargestDigits = PieceRequest::kLargestDigits;
    // Remove the pieces of an earlier run that this run did not write over.
    bool clean = false;

    std::string outputFolder; // empty: "wav" beside each input
    // --name: the stem of the pieces' names in place of the input's (a stream's is "stdin" for
    // standard input, else its file name).
    std::string pieceName;
    std::string labelsPath;
    std::string plotPath;
    bool dryRun = false;
    bool quiet = false;
    bool verbose = false;
    // Inputs cut at once; 0 for one per core.
    int jobs = 0;
    static constexpr int kLargestJobs = 64;
    // Inputs as typed; "-" is standard input.
    std::vector<std::string> inputs;

    static Duration FramesOf(int32_t frames) {
        Duration d;
        d.frames = frames;
        return d;
    }
};

enum class ParseOutcome { Run, Help, Version, UsageError };

// Reads the command line (argv[0] excluded). On UsageError `error` holds the message.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, CliOptions& options, std::string& error);

// A threshold as the window reads its box: the C scan "%f"; a trailing "dB" is allowed.
bool ParseDecibels(const char* text, float& value);
// A duration: "%d" frames as the window reads its box (negative values included), or a number
// followed by "s" or "ms".
bool ParseDuration(const char* text, Duration& value);

// The text of --help, with the defaults it states taken from where the program takes them.
std::string UsageText();
