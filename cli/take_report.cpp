/*
 * Turns the callbacks of one split into bar updates, verbose lines, messages and, when asked for,
 * plot columns, and counts each piece once its commit succeeds. Beginning a stage sets the state
 * that later callbacks read: reading_ for OnFailure, plot_ for OnFrames. CountedFiles lends its
 * progress object to the files it creates, so BeginWriting has to come before the pieces are
 * created, and the CountedFiles has to outlive them.
 */
#include "take_report.h"

namespace {

const char* Phase(TakeObserver::Stage stage) {
    return stage == TakeObserver::Stage::Measuring  ? "reading"
           : stage == TakeObserver::Stage::Scanning ? "scanning"
                                                    : "writing";
}

} // namespace

void TakeReport::OnStageBegin(Stage stage, int64_t total) {
    if (stage == Stage::Reading) {
        // ReadingBegun may have set the flag already; the line is then not printed here.
        if (!reading_) {
            io_.Verbose("Read " + input_ + "...\n");
        }
        reading_ = true;
        return;
    }
    // The frames come with the first reading of the data: the measuring pass when there is one.
    if ((stage == Stage::Measuring || stage == Stage::Scanning) && split_ != nullptr && plot_ == nullptr) {
        const TakeFormat& format = split_->Result().format;
        // Built once: after a measuring pass, the scanning pass keeps the columns instead of
        // starting over. The split's format must be known by now, as it sets the frame count and
        // layout.
        plot_.reset(new PlotAccumulator(kPlotColumns, format.dataFrames, format.layout));
    }
    io_.bar.Show(name_, Phase(stage), 0, total, stage == Stage::Writing);
}

void TakeReport::OnProgress(Stage stage, int64_t done, int64_t total) {
    io_.bar.Show(name_, Phase(stage), done, total, stage == Stage::Writing);
}

void TakeReport::OnStageEnd(Stage stage) {
    switch (stage) {
    case Stage::Reading:
        // Reading never put up a bar, so it returns before the bar is finished and cleared below.
        io_.Verbose("Read File Complete\n");
        return;
    case Stage::Scanning:
        io_.Verbose("\n");
        break;
    case Stage::Writing:
        io_.Verbose("Save file complete\n");
        break;
    default:
        break;
    }
    io_.bar.Done(name_);
    io_.bar.Clear();
}

void TakeReport::OnRegion(const FrameRange& region) {
    io_.Verbose(".");
    // The one the end of the data closes is not counted in the rows.
    if (region.count >= 0 && ++regions_ % 10 == 0) {
        // Ten counted dots make a row: regions_ at 10, 20 and 30 ends one. The sign is tested
        // first, so a region with a negative count prints its dot without raising regions_.
        io_.Verbose("\n");
    }
}

void TakeReport::OnFrames(const uint8_t* frames, int64_t count, const SampleLayout&) {
    if (plot_ != nullptr) {
        plot_->Add(frames, count);
    }
}

void TakeReport::OnMessage(const TakeMessage& message) {
    using Kind = TakeMessage::Kind;
    // --analyze prints the parameters it suggests, and cuts nothing.
    if (message.kind == Kind::ParametersChosen && (analyze_ || quiet_)) {
        return;
    }
    if (analyze_ && (message.kind == Kind::NoDataChunk || message.kind == Kind::NoFrames)) {
        return;
    }
    io_.Report(message.subject, message.Line());
}

void TakeReport::OnFailure(const TakeFailure& failure) {
    if (failure.kind == TakeFailure::Kind::CannotOpen && reading_) {
        io_.Verbose("Failure to read file\n");
    }
    io_.Report(failure.subject, failure.text);
}

void TakeReport::OnPieceBegin(const TakePiece& piece) {
    io_.Verbose("Save " + piece.path + "...\n");
}

void TakeReport::OnPieceFailed(const TakePiece&) {
    io_.Verbose("Failure to save file\n");
}

namespace {

// A piece that is counted as written in the same step as it takes its name.
class CountedFile : public PieceFile {
public:
    CountedFile(std::unique_ptr<PieceFile> file, WritingProgress* progress)
        : file_(std::move(file)), progress_(progress) {}
    bool Write(const uint8_t* bytes, size_t count) override {
        const bool written = file_->Write(bytes, count);
        error = file_->error;
        return written;
    }
    bool Commit() override {
        // Lives until the return, so it spans both the commit and the count; in a narrower scope a
        // stop could fall between them and its line would miss a piece already in place.
        CommitGate gate;
        const bool committed = file_->Commit();
        // Callers hold only this wrapper, so the inner file's error is copied out after each call.
        error = file_->error;
        if (committed && progress_ != nullptr) {
            progress_->PieceWritten();
        }
        return committed;
    }

private:
    std::unique_ptr<PieceFile> file_;
    // Not owned; null when the file was created before BeginWriting, and then nothing is counted.
    WritingProgress* progress_;
};

} // namespace

void CountedFiles::BeginWriting(const std::string& name, int64_t total) {
    // Replaces the progress of an earlier call, so files created under that one must be finished
    // with first.
    progress_.reset(new WritingProgress(name, total));
}

std::unique_ptr<PieceFile> CountedFiles::CreateTemporaryFile(const std::string& path) {
    std::unique_ptr<PieceFile> file = PlatformFileSystem::CreateTemporaryFile(path);
    // A failed creation stays null rather than becoming a wrapper around nothing.
    return file ? std::unique_ptr<PieceFile>(new CountedFile(std::move(file), progress_.get())) : nullptr;
}
