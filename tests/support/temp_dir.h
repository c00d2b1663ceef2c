#pragma once

// A fresh folder under the system's temporary folder, removed with everything in it at the end of
// the test. Works natively and under Wine.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate =
                base / ("pelverin_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate;
                return;
            }
        }
    }
    ~TempDir() {
        std::error_code error;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, error);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The narrow name of an entry, as the engine takes paths.
    std::string Name(const std::string& entry) const { return (path_ / entry).string(); }
    // The names in the folder, sorted: what a run leaves there, temporary files included.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// The whole file, or an empty string with ok false when it cannot be opened.
inline std::string ReadWholeFile(const std::string& name, bool* ok = nullptr) {
    std::ifstream file(name, std::ios::binary);
    if (ok != nullptr) {
        *ok = static_cast<bool>(file);
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline bool WriteWholeFile(const std::string& name, const std::string& bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

// True when `name` opens as a file for reading; a folder does not.
inline bool FileExists(const std::string& name) {
    return static_cast<bool>(std::ifstream(name, std::ios::binary));
}
