#pragma once

#include "piece_record_name.h"
#include "split_check.h"
#include "wave_builder.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// 8-bit mono: one loud stretch per entry, each followed by two silent frames, so that with the
// start and end durations of 1 of BurstParameters every stretch is one region of exactly its
// length.
inline std::string Bursts(const std::vector<int>& loudFrames) {
    using namespace wave_builder;
    std::string samples;
    for (int frames : loudFrames) {
        samples.append(static_cast<size_t>(frames), '\xff');
        samples.append(2, '\x80');
    }
    return Wave({FmtChunk(1, 1, 8000, 8), Chunk("LIST", "INFOpelv"), Chunk("data", samples)});
}

inline FuzzParameters BurstParameters() {
    FuzzParameters parameters;
    parameters.startDb = -40.0f;
    parameters.endDb = -40.0f;
    parameters.startLength = 1;
    parameters.endLength = 1;
    return parameters;
}

// Every regular file under `folder`, as paths relative to it.
inline std::set<std::string> FilesUnder(const std::filesystem::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !IsPieceRecordName(entry.path().filename().string())) {
            files.insert(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    return files;
}
