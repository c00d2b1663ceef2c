// pelverin-split --json: the manifest of a run, against the cut list and the files written.

#include "crc32_text.h"
#include "shell_run.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace wave_builder;
using json = nlohmann::json;

namespace {

// Runs the built program on one synthetic recording and holds the JSON it prints against the plain
// cut list of a dry run, the bytes of the files written and the record kept beside them. Take
// makes the recording, and the fixture writes it as take.wav into a temporary folder before each
// test. CutList and Listed bring the text and the JSON to the same pairs of first frame and frame
// count, so that the two compare directly. Fields are read with at(), which throws on a missing
// key, so an absent field fails the test.
constexpr uint32_t kRate = 8000;

// Six seconds of 16-bit mono over a floor of noise at -60 dB: sounds of 1.5 s, 0.3 s and 1.0 s.
std::string Take() {
    std::vector<int16_t> samples(6 * kRate);
    // The fixed seed gives the same noise on each run; its peak of 33 in 32768 is about -59.9 dB.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-33, 33);
    for (int16_t& sample : samples) {
        sample = static_cast<int16_t>(noise(random));
    }
    for (const auto& [start, length] :
         std::vector<std::pair<int, int>>{{8000, 12000}, {28000, 2400}, {36000, 8000}}) {
        // The sign flips on each frame, so no sample inside a sound comes near zero; 8200 in 32768
        // is about -12 dB. The second sound covers frames 28000 to 30399.
        for (int f = start; f < start + length; ++f) {
            samples[static_cast<size_t>(f)] = static_cast<int16_t>(f % 2 == 0 ? 8200 : -8200);
        }
    }
    // Nine bytes is an odd length, which RIFF follows with a pad byte before the next chunk.
    return Wave(
        {FmtChunk(1, 1, kRate, 16), Chunk("LIST", std::string(9, 'x')), Chunk("data", Pcm16(samples))});
}

// The cut list's lines as (first frame, frame count).
std::vector<std::pair<long long, long long>> CutList(const std::string& text) {
    std::vector<std::pair<long long, long long>> pieces;
    size_t at = 0;
    while (at < text.size()) {
        long long number = 0, start = 0, frames = 0;
        // The piece's number is read only to step over it, and whatever follows the third value is
        // left alone. Text that does not start with three integers adds no piece.
        if (std::sscanf(text.c_str() + at, "%lld %lld %lld", &number, &start, &frames) == 3) {
            pieces.emplace_back(start, frames);
        }
        const size_t end = text.find('\n', at);
        // A last line without a newline ends the loop as well.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return pieces;
}

std::vector<std::pair<long long, long long>> Listed(const json& entry) {
    std::vector<std::pair<long long, long long>> pieces;
    for (const json& piece : entry.at("pieces")) {
        pieces.emplace_back(piece.at("first_frame").get<long long>(), piece.at("frames").get<long long>());
    }
    return pieces;
}

class ManifestTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running without its input.
    void SetUp() override { ASSERT_TRUE(WriteWholeFile((dir / "take.wav").string(), Take())); }

    // The arguments are not quoted: the shell splits them, so one string can hold several options.
    // Relative names resolve inside the temporary folder.
    ShellRun Run(const std::string& args) const {
        return RunInFolder(dir, ShellQuote(PELVERIN_SPLIT_PATH) + " " + args);
    }

    // Must stay declared before dir, which is initialised from it.
    TempDir temp;
    const fs::path dir = temp.path();
};

// The rules that change the pieces: the short sound dropped, the others padded.
const char kRules[] = "-m 0.5s -b 10ms -a 20ms ";

TEST_F(ManifestTest, ARunsDocumentIsItsCutListAndTheFilesItWrote) {
    // At 8000 Hz the rules come to a minimum of 4000 frames and padding of 80 before and 160
    // after. The sound of 2400 frames drops out, which leaves two pieces.
    const ShellRun listed = Run(std::string(kRules) + "-n take.wav");
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto cut = CutList(listed.out);
    ASSERT_EQ(cut.size(), 2u) << listed.out;

    const ShellRun run = Run(std::string(kRules) + "--json -o out take.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    const json document = json::parse(run.out);
    EXPECT_EQ(document.at("run"), "split");
    const json& entry = document.at("inputs").at(0);
    EXPECT_EQ(entry.at("file"), "take.wav");
    EXPECT_EQ(entry.at("format").at("data_frames"), 6 * kRate);
    EXPECT_EQ(entry.at("seconds"), 6.0);
    EXPECT_EQ(entry.at("parameters").at("min_length"), 4000);
    EXPECT_EQ(entry.at("parameters").at("pad_after"), 160);
    // The key is there on success too, holding null; a failed input has a string in it.
    EXPECT_TRUE(entry.at("error").is_null());
    EXPECT_EQ(Listed(entry), cut);
    int number = 0;
    for (const json& piece : entry.at("pieces")) {
        // The zero is fixed text, so this spelling holds for up to nine pieces.
        const std::string name = "take_0" + std::to_string(++number) + ".wav";
        EXPECT_EQ(piece.at("name"), name);
        EXPECT_EQ(fs::path(piece.at("path").get<std::string>()), fs::path("out") / name);
        EXPECT_TRUE(piece.at("written").get<bool>());
        bool there = false;
        const std::string bytes = ReadWholeFile((dir / "out" / name).string(), &there);
        // Stops here when the file is absent, since its size and checksum would then mean nothing.
        ASSERT_TRUE(there) << name;
        EXPECT_EQ(piece.at("bytes"), bytes.size()) << name;
        EXPECT_EQ(piece.at("crc32"), Crc32Text(bytes)) << name;
        EXPECT_DOUBLE_EQ(piece.at("start_s").get<double>(), piece.at("first_frame").get<double>() / kRate);
        EXPECT_DOUBLE_EQ(piece.at("seconds").get<double>(), piece.at("frames").get<double>() / kRate);
    }
    EXPECT_EQ(number, 2);

    // The record beside the pieces is this entry, less where the pieces are.
    const json record = json::parse(ReadWholeFile((dir / "out" / ".take.pelverin.json").string()));
    const json& kept = record.at("inputs").at(0);
    for (const char* field : {"input", "format", "parameters", "warnings", "notes"}) {
        EXPECT_EQ(kept.at(field), entry.at(field)) << field;
    }
    // A copy, so that the paths can be taken out without touching the parsed document.
    json pieces = entry.at("pieces");
    for (json& piece : pieces) {
        piece.erase("path");
    }
    EXPECT_EQ(kept.at("pieces"), pieces);
    EXPECT_FALSE(kept.contains("folder"));
}

TEST_F(ManifestTest, ADryRunAndAnAnalysisListThePiecesTheRunWouldWrite) {
    // None of the three runs gives -o, so their paths can be equal. This one fills the wav folder
    // with two pieces and the record, the three entries counted at the end.
    const json written = json::parse(Run(std::string(kRules) + "--json take.wav").out).at("inputs").at(0);
    ASSERT_EQ(written.at("pieces").size(), 2u);

    const ShellRun dry = Run(std::string(kRules) + "-n --json take.wav");
    ASSERT_EQ(dry.status, 0) << dry.err;
    const json planned = json::parse(dry.out);
    EXPECT_EQ(planned.at("run"), "dry_run");
    const ShellRun analyze = Run(std::string(kRules) + "--analyze --json take.wav");
    ASSERT_EQ(analyze.status, 0) << analyze.err;
    const json analysis = json::parse(analyze.out);
    EXPECT_EQ(analysis.at("run"), "analyze");
    // Regions are counted before the minimum length applies: three sounds found, two pieces left.
    EXPECT_EQ(analysis.at("inputs").at(0).at("regions"), 3);
    // Pointers, because a braced list of json values would copy both documents.
    for (const json* document : {&planned, &analysis}) {
        const json& entry = document->at("inputs").at(0);
        ASSERT_EQ(entry.at("pieces").size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const json& piece = entry.at("pieces").at(i);
            const json& real = written.at("pieces").at(i);
            for (const char* field : {"name", "path", "first_frame", "frames", "bytes"}) {
                EXPECT_EQ(piece.at(field), real.at(field)) << field;
            }
            EXPECT_FALSE(piece.at("written").get<bool>());
            EXPECT_FALSE(piece.contains("crc32"));
        }
    }
    // Nothing written but the first run's pieces.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "wav"), fs::directory_iterator()), 3);
}

TEST_F(ManifestTest, AnInputThatFailsHasItsReasonAndTheOthersTheirPieces) {
    ASSERT_TRUE(WriteWholeFile((dir / "text.wav").string(), "not a wave file at all"));
    // Without kRules the sound of 0.3 s stays, so take.wav has three pieces here. One good input
    // between two bad ones shows that a failure stops neither the run nor the order of the
    // entries.
    const ShellRun run = Run("--json -n missing.wav take.wav text.wav");
    EXPECT_EQ(run.status, 1);
    const json inputs = json::parse(run.out).at("inputs");
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].at("error"), "no such file");
    EXPECT_EQ(inputs[0].at("error_kind"), "cannot_open");
    EXPECT_EQ(inputs[1].at("pieces").size(), 3u);
    EXPECT_EQ(inputs[2].at("error"), "not a RIFF/WAVE file");
    EXPECT_EQ(inputs[2].at("error_kind"), "not_wave");
    // The messages still go to standard error, as without --json.
    EXPECT_NE(run.err.find("pelverin-split: missing.wav: no such file\n"), std::string::npos) << run.err;
}

} // namespace
