#pragma once

#include "split_engine.h"

#include <string>

// How the program puts its pieces in place: the C runtime's rename cannot replace a file on
// Windows, and removing the old piece first loses it whenever the rename then fails, so the
// temporary file is moved over the old piece in one step.
class ReplacingPieceFiles : public PieceFiles {
public:
    bool Replace(const std::string& from, const std::string& to) override;
};

// The program's instance, installed on the engine by InstallProgramHooks.
ReplacingPieceFiles& GetReplacingPieceFiles();
