/*
 * Finds the piece files numbered past the last one written, and shortens a list of paths to one
 * line of names. The folder is listed once; name, number and kind narrow the list before any
 * identity is worked out. A folder that cannot be listed gives the same empty result as one
 * without leftovers.
 */
#include "stale_pieces.h"

#include "output_paths.h"
#include "piece_writer.h"
#include "platform.h"

#include <algorithm>
#include <set>
#include <utility>

std::vector<std::string> FindStalePieces(const std::string& target, int64_t written,
                                         const std::vector<std::string>& keep) {
    const size_t separator = FindLastSeparator(target);
    // The separator stays on, so folder + name is spelled the way target is; a bare file name
    // leaves this empty.
    const std::string folder =
        separator == std::string::npos ? std::string() : target.substr(0, separator + 1);
    std::vector<std::string> names;
    if (!ListFolder(folder.empty() ? "." : folder, names)) {
        return {};
    }
    std::vector<std::pair<int64_t, std::string>> found;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        int64_t number = 0;
        if (IsPieceName(target, path, number) && number > written &&
            GetPathKind(path.c_str()) == PathKind::File) {
            found.emplace_back(number, path);
        }
    }
    if (found.empty()) {
        return {};
    }
    // An input can be named like a piece ("take_07.wav" beside "take.wav", both cut into one
    // folder): it is the user's recording, not a leftover.
    std::set<std::string> kept;
    for (const std::string& path : keep) {
        kept.insert(FileIdentity(path));
    }
    // Pairs compare by number first, so 9 comes before 10 at any width; equal numbers fall back to
    // the path.
    std::sort(found.begin(), found.end());
    std::vector<std::string> stale;
    for (const auto& [number, path] : found) {
        if (kept.count(FileIdentity(path)) == 0) {
            stale.push_back(path);
        }
    }
    return stale;
}

std::string NameList(const std::vector<std::string>& paths, size_t shown) {
    std::string list;
    for (size_t i = 0; i < paths.size() && i < shown; ++i) {
        list += (i == 0 ? "" : ", ") + FileNameOf(paths[i]);
    }
    if (paths.size() > shown) {
        // With 12 paths and 10 shown this adds " and 2 more".
        list += " and " + std::to_string(paths.size() - shown) + " more";
    }
    return list;
}
