#pragma once

#include "piece_record.h"
#include "take_files.h"

#include <string>

// Whether an earlier split of `input` into `outputFolder` (empty: "wav" beside it) is all still
// there, by the record beside the pieces: an entry of this input (`absoluteInput` is its
// absolute path), unchanged since it was cut (identity, size and time written), whose every
// piece is in place at its recorded size and CRC-32. That entry goes to `entry`.
bool RecordedTake(TakeFileSystem& files, const std::string& input, const std::string& absoluteInput,
                  const std::string& outputFolder, InputRecord& entry);
