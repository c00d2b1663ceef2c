/*
 * Finds the pieces that earlier runs of an input left behind and tells whether each still holds
 * what was recorded for it. FindEarlierPieces gathers names from the records, drops those that do
 * not qualify, compares size and then, through FileChecksum, contents, and splits the rest into
 * unchanged and changed. NameList stands apart and turns paths into a short text. Nothing here
 * removes a file.
 */
#include "stale_pieces.h"

#include "checksum.h"
#include "output_paths.h"
#include "piece_name.h"

#include <algorithm>
#include <memory>
#include <new>
#include <tuple>

bool FileChecksum(TakeFileSystem& files, const std::string& path, uint32_t& crc32, uint64_t& bytes) {
    int error = 0;
    const std::unique_ptr<std::istream> opened = files.OpenInput(path, error);
    if (!opened) {
        return false;
    }
    std::istream& file = *opened;
    constexpr size_t kBlock = 1 << 20;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlock]);
    if (!buffer) {
        return false;
    }
    Crc32 crc;
    bytes = 0;
    // The last block is usually short: read then fails, but gcount still tells what arrived, so it
    // is counted. A file of 1.5 MiB gives 1048576 bytes, then 524288 with a failed read, then 0,
    // which ends the loop.
    while (file.read(buffer.get(), kBlock) || file.gcount() > 0) {
        crc.Add(buffer.get(), static_cast<size_t>(file.gcount()));
        bytes += static_cast<uint64_t>(file.gcount());
    }
    crc32 = crc.Value();
    // Reaching the end sets only eof and fail; bad means a read error, after which the CRC covers
    // just a part.
    return !file.bad();
}

EarlierPieces FindEarlierPieces(TakeFileSystem& files, const std::string& target,
                                const std::vector<InputRecord>& earlier, const std::set<std::string>& written,
                                const std::vector<std::string>& keep) {
    const size_t separator = FindLastSeparator(target);
    const std::string folder =
        separator == std::string::npos ? std::string() : target.substr(0, separator + 1);
    std::set<std::string> kept;
    for (const std::string& path : keep) {
        kept.insert(files.Identity(path));
    }
    // By number, then name; one entry per name, the latest record's first.
    std::vector<std::tuple<int64_t, std::string, RecordedPiece, bool>> found;
    std::set<std::string> seen;
    for (auto entry = earlier.rbegin(); entry != earlier.rend(); ++entry) {
        for (const std::vector<RecordedPiece>* list : {&entry->pieces, &entry->earlierPieces}) {
            for (const RecordedPiece& piece : *list) {
                const std::string path = folder + piece.name;
                int64_t number = 0;
                // A name with a separator in it would reach out of the folder; a piece name has none.
                if (FindLastSeparator(piece.name) != std::string::npos ||
                    !IsPieceName(target, path, number) || written.count(piece.name) != 0 ||
                    !seen.insert(piece.name).second || files.KindOf(path) != PathKind::File ||
                    kept.count(files.Identity(path)) != 0) {
                    continue;
                }
                uint32_t crc = 0;
                uint64_t bytes = 0;
                FileStamp stamp;
                // The size first: most files that changed show it without being read.
                const bool same = files.Stamp(path, stamp) && stamp.size == piece.bytes &&
                                  FileChecksum(files, path, crc, bytes) && bytes == piece.bytes &&
                                  crc == piece.crc32;
                // A file that cannot be stamped or read whole has `same` false too, so it counts
                // as changed, not as a leftover.
                found.emplace_back(number, piece.name, piece, same);
            }
        }
    }
    // The number goes first because text order would put 100 before 99; names are unique here, so
    // no two entries tie.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    EarlierPieces pieces;
    for (const auto& [number, name, piece, same] : found) {
        (same ? pieces.unchanged : pieces.changed).push_back(piece);
    }
    return pieces;
}

std::string NameList(const std::vector<std::string>& paths, size_t shown) {
    std::string list;
    for (size_t i = 0; i < paths.size() && i < shown; ++i) {
        // With `shown` at 10, twelve paths give ten names and then " and 2 more".
        list += (i == 0 ? "" : ", ") + FileNameOf(paths[i]);
    }
    if (paths.size() > shown) {
        list += " and " + std::to_string(paths.size() - shown) + " more";
    }
    return list;
}
