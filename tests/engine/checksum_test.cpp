#include "checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t Crc32Of(const std::string& bytes) {
    Crc32 crc;
    crc.Add(bytes.data(), bytes.size());
    return crc.Value();
}

} // namespace

TEST(ChecksumTest, Crc32AsOtherToolsComputeIt) {
    // The values zlib's crc32 gives.
    struct Case {
        std::string bytes;
        uint32_t crc;
    };
    std::string pattern;
    for (int i = 0; i < 1000; ++i) {
        pattern += static_cast<char>(i * i + 7 * i);
    }
    const std::vector<Case> cases = {
        {"", 0x00000000u},          {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u}, {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {pattern, 0xE7057BDDu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crc32Of(c.bytes), c.crc) << c.bytes.size() << " bytes";
    }

    // Fed in blocks of every size up to a few times the eight bytes taken at once, from every
    // alignment, the sum is the same.
    for (size_t block = 1; block <= 19; ++block) {
        Crc32 crc;
        for (size_t at = 0; at < pattern.size(); at += block) {
            crc.Add(pattern.data() + at, std::min(block, pattern.size() - at));
        }
        EXPECT_EQ(crc.Value(), 0xE7057BDDu) << "blocks of " << block;
    }
    Crc32 crc;
    crc.Add("abc", 3);
    crc.Reset();
    crc.Add("a", 1);
    EXPECT_EQ(crc.Value(), 0xE8B7BE43u);
}

TEST(ChecksumTest, LongRunsFromAnyAlignmentMatchTheBitwiseDefinition) {
    // Runs of 64 bytes and more are folded 16 bytes at a time where the processor can; the
    // rest goes through the table. Every length around those steps, from every alignment, and
    // a run as long as a copy block must give what one bit at a time gives.
    const auto bitwise = [](const uint8_t* bytes, size_t count) {
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 0; i < count; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            }
        }
        return ~crc;
    };
    std::vector<uint8_t> bytes((1 << 20) + 77);
    uint32_t seed = 12345;
    for (uint8_t& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t count = 0; count <= 260; ++count) {
            Crc32 crc;
            crc.Add(bytes.data() + offset, count);
            ASSERT_EQ(crc.Value(), bitwise(bytes.data() + offset, count)) << count << " bytes at " << offset;
        }
    }
    Crc32 whole;
    whole.Add(bytes.data() + 3, bytes.size() - 3);
    EXPECT_EQ(whole.Value(), bitwise(bytes.data() + 3, bytes.size() - 3));
    // Split unevenly, long and short runs after each other.
    Crc32 parts;
    for (size_t at = 3, step = 1; at < bytes.size(); at += step, step = step * 7 % 100003 + 1) {
        parts.Add(bytes.data() + at, std::min(step, bytes.size() - at));
    }
    EXPECT_EQ(parts.Value(), whole.Value());
}
