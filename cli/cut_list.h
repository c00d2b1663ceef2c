#pragma once

#include "region_scanner.h"

#include <cstdint>
#include <string>
#include <vector>

// The cut list: one line per piece with its number, start frame, frame count (the real count
// for a piece that runs to the end), start and length in seconds. `prefix` begins every line
// (the input's name when several inputs are listed).
std::string FormatCutList(const std::vector<FrameRange>& pieces, int64_t dataFrames, uint32_t sampleRate,
                          const std::string& prefix);

// The pieces as a label track that Audacity imports: start, end and label separated by tabs,
// times in seconds. Each label is the piece's file name without ".wav", as the engine names the
// pieces of `fileName` (the input's file name, "take.wav") with numbers `digits` wide.
std::string FormatLabels(const std::vector<FrameRange>& pieces, int64_t dataFrames, uint32_t sampleRate,
                         const std::string& fileName, int digits);
