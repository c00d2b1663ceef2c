/*
 * Synthesises audio takes in which the position of every placed sound is known, and writes and
 * reads WAVE files. Generated mono waveforms go into a TakeBuilder, which clips them to the take
 * and keeps three layers apart: background, clicks with noise bursts, and sounds with their start
 * frames. Mix adds the layers up, while Truth measures each sound alone against the background
 * around it and returns spans in frames. Truth reads the background as it stands when called, so
 * noise and hum have to be in place first. It also depends on the sample format, so it describes a
 * file only if WriteWave gets the same one.
 */
#include "take_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace takesynth {

namespace {

constexpr double kPi = 3.14159265358979323846;
// How far below its own peak a sound still counts, and the shortest quiet that is a pause.
constexpr double kBelowPeakDb = 50.0;
// In seconds; Truth turns it into frames, for example 12000 at 48000 Hz.
constexpr double kShortestPause = 0.25;
// The share of the background's frame levels that a sound must rise above.
constexpr double kBackgroundQuantile = 0.999;

// Low byte first. Bits above `bytes` are dropped, which is what turns a negative value cast to
// uint64_t into two's complement of the right width: -2 in two bytes becomes FE FF.
void PutLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The result is zero-extended, so a caller that reads signed samples has to extend the sign
// itself. At least `bytes` bytes must be readable at `in`.
uint64_t GetLe(const unsigned char* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    }
    return value;
}

int64_t Round(double value) {
    return static_cast<int64_t>(std::llround(value));
}

// A sample's code in `format`, as detection decodes it back: 8-bit codes are offset by 128 with
// 128 steps a side; 24-bit negatives are one's complement of their magnitude over 8388607.
void PutSample(std::string& out, float value, SampleFormat format) {
    // NaN and both infinities become silence rather than full scale. The test has to come before
    // the clamp, which would let a NaN through to the rounding.
    const double x = std::isfinite(value) ? std::clamp(static_cast<double>(value), -1.0, 1.0) : 0.0;
    switch (format) {
    case SampleFormat::Unsigned8:
        // The scale is lopsided: -1.0 gives code 0 and silence 128, but 1.0 gives 256, which the
        // clamp brings down to 255.
        PutLe(out, static_cast<uint64_t>(std::clamp<int64_t>(Round(x * 128.0) + 128, 0, 255)), 1);
        return;
    case SampleFormat::Signed16:
        PutLe(out, static_cast<uint64_t>(std::clamp<int64_t>(Round(x * 32768.0), -32768, 32767)), 2);
        return;
    case SampleFormat::Signed24: {
        const int64_t magnitude = std::min<int64_t>(Round(std::fabs(x) * 8388607.0), 8388607);
        // One's complement shifts negatives down by one: -1.0 has magnitude 8388607 and code
        // -8388608, and a negative value too small to round to a step gets code -1, not 0.
        const int64_t code = x < 0 ? -magnitude - 1 : magnitude;
        PutLe(out, static_cast<uint64_t>(code), 3);
        return;
    }
    case SampleFormat::Float32: {
        const auto clipped = static_cast<float>(x);
        uint32_t bits;
        std::memcpy(&bits, &clipped, sizeof bits);
        PutLe(out, bits, 4);
        return;
    }
    }
}

// The frame levels of `audio` over [first, last), clipped to the audio.
void CollectLevels(const Audio& audio, int64_t first, int64_t last, std::vector<float>& levels) {
    // Callers may ask for frames before the start or past the end of the audio. A range wholly
    // outside adds nothing.
    first = std::max<int64_t>(first, 0);
    last = std::min(last, audio.Frames());
    for (int64_t frame = first; frame < last; ++frame) {
        levels.push_back(FrameLevel(audio, frame));
    }
}

// Reorders `levels`, since nth_element only puts the wanted element in its sorted place, which is
// cheaper than a full sort. With 96000 levels and a fraction of 0.999 the index is 95903, leaving
// 96 levels after it. An empty list gives 0, so it never raises a threshold.
float Quantile(std::vector<float>& levels, double fraction) {
    if (levels.empty()) {
        return 0.0f;
    }
    const auto at = static_cast<size_t>(std::floor(fraction * static_cast<double>(levels.size() - 1)));
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(at), levels.end());
    return levels[at];
}

// Closes gaps shorter than `minGap` between sorted spans, and overlaps.
std::vector<Span> Merge(std::vector<Span> spans, int64_t minGap) {
    // The sort lets each span be compared with the last merged one alone.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> merged;
    for (const Span& span : spans) {
        // An overlap makes the difference negative, so it merges as well; a gap of exactly
        // `minGap` stays open. The larger end is kept because a span can lie inside the one
        // before: [0, 100) and [20, 50) give [0, 100).
        if (!merged.empty() && span.start - merged.back().end < minGap) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

} // namespace

int BitsOf(SampleFormat format) {
    switch (format) {
    case SampleFormat::Unsigned8:
        return 8;
    case SampleFormat::Signed16:
        return 16;
    case SampleFormat::Signed24:
        return 24;
    case SampleFormat::Float32:
        return 32;
    }
    return 0;
}

const char* NameOf(SampleFormat format) {
    switch (format) {
    case SampleFormat::Unsigned8:
        return "u8";
    case SampleFormat::Signed16:
        return "s16";
    case SampleFormat::Signed24:
        return "s24";
    case SampleFormat::Float32:
        return "f32";
    }
    return "";
}

// Half a code step, the size below which a sample rounds to silence. For 8 bits that is 0.0039,
// about -48 dB, so there it outweighs the 50 dB limit of SoundThreshold for any sound peaking at
// 1.0 or less. Float has no such step, hence 0.
float QuantisationFloor(SampleFormat format) {
    switch (format) {
    case SampleFormat::Unsigned8:
        return 0.5f / 128.0f;
    case SampleFormat::Signed16:
        return 0.5f / 32768.0f;
    case SampleFormat::Signed24:
        return static_cast<float>(0.5 / 8388607.0);
    case SampleFormat::Float32:
        return 0.0f;
    }
    return 0.0f;
}

float FrameLevel(const Audio& audio, int64_t frame) {
    const auto at = static_cast<size_t>(frame * audio.channels);
    const float first = std::fabs(audio.samples[at]);
    if (audio.channels != 2) {
        return first;
    }
    return (first + std::fabs(audio.samples[at + 1])) * 0.5f;
}

// Each call advances state_, so the sequence depends only on the starting state and the number of
// draws so far. An extra draw anywhere changes all the noise generated after it.
uint64_t Random::Next() {
    // SplitMix64.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales by 2^-53. The result is in
// [0, 1), never 1.
double Random::Uniform() {
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
}

double Random::Gaussian() {
    // Box-Muller; 1 - Uniform() is never 0.
    const double radius = std::sqrt(-2.0 * std::log(1.0 - Uniform()));
    // The sine half of the pair is dropped, so a call takes two draws and keeps no value for the
    // next.
    return radius * std::cos(2.0 * kPi * Uniform());
}

// Amplitude decibels, 20 to a factor of ten: -50 dB gives about 0.00316.
double DbToLinear(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

// Zero has no logarithm, so silence maps to negative infinity and still compares below every real
// level.
double LinearToDb(double level) {
    return level > 0 ? 20.0 * std::log10(level) : -HUGE_VAL;
}

int64_t SecondsToFrames(double seconds, uint32_t sampleRate) {
    return Round(seconds * sampleRate);
}

std::vector<float> Tone(uint32_t sampleRate, double hz, double seconds, double peak, double fadeSeconds) {
    const int64_t frames = SecondsToFrames(seconds, sampleRate);
    // Capped at half the tone so that the fade in and the fade out can't overlap. With no fade the
    // test on `edge` below never passes, and the division by `fade` isn't reached.
    const int64_t fade = std::min(SecondsToFrames(fadeSeconds, sampleRate), frames / 2);
    std::vector<float> tone(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        double gain = peak;
        const int64_t edge = std::min(i, frames - 1 - i);
        if (edge < fade) {
            // A raised cosine sampled at half steps, the same at both ends. With a fade of 4
            // frames the factor runs from about 0.04 to 0.96, without a frame at exactly 0 or 1.
            gain *= 0.5 - 0.5 * std::cos(kPi * (static_cast<double>(edge) + 0.5) / static_cast<double>(fade));
        }
        // A cosine, so that a tone without fades starts at its peak rather than at a zero crossing.
        tone[static_cast<size_t>(i)] =
            static_cast<float>(gain * std::cos(2.0 * kPi * hz * static_cast<double>(i) / sampleRate));
    }
    return tone;
}

// Sums decaying partials, then scales the result to `peak`. `hz` has to be under half the sample
// rate, so that at least the first partial sounds and there is a peak to scale by.
std::vector<float> Pluck(uint32_t sampleRate, double hz, double peak, double decaySeconds) {
    const int64_t attack = SecondsToFrames(0.002, sampleRate);
    // The first partial loses 60 dB in decaySeconds, so 66/60 of that takes it down 66 dB. The
    // sound thus fades past the 50 dB limit before its buffer ends, and Truth finds a decay
    // instead of a cut. At 48000 Hz a one second decay gives 96 + 52800 frames.
    const int64_t frames = attack + SecondsToFrames(decaySeconds * 66.0 / 60.0, sampleRate);
    struct Partial {
        double multiple;
        double amplitude;
        double decayFactor;
    };
    // Higher partials start weaker and die sooner: the fifth starts at a tenth of the first and
    // loses 60 dB in a quarter of the time.
    const Partial partials[] = {{1, 1.0, 1.0}, {2, 0.5, 1.6}, {3, 0.3, 2.3}, {4, 0.15, 3.0}, {5, 0.1, 4.0}};
    std::vector<double> raw(static_cast<size_t>(frames));
    double largest = 0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Decay is counted from the end of the attack, so the envelope stays at 1 during the ramp,
        // while `t` runs from the first frame to keep the phase continuous.
        const double since = static_cast<double>(std::max<int64_t>(i - attack, 0)) / sampleRate;
        double sum = 0;
        for (const Partial& p : partials) {
            // A partial at or above half the sample rate would alias to a wrong pitch. With 6000
            // Hz at 48000 the fourth lands on 24000 and is left out with the fifth.
            if (p.multiple * hz >= sampleRate / 2.0) {
                continue;
            }
            // 60 dB in decaySeconds / decayFactor.
            const double envelope = std::pow(10.0, -3.0 * since * p.decayFactor / decaySeconds);
            sum += p.amplitude * envelope * std::sin(2.0 * kPi * p.multiple * hz * t + p.multiple);
        }
        if (i < attack) {
            // Runs from 1/97 to 96/97 for an attack of 96 frames, so it meets the full level after
            // it without a jump.
            sum *= static_cast<double>(i + 1) / static_cast<double>(attack + 1);
        }
        raw[static_cast<size_t>(i)] = sum;
        largest = std::max(largest, std::fabs(sum));
    }
    std::vector<float> pluck(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // Needs a second pass, because the largest magnitude is known only once the whole sound
        // has been summed.
        pluck[i] = static_cast<float>(raw[i] * peak / largest);
    }
    return pluck;
}

const char* NameOf(NoiseColour colour) {
    switch (colour) {
    case NoiseColour::White:
        return "white";
    case NoiseColour::Pink:
        return "pink";
    case NoiseColour::Brown:
        return "brown";
    }
    return "";
}

// Adds to what the background already holds, so calls can be layered. Channels get independent
// noise, drawn one whole channel after another, so the draws used depend on both the length and
// the channel count. An empty background returns before drawing anything or dividing by its
// length.
void AddNoise(Audio& background, Random& random, NoiseColour colour, double rmsDb, double endRmsDb) {
    const int64_t frames = background.Frames();
    if (frames == 0) {
        return;
    }
    std::vector<double> noise(static_cast<size_t>(frames));
    for (int channel = 0; channel < background.channels; ++channel) {
        // Pink from three leaky sums of white (the economy filter of Paul Kellet), brown from one.
        double b0 = 0, b1 = 0, b2 = 0;
        double sumSquares = 0;
        for (double& value : noise) {
            const double white = random.Gaussian();
            switch (colour) {
            case NoiseColour::White:
                value = white;
                break;
            case NoiseColour::Pink:
                b0 = 0.99765 * b0 + white * 0.0990460;
                b1 = 0.96300 * b1 + white * 0.2965164;
                b2 = 0.57000 * b2 + white * 1.0526913;
                value = b0 + b1 + b2 + white * 0.1848;
                break;
            case NoiseColour::Brown:
                // The factor just under 1 leaks the sum away slowly; a plain running sum would
                // wander ever further from zero.
                b0 = 0.995 * b0 + white * 0.1;
                value = b0;
                break;
            }
            sumSquares += value * value;
        }
        // Dividing by the measured RMS cancels the differing gains of the filters, so rmsDb means
        // the same for every colour.
        const double rms = std::sqrt(sumSquares / static_cast<double>(frames));
        // A single frame would make the ramp below divide by zero; with 1 it simply gets rmsDb.
        const double span = frames > 1 ? static_cast<double>(frames - 1) : 1.0;
        for (int64_t i = 0; i < frames; ++i) {
            // The ramp is linear in decibels, not in amplitude: from -60 to -40 the midpoint is at
            // -50.
            const double db = rmsDb + (endRmsDb - rmsDb) * static_cast<double>(i) / span;
            background.samples[static_cast<size_t>(i * background.channels + channel)] +=
                static_cast<float>(noise[static_cast<size_t>(i)] / rms * DbToLinear(db));
        }
    }
}

// levelDb sets the peak amplitude of the fundamental, not the level of the sum, which the
// harmonics raise. Unlike the noise, the hum is identical in all channels.
void AddHum(Audio& background, double hz, double levelDb) {
    const double amplitude = DbToLinear(levelDb);
    const double harmonics[][2] = {{1, 1.0}, {2, 0.5}, {3, 0.3}, {5, 0.15}};
    for (int64_t i = 0; i < background.Frames(); ++i) {
        const double t = static_cast<double>(i) / background.sampleRate;
        double sum = 0;
        for (const auto& h : harmonics) {
            sum += h[1] * std::sin(2.0 * kPi * h[0] * hz * t + 0.7 * h[0]);
        }
        for (int channel = 0; channel < background.channels; ++channel) {
            background.samples[static_cast<size_t>(i * background.channels + channel)] +=
                static_cast<float>(amplitude * sum);
        }
    }
}

// The length is fixed here. Background and click track get the same size, which lets Mix add them
// index by index, and the Place methods clip to it.
TakeBuilder::TakeBuilder(uint32_t sampleRate, int channels, int64_t frames)
    : sampleRate_(sampleRate), channels_(channels), frames_(frames) {
    background_.sampleRate = clickTrack_.sampleRate = sampleRate;
    background_.channels = clickTrack_.channels = channels;
    background_.samples.assign(static_cast<size_t>(frames * channels), 0.0f);
    clickTrack_.samples.assign(static_cast<size_t>(frames * channels), 0.0f);
}

void TakeBuilder::PlaceSound(int64_t start, const std::vector<float>& sound, float gainLeft,
                             float gainRight) {
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + static_cast<int64_t>(sound.size()), frames_);
    if (first >= last) {
        return;
    }
    // Only the part inside the take is kept, so Truth measures the peak of what can be heard. A
    // 500 frame sound placed at -100 is stored at frame 0 with its samples 100 to 499.
    const std::vector<float> inside(sound.begin() + (first - start), sound.begin() + (last - start));
    // Stored separately rather than mixed in, because Truth needs each sound on its own to find
    // its threshold.
    sounds_.push_back({first, Spread(inside, sampleRate_, channels_, gainLeft, gainRight)});
}

// Writes to the click track, so the click is part of Mix but absent from Sounds and Truth. Samples
// alternate in sign and shrink: a peak of 1 gives 1, -0.6, 0.36. The decay starts at the first
// frame inside the take, so a click cut off at the front still opens at full peak.
void TakeBuilder::PlaceClick(int64_t start, float peak, int length) {
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + length, frames_);
    if (first >= last) {
        return;
    }
    float value = peak;
    for (int64_t frame = first; frame < last; ++frame) {
        for (int channel = 0; channel < channels_; ++channel) {
            clickTrack_.samples[static_cast<size_t>(frame * channels_ + channel)] += value;
        }
        value *= -0.6f;
    }
    clicks_.push_back({first, last});
}

void TakeBuilder::PlaceNoise(int64_t start, const std::vector<float>& samples) {
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + static_cast<int64_t>(samples.size()), frames_);
    if (first >= last) {
        return;
    }
    for (int64_t frame = first; frame < last; ++frame) {
        for (int channel = 0; channel < channels_; ++channel) {
            // Indexed from the unclipped start, so a burst that begins before the take loses its
            // opening samples instead of being shifted.
            clickTrack_.samples[static_cast<size_t>(frame * channels_ + channel)] +=
                samples[static_cast<size_t>(frame - start)];
        }
    }
    clicks_.push_back({first, last});
}

Audio TakeBuilder::Sounds() const {
    // Copied only for its format and size, then zeroed.
    Audio sum = background_;
    std::fill(sum.samples.begin(), sum.samples.end(), 0.0f);
    for (const Placed& placed : sounds_) {
        const size_t offset = static_cast<size_t>(placed.start * channels_);
        for (size_t i = 0; i < placed.audio.samples.size(); ++i) {
            // No bounds check is needed, since PlaceSound clipped each sound to the take.
            // Overlapping sounds add up.
            sum.samples[offset + i] += placed.audio.samples[i];
        }
    }
    return sum;
}

// The sum isn't limited and may pass full scale; PutSample clips it when the file is written.
Audio TakeBuilder::Mix() const {
    Audio mix = background_;
    for (size_t i = 0; i < mix.samples.size(); ++i) {
        mix.samples[i] += clickTrack_.samples[i];
    }
    for (const Placed& placed : sounds_) {
        const size_t offset = static_cast<size_t>(placed.start * channels_);
        for (size_t i = 0; i < placed.audio.samples.size(); ++i) {
            mix.samples[offset + i] += placed.audio.samples[i];
        }
    }
    return mix;
}

std::vector<Span> TakeBuilder::Truth(SampleFormat format) const {
    const int64_t minGap = SecondsToFrames(kShortestPause, sampleRate_);
    std::vector<Span> spans;
    for (const Placed& placed : sounds_) {
        const float threshold = SoundThreshold(placed.audio, placed.start, background_, format);
        // Spans come back relative to the sound and are moved to take time. A sound that never
        // rises above its threshold adds none, so it is missing from the truth.
        for (Span span : SpansAbove(placed.audio, threshold, minGap)) {
            span.start += placed.start;
            span.end += placed.start;
            spans.push_back(span);
        }
    }
    // SpansAbove closed the gaps within each sound; this closes those between sounds. At 48000 Hz,
    // one ending at 50000 joins another starting at 61999 but not one at 62000.
    return Merge(std::move(spans), minGap);
}

// Interleaves the samples as left, right. With one channel only gainLeft applies.
Audio Spread(const std::vector<float>& sound, uint32_t sampleRate, int channels, float gainLeft,
             float gainRight) {
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels = channels;
    audio.samples.reserve(sound.size() * static_cast<size_t>(channels));
    for (float value : sound) {
        audio.samples.push_back(value * gainLeft);
        if (channels == 2) {
            audio.samples.push_back(value * gainRight);
        }
    }
    return audio;
}

// The highest of three limits wins. For a 16-bit sound with peak 0.5, the limit below the peak is
// 0.00158 and the code floor 0.000015, so a background quantile of 0.004 decides.
float SoundThreshold(const Audio& sound, int64_t start, const Audio& background, SampleFormat format) {
    float peak = 0;
    for (int64_t frame = 0; frame < sound.Frames(); ++frame) {
        peak = std::max(peak, FrameLevel(sound, frame));
    }
    const int64_t end = start + sound.Frames();
    const auto second = static_cast<int64_t>(sound.sampleRate);
    std::vector<float> levels;
    // One second on each side is sampled rather than the whole background, so the limit follows a
    // level that changes over the take. A sound that fills the take leaves no levels, and the
    // quantile is 0.
    CollectLevels(background, start - second, start, levels);
    CollectLevels(background, end, end + second, levels);
    return std::max({static_cast<float>(peak * DbToLinear(-kBelowPeakDb)),
                     Quantile(levels, kBackgroundQuantile), QuantisationFloor(format)});
}

std::vector<Span> SpansAbove(const Audio& audio, float threshold, int64_t minGap) {
    std::vector<Span> spans;
    for (int64_t frame = 0; frame < audio.Frames(); ++frame) {
        // Strictly above, so digital silence doesn't count even when the threshold is 0.
        if (FrameLevel(audio, frame) <= threshold) {
            continue;
        }
        // A waveform dips under the threshold at its zero crossings; bridging short gaps keeps
        // these from splitting a sound. Ends are exclusive and follow the last loud frame, so
        // trailing quiet isn't included.
        if (!spans.empty() && frame - spans.back().end < minGap) {
            spans.back().end = frame + 1;
        } else {
            spans.push_back({frame, frame + 1});
        }
    }
    return spans;
}

// Builds the whole file in memory, with sizes computed up front because they precede the data they
// describe.
bool WriteWave(const std::string& path, const Audio& audio, SampleFormat format, bool extensible) {
    const int bits = BitsOf(format);
    const uint64_t blockAlign = static_cast<uint64_t>(bits / 8 * audio.channels);
    const uint64_t dataBytes = blockAlign * static_cast<uint64_t>(audio.Frames());
    const bool isFloat = format == SampleFormat::Float32;
    std::string out;
    out.reserve(static_cast<size_t>(dataBytes + 96));
    out += "RIFF";
    const uint64_t fmtBytes = extensible ? 40 : isFloat ? 18 : 16;
    const uint64_t factBytes = isFloat || extensible ? 12 : 0;
    // Counts everything after this field: the WAVE tag, each chunk with its 8 byte header, and the
    // pad byte. For 1000 frames of 16-bit mono that is 4 + 8 + 16 + 8 + 2000 = 2036.
    PutLe(out, 4 + 8 + fmtBytes + factBytes + 8 + dataBytes + (dataBytes & 1), 4);
    out += "WAVEfmt ";
    PutLe(out, fmtBytes, 4);
    PutLe(out, extensible ? 0xFFFE : isFloat ? 3 : 1, 2);
    PutLe(out, static_cast<uint64_t>(audio.channels), 2);
    PutLe(out, audio.sampleRate, 4);
    PutLe(out, audio.sampleRate * blockAlign, 4);
    PutLe(out, blockAlign, 2);
    PutLe(out, static_cast<uint64_t>(bits), 2);
    if (extensible) {
        // The extensible form: valid bits, the speaker mask, and the format's GUID, whose first
        // two bytes are the plain tag.
        PutLe(out, 22, 2);
        PutLe(out, static_cast<uint64_t>(bits), 2);
        // Speaker bits: 3 is front left plus front right, 4 is front centre.
        PutLe(out, audio.channels == 2 ? 3 : 4, 4);
        PutLe(out, isFloat ? 3 : 1, 2);
        const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.append(reinterpret_cast<const char*>(tail), sizeof tail);
    }
    if (isFloat || extensible) {
        // A format other than plain integer PCM has a fact chunk (and the plain float form a size
        // for its extra bytes).
        if (!extensible) {
            PutLe(out, 0, 2);
        }
        out += "fact";
        PutLe(out, 4, 4);
        PutLe(out, static_cast<uint64_t>(audio.Frames()), 4);
    }
    out += "data";
    PutLe(out, dataBytes, 4);
    for (float value : audio.samples) {
        PutSample(out, value, format);
    }
    // RIFF chunks are aligned to even offsets. The pad byte counts in the RIFF size but not in the
    // data size; three frames of 24-bit mono, 9 bytes, need one.
    if (dataBytes & 1) {
        out.push_back('\0');
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // A failed open or write leaves the stream in a failed state, so this one result covers every
    // step.
    return static_cast<bool>(file.flush());
}

// Walks the chunks until the first data chunk, which must come after a format chunk. `error` is
// set on each failure, and `wave` may already be partly filled by then.
bool ReadWave(const std::string& path, WaveSamples& wave, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                           std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0) {
        error = path + ": not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    int tag = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint64_t size = GetLe(&bytes[at + 4], 4);
        const size_t body = at + 8;
        // Limits a chunk to the bytes present, so a truncated file yields the samples it still
        // has.
        const size_t available = static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - body));
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && available >= 16) {
            tag = static_cast<int>(GetLe(&bytes[body], 2));
            wave.channels = static_cast<int>(GetLe(&bytes[body + 2], 2));
            wave.sampleRate = static_cast<uint32_t>(GetLe(&bytes[body + 4], 4));
            wave.bits = static_cast<int>(GetLe(&bytes[body + 14], 2));
            // In the extensible form the real tag opens the GUID at offset 24, so 26 bytes must be
            // there to read it.
            if (tag == 0xFFFE && available >= 26) {
                tag = static_cast<int>(GetLe(&bytes[body + 24], 2));
            }
            haveFormat = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            if (!haveFormat || (tag != 1 && tag != 3) || wave.channels < 1 ||
                (wave.bits != 8 && wave.bits != 16 && wave.bits != 24 && wave.bits != 32) ||
                (tag == 3 && wave.bits != 32)) {
                error = path + ": unsupported format";
                return false;
            }
            wave.isFloat = tag == 3;
            const int sampleBytes = wave.bits / 8;
            const size_t count = available / static_cast<size_t>(sampleBytes);
            // Drops a trailing partial frame: 7 stereo samples become 6.
            wave.samples.resize(count - count % static_cast<size_t>(wave.channels));
            // One step as a fraction of full scale, 1/32768 for 16 bits. Positive full scale
            // therefore reads back just under 1.0. Float samples don't use it.
            const double scale = std::ldexp(1.0, -(wave.bits - 1));
            for (size_t i = 0; i < wave.samples.size(); ++i) {
                const unsigned char* sample = &bytes[body + i * static_cast<size_t>(sampleBytes)];
                const uint64_t raw = GetLe(sample, sampleBytes);
                double value;
                if (wave.isFloat) {
                    float f;
                    const auto bits32 = static_cast<uint32_t>(raw);
                    std::memcpy(&f, &bits32, sizeof f);
                    value = f;
                } else if (wave.bits == 8) {
                    value = (static_cast<double>(raw) - 128.0) * scale;
                } else {
                    // Sign-extend from the sample's width.
                    const uint64_t sign = uint64_t{1} << (wave.bits - 1);
                    // Flipping the sign bit and subtracting it maps 16-bit 0xFFFE to 0x7FFE -
                    // 0x8000 = -2, while 5 stays 5.
                    const auto signedRaw = static_cast<int64_t>((raw ^ sign) - sign);
                    value = static_cast<double>(signedRaw) * scale;
                }
                wave.samples[i] = value;
            }
            return true;
        }
        // Skips the pad byte of odd chunks. The limit keeps `at` within the file whatever size is
        // claimed, and each pass moves on by at least the 8 byte header, so the loop ends.
        at = body + static_cast<size_t>(std::min<uint64_t>(size + (size & 1), bytes.size() - body));
    }
    error = path + ": no data chunk";
    return false;
}

} // namespace takesynth
