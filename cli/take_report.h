#pragma once

#include "input_output.h"
#include "platform.h"
#include "platform_files.h"
#include "take_split.h"
#include "waveform_plot.h"

#include <cstdint>
#include <memory>
#include <string>

// How the command line shows one take's split as it goes: the progress bar, the lines of -v
// (the window program's), and the messages, "pelverin-split: FILE: REASON".
class TakeReport : public TakeObserver {
public:
    // `input` as messages name it; `name`, its file name, on the bar.
    TakeReport(InputOutput& io, const std::string& input, const std::string& name, bool analyze, bool quiet)
        : io_(io), input_(input), name_(name), analyze_(analyze), quiet_(quiet) {}
    // Whether the reading of the input began, which -v tells (the stream copy is made first).
    void ReadingBegun() { reading_ = true; }

    // Gathers the scanned frames of `split` for a plot.
    void DrawFor(const TakeSplit* split) { split_ = split; }
    // The plot's columns; null unless DrawFor was called and the scan began.
    const PlotAccumulator* Plot() const { return plot_.get(); }

    void OnStageBegin(Stage stage, int64_t total) override;
    void OnProgress(Stage stage, int64_t done, int64_t total) override;
    void OnStageEnd(Stage stage) override;
    void OnRegion(const FrameRange& region) override;
    void OnFrames(const uint8_t* frames, int64_t count, const SampleLayout& layout) override;
    bool WantsFrames() const override { return split_ != nullptr; }
    void OnMessage(const TakeMessage& message) override;
    void OnFailure(const TakeFailure& failure) override;
    void OnPieceBegin(const TakePiece& piece) override;
    void OnPieceFailed(const TakePiece& piece) override;

private:
    InputOutput& io_;
    std::string input_;
    std::string name_;
    bool analyze_;
    bool quiet_;
    const TakeSplit* split_ = nullptr;
    std::unique_ptr<PlotAccumulator> plot_;
    bool reading_ = false;
    int64_t regions_ = 0;
};

// The system's files as the command line's stop handlers need them: each piece counted as
// written in the same step as it takes its name, for the line a stop prints.
class CountedFiles : public PlatformFileSystem {
public:
    // The pieces of `name` that are about to be written, `total` of them.
    void BeginWriting(const std::string& name, int64_t total);
    std::unique_ptr<PieceFile> CreateTemporaryFile(const std::string& path) override;

private:
    std::unique_ptr<WritingProgress> progress_;
};
