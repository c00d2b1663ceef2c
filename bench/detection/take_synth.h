#pragma once

// The pieces of a synthetic take with known truth: sounds (tones, plucked notes, any buffer the
// caller brings), backgrounds (noise, mains hum, slow drift), clicks, a WAV writer and reader,
// and the truth of where the sounds are. Standard library only, so that the tests and the
// corpus generator share it on any platform.

#include <cstdint>
#include <string>
#include <vector>

namespace takesynth {

// A stretch of frames [start, end).
struct Span {
    int64_t start = 0;
    int64_t end = 0;
};

inline bool operator==(const Span& a, const Span& b) {
    return a.start == b.start && a.end == b.end;
}

// Interleaved samples at full scale 1.0.
struct Audio {
    uint32_t sampleRate = 44100;
    int channels = 1;
    std::vector<float> samples;

    int64_t Frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

enum class SampleFormat { Unsigned8, Signed16, Signed24, Float32 };

int BitsOf(SampleFormat format);
const char* NameOf(SampleFormat format);
// The level below which a sample of this format rounds to zero: half a step, 0 for float.
float QuantisationFloor(SampleFormat format);

// The level detection compares with its thresholds: the magnitude of the first channel, or for
// two channels the mean of both magnitudes.
float FrameLevel(const Audio& audio, int64_t frame);

// A deterministic source of random numbers, the same on every platform and library (the
// distributions of <random> are not).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // Uniform in [0, 1).
    double Uniform();
    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
    // Standard normal.
    double Gaussian();

private:
    uint64_t state_;
};

double DbToLinear(double decibels);
int64_t SecondsToFrames(double seconds, uint32_t sampleRate);

// Mono sound buffers, with no silence before or after them.

// A sine of `seconds` with raised-cosine fades of `fadeSeconds` at both ends; `peak` is the
// amplitude between the fades.
std::vector<float> Tone(uint32_t sampleRate, double hz, double seconds, double peak, double fadeSeconds);
// A plucked string: a few harmonics after a 2 ms attack, each decaying exponentially, the
// fundamental by 60 dB in `decaySeconds` and the higher ones faster. The buffer runs until the
// fundamental has fallen 66 dB, so that it holds the whole of what the truth counts as sound.
std::vector<float> Pluck(uint32_t sampleRate, double hz, double peak, double decaySeconds);

// Backgrounds, over a whole take.
enum class NoiseColour { White, Pink, Brown };
const char* NameOf(NoiseColour colour);
// Noise whose RMS is `rmsDb` at the start of the take and moves linearly in dB to `endRmsDb` at
// its end (the same value for a steady floor). Each channel is drawn on its own.
void AddNoise(Audio& background, Random& random, NoiseColour colour, double rmsDb, double endRmsDb);
// Mains hum: the fundamental at `levelDb` (its amplitude) with the second, third and fifth
// harmonics below it, the same in every channel.
void AddHum(Audio& background, double hz, double levelDb);

// A mono sound as a take of `channels` channels holds it, each channel scaled by its gain (for
// mono only gainLeft counts).
Audio Spread(const std::vector<float>& sound, uint32_t sampleRate, int channels, float gainLeft,
             float gainRight);

// The level that the frames of `sound`, placed at `start` over `background`, must exceed to be
// sound: the highest of 50 dB below its own peak, the 99.9th percentile of the background's frame
// levels in the second before and after it, and the floor of `format`.
float SoundThreshold(const Audio& sound, int64_t start, const Audio& background, SampleFormat format);

// A take under construction: its clean sounds, placed one by one, its background and its
// clicks, kept apart so that the truth can be computed from the clean sounds alone.
class TakeBuilder {
public:
    TakeBuilder(uint32_t sampleRate, int channels, int64_t frames);

    // Places a mono sound with its first sample at `start`, each channel scaled by its gain (for
    // mono only gainLeft counts). Parts outside the take are dropped.
    void PlaceSound(int64_t start, const std::vector<float>& sound, float gainLeft = 1.0f,
                    float gainRight = 1.0f);
    // A click of a few samples: `peak` and then smaller samples of alternating sign.
    void PlaceClick(int64_t start, float peak, int length);
    // Noise that is not sound (a breath, lip noise), mono in every channel, listed with the
    // clicks.
    void PlaceNoise(int64_t start, const std::vector<float>& samples);

    Audio& Background() { return background_; }
    const Audio& Background() const { return background_; }
    int64_t Frames() const { return frames_; }

    // What the recording holds: the sounds, the background and the clicks, summed.
    Audio Mix() const;
    // The clean sounds alone, summed.
    Audio Sounds() const;

    // Where the sounds are, in order. Each placed sound counts from its first to its last frame
    // above its SoundThreshold; quiet stretches shorter than 0.25 s inside it, or between two
    // sounds, are no pauses. Clicks are not sound.
    std::vector<Span> Truth(SampleFormat format) const;
    // The clicks as placed (start and end).
    std::vector<Span> Clicks() const { return clicks_; }

private:
    struct Placed {
        int64_t start = 0;
        Audio audio; // frames of the sound alone, from `start`
    };

    uint32_t sampleRate_;
    int channels_;
    int64_t frames_;
    std::vector<Placed> sounds_;
    Audio background_;
    Audio clickTrack_;
    std::vector<Span> clicks_;
};

// The stretches of frames of `audio` above `threshold`, with gaps shorter than `minGap` frames
// closed up.
std::vector<Span> SpansAbove(const Audio& audio, float threshold, int64_t minGap);

// Writes a canonical WAV file (tag 1 for integers, 3 with a fact chunk for float), rounding to
// the nearest step and clipping at full scale; `extensible` writes the extensible form of the
// format chunk (tag 0xFFFE), with a fact chunk.
bool WriteWave(const std::string& path, const Audio& audio, SampleFormat format, bool extensible = false);

// A WAV file's samples as exact values: integers divided by 2^(bits-1) (8-bit data offset by 128),
// floats as they are. Reads tags 1, 3 and the extensible form of both.
struct WaveSamples {
    uint32_t sampleRate = 0;
    int channels = 0;
    int bits = 0;
    bool isFloat = false;
    std::vector<double> samples;

    int64_t Frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};
bool ReadWave(const std::string& path, WaveSamples& wave, std::string& error);

} // namespace takesynth
