#pragma once

// For tests that run the built program as a user would, through the shell (POSIX only): its
// exit status and what it printed.

#include "temp_dir.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

struct ShellRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `text` as one word of the shell, in single quotes.
inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs `command` with `folder` as its working folder; its standard output and error pass
// through files there, which are removed afterwards.
inline ShellRun RunInFolder(const std::filesystem::path& folder, const std::string& command) {
    const std::filesystem::path out = folder / "stdout.txt";
    const std::filesystem::path err = folder / "stderr.txt";
    const std::string line = "cd " + ShellQuote(folder.string()) + " && " + command + " >" +
                             ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
    const int raw = std::system(line.c_str());
    ShellRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadWholeFile(out.string());
    run.err = ReadWholeFile(err.string());
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    std::filesystem::remove(err, ignored);
    return run;
}
