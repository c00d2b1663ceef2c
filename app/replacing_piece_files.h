#pragma once

#include "split_engine.h"

#include <memory>
#include <string>

// How the program puts its pieces in place. Each is written into a file made new beside it
// (CREATE_NEW: a file or a link already lying under that name is never opened), under a name
// no other run uses, and moved over the old piece in one step: the C runtime's rename cannot
// replace a file on Windows, and removing the old piece first loses it whenever the rename
// then fails.
class ReplacingPieceFiles : public PieceFiles {
public:
    std::unique_ptr<PieceFile> Create(const std::string& name) override;
};

// The program's instance, installed on the engine by InstallProgramHooks.
ReplacingPieceFiles& GetReplacingPieceFiles();
