#include "sample_decoding.h"
#include "sample_decoding_sse2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

#if PELVERIN_SSE2

// The vector 24-bit level replaces the division by 2^23 - 1 with two multiplications and an
// addition; it must round as the division does for every magnitude there is.
TEST(SampleDecodingTest, VectorLevelsOfEvery24BitMagnitudeAreTheQuotients) {
    int wrong = 0;
    for (int32_t magnitude = 0; magnitude < (1 << 23); magnitude += 4) {
        alignas(16) float levels[4];
        _mm_store_ps(levels,
                     sse2::Levels24(_mm_set_epi32(magnitude + 3, magnitude + 2, magnitude + 1, magnitude)));
        for (int32_t lane = 0; lane < 4; ++lane) {
            const uint32_t raw = static_cast<uint32_t>(magnitude + lane);
            const uint8_t sample[3] = {static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8),
                                       static_cast<uint8_t>(raw >> 16)};
            wrong += levels[lane] == SampleValue(sample, SampleEncoding::Signed24) ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0);
}

#endif

} // namespace
