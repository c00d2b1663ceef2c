#include "take_synth.h"

#include "temp_dir.h"
#include "sample_decoding.h"
#include "wave_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace takesynth;

namespace takesynth {

// Found by argument-dependent lookup, so beside Span's own namespace.
void PrintTo(const Span& span, std::ostream* out) {
    *out << "[" << span.start << ", " << span.end << ")";
}

} // namespace takesynth

namespace {

using Spans = std::vector<Span>;

// Level 1.0 falling in a straight line towards 0, one sign throughout, so that the last frame
// above a level is known by hand: sample i is 1 - i / frames.
std::vector<float> Ramp(int64_t frames) {
    std::vector<float> ramp(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        ramp[static_cast<size_t>(i)] = 1.0f - static_cast<float>(i) / static_cast<float>(frames);
    }
    return ramp;
}

// A tone with no fades: its first and last samples are at least 0.99 of its peak at 1 kHz and
// 48 kHz, so it runs over exactly its frames.
std::vector<float> Beep(double seconds) {
    return Tone(48000, 1000.0, seconds, 0.5, 0.0);
}

} // namespace

TEST(TakeTruth, PausesShorterThanAQuarterSecondAreNoPauses) {
    struct Case {
        const char* what;
        int64_t gap; // frames of silence between two 0.5 s tones at 48 kHz
        Spans truth;
    };
    const Case cases[] = {
        {"0.2 s: one sound", 9600, {{48000, 48000 + 24000 + 9600 + 24000}}},
        {"just under 0.25 s: one sound", 11999, {{48000, 48000 + 24000 + 11999 + 24000}}},
        {"0.25 s: two sounds", 12000, {{48000, 72000}, {84000, 108000}}},
        {"0.3 s: two sounds", 14400, {{48000, 72000}, {86400, 110400}}},
    };
    for (const Case& c : cases) {
        TakeBuilder take(48000, 1, 240000);
        take.PlaceSound(48000, Beep(0.5));
        take.PlaceSound(48000 + 24000 + c.gap, Beep(0.5));
        EXPECT_EQ(take.Truth(SampleFormat::Signed16), c.truth) << c.what;
    }
}

TEST(TakeTruth, ClicksAreNotSoundButAreInTheTake) {
    TakeBuilder take(48000, 1, 240000);
    take.PlaceSound(48000, Beep(0.5));
    take.PlaceClick(120000, 0.8f, 4);
    take.PlaceSound(192000, Beep(0.5));
    EXPECT_EQ(take.Truth(SampleFormat::Signed16), (Spans{{48000, 72000}, {192000, 216000}}));
    const Audio mix = take.Mix();
    EXPECT_FLOAT_EQ(mix.samples[120000], 0.8f);
    EXPECT_FLOAT_EQ(mix.samples[120001], -0.48f);
    EXPECT_EQ(mix.samples[120004], 0.0f);
}

// A ramp of 100003 frames from 1.0 down ends at the last frame above the highest of: 50 dB below
// its peak (0.0031623, frame 99686), the background around it, and the format's floor.
constexpr int64_t kRamp = 100003;

TEST(TakeTruth, ASoundEndsAtTheHighestOfItsPeakTheBackgroundAndTheFormat) {
    struct Case {
        const char* what;
        float background; // a constant level in the second before and after the sound
        SampleFormat format;
        int64_t end;
    };
    const Case cases[] = {
        {"50 dB below its peak", 0.0f, SampleFormat::Signed16, 99687},
        {"above a background of 0.01", 0.01f, SampleFormat::Float32, 99003},
        {"a background below -50 dB does not count", 0.002f, SampleFormat::Float32, 99687},
        // An 8-bit sample below 1/256 rounds to zero, and that is above -50 dB.
        {"the 8-bit floor", 0.0f, SampleFormat::Unsigned8, 99613},
    };
    for (const Case& c : cases) {
        TakeBuilder take(44100, 1, 300000);
        take.PlaceSound(100000, Ramp(kRamp));
        for (size_t i = 55900; i < 100000; ++i) {
            take.Background().samples[i] = c.background;
        }
        for (size_t i = 100000 + kRamp; i < 100000 + kRamp + 44100; ++i) {
            take.Background().samples[i] = -c.background;
        }
        EXPECT_EQ(take.Truth(c.format), (Spans{{100000, 100000 + c.end}})) << c.what;
    }
}

TEST(TakeTruth, TheBackgroundCountsByItsLoudestThousandth) {
    // The two seconds around the sound hold 88200 frames at 0.001 but for a few at 0.02: the
    // 99.9th percentile is 0.02 from the 90th such frame on, wherever they are.
    for (const auto& [loud, end] : {std::pair<size_t, int64_t>{89, 99687}, {90, 98003}}) {
        TakeBuilder take(44100, 1, 300000);
        take.PlaceSound(100000, Ramp(kRamp));
        std::vector<float>& background = take.Background().samples;
        std::fill(background.begin(), background.end(), 0.001f);
        std::fill(background.begin() + 60000, background.begin() + 60000 + static_cast<std::ptrdiff_t>(loud),
                  -0.02f);
        EXPECT_EQ(take.Truth(SampleFormat::Float32), (Spans{{100000, 100000 + end}}))
            << loud << " loud frames";
    }
}

TEST(TakeTruth, StereoFramesAreTheMeanOfBothMagnitudes) {
    // Left at full level, right silent: the frame level is half of the left's, and the peak of
    // the sound with it, so the ramp ends at the same frame as in mono.
    TakeBuilder take(44100, 2, 300000);
    take.PlaceSound(100000, Ramp(kRamp), 1.0f, 0.0f);
    EXPECT_EQ(take.Truth(SampleFormat::Float32), (Spans{{100000, 100000 + 99687}}));
    Audio frame{44100, 2, {0.5f, -0.25f}};
    EXPECT_FLOAT_EQ(FrameLevel(frame, 0), 0.375f);
}

// The levels the truth is computed from are the ones detection reads from the file: each
// written sample decodes within half a step of its value, clipped to what the format holds (8-
// and 16-bit integers reach a step less than 1.0 upwards; 24-bit, as detection reads it, and
// float reach 1.0).
TEST(TakeTruth, BreathsAreNotSoundButAreInTheTakeAndListed) {
    TakeBuilder take(48000, 2, 240000);
    take.PlaceSound(48000, Beep(0.5));
    take.PlaceNoise(120000, std::vector<float>(4800, 0.05f));
    take.PlaceSound(192000, Beep(0.5));
    EXPECT_EQ(take.Truth(SampleFormat::Signed16), (Spans{{48000, 72000}, {192000, 216000}}));
    EXPECT_EQ(take.Clicks(), (Spans{{120000, 124800}}));
    const Audio mix = take.Mix();
    EXPECT_FLOAT_EQ(mix.samples[2 * 120000 + 1], 0.05f);
    // The clean sounds alone hold no breath.
    const Audio sounds = take.Sounds();
    EXPECT_EQ(sounds.samples[2 * 120000], 0.0f);
    EXPECT_EQ(sounds.samples[2 * 48000 + 2], mix.samples[2 * 48000 + 2]);
}

TEST(WriteWave, SamplesDecodeAsTheEngineReadsThem) {
    TempDir dir;
    Audio audio{48000, 2, {0.0f, 0.5f, -0.5f, 0.999f, -1.0f, 0.0001f, -0.0001f, 0.3333f, 1.5f, -1.5f}};
    for (SampleFormat format :
         {SampleFormat::Unsigned8, SampleFormat::Signed16, SampleFormat::Signed24, SampleFormat::Float32}) {
        for (bool extensible : {false, true}) {
            const std::string path =
                dir.Name(std::string("take_") + NameOf(format) + (extensible ? "_x" : "") + ".wav");
            ASSERT_TRUE(WriteWave(path, audio, format, extensible));
            std::ifstream file(path, std::ios::binary);
            WaveReadOptions options;
            options.acceptExtensible = extensible;
            WaveReader reader(options);
            ASSERT_EQ(reader.Read(file), LoadError::None)
                << NameOf(format) << (extensible ? " extensible" : "");
            ASSERT_EQ(reader.DataFrames(), 5) << NameOf(format);
            const SampleLayout layout = reader.Layout();
            const std::string bytes = ReadWholeFile(path);
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + reader.FirstData()->offset;
            const float step = 2.0f * QuantisationFloor(format);
            const bool shortTop = format == SampleFormat::Unsigned8 || format == SampleFormat::Signed16;
            const float top = shortTop ? 1.0f - step : 1.0f;
            for (size_t i = 0; i < audio.samples.size(); ++i) {
                const float expected = std::max(-1.0f, std::min(top, audio.samples[i]));
                const float decoded =
                    SampleValue(data + i * static_cast<size_t>(BitsOf(format) / 8), layout.encoding);
                EXPECT_NEAR(decoded, expected, step * 0.5f + 1e-7f) << NameOf(format) << " sample " << i;
            }
            // The extensible form reads back through the scorer's reader too.
            WaveSamples back;
            std::string error;
            ASSERT_TRUE(ReadWave(path, back, error)) << error;
            EXPECT_EQ(back.Frames(), 5);
            EXPECT_EQ(back.isFloat, format == SampleFormat::Float32);
        }
    }
}
