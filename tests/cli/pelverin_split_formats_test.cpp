// The files pelverin-split reads: RF64, data past 2 GiB, files that end oddly, refused and
// extensible formats, 24 bits from sox.

#include "pelverin_split_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

TEST_F(PelverinSplitTest, Rf64InputGivesPlainRiffPieces) {
    // An RF64 file carries its sizes in a ds64 chunk; its pieces fit 32 bits and are plain RIFF,
    // with every other chunk as it was and no ds64 chunk of the input's sizes.
    const std::string samples = kTwoPieces.Samples();
    const std::string list = Chunk("LIST", std::string("INFOINAM\x02\0\0\0x", 14));
    const auto le64 = [](uint64_t value) {
        return Le32(static_cast<uint32_t>(value)) + Le32(static_cast<uint32_t>(value >> 32));
    };
    const std::string ds64 = Chunk("ds64", le64(0) + le64(samples.size()) + le64(0) + Le32(0));
    const std::string body =
        "WAVE" + ds64 + FmtChunk(1, 1, 8000, 16) + list + "data" + Le32(0xFFFFFFFFu) + samples;
    ASSERT_TRUE(WriteWholeFile(Path("take.wav"), "RF64" + Le32(0xFFFFFFFFu) + body));
    const Result r = Run({"-S", "100", "-E", "200", "take.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kTwoPieceList);
    EXPECT_EQ(ReadWholeFile(Path("wav/take_01.wav")), kTwoPieces.PieceBytes(1000, 3000));
    EXPECT_EQ(ReadWholeFile(Path("wav/take_02.wav")), kTwoPieces.PieceBytes(5000, 2000));
}

TEST_F(PelverinSplitTest, DataChunkPastTwoGigabytesIsCutWhereItsSoundIs) {
    // A sparse file: 3 GiB of 16-bit silence, with one burst past the 2 GiB mark, so that the
    // test writes a few kilobytes and the program still reads the whole data chunk.
    const uint64_t dataSize = 0xC0000000ull;
    const uint64_t burstFrame = 0x58000000ull; // byte 0xB0000000
    const std::string header = Wave({FmtChunk(1, 1, 8000, 16)}).substr(0, 12 + 24);
    const std::string head = "RIFF" + Le32(static_cast<uint32_t>(4 + 24 + 8 + dataSize)) + header.substr(8) +
                             "data" + Le32(static_cast<uint32_t>(dataSize));
    std::vector<int16_t> loud(1000);
    for (size_t i = 0; i < loud.size(); ++i) {
        loud[i] = i % 2 == 0 ? 12000 : -12000;
    }
    const std::string burst = Pcm16(loud);
    {
        std::ofstream file(Path("long.wav"), std::ios::binary);
        file.write(head.data(), static_cast<std::streamsize>(head.size()));
        file.seekp(static_cast<std::streamoff>(head.size() + burstFrame * 2));
        file.write(burst.data(), static_cast<std::streamsize>(burst.size()));
    }
    std::error_code error;
    fs::resize_file(Path("long.wav"), head.size() + dataSize, error);
    if (error) {
        GTEST_SKIP() << "cannot make a sparse file here: " << error.message();
    }
    const Result r = Run({"-q", "-s", "-40", "-e", "-40", "-S", "10", "-E", "10", "long.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    char line[96];
    std::snprintf(line, sizeof line, "  1 %10llu %10d %12.6f %12.6f\n",
                  static_cast<unsigned long long>(burstFrame), 1000, static_cast<double>(burstFrame) / 8000,
                  1000.0 / 8000);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(ReadWholeFile(Path("wav/long_01.wav")), Wave({FmtChunk(1, 1, 8000, 16), Chunk("data", burst)}));
}

namespace {

// 8-bit mono at 8000 Hz: half a second loud, half a second quiet, `seconds` times.
std::string Pulses8(int seconds) {
    std::string samples;
    for (int i = 0; i < seconds; ++i) {
        samples += std::string(4000, '\xff') + std::string(4000, '\x80');
    }
    return samples;
}

// A file whose data chunk header says `declared` whatever follows it.
std::string WithDeclaredDataSize(const std::string& samples, uint32_t declared) {
    const std::string fmt = FmtChunk(1, 1, 8000, 8);
    return "RIFF" + Le32(static_cast<uint32_t>(4 + fmt.size() + 8 + samples.size())) + "WAVE" + fmt + "data" +
           Le32(declared) + samples;
}

// The "fmt " payload of the extensible format: the plain fields, cbSize 22, valid bits, the
// channel mask, then the sub-format GUID, whose first two bytes are the tag it stands for.
std::string ExtensibleFmt(uint16_t subTag, uint16_t channels, uint16_t bits) {
    const std::string guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    return Chunk("fmt ", FmtPayload(0xFFFE, channels, 8000, bits) + Le16(22) + Le16(bits) + Le32(4) +
                             Le16(subTag) + guidTail);
}

const std::vector<std::string> kPulseArgs = {"-s", "-40", "-e", "-40", "-S", "10", "-E", "100"};

} // namespace

TEST_F(PelverinSplitTest, FilesThatEndOddlyAreCutWithAWarningOrANote) {
    struct Row {
        std::string name;
        std::string bytes;
        std::string message;
    };
    const std::string file = Wave({FmtChunk(1, 1, 8000, 8), Chunk("data", Pulses8(2))});
    const std::vector<Row> rows = {
        {"short.wav", WithDeclaredDataSize(Pulses8(1), 0x7FFFF000u),
         "warning: the data chunk is cut short: 1.000 s of sound, the header claims 2147479552 bytes"},
        // A recorder that never came back to fill in the size.
        {"unfilled.wav", WithDeclaredDataSize(Pulses8(2) + std::string(500, '\x80'), 0),
         "warning: the data chunk's size was never filled in (0x00000000): read to the end of the file, "
         "16500 bytes, 2.062 s of sound"},
        {"tail.wav", file + std::string(65536, '\0'), "note: 65536 bytes after the last chunk ignored"},
        {"one.wav", file + std::string(1, '\0'), "note: 1 byte after the last chunk ignored"},
        {"three.wav", file + "ID3", "note: 3 bytes after the last chunk ignored"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "wav");
        ASSERT_TRUE(WriteWholeFile(Path(row.name), row.bytes));
        std::vector<std::string> args = kPulseArgs;
        args.push_back("-q");
        args.push_back(row.name);
        Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "pelverin-split: " + row.name + ": " + row.message + "\n");
        // What is there is still cut: a piece per loud half second.
        const size_t pieces = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
        EXPECT_EQ(pieces, row.name == "short.wav" ? 1u : 2u) << r.out;
        EXPECT_EQ(CountFiles(dir / "wav"), pieces);
    }
}

TEST_F(PelverinSplitTest, RefusedFormatsNameTheirWidthOrTag) {
    const std::string data = Chunk("data", std::string(96, '\0'));
    const std::string extensibleShort = Chunk("fmt ", FmtPayload(0xFFFE, 1, 8000, 16) + Le16(0));
    struct Row {
        std::string fmt;
        std::string message;
    };
    const std::vector<Row> rows = {
        {FmtChunk(3, 1, 8000, 64), "64-bit float is not supported"},
        {FmtChunk(1, 1, 8000, 12), "12-bit integer PCM is not supported"},
        {FmtChunk(2, 1, 8000, 4), "format tag 2 (Microsoft ADPCM) is not supported"},
        {FmtChunk(0x55, 2, 44100, 0), "format tag 85 (MPEG Layer III) is not supported"},
        {FmtChunk(0x7777, 2, 44100, 16), "format tag 30583 is not supported"},
        {ExtensibleFmt(2, 1, 16),
         "the extensible format's sub-format {00000002-0000-0010-8000-00AA00389B71} is not supported"},
        {ExtensibleFmt(3, 1, 64), "64-bit float is not supported"},
        {extensibleShort, "the extensible fmt chunk is too short to hold its sub-format"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(WriteWholeFile(Path("refused.wav"), Wave({row.fmt, data})));
        Result r = Run({"refused.wav"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "pelverin-split: refused.wav: " + row.message + "\n");
    }
}

TEST_F(PelverinSplitTest, ExtensibleFilesAreCutWithTheirFmtChunkKept) {
    // 24-bit integer and 32-bit float, as sox and ffmpeg write them.
    struct Row {
        uint16_t subTag;
        uint16_t bits;
        std::string loud;
        std::string quiet;
    };
    const std::vector<Row> rows = {
        {1, 24, Pcm24({4000000}), Pcm24({0})},
        {3, 32, Float32({0.5f}), Float32({0.0f})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        fs::remove_all(dir / "wav");
        std::string samples;
        for (int f = 0; f < 300; ++f) {
            samples += f >= 100 && f < 200 ? row.loud : row.quiet;
        }
        const std::string fmt = ExtensibleFmt(row.subTag, 1, row.bits);
        const std::string list = Chunk("LIST", "INFOpelv");
        ASSERT_TRUE(WriteWholeFile(Path("ext.wav"), Wave({fmt, list, Chunk("data", samples)})));
        Result r = Run({"-s", "-40", "-e", "-40", "-S", "10", "-E", "50", "ext.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "  1        100        100     0.012500     0.012500\n");
        const size_t frameBytes = row.bits / 8;
        EXPECT_EQ(ReadWholeFile(Path("wav/ext_01.wav")),
                  Wave({fmt, list, Chunk("data", samples.substr(100 * frameBytes, 100 * frameBytes))}));
    }
}

TEST_F(PelverinSplitTest, ASoxFileIn24BitsIsCutLosslessly) {
    // sox writes 24 bits in the extensible format.
    const std::string input = Path("sox24.wav");
    const std::string make = "sox -n -r 48000 -b 24 -c 1 " + ShellQuote(input) +
                             " synth 0.5 sine 440 gain -6 pad 0.25 0.25 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "sox is missing";
    const std::string bytes = ReadWholeFile(input);
    ASSERT_GT(bytes.size(), 22u);
    ASSERT_EQ(bytes.substr(20, 2), Le16(0xFFFE)) << "sox no longer writes the extensible format";

    Result r = Run({"-s", "-40", "-e", "-40", "-S", "100", "-E", "4800", "sox24.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    long number = 0;
    long start = 0;
    long count = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%ld %ld %ld", &number, &start, &count), 3) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NEAR(static_cast<double>(start), 12000.0, 100.0);

    const std::string piece = ReadWholeFile(Path("wav/sox24_01.wav"));
    const size_t inputData = bytes.find("data", 12);
    const size_t pieceData = piece.find("data", 12);
    ASSERT_NE(pieceData, std::string::npos);
    // Every chunk before the data byte for byte, then exactly the frames of the piece.
    // An odd length is followed by its pad byte. (EXPECT_TRUE: a difference is not worth
    // printing in full.)
    const size_t dataBytes = static_cast<size_t>(count) * 3;
    EXPECT_TRUE(piece.substr(12, pieceData - 12) == bytes.substr(12, inputData - 12));
    EXPECT_EQ(piece.substr(pieceData + 4, 4), Le32(static_cast<uint32_t>(dataBytes)));
    EXPECT_TRUE(piece.substr(pieceData + 8) ==
                bytes.substr(inputData + 8 + static_cast<size_t>(start) * 3, dataBytes) +
                    std::string(dataBytes % 2, '\0'));
    const std::string soxi =
        "soxi -s " + ShellQuote(Path("wav/sox24_01.wav")) + " >" + ShellQuote(Path("frames.txt"));
    ASSERT_EQ(std::system(soxi.c_str()), 0);
    EXPECT_EQ(std::stol(ReadText(dir / "frames.txt")), count);
}
