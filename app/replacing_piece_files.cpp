#include "replacing_piece_files.h"

#include <windows.h>

bool ReplacingPieceFiles::Replace(const std::string& from, const std::string& to) {
    // One step: the name never goes missing in between. When the move fails (a folder of that
    // name, a file that another program holds open) both files are as they were.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

ReplacingPieceFiles& GetReplacingPieceFiles() {
    static ReplacingPieceFiles files;
    return files;
}
