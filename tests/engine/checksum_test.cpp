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
