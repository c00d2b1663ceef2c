#pragma once

#include <cstdint>
#include <optional>

// The detection values a caller has fixed; the others are chosen from the levels.
struct FixedParameters {
    std::optional<float> startDb;
    std::optional<float> endDb;
    std::optional<int32_t> startLength;
    std::optional<int32_t> endLength;
    std::optional<int32_t> minSound;
};
