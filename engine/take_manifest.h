#pragma once

#include "take_split.h"

#include <string>
#include <vector>

// A run's manifest: one JSON document with an entry per take, which is also the entry the
// record beside the pieces keeps for its take (engine/take_record.h reads it back). Fields are
// listed in README.md and the manual page. Built with nlohmann/json, in the pelverin::take
// library, so that pelverin::engine keeps to the standard library.

constexpr int kManifestVersion = 1;

// What the run did with its takes.
enum class ManifestMode { Split, DryRun, Analyze };

// One take's entry, as a JSON object's text (`indent` as nlohmann's dump takes it: -1 for one
// line).
std::string TakeEntryJson(const TakeResult& result, int indent = -1);

// The same as the record beside the pieces keeps it: only the pieces that are there, named
// within the record's folder (no paths, no folder).
std::string RecordEntryText(const TakeResult& result);

// The whole document for the takes of one run, in their order, ending in a newline.
std::string ManifestJson(const std::vector<TakeResult>& takes, ManifestMode mode);
