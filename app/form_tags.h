/*
 * Numbers that tie together the table creating the form's controls, the table placing them and the
 * commands looking them up. They must stay distinct, and none may be 0, which stands for the main
 * window as a parent.
 */
#pragma once

#include <cstdint>

// The tags by which the commands find the form's controls.
constexpr int32_t kTagInputPath = 100;
constexpr int32_t kTagInputLabel = 101;
constexpr int32_t kTagBrowse = 102;
constexpr int32_t kTagLog = 103;
constexpr int32_t kTagOutputFolder = 104;
constexpr int32_t kTagOutputLabel = 105;
constexpr int32_t kTagStartGroup = 107;
constexpr int32_t kTagStartThreshold = 108;
constexpr int32_t kTagStartThresholdLabel = 109;
constexpr int32_t kTagStartLength = 110;
constexpr int32_t kTagStartLengthLabel = 111;
constexpr int32_t kTagEndGroup = 112;
constexpr int32_t kTagEndThreshold = 113;
constexpr int32_t kTagEndThresholdLabel = 114;
constexpr int32_t kTagEndLength = 115;
constexpr int32_t kTagEndLengthLabel = 116;
constexpr int32_t kTagCalculate = 117;
constexpr int32_t kTagOutput = 118;
