// How fast FindRegions scans, against a plain loop over the same bytes that only sums absolute
// values; and how fast each encoding is measured (LevelAnalyzer::Add) and classified
// (FrameClassifier::Classify, 64 frames a call) on a 1 MiB block that stays in the cache; and how
// long the choice of parameters takes (LevelAnalyzer::Report) on the window peaks of an hour.
// Prints Google Benchmark's table, then the ratio of the two for every case and the GB/s of each
// encoding.

#include "frame_classifier.h"
#include "level_analysis.h"
#include "plain_loop.h"
#include "split_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSampleRate = 44100;
// Five minutes of sound per case (50 to 80 MB): more than the caches hold.
constexpr int64_t kFrames = 300 * int64_t{kSampleRate};

struct Format {
    const char* name;
    uint16_t formatTag;
    uint16_t channels;
    uint16_t bitsPerSample;
};

// "quiet": 1 s of a tone in every 20 s, the rest noise below -84 dB (a room between takes).
// "loud": 19 s of a tone in every 20 s, then 1 s of that noise.
// "tone take": 2 s of the tone, then 1 s of digital silence, scanned at -40 dB. The frames near
// each zero crossing of the tone are below -40 dB, so the scan changes state every few dozen
// frames instead of once a second.
enum class Content { Quiet, Loud, ToneTake };

struct Case {
    Format format;
    Content content;
    const char* contentName;
    // Both thresholds, in dB.
    float thresholdDb;
};

const Case kCases[] = {
    {{"16-bit stereo", 1, 2, 16}, Content::Quiet, "quiet", -84.0f},
    {{"16-bit stereo", 1, 2, 16}, Content::Loud, "loud", -84.0f},
    {{"24-bit stereo", 1, 2, 24}, Content::Quiet, "quiet", -84.0f},
    {{"24-bit stereo", 1, 2, 24}, Content::Loud, "loud", -84.0f},
    {{"32-bit float mono", 3, 1, 32}, Content::Quiet, "quiet", -84.0f},
    {{"32-bit float mono", 3, 1, 32}, Content::Loud, "loud", -84.0f},
    {{"8-bit stereo", 1, 2, 8}, Content::ToneTake, "tone take", -40.0f},
    {{"16-bit stereo", 1, 2, 16}, Content::ToneTake, "tone take", -40.0f},
    {{"24-bit stereo", 1, 2, 24}, Content::ToneTake, "tone take", -40.0f},
    {{"32-bit float stereo", 3, 2, 32}, Content::ToneTake, "tone take", -40.0f},
};

void AppendLe(std::string& bytes, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void AppendSample(std::string& bytes, const Format& format, double value) {
    switch (format.bitsPerSample) {
    case 8:
        AppendLe(bytes, static_cast<uint32_t>(128 + std::lround(value * 127.0)), 1);
        break;
    case 16:
        AppendLe(bytes, static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * 32767.0))), 2);
        break;
    case 24:
        AppendLe(bytes, static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * 8388607.0))), 3);
        break;
    default: {
        const float sample = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        AppendLe(bytes, bits, 4);
        break;
    }
    }
}

std::string MakeWave(const Format& format, Content content) {
    std::mt19937 random(12345);
    // Just under -84 dB (6.3e-05), in whole steps of the format: 2 of 32767, 500 of 8388607.
    const double noise = format.bitsPerSample == 16   ? 2.0 / 32767
                         : format.bitsPerSample == 24 ? 500.0 / 8388607
                                                      : 5e-5;
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    const int64_t period = (content == Content::ToneTake ? 3 : 20) * int64_t{kSampleRate};
    std::string data;
    data.reserve(static_cast<size_t>(kFrames) * format.channels * (format.bitsPerSample / 8));
    for (int64_t frame = 0; frame < kFrames; ++frame) {
        const int64_t inPeriod = frame % period;
        const bool toneFrame = content == Content::Loud    ? inPeriod >= kSampleRate
                               : content == Content::Quiet ? inPeriod < kSampleRate
                                                           : inPeriod < 2 * int64_t{kSampleRate};
        // A tone at -12 dBFS.
        const double tone =
            0.25 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(frame) / kSampleRate);
        for (int channel = 0; channel < format.channels; ++channel) {
            const double quiet = content == Content::ToneTake ? 0.0 : noise * spread(random);
            AppendSample(data, format, toneFrame ? tone : quiet);
        }
    }
    std::string fmt;
    const uint16_t blockAlign = static_cast<uint16_t>(format.channels * format.bitsPerSample / 8);
    AppendLe(fmt, format.formatTag, 2);
    AppendLe(fmt, format.channels, 2);
    AppendLe(fmt, kSampleRate, 4);
    AppendLe(fmt, kSampleRate * blockAlign, 4);
    AppendLe(fmt, blockAlign, 2);
    AppendLe(fmt, format.bitsPerSample, 2);

    std::string file = "RIFF";
    AppendLe(file, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()), 4);
    file += "WAVEfmt ";
    AppendLe(file, static_cast<uint32_t>(fmt.size()), 4);
    file += fmt;
    file += "data";
    AppendLe(file, static_cast<uint32_t>(data.size()), 4);
    file += data;
    return file;
}

// One loaded engine per case, with the front ends' default durations.
struct Loaded {
    SplitEngine engine;
    const uint8_t* data = nullptr;
    size_t size = 0;
    int32_t regions = 0;
};

std::unique_ptr<Loaded> Load(const Case& c) {
    auto loaded = std::make_unique<Loaded>();
    SplitEngine& engine = loaded->engine;
    engine.console = nullptr;
    std::istringstream in(MakeWave(c.format, c.content), std::ios::binary);
    if (!engine.LoadWave(in, "bench.wav")) {
        return nullptr;
    }
    engine.startThresholdDb = c.thresholdDb;
    engine.startLength = 22050;
    engine.endThresholdDb = c.thresholdDb;
    engine.endLength = 22050;
    for (const auto& chunk : engine.wave.chunks) {
        if (std::memcmp(chunk->id, "data", 4) == 0) {
            loaded->data = chunk->data.get();
            loaded->size = static_cast<size_t>(chunk->size);
        }
    }
    loaded->regions = engine.FindRegions();
    return loaded;
}

using SumFunction = double (*)(const uint8_t*, size_t);

template <uint64_t (*Sum)(const uint8_t*, size_t)> double AsDouble(const uint8_t* bytes, size_t size) {
    return static_cast<double>(Sum(bytes, size));
}

// No plain loop for 8-bit data: its figures are left blank in the table.
SumFunction PlainSum(const Format& format, bool vectorised) {
    switch (format.bitsPerSample) {
    case 8:
        return nullptr;
    case 16:
        return vectorised ? AsDouble<plain_loop_vectorised::SumAbs16> : AsDouble<plain_loop::SumAbs16>;
    case 24:
        return vectorised ? AsDouble<plain_loop_vectorised::SumAbs24> : AsDouble<plain_loop::SumAbs24>;
    default:
        return vectorised ? plain_loop_vectorised::SumAbsFloat : plain_loop::SumAbsFloat;
    }
}

// Collects the bytes per second of every benchmark while the console reporter prints them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Without colour: the table is meant to be copied into notes.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
                continue;
            }
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) {
                rates[run.run_name.function_name] = rate->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> rates;
};

// The layouts of the per-encoding figures.
struct Encoding {
    const char* name;
    int32_t bits;
    uint16_t formatTag;
    uint16_t channels;
};

const Encoding kEncodings[] = {
    {"8-bit mono", 8, 1, 1},     {"8-bit stereo", 8, 1, 2},       {"16-bit mono", 16, 1, 1},
    {"16-bit stereo", 16, 1, 2}, {"24-bit mono", 24, 1, 1},       {"24-bit stereo", 24, 1, 2},
    {"32-bit mono", 32, 1, 1},   {"32-bit stereo", 32, 1, 2},     {"float mono", 32, 3, 1},
    {"float stereo", 32, 3, 2},  {"16-bit 6 channels", 16, 1, 6}, {"24-bit 6 channels", 24, 1, 6},
};

// 1 MiB of whole frames of a -12 dBFS tone with noise, so that levels spread over the range.
std::vector<uint8_t> ToneBlock(const Encoding& encoding) {
    const Format format{encoding.name, encoding.formatTag, encoding.channels,
                        static_cast<uint16_t>(encoding.bits)};
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-0.01, 0.01);
    const size_t frameBytes = static_cast<size_t>(encoding.bits / 8) * encoding.channels;
    const size_t frames = (size_t{1} << 20) / frameBytes;
    std::string data;
    for (size_t frame = 0; frame < frames; ++frame) {
        const double tone =
            0.25 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(frame) / kSampleRate);
        for (int channel = 0; channel < encoding.channels; ++channel) {
            AppendSample(data, format, tone + noise(random));
        }
    }
    return std::vector<uint8_t>(data.begin(), data.end());
}

// Registers "Measure: " and "Classify: " of every encoding; returns their names.
std::vector<std::string> RegisterEncodings() {
    std::vector<std::string> names;
    for (const Encoding& encoding : kEncodings) {
        const SampleLayout layout = MakeSampleLayout(encoding.bits, encoding.formatTag, encoding.channels);
        auto block = std::make_shared<std::vector<uint8_t>>(ToneBlock(encoding));
        const int64_t frames = static_cast<int64_t>(block->size()) / layout.frameBytes;
        const int64_t bytes = frames * layout.frameBytes;
        names.push_back(encoding.name);
        benchmark::RegisterBenchmark((std::string("Measure: ") + encoding.name).c_str(),
                                     [block, layout, frames, bytes](benchmark::State& state) {
                                         for (auto _ : state) {
                                             LevelAnalyzer analyzer(layout, kSampleRate);
                                             analyzer.Add(block->data(), frames);
                                             benchmark::DoNotOptimize(analyzer.FramesAdded());
                                         }
                                         state.SetBytesProcessed(state.iterations() * bytes);
                                     });
        benchmark::RegisterBenchmark(
            (std::string("Classify: ") + encoding.name).c_str(),
            [block, layout, frames, bytes](benchmark::State& state) {
                const FrameClassifier classifier(layout, LinearLevel(-40.0f), LinearLevel(-45.0f));
                for (auto _ : state) {
                    uint64_t any = 0;
                    for (int64_t frame = 0; frame + 64 <= frames; frame += 64) {
                        const FrameMasks masks =
                            classifier.Classify(block->data() + frame * layout.frameBytes, 64);
                        any ^= masks.opens ^ masks.quiet ^ masks.loud;
                    }
                    benchmark::DoNotOptimize(any);
                }
                state.SetBytesProcessed(state.iterations() * bytes);
            });
    }
    return names;
}

// The window peaks of an hour at 44.1 kHz (360000 windows of 10 ms), as the measuring pass
// leaves them: "tone take" 2 s of a -12 dBFS tone, then 1 s of digital silence; "speech" sounds of
// 0.3 to 4 s between pauses of 0.2 to 2 s over a room tone near -60 dB that drifts.
std::unique_ptr<LevelAnalyzer> HourOfPeaks(bool speech) {
    constexpr int64_t kWindows = 360000;
    const SampleLayout layout = MakeSampleLayout(16, 1, 2);
    auto analyzer = std::make_unique<LevelAnalyzer>(layout, kSampleRate, kWindows * 441);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    WindowPart part;
    part.frames = kWindows * analyzer->WindowFrames();
    part.peaks.reserve(static_cast<size_t>(kWindows));
    bool sound = true;
    int64_t left = 0;
    float soundDb = -12.0f;
    for (int64_t w = 0; w < kWindows; ++w) {
        if (left == 0) {
            sound = !sound;
            left = speech ? static_cast<int64_t>(sound ? 30 + 370 * unit(random) : 20 + 180 * unit(random))
                          : (sound ? 200 : 100);
            soundDb = -30.0f + 24.0f * unit(random);
        }
        --left;
        const float roomDb = -60.0f + 3.0f * std::sin(static_cast<float>(w) * 1e-4f) + 4.0f * unit(random);
        const float db = !speech ? (sound ? -12.0f : kSilenceDb)
                         : sound ? soundDb - 20.0f * unit(random)
                                 : roomDb;
        part.peaks.push_back(db <= kSilenceDb ? 0.0f : std::pow(10.0f, db / 20.0f));
    }
    analyzer->Merge(part);
    return analyzer;
}

void RegisterReports() {
    for (bool speech : {false, true}) {
        std::shared_ptr<LevelAnalyzer> analyzer = HourOfPeaks(speech);
        benchmark::RegisterBenchmark(speech ? "Report: an hour of speech" : "Report: an hour of tone take",
                                     [analyzer](benchmark::State& state) {
                                         size_t pauses = 0;
                                         for (auto _ : state) {
                                             pauses = analyzer->Report({}).pauses.size();
                                             benchmark::DoNotOptimize(pauses);
                                         }
                                         state.counters["pauses"] = static_cast<double>(pauses);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    std::vector<std::unique_ptr<Loaded>> loaded;
    std::vector<std::string> cases;
    for (const Case& c : kCases) {
        loaded.push_back(Load(c));
        Loaded* input = loaded.back().get();
        if (!input) {
            std::fprintf(stderr, "could not load the %s %s data\n", c.format.name, c.contentName);
            return 1;
        }
        const std::string name = std::string(c.format.name) + ", " + c.contentName;
        cases.push_back(name);
        benchmark::RegisterBenchmark(("FindRegions: " + name).c_str(), [input](benchmark::State& state) {
            for (auto _ : state) {
                benchmark::DoNotOptimize(input->engine.FindRegions());
            }
            state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size));
            state.counters["regions"] = input->regions;
        })->Unit(benchmark::kMillisecond);
        for (bool vectorised : {false, true}) {
            const SumFunction sum = PlainSum(c.format, vectorised);
            if (!sum) {
                continue;
            }
            const std::string label = vectorised ? "Plain loop -O3: " : "Plain loop: ";
            benchmark::RegisterBenchmark((label + name).c_str(), [input, sum](benchmark::State& state) {
                for (auto _ : state) {
                    benchmark::DoNotOptimize(sum(input->data, input->size));
                }
                state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size));
            })->Unit(benchmark::kMillisecond);
        }
    }

    const std::vector<std::string> encodings = RegisterEncodings();
    RegisterReports();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-32s %12s %12s %8s %14s %8s\n", "FindRegions against", "engine MB/s", "plain MB/s",
                "ratio", "plain -O3 MB/s", "ratio");
    for (const std::string& name : cases) {
        const auto engine = reporter.rates.find("FindRegions: " + name);
        if (engine == reporter.rates.end()) {
            continue;
        }
        std::printf("%-32s %12.0f", name.c_str(), engine->second / 1e6);
        const struct {
            const char* label;
            int width;
        } columns[] = {{"Plain loop: ", 12}, {"Plain loop -O3: ", 14}};
        for (const auto& column : columns) {
            const auto plain = reporter.rates.find(column.label + name);
            const int width = column.width;
            if (plain == reporter.rates.end()) {
                std::printf(" %*s %8s", width, "-", "-");
            } else {
                std::printf(" %*.0f %8.2f", width, plain->second / 1e6, engine->second / plain->second);
            }
        }
        std::printf("\n");
    }

    std::printf("\n%-24s %14s %14s\n", "1 MiB in cache, GB/s", "measure", "classify");
    for (const std::string& name : encodings) {
        std::printf("%-24s", name.c_str());
        for (const char* pass : {"Measure: ", "Classify: "}) {
            const auto rate = reporter.rates.find(pass + name);
            if (rate == reporter.rates.end()) {
                std::printf(" %14s", "-");
            } else {
                std::printf(" %14.1f", rate->second / 1e9);
            }
        }
        std::printf("\n");
    }
    return 0;
}
