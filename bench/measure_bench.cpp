// The measuring pass of a default run alone, on a file: the data read and measured on the threads
// a run with one input uses (the loudest frame of every window, and the windows the levels do not
// bound), then the choice of every parameter from those levels. bench/compare runs it beside cp
// of the same file; the time of a whole process is what it costs a user.
//
//   measure_bench [-j N] [--times FILE] INPUT
//
// -j: the threads (default one per core, as the command line gives one input). --times: appends
// "measure_ns choice_ns windows threads" to FILE. Prints the same, and the thresholds chosen.

#include "fixed_parameters.h"
#include "level_analysis.h"
#include "level_measure.h"
#include "platform_files.h"
#include "wave_reader.h"
#include "window_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// As many as the command line takes for -j.
constexpr size_t kLargestThreads = 64;

int64_t Nanoseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

int Usage() {
    std::fputs("usage: measure_bench [-j N] [--times FILE] INPUT\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    size_t threads = std::thread::hardware_concurrency();
    const char* timesPath = nullptr;
    const char* input = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
            threads = static_cast<size_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--times") == 0 && i + 1 < argc) {
            timesPath = argv[++i];
        } else if (input == nullptr && argv[i][0] != '-') {
            input = argv[i];
        } else {
            return Usage();
        }
    }
    if (input == nullptr) {
        return Usage();
    }
    threads = std::clamp<size_t>(threads, 1, kLargestThreads);

    PlatformFileSystem& files = SystemFiles();
    int error = 0;
    const std::unique_ptr<std::istream> file = files.OpenInput(input, error);
    if (!file) {
        std::fprintf(stderr, "measure_bench: cannot open %s\n", input);
        return 1;
    }
    WaveReader reader(WaveReadOptions::Streaming());
    if (reader.Read(*file) != LoadError::None || reader.FirstData() == nullptr) {
        std::fprintf(stderr, "measure_bench: %s is no WAV file with data\n", input);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    LevelAnalyzer analyzer(reader.Layout(), reader.format.sampleRate, reader.DataFrames());
    UnboundedWindows unbounded(reader.Layout(), analyzer.WindowFrames());
    analyzer.UseThreads(threads);
    const std::string path = input;
    const auto open = [&] {
        int openError = 0;
        return files.OpenInput(path, openError);
    };
    WindowsFound found(unbounded);
    bool stopped = false;
    const bool complete = MeasureOnThreads(
        analyzer, {open, reader.FirstData()->offset, reader.DataFrames()}, threads, [] { return false; },
        [](int64_t) {}, stopped,
        [&](int64_t first, const uint8_t* frames, int64_t count) { found.Find(first, frames, count); });
    if (!complete) {
        std::fprintf(stderr, "measure_bench: %s cannot be read to the end of its data\n", input);
        return 1;
    }
    found.Include();
    const auto measured = std::chrono::steady_clock::now();
    const LevelReport report = analyzer.Report(FixedParameters{});
    const auto chosen = std::chrono::steady_clock::now();

    const int64_t measureNs = Nanoseconds(start, measured);
    const int64_t choiceNs = Nanoseconds(measured, chosen);
    const size_t windows = analyzer.WholeWindowPeaks().size();
    std::printf("%lld %lld %zu %zu\n", static_cast<long long>(measureNs), static_cast<long long>(choiceNs),
                windows, threads);
    std::printf("start %.2f dB, end %.2f dB, %zu threshold steps, %zu unbounded windows\n",
                static_cast<double>(report.suggested.startDb), static_cast<double>(report.suggested.endDb),
                report.steps.size(), unbounded.Windows().size());
    if (timesPath != nullptr) {
        FILE* times = std::fopen(timesPath, "a");
        if (times == nullptr) {
            std::fprintf(stderr, "measure_bench: cannot write %s\n", timesPath);
            return 1;
        }
        std::fprintf(times, "%lld %lld %zu %zu\n", static_cast<long long>(measureNs),
                     static_cast<long long>(choiceNs), windows, threads);
        std::fclose(times);
    }
    return 0;
}
