#pragma once

#include <cstdint>

// One region of sound, in sample frames of the data chunk.
struct RegionInfo {
    int32_t startFrame = 0;
    // A negative count (detection stores -1) means: to the end of the data chunk.
    int32_t frameCount = 0;
};
