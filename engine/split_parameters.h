#pragma once

#include <cstdint>

// The four values that decide where a recording is cut. The defaults are the front ends': the
// window's boxes start with them and the command line takes them when nothing is given.
struct SplitParameters {
    // A piece starts at the first frame whose level is above this, in dB of full scale.
    float startDb = -84.0f;
    // Frames taken into a piece after its start before its end is looked for.
    int32_t startLength = 22050;
    // Frames at or below this level are quiet.
    float endDb = -84.0f;
    // Quiet frames that end a piece.
    int32_t endLength = 22050;
    // Frames above the start level that the first startLength frames of a piece must hold in
    // all; a start with fewer is no start. 0 or 1: one frame above the start level starts a piece.
    int32_t minSound = 0;
};
