// Replays the fuzzer's seeds and every input it ever failed on through the same checks.

#include "split_check.h"
#include "stream_check.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A folder that cannot be opened gives an empty list here instead of an exception, so a caller has
// to check the count to notice a wrong path.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes the failures come out in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    return files;
}

void CheckEveryFile(const std::string& subfolder, size_t atLeast) {
    const char* root = std::getenv("PELVERIN_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::vector<std::filesystem::path> files = FilesIn(std::filesystem::path(root) / subfolder);
    // Without this minimum, an empty or misplaced folder would pass with nothing checked.
    EXPECT_GE(files.size(), atLeast) << subfolder;
    for (const std::filesystem::path& file : files) {
        const std::string bytes = ReadWholeFile(file.string());
        // Both checks need an existing, empty folder. CheckSplit removes its pieces again, so the
        // second check can use the same one.
        TempDir out;
        const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(CheckSplit(data, bytes.size(), out.path().string()), "") << file.filename().string();
        EXPECT_EQ(CheckStreamingAgainstMemory(data, bytes.size(), out.path().string()), "")
            << "streamed: " << file.filename().string();
    }
}

TEST(SplitCorpusTest, EverySeedSplitsAsTheModelSays) {
    CheckEveryFile("corpus", 20);
}

TEST(SplitCorpusTest, EveryInputThatOnceFailedNowPasses) {
    // The minimum is 0 because having no regressions, or no such folder, is not a failure.
    CheckEveryFile("corpus/regressions", 0);
}

} // namespace
