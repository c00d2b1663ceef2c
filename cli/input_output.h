#pragma once

#include "progress_bar.h"

#include <cstdio>
#include <string>
#include <vector>

extern const char kProgramName[];

// Whether everything printed to `out` so far reached it; reports the failure once if not.
bool OutputWritten(FILE* out, FILE* err, ProgressBar* bar);

// Where one input's messages, -v lines and cut list go: straight to the streams in a serial
// run; into a buffer, printed in input order, when inputs are cut at once, so that what a run
// prints reads as in a serial run. The take's observer calls it one call at a time.
class InputOutput {
public:
    InputOutput(FILE* out, FILE* err, ProgressBar& bar_, bool buffered, bool verbose)
        : bar(bar_), out_(out), err_(err), buffered_(buffered), verbose_(verbose) {}

    // "pelverin-split: FILE: REASON" on standard error.
    void Report(const std::string& file, const std::string& reason);
    bool IsVerbose() const { return verbose_; }
    // A line of its own on standard error.
    void Note(const std::string& text) { Error(text); }
    // The progress lines of -v, on standard error.
    void Verbose(const std::string& text);
    // The cut list, on standard output. False when standard output lost it; when the output is
    // held back that is known only once it is printed.
    bool CutList(const std::string& text);
    // Prints what was held back; false when standard output lost a cut list.
    bool Flush();

    ProgressBar& bar;

private:
    void Error(const std::string& text);

    struct Held {
        bool toOut;
        std::string text;
    };
    FILE* out_;
    FILE* err_;
    bool buffered_;
    bool verbose_;
    std::vector<Held> held_;
};
