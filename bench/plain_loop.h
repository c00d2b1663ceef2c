#pragma once

// The limit the scan is measured against: one pass over the same bytes that does nothing but sum
// the absolute values of the samples. Built twice, once with the engine's own flags and once
// with the compiler's full loop optimisation, so that both limits are known.

#include <cstddef>
#include <cstdint>

namespace plain_loop {
uint64_t SumAbs16(const uint8_t* bytes, size_t size);
uint64_t SumAbs24(const uint8_t* bytes, size_t size);
double SumAbsFloat(const uint8_t* bytes, size_t size);
} // namespace plain_loop

namespace plain_loop_vectorised {
uint64_t SumAbs16(const uint8_t* bytes, size_t size);
uint64_t SumAbs24(const uint8_t* bytes, size_t size);
double SumAbsFloat(const uint8_t* bytes, size_t size);
} // namespace plain_loop_vectorised
