#include "level_pauses.h"

#include "level_constants.h"
#include "level_parallel.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace levels {

float Quantile(std::vector<float>& values, double fraction) {
    if (values.empty()) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const size_t rank =
        std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
    return values[rank];
}

void SlidingMaxima(const std::vector<float>& values, size_t first, size_t last, size_t width,
                   std::vector<float>& out) {
    // Indices whose values decrease from the oldest to the newest, in a ring that holds a window
    // and the one coming in.
    size_t capacity = 1;
    while (capacity < width + 1) {
        capacity <<= 1;
    }
    const size_t mask = capacity - 1;
    std::vector<size_t> ring(capacity);
    size_t oldest = 0;
    size_t end = 0;
    for (size_t i = first; i < last; ++i) {
        while (end != oldest && values[ring[(end - 1) & mask]] <= values[i]) {
            --end;
        }
        ring[end++ & mask] = i;
        if (ring[oldest & mask] + width <= i) {
            ++oldest;
        }
        if (i + 1 >= first + width) {
            out.push_back(values[ring[oldest & mask]]);
        }
    }
}

float PeakOf(const std::vector<float>& db, size_t first, size_t last) {
    return first < last ? *std::max_element(db.begin() + static_cast<std::ptrdiff_t>(first),
                                            db.begin() + static_cast<std::ptrdiff_t>(last))
                        : kSilenceDb;
}

std::vector<float> LevelGrid(const std::vector<float>& db, float peakDb) {
    std::vector<float> grid{kSilenceDb};
    float lowest = peakDb;
    for (float level : db) {
        if (level > kSilenceDb) {
            lowest = std::min(lowest, level);
        }
    }
    for (float level = std::floor(lowest / kGridStepDb) * kGridStepDb; level <= peakDb;
         level += kGridStepDb) {
        grid.push_back(level);
    }
    return grid;
}

namespace {

// The first level of `grid` (ascending, in steps of kGridStepDb after the first) at or above
// `value`, grid.size() for none: the step it lands on, then the neighbours for rounding.
size_t LevelIndex(const std::vector<float>& grid, float value) {
    if (grid.empty() || value <= grid[0]) {
        return 0;
    }
    const size_t levels = grid.size();
    size_t t = levels;
    const double steps =
        (static_cast<double>(value) - grid[std::min<size_t>(1, levels - 1)]) * (1.0 / kGridStepDb);
    if (!(steps >= 0.0)) {
        t = 1;
    } else if (steps < static_cast<double>(levels)) {
        t = std::min(levels, 1 + static_cast<size_t>(steps));
    }
    while (t > 1 && grid[t - 1] >= value) {
        --t;
    }
    while (t < levels && grid[t] < value) {
        ++t;
    }
    return t;
}

} // namespace

// A run of at least `length` at or below a level starts at i where the values [i, i + length)
// are all at or below it and the one before is above it: at the levels from the largest of those
// up to, not including, the one before. Each start adds one over its span of the grid.
std::vector<size_t> PauseCounts(const std::vector<float>& db, size_t length, const std::vector<float>& grid,
                                PartThreads* threads) {
    const size_t levels = grid.size();
    const size_t width = std::max<size_t>(length, 1);
    std::vector<int64_t> change(levels + 1, 0);
    if (db.size() >= width) {
        // The starts are counted in parts, each into changes of its own, which add up to the same.
        const size_t starts = db.size() - width + 1;
        std::mutex changeMutex;
        ForEachPart(threads, starts, kWindowsPerPart, [&](size_t first, size_t last) {
            std::vector<int64_t> own(levels + 1, 0);
            std::vector<float> largest;
            largest.reserve(last - first);
            SlidingMaxima(db, first, last + width - 1, width, largest);
            for (size_t i = first; i < last; ++i) {
                const float runLargest = largest[i - first];
                // No level is under the one before and at or over these.
                if (i > 0 && !(db[i - 1] > runLargest)) {
                    continue;
                }
                const size_t from = LevelIndex(grid, runLargest);
                const size_t to = i == 0 ? levels : LevelIndex(grid, db[i - 1]);
                if (from < to) {
                    ++own[from];
                    --own[to];
                }
            }
            std::lock_guard<std::mutex> lock(changeMutex);
            for (size_t t = 0; t <= levels; ++t) {
                change[t] += own[t];
            }
        });
    }
    std::vector<size_t> counts;
    counts.reserve(levels);
    int64_t runs = 0;
    for (size_t t = 0; t < levels; ++t) {
        runs += change[t];
        counts.push_back(static_cast<size_t>(runs));
    }
    return counts;
}

// Digital silence at the start or the end of the recording, before the room tone fades in or
// after it has faded out, is not the room: only digital silence between sounds is. That is a run
// of it as long as a pause: a fade's first steps out of silence may round a few windows to
// nothing.
DigitalSilence FindDigitalSilence(const std::vector<float>& db, size_t pauseWindows) {
    DigitalSilence silence;
    while (silence.lead < db.size() && db[silence.lead] <= kSilenceDb) {
        ++silence.lead;
    }
    silence.trail = db.size();
    while (silence.trail > silence.lead && db[silence.trail - 1] <= kSilenceDb) {
        --silence.trail;
    }
    for (size_t i = silence.lead, run = 0; i < silence.trail && !silence.inside; ++i) {
        run = db[i] <= kSilenceDb ? run + 1 : 0;
        silence.inside = run >= pauseWindows;
    }
    return silence;
}

namespace {

// The values of each block of `second` windows that lie in [from, to) and that `keep` takes,
// each block's ascending, one block after another.
struct SortedBlocks {
    std::vector<float> values;
    // Where each block starts in `values`, and its end after the last.
    std::vector<size_t> starts;
};

template <typename Keep>
SortedBlocks SortBlocks(const std::vector<float>& db, size_t second, size_t from, size_t to, Keep keep,
                        PartThreads* threads) {
    const size_t blocks = (db.size() + second - 1) / second;
    const auto windowsOf = [&](size_t b) {
        return std::pair<size_t, size_t>{std::max(b * second, from),
                                         std::min({db.size(), (b + 1) * second, to})};
    };
    SortedBlocks sorted;
    // How many each block keeps first, so that the blocks can be filled and sorted apart.
    sorted.starts.assign(blocks + 1, 0);
    const size_t blocksPerPart = std::max<size_t>(1, kWindowsPerPart / std::max<size_t>(second, 1));
    ForEachPart(threads, blocks, blocksPerPart, [&](size_t first, size_t last) {
        for (size_t b = first; b < last; ++b) {
            const auto [start, end] = windowsOf(b);
            for (size_t i = start; i < end; ++i) {
                sorted.starts[b + 1] += keep(db[i]) ? 1 : 0;
            }
        }
    });
    for (size_t b = 0; b < blocks; ++b) {
        sorted.starts[b + 1] += sorted.starts[b];
    }
    sorted.values.resize(sorted.starts[blocks]);
    ForEachPart(threads, blocks, blocksPerPart, [&](size_t first, size_t last) {
        for (size_t b = first; b < last; ++b) {
            const auto [start, end] = windowsOf(b);
            float* into = sorted.values.data() + sorted.starts[b];
            for (size_t i = start; i < end; ++i) {
                if (keep(db[i])) {
                    *into++ = db[i];
                }
            }
            std::sort(sorted.values.begin() + static_cast<std::ptrdiff_t>(sorted.starts[b]),
                      sorted.values.begin() + static_cast<std::ptrdiff_t>(sorted.starts[b + 1]));
        }
    });
    return sorted;
}

// What Quantile gives for the values of the blocks [first, last) together, at least one: the
// value of its rank, taken from the fronts of the blocks in turn. `heads` and `fronts` are room
// to work in.
float QuantileOfBlocks(const SortedBlocks& sorted, size_t first, size_t last, double fraction,
                       std::vector<size_t>& heads, std::vector<float>& fronts) {
    const size_t count = sorted.starts[last] - sorted.starts[first];
    const size_t rank = std::min(count - 1, static_cast<size_t>(fraction * static_cast<double>(count)));
    constexpr float kNone = std::numeric_limits<float>::infinity();
    const auto frontOf = [&](size_t k) {
        return heads[k] < sorted.starts[first + k + 1] ? sorted.values[heads[k]] : kNone;
    };
    heads.assign(sorted.starts.begin() + static_cast<std::ptrdiff_t>(first),
                 sorted.starts.begin() + static_cast<std::ptrdiff_t>(last));
    fronts.resize(heads.size());
    for (size_t k = 0; k < heads.size(); ++k) {
        fronts[k] = frontOf(k);
    }
    for (size_t taken = 0;; ++taken) {
        size_t least = 0;
        for (size_t k = 1; k < fronts.size(); ++k) {
            least = fronts[k] < fronts[least] ? k : least;
        }
        // All that is left is as large (an empty block's front stands for nothing left).
        if (taken == rank || fronts[least] == kNone) {
            return fronts[least];
        }
        ++heads[least];
        fronts[least] = frontOf(least);
    }
}

} // namespace

namespace {

std::vector<float> FloorsOf(const SortedBlocks& sorted, size_t second, PartThreads* threads) {
    const size_t blocks = sorted.starts.size() - 1;
    std::vector<float> floors(blocks, kLowestFloorDb);
    const size_t blocksPerPart = std::max<size_t>(1, kWindowsPerPart / std::max<size_t>(second, 1));
    ForEachPart(threads, blocks, blocksPerPart, [&](size_t first, size_t last) {
        std::vector<size_t> heads;
        std::vector<float> fronts;
        for (size_t b = first; b < last; ++b) {
            const size_t near = b >= kFloorReachSeconds ? b - kFloorReachSeconds : 0;
            const size_t far = std::min(blocks, b + kFloorReachSeconds + 1);
            if (sorted.starts[far] > sorted.starts[near]) {
                floors[b] = std::max(QuantileOfBlocks(sorted, near, far, kFloorFraction, heads, fronts),
                                     kLowestFloorDb);
            }
        }
    });
    return floors;
}

float TypicalOf(const SortedBlocks& sorted) {
    const size_t blocks = sorted.starts.size() - 1;
    std::vector<float> quietest;
    std::vector<size_t> heads;
    std::vector<float> fronts;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t near = b > 0 ? b - 1 : 0;
        const size_t far = std::min(blocks, b + 2);
        if (sorted.starts[far] > sorted.starts[near]) {
            quietest.push_back(QuantileOfBlocks(sorted, near, far, kFloorFraction, heads, fronts));
        }
    }
    return Quantile(quietest, 0.5);
}

SortedBlocks AboveLowest(const std::vector<float>& db, size_t second, float lowest, size_t from, size_t to,
                         PartThreads* threads) {
    return SortBlocks(
        db, second, from, to, [lowest](float level) { return level > lowest; }, threads);
}

} // namespace

std::vector<float> LocalFloors(const std::vector<float>& db, size_t second, float lowest, size_t from,
                               size_t to, PartThreads* threads) {
    return FloorsOf(AboveLowest(db, second, lowest, from, to, threads), second, threads);
}

// From the second before and after each only, so that a fade in a short recording does not
// outweigh it.
float TypicalFloor(const std::vector<float>& db, size_t second, bool silenceInside) {
    return TypicalOf(SortBlocks(
        db, second, 0, db.size(),
        [silenceInside](float level) { return level > kSilenceDb || silenceInside; }, nullptr));
}

namespace {

// A room tone that fades in after digital silence (or from far under the floor), or fades out
// at the end: up to where it reaches 6 dB under the typical floor it sets no floor, and no
// pause is counted in it. It joins the first or last pause.
void LeaveOutFades(const std::vector<float>& db, const DigitalSilence& silence, RoomFloor& floor) {
    const float typicalFloor = floor.typicalDb;
    if (silence.inside || std::isnan(typicalFloor) || !(typicalFloor > kLowestFloorDb + kFadeBelowFloorDb)) {
        return;
    }
    const float arrived = typicalFloor - kFadeBelowFloorDb / 2;
    const float faded = typicalFloor - 2 * kFadeBelowFloorDb;
    size_t& countFrom = floor.countFrom;
    size_t& countTo = floor.countTo;
    if (silence.lead > 0 || (silence.lead < db.size() && db[silence.lead] < faded)) {
        for (countFrom = silence.lead; countFrom < silence.trail && db[countFrom] < arrived; ++countFrom) {
        }
    }
    if (silence.trail < db.size() || (silence.trail > countFrom && db[silence.trail - 1] < faded)) {
        for (countTo = silence.trail; countTo > countFrom && db[countTo - 1] < arrived; --countTo) {
        }
    }
}

} // namespace

// Each window's level above the floor around it, so that a floor that drifts along the
// recording lies flat: the quietest twentieth of the windows within six seconds. Digital
// silence, and a room tone still fading in or out (more than 12 dB under the floor of most of
// the recording), set no floor: the room is measured where it is.
RoomFloor FindFloor(const std::vector<float>& db, size_t second, size_t pauseWindows, PartThreads* threads) {
    const DigitalSilence silence = FindDigitalSilence(db, pauseWindows);
    RoomFloor floor;
    floor.countTo = db.size();
    // Digital silence between sounds is the quiet part itself, and is measured as it always was.
    const SortedBlocks sorted =
        AboveLowest(db, second, silence.inside ? kSilenceDb - 1.0f : kSilenceDb, 0, db.size(), threads);
    std::vector<float> floors = FloorsOf(sorted, second, threads);
    // The typical floor takes the same windows, unless digital silence is inside and some lie
    // under it.
    const bool same = !silence.inside || sorted.values.size() == db.size();
    floor.typicalDb = same ? TypicalOf(sorted) : TypicalFloor(db, second, silence.inside);
    LeaveOutFades(db, silence, floor);
    if (floor.countFrom > 0 || floor.countTo < db.size()) {
        floors = LocalFloors(db, second, kSilenceDb, floor.countFrom, floor.countTo, threads);
    }
    floor.relative.resize(db.size());
    std::mutex highestMutex;
    const size_t blocksPerPart = std::max<size_t>(1, kWindowsPerPart / std::max<size_t>(second, 1));
    ForEachPart(threads, floors.size(), blocksPerPart, [&](size_t first, size_t last) {
        float highest = kSilenceDb;
        for (size_t b = first; b < last; ++b) {
            for (size_t i = b * second; i < std::min(db.size(), (b + 1) * second); ++i) {
                floor.relative[i] = db[i] <= kSilenceDb && !silence.inside ? kSilenceDb : db[i] - floors[b];
                highest = std::max(highest, floor.relative[i]);
            }
        }
        std::lock_guard<std::mutex> lock(highestMutex);
        floor.highest = std::max(floor.highest, highest);
    });
    return floor;
}

// Counted at every level, the stretches a pause must outlast, in a row at or below a level above
// the floor, rise in number from none below the floor to every pause, then stay until the level
// reaches into the sound. The pauses are those found where it stops rising.
std::optional<float> SettledCeiling(const RoomFloor& floor, size_t pauseWindows, PartThreads* threads) {
    // A copy only where fades are left out.
    const bool whole = floor.countFrom == 0 && floor.countTo == floor.relative.size();
    std::vector<float> part;
    if (!whole) {
        part.assign(floor.relative.begin() + static_cast<std::ptrdiff_t>(floor.countFrom),
                    floor.relative.begin() + static_cast<std::ptrdiff_t>(floor.countTo));
    }
    const std::vector<float>& counted = whole ? floor.relative : part;
    const std::vector<float> grid = LevelGrid(counted, floor.highest);
    const std::vector<size_t> counts = PauseCounts(counted, pauseWindows, grid, threads);
    const size_t lookAhead = static_cast<size_t>(kSettleDb / kGridStepDb);
    for (size_t t = 0; t < grid.size() && grid[t] <= floor.highest - kFloorDepthDb; ++t) {
        if (counts[t] == 0) {
            continue;
        }
        size_t ahead = 0;
        for (size_t u = t + 1; u < grid.size() && u <= t + lookAhead; ++u) {
            ahead = std::max(ahead, counts[u]);
        }
        if (counts[t] >= ahead) {
            return grid[t] + kSettleDb;
        }
    }
    return std::nullopt;
}

FoundPauses FindPauses(const std::vector<float>& db, const RoomFloor& floor, float ceiling,
                       size_t pauseWindows, PartThreads* threads) {
    FoundPauses found;
    // The runs first, with the stretch of each that the room's level is taken from and where its
    // holds go, so that the pauses can be measured apart.
    struct Run {
        size_t from, to, holdsAt;
    };
    std::vector<Run> runs;
    size_t holdCount = 0;
    size_t runStart = 0;
    for (size_t i = 0; i <= db.size(); ++i) {
        if (i < db.size() && floor.relative[i] <= ceiling) {
            continue;
        }
        if (i - runStart >= pauseWindows) {
            // The room's level in it, not the fade's.
            size_t from = std::max(runStart, floor.countFrom);
            size_t to = std::min(i, floor.countTo);
            if (to < from + pauseWindows) {
                from = runStart;
                to = i;
            }
            runs.push_back({from, to, holdCount});
            holdCount += to - from - pauseWindows + 1;
            // One level after the sound before and before the next, until a burst joins two.
            found.pauses.push_back({runStart, i, 0.0f, 0.0f});
        }
        runStart = i + 1;
    }
    std::vector<float> holds(holdCount);
    ForEachPart(threads, runs.size(), kRunsPerPart, [&](size_t first, size_t last) {
        std::vector<float> own;
        for (size_t k = first; k < last; ++k) {
            own.clear();
            SlidingMaxima(db, runs[k].from, runs[k].to, pauseWindows, own);
            std::copy(own.begin(), own.end(), holds.begin() + static_cast<std::ptrdiff_t>(runs[k].holdsAt));
            // A long tail or the reverb of the sound before rides on the first part of a
            // pause: where its later half is quieter, that is the room.
            std::vector<float> late(own.begin() + static_cast<std::ptrdiff_t>(own.size() / 2), own.end());
            const float level = std::min(Quantile(own, kQuietFraction), Quantile(late, kQuietFraction));
            found.pauses[k].afterSoundDb = level;
            found.pauses[k].beforeSoundDb = level;
        }
    });
    found.quietDb = Quantile(holds, kQuietFraction);
    return found;
}

} // namespace levels
