/*
 * Drops the short regions, then widens the rest into the quiet around them. Dropping comes first,
 * so the room a short region took is free for the pads of its neighbours. The new bounds are
 * worked out from the unpadded ones in a first pass and turned back into ranges in a second.
 */
#include "piece_plan.h"

#include <algorithm>

int64_t RegionEnd(const FrameRange& region, int64_t dataFrames) {
    if (region.count < 0) {
        return std::max<int64_t>(dataFrames, region.start);
    }
    return static_cast<int64_t>(region.start) + region.count;
}

std::vector<FrameRange> PlanPieces(const std::vector<FrameRange>& regions, int64_t dataFrames,
                                   const PieceRules& rules) {
    std::vector<FrameRange> kept;
    for (const FrameRange& region : regions) {
        if (RegionEnd(region, dataFrames) - region.start >= rules.minLength) {
            kept.push_back(region);
        }
    }
    if (rules.padBefore <= 0 && rules.padAfter <= 0) {
        return kept;
    }

    // Work on [start, end) in 64 bits, from the unpadded neighbours, so one piece's pad never
    // depends on how much its neighbour already took.
    size_t count = kept.size();
    std::vector<int64_t> starts(count);
    std::vector<int64_t> ends(count);
    for (size_t i = 0; i < count; ++i) {
        int64_t start = kept[i].start;
        int64_t end = RegionEnd(kept[i], dataFrames);
        int64_t before = rules.padBefore;
        int64_t after = rules.padAfter;
        int64_t gapBefore = i == 0 ? start : start - RegionEnd(kept[i - 1], dataFrames);
        int64_t gapAfter = i + 1 == count ? static_cast<int64_t>(dataFrames) - end
                                          : static_cast<int64_t>(kept[i + 1].start) - end;
        // Regions that overlap, or that end past the data, give a negative gap; it counts as no
        // room.
        gapBefore = std::max<int64_t>(gapBefore, 0);
        gapAfter = std::max<int64_t>(gapAfter, 0);
        if (i == 0) {
            before = std::min(before, gapBefore);
        } else if (rules.padAfter + before > gapBefore) {
            // Both sides of a gap must round alike. With a gap of 5 and pads of 4 and 4, the piece
            // before takes 5 * 4 / 8 = 2 and this one the remaining 3, so no frame is used twice
            // or left over.
            int64_t neighbourShare = gapBefore * rules.padAfter / (rules.padAfter + before);
            before = gapBefore - neighbourShare;
        }
        if (i + 1 == count) {
            after = std::min(after, gapAfter);
        } else if (after + rules.padBefore > gapAfter) {
            after = gapAfter * after / (after + rules.padBefore);
        }
        starts[i] = start - before;
        ends[i] = end + after;
    }

    std::vector<FrameRange> padded(count);
    for (size_t i = 0; i < count; ++i) {
        padded[i].start = starts[i];
        // A negative count already means up to the end of the data, so such a piece is padded only
        // at its start.
        padded[i].count = kept[i].count < 0 ? kept[i].count : ends[i] - starts[i];
    }
    return padded;
}
