/*
 * Checks the take's current stamp against the record beside its pieces, and checksums pieces only
 * for an entry that matches.
 */
#include "recorded_take.h"

#include "output_paths.h"
#include "stale_pieces.h"

bool RecordedTake(TakeFileSystem& files, const std::string& input, const std::string& absoluteInput,
                  const std::string& outputFolder, InputRecord& entry) {
    const std::string folder = outputFolder.empty() ? DefaultOutputFolder(input) : outputFolder;
    const std::string target = TargetPath(folder, input);
    InputRecord take;
    take.path = absoluteInput;
    if (files.KindOf(input) != PathKind::File || !files.Stamp(input, take.stamp)) {
        return false;
    }
    PieceRecord record;
    std::string reason;
    if (record.Load(files, RecordPath(target), reason) != PieceRecord::LoadResult::Loaded) {
        return false;
    }
    for (const InputRecord& candidate : record.Entries()) {
        // An entry without pieces is passed over: the loop below would check nothing and leave
        // `whole` true.
        if (!SameInput(candidate, take) || candidate.stamp != take.stamp || candidate.pieces.empty()) {
            continue;
        }
        const std::string prefix = FolderWithSeparator(folder);
        bool whole = true;
        for (const RecordedPiece& piece : candidate.pieces) {
            uint32_t crc32 = 0;
            uint64_t bytes = 0;
            // A piece whose checksum cannot be taken counts as lost; the first bad piece rules out
            // this entry, and the search moves to the next.
            if (!FileChecksum(files, prefix + piece.name, crc32, bytes) || bytes != piece.bytes ||
                crc32 != piece.crc32) {
                whole = false;
                break;
            }
        }
        if (whole) {
            // `entry` is assigned only here, so it keeps its old value when the result is false.
            entry = candidate;
            return true;
        }
    }
    return false;
}
