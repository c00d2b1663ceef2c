#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pieces that an earlier run of the same input left in the folder and this run did not write
// over: a run that finds fewer pieces than the one before leaves the earlier run's last ones
// beside its own, where they pass for part of the new set.

// The files in the folder of `target` (the path whose pieces the engine names) whose names are
// piece names of `target` at any width, with numbers above `written`, ordered by number. Never a
// folder, and never a file that is one of `keep` (the run's inputs and the other files it
// writes) under whatever name.
std::vector<std::string> FindStalePieces(const std::string& target, int64_t written,
                                         const std::vector<std::string>& keep);

// The file names of `paths`, separated by commas; past `shown` of them the rest are counted.
std::string NameList(const std::vector<std::string>& paths, size_t shown = 10);
