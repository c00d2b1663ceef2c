#pragma once

// For tests that start the built program as a child process of their own (POSIX only).

#include <string>
#include <unistd.h>
#include <vector>

// In a child after fork: replaces the process with `program` run with `args`; exits with 127 when
// it cannot be started.
[[noreturn]] inline void ExecProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : copies) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}
