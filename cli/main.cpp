#include "platform.h"
#include "command_run.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard error would otherwise be the first piece.
    PrepareStandardStreams();
    LimitMemoryArenas();
    InstallInterruptCleanup();
    const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    return RunCommandLine(static_cast<int>(pointers.size()), pointers.data(), stdout, stderr);
}
