// make_detection_corpus OUTDIR (built from this file) writes the detection corpus, takes with
// known truth, into OUTDIR: for each take NAME.wav and NAME.truth.json (sample rate, frames and
// where each sound runs). Speech comes from espeak-ng (resampled by sox); everything else is
// synthesised. The same programs give the same files: every random choice comes from the
// take's own seed.

#include "run_program.h"
#include "take_synth.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace takesynth;

namespace {

enum class Content { Speech, Tones, Plucks, Mixed };

const char* NameOf(Content content) {
    switch (content) {
    case Content::Speech:
        return "speech";
    case Content::Tones:
        return "tones";
    case Content::Plucks:
        return "plucks";
    case Content::Mixed:
        return "mixed";
    }
    return "";
}

struct TakeSpec {
    const char* name;
    uint32_t sampleRate;
    int channels;
    SampleFormat format;
    double seconds; // about how long the take runs
    Content content;
    double peakDb; // the typical peak of its sounds, each drawn within a few dB of it
    const char* voice;
    int wordsPerMinute;
    double decayMin, decayMax; // plucks: seconds for the fundamental to fall 60 dB
    NoiseColour colour;
    double floorDb, endFloorDb; // noise RMS at the start and at the end of the take
    double humHz, humDb;        // 0 Hz: no hum
    int clicks;
};

constexpr SampleFormat U8 = SampleFormat::Unsigned8;
constexpr SampleFormat S16 = SampleFormat::Signed16;
constexpr SampleFormat S24 = SampleFormat::Signed24;
constexpr SampleFormat F32 = SampleFormat::Float32;
constexpr NoiseColour White = NoiseColour::White;
constexpr NoiseColour Pink = NoiseColour::Pink;
constexpr NoiseColour Brown = NoiseColour::Brown;

// clang-format off
const TakeSpec kTakes[] = {
    // name        rate  ch fmt  secs content           peak  voice              wpm  decay       noise  floor  end    hum   hum dB clicks
    {"speech01", 44100, 1, S16, 25, Content::Speech,  -6, "en-us",            160, 0, 0,      White, -70, -70,    0,   0, 0},
    {"speech02", 48000, 1, S24, 30, Content::Speech, -12, "en-gb",            120, 0, 0,      Pink,  -60, -60,    0,   0, 0},
    {"speech03", 44100, 1, S16, 20, Content::Speech,  -3, "en-us+f3",         200, 0, 0,      White, -80, -80,   60, -66, 0},
    {"speech04", 48000, 1, F32, 35, Content::Speech, -20, "en-gb-scotland",   140, 0, 0,      Pink,  -72, -72,    0,   0, 0},
    {"speech05", 44100, 2, S16, 25, Content::Speech,  -9, "en-us+m3",         220, 0, 0,      Brown, -55, -55,    0,   0, 0},
    {"speech06", 48000, 1, S24, 30, Content::Speech, -30, "en-gb-x-rp+f2",    180, 0, 0,      White, -80, -80,    0,   0, 0},
    {"speech07", 44100, 1, S16, 25, Content::Speech, -24, "en-029",           150, 0, 0,      Pink,  -70, -70,    0,   0, 2},
    {"speech08", 48000, 1, F32, 40, Content::Speech, -15, "en-us",            130, 0, 0,      White, -65, -50,    0,   0, 0},
    {"speech09", 44100, 1, U8,  20, Content::Speech,  -6, "en-gb+f4",         170, 0, 0,      White, -48, -48,    0,   0, 0},
    {"speech10", 48000, 2, S24, 30, Content::Speech, -18, "en-us+f2",         190, 0, 0,      Pink,  -62, -62,   50, -60, 0},
    {"speech11", 44100, 1, S16, 20, Content::Speech, -12, "en-gb",            210, 0, 0,      Brown, -50, -50,    0,   0, 1},
    {"speech12", 48000, 1, S16, 30, Content::Speech, -27, "en-us-nyc",        160, 0, 0,      White, -78, -78,   50, -75, 0},
    {"speech13", 44100, 1, F32, 25, Content::Speech,  -4, "en-us+m1",         145, 0, 0,      Pink,  -45, -45,    0,   0, 0},
    {"speech14", 48000, 1, S16, 35, Content::Speech, -10, "en-gb-x-gbclan",   175, 0, 0,      White, -60, -75,    0,   0, 0},
    {"speech15", 44100, 2, F32, 30, Content::Speech, -21, "en-us+f3",         125, 0, 0,      White, -74, -74,    0,   0, 2},
    {"speech16", 48000, 1, S24, 25, Content::Speech,  -8, "en-gb-scotland",   200, 0, 0,      Pink,  -56, -56,   60, -58, 0},
    {"speech17", 44100, 1, U8,  25, Content::Speech, -14, "en-us",            165, 0, 0,      White, -47, -47,    0,   0, 0},
    {"speech18", 48000, 1, S24, 30, Content::Speech, -30, "en-029",           185, 0, 0,      White, -70, -70,    0,   0, 1},
    {"tones01",  44100, 1, S16, 15, Content::Tones,  -12, "",                   0, 0, 0,      White, -70, -70,    0,   0, 0},
    {"tones02",  48000, 1, S24, 20, Content::Tones,  -30, "",                   0, 0, 0,      Pink,  -80, -80,   50, -72, 0},
    {"tones03",  44100, 2, F32, 15, Content::Tones,   -6, "",                   0, 0, 0,      White, -55, -55,    0,   0, 2},
    {"tones04",  48000, 1, U8,  12, Content::Tones,   -6, "",                   0, 0, 0,      White, -46, -46,    0,   0, 0},
    {"tones05",  44100, 1, S16, 25, Content::Tones,  -20, "",                   0, 0, 0,      Brown, -60, -48,    0,   0, 0},
    {"plucks01", 44100, 1, S16, 15, Content::Plucks,  -6, "",                   0, 0.2, 0.6,  White, -70, -70,    0,   0, 0},
    {"plucks02", 48000, 1, S24, 25, Content::Plucks, -10, "",                   0, 1.0, 3.0,  Pink,  -75, -75,    0,   0, 0},
    {"plucks03", 44100, 1, F32, 30, Content::Plucks,  -3, "",                   0, 2.0, 4.0,  White, -80, -80,    0,   0, 0},
    {"plucks04", 48000, 2, S16, 20, Content::Plucks, -15, "",                   0, 0.3, 1.5,  Pink,  -60, -60,   50, -65, 0},
    {"plucks05", 44100, 1, S16, 20, Content::Plucks, -24, "",                   0, 0.5, 2.0,  White, -72, -72,    0,   0, 2},
    {"plucks06", 48000, 1, S24, 35, Content::Plucks,  -6, "",                   0, 3.0, 5.0,  Brown, -58, -50,    0,   0, 0},
    {"plucks07", 44100, 1, U8,  15, Content::Plucks,  -3, "",                   0, 0.2, 1.0,  White, -47, -47,    0,   0, 0},
    {"plucks08", 48000, 1, F32, 20, Content::Plucks, -12, "",                   0, 0.2, 2.0,  White, -66, -66,   60, -62, 0},
    {"mixed01",  44100, 1, S16, 30, Content::Mixed,   -9, "en-us",            150, 0.3, 2.0,  Pink,  -65, -65,    0,   0, 1},
    {"mixed02",  48000, 2, S24, 30, Content::Mixed,  -18, "en-gb+f3",         170, 0.5, 3.0,  White, -70, -70,   60, -68, 0},
    {"mixed03",  44100, 1, F32, 35, Content::Mixed,   -6, "en-us+m3",         190, 0.2, 1.5,  White, -52, -68,    0,   0, 0},
    {"mixed04",  48000, 1, S16, 25, Content::Mixed,  -12, "en-gb-scotland",   135, 0.3, 2.5,  Brown, -62, -62,    0,   0, 2},
    {"mixed05",  44100, 2, S16, 25, Content::Mixed,   -4, "en-029",           205, 0.2, 1.0,  Pink,  -48, -48,    0,   0, 0},
};
// clang-format on

// Sentences of several shapes: short and long, with and without commas, questions and lists, and
// a few with a phrase pause long enough to be a pause (espeak-ng reads the markup with -m).
const char* const kSentences[] = {
    "The kettle is on, and the tea will be ready in a minute.",
    "Please close the window before you leave the room.",
    "We walked along the river until the light began to fade.",
    "Is this the train that stops at every station on the line?",
    "Seven, eight, nine, ten.",
    "The recording starts now.",
    "Nobody expected the meeting to run for three whole hours.",
    "She counted the boxes twice, then wrote the number on the door.",
    "A cold wind came down from the hills that night.",
    "Turn left at the bakery, then keep going straight.",
    "Thank you.",
    "The library opens at nine on weekdays and at ten on Saturdays.",
    "He said that the bridge had been closed since the storm.",
    "Apples, pears, plums and a few late cherries filled the basket.",
    "Could you repeat the last part, please?",
    "Every morning the baker lit the oven long before sunrise.",
    "The second verse is quieter than the first.",
    "Our flight was delayed, so we played cards at the gate.",
    "Water boils at one hundred degrees at sea level.",
    "If the phone rings, let it ring.",
    "The old clock in the hall has not worked for years.",
    "Bring a coat, because the evenings are getting colder.",
    "Take one step back and look at the whole picture.",
    "The children ran out into the yard as soon as the bell rang.",
    "Listen.",
    "This is the end of the first part of the lesson.",
    "The painter mixed a deep blue for the evening sky.",
    "They rebuilt the wall stone by stone, exactly as it had been.",
    "Write your name at the top of every page.",
    "Somewhere far away, a dog was barking at the moon.",
    "Good evening, and welcome to the programme.",
    "The market was crowded, noisy, and full of colour.",
    "Keep the receipt in case you need to return it.",
    "We will meet again on Thursday at half past four.",
    "The fox slipped quietly under the fence and was gone.",
    "Mind the gap between the train and the platform.",
    "One more time, from the top.",
    "The soup needs more salt, but the bread is perfect.",
    "Rain is expected later this afternoon, mostly in the north.",
    "I left my keys on the table by the front door.",
    "Step one, open the lid. <break time=\"500ms\"/> Step two, pour in the water.",
    "Ready. <break time=\"700ms\"/> Steady. <break time=\"700ms\"/> Go.",
    "The answer, after a long silence, <break time=\"450ms\"/> was no.",
    "Now breathe in. <break time=\"600ms\"/> And breathe out slowly.",
    "Her name was on the list. <break time=\"500ms\"/> His was not.",
    "Wait for it. <break time=\"800ms\"/> There it is.",
};

// One sound before it is placed: its samples and where in them the sound runs (by its own peak
// alone), which is what the layout spaces.
struct Sound {
    std::vector<float> samples;
    int64_t activeStart = 0;
    int64_t activeEnd = 0;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

bool MeasureActive(Sound& sound, uint32_t sampleRate) {
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.samples = sound.samples;
    float peak = 0;
    for (float value : sound.samples) {
        peak = std::max(peak, std::fabs(value));
    }
    const auto spans =
        SpansAbove(audio, static_cast<float>(peak * DbToLinear(-50.0)), SecondsToFrames(0.25, sampleRate));
    if (spans.empty()) {
        return false;
    }
    sound.activeStart = spans.front().start;
    sound.activeEnd = spans.back().end;
    return true;
}

void Normalise(std::vector<float>& samples, double peakDb) {
    float peak = 0;
    for (float value : samples) {
        peak = std::max(peak, std::fabs(value));
    }
    if (peak > 0) {
        const auto gain = static_cast<float>(DbToLinear(peakDb) / peak);
        for (float& value : samples) {
            value *= gain;
        }
    }
}

// A sentence spoken by espeak-ng, brought to `sampleRate` by sox as 32-bit float.
bool Speak(const std::string& text, const TakeSpec& spec, const fs::path& work, std::vector<float>& samples) {
    const std::string spoken = (work / "spoken.wav").string();
    const std::string raw = (work / "spoken.f32").string();
    std::string errors;
    if (RunProgram({"espeak-ng", "-m", "-w", spoken, "-s", std::to_string(spec.wordsPerMinute), "-v",
                    spec.voice, text},
                   nullptr, &errors) != 0) {
        std::fprintf(stderr, "make_detection_corpus: espeak-ng failed: %s\n", errors.c_str());
        return false;
    }
    if (RunProgram({"sox", "-D", spoken, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", raw,
                    "rate", "-v", std::to_string(spec.sampleRate)},
                   nullptr, &errors) != 0) {
        std::fprintf(stderr, "make_detection_corpus: sox failed: %s\n", errors.c_str());
        return false;
    }
    std::ifstream in(raw, std::ios::binary);
    samples.clear();
    float value;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) {
        samples.push_back(value);
    }
    return !samples.empty();
}

bool MakeSound(const TakeSpec& spec, Content kind, Random& random, std::vector<const char*>& sentences,
               const fs::path& work, Sound& sound) {
    const double peakDb = std::min(spec.peakDb + random.Uniform(-3.0, 3.0), -1.0);
    switch (kind) {
    case Content::Speech: {
        if (sentences.empty()) {
            return false;
        }
        const auto pick = static_cast<size_t>(random.Next() % sentences.size());
        const std::string text = sentences[pick];
        sentences.erase(sentences.begin() + static_cast<std::ptrdiff_t>(pick));
        if (!Speak(text, spec, work, sound.samples)) {
            return false;
        }
        Normalise(sound.samples, peakDb);
        break;
    }
    case Content::Tones: {
        const double hz = 150.0 * std::pow(2.0, random.Uniform(0.0, 4.0));
        sound.samples = Tone(spec.sampleRate, hz, random.Uniform(0.3, 2.5), DbToLinear(peakDb),
                             random.Uniform(0.005, 0.03));
        break;
    }
    case Content::Plucks: {
        const double hz = 110.0 * std::pow(2.0, random.Uniform(0.0, 3.0));
        sound.samples =
            Pluck(spec.sampleRate, hz, DbToLinear(peakDb), random.Uniform(spec.decayMin, spec.decayMax));
        break;
    }
    case Content::Mixed:
        return false;
    }
    if (spec.channels == 2) {
        // Panned a little to one side or the other.
        const double pan = random.Uniform(-0.4, 0.4);
        sound.gainLeft = static_cast<float>(std::min(1.0, 1.0 - pan));
        sound.gainRight = static_cast<float>(std::min(1.0, 1.0 + pan));
    }
    return MeasureActive(sound, spec.sampleRate);
}

std::string Describe(const TakeSpec& spec) {
    char text[400];
    std::string what = NameOf(spec.content);
    if (spec.content == Content::Speech || spec.content == Content::Mixed) {
        what += " (" + std::string(spec.voice) + ", " + std::to_string(spec.wordsPerMinute) + " wpm)";
    }
    if (spec.content == Content::Plucks || spec.content == Content::Mixed) {
        char decay[80];
        std::snprintf(decay, sizeof decay, " decays %.1f-%.1f s", spec.decayMin, spec.decayMax);
        what += decay;
    }
    std::snprintf(text, sizeof text, "%s, peaks near %.0f dBFS; %s noise %.0f dBFS", what.c_str(),
                  spec.peakDb, takesynth::NameOf(spec.colour), spec.floorDb);
    std::string description = text;
    if (spec.endFloorDb != spec.floorDb) {
        std::snprintf(text, sizeof text, " drifting to %.0f dBFS", spec.endFloorDb);
        description += text;
    }
    if (spec.humHz > 0) {
        std::snprintf(text, sizeof text, "; %.0f Hz hum at %.0f dBFS", spec.humHz, spec.humDb);
        description += text;
    }
    if (spec.clicks > 0) {
        description += "; " + std::to_string(spec.clicks) + (spec.clicks == 1 ? " click" : " clicks");
    }
    return description;
}

// Whether the sound, placed at `start`, has a quiet stretch inside it whose length lies near the
// shortest pause, where a few decibels of threshold or a few milliseconds decide whether the truth
// holds one sound or two: such a sound is not used.
bool PauseIsAmbiguous(const Sound& sound, int64_t start, const TakeSpec& spec, const Audio& background) {
    const Audio placed =
        Spread(sound.samples, spec.sampleRate, spec.channels, sound.gainLeft, sound.gainRight);
    const float threshold = SoundThreshold(placed, start, background, spec.format);
    const auto spans = SpansAbove(placed, threshold, 0);
    for (size_t i = 1; i < spans.size(); ++i) {
        const int64_t quiet = spans[i].start - spans[i - 1].end;
        if (quiet >= SecondsToFrames(0.2, spec.sampleRate) &&
            quiet < SecondsToFrames(0.35, spec.sampleRate)) {
            return true;
        }
    }
    return false;
}

bool MakeTake(const TakeSpec& spec, uint64_t seed, const fs::path& outDir, const fs::path& work) {
    Random random(seed);
    const uint32_t rate = spec.sampleRate;
    const int64_t target = SecondsToFrames(spec.seconds, rate);
    std::vector<const char*> sentences(std::begin(kSentences), std::end(kSentences));

    // The background first, as long as the take can become, so that each sound can be judged
    // against the background it will have.
    Audio background;
    background.sampleRate = rate;
    background.channels = spec.channels;
    background.samples.assign(static_cast<size_t>((target + SecondsToFrames(1.0, rate)) * spec.channels),
                              0.0f);
    AddNoise(background, random, spec.colour, spec.floorDb, spec.endFloorDb);
    if (spec.humHz > 0) {
        AddHum(background, spec.humHz, spec.humDb);
    }

    // Lay the sounds out: each starts (by its own peak) a pause after the last one ended.
    struct Laid {
        int64_t start;
        Sound sound;
    };
    std::vector<Laid> laid;
    std::vector<std::pair<int64_t, int64_t>> pauses;
    int64_t cursor = SecondsToFrames(random.Uniform(0.5, 2.0), rate);
    for (int rejected = 0; rejected < 20;) {
        Content kind = spec.content;
        if (kind == Content::Mixed) {
            const double roll = random.Uniform();
            kind = roll < 0.5 ? Content::Speech : roll < 0.8 ? Content::Plucks : Content::Tones;
        }
        Sound sound;
        if (!MakeSound(spec, kind, random, sentences, work, sound)) {
            if (kind == Content::Speech && !sentences.empty()) {
                return false;
            }
            break;
        }
        const int64_t start = cursor - sound.activeStart;
        const int64_t end = start + static_cast<int64_t>(sound.samples.size());
        if (!laid.empty() && end + SecondsToFrames(0.5, rate) > target) {
            break;
        }
        if (PauseIsAmbiguous(sound, start, spec, background)) {
            ++rejected;
            continue;
        }
        const int64_t activeEnd = start + sound.activeEnd;
        laid.push_back({start, std::move(sound)});
        const double pause = kind == Content::Speech ? random.Uniform(0.8, 2.0) : random.Uniform(0.4, 3.0);
        cursor = activeEnd + SecondsToFrames(pause, rate);
        pauses.emplace_back(activeEnd, cursor);
    }
    if (laid.empty()) {
        return false;
    }
    pauses.pop_back();

    int64_t frames = 0;
    for (const Laid& item : laid) {
        frames = std::max(frames, item.start + static_cast<int64_t>(item.sound.samples.size()));
    }
    frames = std::max(frames + SecondsToFrames(random.Uniform(0.5, 1.5), rate), target / 2);
    frames = std::min(frames, background.Frames());

    TakeBuilder builder(rate, spec.channels, frames);
    for (const Laid& item : laid) {
        builder.PlaceSound(item.start, item.sound.samples, item.sound.gainLeft, item.sound.gainRight);
    }
    std::copy(background.samples.begin(), background.samples.begin() + frames * spec.channels,
              builder.Background().samples.begin());
    // Clicks in the middle part of distinct pauses of at least 0.8 s.
    std::vector<std::pair<int64_t, int64_t>> roomy;
    for (const auto& pause : pauses) {
        if (pause.second - pause.first >= SecondsToFrames(0.8, rate)) {
            roomy.push_back(pause);
        }
    }
    for (int i = 0; i < spec.clicks && !roomy.empty(); ++i) {
        const auto pick = static_cast<size_t>(random.Next() % roomy.size());
        const auto [from, to] = roomy[pick];
        roomy.erase(roomy.begin() + static_cast<std::ptrdiff_t>(pick));
        const auto at =
            from + static_cast<int64_t>(random.Uniform(0.3, 0.7) * static_cast<double>(to - from));
        builder.PlaceClick(at, static_cast<float>(DbToLinear(random.Uniform(-20.0, -3.0))),
                           2 + static_cast<int>(random.Next() % 5));
    }

    const fs::path wavePath = outDir / (std::string(spec.name) + ".wav");
    if (!WriteWave(wavePath.string(), builder.Mix(), spec.format)) {
        std::fprintf(stderr, "make_detection_corpus: cannot write %s\n", wavePath.string().c_str());
        return false;
    }

    const auto seconds = [rate](int64_t frame) { return static_cast<double>(frame) / rate; };
    nlohmann::json truth;
    truth["take"] = spec.name;
    truth["description"] = Describe(spec);
    truth["sample_rate"] = rate;
    truth["channels"] = spec.channels;
    truth["format"] = takesynth::NameOf(spec.format);
    truth["frames"] = frames;
    truth["seconds"] = seconds(frames);
    truth["sounds"] = nlohmann::json::array();
    const auto spans = builder.Truth(spec.format);
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].start - spans[i - 1].end < SecondsToFrames(0.35, rate)) {
            std::fprintf(stderr, "make_detection_corpus: warning: %s has a pause of only %.3f s at %.3f s\n",
                         spec.name, seconds(spans[i].start - spans[i - 1].end), seconds(spans[i - 1].end));
        }
    }
    for (const auto& span : spans) {
        truth["sounds"].push_back({{"start", span.start},
                                   {"end", span.end},
                                   {"start_s", seconds(span.start)},
                                   {"end_s", seconds(span.end)}});
    }
    truth["clicks"] = nlohmann::json::array();
    for (const auto& click : builder.Clicks()) {
        truth["clicks"].push_back(
            {{"start", click.start}, {"end", click.end}, {"start_s", seconds(click.start)}});
    }
    std::ofstream out(outDir / (std::string(spec.name) + ".truth.json"));
    out << truth.dump(1) << '\n';
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    // An option is never taken for the folder: `--help` would make one of that name.
    if (argc != 2 || argv[1][0] == '-') {
        const bool asked =
            argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
        std::fprintf(
            asked ? stdout : stderr,
            "usage: make_detection_corpus OUTDIR\n"
            "Writes the detection corpus into OUTDIR: NAME.wav and NAME.truth.json for each take.\n");
        return asked ? 0 : 2;
    }
    const fs::path outDir = argv[1];
    std::error_code error;
    fs::create_directories(outDir, error);
    const fs::path work = outDir / ".work";
    fs::create_directories(work, error);
    if (error) {
        std::fprintf(stderr, "make_detection_corpus: cannot create %s: %s\n", work.string().c_str(),
                     error.message().c_str());
        return 1;
    }
    uint64_t seed = 20260101;
    for (const TakeSpec& spec : kTakes) {
        if (!MakeTake(spec, seed++, outDir, work)) {
            std::fprintf(stderr, "make_detection_corpus: %s failed\n", spec.name);
            return 1;
        }
        std::fprintf(stderr, "%s\n", spec.name);
    }
    fs::remove_all(work, error);
    return 0;
}
