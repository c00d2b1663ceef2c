/*
 * Renders planned pieces as text in two forms, fixed-width columns and tab-separated labels, and
 * leaves the printing to the caller. Both number the pieces from 1 in the order given.
 */
#include "cut_list.h"

#include "piece_plan.h"
#include "piece_name.h"

#include <cstdio>

namespace {

double Seconds(int64_t frames, uint32_t sampleRate) {
    return sampleRate == 0 ? 0.0 : static_cast<double>(frames) / static_cast<double>(sampleRate);
}

} // namespace

std::string FormatCutList(const std::vector<FrameRange>& pieces, int64_t dataFrames, uint32_t sampleRate,
                          const std::string& prefix) {
    std::string list;
    int number = 1;
    for (const FrameRange& piece : pieces) {
        // The count comes from the resolved end, since a piece may be stored as running to the end
        // of the data: start 44100 and end 66150 give 22050 frames, 0.500000 s at 44100 Hz.
        int64_t count = RegionEnd(piece, dataFrames) - piece.start;
        char line[160];
        std::snprintf(line, sizeof line, "%3d %10lld %10lld %12.6f %12.6f\n", number,
                      static_cast<long long>(piece.start), static_cast<long long>(count),
                      Seconds(piece.start, sampleRate), Seconds(count, sampleRate));
        list += prefix;
        list += line;
        ++number;
    }
    return list;
}

std::string FormatLabels(const std::vector<FrameRange>& pieces, int64_t dataFrames, uint32_t sampleRate,
                         const std::string& fileName, int digits) {
    std::string track;
    int number = 1;
    for (const FrameRange& piece : pieces) {
        char times[80];
        std::snprintf(times, sizeof times, "%.6f\t%.6f\t", Seconds(piece.start, sampleRate),
                      Seconds(RegionEnd(piece, dataFrames), sampleRate));
        track += times;
        // The piece's file name without ".wav".
        const std::string name = PieceName(fileName, number, digits);
        // Cutting four characters relies on PieceName ending its names in ".wav".
        track += name.substr(0, name.size() - 4) + "\n";
        ++number;
    }
    return track;
}
