#pragma once

#include <cstdio>

// The whole command: parses the arguments (argv[0] excluded), cuts every input in turn and
// returns the exit status (0 all read and written, 1 an input or a file failed, 2 usage).
// The cut list goes to `out`; messages and the progress bar to `err`.
int RunCommandLine(int argc, const char* const* argv, FILE* out, FILE* err);
