// pelverin-split as typed, with nothing but the file, on takes of the detection corpus's kind
// whose sounds are known: every boundary within 50 ms of the truth.

#include "boundary_score.h"
#include "run_program.h"
#include "take_synth.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace takesynth;

namespace {

struct Case {
    const char* name;
    SampleFormat format;
    int channels;
    NoiseColour colour;
    double floorDb;    // the floor's RMS at the start
    double endFloorDb; // and at the end
    double humDb;      // 0 for none
    bool plucks;       // plucked notes with long tails, else tones
    bool click;        // a click in the second pause
};

const Case kCases[] = {
    {"tones over white noise, 16-bit", SampleFormat::Signed16, 1, NoiseColour::White, -60, -60, 0, false, false},
    {"plucks over pink noise and hum, 24-bit", SampleFormat::Signed24, 1, NoiseColour::Pink, -72, -72, -62, true, true},
    {"tones over brown noise drifting 12 dB up, float", SampleFormat::Float32, 1, NoiseColour::Brown, -62, -50, 0,
     false, true},
    {"plucks in stereo over a loud floor, 8-bit", SampleFormat::Unsigned8, 2, NoiseColour::White, -46, -46, 0, true,
     false},
};

TEST(ChosenParametersTest, TakesAreCutAtTheirPausesWithNothingGiven) {
    constexpr uint32_t kRate = 44100;
    const int64_t tolerance = kRate / 20;
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Random random(42);
        TakeBuilder take(kRate, c.channels, 16 * kRate);
        AddNoise(take.Background(), random, c.colour, c.floorDb, c.endFloorDb);
        if (c.humDb < 0) {
            AddHum(take.Background(), 50.0, c.humDb);
        }
        // Five sounds a little over a second apart, the loudest 12 dB above the softest.
        for (int k = 0; k < 5; ++k) {
            const double peak = DbToLinear(-6.0 - 3.0 * k);
            const int64_t start = static_cast<int64_t>((0.8 + 3.0 * k) * kRate);
            take.PlaceSound(start, c.plucks ? Pluck(kRate, 196.0 * (k + 1), peak, 0.8)
                                            : Tone(kRate, 330.0 + 55.0 * k, 1.2 + 0.2 * k, peak, 0.01),
                            1.0f, 0.7f);
        }
        if (c.click) {
            take.PlaceClick(static_cast<int64_t>(6.4 * kRate), 0.5f, 4);
        }
        const std::string path = dir.Name("take.wav");
        ASSERT_TRUE(WriteWave(path, take.Mix(), c.format));
        const std::vector<Span> truth = take.Truth(c.format);
        ASSERT_EQ(truth.size(), 5u);

        std::string output;
        ASSERT_EQ(RunProgram({PELVERIN_SPLIT_PATH, "-n", "-q", path}, &output), 0);
        const std::vector<Span> found = detection::ParseCutList(output);
        ASSERT_EQ(found.size(), truth.size()) << output;
        for (size_t k = 0; k < truth.size(); ++k) {
            EXPECT_NEAR(static_cast<double>(found[k].start), static_cast<double>(truth[k].start), tolerance) << k;
            EXPECT_NEAR(static_cast<double>(found[k].end), static_cast<double>(truth[k].end), tolerance) << k;
        }
    }
}

} // namespace
