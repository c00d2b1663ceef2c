#pragma once

#include "take_files.h"

#include <string>

// The engine's file system (engine/take_files.h) through this system's calls (platform.h):
// names in UTF-8 on every system, temporary files that the stop handlers know of.
class PlatformFileSystem : public TakeFileSystem {
public:
    PathKind KindOf(const std::string& path) override;
    std::unique_ptr<std::istream> OpenInput(const std::string& path, int& error) override;
    std::unique_ptr<PieceSource> OpenSource(const std::string& path, int& error) override;
    bool Stamp(const std::string& path, FileStamp& stamp) override;
    std::string Identity(const std::string& path) override;
    bool MakeFolder(const std::string& path, std::string& reason) override;
    std::unique_ptr<PieceFile> CreateTemporaryFile(const std::string& path) override;
    // A device or a FIFO is written as it is: it cannot be replaced, and replacing it would
    // only put a regular file in its place.
    bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) override;
    bool ListFolder(const std::string& folder, std::vector<std::string>& names) override;
    bool RemoveFile(const std::string& path, int& error) override;
    bool RemoveEmptyFolder(const std::string& path) override;
    std::string ErrorText(int errorNumber) override;
    bool IsSpecialFile(const std::string& path) override;
};

// The file system of the process, for callers that need one.
PlatformFileSystem& SystemFiles();
