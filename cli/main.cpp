#include "platform.h"
#include "split_run.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard error would otherwise be the first piece.
    PrepareStandardStreams();
    InstallInterruptCleanup();
    return RunCommandLine(argc - 1, argv + 1, stdout, stderr);
}
