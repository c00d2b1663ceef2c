#pragma once

#include "region_scanner.h"

#include <cstdint>
#include <vector>

// What the command line adds to the window program's pieces: dropping short ones and keeping
// some of the quiet around the rest. Frames are counted in the data chunk.
struct PieceRules {
    int32_t padBefore = 0;
    int32_t padAfter = 0;
    int32_t minLength = 0;
};

// End frame (exclusive) of a region; a negative count runs to `dataFrames`.
int64_t RegionEnd(const FrameRange& region, int64_t dataFrames);

// The pieces to write for the regions found. With all rules at 0 the regions come back
// unchanged, so the files are the window program's. Pieces shorter than minLength are dropped
// first; then each kept piece grows by its pads, never past the data and never into a kept
// neighbour: where the two pads of a gap do not both fit, the gap is shared in proportion to
// them. A region that runs to the end keeps its count of -1.
std::vector<FrameRange> PlanPieces(const std::vector<FrameRange>& regions, int64_t dataFrames,
                                   const PieceRules& rules);
