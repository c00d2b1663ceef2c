#pragma once

#include "input_record.h"
#include "take_files.h"

#include <cstdint>
#include <string>
#include <vector>

struct TakeResult;

// The record a run leaves beside the pieces it wrote: for each input whose pieces went into the
// folder under one stem, the input, the format and parameters it was cut with, and every piece
// by name, first frame, frame count, size and CRC-32. It is what tells an earlier run's pieces
// from the user's own files and from the pieces of another input of the same stem: only a file
// the record lists for this input, and that is still as the record says, is a leftover. JSON,
// versioned; README.md and the manual page list its fields.

constexpr int kPieceRecordVersion = 1;

// The record of a take as it was read, cut and written: the pieces written, and those of
// earlier runs that remain. A stream's has no path and no identity: nothing says that two streams
// are one recording, so no later run takes its pieces for its own.
InputRecord RecordOfTake(const TakeResult& take);

// Where the record of the pieces of `target` (the path the pieces are numbered from) lies: a
// hidden file beside them, ".STEM.pelverin.json". A long stem is cut to its first bytes and a
// checksum of the whole, so that the name stays shorter than the pieces' own wherever those are
// long: a file system that takes the pieces takes the record.
std::string RecordPath(const std::string& target);

// Whether `entry` is a record of the same input as `input`: the same path, or the same file
// (identity, size and time written) under another name.
bool SameInput(const InputRecord& entry, const InputRecord& input);

// The entries of one record file.
class PieceRecord {
public:
    enum class LoadResult { Loaded, Missing, Unreadable, Foreign };
    // Reads the record at `path`. Missing: there is none. Unreadable: it could not be read
    // (`reason` says why). Foreign: the file is not a record of pieces (no JSON document of this
    // kind); it must not be replaced.
    LoadResult Load(TakeFileSystem& files, const std::string& path, std::string& reason);

    const std::vector<InputRecord>& Entries() const { return entries_; }
    // Puts `input` in place of every entry of the same input, and takes out of the other
    // entries the pieces it lists, which it has written over. `entryText` is the entry as the
    // manifest gives it (TakeEntryJson); empty for the fields of `input` alone.
    void Replace(const InputRecord& input, const std::string& entryText = std::string());
    // The document, with the fields of other entries that this program does not know kept.
    std::string Text() const;

private:
    std::vector<InputRecord> entries_;
    // Each entry as it was read, as JSON text; empty for one made by this run.
    std::vector<std::string> raw_;
};
