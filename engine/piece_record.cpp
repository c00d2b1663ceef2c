/*
 * Keeps a JSON record of which input gave which pieces, with the size and checksum of each, so
 * that a later run can tell them again. RecordOfTake makes an entry of a finished take and
 * RecordPath names the record's file. Load reads an earlier record, Replace puts the new entry in,
 * and Text gives the whole document; writing it is left to the caller. PieceRecord holds every
 * entry twice, parsed in entries_ and as JSON text in raw_, and the two lists must keep the same
 * order and length.
 */
#include "piece_record.h"

#include "checksum.h"
#include "output_paths.h"
#include "record_json.h"
#include "take_result.h"
#include "utf8_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>

namespace {

// What the document says it is, so that a file of that name that some other program or person
// made is never taken for one, nor replaced.
constexpr char kRecordKind[] = "pelverin-split pieces";
constexpr char kRecordSuffix[] = ".pelverin.json";
// Stems longer than this are cut in the record's name; with the suffix and the checksum the
// name stays within 143 bytes, the least a common file system allows (eCryptfs).
constexpr size_t kLongestStem = 128;
// A cut stem asks for 100 bytes and adds "~" and 8 hex digits, 109 in all. A stem of 128 stays
// whole and gives the longest name: 1 for the leading ".", 128, and 14 for the suffix make 143.
constexpr size_t kStemKept = 100;
// A record of more than a million pieces is not one this program wrote.
constexpr uint64_t kLargestRecord = 256u << 20;

// The zeros in front matter: 0x1f becomes "0000001f", and ReadHex32 refuses a text that is not 8
// digits long.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// The absolute form of `path`, as it is compared between runs; `path` itself when there is none.
std::string AbsolutePath(const std::string& path) {
    // With an error code the call reports a failure there instead of throwing a filesystem_error.
    // The normal form is made from the text alone, so "/a/b/../take.wav" becomes "/a/take.wav"
    // without links being followed.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::u8path(path), error);
    if (error) {
        return path;
    }
    // u8string gives a std::string in C++17 and a std::u8string in C++20; copying by iterators
    // suits both.
    const auto text = absolute.lexically_normal().u8string();
    return std::string(text.begin(), text.end());
}

// A threshold as it was typed or chosen: a float, shown without its binary tail.
double Decibels(float value) {
    // -57.3f widened to a double is about -57.2999992; times 10000 and rounded it is -573000,
    // which is written as -57.3.
    return std::round(static_cast<double>(value) * 10000.0) / 10000.0;
}

// ReadPieces looks for these same keys, so a name changed here must change there too, or pieces of
// older records are no longer found.
json PiecesJson(const std::vector<RecordedPiece>& pieces) {
    json list = json::array();
    for (const RecordedPiece& piece : pieces) {
        list.push_back({{"name", piece.name},
                        {"first_frame", piece.firstFrame},
                        {"frames", piece.frames},
                        {"bytes", piece.bytes},
                        {"crc32", Hex32(piece.crc32)}});
    }
    return list;
}

} // namespace

// ReadEntry takes back only "input" and the two lists of pieces. The format and the parameters of
// an earlier entry pass through a later run in its raw text alone.
json RecordEntryJson(const InputRecord& r) {
    return {{"input",
             {{"path", r.path},
              {"identity", r.stamp.identity},
              {"size", r.stamp.size},
              {"modified", r.stamp.modified}}},
            {"format",
             {{"format_tag", r.formatTag},
              {"channels", r.channels},
              {"sample_rate", r.sampleRate},
              {"bits_per_sample", r.bitsPerSample},
              {"data_frames", r.dataFrames}}},
            {"parameters",
             {{"start_db", Decibels(r.parameters.startDb)},
              {"end_db", Decibels(r.parameters.endDb)},
              {"start_length", r.parameters.startLength},
              {"end_length", r.parameters.endLength},
              {"min_sound", r.parameters.minSound},
              {"per_sound_thresholds", r.perSoundThresholds},
              {"pad_before", r.rules.padBefore},
              {"pad_after", r.rules.padAfter},
              {"min_length", r.rules.minLength},
              {"digits", r.digits}}},
            {"pieces", PiecesJson(r.pieces)},
            {"earlier_pieces", PiecesJson(r.earlierPieces)}};
}

namespace {

// Field readers that take only what has the type expected, and leave the value otherwise.
bool ReadString(const json& object, const char* key, std::string& value) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return false;
    }
    value = it->get<std::string>();
    return true;
}

// The parser holds a whole number without a minus sign as unsigned, so -1 and 5.0 are both refused
// here.
bool ReadUnsigned(const json& object, const char* key, uint64_t& value) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) {
        return false;
    }
    value = it->get<uint64_t>();
    return true;
}

bool ReadInteger(const json& object, const char* key, int64_t& value) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return false;
    }
    // is_number_integer is true for unsigned values as well. One above the largest int64_t, such
    // as 2^63, would turn negative in the cast, so it is refused first.
    if (it->is_number_unsigned()) {
        const uint64_t unsignedValue = it->get<uint64_t>();
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return false;
        }
        value = static_cast<int64_t>(unsignedValue);
        return true;
    }
    value = it->get<int64_t>();
    return true;
}

bool ReadHex32(const json& object, const char* key, uint32_t& value) {
    std::string text;
    // The text is checked before stoul sees it, since stoul would throw on a text without digits
    // and would accept a sign, leading spaces or "0x". Eight hex digits fit 32 bits exactly.
    if (!ReadString(object, key, text) || text.size() != 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    value = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

// The pieces of a list that are whole as entries; others can never be matched, so are left out.
std::vector<RecordedPiece> ReadPieces(const json& entry, const char* key) {
    std::vector<RecordedPiece> pieces;
    const auto list = entry.find(key);
    if (list == entry.end() || !list->is_array()) {
        return pieces;
    }
    for (const json& item : *list) {
        RecordedPiece piece;
        // Name, size and checksum are required. The frames are not: when they are missing or of
        // another type, the piece is still taken with the values RecordedPiece starts with.
        if (item.is_object() && ReadString(item, "name", piece.name) &&
            ReadUnsigned(item, "bytes", piece.bytes) && ReadHex32(item, "crc32", piece.crc32)) {
            ReadInteger(item, "first_frame", piece.firstFrame);
            ReadInteger(item, "frames", piece.frames);
            pieces.push_back(piece);
        }
    }
    return pieces;
}

// Missing or mistyped fields keep what InputRecord starts with, and the lists are read even when
// "input" is unusable, so a damaged entry still tells of its pieces.
InputRecord ReadEntry(const json& entry) {
    InputRecord record;
    const auto input = entry.find("input");
    if (input != entry.end() && input->is_object()) {
        ReadString(*input, "path", record.path);
        ReadString(*input, "identity", record.stamp.identity);
        ReadUnsigned(*input, "size", record.stamp.size);
        ReadInteger(*input, "modified", record.stamp.modified);
    }
    record.pieces = ReadPieces(entry, "pieces");
    record.earlierPieces = ReadPieces(entry, "earlier_pieces");
    return record;
}

void DropNamed(std::vector<RecordedPiece>& pieces, const std::set<std::string>& names) {
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [&](const RecordedPiece& piece) { return names.count(piece.name) != 0; }),
                 pieces.end());
}

// Does to an entry's JSON what the other DropNamed does to its parsed pieces. Items that
// ReadPieces would leave out stay in the JSON unless their name is among `names`.
void DropNamed(json& entry, const char* key, const std::set<std::string>& names) {
    const auto list = entry.find(key);
    if (list == entry.end() || !list->is_array()) {
        return;
    }
    json kept = json::array();
    for (const json& item : *list) {
        std::string name;
        if (!(item.is_object() && ReadString(item, "name", name) && names.count(name) != 0)) {
            kept.push_back(item);
        }
    }
    *list = kept;
}

} // namespace

InputRecord RecordOfTake(const TakeResult& take) {
    InputRecord record;
    // A stream gets neither path nor stamp from here, as there is no input file to find again.
    if (!take.stream) {
        record.path = AbsolutePath(take.input);
        record.stamp = take.stamp;
    }
    record.formatTag = take.format.formatTag;
    record.channels = take.format.channels;
    record.sampleRate = take.format.sampleRate;
    record.bitsPerSample = take.format.bitsPerSample;
    record.dataFrames = take.format.dataFrames;
    record.parameters = take.used.parameters;
    record.perSoundThresholds = take.used.PerSound();
    record.rules = PieceRules{take.padBefore, take.padAfter, take.minLength};
    record.digits = take.digits;
    for (const TakePiece& piece : take.pieces) {
        // A piece that was not written has no file to match, so it is left out. The earlier pieces
        // are taken over without such a test.
        if (piece.written) {
            record.pieces.push_back({piece.name, piece.firstFrame, piece.frames, piece.bytes, piece.crc32});
        }
    }
    for (const TakePiece& piece : take.earlierPieces) {
        record.earlierPieces.push_back(
            {piece.name, piece.firstFrame, piece.frames, piece.bytes, piece.crc32});
    }
    return record;
}

// The record lies in the target's folder: "out/take.wav" gives "out/.take.pelverin.json". Targets
// that differ only in their extension share one record, just as their pieces share names, which is
// one reason a record holds several inputs.
std::string RecordPath(const std::string& target) {
    const size_t separator = FindLastSeparator(target);
    const std::string folder =
        separator == std::string::npos ? std::string() : target.substr(0, separator + 1);
    const std::string name = FileNameOf(target);
    // The text the pieces' numbers follow, as the engine cuts it.
    std::string stem = name.substr(0, name.rfind('.'));
    if (stem.size() > kLongestStem) {
        Crc32 crc;
        // The checksum covers the whole stem, so that long stems with the same first 100 bytes
        // normally still get records of their own.
        crc.Add(stem.data(), stem.size());
        stem = Utf8Head(stem, kStemKept) + "~" + Hex32(crc.Value());
    }
    return folder + "." + stem + kRecordSuffix;
}

// Either match is enough: the path finds an input whose content has changed since, and the stamp
// finds one that was renamed. Empty paths and identities are passed over, or two streams would
// count as the same input.
bool SameInput(const InputRecord& entry, const InputRecord& input) {
    if (!entry.path.empty() && entry.path == input.path) {
        return true;
    }
    return !entry.stamp.identity.empty() && entry.stamp == input.stamp;
}

PieceRecord::LoadResult PieceRecord::Load(TakeFileSystem& files, const std::string& path,
                                          std::string& reason) {
    // Cleared before anything can fail, so after any result but Loaded the record is empty.
    // `reason` is set for Foreign and Unreadable, not for Missing.
    entries_.clear();
    raw_.clear();
    switch (files.KindOf(path)) {
    case PathKind::Missing:
        return LoadResult::Missing;
    case PathKind::Folder:
        reason = "a folder of that name exists";
        return LoadResult::Foreign;
    default:
        break;
    }
    int error = 0;
    const std::unique_ptr<std::istream> opened = files.OpenInput(path, error);
    if (!opened) {
        reason = "cannot be opened";
        return LoadResult::Unreadable;
    }
    std::istream& file = *opened;
    std::string text;
    char block[65536];
    // The last block is usually short, and read then reports failure although bytes came. For
    // 70000 bytes the second read fails with 4464 in gcount, and these must still be added.
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        text.append(block, static_cast<size_t>(file.gcount()));
        // Checked after each block, so that a huge file is given up early, at most one block past
        // the limit.
        if (text.size() > kLargestRecord) {
            reason = "larger than any record of pieces";
            return LoadResult::Foreign;
        }
    }
    if (file.bad()) {
        reason = "cannot be read";
        return LoadResult::Unreadable;
    }
    // With exceptions off, text that is not JSON gives a discarded value. That is no object, so it
    // ends as Foreign below.
    const json document = json::parse(text, nullptr, false);
    std::string kind;
    int64_t version = 0;
    const auto inputs = document.is_object() ? document.find("inputs") : document.end();
    if (!document.is_object() || !ReadString(document, "kind", kind) || kind != kRecordKind ||
        !ReadInteger(document, "version", version) || version < 1 || inputs == document.end() ||
        !inputs->is_array()) {
        reason = "not a record of pieces";
        return LoadResult::Foreign;
    }
    for (const json& entry : *inputs) {
        if (entry.is_object()) {
            entries_.push_back(ReadEntry(entry));
            // Pushed together with the parsed entry to keep the indexes equal. The raw text
            // carries fields that ReadEntry does not take.
            raw_.push_back(entry.dump());
        }
    }
    return LoadResult::Loaded;
}

// Puts `input` in place of its earlier entry. Nothing is merged from that entry, so pieces of it
// that should stay known must already be in `input.earlierPieces`.
void PieceRecord::Replace(const InputRecord& input, const std::string& entryText) {
    std::set<std::string> written;
    for (const RecordedPiece& piece : input.pieces) {
        written.insert(piece.name);
    }
    std::vector<InputRecord> entries;
    std::vector<std::string> raw;
    for (size_t i = 0; i < entries_.size(); ++i) {
        InputRecord entry = entries_[i];
        if (SameInput(entry, input)) {
            continue;
        }
        // A name written by this take now holds its piece, so other inputs lose their claim to it.
        // If another entry lists take_01.wav and take_02.wav and this take wrote take_01.wav, that
        // entry keeps only take_02.wav.
        DropNamed(entry.pieces, written);
        DropNamed(entry.earlierPieces, written);
        if (entry.pieces.empty() && entry.earlierPieces.empty()) {
            continue;
        }
        std::string text = raw_[i];
        if (!text.empty()) {
            // The JSON is edited rather than built anew from `entry`, which lacks the format and
            // parameters after a Load.
            json kept = json::parse(text, nullptr, false);
            DropNamed(kept, "pieces", written);
            DropNamed(kept, "earlier_pieces", written);
            text = kept.dump();
        }
        entries.push_back(std::move(entry));
        raw.push_back(std::move(text));
    }
    entries.push_back(input);
    raw.push_back(entryText);
    // The new lists are built aside and moved in last, so an exception while building them leaves
    // the record as it was.
    entries_ = std::move(entries);
    raw_ = std::move(raw);
}

std::string PieceRecord::Text() const {
    json inputs = json::array();
    for (size_t i = 0; i < entries_.size(); ++i) {
        // An entry with no raw text is built from its fields; otherwise the raw text wins, so a
        // change made in entries_ alone would not show here.
        inputs.push_back(raw_[i].empty() ? RecordEntryJson(entries_[i])
                                         : json::parse(raw_[i], nullptr, false));
    }
    const json document = {{"kind", kRecordKind}, {"version", kPieceRecordVersion}, {"inputs", inputs}};
    // A name that is not UTF-8 cannot be held as JSON text; it is kept with U+FFFD in its place,
    // which names no file, so that such a piece is only ever kept.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
