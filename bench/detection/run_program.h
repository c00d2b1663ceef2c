#pragma once

// Runs another program, as the corpus generator and the scorer need: espeak-ng, sox and
// pelverin-split, each with its arguments passed as they are (no shell, no quoting).

#include <string>
#include <vector>

// Runs argv[0] (looked up in PATH) with `argv`, standard input from /dev/null. Its standard
// output goes to `output` when given, else to /dev/null; its standard error to `errors` when
// given, else to ours. Returns its exit status, 128 + the signal that ended it, or -1 when it
// could not be started.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::string* errors = nullptr);
