// pelverin-split choosing its parameters from the levels of a take, and --analyze.

#include "shell_run.h"
#include "temp_dir.h"
#include "wave_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace wave_builder;

namespace {

using Result = ShellRun;

constexpr uint32_t kRate = 44100;

// Seven seconds of 16-bit mono: a floor of uniform noise peaking at -60 dB, and three bursts at
// -12 dB, from 1.0 s to 2.5 s, 3.5 s to 4.0 s and 5.2 s to 6.2 s.
const std::vector<std::pair<int32_t, int32_t>> kBursts = {{44100, 66150}, {154350, 22050}, {229320, 44100}};

std::string Take() {
    std::vector<int16_t> samples(7 * kRate);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-33, 33);
    for (int16_t& sample : samples) {
        sample = static_cast<int16_t>(noise(random));
    }
    for (const auto& burst : kBursts) {
        for (int32_t f = burst.first; f < burst.first + burst.second; ++f) {
            samples[static_cast<size_t>(f)] = static_cast<int16_t>(f % 2 == 0 ? 8200 : -8200);
        }
    }
    return Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(samples))});
}

class AutoDetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(WriteWholeFile(Path("take.wav"), Take()));
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Arguments as typed; `tail` is split at spaces, as a pasted line is.
    Result Run(const std::vector<std::string>& args, const std::string& tail = "") const {
        std::string command = ShellQuote(PELVERIN_SPLIT_PATH);
        for (const std::string& arg : args) {
            command += " " + ShellQuote(arg);
        }
        command += " " + tail;
        return RunInFolder(dir, command);
    }

    TempDir temp;
    const fs::path dir = temp.path();
};

// The start frames of a cut list.
std::vector<long long> Starts(const std::string& cutList) {
    std::vector<long long> starts;
    size_t at = 0;
    while (at < cutList.size()) {
        long long number = 0;
        long long start = 0;
        if (std::sscanf(cutList.c_str() + at, "%lld %lld", &number, &start) == 2) {
            starts.push_back(start);
        }
        const size_t end = cutList.find('\n', at);
        at = end == std::string::npos ? cutList.size() : end + 1;
    }
    return starts;
}

// What follows "cut with " on standard error, up to the end of its line.
std::string ChosenArguments(const std::string& err) {
    const std::string marker = "cut with ";
    const size_t at = err.find(marker);
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + marker.size();
    return err.substr(from, err.find('\n', from) - from);
}

TEST_F(AutoDetectionTest, AsTypedTheTakeIsCutAtItsPausesAndThePrintedLineCutsTheSame) {
    const Result typed = Run({"-n", "take.wav"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    const std::vector<long long> starts = Starts(typed.out);
    ASSERT_EQ(starts.size(), kBursts.size()) << typed.out;
    for (size_t k = 0; k < starts.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(starts[k]), kBursts[k].first, 1.0);
    }
    const std::string chosen = ChosenArguments(typed.err);
    ASSERT_NE(chosen.find("--min-sound"), std::string::npos) << typed.err;

    const Result pasted = Run({"--no-auto", "-n", "take.wav"}, chosen);
    ASSERT_EQ(pasted.status, 0) << pasted.err;
    EXPECT_EQ(pasted.out, typed.out);
    EXPECT_EQ(ChosenArguments(pasted.err), "") << "nothing left to choose";

    // The window program's defaults lie below this floor: one piece, the whole take, and the
    // line that ends the run says why.
    const Result defaults = Run({"--no-auto", "-n", "take.wav"});
    EXPECT_EQ(Starts(defaults.out).size(), 1u);
    EXPECT_NE(defaults.err.find(
                  "the quiet parts reach -59.9 dB, above the end threshold -84 dB; try --auto or -e -58"),
              std::string::npos)
        << defaults.err;
}

TEST_F(AutoDetectionTest, AGivenValueIsKeptAndTheOthersChosen) {
    const Result r = Run({"-n", "--auto", "-E", "1.1s", "take.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ChosenArguments(r.err).find("-E 1100ms"), std::string::npos) << r.err;
    // Only the 1.2 s gap outlasts 1.1 s.
    EXPECT_EQ(Starts(r.out), (std::vector<long long>{44100, 229320}));
}

TEST_F(AutoDetectionTest, ASoftSoundAfterALoudOneIsJudgedByItsOwnPeak) {
    // Digital silence; a burst at -6 dB, then one at -62 dB, below 50 dB under the first.
    std::vector<int16_t> samples(5 * kRate, 0);
    for (int32_t f = 44100; f < 88200; ++f) {
        samples[static_cast<size_t>(f)] = static_cast<int16_t>(f % 2 == 0 ? 16400 : -16400);
    }
    for (int32_t f = 154350; f < 198450; ++f) {
        samples[static_cast<size_t>(f)] = static_cast<int16_t>(f % 2 == 0 ? 26 : -26);
    }
    ASSERT_TRUE(
        WriteWholeFile(Path("soft.wav"), Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(samples))})));

    const Result typed = Run({"-n", "soft.wav"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(Starts(typed.out), (std::vector<long long>{44100, 154350})) << typed.out;
    EXPECT_NE(typed.err.find("the thresholds set for each sound"), std::string::npos) << typed.err;
    EXPECT_NE(Run({"--analyze", "soft.wav"}).out.find("  per sound    start "), std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(Run({"--analyze", "--json", "soft.wav"}).out);
    EXPECT_GE(json.at("inputs")[0].at("thresholds_along").size(), 2u);

    // The one pair printed for the whole take is the loud sound's, which the soft one stays under.
    const std::string pair = typed.err.substr(typed.err.find("cut with ") + 9);
    const Result pasted = Run({"--no-auto", "-n", "soft.wav"}, pair.substr(0, pair.find(',')));
    EXPECT_EQ(Starts(pasted.out), (std::vector<long long>{44100})) << pasted.err;
}

// Words that begin with 0.15 s of breath over the room, under the start threshold, before the
// voice: each piece opens where its breath rises out of the room, and --analyze says so.
TEST_F(AutoDetectionTest, APieceOpensWhereItsSoundRisesOutOfTheRoom) {
    std::vector<int16_t> samples(6 * kRate);
    std::mt19937 random(23);
    std::uniform_int_distribution<int> room(-33, 33);
    std::uniform_int_distribution<int> breath(-54, 54);
    for (int16_t& sample : samples) {
        sample = static_cast<int16_t>(room(random));
    }
    const std::vector<long long> words{44100, 132300, 220500};
    for (const long long word : words) {
        const auto at = static_cast<size_t>(word);
        for (size_t f = at; f < at + kRate * 15 / 100; ++f) {
            samples[f] = static_cast<int16_t>(breath(random));
        }
        for (size_t f = at + kRate * 15 / 100; f < at + kRate * 65 / 100; ++f) {
            samples[f] = static_cast<int16_t>(f % 2 == 0 ? 8200 : -8200);
        }
    }
    ASSERT_TRUE(WriteWholeFile(Path("breathy.wav"),
                               Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(samples))})));
    const Result cut = Run({"-n", "breathy.wav"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    const std::vector<long long> starts = Starts(cut.out);
    ASSERT_EQ(starts.size(), words.size()) << cut.out;
    for (size_t k = 0; k < words.size(); ++k) {
        // On the first frame of the breath's first 10 ms that is not quiet.
        EXPECT_GE(starts[k], words[k]) << k;
        EXPECT_LT(starts[k], words[k] + 441) << k;
    }
    EXPECT_NE(
        Run({"--analyze", "breathy.wav"})
            .out.find("  rising       3 sounds open where they rise out of the room tone, under the start "
                      "threshold, at 1.00 s, 3.00 s, 5.00 s\n"),
        std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(Run({"--analyze", "--json", "breathy.wav"}).out);
    const nlohmann::json& onsets = json.at("inputs")[0].at("onsets");
    ASSERT_EQ(onsets.size(), 3u);
    EXPECT_EQ(onsets[1].at("start_frame").get<long long>(), words[1]);
    EXPECT_LT(onsets[1].at("start_db").get<double>(), -60.0);
}

TEST_F(AutoDetectionTest, AnalyzePrintsTheLevelsAndWritesNothing) {
    const Result text = Run({"--analyze", "take.wav"});
    ASSERT_EQ(text.status, 0) << text.err;
    // 33 steps of 16 bits.
    EXPECT_NE(text.out.find("quiet parts  -59.9 dB\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("pieces       3\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("pauses       2, from 1.00 s to 1.20 s"), std::string::npos) << text.out;
    EXPECT_FALSE(fs::exists(dir / "wav"));

    const Result json = Run({"--analyze", "--json", "take.wav", "missing.wav"});
    EXPECT_EQ(json.status, 1) << json.err;
    const nlohmann::json document = nlohmann::json::parse(json.out);
    const nlohmann::json& inputs = document.at("inputs");
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_NEAR(inputs[0].at("quiet_db").get<double>(), -60.0, 1.0);
    EXPECT_EQ(inputs[0].at("pieces").size(), 3u);
    EXPECT_EQ(inputs[0].at("suggested").at("arguments").get<std::string>(),
              ChosenArguments(Run({"-n", "take.wav"}).err));
    EXPECT_EQ(inputs[1].at("file").get<std::string>(), "missing.wav");
    EXPECT_EQ(inputs[1].at("error").get<std::string>(), "no such file");
    EXPECT_FALSE(fs::exists(dir / "wav"));

    EXPECT_EQ(Run({"--json", "-l", "-", "take.wav"}).status, 2);
}

TEST_F(AutoDetectionTest, ATakeOfOnlyItsFloorGivesNoPiecesAndSaysSo) {
    std::vector<int16_t> hiss(5 * kRate);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-40, 40);
    for (int16_t& sample : hiss) {
        sample = static_cast<int16_t>(noise(random));
    }
    ASSERT_TRUE(
        WriteWholeFile(Path("hiss.wav"), Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(hiss))})));
    const Result run = Run({"hiss.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // 40 steps of 16 bits.
    EXPECT_NE(run.err.find("hiss.wav: no pieces in 5.0 s: no sound above the room tone at -58 dB\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("cut with"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "wav"));
    // Given a threshold, it is cut as asked.
    EXPECT_EQ(Starts(Run({"-n", "-s", "-70", "hiss.wav"}).out).size(), 1u);

    const nlohmann::json json = nlohmann::json::parse(Run({"--analyze", "--json", "hiss.wav"}).out);
    const nlohmann::json& input = json.at("inputs")[0];
    EXPECT_TRUE(input.at("no_sound").get<bool>());
    EXPECT_TRUE(input.at("pieces").empty());
    EXPECT_NEAR(input.at("floor_db").get<double>(), -60.0, 3.0);
}

TEST_F(AutoDetectionTest, AnalyzeTellsThePausesAndTheBurstsTheChoiceSaw) {
    // A breath of noise 30 dB under the bursts, from 2.9 s to 3.1 s, alone in the pause from 2.5 s
    // to 3.5 s.
    std::vector<int16_t> samples(7 * kRate);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-33, 33);
    std::uniform_int_distribution<int> breath(-260, 260);
    for (size_t f = 0; f < samples.size(); ++f) {
        samples[f] = static_cast<int16_t>(f >= 127890 && f < 136710 ? breath(random) : noise(random));
    }
    for (const auto& burst : kBursts) {
        for (int32_t f = burst.first; f < burst.first + burst.second; ++f) {
            samples[static_cast<size_t>(f)] = static_cast<int16_t>(f % 2 == 0 ? 8200 : -8200);
        }
    }
    ASSERT_TRUE(
        WriteWholeFile(Path("breath.wav"), Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(samples))})));
    EXPECT_EQ(Starts(Run({"-n", "breath.wav"}).out).size(), 3u);
    const Result text = Run({"--analyze", "breath.wav"});
    EXPECT_NE(text.out.find("  no sound     1 short burst taken for breaths or clicks, at 2.90 s\n"),
              std::string::npos)
        << text.out;
    const nlohmann::json json = nlohmann::json::parse(Run({"--analyze", "--json", "breath.wav"}).out);
    const nlohmann::json& input = json.at("inputs")[0];
    ASSERT_EQ(input.at("bursts").size(), 1u);
    EXPECT_NEAR(input.at("bursts")[0].at("start_frame").get<double>(), 2.9 * kRate, kRate / 50.0);
    // Before, between and after the bursts; the breath's two pauses are one.
    ASSERT_EQ(input.at("pauses_found").size(), 4u);
    for (const nlohmann::json& pause : input.at("pauses_found")) {
        EXPECT_NEAR(pause.at("before_sound_db").get<double>(), -60.0, 1.0);
    }
}

} // namespace

// Chosen values are cut by a scan that reads again only the windows where its state can change;
// the printed line, given, by one that reads every frame. Words of a tone, quiet at each of its
// zero crossings, faded in and out, of many lengths, some with a gap, and pauses of many lengths:
// the pieces are the same.
TEST_F(AutoDetectionTest, PiecesCutWithTheChosenValuesAreThoseOfThePrintedLine) {
    std::vector<int16_t> samples(12 * kRate);
    std::mt19937 random(17);
    std::uniform_int_distribution<int> noise(-33, 33);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int16_t& sample : samples) {
        sample = static_cast<int16_t>(noise(random));
    }
    for (size_t at = kRate / 2; at + kRate < samples.size();) {
        const size_t length = static_cast<size_t>(kRate * (0.25 + 1.2 * unit(random)));
        // Faded in and out over 0.1 s, some with a gap of 1 to 20 ms inside.
        const size_t gap =
            unit(random) < 0.5 ? static_cast<size_t>(kRate * (0.001 + 0.02 * unit(random))) : 0;
        const size_t fade = kRate / 10;
        for (size_t k = 0; k < length; ++k) {
            const double envelope =
                static_cast<double>(std::min({k, length - k, fade})) / static_cast<double>(fade);
            const bool silent = k >= length / 2 && k < length / 2 + gap;
            samples[at + k] = static_cast<int16_t>(
                silent ? 0.0 : 8200.0 * envelope * std::sin(6.2831853 * static_cast<double>(k) / 100.0));
        }
        at += length + static_cast<size_t>(kRate * (0.1 + 0.8 * unit(random)));
    }
    ASSERT_TRUE(
        WriteWholeFile(Path("words.wav"), Wave({FmtChunk(1, 1, kRate, 16), Chunk("data", Pcm16(samples))})));
    const Result chosen = Run({"--json", "-o", "chosen", "words.wav"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    const nlohmann::json first = nlohmann::json::parse(chosen.out).at("inputs")[0];
    const std::string arguments = first.at("parameters").at("arguments").get<std::string>();
    ASSERT_FALSE(first.at("parameters").at("per_sound_thresholds").get<bool>()) << "one pair for the take";
    const Result given = Run({"--no-auto", "--json", "-o", "given", "words.wav"}, arguments);
    ASSERT_EQ(given.status, 0) << given.err;
    const nlohmann::json second = nlohmann::json::parse(given.out).at("inputs")[0];
    ASSERT_GE(first.at("pieces").size(), 5u);
    ASSERT_EQ(second.at("pieces").size(), first.at("pieces").size());
    for (size_t k = 0; k < first.at("pieces").size(); ++k) {
        EXPECT_EQ(second.at("pieces")[k].at("crc32"), first.at("pieces")[k].at("crc32")) << k;
        EXPECT_EQ(second.at("pieces")[k].at("first_frame"), first.at("pieces")[k].at("first_frame")) << k;
    }
}
