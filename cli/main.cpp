#include "split_run.h"

#include <cstdio>

int main(int argc, char** argv) {
    return RunCommandLine(argc - 1, argv + 1, stdout, stderr);
}
