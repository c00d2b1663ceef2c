// Writes the fuzzer's seed corpus: valid files of every width and layout the engine decodes, and
// files damaged or written the ways real ones are (cut short, streamed with no size, odd chunks
// with and without their pad byte, bytes appended). Each seed is a
// wave file followed by the parameter trailer of split_check.h.
//
//   make_corpus FOLDER

#include "split_check.h"
#include "wave_builder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace wave_builder;

namespace {

// Loud and quiet stretches, so the default parameters find a few regions.
std::vector<double> Bursts(size_t frames) {
    std::vector<double> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        const bool loud = (i / 24) % 3 == 1;
        samples[i] = loud ? 0.6 * std::sin(static_cast<double>(i) * 0.7) : 0.0;
    }
    return samples;
}

// Flat stretches: silence, a plateau at one level, silence, a louder plateau that falls back to
// the first level, a short gap and the first level again.
std::vector<double> Plateaus() {
    std::vector<double> samples;
    const std::pair<size_t, double> stretches[] = {{20, 0.0}, {20, 0.25}, {20, 0.0},  {20, 0.5},
                                                   {3, 0.25}, {3, 0.0},   {20, 0.25}, {30, 0.0}};
    for (const auto& stretch : stretches) {
        samples.insert(samples.end(), stretch.first, stretch.second);
    }
    return samples;
}

// Clicks of a few frames before sound and alone, and sound that is above the level only every
// few frames: with a start hold of 40 and a minimum of 8 frames, starts that the minimum refuses
// (the clicks at 10 and 300, every 6th frame) and some it takes (the click at 70, just before the
// tone, and every 5th frame).
std::vector<double> Clicks() {
    std::vector<double> samples(900, 0.0);
    const std::pair<size_t, size_t> clicks[] = {{10, 3}, {70, 1}, {72, 2}, {300, 3}};
    for (const auto& click : clicks) {
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(click.first), click.second, 0.5);
    }
    for (size_t i = 100; i < 160; ++i) {
        samples[i] = 0.6 * std::sin(static_cast<double>(i) * 0.7);
    }
    for (size_t i = 520; i < 600; i += 5) {
        samples[i] = 0.3;
    }
    for (size_t i = 700; i < 780; i += 6) {
        samples[i] = 0.3;
    }
    return samples;
}

std::string Pcm16From(const std::vector<double>& samples, size_t channels) {
    std::vector<int16_t> values;
    for (double sample : samples) {
        for (size_t c = 0; c < channels; ++c) {
            values.push_back(static_cast<int16_t>(sample * 32767.0 / static_cast<double>(c + 1)));
        }
    }
    return Pcm16(values);
}

std::string Pcm8From(const std::vector<double>& samples) {
    std::vector<uint8_t> values;
    for (double sample : samples) {
        values.push_back(static_cast<uint8_t>(128.0 + sample * 127.0));
    }
    return Pcm8(values);
}

std::string Pcm24From(const std::vector<double>& samples, size_t channels) {
    std::vector<int32_t> values;
    for (double sample : samples) {
        for (size_t c = 0; c < channels; ++c) {
            values.push_back(static_cast<int32_t>(sample * 8388607.0) - static_cast<int32_t>(c));
        }
    }
    return Pcm24(values);
}

// With `extremes` two frames are full scale both ways: -2^31 and 2^31 - 1 both decode to level 1.
std::string Pcm32From(const std::vector<double>& samples, size_t channels, bool extremes = true) {
    std::string bytes;
    for (size_t i = 0; i < samples.size(); ++i) {
        for (size_t c = 0; c < channels; ++c) {
            int64_t value = static_cast<int64_t>(samples[i] * 2147483647.0) - static_cast<int64_t>(c);
            if (extremes && (i == 30 || i == 31)) {
                value = i == 30 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
            }
            bytes += Le32(static_cast<uint32_t>(value));
        }
    }
    return bytes;
}

// With `odd` some samples are not numbers or infinite.
std::string Float32From(const std::vector<double>& samples, bool odd = true) {
    std::vector<float> values;
    for (size_t i = 0; i < samples.size(); ++i) {
        values.push_back(static_cast<float>(samples[i]));
    }
    if (odd) {
        values[5] = std::numeric_limits<float>::quiet_NaN();
        values[30] = std::numeric_limits<float>::infinity();
        values[31] = -std::numeric_limits<float>::quiet_NaN();
    }
    return Float32(values);
}

// An extensible "fmt " chunk: the fixed fields with tag 0xFFFE, 22 bytes of extension (valid
// bits, channel mask) and the sub-format GUID, which for the standard audio formats is the tag
// followed by a fixed 14 bytes.
std::string ExtensibleFmt(uint16_t channels, uint16_t bitsPerSample, uint16_t subTag) {
    const std::string guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return Chunk("fmt ", FmtPayload(0xFFFE, channels, 44100, bitsPerSample) + Le16(22) + Le16(bitsPerSample) +
                             Le32(channels == 2 ? 3 : 4) + Le16(subTag) + guidTail);
}

FuzzParameters Quick() {
    FuzzParameters parameters;
    parameters.startDb = -40.0f;
    parameters.endDb = -40.0f;
    parameters.startLength = 3;
    parameters.endLength = 5;
    return parameters;
}

bool Write(const std::filesystem::path& folder, const std::string& name, const std::string& wave,
           const FuzzParameters& parameters = Quick()) {
    std::ofstream file(folder / (name + ".seed"), std::ios::binary | std::ios::trunc);
    const std::string bytes = wave + EncodeParameters(parameters);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::vector<double> bursts = Bursts(200);
    const std::string fmt16 = FmtChunk(1, 1, 44100, 16);
    const std::string mono16 = Pcm16From(bursts, 1);
    const std::string good = Wave({fmt16, Chunk("data", mono16)});
    const std::string list = Chunk("LIST", std::string("INFOISFT\x0e\x00\x00\x00pelverin test\x00", 26));
    bool ok = true;

    // Valid files of each width and layout.
    ok &= Write(folder, "pcm16_mono", good);
    ok &=
        Write(folder, "pcm16_stereo", Wave({FmtChunk(1, 2, 44100, 16), Chunk("data", Pcm16From(bursts, 2))}));
    ok &= Write(folder, "pcm8_mono", Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Pcm8From(bursts))}));
    ok &=
        Write(folder, "pcm24_stereo", Wave({FmtChunk(1, 2, 48000, 24), Chunk("data", Pcm24From(bursts, 2))}));
    ok &= Write(folder, "pcm32_mono", Wave({FmtChunk(1, 1, 96000, 32), Chunk("data", Pcm32From(bursts, 1))}));
    ok &=
        Write(folder, "pcm32_stereo", Wave({FmtChunk(1, 2, 96000, 32), Chunk("data", Pcm32From(bursts, 2))}));
    ok &= Write(folder, "float32_mono_nan_inf",
                Wave({FmtChunk(3, 1, 44100, 32), Chunk("data", Float32From(bursts))}));
    ok &= Write(folder, "pcm16_four_channels",
                Wave({FmtChunk(1, 4, 44100, 16), Chunk("data", Pcm16From(bursts, 4))}));
    ok &= Write(folder, "pcm16_list_and_odd_chunk",
                Wave({fmt16, list, Chunk("odd ", "xyz"), Chunk("data", mono16)}));
    ok &= Write(folder, "fmt_18_bytes",
                Wave({Chunk("fmt ", FmtPayload(1, 1, 44100, 16) + Le16(0)), Chunk("data", mono16)}));
    ok &= Write(folder, "two_data_chunks",
                Wave({fmt16, Chunk("data", mono16), Chunk("data", mono16.substr(0, 100))}));
    ok &= Write(folder, "fmt_after_data", Wave({Chunk("data", mono16), fmt16}));
    ok &= Write(folder, "no_fmt_chunk", Wave({Chunk("data", mono16)}));
    ok &= Write(folder, "empty_fmt_chunk", Wave({Chunk("fmt ", ""), Chunk("data", mono16)}));
    ok &= Write(folder, "fmt_10_bytes",
                Wave({Chunk("fmt ", FmtPayload(1, 1, 44100, 16).substr(0, 10)), Chunk("data", mono16)}));
    ok &= Write(folder, "header_only", Wave({}));
    ok &= Write(folder, "empty_data_chunk", Wave({fmt16, Chunk("data", "")}));

    // The extensible format, taken when the front end asks for it.
    FuzzParameters extensible = Quick();
    extensible.acceptExtensible = true;
    ok &= Write(folder, "extensible_pcm24_stereo",
                Wave({ExtensibleFmt(2, 24, 1), Chunk("data", Pcm24From(bursts, 2))}), extensible);
    ok &= Write(folder, "extensible_pcm32_mono",
                Wave({ExtensibleFmt(1, 32, 1), Chunk("data", Pcm32From(bursts, 1))}), extensible);
    ok &= Write(folder, "extensible_float32_mono",
                Wave({ExtensibleFmt(1, 32, 3), Chunk("data", Float32From(bursts))}), extensible);
    ok &= Write(folder, "extensible_float16_refused", Wave({ExtensibleFmt(1, 16, 3), Chunk("data", mono16)}),
                extensible);
    ok &= Write(folder, "extensible_unknown_guid", Wave({ExtensibleFmt(1, 16, 2), Chunk("data", mono16)}),
                extensible);
    ok &= Write(folder, "extensible_without_guid",
                Wave({Chunk("fmt ", FmtPayload(0xFFFE, 1, 44100, 16) + Le16(0)), Chunk("data", mono16)}),
                extensible);
    ok &= Write(folder, "extensible_then_empty_fmt",
                Wave({ExtensibleFmt(1, 32, 1), Chunk("fmt ", ""), Chunk("data", Pcm32From(bursts, 1))}),
                extensible);
    ok &= Write(folder, "extensible_refused_by_default",
                Wave({ExtensibleFmt(1, 16, 1), Chunk("data", mono16)}));

    // Formats the engine rejects or cannot divide into frames.
    ok &= Write(folder, "format_tag_2", Wave({FmtChunk(2, 1, 44100, 16), Chunk("data", mono16)}));
    ok &= Write(folder, "format_extensible",
                Wave({Chunk("fmt ", FmtPayload(0xFFFE, 2, 44100, 16) + Le16(22) + std::string(22, '\x01')),
                      Chunk("data", mono16)}));
    ok &= Write(folder, "zero_channels_zero_bits", Wave({FmtChunk(1, 0, 44100, 0), Chunk("data", mono16)}));
    ok &= Write(folder, "twelve_bit_samples", Wave({FmtChunk(1, 1, 44100, 12), Chunk("data", mono16)}));
    ok &= Write(folder, "twenty_bit_samples", Wave({FmtChunk(1, 2, 44100, 20), Chunk("data", mono16)}));
    ok &= Write(folder, "float64_samples", Wave({FmtChunk(3, 1, 44100, 64), Chunk("data", mono16)}));
    ok &= Write(folder, "float16_samples", Wave({FmtChunk(3, 1, 44100, 16), Chunk("data", mono16)}));
    ok &= Write(folder, "refused_width_after_a_good_fmt",
                Wave({fmt16, Chunk("data", mono16), FmtChunk(1, 1, 44100, 12)}));
    ok &= Write(folder, "huge_width_and_channels",
                Wave({FmtChunk(1, 0xFFFF, 44100, 0xFFFF), Chunk("data", mono16)}));
    ok &= Write(folder, "stereo_partial_last_frame",
                Wave({FmtChunk(1, 2, 44100, 16), Chunk("data", Pcm16From(bursts, 2) + "\x7f\x7f\x7f")}));

    // Damaged files.
    ok &= Write(folder, "cut_inside_data", good.substr(0, good.size() - 101));
    ok &= Write(folder, "cut_inside_size_field", good.substr(0, 12 + 24 + 4 + 2));
    ok &= Write(folder, "cut_after_id", good.substr(0, 12 + 24 + 4));
    ok &= Write(folder, "cut_inside_header", good.substr(0, 9));
    ok &= Write(folder, "three_stray_bytes", good + std::string(3, '\0'));
    ok &= Write(folder, "not_riff", "This is a text file, not a recording.\n");
    ok &= Write(folder, "riff_not_wave", "RIFF" + Le32(4) + "AVI " + Chunk("data", mono16));
    ok &= Write(folder, "chunk_size_4gib", Wave({fmt16, std::string("data") + Le32(0xFFFFFFFF) + mono16}));
    ok &= Write(folder, "chunk_size_2gib", Wave({fmt16, std::string("junk") + Le32(0x80000000) + "x"}));
    ok &= Write(folder, "riff_size_zero", "RIFF" + Le32(0) + good.substr(8));
    ok &= Write(folder, "data_size_beyond_the_file",
                Wave({fmt16}) + "data" + Le32(0x7FFFF000) + mono16.substr(0, 301));
    ok &=
        Write(folder, "data_size_4gib_stereo",
              Wave({FmtChunk(1, 2, 44100, 16)}) + "data" + Le32(0xFFFFFFFF) + Pcm16From(bursts, 2) + "\x01");
    ok &= Write(folder, "list_size_beyond_the_file",
                Wave({fmt16, Chunk("data", mono16)}) + "LIST" + Le32(0x7FFFFFFF) + "INFOISFT");
    ok &= Write(folder, "zeros_appended", good + std::string(40, '\0'));
    ok &= Write(folder, "id3_tag_appended",
                good + "ID3" + std::string("\x03\x00\x00\x00\x00\x00\x0aTIT2\x00\x00\x00\x01\x00\x00x", 18));
    ok &= Write(folder, "one_stray_byte", good + "\x7f");
    ok &= Write(folder, "two_stray_bytes", good + "ab");
    ok &= Write(folder, "stray_chunk_header_without_body", good + "JUNK\x02");
    ok &= Write(folder, "binary_after_the_header",
                "RIFF" + Le32(4) + "WAVE\x01\x02\x03\x04" + Le32(4) + "abcd");

    // Streamed files: the writer could not seek back to fill in the data size, and left it 0.
    const std::string streamed = Wave({fmt16}) + "data" + Le32(0);
    ok &= Write(folder, "data_size_zero_then_sound", streamed + mono16);
    ok &= Write(folder, "data_size_zero_then_sound_and_half_a_frame", streamed + mono16 + "\x90");
    ok &= Write(folder, "data_size_zero_then_a_chunk", streamed + list + Chunk("data", mono16));
    ok &= Write(folder, "data_size_zero_then_two_bytes", streamed + "\x90\x91");

    // Past the end the RIFF size declares only whole chunks count, and an ID3v1 tag, the last 128
    // bytes of the file beginning "TAG", is never one ("TAG" and a title read as an id).
    std::string id3v1 = "TAGMy take";
    id3v1.resize(128, '\0');
    ok &= Write(folder, "id3v1_tag_appended", good + id3v1);
    ok &= Write(folder, "id3v1_tag_after_data_cut_short", good.substr(0, good.size() - 7) + id3v1);
    ok &= Write(folder, "id3v1_tag_after_data_size_zero", streamed + mono16 + id3v1);
    ok &= Write(folder, "id3v1_like_bytes_inside_a_whole_chunk",
                Wave({fmt16, Chunk("data", mono16.substr(0, 64) + id3v1)}));
    ok &= Write(folder, "chunk_past_the_riff_end_not_whole", good + "LIST" + Le32(100) + "INFOISFT");
    ok &= Write(folder, "whole_chunk_past_the_riff_end", good + list);
    ok &= Write(folder, "data_size_zero_then_a_header_that_does_not_fit",
                streamed + "LIST" + Le32(0x10000) + mono16.substr(0, 300));
    ok &= Write(folder, "data_size_zero_then_a_short_header", streamed + "JUNK" + Le32(2) + "a");

    // Every data chunk is whole frames: stray bytes at the end of one are left out, and a later,
    // shorter data chunk has only whole frames of a piece, or none.
    const std::string stereo = Pcm16From(bursts, 2);
    ok &= Write(folder, "data_chunk_with_two_stray_bytes",
                Wave({FmtChunk(1, 2, 44100, 16), Chunk("data", stereo + "\x7f\x7f"), list}));
    ok &= Write(
        folder, "second_data_chunk_shorter_with_stray_byte",
        Wave({FmtChunk(1, 2, 44100, 16), Chunk("data", stereo), PaddedChunk("data", stereo.substr(0, 41))}));

    // Two fmt chunks: the one before the data gives the format, the other is a chunk like any
    // other, refused tag or not.
    ok &= Write(folder, "second_fmt_after_data",
                Wave({FmtChunk(1, 1, 44100, 16), Chunk("data", mono16), FmtChunk(1, 2, 22050, 8)}));
    ok &= Write(folder, "second_fmt_after_data_mp3",
                Wave({fmt16, Chunk("data", mono16), FmtChunk(0x55, 2, 44100, 0)}));
    ok &= Write(folder, "two_fmt_before_data",
                Wave({FmtChunk(1, 2, 22050, 8), fmt16, Chunk("data", mono16), FmtChunk(3, 1, 44100, 32)}));
    ok &= Write(folder, "two_fmt_after_data_only",
                Wave({Chunk("data", mono16), FmtChunk(1, 2, 8000, 8), fmt16}));

    // Odd chunks: RIFF pads them to an even length, but some writers leave the pad byte out, and
    // some pad with a byte other than zero.
    const std::string oddChunk = Chunk("odd ", "xyz");
    ok &= Write(folder, "odd_chunk_zero_pad", Wave({fmt16, oddChunk + '\0', list, Chunk("data", mono16)}));
    ok &= Write(folder, "odd_chunk_printable_pad", Wave({fmt16, oddChunk + 'x', Chunk("data", mono16)}));
    ok &= Write(folder, "odd_chunk_control_pad", Wave({fmt16, oddChunk + '\x01', Chunk("data", mono16)}));
    ok &= Write(folder, "odd_chunk_no_pad_before_list", Wave({fmt16, oddChunk, list, Chunk("data", mono16)}));
    // "data" then a size whose low byte is printable: one byte on, "ata" and that byte are an id
    // too, but not a known one.
    ok &= Write(folder, "odd_chunk_no_pad_printable_size",
                Wave({fmt16, oddChunk, Chunk("data", mono16.substr(0, 0x5A))}));
    ok &= Write(folder, "odd_chunk_no_pad_unknown_id",
                Wave({fmt16, oddChunk, Chunk("abcd", "ABCDEFGH"), Chunk("data", mono16)}));
    ok &= Write(folder, "odd_chunk_last_no_pad", Wave({fmt16, Chunk("data", mono16), oddChunk}));
    ok &= Write(folder, "odd_chunk_last_pad_and_stray",
                Wave({fmt16, Chunk("data", mono16), oddChunk + std::string("\0abc", 4)}));
    // 8-bit mono: an odd data chunk, its pad byte and a LIST; every piece is padded again.
    const std::string pcm8 = Pcm8From(bursts).substr(0, 199);
    ok &= Write(folder, "pcm8_odd_data_then_list",
                Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", pcm8) + '\0', list}));
    ok &= Write(folder, "pcm8_odd_data_no_pad_then_list",
                Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", pcm8), list}));

    // The same sound with parameters at their limits.
    FuzzParameters extreme = Quick();
    extreme.startLength = std::numeric_limits<int32_t>::min();
    extreme.endLength = std::numeric_limits<int32_t>::max();
    ok &= Write(folder, "lengths_at_the_limits", good, extreme);
    extreme.startLength = std::numeric_limits<int32_t>::max();
    extreme.endLength = std::numeric_limits<int32_t>::min();
    ok &= Write(folder, "lengths_at_the_other_limits", good, extreme);
    FuzzParameters odd = Quick();
    odd.startDb = std::numeric_limits<float>::quiet_NaN();
    odd.endDb = 3000.0f;
    ok &= Write(folder, "thresholds_nan_and_huge", good, odd);
    odd.startDb = -3000.0f;
    odd.endDb = -3000.0f;
    odd.startLength = 0;
    odd.endLength = -1;
    ok &= Write(folder, "thresholds_zero_level",
                Wave({FmtChunk(1, 2, 44100, 16), Chunk("data", Pcm16From(bursts, 2))}), odd);
    FuzzParameters fromFile = Quick();
    fromFile.loadFromFile = true;
    ok &= Write(folder, "loaded_from_a_file", Wave({fmt16, list, Chunk("data", mono16)}), fromFile);

    // Thresholds exactly at the level of a plateau (frame 20), in every width: a plateau at that
    // level must neither open a region nor end one, nor return an end hold to sounding, while the
    // louder plateau opens one; so the answer hangs on every comparison being strict.
    FuzzParameters ties = Quick();
    ties.startAtFrame = 20;
    ties.endAtFrame = 20;
    const std::vector<double> steps = Plateaus();
    ok &= Write(folder, "ties_pcm8_mono", Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Pcm8From(steps))}),
                ties);
    ok &= Write(folder, "ties_pcm16_mono", Wave({fmt16, Chunk("data", Pcm16From(steps, 1))}), ties);
    ok &= Write(folder, "ties_pcm16_stereo",
                Wave({FmtChunk(1, 2, 44100, 16), Chunk("data", Pcm16From(steps, 2))}), ties);
    ok &= Write(folder, "ties_pcm24_mono",
                Wave({FmtChunk(1, 1, 48000, 24), Chunk("data", Pcm24From(steps, 1))}), ties);
    ok &= Write(folder, "ties_pcm24_stereo",
                Wave({FmtChunk(1, 2, 48000, 24), Chunk("data", Pcm24From(steps, 2))}), ties);
    ok &= Write(folder, "ties_pcm32_mono",
                Wave({FmtChunk(1, 1, 48000, 32), Chunk("data", Pcm32From(steps, 1, false))}), ties);
    ok &= Write(folder, "ties_float32_mono",
                Wave({FmtChunk(3, 1, 44100, 32), Chunk("data", Float32From(steps, false))}), ties);

    // Long scans: the first pump falls on the 441000th examined frame, in Idle (8-bit silence)
    // and in Sounding (8-bit zeros are full level); and scans stopped from the pump hook.
    FuzzParameters cancel = Quick();
    const std::string fmt8 = FmtChunk(1, 1, 8000, 8);
    ok &=
        Write(folder, "long_silence_pumps", Wave({fmt8, Chunk("data", std::string(441100, '\x80'))}), cancel);
    cancel.cancelAtPump = 1;
    ok &= Write(folder, "cancel_while_sounding", Wave({fmt8, Chunk("data", std::string(441010, '\0'))}),
                cancel);
    cancel.cancelAtPump = 2;
    ok &= Write(folder, "cancel_after_two_regions", good, cancel);

    // A minimum of sound, which the scanner and the command line are checked with: clicks before
    // sound within an end hold of it, sound above the level only now and then, frames that are
    // not numbers, and a stop on a tick while a start waits for its sound.
    FuzzParameters clicks = Quick();
    clicks.startLength = 40;
    clicks.endLength = 100;
    clicks.minSound = 8;
    const std::vector<double> clicked = Clicks();
    ok &=
        Write(folder, "min_sound_clicks_pcm16", Wave({fmt16, Chunk("data", Pcm16From(clicked, 1))}), clicks);
    ok &= Write(folder, "min_sound_clicks_float32_nan",
                Wave({FmtChunk(3, 1, 44100, 32), Chunk("data", Float32From(clicked))}), clicks);
    clicks.cancelAtPump = 1;
    ok &= Write(folder, "min_sound_stop_while_a_start_waits",
                Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Pcm8From(clicked))}), clicks);

    if (!ok) {
        std::fprintf(stderr, "make_corpus: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
