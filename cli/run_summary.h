#pragma once

#include <cstdint>
#include <limits>
#include <string>

// What one input came to, for the line that ends its part of a run.
struct RunSummary {
    std::string name; // the input as it was given
    int64_t pieces = 0;
    int64_t pieceFrames = 0; // frames in all pieces together
    int64_t dataFrames = 0;
    uint32_t sampleRate = 0;
    // Where the pieces went, as the user gave it or as it was chosen; empty when none were to be
    // written.
    std::string folder;
    bool dryRun = false;
    // Pieces that could not be written (each already reported).
    int64_t unwritten = 0;
    // Regions found but dropped as shorter than the minimum length.
    int64_t dropped = 0;
    // The frames of the longest region found, kept or not.
    int64_t longestRegion = 0;
    // Regions shorter than this many frames are dropped.
    int64_t minLength = 0;

    // The detection values the input was cut with.
    float startDb = 0.0f;
    float endDb = 0.0f;
    int64_t endLength = 0;
    // Frames above the start threshold a start must hold (0 or 1: any one frame above it starts).
    int64_t minSound = 0;
    // Whether the start threshold was set for each sound; startDb is then the one for the whole.
    bool startVaries = false;
    // Whether --auto would choose that threshold from the levels, which this run did not.
    bool autoChoosesStart = false;
    bool autoChoosesEnd = false;
    // Float samples can be louder than full scale; integer ones never are.
    bool floatSamples = false;

    // The level of the quiet parts as detection sees them, and of the loudest frame, in dB;
    // NaN when not measured.
    double quietDb = std::numeric_limits<double>::quiet_NaN();
    double peakDb = std::numeric_limits<double>::quiet_NaN();
    // When the choice found nothing above the room tone: its level in dB; else NaN.
    double roomToneDb = std::numeric_limits<double>::quiet_NaN();
};

// Whether the result is one that is almost never meant, which the summary gives a hint for: one
// piece that is the whole recording, or none.
bool WantsHint(const RunSummary& summary);

// "take.wav: 5 pieces, 18.4 s of 24.7 s, in wav/", with a line more that says what to try when
// the result is one that is almost never meant: one piece that is the whole recording, or none.
// A value it suggests is never the one the run had, and where the detection rule tells, one that
// gives another result: a start threshold below the loudest frame, with no minimum of sound or
// length where one was asked for, starts a piece and keeps it; a minimum length no longer than
// the longest piece found keeps that. Every line ends in '\n'.
std::string FormatRunSummary(const RunSummary& summary);
