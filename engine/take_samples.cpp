/*
 * Finds the pieces in samples held in memory and plans them without writing a file. The buffer is
 * first described as a file's format would be, then read up to twice: once to measure levels, when
 * they are needed, and once to scan for regions with the parameters that came of it. Both passes
 * go through `EachBlock`, which lets the observer stop them between blocks. The regions then
 * become planned pieces in the result. Refused samples and stops are reported in `failure`, so a
 * caller checks that before using the pieces.
 */
#include "output_paths.h"
#include "parameter_text.h"
#include "piece_plan.h"
#include "piece_writer.h"
#include "take_state.h"

#include <algorithm>
#include <functional>

namespace {

// Frames fed to the analysis and the scan at a time, so that a stop is taken soon.
constexpr int64_t kSampleBlock = 1 << 16;

// The format of samples in memory as a file's would read; false for an encoding or a shape the
// engine does not take.
bool FormatOfSamples(const SampleBuffer& samples, TakeFormat& format) {
    // Stays 0 for an encoding not listed below, which the check after the switch refuses.
    int bits = 0;
    switch (samples.encoding) {
    case SampleEncoding::Signed16:
        bits = 16;
        break;
    case SampleEncoding::Signed32:
    case SampleEncoding::Float32:
        bits = 32;
        break;
    default:
        break;
    }
    // A null pointer is accepted when there are no frames, so an empty buffer counts as valid.
    // `format` is untouched up to here, and refused samples therefore leave its sample rate at 0.
    if (bits == 0 || samples.channels == 0 || samples.frames < 0 || samples.sampleRate == 0 ||
        (samples.samples == nullptr && samples.frames > 0)) {
        return false;
    }
    const bool isFloat = samples.encoding == SampleEncoding::Float32;
    // In a WAVE file, tag 3 means IEEE float and 1 means integer PCM; the layout and `formatTag`
    // must be given the same one.
    const SampleLayout layout = MakeSampleLayout(bits, isFloat ? 3 : 1, samples.channels);
    format.formatTag = isFloat ? 3 : 1;
    format.channels = samples.channels;
    format.sampleRate = samples.sampleRate;
    format.bitsPerSample = static_cast<uint16_t>(bits);
    format.encoding = layout.encoding;
    format.layout = layout;
    format.hasData = true;
    format.dataFrames = samples.frames;
    format.seconds = Seconds(samples.frames, samples.sampleRate);
    return true;
}

using SampleBlock = std::function<bool(const uint8_t*, int64_t)>;

// Gives the samples to `block` a block at a time; false when a stop was asked for or the block
// would go no further.
bool EachBlock(const SampleBuffer& samples, const SampleLayout& layout, TakeObserver& told,
               const SampleBlock& block) {
    const uint8_t* bytes = static_cast<const uint8_t*>(samples.samples);
    // The last block is whatever remains: 150000 frames come as 65536, 65536 and 18928. With no
    // frames, `block` is not called and the result is true.
    for (int64_t at = 0; at < samples.frames; at += kSampleBlock) {
        if (told.StopRequested()) {
            return false;
        }
        const int64_t count = std::min(kSampleBlock, samples.frames - at);
        // `at` counts frames, so it is scaled to bytes: with 4-byte frames the second block starts
        // at byte 262144.
        if (!block(bytes + at * layout.frameBytes, count)) {
            return false;
        }
    }
    return true;
}

// The levels of every frame, told as they are taken; false when stopped.
bool MeasureSamples(const SampleBuffer& samples, const SampleLayout& layout, TakeObserver& told,
                    LevelAnalyzer& analyzer) {
    told.OnStageBegin(TakeObserver::Stage::Measuring, samples.frames);
    int64_t done = 0;
    const bool complete = EachBlock(samples, layout, told, [&](const uint8_t* frames, int64_t count) {
        analyzer.Add(frames, count);
        done += count;
        told.OnProgress(TakeObserver::Stage::Measuring, done, samples.frames);
        // Measuring has no reason of its own to end early, so only the observer's stop makes
        // `complete` false.
        return true;
    });
    // Sent after a stop too, so each stage that began also ends for the observer.
    told.OnStageEnd(TakeObserver::Stage::Measuring);
    return complete;
}

// The regions of the samples by the parameters the levels gave; false when stopped.
bool ScanSamples(const SampleBuffer& samples, const SampleLayout& layout, TakeObserver& told,
                 const LevelReport& levels, std::vector<FrameRange>& regions) {
    told.OnStageBegin(TakeObserver::Stage::Scanning, samples.frames);
    // Declared before the scanner that is given its address, so that it is destroyed after it.
    ScanRelay relay(told, samples.frames);
    RegionScanner scanner(levels.suggested, layout, &relay);
    // Set before the first block is fed, so that the thresholds that change along the take are in
    // place from the first frame.
    scanner.FollowThresholds(levels.steps);
    const bool complete = EachBlock(samples, layout, told, [&](const uint8_t* frames, int64_t count) {
        scanner.Feed(frames, count);
        return !scanner.Stopped();
    });
    scanner.Finish();
    told.OnStageEnd(TakeObserver::Stage::Scanning);
    // Two ways to stop meet here: `EachBlock` ended early, or the scanner itself reports a stop,
    // which is asked again after `Finish`. `regions` is left as it was in both cases.
    if (!complete || scanner.Stopped()) {
        return false;
    }
    regions = scanner.Regions();
    return true;
}

} // namespace

TakeResult FindPiecesInSamples(const SampleBuffer& samples, const TakeRequest& request,
                               TakeObserver* observer) {
    // Takes the calls when the caller passes no observer, so the code below needs no null checks.
    TakeObserver silent;
    TakeObserver& told = observer != nullptr ? *observer : silent;
    TakeResult result;
    result.input = request.input;
    if (!FormatOfSamples(samples, result.format)) {
        result.failure =
            TakeFailure{TakeFailure::Kind::UnsupportedFormat, request.input,
                        "samples must be 16-bit or 32-bit integers or 32-bit floats, with a sample rate"};
        return result;
    }
    const SampleLayout& layout = result.format.layout;
    // Returns a copy of the result as it stands: a stop during the scan keeps the levels already
    // taken, while one during measuring leaves `measured` false.
    const auto stopped = [&]() {
        result.failure = TakeFailure{TakeFailure::Kind::Stopped, request.input, "stopped"};
        return result;
    };
    const FixedParameters fixed = request.detection.Fixed(samples.sampleRate);
    LevelAnalyzer analyzer(layout, samples.sampleRate, samples.frames);
    // The extra pass over the samples is skipped when the fixed values suffice and the caller did
    // not ask for levels.
    if (request.measureLevels || NeedsLevels(fixed)) {
        if (!MeasureSamples(samples, layout, told, analyzer)) {
            return stopped();
        }
        result.levels.measured = true;
    }
    // Called even if nothing was measured, since the scan takes its parameters and threshold steps
    // from this report.
    const LevelReport levels = analyzer.Report(fixed);
    TakeLevelsInto(levels, fixed, result);
    if (!ScanSamples(samples, layout, told, levels, result.regions)) {
        return stopped();
    }

    const PieceRules rules = PieceRulesInto(request.pieces, samples.sampleRate, result);
    const std::vector<FrameRange> planned = PlanPieces(result.regions, samples.frames, rules);
    const std::string& named = request.piecesName;
    const std::string folder =
        request.outputFolder.empty() ? DefaultOutputFolder(named) : request.outputFolder;
    // Without a name to number from, an empty target is passed, even when an output folder was
    // given.
    PlannedPiecesInto(planned, named.empty() ? std::string() : TargetPath(folder, named),
                      request.pieces.digits, result);
    return result;
}
