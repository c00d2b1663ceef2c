#include "replacing_piece_files.h"

#include <windows.h>

bool ReplacingPieceFiles::Replace(const std::string& from, const std::string& to) {
    // Fails, leaving both files as they were, when `to` is a folder or is held open by another
    // program, even one that shares it for deletion.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

ReplacingPieceFiles& GetReplacingPieceFiles() {
    static ReplacingPieceFiles files;
    return files;
}
