// libFuzzer target: arbitrary bytes through loading, detection and output, every result checked
// against the model in split_check.cpp. Any difference aborts, so libFuzzer keeps the input.

#include "split_check.h"
#include "stream_check.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// One private output folder per fuzzing process, emptied by every check.
const std::string& OutputFolder() {
    static const std::string folder = [] {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("pelverin_fuzz_" + std::to_string(getpid()));
        std::error_code error;
        std::filesystem::create_directories(path, error);
        return path.string();
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = CheckSplit(data, size, OutputFolder());
    if (!fault.empty()) {
        std::fprintf(stderr, "split check failed: %s\n", fault.c_str());
        std::abort();
    }
    fault = CheckStreamingAgainstMemory(data, size, OutputFolder());
    if (!fault.empty()) {
        std::fprintf(stderr, "streamed pieces differ: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
