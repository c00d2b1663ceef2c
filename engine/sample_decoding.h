#pragma once

#include "sample_key.h"
#include "sample_layout.h"

#include <cstdint>

// How the bytes of a frame become a level, in every encoding: one sample's value, a frame's
// level, the integer magnitude (the key) that some levels grow with, the loudest level of a
// block, and levels in dB both ways. The scan and the measure decode through these alone, so that
// both read a frame alike.

// Levels in dB of full scale. A level of digital silence has no dB value; it is kept as this.
constexpr float kSilenceDb = -200.0f;

// The signed value of one sample in [-1, 1] (NaN for a float that is not a number); its
// absolute value is the sample's level.
float SampleValue(const uint8_t* sample, SampleEncoding encoding);

// The level that detection compares with the thresholds: the first channel's, or with exactly
// two channels the mean of both, in single precision.
float FrameLevel(const uint8_t* frame, const SampleLayout& layout);

// The level of every frame whose key is `key` (in stereo the sum of both samples' keys): what
// FrameLevel gives for such a frame, for every layout but 24-bit stereo, whose mean of two
// levels is not a function of the keys' sum.
float KeyLevel(int32_t key, SampleEncoding encoding, bool stereo);

// Whether FrameLevel of the layout is KeyLevel of its frames' keys.
bool LevelsFollowKeys(const SampleLayout& layout);

// The loudest FrameLevel of `count` whole frames; a level that is not a number, or infinite, is
// no level at all and is left out (0 when there is none). Reads whole groups of frames at once
// with SSE2 where the compiler has it; LoudestLevelEachFrame takes FrameLevel frame by frame, and
// both give the same for every input.
float LoudestLevel(const uint8_t* frames, int64_t count, const SampleLayout& layout);
float LoudestLevelEachFrame(const uint8_t* frames, int64_t count, const SampleLayout& layout);

// The linear level of a threshold in dB, as detection takes it: the division in single
// precision, the power in double, rounded to single precision.
float LinearLevel(float decibels);

// A linear level in dB, kSilenceDb for 0 (and for what is not a positive number).
float LevelDb(float level);
