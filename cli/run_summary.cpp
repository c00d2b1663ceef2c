#include "run_summary.h"

#include "output_paths.h"

#include <cmath>
#include <cstdio>

namespace {

// Seconds at the precision a person reads them with: tenths when `scale` frames (the
// recording's length, for the durations shown beside it) make a second or more, else thousandths.
std::string Duration(int64_t frames, uint32_t sampleRate, int64_t scale) {
    char text[48];
    if (sampleRate == 0) {
        std::snprintf(text, sizeof text, "%lld frames", static_cast<long long>(frames));
    } else {
        std::snprintf(text, sizeof text, scale >= static_cast<int64_t>(sampleRate) ? "%.1f s" : "%.3f s",
                      static_cast<double>(frames) / sampleRate);
    }
    return text;
}

std::string Duration(int64_t frames, uint32_t sampleRate) {
    return Duration(frames, sampleRate, frames);
}

std::string Level(double decibels) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", decibels);
    return text;
}

// A threshold as it would be typed.
std::string Threshold(float decibels) {
    char text[32];
    std::snprintf(text, sizeof text, "%g dB", static_cast<double>(decibels));
    return text;
}

std::string Option(const char* name, double value) {
    char text[48];
    // + 0.0 makes a negative zero the zero it is typed as.
    std::snprintf(text, sizeof text, "%s %.0f", name, value + 0.0);
    return text;
}

bool Known(double decibels) {
    return std::isfinite(decibels);
}

// One piece from the first frame to the last: nothing in the recording was quiet for long
// enough to end it.
std::string WholeRecordingHint(const RunSummary& s) {
    const std::string threshold = "the end threshold " + Threshold(s.endDb);
    const std::string tryAuto = s.autoChoosesEnd ? "--auto or " : "";
    if (Known(s.quietDb) && s.quietDb > s.endDb) {
        // A threshold just above the quiet parts: the next whole dB, and one more for the noise
        // that rides on them.
        return "the quiet parts reach " + Level(s.quietDb) + ", above " + threshold + "; try " + tryAuto +
               Option("-e", std::ceil(s.quietDb) + 1.0);
    }
    if (Known(s.quietDb)) {
        return "the quiet parts reach " + Level(s.quietDb) + ", below " + threshold +
               ", but none lasts the end duration " + Duration(s.endLength, s.sampleRate) + "; try " +
               tryAuto + "a shorter -E";
    }
    return "nothing in it stays at or below " + threshold + " for the end duration " +
           Duration(s.endLength, s.sampleRate) + "; try " + (s.autoChoosesEnd ? "--auto, " : "") +
           "a higher -e or a shorter -E";
}

// A duration for -m: whole milliseconds, rounded down so that they are never more frames than
// `frames`; frames when the rate is not known.
std::string LengthOption(const char* name, int64_t frames, uint32_t sampleRate) {
    if (sampleRate == 0) {
        return std::string(name) + " " + std::to_string(frames);
    }
    return std::string(name) + " " + std::to_string(frames * 1000 / sampleRate) + "ms";
}

// No piece at all.
std::string NothingFoundHint(const RunSummary& s) {
    if (s.dropped > 0) {
        // No longer than the longest region, so that it is kept.
        return (s.dropped == 1 ? std::string("the one piece found is")
                               : "the " + std::to_string(s.dropped) + " pieces found are all") +
               " shorter than the minimum length; try " + LengthOption("-m", s.longestRegion, s.sampleRate);
    }
    if (s.peakDb == -HUGE_VAL) {
        return "every sample is zero";
    }
    const std::string threshold = "the start threshold " + Threshold(s.startDb);
    const std::string tryAuto = s.autoChoosesStart ? "--auto or " : "";
    const std::string quiet = Known(s.quietDb) ? " (the quiet parts reach " + Level(s.quietDb) + ")" : "";
    // Any one frame above the start threshold starts a piece unless a minimum of sound is asked
    // for: then the sound above it was too short, and a lower threshold alone may well find no
    // more of it.
    const bool minimum = s.minSound > 1;
    // And the piece it starts may be shorter than a minimum length.
    const std::string keepIt = s.minLength > 0 ? " -m 0" : "";
    if (Known(s.peakDb) && !s.startVaries && s.peakDb > s.startDb) {
        const std::string why = "the loudest frame reaches " + Level(s.peakDb) + ", above " + threshold +
                                ", but nothing stays above it for the minimum of sound " +
                                Duration(s.minSound, s.sampleRate);
        return minimum ? why + "; try --min-sound 0" + keepIt : why;
    }
    // Halfway between the quiet parts and the loudest frame, or a little below that frame: either
    // is below it, so that the frame starts a piece.
    std::string retry = "a lower -s";
    if (Known(s.peakDb)) {
        retry = Option("-s", Known(s.quietDb) && s.quietDb < s.peakDb ? std::floor((s.quietDb + s.peakDb) / 2)
                                                                      : std::floor(s.peakDb) - 6.0) +
                (minimum ? " --min-sound 0" : "") + keepIt;
    }
    if (s.startVaries && Known(s.peakDb)) {
        return "the start thresholds set for each sound started no piece; the loudest frame reaches " +
               Level(s.peakDb) + quiet + "; try " + retry;
    }
    const bool belowFullScale = Known(s.peakDb) ? s.peakDb <= 0.0 : !s.floatSamples;
    if (s.startDb > 0.0f && belowFullScale) {
        return threshold + " is above full scale (0 dB), which no sample here reaches; try " + tryAuto +
               retry;
    }
    if (Known(s.peakDb)) {
        return "the loudest frame reaches " + Level(s.peakDb) + ", no louder than " + threshold + quiet +
               "; try " + tryAuto + retry;
    }
    return "nothing rises above " + threshold + quiet + "; try " + tryAuto + retry;
}

} // namespace

bool WantsHint(const RunSummary& s) {
    return s.dataFrames > 0 && (s.pieces == 0 || (s.pieces == 1 && s.pieceFrames >= s.dataFrames));
}

std::string FormatRunSummary(const RunSummary& s) {
    std::string line = s.name + ": ";
    if (s.pieces == 0) {
        line += "no pieces in " + Duration(s.dataFrames, s.sampleRate);
    } else {
        line += std::to_string(s.pieces) + (s.pieces == 1 ? " piece, " : " pieces, ") +
                Duration(s.pieceFrames, s.sampleRate, s.dataFrames) + " of " +
                Duration(s.dataFrames, s.sampleRate);
        const std::string folder = FolderWithSeparator(s.folder);
        if (s.dryRun) {
            line += "; nothing written (dry run)";
        } else if (s.unwritten >= s.pieces) {
            line += ", none written";
        } else if (s.unwritten > 0) {
            line += ", " + std::to_string(s.pieces - s.unwritten) + " in " + folder + ", " +
                    std::to_string(s.unwritten) + " not written";
        } else {
            line += ", in " + folder;
        }
    }
    line += "\n";
    if (s.pieces == 0 && Known(s.roomToneDb)) {
        char level[32];
        std::snprintf(level, sizeof level, "%.0f dB", s.roomToneDb);
        line.insert(line.size() - 1, ": no sound above the room tone at " + std::string(level));
        return line + "  hint: give -s to cut it at a threshold of your own\n";
    }
    if (WantsHint(s)) {
        line += "  hint: " + (s.pieces == 1 ? WholeRecordingHint(s) : NothingFoundHint(s)) + "\n";
    }
    return line;
}
