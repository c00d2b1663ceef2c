// score_detection: runs detection methods over the corpus of make_corpus and scores the
// boundaries they find against the truth. A found start (or end) is right when it lies within
// 50 ms of a true one that no closer found one took; true and false ones are summed over the
// whole corpus, starts and ends together, into F1 = 2TP / (2TP + FP + FN).
//
//   score_detection --corpus DIR --split PATH [--method NAME[=ARGS]]... [--per-take] [--grid]
//                   [--jobs N]
//
// A method is pelverin-split -n -q with ARGS, or "sox" (its silence effect, each piece it writes
// found in the take by its samples). Without --method the built-in list is scored; --method NAME
// alone picks one of that list.

#include "boundary_score.h"
#include "run_program.h"
#include "take_synth.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using takesynth::Span;

namespace {

// Turned into frames per take in Score, since takes may differ in sample rate: 2400 frames at
// 48000 Hz, 2205 at 44100 Hz.
constexpr double kToleranceSeconds = 0.05;

// One take as its truth file describes it. Positions are in sample frames, so they mean nothing
// without `sampleRate`; the soft lists repeat positions that `truth` also holds.
struct Take {
    std::string name;
    std::string wave;
    std::string description;
    std::string kind;
    std::string set;
    uint32_t sampleRate = 0;
    int64_t frames = 0;
    std::vector<Span> truth;
    // The true starts and ends that are soft (slower than 40 dB a second).
    std::vector<int64_t> softStarts;
    std::vector<int64_t> softEnds;
};

// With `sox` set, RunSox does the work with its own fixed arguments and `args` is not read;
// otherwise `args` go to the split program ahead of the wave path.
struct Method {
    std::string name;
    bool sox = false;
    std::vector<std::string> args;
};

// Splits on whitespace alone and knows no quoting, so an argument with a space in it cannot be
// written. "-s -40  -e -46" gives four words, and an empty text gives none.
std::vector<std::string> SplitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// The order here is the order of the rows and columns in the tables. The names are also what
// --method is compared with, character for character.
std::vector<Method> BuiltInMethods() {
    return {
        {"default", false, {}},
        {"no-auto", false, {"--no-auto"}},
        {"auto", false, {"--auto"}},
        {"fixed -60/-60", false, SplitWords("-s -60 -e -60 -S 0.1s -E 0.3s")},
        {"fixed -50/-56", false, SplitWords("-s -50 -e -56 -S 0.05s -E 0.3s")},
        {"fixed -40/-46", false, SplitWords("-s -40 -e -46 -S 0.05s -E 0.5s")},
        {"sox", true, {}},
    };
}

// Fills `takes` from the truth files in `dir`, or returns false after saying why. On true there is
// at least one take, which RunAll relies on when it divides by the number of takes.
bool LoadTakes(const fs::path& dir, std::vector<Take>& takes) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        // The suffix is 11 characters long; a file called just ".truth.json" has no take name
        // before it and is passed over.
        if (name.size() > 11 && name.compare(name.size() - 11, 11, ".truth.json") == 0) {
            files.push_back(entry.path());
        }
    }
    if (error || files.empty()) {
        std::fprintf(stderr, "score_detection: no takes in %s\n", dir.string().c_str());
        return false;
    }
    // A directory is listed in no particular order. Sorting keeps the rows, and the choice between
    // equal results, the same from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file);
        // The last argument turns parse exceptions off, so a file that is missing or malformed
        // comes back as a discarded value and is caught by the next test.
        const nlohmann::json truth = nlohmann::json::parse(in, nullptr, false);
        if (truth.is_discarded() || !truth.contains("sounds")) {
            std::fprintf(stderr, "score_detection: %s is not a truth file\n", file.string().c_str());
            return false;
        }
        Take take;
        take.name = truth.value("take", "");
        take.description = truth.value("description", "");
        take.kind = truth.value("kind", "");
        // A truth file that names no set counts as part of "first", which has its own column in
        // PrintTable.
        take.set = truth.value("set", "first");
        take.sampleRate = truth.value("sample_rate", 0u);
        take.frames = truth.value("frames", int64_t{0});
        take.wave = (dir / (take.name + ".wav")).string();
        for (const auto& sound : truth["sounds"]) {
            take.truth.push_back({sound.at("start").get<int64_t>(), sound.at("end").get<int64_t>()});
            // The position is taken from the span just pushed, so it equals the truth value
            // exactly; Score later looks soft boundaries up by equality.
            if (sound.value("soft_start", false)) {
                take.softStarts.push_back(take.truth.back().start);
            }
            if (sound.value("soft_end", false)) {
                take.softEnds.push_back(take.truth.back().end);
            }
        }
        takes.push_back(std::move(take));
    }
    return true;
}

// Leaves `found` alone and fills `error` on failure. Any exit status other than 0 is a failure,
// even if the program printed a cut list first.
bool RunSplit(const std::string& split, const Method& method, const Take& take, std::vector<Span>& found,
              std::string& error) {
    std::vector<std::string> argv = {split, "-n", "-q"};
    argv.insert(argv.end(), method.args.begin(), method.args.end());
    argv.push_back(take.wave);
    std::string output;
    std::string errors;
    const int status = RunProgram(argv, &output, &errors);
    if (status != 0) {
        // Only the first line of the program's messages is kept, so that the report stays on one
        // line. Without a newline, find gives npos and substr takes the whole text.
        error = "exit status " + std::to_string(status) + ": " + errors.substr(0, errors.find('\n'));
        return false;
    }
    found = detection::ParseCutList(output);
    return true;
}

// sox writes pieces of audio rather than positions, so the spans have to be recovered: run it into
// a temporary folder, then look for each piece's samples in the take. On failure `found` may
// already hold some spans; RunAll discards them.
bool RunSox(const Take& take, std::vector<Span>& found, std::string& error) {
    char pattern[] = "/tmp/pelverin-detection-XXXXXX";
    // mkdtemp writes the real name over the X's in `pattern`, so `dir` can only be built after it.
    if (mkdtemp(pattern) == nullptr) {
        error = "cannot make a temporary folder";
        return false;
    }
    const fs::path dir = pattern;
    const std::string out = (dir / "piece.wav").string();
    std::string errors;
    // -D turns off dither, which would add noise to the samples and spoil the search for them in
    // the take. The newfile and restart effects make sox begin a new numbered output at each
    // silence and go on to the end of the input.
    const int status = RunProgram({"sox", "-D", "-V1", take.wave, out, "silence", "1", "0.1", "1%", "1",
                                   "0.5", "1%", ":", "newfile", ":", "restart"},
                                  nullptr, &errors);
    bool ok = status == 0;
    if (!ok) {
        error = "sox: exit status " + std::to_string(status) + ": " + errors.substr(0, errors.find('\n'));
    }
    // From here on a failure only clears `ok` instead of returning, so that the folder is removed
    // on every path below.
    std::vector<fs::path> pieces;
    std::error_code fsError;
    for (const auto& entry : fs::directory_iterator(dir, fsError)) {
        pieces.push_back(entry.path());
    }
    // The numbers that sox puts in the file names give the order in time, which the moving search
    // position below depends on.
    std::sort(pieces.begin(), pieces.end());
    takesynth::WaveSamples input;
    if (ok && !takesynth::ReadWave(take.wave, input, error)) {
        ok = false;
    }
    // Each search begins where the last located piece ended. Without this, a sound that occurs
    // twice with the same samples would be found at its first place both times.
    int64_t from = 0;
    for (const fs::path& path : pieces) {
        if (!ok) {
            break;
        }
        takesynth::WaveSamples piece;
        if (!takesynth::ReadWave(path.string(), piece, error)) {
            ok = false;
            break;
        }
        // An empty piece has no samples to look for and would add a span of no length.
        if (piece.Frames() == 0) {
            continue;
        }
        const int64_t at = detection::LocatePiece(input, piece, from);
        // A piece that is not found is reported and left out, but the take is not failed. `from`
        // stays where it was, so the next piece is searched for from the same point.
        if (at < 0) {
            std::fprintf(stderr, "score_detection: sox piece %s of %s not found in the take\n",
                         path.filename().string().c_str(), take.name.c_str());
            continue;
        }
        // The end is exclusive: a piece of 4800 frames found at 48000 gives 48000 to 52800, and
        // the next search starts at 52800.
        found.push_back({at, at + piece.Frames()});
        from = at + piece.Frames();
    }
    fs::remove_all(dir, fsError);
    return ok;
}

using detection::Counts;
using detection::Matching;

// The outcome of one method on one take. Counts are stored, not ratios, so that they can be added
// up over takes; the matchings are kept for the lists in PrintPerTake.
struct TakeScore {
    Counts starts;
    Counts ends;
    Matching startMatching;
    Matching endMatching;
    size_t found = 0;
    bool failed = false;
    // Soft boundaries of the truth, and how many of them were found.
    int64_t soft = 0;
    int64_t softFound = 0;

    Counts Both() const {
        Counts both = starts;
        both += ends;
        return both;
    }
};

// Starts and ends are matched apart from each other, so a found start can never be credited to a
// true end. An empty `found` is valid input and is how a failed run is scored.
TakeScore Score(const Take& take, const std::vector<Span>& found) {
    const auto tolerance = static_cast<int64_t>(std::llround(kToleranceSeconds * take.sampleRate));
    std::vector<int64_t> foundStarts, foundEnds, trueStarts, trueEnds;
    for (const Span& span : found) {
        foundStarts.push_back(span.start);
        foundEnds.push_back(span.end);
    }
    for (const Span& span : take.truth) {
        trueStarts.push_back(span.start);
        trueEnds.push_back(span.end);
    }
    TakeScore score;
    score.found = found.size();
    score.startMatching = detection::MatchBoundaries(foundStarts, trueStarts, tolerance);
    score.endMatching = detection::MatchBoundaries(foundEnds, trueEnds, tolerance);
    score.starts = detection::CountsOf(score.startMatching);
    score.ends = detection::CountsOf(score.endMatching);
    // Counts the soft boundaries that are absent from the missed list. With soft starts at 48000
    // and 96000 and only 48000 missed, the result is 1. Starts must be looked up in the start
    // matching and ends in the end matching, as the two share no positions.
    const auto softFound = [&](const std::vector<int64_t>& soft, const Matching& matching) {
        int64_t hits = 0;
        for (int64_t frame : soft) {
            hits += std::find(matching.missed.begin(), matching.missed.end(), frame) == matching.missed.end()
                        ? 1
                        : 0;
        }
        return hits;
    };
    score.soft = static_cast<int64_t>(take.softStarts.size() + take.softEnds.size());
    score.softFound =
        softFound(take.softStarts, score.startMatching) + softFound(take.softEnds, score.endMatching);
    return score;
}

// Runs every method on every take, `jobs` at a time: scores[method][take].
std::vector<std::vector<TakeScore>> RunAll(const std::string& split, const std::vector<Method>& methods,
                                           const std::vector<Take>& takes, int jobs) {
    // Every cell exists before the threads start. Each task writes one cell of its own and nothing
    // is resized, so the scores need no lock.
    std::vector<std::vector<TakeScore>> scores(methods.size(), std::vector<TakeScore>(takes.size()));
    std::atomic<size_t> next{0};
    std::mutex reportLock;
    std::map<size_t, int> failures;
    const size_t total = methods.size() * takes.size();
    const auto work = [&] {
        // The atomic counter gives each task number to exactly one thread, and a thread that
        // finishes early simply takes the next. Numbers run through all takes of one method before
        // the next method: with 20 takes, task 45 is method 2 on take 5.
        for (size_t task = next++; task < total; task = next++) {
            const size_t m = task / takes.size();
            const size_t t = task % takes.size();
            std::vector<Span> found;
            std::string error;
            const bool ok = methods[m].sox ? RunSox(takes[t], found, error)
                                           : RunSplit(split, methods[m], takes[t], found, error);
            // Spans gathered before a failure are dropped, so a method that broke off halfway gets
            // no credit for them.
            scores[m][t] = Score(takes[t], ok ? found : std::vector<Span>{});
            // Has to follow the assignment above, which replaces the whole score, this flag
            // included.
            scores[m][t].failed = !ok;
            if (!ok) {
                // Guards `failures` and keeps the test for the first failure together with its
                // message.
                std::lock_guard<std::mutex> lock(reportLock);
                // One message per method: a method that fails, fails on every take.
                if (failures[m]++ == 0) {
                    std::fprintf(stderr, "score_detection: %s failed on %s: %s\n", methods[m].name.c_str(),
                                 takes[t].name.c_str(), error.c_str());
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < jobs; ++i) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // All threads have been joined, so the map is read without the lock. A single failure was
    // already reported in full above.
    for (const auto& [m, count] : failures) {
        if (count > 1) {
            std::fprintf(stderr,
                         "score_detection: %s failed on %d takes in all (scored as finding nothing)\n",
                         methods[m].name.c_str(), count);
        }
    }
    return scores;
}

// Sums of counts over takes. Ratios are worked out from the sums, so a take weighs as much as it
// has boundaries. With 9 TP and 1 FP in one take and 1 FN in another, the pooled F1 is 18 / 20 =
// 0.9, where the mean of the two would be 0.47.
struct Totals {
    Counts starts;
    Counts ends;
    int64_t found = 0;
    int64_t truth = 0;
    int64_t soft = 0;
    int64_t softFound = 0;

    Counts Both() const {
        Counts both = starts;
        both += ends;
        return both;
    }
};

// The totals over the takes that `keep` keeps (all of them without it).
template <typename Keep>
Totals Sum(const std::vector<TakeScore>& scores, const std::vector<Take>& takes, Keep keep) {
    // `scores` is one method's row and runs parallel to `takes`: index t must mean the same take
    // in both.
    Totals totals;
    for (size_t t = 0; t < scores.size(); ++t) {
        if (!keep(takes[t])) {
            continue;
        }
        totals.soft += scores[t].soft;
        totals.softFound += scores[t].softFound;
        totals.starts += scores[t].starts;
        totals.ends += scores[t].ends;
        totals.found += static_cast<int64_t>(scores[t].found);
        totals.truth += static_cast<int64_t>(takes[t].truth.size());
    }
    return totals;
}

Totals Sum(const std::vector<TakeScore>& scores, const std::vector<Take>& takes) {
    return Sum(scores, takes, [](const Take&) { return true; });
}

// The sox text repeats the effect arguments in RunSox by hand and has to be changed along with
// them.
std::string Describe(const Method& method) {
    if (method.sox) {
        return "sox silence 1 0.1 1% 1 0.5 1% : newfile : restart";
    }
    std::string text;
    for (const std::string& arg : method.args) {
        text += (text.empty() ? "" : " ") + arg;
    }
    return text.empty() ? "(no options)" : text;
}

// Prints one row per method over the whole corpus, then F1 by kind of take, then what each method
// name stands for. Needs at least one method, as the table by kind reads scores[0].
void PrintTable(const std::vector<Method>& methods, const std::vector<std::vector<TakeScore>>& scores,
                const std::vector<Take>& takes) {
    std::printf("%-16s %6s %10s %7s %9s %7s %7s %7s %7s %7s\n", "method", "F1", "precision", "recall",
                "start F1", "end F1", "soft R", "pieces", "sounds", "first");
    for (size_t m = 0; m < methods.size(); ++m) {
        const Totals totals = Sum(scores[m], takes);
        const Counts both = totals.Both();
        // The same scores, summed again over the takes of the "first" set only, for the last
        // column.
        const Totals first = Sum(scores[m], takes, [](const Take& take) { return take.set == "first"; });
        std::printf("%-16s %6.3f %10.3f %7.3f %9.3f %7.3f %7.3f %7lld %7lld %7.3f\n", methods[m].name.c_str(),
                    both.F1(), both.Precision(), both.Recall(), totals.starts.F1(), totals.ends.F1(),
                    Counts::Ratio(totals.softFound, totals.soft), static_cast<long long>(totals.found),
                    static_cast<long long>(totals.truth), first.Both().F1());
    }
    std::printf("\n");
    // F1 for each kind of take, each method a column.
    std::vector<std::string> kinds;
    // Kinds are collected in order of first appearance, which follows the sorted truth files. With
    // a single kind the second table would only repeat the first, so it is left out.
    for (const Take& take : takes) {
        if (std::find(kinds.begin(), kinds.end(), take.kind) == kinds.end()) {
            kinds.push_back(take.kind);
        }
    }
    if (kinds.size() > 1) {
        std::printf("F1 by kind of take (takes, sounds):\n%-18s", "kind");
        for (const Method& method : methods) {
            // Names are cut to eight characters to fit the columns: "fixed -60/-60" shows as
            // "fixed -6". The list at the end gives them in full.
            std::printf(" %8.8s", method.name.c_str());
        }
        std::printf("\n");
        for (const std::string& kind : kinds) {
            const auto ofKind = [&](const Take& take) { return take.kind == kind; };
            const size_t count = static_cast<size_t>(std::count_if(takes.begin(), takes.end(), ofKind));
            // Only the number of true sounds is used from this, and that depends on the takes
            // alone, so any method's row would do.
            const Totals totals0 = Sum(scores[0], takes, ofKind);
            char label[64];
            std::snprintf(label, sizeof label, "%s (%zu, %lld)", kind.c_str(), count,
                          static_cast<long long>(totals0.truth));
            std::printf("%-18s", label);
            for (size_t m = 0; m < methods.size(); ++m) {
                std::printf(" %8.3f", Sum(scores[m], takes, ofKind).Both().F1());
            }
            std::printf("\n");
        }
        std::printf("\n");
    }
    for (const Method& method : methods) {
        std::printf("  %-16s %s\n", method.name.c_str(), Describe(method).c_str());
    }
}

// Seconds of each position, and with `offsets` the nearest found one's distance in ms.
std::string Times(const std::vector<int64_t>& frames, uint32_t sampleRate,
                  const std::vector<int64_t>* offsets) {
    std::string text;
    char number[64];
    for (size_t i = 0; i < frames.size(); ++i) {
        std::snprintf(number, sizeof number, " %.3f", static_cast<double>(frames[i]) / sampleRate);
        text += number;
        // `offsets` runs parallel to `frames`. kNoneFound marks a boundary with no found one to
        // measure from, which is printed without a distance. At 48000 Hz, frame 72000 with an
        // offset of 3360 prints as " 1.500(+70)".
        if (offsets && (*offsets)[i] != detection::kNoneFound) {
            std::snprintf(number, sizeof number, "(%+.0f)",
                          1000.0 * static_cast<double>((*offsets)[i]) / sampleRate);
            text += number;
        }
    }
    return text;
}

// Lists what went wrong in each take, to follow up the totals of PrintTable. The matchings stored
// in the scores are printed as they are; nothing is matched again here.
void PrintPerTake(const std::vector<Method>& methods, const std::vector<std::vector<TakeScore>>& scores,
                  const std::vector<Take>& takes) {
    for (size_t m = 0; m < methods.size(); ++m) {
        std::printf("\n%s: %s\n", methods[m].name.c_str(), Describe(methods[m]).c_str());
        std::printf(
            "  (boundaries in seconds; after a missed one, in ms, where the nearest found one lies)\n");
        std::printf("  %-10s %6s %5s %5s %5s %7s %7s\n", "take", "F1", "TP", "FP", "FN", "pieces", "sounds");
        for (size_t t = 0; t < takes.size(); ++t) {
            const TakeScore& score = scores[m][t];
            const Counts both = score.Both();
            std::printf("  %-10s %6.3f %5lld %5lld %5lld %7zu %7zu%s\n", takes[t].name.c_str(), both.F1(),
                        static_cast<long long>(both.tp), static_cast<long long>(both.fp),
                        static_cast<long long>(both.fn), score.found, takes[t].truth.size(),
                        score.failed ? "  (failed: scored as finding nothing)" : "");
            const uint32_t rate = takes[t].sampleRate;
            // Prints nothing for an empty list, so a take without errors takes up one line.
            const auto list = [&](const char* what, const std::vector<int64_t>& frames,
                                  const std::vector<int64_t>* offsets) {
                if (!frames.empty()) {
                    std::printf("  %18s%s\n", what, Times(frames, rate, offsets).c_str());
                }
            };
            list("missed starts", score.startMatching.missed, &score.startMatching.missedBy);
            list("missed ends", score.endMatching.missed, &score.endMatching.missedBy);
            // False boundaries get no distance, since the offsets belong to the missed ones.
            list("false starts", score.startMatching.extra, nullptr);
            list("false ends", score.endMatching.extra, nullptr);
        }
    }
}

// A grid of fixed settings: start level, the end level at or below it, the two durations.
std::vector<Method> GridMethods() {
    std::vector<Method> methods;
    char name[80];
    for (int start = -84; start <= -30; start += 6) {
        for (int below : {0, 6, 12, 18}) {
            for (const char* endLength : {"0.2s", "0.3s", "0.5s", "0.8s"}) {
                for (const char* startLength : {"1", "0.1s"}) {
                    const int end = start - below;
                    std::snprintf(name, sizeof name, "%d/%d/%s/%s", start, end, startLength, endLength);
                    methods.push_back({name,
                                       false,
                                       {"-s", std::to_string(start), "-e", std::to_string(end), "-S",
                                        startLength, "-E", endLength}});
                }
            }
        }
    }
    return methods;
}

// Shows how far one fixed setting gets over the corpus, and how far a setting picked for each take
// would get with the truth known. Both `methods` and `takes` must have at least one entry.
void PrintGrid(const std::vector<Method>& methods, const std::vector<std::vector<TakeScore>>& scores,
               const std::vector<Take>& takes) {
    std::vector<size_t> order(methods.size());
    // F1 is worked out once per setting, so that the sort does not sum over all takes at every
    // comparison.
    std::vector<double> f1(methods.size());
    for (size_t m = 0; m < methods.size(); ++m) {
        order[m] = m;
        f1[m] = Sum(scores[m], takes).Both().F1();
    }
    // Sorts indices, so `methods` and `scores` keep their shared order. Being stable, it leaves
    // settings of equal F1 in grid order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return f1[a] > f1[b]; });
    std::printf("\n%zu fixed settings (-s/-e/-S/-E); the best ten over the whole corpus:\n", methods.size());
    std::printf("  %-26s %6s %10s %7s %9s %7s\n", "setting", "F1", "precision", "recall", "start F1",
                "end F1");
    for (size_t i = 0; i < std::min<size_t>(10, order.size()); ++i) {
        const Totals totals = Sum(scores[order[i]], takes);
        const Counts both = totals.Both();
        std::printf("  %-26s %6.3f %10.3f %7.3f %9.3f %7.3f\n", methods[order[i]].name.c_str(), both.F1(),
                    both.Precision(), both.Recall(), totals.starts.F1(), totals.ends.F1());
    }
    const size_t best = order.front();
    std::printf("\nthe best setting for each take (F1 there, and under %s):\n", methods[best].name.c_str());
    Counts oracle;
    for (size_t t = 0; t < takes.size(); ++t) {
        size_t own = 0;
        // Only a strictly better F1 replaces the choice, so among equals the earliest setting of
        // the grid is named.
        for (size_t m = 1; m < methods.size(); ++m) {
            if (scores[m][t].Both().F1() > scores[own][t].Both().F1()) {
                own = m;
            }
        }
        // The counts at each take's own best setting are pooled as in Sum, so the last line can be
        // compared with the table above.
        oracle += scores[own][t].Both();
        std::printf("  %-10s %-26s %6.3f %6.3f  %s\n", takes[t].name.c_str(), methods[own].name.c_str(),
                    scores[own][t].Both().F1(), scores[best][t].Both().F1(), takes[t].description.c_str());
    }
    std::printf("\neach take at its own best setting: F1 %.3f (precision %.3f, recall %.3f)\n", oracle.F1(),
                oracle.Precision(), oracle.Recall());
}

// Help that was asked for goes to standard output with status 0; a wrong command line gets the
// same text on standard error with status 2.
int Usage(bool asked) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: score_detection --corpus DIR --split PATH [--method NAME[=ARGS]]... [--per-take] "
                 "[--grid] [--jobs N]\n");
    return asked ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string corpus;
    std::string split;
    std::vector<Method> methods;
    bool perTake = false;
    bool grid = false;
    // hardware_concurrency may return 0 when the number is unknown, which becomes 1 job; 16 cores
    // are held to 8. --jobs can go beyond that limit.
    int jobs = static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    const std::vector<Method> builtIn = BuiltInMethods();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value option that comes last on the line matches none of the branches below and ends
        // in the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--corpus" && hasValue) {
            corpus = argv[++i];
        } else if (arg == "--split" && hasValue) {
            split = argv[++i];
        } else if (arg == "--jobs" && hasValue) {
            // atoi gives 0 for text that is no number. At least one thread is needed, or RunAll
            // would return scores that no run had filled in.
            jobs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--per-take") {
            perTake = true;
        } else if (arg == "--grid") {
            grid = true;
        } else if (arg == "--method" && hasValue) {
            const std::string value = argv[++i];
            // The first '=' ends the name, so ARGS may contain more of them. "loud=-s -40 -e -46"
            // becomes the method "loud" with four arguments. A method given this way always runs
            // the split program, even if it is called "sox".
            const size_t equals = value.find('=');
            if (equals != std::string::npos) {
                methods.push_back({value.substr(0, equals), false, SplitWords(value.substr(equals + 1))});
                continue;
            }
            const auto known = std::find_if(builtIn.begin(), builtIn.end(),
                                            [&](const Method& method) { return method.name == value; });
            if (known == builtIn.end()) {
                std::fprintf(stderr, "score_detection: no method called %s; give it as NAME=ARGS\n",
                             value.c_str());
                return 2;
            }
            methods.push_back(*known);
        } else {
            return Usage(arg == "--help" || arg == "-h");
        }
    }
    if (corpus.empty() || split.empty()) {
        return Usage(false);
    }
    std::vector<Take> takes;
    if (!LoadTakes(corpus, takes)) {
        return 1;
    }
    if (grid) {
        const std::vector<Method> settings = GridMethods();
        PrintGrid(settings, RunAll(split, settings, takes, jobs), takes);
        // --grid alone ends here; with --method the named methods are scored as well, after the
        // grid.
        if (methods.empty()) {
            return 0;
        }
        std::printf("\n");
    }
    // Filled in only now, because the grid branch above needs to know whether any method was
    // named.
    if (methods.empty()) {
        methods = builtIn;
    }
    int64_t sounds = 0;
    for (const Take& take : takes) {
        sounds += static_cast<int64_t>(take.truth.size());
    }
    std::printf("%zu takes, %lld sounds; boundaries within %.0f ms of the truth count\n\n", takes.size(),
                static_cast<long long>(sounds), kToleranceSeconds * 1000);
    const auto scores = RunAll(split, methods, takes, jobs);
    PrintTable(methods, scores, takes);
    if (perTake) {
        PrintPerTake(methods, scores, takes);
    }
    return 0;
}
