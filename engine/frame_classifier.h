#pragma once

#include "sample_decoding.h"

#include <cstdint>

// Which of up to 64 consecutive frames open a region (level above the start level), are quiet
// (below the end level) and are loud (above the end level): bit i stands for frame i.
struct FrameMasks {
    uint64_t opens = 0;
    uint64_t quiet = 0;
    uint64_t loud = 0;
};

// What the vector paths compare with: the levels, and for layouts whose level is a nondecreasing
// function of an integer magnitude (the key) the smallest keys that open, that are not quiet and
// that are loud, with which comparing integers decides exactly what comparing levels would.
struct ClassifierLimits {
    float startLevel = 0;
    float endLevel = 0;
    int32_t openKey = 0;
    int32_t notQuietKey = 0;
    int32_t loudKey = 0;
    int64_t frameBytes = 0;
};

// Classifies the first whole groups of `count` frames into `masks`; returns how many it took.
using GroupClassifier = int (*)(const uint8_t* frames, int count, const ClassifierLimits& limits,
                                FrameMasks& masks);

// Tells frames against the two levels a block at a time, as the scanner needs them. Classify
// takes whole groups of frames at once with SSE2 where the compiler has it; ClassifyEachFrame
// takes the levels of FrameLevel one by one. Both give the same masks for every input, which the
// tests hold them to.
class FrameClassifier {
public:
    FrameClassifier(const SampleLayout& layout, float startLevel, float endLevel);

    // The masks a caller needs; those it leaves out come back 0, and cost nothing.
    enum class Tests { All, Opens, QuietAndLoud };

    // `count` frames (1 to 64) at `frames`, every byte of which is there.
    FrameMasks Classify(const uint8_t* frames, int count, Tests tests = Tests::All) const;
    // The same from FrameLevel, which reads no more than the first 8 bytes of a frame.
    FrameMasks ClassifyEachFrame(const uint8_t* frames, int count) const;

private:
    template <bool Opens, bool QuietAndLoud> FrameMasks ClassifyAs(const uint8_t* frames, int count) const;

    SampleLayout layout_;
    ClassifierLimits limits_;
    // The vector path of the layout for Opens, QuietAndLoud and All, chosen when the classifier
    // is built; none where there is no vector path, and the frames are taken one by one.
    GroupClassifier paths_[3] = {};
};
