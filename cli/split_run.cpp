#include "split_run.h"

#include "cli_options.h"
#include "cut_list.h"
#include "level_analysis.h"
#include "level_report.h"
#include "output_paths.h"
#include "piece_plan.h"
#include "piece_record.h"
#include "piece_writer.h"
#include "platform.h"
#include "progress_bar.h"
#include "region_scanner.h"
#include "run_summary.h"
#include "stale_pieces.h"
#include "stream_input.h"
#include "wave_reader.h"
#include "waveform_plot.h"
#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kProgramName[] = "pelverin-split";

bool OutputWritten(FILE* out, FILE* err, ProgressBar* bar);

// Where one input's messages, -v lines and cut list go: straight to the streams in a serial
// run; into a buffer, printed in input order, when inputs are cut at once, so that what a run
// prints reads as in a serial run.
class InputOutput {
public:
    InputOutput(FILE* out, FILE* err, ProgressBar& bar_, bool buffered, bool verbose)
        : bar(bar_), out_(out), err_(err), buffered_(buffered), verbose_(verbose) {}

    // "pelverin-split: FILE: REASON" on standard error.
    void Report(const std::string& file, const std::string& reason) {
        lastReason = reason;
        Error(std::string(kProgramName) + ": " + file + ": " + reason + "\n");
    }
    bool IsVerbose() const { return verbose_; }
    // A line of its own on standard error.
    void Note(const std::string& text) { Error(text); }
    // The progress lines of -v, on standard error.
    void Verbose(const std::string& text) {
        if (verbose_) {
            Error(text);
        }
    }
    // The cut list, on standard output. False when standard output lost it; when the output is
    // held back that is known only once it is printed.
    bool CutList(const std::string& text) {
        if (buffered_) {
            held_.push_back({true, text});
            return true;
        }
        std::fputs(text.c_str(), out_);
        return OutputWritten(out_, err_, &bar);
    }
    // Prints what was held back; false when standard output lost a cut list.
    bool Flush() {
        bool written = true;
        for (const Held& part : held_) {
            if (part.toOut) {
                std::fputs(part.text.c_str(), out_);
                written = OutputWritten(out_, err_, &bar) && written;
            } else {
                bar.Clear();
                std::fputs(part.text.c_str(), err_);
            }
        }
        held_.clear();
        return written;
    }

    ProgressBar& bar;
    // The last thing reported.
    std::string lastReason;

private:
    void Error(const std::string& text) {
        if (buffered_) {
            held_.push_back({false, text});
            return;
        }
        bar.Clear();
        std::fputs(text.c_str(), err_);
    }

    struct Held {
        bool toOut;
        std::string text;
    };
    FILE* out_;
    FILE* err_;
    bool buffered_;
    bool verbose_;
    std::vector<Held> held_;
};

// The sub-format GUID as GUIDs are written: its first three fields are little-endian numbers.
std::string GuidText(const uint8_t* guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid[3], guid[2], guid[1], guid[0], guid[5], guid[4], guid[7], guid[6], guid[8], guid[9],
                  guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
    return text;
}

std::string LoadFailureReason(LoadError error, const WaveReader& reader, const std::string& path) {
    char text[96];
    switch (error) {
    case LoadError::CannotOpen: {
        PathKind kind = GetPathKind(path.c_str());
        if (kind == PathKind::Missing) {
            return "no such file";
        }
        if (kind == PathKind::Folder) {
            return "is a folder, not a file";
        }
        errno = 0;
        FILE* probe = OpenStdioFile(path.c_str(), "rb");
        int cause = errno;
        if (probe != nullptr) {
            std::fclose(probe);
            return "cannot be opened";
        }
        return "cannot be opened: " + ErrorText(cause);
    }
    case LoadError::NotRiffWave:
        return "not a RIFF/WAVE file";
    case LoadError::UnsupportedFormat: {
        const char* name = FormatTagName(reader.format.formatTag);
        std::snprintf(text, sizeof text,
                      name != nullptr ? "format tag %u (%s) is not supported"
                                      : "format tag %u is not supported",
                      static_cast<unsigned>(reader.format.formatTag), name);
        return text;
    }
    case LoadError::UnsupportedWidth:
        std::snprintf(text, sizeof text, "%u-bit %s is not supported",
                      static_cast<unsigned>(reader.format.bitsPerSample),
                      reader.SampleTag() == kFormatFloat ? "float" : "integer PCM");
        return text;
    case LoadError::UnknownSubFormat:
        return "the extensible format's sub-format " + GuidText(reader.subFormat) + " is not supported";
    case LoadError::ShortExtensible:
        return "the extensible fmt chunk is too short to hold its sub-format";
    case LoadError::ChunkTooLarge:
        return "a chunk holds 2 GiB or more, more than can be held";
    case LoadError::BadDs64:
        return "an RF64 file without a ds64 chunk to give its sizes";
    case LoadError::OutOfMemory:
        return "not enough memory to hold a chunk";
    default:
        return "cannot be read";
    }
}

// Whether everything printed to `out` so far reached it; reports the failure once if not.
bool OutputWritten(FILE* out, FILE* err, ProgressBar* bar) {
    if (std::fflush(out) == 0 && !std::ferror(out)) {
        return true;
    }
    const std::string reason = ErrorText(errno);
    std::clearerr(out);
    if (bar) {
        bar->Clear();
    }
    std::fprintf(err, "%s: standard output: %s\n", kProgramName, reason.c_str());
    return false;
}

// Writes `text` as the file `path`: a new file moved over `path` once whole, as the engine
// writes pieces, so that an interrupted run never leaves a short file under the real name. A
// device or a FIFO is written as it is: it cannot be replaced, and replacing it would only
// put a regular file in its place.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) {
    errno = 0;
    if (IsSpecialFile(path)) {
        FILE* file = OpenStdioFile(path.c_str(), "wb");
        bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        int cause = errno;
        if (file != nullptr && std::fclose(file) != 0 && ok) {
            ok = false;
            cause = errno;
        }
        if (!ok) {
            reason = ErrorText(cause != 0 ? cause : EIO);
        }
        return ok;
    }
    std::unique_ptr<PieceFile> file = CreateTemporaryFile(path);
    if (!file) {
        reason = ErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    if (file->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()) && file->Commit()) {
        return true;
    }
    reason = ErrorText(file->error != 0 ? file->error : EIO);
    return false;
}

bool EnsureFolder(const std::string& folder, std::string& reason) {
    switch (GetPathKind(folder.c_str())) {
    case PathKind::Folder:
        return true;
    case PathKind::File:
        reason = "a file of that name exists";
        return false;
    default:
        return MakeFolder(folder.c_str(), reason);
    }
}

// The engine's file calls through platform.h, each failure reported with the system's reason.
class CliPieceFiles : public PieceFiles {
public:
    CliPieceFiles(InputOutput& io_, WritingProgress& progress_) : io(io_), progress(progress_) {}

    std::unique_ptr<PieceFile> Create(const std::string& name) override {
        std::unique_ptr<PieceFile> file = CreateTemporaryFile(name);
        return file ? std::unique_ptr<PieceFile>(new CountedFile(std::move(file), progress)) : nullptr;
    }
    void Failed(const std::string& name, int errorNumber) override {
        lastError = errorNumber;
        const std::string reason = errorNumber != 0 ? "cannot write the piece: " + ErrorText(errorNumber)
                                                    : std::string("cannot write the piece");
        if (held != nullptr) {
            *held = reason;
        } else {
            io.Report(name, reason);
        }
    }

    // Where the reason for the piece being written goes when pieces are written at once, to be
    // reported in their order; null to report it at once.
    std::string* held = nullptr;
    // errno of the last failure, or 0.
    int lastError = 0;

private:
    // A piece that is counted as written in the same step as it takes its name, for the line
    // a stop prints.
    class CountedFile : public PieceFile {
    public:
        CountedFile(std::unique_ptr<PieceFile> file, WritingProgress& progress) : file_(std::move(file)), progress_(progress) {}
        bool Write(const uint8_t* bytes, size_t count) override {
            const bool written = file_->Write(bytes, count);
            error = file_->error;
            return written;
        }
        bool Commit() override {
            CommitGate gate;
            const bool committed = file_->Commit();
            error = file_->error;
            if (committed) {
                progress_.PieceWritten();
            }
            return committed;
        }

    private:
        std::unique_ptr<PieceFile> file_;
        WritingProgress& progress_;
    };

    InputOutput& io;
    WritingProgress& progress;
};

struct Session {
    const CliOptions& options;
    FILE* out;
    FILE* err;
    ProgressBar& bar;
    bool severalInputs;
};

// What the scan of one input leaves for the check and the output: the directory of its chunks
// with the small ones in memory, never the sound, which is read again from the file when the
// pieces are written.
struct ScannedInput {
    bool scanned = false;
    // What the input is, and the file its data is read from: the input, or a stream's copy.
    InputSource source;
    std::shared_ptr<StreamCopy> copy;
    std::string readFrom;
    std::string name; // the file name, for the progress bar
    std::string cutList;
    std::string labelsPath;
    std::string labels;
    std::string plotPath;
    std::string plot;
    // Empty when no pieces are to be written.
    std::string folder;
    std::string target;
    std::vector<FrameRange> pieces;
    // The width of the pieces' numbers.
    int digits = kPieceNumberDigits;
    PieceRules rules;
    std::shared_ptr<WaveReader> directory;
    // What the file must still be for the pieces to be the ones scanned.
    FileStamp stamp;
    // Its levels and the parameters it was cut with; the levels are known only when measured.
    LevelReport levels;
    bool measured = false;
    // With --analyze, what it prints.
    Analysis analysis;
    // What the scan came to, for the line that ends the input.
    RunSummary summary;

    std::string PieceFile(int64_t number) const { return PieceName(target, number, digits); }
};

// The data is read in blocks of about this many bytes, through one buffer per input. Larger
// blocks gain nothing, and inputs scanned at once each fault in their block's pages anew.
constexpr size_t kReadBlock = 1 << 20;

// -v: the progress lines the window program prints, on standard error.
class VerboseLines : public ScanObserver {
public:
    VerboseLines(InputOutput& io, const std::string& name, int64_t frames)
        : io_(io), bar_(io.bar), name_(name), frames_(frames) {}

    void Print(const char* text) const { io_.Verbose(text); }
    void OnRegion(const FrameRange&) override {
        Print(".");
        if (++regions_ % 10 == 0) {
            Print("\n");
        }
    }
    void OnTick(int64_t frame) override { bar_.Show(name_, "scanning", frame, frames_, false); }

private:
    InputOutput& io_;
    ProgressBar& bar_;
    std::string name_;
    int64_t frames_;
    int64_t regions_ = 0;
};

// Reads the first data chunk block by block and hands each block's whole frames to `frames`,
// and the part of a frame the data may end in to `partial`. False when the file no longer
// holds what its directory says.
bool ReadData(std::istream& file, const WaveReader& reader,
              const std::function<void(const uint8_t*, int64_t)>& frames,
              const std::function<void(const uint8_t*, int64_t)>& partial) {
    const ChunkEntry* data = reader.FirstData();
    const int64_t frameBytes = reader.Layout().frameBytes;
    if (data == nullptr || frameBytes <= 0 || data->size == 0) {
        return true;
    }
    const uint64_t unit = static_cast<uint64_t>(frameBytes);
    const size_t block = static_cast<size_t>(std::max<uint64_t>(kReadBlock / unit, 1) * unit);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[block]);
    if (!buffer) {
        return false;
    }
    file.clear();
    file.seekg(static_cast<std::streamoff>(data->offset));
    uint64_t left = data->size;
    while (left > 0) {
        const size_t step = left < block ? static_cast<size_t>(left) : block;
        file.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(step));
        if (static_cast<size_t>(file.gcount()) != step) {
            return false;
        }
        const int64_t whole = static_cast<int64_t>(step / unit);
        frames(buffer.get(), whole);
        // Only the last block can end inside a frame.
        if (step % unit != 0) {
            partial(buffer.get() + static_cast<size_t>(whole) * unit, static_cast<int64_t>(step % unit));
        }
        left -= step;
    }
    return true;
}

// Scans the first data chunk as it is read, and the plot's columns with it when one is asked
// for. False when the file no longer holds what its directory says.
bool ScanData(std::istream& file, const WaveReader& reader, const SplitParameters& parameters,
              const std::vector<ThresholdStep>& steps, VerboseLines& lines, PlotAccumulator* plot,
              std::vector<FrameRange>& regions) {
    if (reader.FirstData() == nullptr) {
        return true;
    }
    RegionScanner scanner(parameters, reader.Layout(), &lines);
    scanner.FollowThresholds(steps);
    const bool complete = ReadData(
        file, reader,
        [&](const uint8_t* bytes, int64_t frames) {
            scanner.Feed(bytes, frames);
            if (plot != nullptr) {
                plot->Add(bytes, frames);
            }
        },
        [&](const uint8_t* bytes, int64_t size) { scanner.FeedPartialFrame(bytes, size); });
    scanner.Finish();
    regions = scanner.Regions();
    if (!regions.empty() && regions.back().count < 0) {
        lines.Print(".");
    }
    lines.Print("\n");
    return complete;
}

// Measures the levels of the first data chunk, with the progress bar.
bool MeasureLevels(InputOutput& io, std::istream& file, const WaveReader& reader, const std::string& name,
                   LevelAnalyzer& analyzer) {
    const int64_t total = reader.DataFrames();
    int64_t done = 0;
    io.bar.Show(name, "reading", 0, total, false);
    const bool complete = ReadData(
        file, reader,
        [&](const uint8_t* bytes, int64_t frames) {
            analyzer.Add(bytes, frames);
            done += frames;
            io.bar.Show(name, "reading", done, total, false);
        },
        [](const uint8_t*, int64_t) {});
    io.bar.Done(name);
    io.bar.Clear();
    return complete;
}

// What the scan of `input` came to, for its summary; the levels stay unknown unless measured.
RunSummary SummaryOfScan(const std::string& input, const CliOptions& options,
                         const SplitParameters& parameters, const std::vector<ThresholdStep>& steps,
                         const WaveReader& reader, const std::vector<FrameRange>& regions,
                         const std::vector<FrameRange>& pieces) {
    RunSummary summary;
    summary.name = input;
    summary.pieces = static_cast<int64_t>(pieces.size());
    summary.dataFrames = reader.DataFrames();
    for (const FrameRange& region : regions) {
        summary.longestRegion =
            std::max(summary.longestRegion, RegionEnd(region, summary.dataFrames) - region.start);
    }
    summary.minSound = parameters.minSound;
    summary.minLength = options.minLength.ToFrames(reader.format.sampleRate);
    summary.startVaries = std::any_of(steps.begin(), steps.end(), [&](const ThresholdStep& step) {
        return step.startDb != parameters.startDb;
    });
    for (const FrameRange& piece : pieces) {
        summary.pieceFrames += RegionEnd(piece, summary.dataFrames) - piece.start;
    }
    summary.sampleRate = reader.format.sampleRate;
    summary.dryRun = options.dryRun;
    summary.dropped = static_cast<int64_t>(regions.size()) - summary.pieces;
    summary.startDb = parameters.startDb;
    summary.endDb = parameters.endDb;
    summary.endLength = parameters.endLength;
    summary.autoChoosesStart = !options.autoDetect && !options.startDbGiven;
    summary.autoChoosesEnd = !options.autoDetect && !options.endDbGiven;
    summary.floatSamples = reader.Layout().encoding == SampleEncoding::Float32;
    return summary;
}

// Reads the directory of one input, scans it and plans what it writes. False when it could not
// be read.
bool ScanInput(const Session& session, InputOutput& io, ScannedInput& scan) {
    const CliOptions& options = session.options;
    const std::string& input = scan.source.shown;

    // On POSIX systems a folder opens like a file and would read as "not a RIFF/WAVE file".
    if (!scan.source.stream && GetPathKind(input.c_str()) == PathKind::Folder) {
        io.Report(input, "is a folder, not a file");
        return false;
    }
    io.Verbose("Read " + input + "...\n");
    scan.readFrom = scan.source.argument;
    // A stream is read once; the directory, the levels, the scan and the pieces read its copy,
    // beside the pieces, or with nothing to write in the system's temporary folder.
    if (scan.source.stream) {
        const bool writes = !options.dryRun && !options.analyze;
        const std::string folder = !writes                        ? SystemTemporaryFolder()
                                   : options.outputFolder.empty() ? scan.source.defaultFolder
                                                                  : options.outputFolder;
        scan.copy = std::make_shared<StreamCopy>();
        std::string reason;
        if (!scan.copy->Make(scan.source, folder, writes, reason)) {
            io.Report(input, reason);
            return false;
        }
        scan.readFrom = scan.copy->Path();
    }
    auto reader = std::make_shared<WaveReader>(WaveReadOptions::Streaming());
    std::ifstream file;
    const bool opened =
        OpenInputStream(scan.readFrom.c_str(), file) && GetFileStamp(scan.readFrom, scan.stamp);
    const LoadError error = opened ? reader->Read(file) : LoadError::CannotOpen;
    if (error != LoadError::None) {
        if (error == LoadError::CannotOpen) {
            io.Verbose("Failure to read file\n");
        }
        io.Report(input, LoadFailureReason(error, *reader, scan.readFrom));
        return false;
    }
    io.Verbose("Read File Complete\n");

    const uint32_t rate = reader->format.sampleRate;
    const int64_t dataFrames = reader->DataFrames();
    scan.name = FileNameOf(input);

    char text[160];
    const ChunkEntry* data = reader->FirstData();
    // A file cut short is all there is of the recording; a stream that ends before the size its
    // header gives lost its writer on the way, and its pieces would be cut from part of a take.
    if (scan.source.stream && data != nullptr && !IsPlaceholderSize(data->declaredSize) &&
        (data->offset > reader->fileSize || data->declaredSize > reader->fileSize - data->offset)) {
        const double frameBytes = static_cast<double>(std::max<int64_t>(reader->Layout().frameBytes, 1));
        std::snprintf(text, sizeof text,
                      "the stream ended early, after %.3f s of the %.3f s its header gives; not cut",
                      rate > 0 ? static_cast<double>(dataFrames) / rate : 0.0,
                      rate > 0 ? static_cast<double>(data->declaredSize) / frameBytes / rate : 0.0);
        io.Report(input, text);
        return false;
    }
    // A recorder that stopped early, or a writer that never came back to fill in the size.
    if (data != nullptr && data->runsToEnd) {
        std::snprintf(text, sizeof text,
                      "warning: the data chunk's size was never filled in (0x%08llX): read to the end of the "
                      "file, %llu bytes, %.3f s of sound",
                      static_cast<unsigned long long>(data->declaredSize),
                      static_cast<unsigned long long>(data->size + data->strayBytes),
                      rate > 0 ? static_cast<double>(dataFrames) / rate : 0.0);
        io.Report(input, text);
    } else if (data != nullptr && data->CutShort()) {
        std::snprintf(text, sizeof text,
                      "warning: the data chunk is cut short: %.3f s of sound, the header claims %llu bytes",
                      rate > 0 ? static_cast<double>(dataFrames) / rate : 0.0,
                      static_cast<unsigned long long>(data->declaredSize));
        io.Report(input, text);
    }
    // Other readers take the format from before the data; say so when the file has another.
    if (reader->formatChunks.size() > 1) {
        std::string line = "warning: " + std::to_string(reader->formatChunks.size()) + " fmt chunks:";
        for (size_t i = 0; i < reader->formatChunks.size(); ++i) {
            const FormatChunk& chunk = reader->formatChunks[i];
            const FormatInfo& f = chunk.fields;
            std::snprintf(text, sizeof text, "%s fmt chunk %u (tag %u, %u %s, %u Hz, %u bits) %s",
                          i == 0 ? "" : ";", static_cast<unsigned>(i + 1), static_cast<unsigned>(f.formatTag),
                          static_cast<unsigned>(f.channels), f.channels == 1 ? "channel" : "channels",
                          static_cast<unsigned>(f.sampleRate), static_cast<unsigned>(f.bitsPerSample),
                          chunk.inUse ? "gives the format of the data" : "is kept as a chunk");
            line += text;
        }
        io.Report(input, line);
    }
    const uint64_t stray = reader->StrayBytes();
    if (stray > 0) {
        std::snprintf(text, sizeof text, "note: %llu %s at the end of the data make no whole frame, left out",
                      static_cast<unsigned long long>(stray), stray == 1 ? "byte" : "bytes");
        io.Report(input, text);
    }
    if (reader->trailingBytes > 0) {
        std::snprintf(text, sizeof text, "note: %llu %s after the last chunk ignored%s",
                      static_cast<unsigned long long>(reader->trailingBytes),
                      reader->trailingBytes == 1 ? "byte" : "bytes",
                      reader->id3v1Tag ? " (an ID3v1 tag among them)" : "");
        io.Report(input, text);
    }

    // What is not given is chosen from the levels, which takes a reading of its own first.
    const FixedParameters fixed = GivenParameters(options, rate);
    LevelAnalyzer analyzer(reader->Layout(), rate, reader->DataFrames());
    // The plot marks the quiet parts, so it needs them too.
    if (options.analyze || NeedsLevels(fixed) || !options.plotPath.empty()) {
        if (!MeasureLevels(io, file, *reader, scan.name, analyzer)) {
            io.Report(input, "cannot be read to the end of its data");
            return false;
        }
        scan.measured = true;
    }
    scan.levels = analyzer.Report(fixed);
    const SplitParameters& parameters = scan.levels.suggested;
    const bool chosen = !(fixed.startDb && fixed.endDb && fixed.startLength && fixed.endLength && fixed.minSound);
    if (chosen && !options.analyze && !options.quiet && !scan.levels.noSound) {
        io.Report(input, "cut with " + ParameterArguments(parameters, rate) + PerSoundThresholds(scan.levels));
    }

    std::unique_ptr<PlotAccumulator> plot;
    if (!options.plotPath.empty() && !options.analyze) {
        plot.reset(new PlotAccumulator(kPlotColumns, dataFrames, reader->Layout()));
    }
    VerboseLines lines(io, scan.name, dataFrames);
    io.bar.Show(scan.name, "scanning", 0, dataFrames, false);
    std::vector<FrameRange> regions;
    const bool complete = ScanData(file, *reader, parameters, scan.levels.steps, lines, plot.get(), regions);
    io.bar.Done(scan.name);
    io.bar.Clear();
    if (!complete) {
        io.Report(input, "cannot be read to the end of its data");
        return false;
    }
    if (options.analyze) {
        scan.analysis.file = input;
        scan.analysis.sampleRate = rate;
        scan.analysis.dataFrames = dataFrames;
        scan.analysis.levels = scan.levels;
        scan.analysis.regions = regions;
        if (!options.json) {
            scan.cutList = FormatAnalysis(scan.analysis);
        }
        scan.scanned = true;
        return true;
    }
    if (data == nullptr) {
        io.Report(input, "note: no data chunk, nothing to cut");
    } else if (dataFrames == 0 && regions.empty()) {
        io.Report(input, "note: no sample frames to scan");
    }

    PieceRules rules;
    rules.padBefore = options.padBefore.ToFrames(rate);
    rules.padAfter = options.padAfter.ToFrames(rate);
    rules.minLength = options.minLength.ToFrames(rate);
    scan.pieces = PlanPieces(regions, dataFrames, rules);
    scan.rules = rules;
    scan.digits = NumberWidth(options.digits, scan.pieces.size());

    std::string prefix = session.severalInputs ? input + ": " : std::string();
    scan.cutList = FormatCutList(scan.pieces, dataFrames, rate, prefix);
    std::string stem = StemOf(FileNameOf(scan.source.piecesName));
    if (!options.labelsPath.empty()) {
        scan.labelsPath =
            session.severalInputs ? InsertBeforeExtension(options.labelsPath, stem) : options.labelsPath;
        scan.labels =
            FormatLabels(scan.pieces, dataFrames, rate, TargetPath("", scan.source.piecesName), scan.digits);
    }
    if (plot) {
        scan.plotPath =
            session.severalInputs ? InsertBeforeExtension(options.plotPath, stem) : options.plotPath;
        PlotInput picture;
        picture.title = scan.name;
        picture.columns = plot->Columns();
        picture.dataFrames = dataFrames;
        picture.sampleRate = rate;
        picture.startDb = parameters.startDb;
        picture.endDb = parameters.endDb;
        picture.steps = scan.levels.steps;
        picture.pieces = scan.pieces;
        if (scan.measured) {
            picture.quietDb = scan.levels.quietDb <= kSilenceDb ? -HUGE_VALF : scan.levels.quietDb;
        }
        scan.plot = RenderPlotSvg(picture);
    }
    if (!options.dryRun && !scan.pieces.empty()) {
        scan.folder = options.outputFolder.empty() ? scan.source.defaultFolder : options.outputFolder;
        scan.target = TargetPath(scan.folder, scan.source.piecesName);
    }
    scan.summary =
        SummaryOfScan(input, options, parameters, scan.levels.steps, *reader, regions, scan.pieces);
    // A result that is almost never meant is told with the levels that explain it, measured now
    // if they were not before.
    if (WantsHint(scan.summary) && !scan.measured && !options.quiet && MeasureLevels(io, file, *reader, scan.name, analyzer)) {
        const LevelReport measured = analyzer.Report(fixed);
        scan.levels.quietDb = measured.quietDb;
        scan.levels.peakDb = measured.peakDb;
        scan.measured = true;
    }
    if (scan.measured) {
        const auto known = [](float db) { return db <= kSilenceDb ? -HUGE_VAL : static_cast<double>(db); };
        scan.summary.quietDb = known(scan.levels.quietDb);
        scan.summary.peakDb = known(scan.levels.peakDb);
        if (scan.levels.noSound) {
            scan.summary.roomToneDb = scan.levels.peakDb;
        }
    }
    scan.directory = reader;
    scan.scanned = true;
    return true;
}

// One file the run would write, for the check before anything is.
struct PlannedFile {
    std::string path;
    size_t input;     // index into the inputs
    int64_t piece;    // its number, or 0
    const char* what; // "piece", "labels", "plot"
};

std::string Describe(const PlannedFile& file, const std::vector<std::string>& inputs) {
    std::string text;
    if (file.piece > 0) {
        text = "piece " + std::to_string(file.piece);
    } else {
        text = std::string("the ") + file.what;
    }
    return text + " of " + ShownName(inputs[file.input]);
}

// Refuses the run, before anything is written, when a file it would write is one of its
// inputs or when it would write one file twice. True when the run may go on.
bool CheckPlannedFiles(const Session& session, const std::vector<ScannedInput>& scans) {
    const std::vector<std::string>& inputs = session.options.inputs;
    std::map<std::string, size_t> inputByIdentity;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string identity = InputIdentity(inputs[i]);
        if (!identity.empty()) {
            inputByIdentity.emplace(identity, i);
        }
    }
    std::vector<PlannedFile> planned;
    for (size_t i = 0; i < scans.size(); ++i) {
        const ScannedInput& scan = scans[i];
        const auto add = [&](const std::string& path, int64_t piece, const char* what) {
            // Standard output and devices are written in place, not made anew.
            if (path != kStandardStream && !IsStandardOutput(path) && !IsSpecialFile(path)) {
                planned.push_back(PlannedFile{path, i, piece, what});
            }
        };
        if (!scan.labelsPath.empty()) {
            add(scan.labelsPath, 0, "labels");
        }
        if (!scan.plotPath.empty()) {
            add(scan.plotPath, 0, "plot");
        }
        if (!scan.target.empty()) {
            for (size_t n = 1; n <= scan.pieces.size(); ++n) {
                add(scan.PieceFile(static_cast<int64_t>(n)), static_cast<int64_t>(n), "piece");
            }
            add(RecordPath(scan.target), 0, "record of the pieces");
        }
    }
    std::map<std::string, size_t> plannedByIdentity;
    for (size_t k = 0; k < planned.size(); ++k) {
        const PlannedFile& file = planned[k];
        const std::string identity = FileIdentity(file.path);
        std::string problem;
        const auto input = inputByIdentity.find(identity);
        if (input != inputByIdentity.end()) {
            problem =
                Describe(file, inputs) + " would overwrite the input " + ShownName(inputs[input->second]);
        } else {
            const auto earlier = plannedByIdentity.emplace(identity, k);
            if (!earlier.second) {
                const PlannedFile& other = planned[earlier.first->second];
                problem = Describe(file, inputs) + " and " + Describe(other, inputs) + " (" + other.path +
                          ") would be the same file";
            }
        }
        if (!problem.empty()) {
            InputOutput(session.out, session.err, session.bar, false, false)
                .Report(file.path, problem + "; nothing written");
            return false;
        }
    }
    return true;
}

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

bool ToStandardOutput(const std::string& path) {
    return path == kStandardStream || (!path.empty() && IsStandardOutput(path));
}

// Writes what the scan of one input planned; true when every file was written. `written` gets
// the number of pieces written, `made` each piece as the record holds it (no name for one that
// was not written). Up to `writers` threads write its pieces.
bool WriteInput(InputOutput& io, size_t writers, const std::string& input, const ScannedInput& scan,
                int64_t& written, std::vector<RecordedPiece>& made) {
    written = 0;
    made.assign(scan.pieces.size(), RecordedPiece());
    // A label track or a plot sent to standard output takes the place of the cut list there,
    // so that what reaches the reader is the one document it asked for. It is the run's
    // result: lost to a full disk it must not end in success.
    const bool labelsOut = ToStandardOutput(scan.labelsPath);
    const bool plotOut = !labelsOut && ToStandardOutput(scan.plotPath);
    bool ok = io.CutList(labelsOut ? scan.labels : plotOut ? scan.plot : scan.cutList);
    std::string reason;
    if (!scan.labelsPath.empty() && !labelsOut && !WriteTextFile(scan.labelsPath, scan.labels, reason)) {
        io.Report(scan.labelsPath, "cannot write the labels: " + reason);
        ok = false;
    }
    if (!scan.plotPath.empty() && !plotOut && !WriteTextFile(scan.plotPath, scan.plot, reason)) {
        io.Report(scan.plotPath, "cannot write the plot: " + reason);
        ok = false;
    }
    if (scan.target.empty()) {
        return ok;
    }

    // The pieces are cut from the file by the byte ranges the scan found: a file that changed
    // meanwhile would give pieces of other sound. Checked last, after the cut list, which can
    // wait long on a reader that is slow to take it.
    std::ifstream file;
    FileStamp now;
    if (!OpenInputStream(scan.readFrom.c_str(), file) || !GetFileStamp(scan.readFrom, now) ||
        now != scan.stamp) {
        io.Report(input, "changed since it was scanned; not cut");
        return false;
    }
    const bool folderExisted = GetPathKind(scan.folder.c_str()) == PathKind::Folder;
    if (!EnsureFolder(scan.folder, reason)) {
        io.Report(input, "cannot create folder " + scan.folder + ": " + reason);
        return false;
    }
    const WaveReader& directory = *scan.directory;
    const int64_t frameBytes = directory.Layout().frameBytes;
    const int64_t total = static_cast<int64_t>(scan.pieces.size());
    WritingProgress progress(input, total);
    // Set by the first piece that fails for a reason every later piece would fail for too:
    // no permission, a read-only file system, a full disk. The pieces after it are not tried.
    std::atomic<int> repeatingCause{0};
    std::atomic<int64_t> succeeded{0};
    // One piece as a file; false when it could not be written, and `files` was told why.
    const auto writePiece = [&](PieceWriter& writer, CliPieceFiles& files, int64_t number) {
        const FrameRange& piece = scan.pieces[static_cast<size_t>(number - 1)];
        const std::string name = scan.PieceFile(number);
        if (name.size() >= kPieceNameBufferSize) {
            files.Failed(name, ENAMETOOLONG);
            return false;
        }
        const std::vector<PieceChunk> chunks = directory.PieceOf(piece.start, piece.count);
        uint64_t frames = 0;
        for (const PieceChunk& chunk : chunks) {
            if (std::memcmp(chunk.id, "data", 4) == 0 && frameBytes > 0) {
                frames = chunk.length / static_cast<uint64_t>(frameBytes);
                break;
            }
        }
        files.lastError = 0;
        if (writer.Write(name, chunks, frames)) {
            ++succeeded;
            RecordedPiece& record = made[static_cast<size_t>(number - 1)];
            record = {FileNameOf(name), piece.start, RegionEnd(piece, directory.DataFrames()) - piece.start,
                      writer.BytesWritten(), writer.Checksum()};
            return true;
        }
        if (RepeatsForEveryPiece(files.lastError)) {
            int none = 0;
            repeatingCause.compare_exchange_strong(none, files.lastError);
        }
        return false;
    };
    io.bar.Show(scan.name, "writing", 0, total, true);

    // Copying the pieces is most of the work; with cores to spare they are written several at
    // once. Not with -v, whose lines follow the pieces one by one as they are written.
    const size_t threads =
        io.IsVerbose() ? 1 : static_cast<size_t>(std::min(static_cast<int64_t>(writers), total));
    // Each piece's failure, reported in the order of the pieces once all are through.
    std::vector<std::string> failures(static_cast<size_t>(total));
    std::atomic<int64_t> next{1};
    std::atomic<int64_t> done{0};
    // False when the thread could not take the memory to write a piece: it leaves the pieces
    // to the others, and to this thread when none could.
    const auto writePieces = [&]() {
        // A stream of its own for each thread: reads move its position.
        std::ifstream own;
        OpenInputStream(scan.readFrom.c_str(), own);
        CliPieceFiles files(io, progress);
        StreamSource source(own);
        PieceWriter writer(files, &source);
        if (!writer.Reserve()) {
            return false;
        }
        for (int64_t number = next++; number <= total && repeatingCause.load() == 0; number = next++) {
            io.Verbose("Save " + scan.PieceFile(number) + "...\n");
            std::string& failure = failures[static_cast<size_t>(number - 1)];
            files.held = &failure;
            if (!writePiece(writer, files, number)) {
                if (failure.empty()) {
                    failure = "cannot write the piece";
                }
                io.Verbose("Failure to save file\n");
            }
            io.bar.Show(scan.name, "writing", ++done, total, true);
        }
        return true;
    };
    RunOnThreads(threads, [&](size_t) { writePieces(); });
    if (next.load() <= total && repeatingCause.load() == 0 && !writePieces()) {
        repeatingCause = ENOMEM;
    }
    const int cause = repeatingCause.load();
    for (int64_t number = 1; number <= total; ++number) {
        const std::string& failure = failures[static_cast<size_t>(number - 1)];
        if (!failure.empty()) {
            ok = false;
            // The cause that stops the output is told once, below, not for every piece.
            if (cause == 0) {
                io.Report(scan.PieceFile(number), failure);
            }
        }
    }
    written = succeeded.load();
    if (cause != 0) {
        ok = false;
        io.Report(input, "cannot write pieces in " + FolderWithSeparator(scan.folder) + ": " + ErrorText(cause));
    }
    if (written == 0 && !folderExisted) {
        // Nothing of this run is in the folder it made: it goes again, if nothing else is there.
        RemoveEmptyFolder(scan.folder.c_str());
    }
    io.Verbose("Save file complete\n");
    io.bar.Done(scan.name);
    io.bar.Clear();
    return ok;
}

// After the pieces of one input are written: the pieces that the record of an earlier run of
// this input lists, that this one did not write over and that are still as written, named in a
// warning or with --clean removed; then the record, with this run's pieces and the earlier ones
// that remain. Removed only once every piece is there, so that a run that failed takes nothing
// away. False when one could not be removed or the record could not be written.
bool SweepEarlierPieces(InputOutput& io, const CliOptions& options, const std::string& input,
                        const ScannedInput& scan, const std::vector<RecordedPiece>& made,
                        const std::vector<std::string>& keep) {
    if (scan.target.empty()) {
        return true;
    }
    const SplitParameters& used = scan.levels.suggested;
    const bool perSound =
        std::any_of(scan.levels.steps.begin(), scan.levels.steps.end(), [&](const ThresholdStep& step) {
            return step.startDb != used.startDb || step.endDb != used.endDb;
        });
    InputRecord current =
        RecordOfInput(input, scan.stamp, *scan.directory, used, perSound, scan.rules, scan.digits);
    if (scan.source.stream) {
        // Nothing says that two streams are one recording: a stream's entry has no path and no
        // identity, so that no later run takes its pieces for its own.
        current.path.clear();
        current.stamp = FileStamp();
    }
    std::set<std::string> written;
    for (const RecordedPiece& piece : made) {
        if (!piece.name.empty()) {
            current.pieces.push_back(piece);
            written.insert(piece.name);
        }
    }
    if (current.pieces.empty()) {
        return true;
    }
    const std::string recordPath = RecordPath(scan.target);
    PieceRecord record;
    std::string reason;
    switch (record.Load(recordPath, reason)) {
    case PieceRecord::LoadResult::Foreign:
        io.Report(recordPath, "warning: " + reason + "; left as it is, and no record of the pieces written");
        return true;
    case PieceRecord::LoadResult::Unreadable:
        io.Report(recordPath, "warning: the record of earlier pieces " + reason + "; replaced");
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
    const EarlierPieces earlier = FindEarlierPieces(scan.target, earlierRuns, written, keep);
    const std::string folder = FolderWithSeparator(scan.folder);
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
    const bool complete = current.pieces.size() == scan.pieces.size();
    bool ok = true;
    current.earlierPieces = earlier.unchanged;
    if (complete && !earlier.unchanged.empty() && !options.clean) {
        const bool one = earlier.unchanged.size() == 1;
        io.Report(input, "warning: " + pieces(earlier.unchanged.size()) + (one ? " remains" : " remain") +
                             " in " + folder + ": " + NameList(paths(earlier.unchanged)) +
                             (one ? " (--clean removes it)" : " (--clean removes them)"));
    } else if (complete && !earlier.unchanged.empty()) {
        std::vector<std::string> removed;
        current.earlierPieces.clear();
        for (const RecordedPiece& piece : earlier.unchanged) {
            const std::string path = folder + piece.name;
            errno = 0;
            if (RemoveFile(path.c_str())) {
                removed.push_back(path);
            } else {
                io.Report(path, "cannot remove this piece of an earlier run: " +
                                    ErrorText(errno != 0 ? errno : EIO));
                current.earlierPieces.push_back(piece);
                ok = false;
            }
        }
        if (!removed.empty()) {
            io.Report(input,
                      "removed " + pieces(removed.size()) + " from " + folder + ": " + NameList(removed));
        }
    }
    if (complete && !earlier.changed.empty()) {
        const bool one = earlier.changed.size() == 1;
        io.Report(input, "warning: " + pieces(earlier.changed.size()) + " in " + folder +
                             (one ? " has changed since it was written, so --clean keeps it: "
                                  : " have changed since they were written, so --clean keeps them: ") +
                             NameList(paths(earlier.changed)));
    }
    record.Replace(current);
    if (!WriteTextFile(recordPath, record.Text(), reason)) {
        io.Report(recordPath, "cannot write the record of the pieces: " + reason);
        ok = false;
    }
    return ok;
}

// The line that ends each input's part of the run, unless --quiet.
void Summarise(InputOutput& io, const CliOptions& options, const ScannedInput& scan, int64_t written) {
    if (options.quiet || options.analyze) {
        return;
    }
    RunSummary summary = scan.summary;
    summary.folder = scan.folder;
    summary.unwritten = scan.target.empty() ? 0 : summary.pieces - written;
    io.Note(FormatRunSummary(summary));
}

// Runs work(input) for every input on up to `jobs` threads, and done(input) on this thread in
// input order, each as soon as that input and all before it are through. With one job, or when
// no thread could be started, everything runs here, one input after the other. The first
// exception a work let out is thrown again here once all threads are through.
void InInputOrder(size_t count, size_t jobs, const std::function<void(size_t)>& work,
                  const std::function<void(size_t)>& done) {
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> through(count, 0);
    std::exception_ptr failure;
    std::vector<std::thread> threads;
    if (jobs > 1) {
        threads = StartThreads(jobs, [&](size_t) {
            for (size_t i = next++; i < count; i = next++) {
                try {
                    work(i);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!failure) {
                        failure = std::current_exception();
                    }
                }
                std::lock_guard<std::mutex> lock(mutex);
                through[i] = 1;
                finished.notify_all();
            }
        });
    }
    if (threads.empty()) {
        for (size_t i = 0; i < count; ++i) {
            work(i);
            done(i);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return through[i] != 0; });
        if (failure) {
            break;
        }
        lock.unlock();
        try {
            done(i);
        } catch (...) {
            lock.lock();
            failure = std::current_exception();
            break;
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

int RunSplit(int argc, const char* const* argv, FILE* out, FILE* err) {
    CliOptions options;
    std::string error;
    switch (ParseCommandLine(argc, argv, options, error)) {
    case ParseOutcome::Help:
        std::fputs(kUsageText, out);
        return OutputWritten(out, err, nullptr) ? 0 : 1;
    case ParseOutcome::Version:
        std::fprintf(out, "%s %s\n", kProgramName, PELVERIN_VERSION);
        return OutputWritten(out, err, nullptr) ? 0 : 1;
    case ParseOutcome::UsageError:
        std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", kProgramName, error.c_str(),
                     kProgramName);
        return 2;
    default:
        break;
    }

    std::vector<InputSource> sources;
    if (!DescribeInputs(options, sources, error)) {
        std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", kProgramName, error.c_str(),
                     kProgramName);
        return 2;
    }

    // The bar is for a person watching a terminal; with the engine's own lines it would only
    // get in their way.
    ProgressBar bar(err, !options.quiet && !options.verbose && IsTerminal(err));
    Session session{options, out, err, bar, options.inputs.size() > 1};
    const size_t count = options.inputs.size();
    // -j threads in all: up to one per input, and the ones left over write pieces.
    size_t jobs = options.jobs > 0 ? static_cast<size_t>(options.jobs) : std::thread::hardware_concurrency();
    jobs = std::clamp<size_t>(jobs, 1, CliOptions::kLargestJobs);
    const size_t writers = std::max<size_t>(1, jobs / std::max<size_t>(1, std::min(jobs, count)));
    jobs = std::min(jobs, std::max<size_t>(count, 1));

    std::vector<InputOutput> outputs;
    outputs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        outputs.emplace_back(out, err, bar, jobs > 1, options.verbose);
    }
    std::vector<char> ok(count, 1);
    std::vector<ScannedInput> scans(count);
    for (size_t i = 0; i < count; ++i) {
        scans[i].source = sources[i];
    }
    InInputOrder(
        count, jobs, [&](size_t i) { ok[i] = ScanInput(session, outputs[i], scans[i]); },
        [&](size_t i) { ok[i] = outputs[i].Flush() && ok[i]; });
    if (!CheckPlannedFiles(session, scans)) {
        return 2;
    }
    // What no input's sweep may take for a leftover piece, whatever it is called.
    std::vector<std::string> keep = options.inputs;
    for (const ScannedInput& scan : scans) {
        for (const std::string* path : {&scan.labelsPath, &scan.plotPath}) {
            if (!path->empty()) {
                keep.push_back(*path);
            }
        }
    }
    InInputOrder(
        count, jobs,
        [&](size_t i) {
            if (scans[i].scanned) {
                int64_t written = 0;
                std::vector<RecordedPiece> made;
                ok[i] = WriteInput(outputs[i], writers, sources[i].shown, scans[i], written, made) && ok[i];
                ok[i] = SweepEarlierPieces(outputs[i], options, sources[i].shown, scans[i], made, keep) &&
                        ok[i];
                Summarise(outputs[i], options, scans[i], written);
            }
        },
        [&](size_t i) { ok[i] = outputs[i].Flush() && ok[i]; });
    if (options.analyze && options.json) {
        std::vector<Analysis> analyses;
        for (size_t i = 0; i < count; ++i) {
            analyses.push_back(scans[i].analysis);
            if (!scans[i].scanned) {
                analyses.back().file = sources[i].shown;
                analyses.back().error = outputs[i].lastReason;
            }
        }
        std::fputs(AnalysisJson(analyses).c_str(), out);
        if (!OutputWritten(out, err, &bar)) {
            return 1;
        }
    }
    return std::all_of(ok.begin(), ok.end(), [](char good) { return good != 0; }) ? 0 : 1;
}

} // namespace

int RunCommandLine(int argc, const char* const* argv, FILE* out, FILE* err) {
    // What the standard library throws: memory or a system resource that ran out. The files
    // being made are removed as the stack unwinds; the run ends with a reason, not an abort.
    try {
        return RunSplit(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "%s: not enough memory; stopped\n", kProgramName);
    } catch (const std::exception& failure) {
        std::fprintf(err, "%s: %s; stopped\n", kProgramName, failure.what());
    }
    return 1;
}
