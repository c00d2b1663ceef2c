#include "output_paths.h"
#include "piece_name.h"
#include "piece_record.h"
#include "piece_writer.h"
#include "stale_pieces.h"
#include "take_manifest.h"
#include "take_state.h"
#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

namespace {

// The most threads that write one take's pieces. Measured on hour-long takes of 640 to 1200
// pieces on 15 cores: 8 write them as fast as 15 (the creation of the files in one folder is
// what bounds them past that) with a fifth less system time, and 4 take a third longer.
constexpr size_t kMostWriters = 8;

// Whether a failure to write a piece will only repeat for every piece after it.
bool RepeatsForEveryPiece(int errorNumber) {
    switch (errorNumber) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return true;
    default:
        return false;
    }
}

// A piece file that gives up as soon as the take is asked to stop: every block written asks.
class StoppableFile : public PieceFile {
public:
    StoppableFile(std::unique_ptr<PieceFile> file, TakeObserver& observer)
        : file_(std::move(file)), observer_(observer) {}
    bool Write(const uint8_t* bytes, size_t count) override {
        if (observer_.StopRequested()) {
            error = EINTR;
            return false;
        }
        const bool written = file_->Write(bytes, count);
        error = file_->error;
        return written;
    }
    uint64_t CopyFrom(PieceSource& input, uint64_t offset, uint64_t count) override {
        if (observer_.StopRequested()) {
            error = EINTR;
            return 0;
        }
        const uint64_t copied = file_->CopyFrom(input, offset, count);
        error = file_->error;
        return copied;
    }
    bool Commit() override {
        const bool committed = file_->Commit();
        error = file_->error;
        return committed;
    }

private:
    std::unique_ptr<PieceFile> file_;
    TakeObserver& observer_;
};

// The engine's piece calls through the take's file system; the reason a piece failed is held
// for the piece, to be told in the pieces' order once all are through.
class TakePieceFiles : public PieceFiles {
public:
    TakePieceFiles(TakeFileSystem& files, TakeObserver& observer) : files_(files), observer_(observer) {}

    std::unique_ptr<PieceFile> Create(const std::string& name) override {
        std::unique_ptr<PieceFile> file = files_.CreateTemporaryFile(name);
        return file ? std::unique_ptr<PieceFile>(new StoppableFile(std::move(file), observer_)) : nullptr;
    }
    void Failed(const std::string&, int errorNumber) override {
        lastError = errorNumber;
        *held = errorNumber != 0 ? "cannot write the piece: " + files_.ErrorText(errorNumber)
                                 : std::string("cannot write the piece");
    }

    std::string* held = nullptr;
    int lastError = 0;

private:
    TakeFileSystem& files_;
    TakeObserver& observer_;
};

// The writing of one take's pieces on its threads: each takes the next piece until all are
// through, a failure that would repeat for every piece ends them, or the take is stopped.
class PieceWriting {
public:
    explicit PieceWriting(TakeSplit::State& state)
        : s_(state), total_(static_cast<int64_t>(state.planned.size())), failures_(state.planned.size()) {}

    // False when the thread could not take the memory to write a piece: it leaves the pieces to
    // the others, and to the calling thread when none could.
    bool WriteAll();
    // After WriteAll on every thread: the pieces that failed told, in their order, and the
    // take's failure set. False when a piece failed.
    bool Report();
    bool Left() const { return next_.load() <= total_ && repeatingCause_.load() == 0 && !stopped_; }
    void OutOfMemory() { repeatingCause_ = ENOMEM; }

private:
    bool WritePiece(PieceWriter& writer, TakePieceFiles& pieceFiles, TakePiece& piece,
                    const FrameRange& range);

    TakeSplit::State& s_;
    int64_t total_;
    // Each piece's reason, told in the order of the pieces once all are through.
    std::vector<std::string> failures_;
    std::atomic<int64_t> next_{1};
    std::atomic<int64_t> done_{0};
    // Set by the first piece that fails for a reason every later piece would fail for too:
    // no permission, a read-only file system, a full disk. The pieces after it are not tried.
    std::atomic<int> repeatingCause_{0};
    std::atomic<bool> stopped_{false};
};

bool PieceWriting::WritePiece(PieceWriter& writer, TakePieceFiles& pieceFiles, TakePiece& piece,
                              const FrameRange& range) {
    if (piece.path.size() >= kPieceNameBufferSize) {
        pieceFiles.Failed(piece.path, ENAMETOOLONG);
        return false;
    }
    const int64_t frameBytes = s_.reader->Layout().frameBytes;
    const std::vector<PieceChunk> chunks = s_.reader->PieceOf(range.start, range.count);
    uint64_t frames = 0;
    for (const PieceChunk& chunk : chunks) {
        if (IsDataId(chunk.id) && frameBytes > 0) {
            frames = chunk.length / static_cast<uint64_t>(frameBytes);
            break;
        }
    }
    pieceFiles.lastError = 0;
    if (writer.Write(piece.path, chunks, frames)) {
        piece.bytes = writer.BytesWritten();
        piece.crc32 = writer.Checksum();
        piece.written = true;
        return true;
    }
    if (pieceFiles.lastError == EINTR && s_.Stop()) {
        stopped_ = true;
    } else if (RepeatsForEveryPiece(pieceFiles.lastError)) {
        int none = 0;
        repeatingCause_.compare_exchange_strong(none, pieceFiles.lastError);
    }
    return false;
}

bool PieceWriting::WriteAll() {
    // A stream of its own for each thread: reads move its position.
    int error = 0;
    std::unique_ptr<PieceSource> source = s_.files.OpenSource(s_.ReadFrom(), error);
    if (!source) {
        return false;
    }
    TakePieceFiles pieceFiles(s_.files, *s_.observer);
    PieceWriter writer(pieceFiles, source.get());
    if (!writer.Reserve()) {
        return false;
    }
    for (int64_t number = next_++; number <= total_ && repeatingCause_.load() == 0 && !stopped_;
         number = next_++) {
        const size_t index = static_cast<size_t>(number - 1);
        TakePiece& piece = s_.result.pieces[index];
        {
            std::lock_guard<std::mutex> lock(s_.observerMutex);
            s_.observer->OnPieceBegin(piece);
        }
        pieceFiles.held = &failures_[index];
        const bool written = WritePiece(writer, pieceFiles, piece, s_.planned[index]);
        if (!written && failures_[index].empty()) {
            failures_[index] = "cannot write the piece";
        }
        std::lock_guard<std::mutex> lock(s_.observerMutex);
        if (written) {
            s_.observer->OnPieceWritten(piece);
        } else {
            s_.observer->OnPieceFailed(piece);
        }
        s_.observer->OnProgress(TakeObserver::Stage::Writing, ++done_, total_);
    }
    return true;
}

bool PieceWriting::Report() {
    const int cause = repeatingCause_.load();
    bool ok = true;
    for (size_t index = 0; index < failures_.size(); ++index) {
        if (!failures_[index].empty()) {
            ok = false;
            // The cause that stops the output is told once, below, not for every piece.
            if (cause == 0 && !stopped_) {
                s_.Message(TakeMessage::Level::Problem, TakeMessage::Kind::PieceFailed,
                           s_.result.pieces[index].path, failures_[index]);
            }
        }
    }
    if (stopped_) {
        s_.Fail(TakeFailure::Kind::Stopped, s_.request.input, "stopped");
    } else if (cause != 0) {
        s_.Fail(TakeFailure::Kind::OutputRefused, s_.request.input,
                "cannot write pieces in " + FolderWithSeparator(s_.result.folder) + ": " +
                    s_.files.ErrorText(cause));
    }
    return ok && !s_.result.Failed();
}

} // namespace

bool TakeSplit::State::WritePieces() {
    const std::string& input = request.input;
    const std::string& folder = result.folder;
    // The pieces are cut from the file by the byte ranges the scan found: a file that changed
    // meanwhile would give pieces of other sound.
    int openError = 0;
    FileStamp now;
    if (!files.OpenInput(ReadFrom(), openError) || !files.Stamp(ReadFrom(), now) || now != result.stamp) {
        return Fail(TakeFailure::Kind::Changed, input, "changed since it was scanned; not cut");
    }
    const PathKind kind = files.KindOf(folder);
    const bool folderExisted = kind == PathKind::Folder;
    std::string reason = "a file of that name exists";
    if (kind == PathKind::File || (!folderExisted && !files.MakeFolder(folder, reason))) {
        return Fail(TakeFailure::Kind::OutputRefused, input,
                    "cannot create folder " + folder + ": " + reason);
    }
    const size_t total = planned.size();
    observer->OnStageBegin(TakeObserver::Stage::Writing, static_cast<int64_t>(total));
    PieceWriting writing(*this);
    RunOnThreads(std::max<size_t>(1, std::min({request.writers, total, kMostWriters})),
                 [&](size_t) { writing.WriteAll(); });
    if (writing.Left() && !writing.WriteAll()) {
        writing.OutOfMemory();
    }
    const bool ok = writing.Report();
    if (result.PiecesWritten() == 0 && !folderExisted) {
        // Nothing of this run is in the folder it made: it goes again, if nothing else is there.
        files.RemoveEmptyFolder(folder);
    }
    observer->OnStageEnd(TakeObserver::Stage::Writing);
    return ok;
}

namespace {

TakePiece FromRecord(const RecordedPiece& recorded, const std::string& folder, uint32_t rate) {
    TakePiece piece;
    piece.name = recorded.name;
    piece.path = folder + recorded.name;
    piece.firstFrame = recorded.firstFrame;
    piece.frames = recorded.frames;
    piece.startSeconds = rate > 0 ? static_cast<double>(piece.firstFrame) / rate : 0.0;
    piece.seconds = rate > 0 ? static_cast<double>(piece.frames) / rate : 0.0;
    piece.written = true;
    piece.bytes = recorded.bytes;
    piece.crc32 = recorded.crc32;
    return piece;
}

} // namespace

// The earlier pieces that remain once a `complete` run has warned of them, or with `clean`
// removed them; `ok` false when one could not be removed.
std::vector<RecordedPiece> TakeSplit::State::SettleEarlierPieces(const EarlierPieces& earlier, bool complete,
                                                                 bool& ok) {
    using Level = TakeMessage::Level;
    using Kind = TakeMessage::Kind;
    const std::string& input = request.input;
    const std::string folder = FolderWithSeparator(result.folder);
    const auto pieces = [](size_t count) {
        return std::to_string(count) + (count == 1 ? " piece" : " pieces") + " of an earlier run";
    };
    const auto paths = [&](const std::vector<RecordedPiece>& list) {
        std::vector<std::string> names;
        for (const RecordedPiece& piece : list) {
            names.push_back(folder + piece.name);
        }
        return names;
    };
    std::vector<RecordedPiece> remaining = earlier.unchanged;
    if (complete && !earlier.unchanged.empty() && !request.clean) {
        const bool one = earlier.unchanged.size() == 1;
        Message(Level::Warning, Kind::EarlierPiecesRemain, input,
                pieces(earlier.unchanged.size()) + (one ? " remains" : " remain") + " in " + folder + ": " +
                    NameList(paths(earlier.unchanged)) +
                    (one ? " (--clean removes it)" : " (--clean removes them)"));
    } else if (complete && !earlier.unchanged.empty()) {
        std::vector<std::string> removed;
        remaining.clear();
        for (const RecordedPiece& piece : earlier.unchanged) {
            const std::string path = folder + piece.name;
            int error = 0;
            if (files.RemoveFile(path, error)) {
                removed.push_back(path);
            } else {
                Message(Level::Problem, Kind::EarlierPieceNotRemoved, path,
                        "cannot remove this piece of an earlier run: " +
                            files.ErrorText(error != 0 ? error : EIO));
                remaining.push_back(piece);
                ok = false;
            }
        }
        if (!removed.empty()) {
            Message(Level::Info, Kind::EarlierPiecesRemoved, input,
                    "removed " + pieces(removed.size()) + " from " + folder + ": " + NameList(removed));
        }
    }
    if (complete && !earlier.changed.empty()) {
        const bool one = earlier.changed.size() == 1;
        Message(Level::Warning, Kind::EarlierPiecesChanged, input,
                pieces(earlier.changed.size()) + " in " + folder +
                    (one ? " has changed since it was written, so --clean keeps it: "
                         : " have changed since they were written, so --clean keeps them: ") +
                    NameList(paths(earlier.changed)));
    }
    return remaining;
}

// After the pieces are written: the pieces that the record of an earlier run of this input lists,
// that this one did not write over and that are still as written, named in a warning or with
// `clean` removed; then the record, with this run's pieces and the earlier ones that remain.
// Removed only once every piece is there, so that a run that failed takes nothing away.
bool TakeSplit::State::SweepEarlierPieces() {
    using Level = TakeMessage::Level;
    using Kind = TakeMessage::Kind;
    InputRecord current = RecordOfTake(result);
    if (current.pieces.empty()) {
        return true;
    }
    std::set<std::string> written;
    for (const RecordedPiece& piece : current.pieces) {
        written.insert(piece.name);
    }
    const std::string recordPath = RecordPath(target);
    PieceRecord record;
    std::string reason;
    switch (record.Load(files, recordPath, reason)) {
    case PieceRecord::LoadResult::Foreign:
        Message(Level::Warning, Kind::RecordForeign, recordPath,
                reason + "; left as it is, and no record of the pieces written");
        return true;
    case PieceRecord::LoadResult::Unreadable:
        Message(Level::Warning, Kind::RecordUnreadable, recordPath,
                "the record of earlier pieces " + reason + "; replaced");
        break;
    default:
        break;
    }
    std::vector<InputRecord> earlierRuns;
    for (const InputRecord& entry : record.Entries()) {
        if (SameInput(entry, current)) {
            earlierRuns.push_back(entry);
        }
    }
    const EarlierPieces earlier = FindEarlierPieces(files, target, earlierRuns, written, request.keep);
    const bool complete = current.pieces.size() == planned.size();
    bool ok = true;
    const std::vector<RecordedPiece> remaining = SettleEarlierPieces(earlier, complete, ok);
    const std::string folder = FolderWithSeparator(result.folder);
    result.earlierPieces.clear();
    for (const RecordedPiece& piece : remaining) {
        result.earlierPieces.push_back(FromRecord(piece, folder, result.format.sampleRate));
    }
    current.earlierPieces = remaining;
    record.Replace(current, RecordEntryText(result));
    if (!files.WriteTextFile(recordPath, record.Text(), reason)) {
        Message(Level::Problem, Kind::RecordNotWritten, recordPath,
                "cannot write the record of the pieces: " + reason);
        ok = false;
    }
    return ok;
}

std::vector<PlannedFile> TakeSplit::PlannedFiles() const {
    const State& s = *state_;
    std::vector<PlannedFile> planned;
    if (!s.scanned || !s.writes) {
        return planned;
    }
    for (const TakePiece& piece : s.result.pieces) {
        planned.push_back(PlannedFile{piece.path, 0, piece.number, "piece"});
    }
    planned.push_back(PlannedFile{RecordPath(s.target), 0, 0, "record of the pieces"});
    return planned;
}

bool CheckPlannedFiles(TakeFileSystem& files, const std::vector<std::string>& inputNames,
                       const std::vector<std::string>& inputIdentities,
                       const std::vector<PlannedFile>& planned, std::string& path, std::string& problem) {
    const auto describe = [&](const PlannedFile& file) {
        return (file.piece > 0 ? "piece " + std::to_string(file.piece) : "the " + file.what) + " of " +
               inputNames[file.input];
    };
    std::map<std::string, size_t> inputByIdentity;
    for (size_t i = 0; i < inputIdentities.size(); ++i) {
        if (!inputIdentities[i].empty()) {
            inputByIdentity.emplace(inputIdentities[i], i);
        }
    }
    std::map<std::string, size_t> plannedByIdentity;
    for (size_t k = 0; k < planned.size(); ++k) {
        const PlannedFile& file = planned[k];
        // Devices and standard output are written in place, not made anew.
        if (files.IsSpecialFile(file.path)) {
            continue;
        }
        const std::string identity = files.Identity(file.path);
        const auto input = inputByIdentity.find(identity);
        if (input != inputByIdentity.end()) {
            path = file.path;
            problem = describe(file) + " would overwrite the input " + inputNames[input->second];
            return false;
        }
        const auto earlier = plannedByIdentity.emplace(identity, k);
        if (!earlier.second) {
            const PlannedFile& other = planned[earlier.first->second];
            path = file.path;
            problem =
                describe(file) + " and " + describe(other) + " (" + other.path + ") would be the same file";
            return false;
        }
    }
    return true;
}

bool TakeSplit::CheckPlannedFiles() {
    State& s = *state_;
    std::string path;
    std::string problem;
    const std::vector<std::string> identity{s.request.stream ? std::string()
                                                             : s.files.Identity(s.ReadFrom())};
    if (!::CheckPlannedFiles(s.files, {s.request.input}, identity, PlannedFiles(), path, problem)) {
        return s.Fail(TakeFailure::Kind::OutputRefused, path, problem + "; nothing written");
    }
    return true;
}

void TakeSplit::Keep(const std::vector<std::string>& paths) {
    state_->request.keep.insert(state_->request.keep.end(), paths.begin(), paths.end());
}

bool TakeSplit::Write() {
    State& s = *state_;
    if (!s.scanned || s.result.Failed()) {
        return false;
    }
    if (!s.writes) {
        return true;
    }
    bool ok = s.WritePieces();
    ok = s.SweepEarlierPieces() && ok;
    return ok && !s.result.HasProblems();
}
