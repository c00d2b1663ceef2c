// The room's floors and the pause counts are found from each second's windows sorted once and
// from the windows bucketed by level; each must give what the plain definition gives, to the bit,
// with ties, digital silence, infinities and windows left out at either end, on one thread and
// spread over several.
#include "level_constants.h"
#include "level_pauses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace levels;

// The value of the rank Quantile takes, by a full sort.
float SortedRank(std::vector<float> values, double fraction) {
    std::sort(values.begin(), values.end());
    // The index is the fraction of the count rounded down, held to the last value: four values at
    // 0.5 give index 2, the upper of the middle two, with no averaging. An empty list would wrap
    // `size() - 1` round, so callers check for that first.
    return values[std::min(values.size() - 1,
                           static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// Each second gets one floor, taken from the windows up to kFloorReachSeconds seconds either side
// of it that also lie in [from, to) and are strictly over `lowest`. Sorting afresh for each second
// is slow but leaves nothing to get wrong.
std::vector<float> PlainLocalFloors(const std::vector<float>& db, size_t second, float lowest, size_t from,
                                    size_t to) {
    // Rounded up, so a last part of a second has its own block: 57 windows at 100 a second make
    // one block, and no windows make none.
    const size_t blocks = (db.size() + second - 1) / second;
    std::vector<float> floors(blocks, kLowestFloorDb);
    for (size_t b = 0; b < blocks; ++b) {
        // The indices are unsigned: without the test, the first blocks would wrap round to a huge
        // start and find no windows.
        const size_t near = b >= kFloorReachSeconds ? (b - kFloorReachSeconds) * second : 0;
        const size_t far = std::min(db.size(), (b + kFloorReachSeconds + 1) * second);
        std::vector<float> around;
        for (size_t i = std::max(near, from); i < std::min(far, to); ++i) {
            if (db[i] > lowest) {
                around.push_back(db[i]);
            }
        }
        // A block with no window left keeps kLowestFloorDb, which is also the least a found floor
        // may be.
        if (!around.empty()) {
            floors[b] = std::max(SortedRank(around, kFloorFraction), kLowestFloorDb);
        }
    }
    return floors;
}

// The middle one of the floors found around each second, one second either side. Blocks without a
// usable window are left out, and if none has one the result is NaN. Unlike the local floors,
// these are not held up to kLowestFloorDb.
float PlainTypicalFloor(const std::vector<float>& db, size_t second, bool silenceInside) {
    const size_t blocks = (db.size() + second - 1) / second;
    std::vector<float> quietest;
    for (size_t b = 0; b < blocks; ++b) {
        std::vector<float> around;
        for (size_t i = b > 0 ? (b - 1) * second : 0; i < std::min(db.size(), (b + 2) * second); ++i) {
            if (db[i] > kSilenceDb || silenceInside) {
                around.push_back(db[i]);
            }
        }
        if (!around.empty()) {
            quietest.push_back(SortedRank(around, kFloorFraction));
        }
    }
    return quietest.empty() ? std::numeric_limits<float>::quiet_NaN() : SortedRank(quietest, 0.5);
}

// Runs of at least `length` at or below each level, counted afresh at each.
std::vector<size_t> PlainPauseCounts(const std::vector<float>& db, size_t length,
                                     const std::vector<float>& grid) {
    std::vector<size_t> counts;
    for (float level : grid) {
        size_t runs = 0;
        size_t run = 0;
        for (float value : db) {
            run = value <= level ? run + 1 : 0;
            // Counted at the moment a run reaches `length`, so a longer run still counts once: 0,
            // 0, 30, 0, 0, 0 at level 0 and length 2 gives two. `length` must be at least 1, as a
            // broken run is reset to 0 and would match it.
            runs += run == length ? 1 : 0;
        }
        counts.push_back(runs);
    }
    return counts;
}

// Stricter than == in telling 0.0 from -0.0, and looser in taking any NaN as equal to any other,
// which an empty take needs.
bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

struct Take {
    const char* name;
    size_t windows;
    size_t second;
    // Levels rounded to this many dB, for ties (0: none).
    float roundDb;
    // Parts of digital silence and of infinite level, out of 100.
    int silence;
    int infinite;
};

std::vector<float> MakeLevels(const Take& take, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-90.0f, 0.0f);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<float> db;
    // Both numbers are drawn for every window, even where the level is then replaced, so the parts
    // of silence and infinity don't shift the levels of later windows.
    for (size_t i = 0; i < take.windows; ++i) {
        const int draw = percent(random);
        float value = level(random);
        if (take.roundDb > 0) {
            value = std::round(value / take.roundDb) * take.roundDb;
        }
        // With 5 parts of silence and 40 infinite, draws 0 to 4 give silence, 5 to 44 infinity and
        // the rest a level.
        db.push_back(draw < take.silence                   ? kSilenceDb
                     : draw < take.silence + take.infinite ? std::numeric_limits<float>::infinity()
                                                           : value);
    }
    return db;
}

// Window counts that don't divide by the second leave a short last block: 7001 windows at 7 a
// second end in a block of one.
const Take kTakes[] = {
    {"empty", 0, 100, 0, 0, 0},
    {"one window", 1, 100, 0, 0, 0},
    {"short of a second", 57, 100, 0, 10, 0},
    {"minutes", 30000, 100, 0, 20, 0},
    {"parts of uneven seconds", 41000, 97, 0.5f, 10, 0},
    {"ties", 20000, 100, 3.0f, 10, 0},
    {"mostly silence", 8000, 100, 1.0f, 90, 0},
    {"infinities", 6000, 50, 0, 5, 40},
    {"one window a second", 500, 1, 0.5f, 30, 0},
    {"odd seconds", 7001, 7, 0, 15, 1},
};

TEST(LevelOrder, FloorsAsTheirDefinition) {
    for (const Take& take : kTakes) {
        SCOPED_TRACE(take.name);
        const std::vector<float> db = MakeLevels(take, 11);
        const size_t n = db.size();
        // In turn: digital silence left out, since only windows over `lowest` count; silence let
        // in; both ends cut off with a higher limit; and an empty range, where every block must
        // fall back to the lowest floor.
        const struct {
            float lowest;
            size_t from, to;
        } spans[] = {{kSilenceDb, 0, n},
                     {kSilenceDb - 1.0f, 0, n},
                     {-50.0f, n / 3, n - n / 5},
                     {kSilenceDb, n / 2, n / 2}};
        PartThreads threads(5);
        for (const auto& span : spans) {
            const std::vector<float> plain =
                PlainLocalFloors(db, take.second, span.lowest, span.from, span.to);
            for (PartThreads* spread : {static_cast<PartThreads*>(nullptr), &threads}) {
                const std::vector<float> floors =
                    LocalFloors(db, take.second, span.lowest, span.from, span.to, spread);
                ASSERT_EQ(floors.size(), plain.size());
                for (size_t b = 0; b < floors.size(); ++b) {
                    EXPECT_TRUE(SameBits(floors[b], plain[b]))
                        << "block " << b << " from " << span.from << (spread ? " on threads" : "");
                }
            }
        }
        for (bool inside : {false, true}) {
            EXPECT_TRUE(
                SameBits(TypicalFloor(db, take.second, inside), PlainTypicalFloor(db, take.second, inside)));
        }
    }
}

TEST(LevelOrder, PauseCountsAsTheirDefinition) {
    for (const Take& take : kTakes) {
        SCOPED_TRACE(take.name);
        std::vector<float> db = MakeLevels(take, 5);
        // Relative levels reach under digital silence too.
        for (size_t i = 0; i < db.size(); i += 97) {
            db[i] = -250.0f;
        }
        // max_element on an empty take returns the end, which must not be read.
        const float highest = db.empty() ? kSilenceDb : *std::max_element(db.begin(), db.end());
        // The highest level may be infinite, so it is capped at 0 dB for the grid. In the fixed
        // grid, levels from 0 up take in every finite window, and only infinite ones still break a
        // run.
        const std::vector<std::vector<float>> grids = {
            LevelGrid(db, std::min(highest, 0.0f)), LevelGrid(db, -40.0f), {-1, 0, 1, 20, 30}, {kSilenceDb}};
        PartThreads threads(5);
        for (const std::vector<float>& grid : grids) {
            for (size_t length : {1, 3, 26}) {
                const std::vector<size_t> plain = PlainPauseCounts(db, length, grid);
                EXPECT_EQ(PauseCounts(db, length, grid), plain) << "length " << length;
                // Compared with the plain counts again, not with the result on one thread, so each
                // way stands on its own.
                EXPECT_EQ(PauseCounts(db, length, grid, &threads), plain)
                    << "length " << length << " on threads";
            }
        }
    }
}

} // namespace
