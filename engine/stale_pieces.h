#pragma once

#include "input_record.h"
#include "take_files.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

// Pieces that an earlier run of the same input left in the folder and this run did not write
// over: a run that finds fewer pieces than the one before leaves the earlier run's last ones
// beside its own, where they pass for part of the new set. Only the records of those runs say
// which files they are; a file is never judged by its name alone, which the user's own
// `take_7.wav` and the pieces of `take.bwf` beside those of `take.wav` share.

struct EarlierPieces {
    // Still as the earlier run wrote them (size and CRC-32): its leftovers.
    std::vector<RecordedPiece> unchanged;
    // There, but changed since: no longer the run's, so never removed.
    std::vector<RecordedPiece> changed;
};

// The pieces that `earlier` (the record's entries of the same input) lists in the folder of
// `target` (the path whose pieces the engine names), and that are not among `written` (the
// names this run wrote), ordered by number. A listed name must be a piece name of `target`, and
// what it names a file; never one of `keep` (the run's inputs and the other files it writes)
// under whatever name.
EarlierPieces FindEarlierPieces(TakeFileSystem& files, const std::string& target,
                                const std::vector<InputRecord>& earlier, const std::set<std::string>& written,
                                const std::vector<std::string>& keep);

// The CRC-32 and size of the file at `path`; false when it cannot be read whole.
bool FileChecksum(TakeFileSystem& files, const std::string& path, uint32_t& crc32, uint64_t& bytes);

// The file names of `paths`, separated by commas; past `shown` of them the rest are counted.
std::string NameList(const std::vector<std::string>& paths, size_t shown = 10);
