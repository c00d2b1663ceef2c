/*
 * Turns the result of each take into JSON text, both for the manifest of a run and for the record
 * kept beside the pieces. `Entry` builds the object for either place, and a `Place` value decides
 * whether paths, the folder and unwritten pieces go in. A take that failed before its format was
 * known gets a short entry holding little but its error. For an analysis, `ManifestJson` lets
 * `AddAnalysis` extend the finished entry with what the level measurement saw. All output leaves
 * through `Text`, which settles how names that are not UTF-8 are written.
 */
#include "take_manifest.h"

#include "parameter_text.h"
#include "piece_record.h"
#include "record_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A level in dB to a tenth; null for one not known or of digital silence.
json LevelJson(float db) {
    // NaN compares false with everything, so `<=` alone would let an unknown level through as a
    // number.
    if (std::isnan(db) || db <= kSilenceDb) {
        return nullptr;
    }
    // Widening to double before rounding keeps the printed number short: -23.44 becomes -234.4,
    // then -234, then -23.4. A float -23.4 widened afterwards would print as -23.399999...
    return std::round(static_cast<double>(db) * 10.0) / 10.0;
}

// A threshold as it is shown ("%g"), as a number.
double DecibelNumber(float db) {
    // Going through the shown text makes the manifest agree with the messages: a float -42.3
    // widened directly would be written as -42.299999..., while the text "-42.3" reads back as the
    // double -42.3.
    return std::strtod(DecibelText(db).c_str(), nullptr);
}

// Always eight lowercase digits, padded with zeros, so 0x1a2b gives "00001a2b" and checksums can
// be compared as text.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// These names are values in the written JSON, so changing one changes the format for its readers.
// Each enumerator has its own case and there is no `default`, which lets a compiler warn when a
// new kind is added without a name; "other" is left for a value outside the enum.
const char* KindName(TakeMessage::Kind kind) {
    using Kind = TakeMessage::Kind;
    switch (kind) {
    case Kind::ParametersChosen:
        return "parameters_chosen";
    case Kind::DataSizeNotFilledIn:
        return "data_size_not_filled_in";
    case Kind::DataCutShort:
        return "data_cut_short";
    case Kind::SeveralFormatChunks:
        return "several_format_chunks";
    case Kind::StrayBytes:
        return "stray_bytes";
    case Kind::TrailingBytes:
        return "trailing_bytes";
    case Kind::NoDataChunk:
        return "no_data_chunk";
    case Kind::NoFrames:
        return "no_frames";
    case Kind::PieceFailed:
        return "piece_failed";
    case Kind::EarlierPiecesRemain:
        return "earlier_pieces_remain";
    case Kind::EarlierPiecesRemoved:
        return "earlier_pieces_removed";
    case Kind::EarlierPiecesChanged:
        return "earlier_pieces_changed";
    case Kind::EarlierPieceNotRemoved:
        return "earlier_piece_not_removed";
    case Kind::RecordForeign:
        return "record_foreign";
    case Kind::RecordUnreadable:
        return "record_unreadable";
    case Kind::RecordNotWritten:
        return "record_not_written";
    case Kind::FolderNotRemoved:
        return "folder_not_removed";
    }
    return "other";
}

// Built like `KindName`. `Entry` asks for a name only when the take has failed, so "none" does not
// reach the JSON from there.
const char* FailureName(TakeFailure::Kind kind) {
    using Kind = TakeFailure::Kind;
    switch (kind) {
    case Kind::None:
        return "none";
    case Kind::CannotOpen:
        return "cannot_open";
    case Kind::NotWave:
        return "not_wave";
    case Kind::UnsupportedFormat:
        return "unsupported_format";
    case Kind::Damaged:
        return "damaged";
    case Kind::OutOfMemory:
        return "out_of_memory";
    case Kind::Changed:
        return "changed";
    case Kind::OutputRefused:
        return "output_refused";
    case Kind::Stopped:
        return "stopped";
    }
    return "other";
}

// Where the entry goes: the manifest, or the record beside the pieces, which lists only the
// pieces that are there and names them within its own folder, wherever that is moved.
enum class Place { Manifest, Record };

// Serves both this run's pieces and the earlier ones. An unwritten piece has no "crc32" key at
// all, rather than a null or a zero that could pass for a real checksum.
json PieceJson(const TakePiece& piece, Place place) {
    json item = {{"name", piece.name}};
    if (place == Place::Manifest) {
        item["path"] = piece.path;
    }
    item["first_frame"] = piece.firstFrame;
    item["frames"] = piece.frames;
    item["start_s"] = piece.startSeconds;
    item["seconds"] = piece.seconds;
    item["bytes"] = piece.bytes;
    item["written"] = piece.written;
    // Only a piece that is there has a checksum; the record takes no other for its own.
    if (piece.written) {
        item["crc32"] = Hex32(piece.crc32);
    }
    return item;
}

// Picks messages by level and keeps their order. The result starts as an array, so a take without
// matching messages gives [] and not null. `wanted` is a plain function pointer, so the lambdas
// passed to it cannot capture anything.
json Messages(const TakeResult& take, bool (*wanted)(TakeMessage::Level)) {
    json list = json::array();
    for (const TakeMessage& message : take.messages) {
        if (wanted(message.level)) {
            list.push_back(
                {{"kind", KindName(message.kind)}, {"file", message.subject}, {"text", message.text}});
        }
    }
    return list;
}

json Entry(const TakeResult& take, Place place) {
    json entry = {{"file", take.input}, {"stream", take.stream}};
    // A sample rate of 0 together with a failure means the format was never filled in. The other
    // fields would then hold only defaults that look like facts, so the entry ends after the
    // error.
    if (take.failure.kind == TakeFailure::Kind::CannotOpen ||
        take.failure.kind == TakeFailure::Kind::NotWave || (take.format.sampleRate == 0 && take.Failed())) {
        // Nothing of the file is known.
        entry["error"] = take.failure.text;
        entry["error_kind"] = FailureName(take.failure.kind);
        entry["error_file"] = take.failure.subject;
        return entry;
    }
    // The fields shared with the record come from one place, `RecordEntryJson`, and are copied in
    // first; whatever is set below is added to them or replaces them.
    const json record = RecordEntryJson(RecordOfTake(take));
    for (auto field = record.begin(); field != record.end(); ++field) {
        entry[field.key()] = *field;
    }
    entry["seconds"] = take.format.seconds;
    // This reference points into `entry`. It is used only until the ranges below are set, before
    // another key is added to `entry`, so it does not depend on the object keeping its members in
    // place.
    json& parameters = entry["parameters"];
    const UsedParameters& used = take.used;
    parameters["chosen"] = {{"start_db", used.startDbChosen},
                            {"end_db", used.endDbChosen},
                            {"start_length", used.startLengthChosen},
                            {"end_length", used.endLengthChosen},
                            {"min_sound", used.minSoundChosen}};
    parameters["arguments"] = ParameterArguments(used.parameters, take.format.sampleRate);
    // With one pair of thresholds for the whole take, the range fields keep their defaults of 0
    // and would mislead, so the keys are left out. Otherwise each range is a two-number array,
    // lowest first.
    if (used.PerSound()) {
        parameters["start_db_range"] = {DecibelNumber(used.lowestStartDb),
                                        DecibelNumber(used.highestStartDb)};
        parameters["end_db_range"] = {DecibelNumber(used.lowestEndDb), DecibelNumber(used.highestEndDb)};
    }
    if (place == Place::Manifest) {
        entry["folder"] = take.folder;
    }
    json pieces = json::array();
    // The manifest also lists pieces that were planned or failed, told apart by "written"; the
    // record skips them.
    for (const TakePiece& piece : take.pieces) {
        if (place == Place::Manifest || piece.written) {
            pieces.push_back(PieceJson(piece, place));
        }
    }
    entry["pieces"] = pieces;
    json earlier = json::array();
    // Not filtered by `written`, unlike the pieces above: every earlier piece is listed in both
    // places.
    for (const TakePiece& piece : take.earlierPieces) {
        earlier.push_back(PieceJson(piece, place));
    }
    entry["earlier_pieces"] = earlier;
    // Unmeasured levels must be null here, because `quietDb` and `soundDb` default to 0, which
    // `LevelJson` would write as a real level of 0 dB. `json(nullptr)` gives both arms of the
    // conditional the same type.
    entry["levels"] = {{"measured", take.levels.measured},
                       {"peak_db", take.levels.measured ? LevelJson(take.levels.peakDb) : json(nullptr)},
                       {"quiet_db", take.levels.measured ? LevelJson(take.levels.quietDb) : json(nullptr)},
                       {"sound_db", take.levels.measured ? LevelJson(take.levels.soundDb) : json(nullptr)}};
    entry["warnings"] =
        Messages(take, [](TakeMessage::Level level) { return level == TakeMessage::Level::Warning; });
    // Info and Note share this list, so with the warnings before it and the problems after it each
    // message level lands in exactly one list.
    entry["notes"] = Messages(take, [](TakeMessage::Level level) {
        return level == TakeMessage::Level::Note || level == TakeMessage::Level::Info;
    });
    entry["problems"] =
        Messages(take, [](TakeMessage::Level level) { return level == TakeMessage::Level::Problem; });
    // "error" is present either way, null on success, so a reader can test that one key; the kind
    // and file come only with a failure. A take that failed this late still keeps its format,
    // pieces and messages.
    if (take.Failed()) {
        entry["error"] = take.failure.text;
        entry["error_kind"] = FailureName(take.failure.kind);
        entry["error_file"] = take.failure.subject;
    } else {
        entry["error"] = nullptr;
    }
    return entry;
}

// What --analyze adds: the levels as it prints them, the pauses and the thresholds along the take.
void AddAnalysis(json& entry, const TakeResult& take) {
    const uint32_t rate = take.format.sampleRate;
    // Without a rate there is no time to give, so the result is 0 instead of a division by zero.
    // At 48000 Hz, 24000 frames give 0.5.
    const auto seconds = [rate](int64_t frames) {
        return rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    };
    json pauses = json::array();
    // These pauses are the gaps around the detected regions, in seconds; "pauses_found" further
    // down holds those of the level measurement, in frames.
    for (int64_t pause : PausesBetween(take.regions, take.format.dataFrames)) {
        pauses.push_back(seconds(pause));
    }
    json steps = json::array();
    for (const ThresholdStep& step : take.used.steps) {
        steps.push_back({{"from_frame", step.frame},
                         {"start_db", DecibelNumber(step.startDb)},
                         {"end_db", DecibelNumber(step.endDb)}});
    }
    // These are the parameters the take was cut with, so values the caller gave appear under
    // "suggested" beside the chosen ones.
    const SplitParameters& suggested = take.used.parameters;
    entry["sample_rate"] = rate;
    entry["frames"] = take.format.dataFrames;
    entry["peak_db"] = LevelJson(take.levels.peakDb);
    entry["quiet_db"] = LevelJson(take.levels.quietDb);
    entry["sound_db"] = LevelJson(take.levels.soundDb);
    entry["regions"] = take.regions.size();
    entry["pauses_s"] = pauses;
    entry["thresholds_along"] = steps;
    // What the choice saw: the pauses with the room's level in each, and the bursts it took for
    // breaths or clicks.
    json quiet = json::array();
    for (const QuietStretch& pause : take.levels.pauses) {
        quiet.push_back({{"start_frame", pause.start},
                         {"frames", pause.frames},
                         {"after_sound_db", LevelJson(pause.afterSoundDb)},
                         {"before_sound_db", LevelJson(pause.beforeSoundDb)}});
    }
    json bursts = json::array();
    for (const FrameRange& burst : take.levels.bursts) {
        bursts.push_back({{"start_frame", burst.start}, {"frames", burst.count}});
    }
    json tails = json::array();
    for (const TailEnd& tail : take.levels.tails) {
        tails.push_back({{"from_frame", tail.fromFrame},
                         {"end_frame", tail.frame},
                         {"db_per_second", DecibelNumber(tail.dbPerSecond)}});
    }
    entry["slow_tails"] = tails;
    // And the sounds it opened where they rise out of the room, under their start threshold.
    json onsets = json::array();
    for (const SoundOnset& onset : take.levels.onsets) {
        onsets.push_back(
            {{"start_frame", onset.start}, {"frames", onset.frames}, {"start_db", LevelJson(onset.startDb)}});
    }
    json rises = json::array();
    // Rises reuse the `TailEnd` type, but here `frame` is where the sound starts, whereas for a
    // tail it is where the sound ends.
    for (const TailEnd& rise : take.levels.rises) {
        rises.push_back({{"start_frame", rise.frame},
                         {"from_frame", rise.fromFrame},
                         {"db_per_second", DecibelNumber(rise.dbPerSecond)}});
    }
    entry["slow_rises"] = rises;
    json releases = json::array();
    for (const SoundRelease& release : take.levels.releases) {
        // The end is the first frame after the release: a start of 1000 with 200 frames gives
        // 1200.
        releases.push_back({{"start_frame", release.start}, {"end_frame", release.start + release.frames}});
    }
    entry["floor_db"] = LevelJson(take.levels.floorDb);
    entry["no_sound"] = take.levels.noSound;
    entry["pauses_found"] = quiet;
    entry["bursts"] = bursts;
    entry["onsets"] = onsets;
    entry["releases"] = releases;
    entry["suggested"] = {{"start_db", DecibelNumber(suggested.startDb)},
                          {"end_db", DecibelNumber(suggested.endDb)},
                          {"start_length", suggested.startLength},
                          {"end_length", suggested.endLength},
                          {"min_sound", suggested.minSound},
                          {"arguments", ParameterArguments(suggested, rate)}};
}

// A name that is not UTF-8 cannot be held as JSON text; it is kept with U+FFFD in its place.
std::string Text(const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string TakeEntryJson(const TakeResult& result, int indent) {
    return Text(Entry(result, Place::Manifest), indent);
}

// An indent of -1 keeps the entry on one line.
std::string RecordEntryText(const TakeResult& result) {
    return Text(Entry(result, Place::Record), -1);
}

std::string ManifestJson(const std::vector<TakeResult>& takes, ManifestMode mode) {
    // Starting from an array makes a run without takes give "inputs": [] instead of null.
    json inputs = json::array();
    for (const TakeResult& take : takes) {
        json entry = Entry(take, Place::Manifest);
        // An entry that `Entry` cut short has no "format", and nothing was measured for it, so it
        // gets no analysis fields.
        if (mode == ManifestMode::Analyze && entry.contains("format")) {
            AddAnalysis(entry, take);
        }
        inputs.push_back(entry);
    }
    const char* run = mode == ManifestMode::Split    ? "split"
                      : mode == ManifestMode::DryRun ? "dry_run"
                                                     : "analyze";
    const json document = {
        {"kind", "pelverin-split manifest"}, {"version", kManifestVersion}, {"run", run}, {"inputs", inputs}};
    return Text(document, 2) + "\n";
}
