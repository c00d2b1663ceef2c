// What the tests of the built pelverin-split share: a temporary folder to run it in, the
// recordings they cut, and the engine's own pieces to compare with.

#pragma once

#include "piece_record_name.h"
#include "shell_run.h"
#include "split_engine.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace wave_builder;

using Result = ShellRun;

inline std::string ReadText(const fs::path& path) {
    return ReadWholeFile(path.string());
}

// A recording of `frames` frames, loud (+/-10000) in the bursts, quiet elsewhere.
inline TestWave Recording(int32_t frames, std::vector<Burst> bursts) {
    TestWave wave;
    wave.frames = frames;
    wave.bursts = std::move(bursts);
    wave.amplitude = 10000;
    wave.extraChunks = Chunk("LIST", std::string("INFOINAM\x02\0\0\0x", 14));
    return wave;
}

// 1000 quiet, 3000 loud, 1000 quiet, 2000 loud, 500 quiet. With start length 100 and end length
// 200 the pieces are {1000, 3000} and {5000, 2000}.
inline const TestWave kTwoPieces = Recording(7500, {{1000, 3000}, {5000, 2000}});

class PelverinSplitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()) << "no temporary folder"; }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    std::string MakeTwoPieceFile(const std::string& name) const {
        std::string path = Path(name);
        EXPECT_TRUE(WriteWholeFile(path, kTwoPieces.Bytes()));
        return path;
    }

    // With the window program's rule for every detection value not given, which these tests
    // compare with the engine's own pieces.
    Result Run(std::vector<std::string> args, const std::string& wrapper = "") const {
        args.insert(args.begin(), "--no-auto");
        return RunAsTyped(args, wrapper);
    }

    // As a user types it: what is not given is chosen from the levels.
    Result RunAsTyped(const std::vector<std::string>& args, const std::string& wrapper = "") const {
        std::string command = ShellQuote(PELVERIN_SPLIT_PATH);
        for (const std::string& arg : args) {
            command += " " + ShellQuote(arg);
        }
        if (!wrapper.empty()) {
            command = wrapper + " " + ShellQuote(command);
        }
        return RunInFolder(dir, command);
    }

    // The pieces the engine writes in-process for the same file and parameters: the bytes the
    // window program writes.
    std::vector<std::string> EnginePieces(const std::string& input, float startDb, int32_t startLength,
                                          float endDb, int32_t endLength) const {
        SplitEngine engine;
        engine.console = nullptr;
        engine.startThresholdDb = startDb;
        engine.startLength = startLength;
        engine.endThresholdDb = endDb;
        engine.endLength = endLength;
        std::vector<std::string> pieces;
        fs::path folder = dir / "engine-out";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string target = (folder / fs::path(input).filename()).string();
        if (!engine.LoadWave(input.c_str())) {
            ADD_FAILURE() << "the engine cannot load " << input;
            return pieces;
        }
        engine.FindRegions();
        EXPECT_TRUE(engine.SaveRegions(target.c_str()));
        for (size_t i = 1; i <= engine.regions.size(); ++i) {
            pieces.push_back(ReadWholeFile(PieceName(target, static_cast<int>(i))));
        }
        return pieces;
    }

    // Every regular file under `folder` and its subfolders, relative to it.
    static std::set<std::string> FilesUnder(const fs::path& folder) {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && !IsPieceRecordName(entry.path().filename().string())) {
                files.insert(fs::relative(entry.path(), folder).string());
            }
        }
        return files;
    }

    static size_t CountFiles(const fs::path& folder) {
        size_t n = 0;
        for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) {
            n += IsPieceRecordName(it->path().filename().string()) ? 0 : 1;
        }
        return n;
    }

    TempDir temp;
    const fs::path dir = temp.path();
};

inline constexpr char kTwoPieceList[] = "  1       1000       3000     0.125000     0.375000\n"
                                        "  2       5000       2000     0.625000     0.250000\n";
