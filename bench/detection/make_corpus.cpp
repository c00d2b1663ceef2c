// make_detection_corpus [--second-seeds | --seeds N] OUTDIR (built from this file) writes the detection
// corpus, takes with known truth, into OUTDIR: for each take NAME.wav and NAME.truth.json (sample
// rate, frames, kind and where each sound runs). Speech comes from espeak-ng, flite, festival and
// the recorded prompts of alsa-utils, notes from fluidsynth with a General MIDI soundfont (each
// resampled by sox); everything else is synthesised. The same programs give the same files:
// every random choice comes from the take's own seed, and --second-seeds (the set 2) or --seeds N
// draws every take anew from other seeds.

#include "run_program.h"
#include "take_synth.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace takesynth;

namespace {

enum class Content { Speech, Tones, Plucks, Mixed, Notes, Swells, Floor };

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
    case Content::Notes:
        return "notes";
    case Content::Swells:
        return "swells";
    case Content::Floor:
        return "floor only";
    }
    return "";
}

// Where speech comes from.
enum class Voice { Espeak, Flite, Festival, Recorded };

// What rooms add to a take: how its background starts and ends, what lies in its pauses besides
// the floor, and what was done to its sounds. Set with the calls below, each returning the room.
struct Room {
    Voice source = Voice::Espeak;
    const char* voice2 = nullptr;   // a second talker, taking turns with the first
    double talkerGapDb = 0;         // how much quieter the second talker is
    std::vector<int> programs;      // General MIDI programs of the notes (fluidsynth)
    double leadSilence = 0;         // digital silence before the room tone fades in
    double fadeIn = 0, fadeOut = 0; // seconds of the room tone's fades
    int breaths = 0;
    int lipClicks = 0;
    double rumbleDb = 0;               // RMS of low rumble under 80 Hz; 0: none
    int cars = 0;                      // passing cars, each raising the rumble 6 to 10 dB for a few seconds
    double dcDb = 0;                   // a DC offset (its level), 0: none
    double clipDb = 0;                 // sounds driven this far past full scale and clipped
    double reverb = 0;                 // sox's reverberance, 0: none
    double slopeMin = 0, slopeMax = 0; // swells: attack and decay in dB per second
    bool extensible = false;

    Room& Source(Voice value) {
        source = value;
        return *this;
    }
    Room& Talkers(const char* second, double gapDb) {
        voice2 = second;
        talkerGapDb = gapDb;
        return *this;
    }
    Room& Programs(std::vector<int> value) {
        programs = std::move(value);
        return *this;
    }
    Room& Fade(double lead, double in, double out) {
        leadSilence = lead;
        fadeIn = in;
        fadeOut = out;
        return *this;
    }
    Room& Breaths(int count, int clicks) {
        breaths = count;
        lipClicks = clicks;
        return *this;
    }
    Room& Traffic(double rumble, int count) {
        rumbleDb = rumble;
        cars = count;
        return *this;
    }
    Room& Offset(double db) {
        dcDb = db;
        return *this;
    }
    Room& Clip(double db) {
        clipDb = db;
        return *this;
    }
    Room& Reverb(double amount) {
        reverb = amount;
        return *this;
    }
    Room& Slopes(double low, double high) {
        slopeMin = low;
        slopeMax = high;
        return *this;
    }
    Room& Extensible() {
        extensible = true;
        return *this;
    }
};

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
    Room room = {};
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
    // Takes as rooms make them. Room tone that fades in from digital silence (and out at the end).
    {"fadein01", 44100, 1, S16, 30, Content::Speech, -10, "slt",                0, 0, 0,      Pink,  -62, -62,   60, -70, 0, Room().Source(Voice::Flite).Fade(1.5, 3.0, 0)},
    {"fadein02", 48000, 2, S24, 30, Content::Speech, -16, "en-gb",            160, 0, 0,      Brown, -55, -55,   50, -64, 0, Room().Fade(0.8, 4.0, 2.0)},
    {"fadein03", 44100, 1, F32, 30, Content::Notes,   -8, "",                   0, 0, 0,      Pink,  -66, -66,   60, -72, 0, Room().Programs({0, 24}).Fade(2.0, 2.5, 1.5)},
    // Breaths between phrases and lip clicks.
    {"breath01", 44100, 1, S16, 35, Content::Speech,  -8, "",                   0, 0, 0,      Pink,  -68, -68,    0,   0, 0, Room().Source(Voice::Festival).Breaths(6, 3)},
    {"breath02", 48000, 1, S24, 35, Content::Speech, -14, "rms",                0, 0, 0,      White, -74, -74,   50, -80, 0, Room().Source(Voice::Flite).Breaths(7, 4)},
    {"breath03", 44100, 2, S16, 35, Content::Speech, -12, "en-us+m3",         150, 0, 0,      Pink,  -64, -64,    0,   0, 0, Room().Breaths(6, 5)},
    // Traffic: rumble under 80 Hz, raised by passing cars.
    {"traffic01", 44100, 1, S16, 35, Content::Speech, -10, "awb",               0, 0, 0,      Pink,  -66, -66,    0,   0, 0, Room().Source(Voice::Flite).Traffic(-48, 3)},
    {"traffic02", 48000, 2, S24, 35, Content::Notes,  -12, "",                  0, 0, 0,      White, -72, -72,    0,   0, 0, Room().Programs({0, 46}).Traffic(-44, 3)},
    {"traffic03", 44100, 1, F32, 35, Content::Speech, -18, "en-us",           170, 0, 0,      Brown, -64, -64,    0,   0, 0, Room().Traffic(-50, 4)},
    // HVAC: a fan's noise and mains hum with its harmonics.
    {"hvac01",   48000, 1, S16, 30, Content::Speech, -12, "kal16",              0, 0, 0,      Pink,  -60, -60,   60, -52, 0, Room().Source(Voice::Flite)},
    {"hvac02",   44100, 2, S24, 30, Content::Notes,   -10, "",                  0, 0, 0,      Brown, -58, -58,   50, -50, 0, Room().Programs({19, 48})},
    // Takes that hold nothing but their floor.
    {"floor01",  44100, 1, S16, 15, Content::Floor,    0, "",                   0, 0, 0,      White, -66, -66,    0,   0, 0},
    {"floor02",  48000, 2, S24, 15, Content::Floor,    0, "",                   0, 0, 0,      White, -130, -130,  0,   0, 0},
    {"floor03",  44100, 1, U8,  15, Content::Floor,    0, "",                   0, 0, 0,      White, -50, -50,    0,   0, 0},
    {"floor04",  48000, 1, S16, 20, Content::Floor,    0, "",                   0, 0, 0,      Pink,  -60, -60,   50, -62, 0, Room().Fade(1.0, 3.0, 0)},
    // 8-bit takes whose floor's peaks reach one or two steps.
    {"lofi01",   22050, 1, U8,  30, Content::Speech,  -4, "en-us",            160, 0, 0,      White, -50, -50,    0,   0, 0},
    {"lofi02",   44100, 1, U8,  30, Content::Mixed,   -3, "en-gb",            150, 0.3, 1.5,  Pink,  -52, -52,    0,   0, 1},
    // Soft edges: string swells, organ, bells, reverberant speech, chirps under wind.
    {"soft01",   44100, 1, S16, 35, Content::Notes,   -8, "",                   0, 0, 0,      Pink,  -70, -70,    0,   0, 0, Room().Programs({48, 49, 14})},
    {"soft02",   48000, 1, F32, 35, Content::Speech, -10, "en-us",            150, 0, 0,      Pink,  -68, -68,    0,   0, 0, Room().Reverb(60)},
    {"soft03",   44100, 2, S24, 35, Content::Swells, -12, "",                   0, 0, 0,      Brown, -60, -60,    0,   0, 0, Room().Slopes(15, 40)},
    {"soft04",   96000, 1, S24, 30, Content::Notes,   -6, "",                   0, 0, 0,      White, -76, -76,    0,   0, 0, Room().Programs({14, 11, 19}).Extensible()},
    // Notes from a General MIDI soundfont, with its reverb: piano, guitar, bells, strings.
    {"notes01",  44100, 1, S16, 30, Content::Notes,   -6, "",                   0, 0, 0,      White, -72, -72,    0,   0, 1, Room().Programs({0, 0, 24})},
    {"notes02",  48000, 2, F32, 30, Content::Notes,  -14, "",                   0, 0, 0,      Pink,  -66, -66,   60, -74, 0, Room().Programs({24, 25, 14, 48}).Extensible()},
    // Level changes: a loud and a quiet talker, clipped words, a DC offset under the room tone.
    {"levels01", 44100, 1, S16, 35, Content::Speech,  -3, "en-us",            160, 0, 0,      Pink,  -72, -72,    0,   0, 0, Room().Talkers("en-gb+f3", 25)},
    {"levels02", 48000, 1, S24, 30, Content::Speech,  -1, "slt",                0, 0, 0,      White, -66, -66,    0,   0, 0, Room().Source(Voice::Flite).Clip(9)},
    {"levels03", 44100, 1, S16, 30, Content::Speech, -12, "en-gb",            170, 0, 0,      Pink,  -62, -62,    0,   0, 0, Room().Offset(-46)},
    // Other voices: flite's, festival's and the recorded prompts of alsa-utils.
    {"voices01", 48000, 1, S16, 30, Content::Speech,  -6, "",                   0, 0, 0,      Pink,  -64, -64,    0,   0, 0, Room().Source(Voice::Recorded)},
    {"voices02", 44100, 2, F32, 30, Content::Speech, -12, "kal",                0, 0, 0,      White, -70, -70,    0,   0, 0, Room().Source(Voice::Flite)},
    {"voices03", 48000, 1, S24, 30, Content::Speech, -20, "",                   0, 0, 0,      Brown, -62, -62,    0,   0, 1, Room().Source(Voice::Festival).Extensible()},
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

// Reads what sox wrote as raw 32-bit float.
bool ReadRaw(const std::string& raw, std::vector<float>& samples) {
    std::ifstream in(raw, std::ios::binary);
    samples.clear();
    float value;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) {
        samples.push_back(value);
    }
    return !samples.empty();
}

// `input` brought to `sampleRate` by sox as mono 32-bit float, with reverb when asked (its tail
// given room by padding).
bool Convert(const std::string& input, const TakeSpec& spec, const fs::path& work,
             std::vector<float>& samples) {
    const std::string raw = (work / "converted.f32").string();
    std::vector<std::string> argv = {"sox",
                                     "-D",
                                     input,
                                     "-t",
                                     "raw",
                                     "-e",
                                     "floating-point",
                                     "-b",
                                     "32",
                                     "-c",
                                     "1",
                                     raw,
                                     "rate",
                                     "-v",
                                     std::to_string(spec.sampleRate)};
    if (spec.room.reverb > 0) {
        for (const char* word : {"pad", "0", "2", "reverb"}) {
            argv.emplace_back(word);
        }
        argv.push_back(std::to_string(static_cast<int>(spec.room.reverb)));
    }
    std::string errors;
    if (RunProgram(argv, nullptr, &errors) != 0) {
        std::fprintf(stderr, "make_detection_corpus: sox failed: %s\n", errors.c_str());
        return false;
    }
    return ReadRaw(raw, samples);
}

// The text without espeak-ng's markup, for the engines that read plain text.
std::string PlainText(const std::string& text) {
    std::string plain;
    bool inTag = false;
    for (char c : text) {
        if (c == '<') {
            inTag = true;
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag) {
            plain += c;
        }
    }
    return plain;
}

// The voice prompts that alsa-utils ships: speech recorded by a person.
const char* const kRecordedPrompts[] = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                                        "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};

// A sentence spoken by `voice` of the take's speech engine (or one of the recorded prompts, the
// sentence then unused), brought to `sampleRate` by sox as 32-bit float.
bool Speak(const std::string& text, const TakeSpec& spec, const char* voice, Random& random,
           const fs::path& work, std::vector<float>& samples) {
    const std::string spoken = (work / "spoken.wav").string();
    std::string errors;
    std::vector<std::string> argv;
    switch (spec.room.source) {
    case Voice::Espeak:
        argv = {"espeak-ng", "-m",  "-w", spoken, "-s", std::to_string(spec.wordsPerMinute),
                "-v",        voice, text};
        break;
    case Voice::Flite:
        argv = {"flite", "-voice", voice, "-t", PlainText(text), "-o", spoken};
        break;
    case Voice::Festival: {
        const std::string file = (work / "sentence.txt").string();
        std::ofstream(file) << PlainText(text) << '\n';
        argv = {"text2wave", file, "-o", spoken};
        break;
    }
    case Voice::Recorded: {
        const char* prompt = kRecordedPrompts[random.Next() % std::size(kRecordedPrompts)];
        return Convert(std::string("/usr/share/sounds/alsa/") + prompt + ".wav", spec, work, samples);
    }
    }
    if (RunProgram(argv, nullptr, &errors) != 0) {
        std::fprintf(stderr, "make_detection_corpus: %s failed: %s\n", argv[0].c_str(), errors.c_str());
        return false;
    }
    return Convert(spoken, spec, work, samples);
}

// A standard MIDI file of one note: `program`, `key`, `velocity`, held `seconds`, then as long
// again with nothing, so that a renderer lets its release and reverb ring out.
std::string OneNote(int program, int key, int velocity, double seconds) {
    std::string track;
    const auto delta = [&track](uint32_t ticks) {
        char bytes[5];
        int n = 0;
        bytes[n++] = static_cast<char>(ticks & 0x7F);
        while ((ticks >>= 7) != 0) {
            bytes[n++] = static_cast<char>(0x80 | (ticks & 0x7F));
        }
        while (n > 0) {
            track += bytes[--n];
        }
    };
    const auto ticks = static_cast<uint32_t>(seconds * 960); // 480 a quarter at 120 a minute
    delta(0);
    track += {static_cast<char>(0xC0), static_cast<char>(program)};
    delta(0);
    track += {static_cast<char>(0x90), static_cast<char>(key), static_cast<char>(velocity)};
    delta(ticks);
    track += {static_cast<char>(0x80), static_cast<char>(key), 0};
    delta(std::max<uint32_t>(ticks, 960 * 4));
    track += {static_cast<char>(0xB0), 7, 100};
    delta(0);
    track += {static_cast<char>(0xFF), 0x2F, 0};
    std::string file = "MThd";
    file += std::string{0, 0, 0, 6, 0, 0, 0, 1, 0x01, static_cast<char>(0xE0)};
    file += "MTrk";
    const auto size = static_cast<uint32_t>(track.size());
    file += {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
             static_cast<char>(size)};
    return file + track;
}

// A note of `program` rendered by fluidsynth from the General MIDI soundfont, with its reverb.
bool RenderNote(const TakeSpec& spec, int program, Random& random, const fs::path& work,
                std::vector<float>& samples) {
    const std::string midi = (work / "note.mid").string();
    const std::string rendered = (work / "note.wav").string();
    const int key = 48 + static_cast<int>(random.Next() % 30);
    const int velocity = 60 + static_cast<int>(random.Next() % 60);
    std::ofstream(midi, std::ios::binary) << OneNote(program, key, velocity, random.Uniform(0.4, 2.5));
    std::string errors;
    if (RunProgram({"fluidsynth", "-ni", "-q", "-r", std::to_string(spec.sampleRate), "-g", "1.0", "-F",
                    rendered, "/usr/share/sounds/sf2/FluidR3_GM.sf2", midi},
                   nullptr, &errors) != 0) {
        std::fprintf(stderr, "make_detection_corpus: fluidsynth failed: %s\n", errors.c_str());
        return false;
    }
    if (!Convert(rendered, spec, work, samples)) {
        return false;
    }
    // The renderer's silence after the reverb has died away is no part of the note.
    float peak = 0;
    for (float value : samples) {
        peak = std::max(peak, std::fabs(value));
    }
    const auto last = std::find_if(samples.rbegin(), samples.rend(),
                                   [&](float value) { return std::fabs(value) > peak * 1e-5f; });
    samples.erase(last.base(), samples.end());
    return !samples.empty();
}

// A tone that swells in and dies away at a steady number of dB per second, from 60 dB below its
// peak and back: a soft attack and a soft end.
std::vector<float> Swell(uint32_t sampleRate, double hz, double peak, double riseDbPerSecond,
                         double holdSeconds, double fallDbPerSecond) {
    const double rise = 60.0 / riseDbPerSecond;
    const double fall = 66.0 / fallDbPerSecond;
    const int64_t frames = SecondsToFrames(rise + holdSeconds + fall, sampleRate);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double db = t < rise                 ? -60.0 + riseDbPerSecond * t
                          : t < rise + holdSeconds ? 0.0
                                                   : -fallDbPerSecond * (t - rise - holdSeconds);
        const double phase = 2.0 * M_PI * hz * t;
        samples[static_cast<size_t>(i)] =
            static_cast<float>(peak * DbToLinear(db) * (0.8 * std::sin(phase) + 0.2 * std::sin(2.0 * phase)));
    }
    return samples;
}

bool MakeSound(const TakeSpec& spec, Content kind, Random& random, std::vector<const char*>& sentences,
               const fs::path& work, int index, Sound& sound) {
    double peakDb = std::min(spec.peakDb + random.Uniform(-3.0, 3.0), -1.0);
    switch (kind) {
    case Content::Speech: {
        if (sentences.empty()) {
            return false;
        }
        const auto pick = static_cast<size_t>(random.Next() % sentences.size());
        const std::string text = sentences[pick];
        sentences.erase(sentences.begin() + static_cast<std::ptrdiff_t>(pick));
        // Two talkers take turns, the second quieter.
        const bool second = spec.room.voice2 != nullptr && index % 2 == 1;
        if (!Speak(text, spec, second ? spec.room.voice2 : spec.voice, random, work, sound.samples)) {
            return false;
        }
        if (second) {
            peakDb -= spec.room.talkerGapDb;
        }
        if (spec.room.clipDb > 0) {
            // Driven past full scale: the loudest parts flattened at the peak.
            Normalise(sound.samples, peakDb + spec.room.clipDb);
            const auto ceiling = static_cast<float>(DbToLinear(peakDb));
            for (float& value : sound.samples) {
                value = std::clamp(value, -ceiling, ceiling);
            }
        }
        Normalise(sound.samples, peakDb);
        break;
    }
    case Content::Notes: {
        const std::vector<int>& programs = spec.room.programs;
        if (!RenderNote(spec, programs[random.Next() % programs.size()], random, work, sound.samples)) {
            return false;
        }
        Normalise(sound.samples, peakDb);
        break;
    }
    case Content::Swells: {
        const double hz = 150.0 * std::pow(2.0, random.Uniform(0.0, 3.0));
        sound.samples = Swell(
            spec.sampleRate, hz, DbToLinear(peakDb), random.Uniform(spec.room.slopeMin, spec.room.slopeMax),
            random.Uniform(0.3, 1.5), random.Uniform(spec.room.slopeMin, spec.room.slopeMax));
        break;
    }
    case Content::Floor:
        return false;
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

// Low rumble under 80 Hz at `rmsDb`, raised by `cars` passing cars, each by 6 to 10 dB for a few
// seconds; the same in every channel.
void AddTraffic(Audio& background, Random& random, double rmsDb, int cars) {
    const int64_t frames = background.Frames();
    const double rate = background.sampleRate;
    std::vector<double> rumble(static_cast<size_t>(frames));
    const double a = std::exp(-2.0 * M_PI * 60.0 / rate);
    double y1 = 0, y2 = 0, sum = 0;
    for (auto& value : rumble) {
        y1 = a * y1 + (1 - a) * random.Gaussian();
        y2 = a * y2 + (1 - a) * y1;
        value = y2;
        sum += y2 * y2;
    }
    const double scale = DbToLinear(rmsDb) /
                         std::sqrt(std::max(sum / static_cast<double>(std::max<int64_t>(frames, 1)), 1e-30));
    std::vector<double> gain(rumble.size(), 1.0);
    for (int car = 0; car < cars; ++car) {
        const double centre = random.Uniform(0.1, 0.9) * static_cast<double>(frames);
        const double width = random.Uniform(1.0, 2.0) * rate;
        const double rise = DbToLinear(random.Uniform(6.0, 10.0)) - 1.0;
        for (size_t i = 0; i < gain.size(); ++i) {
            const double x = (static_cast<double>(i) - centre) / width;
            gain[i] += rise * std::exp(-x * x);
        }
    }
    for (int64_t i = 0; i < frames; ++i) {
        const auto value =
            static_cast<float>(rumble[static_cast<size_t>(i)] * scale * gain[static_cast<size_t>(i)]);
        for (int channel = 0; channel < background.channels; ++channel) {
            background.samples[static_cast<size_t>(i * background.channels + channel)] += value;
        }
    }
}

// The background's gain from `from` to `to`, by a raised cosine from 0 to 1 (or back, `in` false).
void Fade(Audio& background, int64_t from, int64_t to, bool in) {
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min(to, background.Frames()); ++i) {
        const double x = static_cast<double>(i - from) / static_cast<double>(std::max<int64_t>(to - from, 1));
        const double gain = 0.5 - 0.5 * std::cos(M_PI * (in ? x : 1.0 - x));
        for (int channel = 0; channel < background.channels; ++channel) {
            background.samples[static_cast<size_t>(i * background.channels + channel)] *=
                static_cast<float>(gain);
        }
    }
}

// A breath: band-limited noise of 0.1 to 0.3 s under a smooth envelope, with its peak at `peak`.
std::vector<float> Breath(uint32_t sampleRate, Random& random, double peak, double seconds) {
    std::vector<float> samples(static_cast<size_t>(SecondsToFrames(seconds, sampleRate)));
    const double low = std::exp(-2.0 * M_PI * 300.0 / sampleRate);
    const double high = std::exp(-2.0 * M_PI * 3000.0 / sampleRate);
    double slow = 0, fast = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double white = random.Gaussian();
        fast = high * fast + (1 - high) * white;
        slow = low * slow + (1 - low) * white;
        const double x = static_cast<double>(i) / static_cast<double>(samples.size());
        samples[i] = static_cast<float>((fast - slow) * std::pow(std::sin(M_PI * x), 2.0));
    }
    Normalise(samples, 20.0 * std::log10(peak));
    return samples;
}

// A lip click: 5 ms of a decaying burst.
std::vector<float> LipClick(uint32_t sampleRate, Random& random, double peak) {
    std::vector<float> samples(static_cast<size_t>(SecondsToFrames(0.005, sampleRate)));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(random.Gaussian() * std::exp(-5.0 * static_cast<double>(i) /
                                                                     static_cast<double>(samples.size())));
    }
    Normalise(samples, 20.0 * std::log10(peak));
    return samples;
}

// Whether the truth's boundaries are soft: the sound's 10 ms peaks take more than half a second
// to rise 20 dB above the level at its start (or to fall to the level at its end), slower than
// 40 dB a second.
void SoftEdges(const Audio& sounds, const Span& span, bool& softStart, bool& softEnd) {
    const int64_t window = std::max<int64_t>(1, sounds.sampleRate / 100);
    const auto peakDb = [&](int64_t from) {
        float peak = 0;
        for (int64_t i = std::max<int64_t>(from, 0); i < std::min(from + window, sounds.Frames()); ++i) {
            peak = std::max(peak, FrameLevel(sounds, i));
        }
        return 20.0 * std::log10(std::max(peak, 1e-10f));
    };
    double top = -200;
    for (int64_t at = span.start; at < span.end; at += window) {
        top = std::max(top, peakDb(at));
    }
    const int64_t half = sounds.sampleRate / 2;
    const double startDb = peakDb(span.start);
    const double endDb = peakDb(span.end - window);
    softStart = true;
    for (int64_t at = span.start; at < std::min(span.end, span.start + half); at += window) {
        softStart = softStart && peakDb(at) < std::min(startDb + 20.0, top - 3.0);
    }
    softEnd = true;
    for (int64_t at = span.end - window; at > std::max(span.start, span.end - half); at -= window) {
        softEnd = softEnd && peakDb(at) < std::min(endDb + 20.0, top - 3.0);
    }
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
    const Room& room = spec.room;
    if (room.rumbleDb < 0) {
        AddTraffic(background, random, room.rumbleDb, room.cars);
    }
    if (room.dcDb < 0) {
        for (float& value : background.samples) {
            value += static_cast<float>(DbToLinear(room.dcDb));
        }
    }
    const int64_t lead = SecondsToFrames(room.leadSilence, rate);
    if (room.leadSilence + room.fadeIn > 0) {
        std::fill(background.samples.begin(), background.samples.begin() + lead * spec.channels, 0.0f);
        Fade(background, lead, lead + SecondsToFrames(room.fadeIn, rate), true);
    }

    // Lay the sounds out: each starts (by its own peak) a pause after the last one ended.
    struct Laid {
        int64_t start;
        Sound sound;
    };
    std::vector<Laid> laid;
    std::vector<std::pair<int64_t, int64_t>> pauses;
    int64_t cursor = SecondsToFrames(random.Uniform(0.5, 2.0), rate);
    if (room.leadSilence + room.fadeIn > 0) {
        cursor += lead + SecondsToFrames(room.fadeIn * random.Uniform(0.4, 0.9), rate);
    }
    for (int rejected = 0; rejected < 20 && spec.content != Content::Floor;) {
        Content kind = spec.content;
        if (kind == Content::Mixed) {
            const double roll = random.Uniform();
            kind = roll < 0.5 ? Content::Speech : roll < 0.8 ? Content::Plucks : Content::Tones;
        }
        Sound sound;
        if (!MakeSound(spec, kind, random, sentences, work, static_cast<int>(laid.size()), sound)) {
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
    if (laid.empty() && spec.content != Content::Floor) {
        return false;
    }
    if (!pauses.empty()) {
        pauses.pop_back();
    }

    int64_t frames = spec.content == Content::Floor ? target : 0;
    for (const Laid& item : laid) {
        frames = std::max(frames, item.start + static_cast<int64_t>(item.sound.samples.size()));
    }
    if (!laid.empty()) {
        frames =
            std::max(frames + SecondsToFrames(random.Uniform(0.5, 1.5) + room.fadeOut, rate), target / 2);
    }
    frames = std::min(frames, background.Frames());
    if (room.fadeOut > 0) {
        Fade(background, frames - SecondsToFrames(room.fadeOut, rate), frames, false);
    }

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

    // Breaths and lip clicks in pauses, clear of the sounds on either side, under the next sound's
    // peak by 20 to 30 dB (breaths) or 15 to 30 dB (clicks).
    std::vector<std::pair<size_t, int64_t>> free; // pause index, where in it
    for (int placed = 0, tries = 0; placed < room.breaths + room.lipClicks && tries < 200; ++tries) {
        const auto k = static_cast<size_t>(random.Next() % std::max<size_t>(pauses.size(), 1));
        if (k >= pauses.size()) {
            break;
        }
        const bool breath = placed < room.breaths;
        const double seconds = breath ? random.Uniform(0.1, 0.3) : 0.005;
        const auto [from, to] = pauses[k];
        const int64_t clear = SecondsToFrames(0.35, rate);
        const int64_t length = SecondsToFrames(seconds, rate);
        if (to - from < 2 * clear + length) {
            continue;
        }
        const int64_t at =
            from + clear +
            static_cast<int64_t>(random.Uniform() * static_cast<double>(to - from - 2 * clear - length));
        bool apart = true;
        for (const auto& [pause, where] : free) {
            apart = apart && (pause != k || std::llabs(where - at) > SecondsToFrames(0.4, rate));
        }
        if (!apart) {
            continue;
        }
        float next = 0;
        for (float value : laid[k + 1].sound.samples) {
            next = std::max(next, std::fabs(value));
        }
        const double below = breath ? random.Uniform(20.0, 30.0) : random.Uniform(15.0, 30.0);
        const double peak = next * DbToLinear(-below);
        builder.PlaceNoise(at, breath ? Breath(rate, random, peak, seconds) : LipClick(rate, random, peak));
        free.emplace_back(k, at);
        ++placed;
    }

    const fs::path wavePath = outDir / (std::string(spec.name) + ".wav");
    if (!WriteWave(wavePath.string(), builder.Mix(), spec.format, room.extensible)) {
        std::fprintf(stderr, "make_detection_corpus: cannot write %s\n", wavePath.string().c_str());
        return false;
    }

    const auto seconds = [rate](int64_t frame) { return static_cast<double>(frame) / rate; };
    nlohmann::json truth;
    truth["take"] = spec.name;
    // The kind of take (its name without the number), and whether it is one of the first corpus.
    std::string kind = spec.name;
    kind.erase(kind.find_first_of("0123456789"));
    truth["kind"] = kind;
    truth["set"] =
        kind == "speech" || kind == "tones" || kind == "plucks" || kind == "mixed" ? "first" : "rooms";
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
    const Audio sounds = builder.Sounds();
    for (const auto& span : spans) {
        bool softStart = false;
        bool softEnd = false;
        SoftEdges(sounds, span, softStart, softEnd);
        truth["sounds"].push_back({{"start", span.start},
                                   {"end", span.end},
                                   {"start_s", seconds(span.start)},
                                   {"end_s", seconds(span.end)},
                                   {"soft_start", softStart},
                                   {"soft_end", softEnd}});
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
    // The sets of seeds: the first is the one the choice was tuned on, every other draws the same
    // takes anew (the second is the one the tuning was checked on; the later ones were drawn
    // after it).
    uint64_t set = 1;
    if (argc == 3 && std::strcmp(argv[1], "--second-seeds") == 0) {
        set = 2;
        --argc;
        ++argv;
    } else if (argc == 4 && std::strcmp(argv[1], "--seeds") == 0) {
        char* end = nullptr;
        set = std::strtoull(argv[2], &end, 10);
        if (*end != '\0' || set < 1 || set > 1000) {
            std::fprintf(stderr, "make_detection_corpus: --seeds takes a set from 1 to 1000, not %s\n", argv[2]);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    uint64_t seed = 20260101 + (set - 1) * 10000;
    // An option is never taken for the folder: `--help` would make one of that name.
    if (argc != 2 || argv[1][0] == '-') {
        const bool asked =
            argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
        std::fprintf(
            asked ? stdout : stderr,
            "usage: make_detection_corpus [--second-seeds | --seeds N] OUTDIR\n"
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
