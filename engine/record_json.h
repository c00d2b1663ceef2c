#pragma once

// The JSON of the record's entries, shared by the record (piece_record.cpp) and the manifest
// (take_manifest.cpp), whose entry of a take is the record's; in pelverin::take only.

#include "input_record.h"

#include <nlohmann/json.hpp>

// Fields in the order they are written, and kept in the order they are read.
using json = nlohmann::ordered_json;

// The fields the record reads back: the input, its format, the parameters and rules it was cut
// with, its pieces and the earlier pieces that remain.
json RecordEntryJson(const InputRecord& record);
