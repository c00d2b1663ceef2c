/*
 * Checks one fuzz input by doing the work twice, once with the engine and once with a plain model,
 * and returns a description of the first difference, or an empty string when both agree. The input
 * is split into wave bytes and parameters, and the model of the load then feeds everything after
 * it: the frame-based thresholds, the expected regions and pump frames, and the expected bytes of
 * the pieces. Loading is compared first, then regions and pumps, then the block-fed scanner, and
 * files on disk last, since each stage relies on the one before. What the engine's hooks see goes
 * through one record at file scope, so checks in one process must run one after another.
 */
#include "split_check.h"

#include "window_scan_check.h"

#include "level_analysis.h"
#include "literal_scan.h"

#include "region_scanner.h"
#include "split_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>

namespace {

// Output is checked for the first regions only, and only while the pieces stay small, so that
// the fuzzer spends its time on parsing and detection rather than on the disk.
constexpr size_t kMaxPiecesChecked = 8;
// 4u << 20 is 4,194,304 bytes. It is compared with the total of all the pieces that are checked,
// copied chunks and headers included, not with each piece alone.
constexpr size_t kMaxPieceBytesChecked = 4u << 20;

// Little-endian read that takes bytes past the end as zero, so a field cut short still gives a
// value: 01 02 at the very end reads as 0x0201. The cast through uint8_t keeps a byte above 0x7F
// from being sign-extended over the higher ones.
uint32_t Le32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// Cutting the string to two bytes first makes the upper half of the 32-bit read zero. `at` may
// equal the length, which reads as 0, but must not exceed it, because substr throws there.
uint16_t Le16At(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(Le32At(bytes.substr(at, 2), 0));
}

std::string Le32(uint32_t value) {
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// The low half comes first in little-endian order, so the first two bytes of the 32-bit form are
// the 16-bit form.
std::string Le16(uint16_t value) {
    return Le32(value).substr(0, 2);
}

// The numbers are passed as long long whatever their type was, so a format may use only %lld,
// three times at most. Messages with more numbers join two calls. Text beyond 255 characters is
// cut off.
std::string Describe(const char* format, long long a = 0, long long b = 0, long long c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Thresholds travel in the trailer as tenths of a decibel: -400 is -40.0 dB. The lowest 16-bit
// value, -32768, is set apart to mean "not a number", so that such thresholds can be stored as
// well.
float DecibelsFromTenths(int16_t tenths) {
    if (tenths == std::numeric_limits<int16_t>::min()) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return static_cast<float>(tenths) / 10.0f;
}

// The inverse of DecibelsFromTenths. NaN is handled before the rounding, and the rest is clamped
// to -32767..32767, which keeps the cast in range and stops a very low threshold from turning into
// the NaN code. 3000 dB is stored as 30000, while 5000 dB becomes 32767, that is 3276.7 dB.
int16_t TenthsFromDecibels(float decibels) {
    if (std::isnan(decibels)) {
        return std::numeric_limits<int16_t>::min();
    }
    const float tenths = std::round(decibels * 10.0f);
    if (tenths <= -32767.0f) {
        return -32767;
    }
    if (tenths >= 32767.0f) {
        return 32767;
    }
    return static_cast<int16_t>(tenths);
}

// The byte at `at` of a payload, zero past its end.
uint8_t ByteAt(const std::string& payload, int64_t at) {
    return at < static_cast<int64_t>(payload.size()) ? static_cast<uint8_t>(payload[static_cast<size_t>(at)])
                                                     : 0;
}

// Level of one sample as a magnitude, 1 at full scale for the integer widths. Bytes missing at the
// end of the payload count as zero through ByteAt. `integer` matters only at 32 bits, where the
// same four bytes may be a whole number or a float.
float SampleLevel(const std::string& payload, int64_t at, int32_t bits, bool integer) {
    switch (bits) {
    case 8:
        // 8-bit samples are unsigned with silence at 128, and 0.0078125 is 1/128: byte 0 gives
        // level 1, byte 128 gives 0 and byte 255 gives 127/128.
        return std::fabs(static_cast<float>(ByteAt(payload, at) - 128) * 0.0078125f);
    case 16: {
        const int16_t value = static_cast<int16_t>(ByteAt(payload, at) | ByteAt(payload, at + 1) << 8);
        // The magnitude is taken in 32 bits because 32768 does not fit into an int16_t; sample
        // -32768 thus gives exactly 1.
        return static_cast<float>(std::abs(static_cast<int32_t>(value))) / 32768.0f;
    }
    case 24: {
        const uint32_t raw = static_cast<uint32_t>(ByteAt(payload, at)) |
                             static_cast<uint32_t>(ByteAt(payload, at + 1)) << 8 |
                             static_cast<uint32_t>(ByteAt(payload, at + 2)) << 16;
        // Negative values are inverted bit by bit, not negated, so their magnitude is one less
        // than the absolute value: -1 (0xFFFFFF) gives 0, and -8388608 (0x800000) gives 0x7FFFFF,
        // which is level 1 just like the highest positive sample. Plain negation would shift
        // negative levels by one step and upset exact comparisons.
        const uint32_t magnitude = (raw & 0x800000u) ? (~raw & 0x7FFFFFu) : (raw & 0x7FFFFFu);
        return static_cast<float>(magnitude) / 8388607.0f;
    }
    case 32: {
        const uint32_t raw = static_cast<uint32_t>(ByteAt(payload, at)) |
                             static_cast<uint32_t>(ByteAt(payload, at + 1)) << 8 |
                             static_cast<uint32_t>(ByteAt(payload, at + 2)) << 16 |
                             static_cast<uint32_t>(ByteAt(payload, at + 3)) << 24;
        if (integer) {
            // 2^-31 is exact, so the only rounding is that of the magnitude to single precision.
            const int64_t value = static_cast<int32_t>(raw);
            // Negating in 64 bits is needed for -2^31, whose magnitude does not fit into an
            // int32_t but does fit into the uint32_t that is converted to float.
            return static_cast<float>(static_cast<uint32_t>(value < 0 ? -value : value)) * 0x1p-31f;
        }
        float value;
        // Copies the bit pattern instead of converting the number. NaN and infinity stay what they
        // are, and fabs then removes only the sign, so a NaN reaches the scan as a level for which
        // each ordered comparison is false.
        std::memcpy(&value, &raw, sizeof value);
        return std::fabs(value);
    }
    default:
        return 0.0f;
    }
}

// Chunk ids are four printable ASCII characters; a byte past the end of the file is none.
bool IsIdAt(const std::string& bytes, size_t at) {
    for (size_t i = at; i < at + 4; ++i) {
        if (i >= bytes.size() || static_cast<uint8_t>(bytes[i]) < 0x20 ||
            static_cast<uint8_t>(bytes[i]) > 0x7E) {
            return false;
        }
    }
    return true;
}

// Matches case and trailing spaces exactly. The length test stands before compare, which would
// throw for a position past the end. PadByteOmitted uses this to choose between two readings that
// both look like ids.
bool IsKnownIdAt(const std::string& bytes, size_t at) {
    static const char* const kKnownIds[] = {"fmt ", "data", "fact", "LIST", "bext", "iXML", "cue ",
                                            "smpl", "inst", "JUNK", "PAD ", "id3 ", "ds64", "axml",
                                            "cart", "levl", "umid", "FLLR", "_PMX"};
    for (const char* id : kKnownIds) {
        if (at + 4 <= bytes.size() && bytes.compare(at, 4, id) == 0) {
            return true;
        }
    }
    return false;
}

// Whether the writer of an odd chunk that ends at `at` left out its pad byte: the byte there
// then starts the next id. Only a non-zero byte that begins a printable id can be one, and only
// when reading one byte later does not give an id too, or gives an unknown one where `at` gives
// a known one.
bool PadByteOmitted(const std::string& bytes, size_t at) {
    if (at >= bytes.size() || bytes[at] == '\0' || !IsIdAt(bytes, at)) {
        return false;
    }
    // After an odd chunk, "LIST" with size 26 reads one byte on as "IST" and 0x1A, not an id, so
    // the pad was left out. With a pad byte 'x' before "data", `at` gives the unknown "xdat" and
    // the next byte the known "data", so the pad is there. "data" with size 0x5A also reads as
    // "ataZ", but only the first is known, so the pad was left out.
    return !IsIdAt(bytes, at + 1) || (IsKnownIdAt(bytes, at) && !IsKnownIdAt(bytes, at + 1));
}

// The tag a sub-format GUID stands for: the standard audio GUIDs are the tag in two bytes, then
// the same 14 bytes; 0 for any other GUID.
uint16_t SubFormatTag(const std::string& guid) {
    // The length 14 has to be given because the suffix begins with a zero byte, at which a plain C
    // string would end. `guid` must hold at least two bytes; ModelLoad passes all 16.
    static const std::string kAudioSuffix("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return guid.compare(2, 14, kAudioSuffix) == 0 ? Le16At(guid, 0) : 0;
}

bool IsData(const std::string& id) {
    return id.compare(0, 4, "data", 4) == 0;
}

// The result points into wave.chunks and is valid only while that vector is left unchanged.
// Detection looks at this first chunk alone, whereas ModelPiece cuts every data chunk.
const ModelChunk* FirstDataChunk(const ModelWave& wave) {
    for (const ModelChunk& chunk : wave.chunks) {
        if (IsData(chunk.id)) {
            return &chunk;
        }
    }
    return nullptr;
}

// Computed from the accepted sample width and the channel count, not from the file's blockAlign:
// 24 bits in stereo is 3 * 2 = 6 bytes. Zero channels give 0, so callers have to test the result
// before they divide or step by it.
int64_t FrameSize(const ModelWave& wave) {
    return static_cast<int64_t>(wave.sampleBits >> 3) * wave.format.channels;
}

// The level of the frame that starts at byte `offset`: its first sample, or in stereo the mean
// of both.
float FrameLevel(const ModelWave& wave, const std::string& payload, int64_t offset) {
    // Half the frame size is where the second stereo sample starts, byte 3 of 6 at 24 bits. With
    // more than two channels the first one alone decides. A NaN in either stereo sample makes the
    // mean NaN.
    const bool integer = wave.sampleTag == 1;
    float level = SampleLevel(payload, offset, wave.sampleBits, integer);
    if (wave.format.channels == 2) {
        level =
            (level + SampleLevel(payload, offset + (FrameSize(wave) >> 1), wave.sampleBits, integer)) * 0.5f;
    }
    return level;
}

// The division is done in single precision, the power in double, and the result is rounded to
// single again. DecibelsForLevel searches through exactly this chain of roundings, so changing one
// step changes which thresholds meet a level exactly.
float LinearLevel(float decibels) {
    return static_cast<float>(std::pow(10.0, static_cast<double>(decibels / 20.0f)));
}

// A threshold in decibels whose linear level is exactly `level`, or the nearest one found.
float DecibelsForLevel(float level) {
    // Written as a negated comparison so that NaN takes this way too, not just zero. -1000 dB is
    // 10^-50, which rounds to 0 in single precision, so a silent frame still gets a threshold
    // exactly at its level.
    if (!(level > 0.0f)) {
        return -1000.0f;
    }
    float decibels = static_cast<float>(20.0 * std::log10(static_cast<double>(level)));
    // The logarithm can miss by a few roundings, so the value moves to the neighbouring float on
    // the side of the error until the level matches. Some levels have no exact match and the
    // search would swing between two neighbours for good; the 256 steps bound that.
    for (int step = 0; step < 256 && LinearLevel(decibels) != level; ++step) {
        const float toward = LinearLevel(decibels) < level ? std::numeric_limits<float>::infinity()
                                                           : -std::numeric_limits<float>::infinity();
        decibels = std::nextafter(decibels, toward);
    }
    return decibels;
}

// A file that cannot be opened gives an empty string, which ComparePiece then reports as not being
// a RIFF/WAVE file. A missing piece therefore needs no test of its own.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Chunks and format fields are compared even when the load is expected to fail, because the model
// keeps what it had read up to the failing chunk, that chunk included. Sample width and trailing
// bytes are settled only by a load that succeeds, so they are compared after the early return.
std::string CompareLoad(const SplitEngine& engine, bool loaded, const ModelWave& model) {
    if (loaded != model.loads || engine.loadError != model.error) {
        return Describe("LoadWave returned %lld with error %lld, expected error %lld", loaded,
                        static_cast<long long>(engine.loadError), static_cast<long long>(model.error));
    }
    if (!loaded && !engine.regions.empty()) {
        return "a failed load kept the regions of the file before";
    }
    if (engine.wave.chunks.size() != model.chunks.size()) {
        return Describe("%lld chunks loaded, expected %lld",
                        static_cast<long long>(engine.wave.chunks.size()),
                        static_cast<long long>(model.chunks.size()));
    }
    for (size_t i = 0; i < model.chunks.size(); ++i) {
        const ChunkInfo& chunk = *engine.wave.chunks[i];
        const ModelChunk& expected = model.chunks[i];
        const auto index = static_cast<long long>(i);
        if (std::memcmp(chunk.id, expected.id.data(), 4) != 0 || chunk.id[4] != '\0') {
            return Describe("chunk %lld has the wrong id", index);
        }
        if (chunk.declaredSize != expected.declaredSize) {
            return Describe("chunk %lld: declared size %lld, the file says %lld", index, chunk.declaredSize,
                            expected.declaredSize);
        }
        // The sign is tested before the cast, which would turn a negative size into a huge one.
        // Right after loading, a chunk's window must cover the whole chunk.
        if (chunk.size < 0 || static_cast<size_t>(chunk.size) != expected.bytes.size() ||
            chunk.windowOffset != 0 || chunk.windowLength != chunk.size) {
            return Describe("chunk %lld: size %lld, window length %lld", index, chunk.size,
                            chunk.windowLength) +
                   Describe(", expected size %lld", static_cast<long long>(expected.bytes.size()));
        }
        // An empty chunk may have no buffer at all; with a size above zero, a null pointer is a
        // difference like wrong bytes, and it is tested before memcmp reads through it.
        if (chunk.size > 0 && (!chunk.data || std::memcmp(chunk.data.get(), expected.bytes.data(),
                                                          expected.bytes.size()) != 0)) {
            return Describe("chunk %lld: the bytes in memory differ from the file's", index);
        }
    }
    const FormatInfo& format = engine.wave.format;
    const FormatInfo& want = model.format;
    if (format.formatTag != want.formatTag || format.channels != want.channels ||
        format.sampleRate != want.sampleRate || format.byteRate != want.byteRate ||
        format.blockAlign != want.blockAlign || format.bitsPerSample != want.bitsPerSample) {
        return "the format fields differ from the last non-empty \"fmt \" chunk's";
    }
    if (!loaded) {
        return "";
    }
    if (engine.sampleBits != model.sampleBits) {
        return Describe("sampleBits %lld, expected %lld", engine.sampleBits, model.sampleBits);
    }
    if (engine.wave.trailingBytes != model.trailingBytes) {
        return Describe("%lld trailing bytes, expected %lld",
                        static_cast<long long>(engine.wave.trailingBytes),
                        static_cast<long long>(model.trailingBytes));
    }
    return "";
}

// `count` is what the engine returned and has to agree with the list it left behind. The regions
// must then match in number, order, start and length, with no tolerance. CheckScanner has no
// separate count and passes the list's own size.
std::string CompareRegions(const std::vector<RegionInfo>& found, int32_t count,
                           const std::vector<RegionInfo>& want) {
    if (count < 0 || static_cast<size_t>(count) != found.size()) {
        return Describe("FindRegions returned %lld with %lld regions listed", count,
                        static_cast<long long>(found.size()));
    }
    if (found.size() != want.size()) {
        return Describe("%lld regions found, a plain scan finds %lld", static_cast<long long>(found.size()),
                        static_cast<long long>(want.size()));
    }
    for (size_t i = 0; i < want.size(); ++i) {
        if (found[i].startFrame != want[i].startFrame || found[i].frameCount != want[i].frameCount) {
            return Describe("region %lld is (%lld, ...), a plain scan gives (%lld, ...)",
                            static_cast<long long>(i), found[i].startFrame, want[i].startFrame) +
                   Describe(" counts %lld and %lld", found[i].frameCount, want[i].frameCount);
        }
    }
    return "";
}

// What the engine's hooks saw during one check; the hooks are plain functions.
struct HookRecord {
    // Not owned. It must be set before the engine scans, because RecordPump reads and writes
    // through it.
    SplitEngine* engine = nullptr;
    // Counts pumps from 1. RecordPump compares after adding its entry, so the count is at least 1
    // there and 0 never cancels.
    int32_t cancelAtPump = 0;
    std::vector<int32_t> pumpFrames;
    std::vector<int32_t> savedNumbers;
};
HookRecord hookRecord;

// The frame is noted before the cancel test, so the pump that cancels is itself in the list: with
// cancelAtPump 2, the second call is recorded and then asks the engine to stop.
void RecordPump() {
    hookRecord.pumpFrames.push_back(hookRecord.engine->scanFrame);
    if (static_cast<int32_t>(hookRecord.pumpFrames.size()) == hookRecord.cancelAtPump) {
        hookRecord.engine->cancelRequested = true;
    }
}

void RecordSaved(int32_t number) {
    hookRecord.savedNumbers.push_back(number);
}

std::string ComparePumps(const std::vector<int32_t>& got, const std::vector<int32_t>& want) {
    if (got.size() != want.size()) {
        return Describe("the pump hook was called %lld times, a plain scan calls it %lld times",
                        static_cast<long long>(got.size()), static_cast<long long>(want.size()));
    }
    for (size_t i = 0; i < want.size(); ++i) {
        if (got[i] != want[i]) {
            return Describe("pump %lld at frame %lld, a plain scan pumps at frame %lld",
                            static_cast<long long>(i + 1), got[i], want[i]);
        }
    }
    return "";
}

// Every call of a scanner's observer, as the pump hook would see it, and the stop after the
// numbered one.
class ScannerCalls : public ScanObserver {
public:
    explicit ScannerCalls(int32_t stopAtCall) : stopAtCall_(stopAtCall) {}

    // The range tells where the region lies, not how far the scan has come, so the frame is asked
    // of the scanner. `scanner` must therefore be set before the first block is fed.
    void OnRegion(const FrameRange&) override { frames.push_back(static_cast<int32_t>(scanner->Frame())); }
    void OnTick(int64_t frame) override { frames.push_back(static_cast<int32_t>(frame)); }
    // Compares with >= so that the answer stays true once the numbered call has happened, however
    // often it is asked. A stop number of 0 or less never stops the scan.
    bool StopRequested() override {
        return stopAtCall_ > 0 && frames.size() >= static_cast<size_t>(stopAtCall_);
    }

    const RegionScanner* scanner = nullptr;
    std::vector<int32_t> frames;

private:
    int32_t stopAtCall_;
};

// The regions of `frames` frames scanned with the thresholds of `steps` from their frames on, fed
// in blocks of sizes drawn from `state` (one block when it is 0).
std::vector<FrameRange> ScanWithSteps(const uint8_t* bytes, int64_t frames, const SampleLayout& layout,
                                      const SplitParameters& split, const std::vector<ThresholdStep>& steps,
                                      uint64_t state) {
    RegionScanner scanner(split, layout, nullptr);
    scanner.FollowThresholds(steps);
    // Remembered before the loop because the first step of the generator turns a state of 0 into a
    // non-zero one.
    const bool whole = state == 0;
    for (int64_t at = 0; at < frames;) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Block sizes come from the upper bits of the state, since the low bits of such a
        // generator repeat after short periods. The 1 added gives 1 to 150 frames, so the loop
        // advances each time, and min keeps the last block inside the data.
        const int64_t block =
            std::min(frames - at, whole ? frames : 1 + static_cast<int64_t>((state >> 33) % 150));
        scanner.Feed(bytes + at * layout.frameBytes, block);
        at += block;
    }
    scanner.Finish();
    return scanner.Regions();
}

// The level analysis of whatever the data holds: finite thresholds in order along it, and
// thresholds changed along the data cut the same however the blocks fall about the changes.
std::string CheckLevels(const uint8_t* bytes, int64_t frames, const SampleLayout& layout, uint32_t rate,
                        uint64_t state) {
    LevelAnalyzer analyzer(layout, rate);
    for (int64_t at = 0; at < frames;) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int64_t block = std::min<int64_t>(frames - at, 1 + static_cast<int64_t>((state >> 33) % 300));
        analyzer.Add(bytes + at * layout.frameBytes, block);
        at += block;
    }
    const LevelReport report = analyzer.Report(FixedParameters());
    const SplitParameters& split = report.suggested;
    if (!std::isfinite(split.startDb) || !std::isfinite(split.endDb) || split.startLength < 1 ||
        split.endLength < 1 || split.minSound < 1) {
        return "the level analysis suggests values that are not finite or not positive";
    }
    // NaN is accepted as a quiet level and skips the comparison.
    if (!std::isnan(report.quietDb) && report.quietDb > report.peakDb) {
        return "the level analysis puts the quiet parts above the peak";
    }
    for (size_t k = 0; k < report.steps.size(); ++k) {
        // Changes must start at frame 0 and never go back; two at the same frame pass, and so does
        // an empty list.
        const ThresholdStep& step = report.steps[k];
        if ((k == 0 && step.frame != 0) || (k > 0 && step.frame < report.steps[k - 1].frame) ||
            !std::isfinite(step.startDb) || !std::isfinite(step.endDb)) {
            return Describe("the level analysis's threshold change %lld is out of order or not finite",
                            static_cast<long long>(k));
        }
    }
    const std::vector<FrameRange> whole = ScanWithSteps(bytes, frames, layout, split, report.steps, 0);
    // The `| 1` keeps the state from being 0, which would mean a single block and compare the scan
    // with itself.
    const std::vector<FrameRange> blocks =
        ScanWithSteps(bytes, frames, layout, split, report.steps, state | 1);
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second list as the first one has.
    if (whole.size() != blocks.size() ||
        !std::equal(whole.begin(), whole.end(), blocks.begin(), [](const FrameRange& a, const FrameRange& b) {
            return a.start == b.start && a.count == b.count;
        })) {
        return "thresholds changed along the data cut otherwise in blocks than at once";
    }
    return "";
}

// The scanner with the parameters' minimum of sound, which only the command line sets: the
// loaded data fed in blocks of uneven sizes, ticks close together so that some fall inside a
// candidate's window and cancelAtPump can stop the scan there. `seed` varies the blocks.
std::string CheckScanner(const SplitEngine& engine, const ModelWave& model, const FuzzParameters& parameters,
                         size_t seed) {
    constexpr int64_t kTickInterval = 29;
    const ChunkInfo* data = nullptr;
    for (const std::shared_ptr<ChunkInfo>& chunk : engine.wave.chunks) {
        if (std::memcmp(chunk->id, "data", 4) == 0) {
            data = chunk.get();
            break;
        }
    }
    const SampleLayout layout =
        MakeSampleLayout(engine.sampleBits, engine.wave.SampleTag(), engine.wave.format.channels);
    // Having no data chunk, or one without a buffer, counts as size 0. Such input, or a layout
    // without a frame size, leaves nothing to scan and is no fault.
    const int64_t size = data != nullptr && data->data ? data->size : 0;
    if (size == 0 || layout.frameBytes <= 0) {
        return "";
    }
    SplitParameters split;
    split.startDb = parameters.startDb;
    split.startLength = parameters.startLength;
    split.endDb = parameters.endDb;
    split.endLength = parameters.endLength;
    split.minSound = parameters.minSound;
    ScannerCalls calls(parameters.cancelAtPump);
    RegionScanner scanner(split, layout, &calls, kTickInterval);
    // The observer and the scanner need each other: the scanner takes the observer when it is
    // built, so the pointer back can be set only now, and it has to be there before Feed.
    calls.scanner = &scanner;
    const uint8_t* bytes = data->data.get();
    const int64_t frames = size / layout.frameBytes;
    // Derived from the input alone, so the same input is always cut into the same blocks and a
    // difference can be reproduced.
    uint64_t state = seed * 2654435761u + static_cast<uint64_t>(parameters.minSound);
    for (int64_t at = 0; at < frames;) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int64_t block = std::min<int64_t>(frames - at, 1 + static_cast<int64_t>((state >> 33) % 150));
        scanner.Feed(bytes + at * layout.frameBytes, block);
        at += block;
    }
    // Feed counts in whole frames, so bytes left after the last one go in separately with their
    // length in bytes. For 803 bytes of 4-byte frames that would be 200 frames and 3 bytes.
    if (size % layout.frameBytes > 0) {
        scanner.FeedPartialFrame(bytes + frames * layout.frameBytes, size % layout.frameBytes);
    }
    scanner.Finish();
    std::vector<RegionInfo> found;
    for (const FrameRange& region : scanner.Regions()) {
        found.push_back(RegionInfo{static_cast<int32_t>(region.start), static_cast<int32_t>(region.count)});
    }
    std::vector<int32_t> ticks;
    // The same tick interval and the full parameters, minimum of sound included, go to the model.
    // Its pump frames then line up one to one with the observer's calls.
    const std::vector<RegionInfo> want = ModelRegions(model, parameters, &ticks, kTickInterval);
    std::string fault = CompareRegions(found, static_cast<int32_t>(found.size()), want);
    if (fault.empty()) {
        fault = ComparePumps(calls.frames, ticks);
    }
    if (!fault.empty()) {
        return Describe("the scanner with a minimum of sound of %lld: ", parameters.minSound) + fault;
    }
    // The state goes on from the feeding loop instead of starting again, so this check cuts its
    // blocks differently. The window scan follows only when the level analysis has found no fault.
    fault = CheckLevels(bytes, frames, layout, engine.wave.format.sampleRate, state);
    if (fault.empty()) {
        fault = CheckWindowScan(bytes, static_cast<uint64_t>(size), layout, engine.wave.format.sampleRate,
                                parameters.startDb, parameters.endDb, parameters.startLength,
                                parameters.endLength, parameters.minSound, state);
    }
    return fault;
}

std::string ComparePiece(const std::string& got, const std::string& want, int number) {
    if (got.size() < 12 || got.compare(0, 4, "RIFF") != 0 || got.compare(8, 4, "WAVE") != 0) {
        return Describe("piece %lld is not a RIFF/WAVE file", number);
    }
    // The size test above guarantees 12 bytes, so the subtraction cannot wrap. The RIFF size
    // leaves out the first 8 bytes: a file of 444 bytes must say 436.
    if (Le32At(got, 4) != got.size() - 8) {
        return Describe("piece %lld: RIFF size %lld for a file of %lld bytes", number, Le32At(got, 4),
                        static_cast<long long>(got.size()));
    }
    if (got != want) {
        size_t at = 0;
        // When one string is the beginning of the other, this stops at the end of the shorter one,
        // and the reported position is its length.
        while (at < got.size() && at < want.size() && got[at] == want[at]) {
            ++at;
        }
        return Describe("piece %lld differs from the input's chunks at byte %lld (%lld bytes)", number,
                        static_cast<long long>(at), static_cast<long long>(got.size()));
    }
    return "";
}

} // namespace

// Replaces the threshold with the exact level of a frame, so that comparisons at equality really
// occur. A negative frame number, or a wave without usable data, leaves `decibels` as it was. It
// needs the result of ModelLoad and has to run before the thresholds reach the engine or
// ModelRegions.
void ResolveThreshold(const ModelWave& wave, int32_t atFrame, float& decibels) {
    const ModelChunk* data = FirstDataChunk(wave);
    const int64_t frameSize = FrameSize(wave);
    const int64_t size = data ? static_cast<int64_t>(data->bytes.size()) : 0;
    if (atFrame < 0 || frameSize <= 0 || size == 0) {
        return;
    }
    // Rounds up, so a partial last frame counts. The remainder below then makes any frame number
    // usable: frame 1000 of 300 frames becomes frame 100.
    const int64_t frames = (size + frameSize - 1) / frameSize;
    decibels = DecibelsForLevel(FrameLevel(wave, data->bytes, (atFrame % frames) * frameSize));
}

// Writes 14 bytes: flags, two 16-bit thresholds, two 32-bit lengths and a last byte of mixed bits.
// Flag bits 1 and 2 tell whether a threshold field holds a frame number or tenths of a decibel.
// DecodeInput reads the same positions, so both must change together.
std::string EncodeParameters(const FuzzParameters& parameters) {
    int flags = (parameters.loadFromFile ? 1 : 0) | (parameters.startAtFrame >= 0 ? 2 : 0) |
                (parameters.endAtFrame >= 0 ? 4 : 0);
    if (parameters.cancelAtPump >= 1 && parameters.cancelAtPump <= 16) {
        // The upper four bits hold the pump number less one, so 1 to 16 fit: pump 2 gives 8 | 1 <<
        // 4 = 0x18. Numbers outside that range are stored as no cancel.
        flags |= 8 | (parameters.cancelAtPump - 1) << 4;
    }
    std::string bytes(1, static_cast<char>(flags));
    bytes +=
        Le16(parameters.startAtFrame >= 0 ? static_cast<uint16_t>(parameters.startAtFrame)
                                          : static_cast<uint16_t>(TenthsFromDecibels(parameters.startDb)));
    bytes += Le16(parameters.endAtFrame >= 0 ? static_cast<uint16_t>(parameters.endAtFrame)
                                             : static_cast<uint16_t>(TenthsFromDecibels(parameters.endDb)));
    bytes += Le32(static_cast<uint32_t>(parameters.startLength));
    bytes += Le32(static_cast<uint32_t>(parameters.endLength));
    // The shift binds tighter than the `|`, so bit 0 is the extensible flag and the seven bits
    // above it hold the minimum of sound, hence the clamp to 127. A minimum of 8 without the flag
    // is stored as 0x10.
    bytes += static_cast<char>((parameters.acceptExtensible ? 1 : 0) | std::clamp(parameters.minSound, 0, 127)
                                                                           << 1);
    return bytes;
}

// Accepts input of any length and content: with fewer bytes than a trailer, all of them are the
// wave and the parameters keep their defaults. Parameters are reset first, so nothing of an
// earlier input stays behind.
void DecodeInput(const uint8_t* data, size_t size, std::string& wave, FuzzParameters& parameters) {
    parameters = FuzzParameters();
    if (size < kParameterBytes) {
        wave.assign(reinterpret_cast<const char*>(data), size);
        return;
    }
    wave.assign(reinterpret_cast<const char*>(data), size - kParameterBytes);
    const std::string trailer(reinterpret_cast<const char*>(data) + wave.size(), kParameterBytes);
    parameters.loadFromFile = (trailer[0] & 1) != 0;
    if (trailer[0] & 8) {
        parameters.cancelAtPump = 1 + ((static_cast<uint8_t>(trailer[0]) >> 4) & 15);
    }
    if (trailer[0] & 2) {
        parameters.startAtFrame = Le16At(trailer, 1);
    } else {
        parameters.startDb = DecibelsFromTenths(static_cast<int16_t>(Le16At(trailer, 1)));
    }
    if (trailer[0] & 4) {
        parameters.endAtFrame = Le16At(trailer, 3);
    } else {
        parameters.endDb = DecibelsFromTenths(static_cast<int16_t>(Le16At(trailer, 3)));
    }
    parameters.startLength = static_cast<int32_t>(Le32At(trailer, 5));
    parameters.endLength = static_cast<int32_t>(Le32At(trailer, 9));
    parameters.acceptExtensible = (trailer[13] & 1) != 0;
    // The cast comes before the shift because char may be signed: 0xFF has to give 127, not -1.
    parameters.minSound = static_cast<uint8_t>(trailer[13]) >> 1;
}

// Reads the file by plain rules into what the engine is expected to hold. On a format error it
// returns at once with the chunks and fields read so far, which CompareLoad relies on; `loads` is
// set only at the very end.
ModelWave ModelLoad(const std::string& bytes, bool acceptExtensible) {
    ModelWave wave;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return wave;
    }
    const size_t fileEnd = bytes.size();
    // Where the RIFF header says the form ends; a size that cannot even hold "WAVE" says nothing.
    const uint32_t riffField = Le32At(bytes, 4);
    // Added in 64 bits, as a field of 0xFFFFFFFF plus 8 would wrap in 32. With the largest value
    // as the end, no position counts as past the form.
    const uint64_t formEnd = riffField >= 4 ? static_cast<uint64_t>(riffField) + 8 : UINT64_MAX;
    // An ID3v1 tag is the last 128 bytes of a file and begins "TAG"; no chunk begins in it.
    bool tagged = fileEnd >= 12 + 128 && bytes.compare(fileEnd - 128, 3, "TAG") == 0;
    size_t limit = tagged ? fileEnd - 128 : fileEnd;
    // The first test ensures that `limit - at - 8` cannot wrap below zero. `limit` is captured by
    // reference, so a later change to it counts here as well.
    const auto wholeChunkAt = [&](size_t at) {
        return at + 8 <= limit && IsIdAt(bytes, at) && Le32At(bytes, at + 4) <= limit - at - 8;
    };
    size_t at = 12;
    uint16_t subFormatTag = 0;
    bool dataSeen = false;
    bool formatBeforeData = false;
    while (at < limit) {
        // What cannot be a chunk header ends the walk, and everything from here on is counted as
        // trailing bytes.
        if (limit - at < 8 || !IsIdAt(bytes, at)) {
            break;
        }
        ModelChunk chunk;
        chunk.id = bytes.substr(at, 4);
        chunk.declaredSize = Le32At(bytes, at + 4);
        const size_t body = at + 8;
        size_t left = fileEnd - body;
        if (tagged && body + chunk.declaredSize == fileEnd) {
            // Ends with the file: the tag's bytes are the chunk's.
            tagged = false;
            limit = fileEnd;
        } else if (tagged) {
            left = limit - body;
        }
        const bool whole = chunk.declaredSize <= left;
        // What lies past the end of the form is a chunk only when all of it is there.
        if (at >= formEnd && !whole) {
            break;
        }
        // A chunk cut short keeps the bytes that are there. Data that declares 400 bytes with 299
        // left gets 299, and for 16-bit mono the trimming at the end makes that 298.
        size_t length = whole ? chunk.declaredSize : left;
        // Sizes that a writer puts down before it knows the length: the sound goes on to the end
        // of the file unless a whole chunk, or nothing, follows the declared end.
        const uint32_t declared = chunk.declaredSize;
        if (chunk.id == "data" && whole &&
            (declared == 0 || declared == 0x7FFFF000u || declared == 0xFFFFFFFFu)) {
            // With a declared size of 0 and 400 bytes of plain sound behind it, the declared end
            // is the body's start; no chunk begins there, so all 400 bytes are taken. If a
            // complete LIST chunk stands there instead, the data stays empty and the walk goes on
            // with the LIST.
            const size_t declaredEnd = body + declared;
            const bool followed = declaredEnd >= limit || wholeChunkAt(declaredEnd) ||
                                  (declared % 2 == 1 && wholeChunkAt(declaredEnd + 1));
            if (!followed) {
                length = left;
            }
        }
        chunk.bytes = bytes.substr(body, length);
        at = body + length;
        // Stored before the format is examined, so a "fmt " chunk that is refused below is still
        // in the list.
        wave.chunks.push_back(chunk);
        // Before any data the last "fmt " chunk wins. Once data has followed a format, later ones
        // are ordinary chunks and are not even checked for a refused tag. When the data came
        // first, each later "fmt " chunk is taken, so the last one counts.
        if (chunk.id == "fmt " && !(dataSeen && formatBeforeData)) {
            formatBeforeData = formatBeforeData || !dataSeen;
            // An empty "fmt " chunk changes nothing: the format, sub-format included, stays that
            // of the last one with fields.
            if (!chunk.bytes.empty()) {
                // A short chunk is filled up with zeros. One of 10 bytes still gives tag, channels
                // and rate, but its bits per sample read as 0 and it is refused for its width
                // below.
                std::string fields = chunk.bytes.substr(0, 16);
                fields.resize(16, '\0');
                wave.format.formatTag = Le16At(fields, 0);
                wave.format.channels = Le16At(fields, 2);
                wave.format.sampleRate = Le32At(fields, 4);
                wave.format.byteRate = Le32At(fields, 8);
                wave.format.blockAlign = Le16At(fields, 12);
                wave.format.bitsPerSample = Le16At(fields, 14);
                if (acceptExtensible && wave.format.formatTag == 0xFFFE) {
                    // The sub-format GUID follows the 16 fixed bytes, the extension size, the
                    // valid bits and the channel mask.
                    if (chunk.bytes.size() < 40) {
                        wave.error = LoadError::ShortExtensible;
                        return wave;
                    }
                    // 24 is 16 fixed bytes, 2 of extension size, 2 of valid bits and 4 of channel
                    // mask; the 16 bytes of the GUID make up the 40 required above. The tag is
                    // kept outside the loop so that an empty "fmt " chunk after this one still
                    // finds it.
                    subFormatTag = SubFormatTag(chunk.bytes.substr(24, 16));
                }
            }
            const bool extensible = acceptExtensible && wave.format.formatTag == 0xFFFE;
            const uint16_t tag = extensible ? subFormatTag : wave.format.formatTag;
            const uint16_t bits = wave.format.bitsPerSample;
            // Has to come before the general tag test, which would otherwise report an unknown
            // sub-format as an unsupported format. An extensible file that the parameters do not
            // accept keeps tag 0xFFFE and ends in that second test.
            if (extensible && tag != 1 && tag != 3) {
                wave.error = LoadError::UnknownSubFormat;
                return wave;
            }
            if (tag != 1 && tag != 3) {
                wave.error = LoadError::UnsupportedFormat;
                return wave;
            }
            // 32 bits suit both tags; 8, 16 and 24 bits are for tag 1 only. Tag 3 with 16 bits and
            // tag 1 with 12 bits are both refused here.
            if (bits != 32 && (tag == 3 || (bits != 8 && bits != 16 && bits != 24))) {
                wave.error = LoadError::UnsupportedWidth;
                return wave;
            }
            wave.sampleBits = bits;
            wave.sampleTag = tag;
        }
        dataSeen = dataSeen || chunk.id == "data";
        // A pad byte is looked for only behind a chunk of exactly its declared odd length. One
        // that was cut short or extended reaches the limit, with nothing left to skip.
        if (length == declared && declared % 2 == 1 && at < limit && !PadByteOmitted(bytes, at)) {
            ++at;
        }
    }
    // Measured to the end of the file, not to `limit`, so an ID3v1 tag after the last chunk counts
    // as 128 trailing bytes.
    wave.trailingBytes = fileEnd - at;
    // A data chunk is whole frames; what is left at its end is no sound.
    const size_t frameSize = static_cast<size_t>(wave.format.bitsPerSample / 8) * wave.format.channels;
    // Done after the walk because a format may come after the data it describes. 803 bytes of
    // 16-bit stereo become 800. With a frame size of 0 the data stays as it is.
    for (ModelChunk& chunk : wave.chunks) {
        if (chunk.id == "data" && frameSize > 0) {
            chunk.bytes.resize(chunk.bytes.size() - chunk.bytes.size() % frameSize);
        }
    }
    wave.loads = true;
    wave.error = LoadError::None;
    return wave;
}

// Uses the two decibel values only and does not look at the frame numbers, so ResolveThreshold
// must have run before. Without data or a frame size it returns no regions and leaves `pumpFrames`
// untouched.
std::vector<RegionInfo> ModelRegions(const ModelWave& wave, const FuzzParameters& parameters,
                                     std::vector<int32_t>* pumpFrames, int64_t pumpInterval) {
    const ModelChunk* data = FirstDataChunk(wave);
    const int64_t frameSize = FrameSize(wave);
    if (data == nullptr || frameSize == 0) {
        return std::vector<RegionInfo>();
    }
    // Every frame's level, the partial last one included, then the rules applied literally.
    std::vector<float> levels;
    const int64_t size = static_cast<int64_t>(data->bytes.size());
    for (int64_t offset = 0; offset < size; offset += frameSize) {
        levels.push_back(FrameLevel(wave, data->bytes, offset));
    }
    // A negative pump number is raised to 0 before the cast, which would otherwise make it a huge
    // count.
    const LiteralScan scan(levels, parameters.startDb, parameters.startLength, parameters.endDb,
                           parameters.endLength, static_cast<size_t>(std::max(parameters.cancelAtPump, 0)),
                           pumpInterval, parameters.minSound);
    if (pumpFrames != nullptr) {
        *pumpFrames = scan.pumpFrames;
    }
    return scan.regions;
}

// Builds the expected file byte by byte: every chunk in its original order, data chunks cut to the
// region and the others copied whole.
std::string ModelPiece(const ModelWave& wave, const RegionInfo& region) {
    const int64_t bytesPerFrame = static_cast<int64_t>(wave.format.bitsPerSample / 8) * wave.format.channels;
    std::string body = "WAVE";
    for (const ModelChunk& chunk : wave.chunks) {
        int64_t offset = 0;
        int64_t length = static_cast<int64_t>(chunk.bytes.size());
        // A piece holds the whole frames of the region that each data chunk has, none of a frame.
        if (chunk.id == "data" && bytesPerFrame > 0) {
            const int64_t frames = length / bytesPerFrame;
            // Start and count are limited by each data chunk's own length. With 200 frames, a
            // region from 150 with 100 frames gives 50; a second data chunk of 40 frames gives
            // first = 40 and count 0, so it is written empty. A negative frameCount means up to
            // the end.
            const int64_t first = std::min<int64_t>(std::max<int64_t>(region.startFrame, 0), frames);
            const int64_t count =
                region.frameCount < 0 ? frames - first : std::min<int64_t>(region.frameCount, frames - first);
            offset = first * bytesPerFrame;
            length = count * bytesPerFrame;
        } else if (chunk.id == "data" && region.frameCount >= 0) {
            length = 0;
        }
        body += chunk.id + Le32(static_cast<uint32_t>(length)) +
                chunk.bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
        // RIFF keeps every chunk on an even offset; the size field leaves the pad byte out.
        if (length % 2 == 1) {
            body += '\0';
        }
    }
    // `body` begins with "WAVE", so its length is already the RIFF size: everything after the
    // first 8 bytes.
    return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// `folder` must exist, be writable and belong to this check alone, because a run that gets as far
// as saving ends by removing what it finds there. An empty result means that no difference was
// found.
std::string CheckSplit(const uint8_t* data, size_t size, const std::string& folder) {
    std::string bytes;
    FuzzParameters parameters;
    DecodeInput(data, size, bytes, parameters);
    // The model comes first because thresholds given as frames need its format and data. Engine
    // and model then work with the same resolved decibel values.
    const ModelWave model = ModelLoad(bytes, parameters.acceptExtensible);
    ResolveThreshold(model, parameters.startAtFrame, parameters.startDb);
    ResolveThreshold(model, parameters.endAtFrame, parameters.endDb);

    SplitEngine engine;
    engine.console = nullptr;
    engine.startThresholdDb = parameters.startDb;
    engine.endThresholdDb = parameters.endDb;
    engine.startLength = parameters.startLength;
    engine.endLength = parameters.endLength;
    engine.acceptExtensible = parameters.acceptExtensible;
    // Left from an earlier file: a failed load must not keep them.
    engine.regions.push_back(RegionInfo{0, 1});

    bool loaded = false;
    if (parameters.loadFromFile) {
        const std::string source = (std::filesystem::path(folder) / "source.bin").string();
        {
            // The inner block closes the stream, and so writes out its buffer, before the engine
            // opens the same path.
            std::ofstream file(source, std::ios::binary | std::ios::trunc);
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        loaded = engine.LoadWave(source.c_str());
        // The engine holds the whole file: output must not depend on it any more.
        std::remove(source.c_str());
        if (engine.wave.fileSize != bytes.size()) {
            return Describe("fileSize %lld for a file of %lld bytes", engine.wave.fileSize,
                            static_cast<long long>(bytes.size()));
        }
    } else {
        std::istringstream stream(bytes);
        loaded = engine.LoadWave(stream, "input");
    }
    std::string fault = CompareLoad(engine, loaded, model);
    // A load that fails just as the model expects is a good result, and there is nothing further
    // to compare.
    if (!fault.empty() || !loaded) {
        return fault;
    }

    // Cleared for each input, since pumps and numbers from the check before would otherwise be
    // counted again. The engine pointer has to be in place before FindRegions can call the hook.
    hookRecord = HookRecord();
    hookRecord.engine = &engine;
    hookRecord.cancelAtPump = parameters.cancelAtPump;
    engine.InstallHooks(RecordPump, RecordSaved);
    const int32_t count = engine.FindRegions();
    // The window program's scan has no minimum of sound.
    FuzzParameters window = parameters;
    window.minSound = 0;
    std::vector<int32_t> pumpFrames;
    fault = CompareRegions(engine.regions, count, ModelRegions(model, window, &pumpFrames));
    if (fault.empty()) {
        fault = ComparePumps(hookRecord.pumpFrames, pumpFrames);
    }
    if (fault.empty()) {
        fault = CheckScanner(engine, model, parameters, bytes.size());
    }
    if (!fault.empty() || engine.regions.empty()) {
        return fault;
    }

    // Shortened only after the full list has been compared. Cutting the engine's own list makes
    // SaveRegions write just the pieces that the model builds below.
    if (engine.regions.size() > kMaxPiecesChecked) {
        engine.regions.resize(kMaxPiecesChecked);
    }
    std::vector<std::string> pieces;
    size_t total = 0;
    for (const RegionInfo& region : engine.regions) {
        pieces.push_back(ModelPiece(model, region));
        total += pieces.back().size();
    }
    // Decided from the model's sizes before anything is written, so large pieces cost no disk
    // access and leave nothing to remove.
    if (total > kMaxPieceBytesChecked) {
        return "";
    }

    const std::filesystem::path out(folder);
    // A failure is noted but does not return, so that the loop at the end still empties the folder
    // for the next input.
    if (!engine.SaveRegions((out / "take.wav").string().c_str())) {
        fault = "SaveRegions failed in a writable folder";
    }
    // Runs to the longer of the two lists, so a missing call and a surplus one are both found.
    // With 3 pieces and the calls 1 and 2, it reports call 3. The length tests stand before the
    // indexing they guard.
    for (size_t i = 0; i < hookRecord.savedNumbers.size() || i < pieces.size(); ++i) {
        if (fault.empty() && (i >= hookRecord.savedNumbers.size() || i >= pieces.size() ||
                              hookRecord.savedNumbers[i] != static_cast<int32_t>(i + 1))) {
            fault = Describe("OnFileSaved was not called once for each piece in order (call %lld)",
                             static_cast<long long>(i + 1));
        }
    }
    std::set<std::string> expectedNames;
    for (size_t i = 0; i < pieces.size() && fault.empty(); ++i) {
        const std::string name = PieceName("take.wav", static_cast<int64_t>(i + 1));
        expectedNames.insert(name);
        fault = ComparePiece(ReadFile(out / name), pieces[i], static_cast<int>(i + 1));
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(out, error)) {
        const std::string name = entry.path().filename().string();
        // The expected names are complete only while no fault has been found, since the loop above
        // stops at the first one. Removal goes on regardless.
        if (fault.empty() && expectedNames.count(name) == 0) {
            fault = "an unexpected file was left in the output folder: " + name;
        }
        std::filesystem::remove(entry.path(), error);
    }
    return fault;
}
