/*
 * Checks the closing report of a run: one line on what was cut, and a hint when the result is the
 * whole recording or nothing. Take, Whole and Nothing build summaries for the three outcomes, and
 * the tables change single fields of them to reach one wording at a time. The last test reads the
 * suggested options back out of the hint and applies them to a small model of the detection rule.
 * Wording and options are therefore tied together: Follow must understand the phrases that
 * FormatRunSummary writes.
 */
#include "run_summary.h"

#include "output_paths.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// 44.1 kHz: a take of 24.7 s, what a 5-piece cut of it keeps, as in the examples users see.
RunSummary Take() {
    // The measured levels are left unset here. Cases that need quietDb or peakDb fill them in, and
    // the others test the hints for unknown levels.
    RunSummary s;
    s.name = "take.wav";
    s.sampleRate = 44100;
    s.dataFrames = 1089270; // 24.7 s
    s.pieces = 5;
    s.pieceFrames = 811440; // 18.4 s
    s.folder = "wav/";
    s.startDb = -84.0f;
    s.endDb = -84.0f;
    // Half a second at 44100 Hz, shown as "0.500 s" in the hints about pauses.
    s.endLength = 22050;
    return s;
}

// One piece from the first frame to the last.
RunSummary Whole() {
    // One piece is not enough to count as the whole recording; its frames must also equal those of
    // the data.
    RunSummary s = Take();
    s.pieces = 1;
    s.pieceFrames = s.dataFrames;
    return s;
}

RunSummary Nothing() {
    RunSummary s = Take();
    s.pieces = 0;
    s.pieceFrames = 0;
    s.folder.clear();
    s.startDb = -48.0f;
    return s;
}

} // namespace

TEST(RunSummaryTest, OneLineOfWhatWasCutAndWhereItWent) {
    struct Case {
        const char* what;
        RunSummary summary;
        std::string line;
    };
    std::vector<Case> cases;
    cases.push_back({"five pieces", Take(), "take.wav: 5 pieces, 18.4 s of 24.7 s, in wav/\n"});
    RunSummary one = Take();
    one.pieces = 1;
    // The separator is added for display, while "wav/" above already has one and gets no second.
    one.folder = "out";
    cases.push_back({"one, in a folder given without its separator", one,
                     std::string("take.wav: 1 piece, 18.4 s of 24.7 s, in out") + kPathSeparator + "\n"});
    RunSummary dry = Take();
    dry.dryRun = true;
    dry.folder.clear();
    cases.push_back({"dry run", dry, "take.wav: 5 pieces, 18.4 s of 24.7 s; nothing written (dry run)\n"});
    RunSummary some = Take();
    // Two of the five are missing, so the line reports 3 in the folder. When all five are missing,
    // the folder is not named at all.
    some.unwritten = 2;
    cases.push_back(
        {"some not written", some, "take.wav: 5 pieces, 18.4 s of 24.7 s, 3 in wav/, 2 not written\n"});
    RunSummary none = Take();
    none.unwritten = 5;
    cases.push_back({"none written", none, "take.wav: 5 pieces, 18.4 s of 24.7 s, none written\n"});
    RunSummary brief = Take();
    // 7500 / 8000 is 0.9375 s and 5000 / 8000 is 0.625 s. Times under a second get three decimals,
    // where one would blur them to 0.9 and 0.6.
    brief.dataFrames = 7500;
    brief.pieceFrames = 5000;
    brief.sampleRate = 8000;
    cases.push_back({"under a second", brief, "take.wav: 5 pieces, 0.625 s of 0.938 s, in wav/\n"});
    RunSummary noRate = Take();
    // Without a rate there is nothing to divide by, so lengths are given in frames.
    noRate.sampleRate = 0;
    cases.push_back(
        {"no sample rate", noRate, "take.wav: 5 pieces, 811440 frames of 1089270 frames, in wav/\n"});
    RunSummary empty = Nothing();
    empty.dataFrames = 0;
    cases.push_back({"no frames: nothing to hint at", empty, "take.wav: no pieces in 0.000 s\n"});
    for (const Case& c : cases) {
        EXPECT_EQ(FormatRunSummary(c.summary), c.line) << c.what;
    }
}

TEST(RunSummaryTest, AWholeRecordingOrNothingSaysWhatToTry) {
    struct Case {
        const char* what;
        RunSummary summary;
        std::string hint;
    };
    std::vector<Case> cases;

    RunSummary noisy = Whole();
    // The suggestion must lie above the measured level: -58 is a whole number of dB above -59.4,
    // while -60 would leave the quiet parts too loud again.
    noisy.quietDb = -59.4;
    cases.push_back({"quiet parts above the end threshold", noisy,
                     "the quiet parts reach -59.4 dB, above the end threshold -84 dB; try -e -58"});
    noisy.autoChoosesEnd = true;
    cases.push_back({"and --no-auto", noisy,
                     "the quiet parts reach -59.4 dB, above the end threshold -84 dB; try --auto or -e -58"});
    RunSummary shortPauses = Whole();
    // Here the level is low enough already, so raising -e would be the wrong advice and the
    // duration is what has to change.
    shortPauses.quietDb = -91.0;
    cases.push_back({"quiet enough, pauses too short", shortPauses,
                     "the quiet parts reach -91.0 dB, below the end threshold -84 dB, but none lasts the end "
                     "duration 0.500 s; try a shorter -E"});
    RunSummary unmeasured = Whole();
    unmeasured.autoChoosesEnd = true;
    cases.push_back(
        {"levels unknown", unmeasured,
         "nothing in it stays at or below the end threshold -84 dB for the end duration 0.500 s; try "
         "--auto, a higher -e or a shorter -E"});

    RunSummary dropped = Nothing();
    dropped.dropped = 3;
    // Rounded down on purpose: 250 ms are 11025 frames, which the longest region of 11049 reaches.
    // 251 ms would be 11069 frames and drop it again.
    dropped.longestRegion = 11049; // 250.5 ms
    cases.push_back({"all too short", dropped,
                     "the 3 pieces found are all shorter than the minimum length; try -m 250ms"});
    // The suggestion is now in frames and can name the length exactly.
    dropped.sampleRate = 0;
    cases.push_back({"all too short, rate unknown", dropped,
                     "the 3 pieces found are all shorter than the minimum length; try -m 11049"});
    RunSummary click = Nothing();
    click.peakDb = -3.0;
    click.quietDb = -19.0;
    click.startDb = -11.0f;
    // 88 / 44100 is 0.001995 s, shown as 0.002 s.
    click.minSound = 88;
    cases.push_back({"a click above the start threshold, shorter than the minimum of sound", click,
                     "the loudest frame reaches -3.0 dB, above the start threshold -11 dB, but nothing stays "
                     "above it for the minimum of sound 0.002 s; try --min-sound 0"});
    // A minimum of one frame holds nothing back, so lowering it to 0 would change nothing and the
    // hint ends without a suggestion.
    click.minSound = 1;
    cases.push_back({"above the threshold and no minimum: nothing to suggest", click,
                     "the loudest frame reaches -3.0 dB, above the start threshold -11 dB, but nothing stays "
                     "above it for the minimum of sound 0.000 s"});
    click.minSound = 88;
    // Two things are in the way now, the threshold above the peak and the minimum of sound, so the
    // hint has to name both options. -11 is the midpoint of -3 and -19.
    click.startDb = -1.0f;
    cases.push_back({"a click below the start threshold, with a minimum of sound", click,
                     "the loudest frame reaches -3.0 dB, no louder than the start threshold -1 dB (the quiet "
                     "parts reach -19.0 dB); try -s -11 --min-sound 0"});
    // The fixed threshold of -30 lies below the peak but was not the one in use, so the hint must
    // not quote it.
    click.startVaries = true;
    click.startDb = -30.0f;
    cases.push_back(
        {"thresholds set for each sound", click,
         "the start thresholds set for each sound started no piece; the loudest frame reaches -3.0 "
         "dB (the quiet parts reach -19.0 dB); try -s -11 --min-sound 0"});
    RunSummary faint = Nothing();
    faint.peakDb = -70.2;
    // The midpoint of -70.2 and -90.1 is -80.15, and the next whole number below it is -81.
    faint.quietDb = -90.1;
    cases.push_back(
        {"start threshold above the loudest frame", faint,
         "the loudest frame reaches -70.2 dB, no louder than the start threshold -48 dB (the quiet "
         "parts reach -90.1 dB); try -s -81"});
    // With no quiet level there is no midpoint to take, so the suggestion rests on the peak alone:
    // -77 lies 6.8 dB below it.
    faint.quietDb = NAN;
    faint.autoChoosesStart = true;
    cases.push_back(
        {"without the quiet level", faint,
         "the loudest frame reaches -70.2 dB, no louder than the start threshold -48 dB; try --auto "
         "or -s -77"});
    RunSummary aboveFullScale = Nothing();
    // Integer samples cannot pass 0 dB, so the reason is certain even though the peak is unknown.
    aboveFullScale.startDb = 6.0f;
    cases.push_back(
        {"positive threshold, integer samples", aboveFullScale,
         "the start threshold 6 dB is above full scale (0 dB), which no sample here reaches; try a "
         "lower -s"});
    aboveFullScale.floatSamples = true;
    cases.push_back({"float samples can be louder than full scale", aboveFullScale,
                     "nothing rises above the start threshold 6 dB; try a lower -s"});
    // The known peak shows that these float samples stay below full scale too, so the firmer
    // wording returns. The midpoint of -3 and -60 is -31.5, rounded down to -32.
    aboveFullScale.peakDb = -3.0;
    aboveFullScale.quietDb = -60.0;
    cases.push_back(
        {"float samples that are not", aboveFullScale,
         "the start threshold 6 dB is above full scale (0 dB), which no sample here reaches; try -s "
         "-32"});
    RunSummary silent = Nothing();
    // The level of a zero sample is minus infinity. No threshold could find a piece in it, so
    // nothing is suggested.
    silent.peakDb = -HUGE_VAL;
    cases.push_back({"digital silence", silent, "every sample is zero"});

    for (const Case& c : cases) {
        const std::string text = FormatRunSummary(c.summary);
        const size_t hint = text.find("\n  hint: ");
        ASSERT_NE(hint, std::string::npos) << c.what << ": " << text;
        // The marker is 9 characters long with its line break, so the comparison starts at the
        // hint's own text.
        EXPECT_EQ(text.substr(hint + 9), c.hint + "\n") << c.what;
        EXPECT_EQ(text.find('\n'), hint) << c.what; // the summary itself stays one line
    }
    // One piece that leaves something out is what splitting is for.
    RunSummary most = Whole();
    // A single frame left out is enough to make the hint disappear.
    most.pieceFrames -= 1;
    EXPECT_EQ(FormatRunSummary(most).find("hint"), std::string::npos);
}

namespace {

// What a hint's "try" suggests, applied to the run it was given for.
struct Retry {
    bool suggested = false;
    float startDb;
    int64_t minSound;
    int64_t minLength;
};

// Starts from the settings of the run and changes those the hint gives a value for. Advice without
// a number, such as "try a lower -s", leaves suggested false, because no value can be read after
// the option.
Retry Follow(const std::string& hint, const RunSummary& s, int64_t minLength) {
    Retry retry{false, s.startDb, s.minSound, minLength};
    const size_t at = hint.find("; try ");
    if (at == std::string::npos) {
        return retry;
    }
    std::istringstream words(hint.substr(at + 6));
    // Words that are no known option, such as "or" and "--auto", match no branch and are passed
    // over.
    for (std::string word; words >> word;) {
        std::string value;
        if (word == "-s" && words >> value) {
            retry.startDb = std::stof(value);
            retry.suggested = true;
        } else if (word == "--min-sound" && words >> value) {
            retry.minSound = std::stoll(value);
            retry.suggested = true;
        } else if (word == "-m" && words >> value) {
            // std::stod stops at the unit, so "250ms" gives 250, and 250 * 44.1 is 11025 frames. A
            // number without the unit is a count of frames already.
            retry.minLength = std::lround(
                std::stod(value) * (value.find("ms") != std::string::npos ? s.sampleRate / 1000.0 : 1.0));
            retry.suggested = true;
        }
    }
    return retry;
}

} // namespace

TEST(RunSummaryTest, AHintNeverSuggestsWhatGivesNoPieceAgain) {
    // The detection rule, as far as the levels tell it: the loudest frame, above a fixed start
    // threshold, starts a piece when no minimum of sound holds it back; the piece is kept when it
    // is no shorter than the minimum length. `longest` is that piece's length.
    const auto findsPieces = [](double peakDb, float startDb, int64_t minSound, int64_t minLength,
                                int64_t longest) {
        // A minimum of 0 or 1 frame is met by a single loud frame, hence the comparison with 1.
        return peakDb > startDb && minSound <= 1 && longest >= minLength;
    };
    int suggestions = 0;
    for (double peakDb : {-70.2, -30.0, -3.0, 0.0}) {
        // Beside a peak of -70.2 the quiet level -40 is the louder of the two. Their midpoint,
        // -55.1, lies above the peak and would start nothing, so suggesting it would fail the
        // check below.
        for (double quietDb : {-90.0, -40.0, static_cast<double>(NAN)}) {
            for (float startDb : {-84.0f, -48.0f, -11.0f, -2.0f, 6.0f}) {
                for (int64_t minSound : {0, 1, 88}) {
                    for (int64_t minLength : {0, 22050}) {
                        RunSummary s = Nothing();
                        s.peakDb = peakDb;
                        s.quietDb = quietDb;
                        s.startDb = startDb;
                        s.minSound = minSound;
                        s.minLength = minLength;
                        const int64_t longest = 2205; // what the start duration takes in
                        // Asked with a minimum length of 0, this tells whether a region is found
                        // at all. Whether it is then kept or dropped as too short is decided
                        // inside.
                        if (findsPieces(peakDb, startDb, minSound, 0, longest)) {
                            if (longest >= minLength) {
                                continue; // pieces: no hint
                            }
                            // Sets the summary as a run would leave it that found one region of
                            // 2205 frames and dropped it for being shorter than 22050.
                            s.dropped = 1;
                            s.longestRegion = longest;
                        }
                        const std::string text = FormatRunSummary(s);
                        const Retry retry = Follow(text, s, minLength);
                        if (!retry.suggested) {
                            continue;
                        }
                        ++suggestions;
                        // The new settings go through the same rule as the old ones, so a hint
                        // that cures one obstacle and leaves another in place fails here.
                        EXPECT_TRUE(
                            findsPieces(peakDb, retry.startDb, retry.minSound, retry.minLength, longest))
                            << text;
                    }
                }
            }
        }
    }
    // Without this the test would pass with nothing checked if the wording changed and Follow no
    // longer recognised it. The loops go through 360 combinations.
    EXPECT_GT(suggestions, 40);
}
