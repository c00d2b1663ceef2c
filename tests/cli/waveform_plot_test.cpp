#include "waveform_plot.h"

#include "wave_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace wave_builder;

namespace {

// The columns of `data`, fed to the plot in blocks of `block` frames as the command line reads
// them.
std::vector<PlotColumn> Columns(uint16_t channels, uint16_t bits, const std::string& data, int columns,
                                int64_t block = 1, uint16_t tag = 0) {
    const SampleLayout layout = MakeSampleLayout(bits, tag != 0 ? tag : (bits == 32 ? 3 : 1), channels);
    const int64_t frames = static_cast<int64_t>(data.size()) / layout.frameBytes;
    PlotAccumulator plot(columns, frames, layout);
    for (int64_t at = 0; at < frames; at += block) {
        plot.Add(reinterpret_cast<const uint8_t*>(data.data()) + at * layout.frameBytes,
                 std::min(block, frames - at));
    }
    return plot.Columns();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(WaveformPlotTest, ColumnsHoldTheSignedDetectionLevel) {
    // 16-bit stereo: (100, -300) has level (100 + 300) / 2 / 32768, signed by the left channel.
    std::string data = Pcm16({100, -300, -16384, 0, 0, 0, 32767, 32767});
    data += '\x7F'; // a partial last frame is not a frame
    std::vector<PlotColumn> columns = Columns(2, 16, data, 4);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_FLOAT_EQ(columns[0].high, 200.0f / 32768.0f);
    EXPECT_FLOAT_EQ(columns[1].low, -0.25f);
    EXPECT_EQ(columns[2].low, 0.0f);
    EXPECT_EQ(columns[2].high, 0.0f);
    EXPECT_FLOAT_EQ(columns[3].high, 32767.0f / 32768.0f);

    // Two columns: each takes the minimum and the maximum of its two frames, also when the
    // blocks fed to it end inside a column.
    for (int64_t block : {1, 3, 4}) {
        columns = Columns(2, 16, data, 2, block);
        EXPECT_FLOAT_EQ(columns[0].low, -0.25f) << block;
        EXPECT_FLOAT_EQ(columns[0].high, 200.0f / 32768.0f) << block;
    }
    // Fewer frames than columns: each column shows the frame it lies in.
    columns = Columns(2, 16, data, 8, 2);
    EXPECT_FLOAT_EQ(columns[0].high, 200.0f / 32768.0f);
    EXPECT_FLOAT_EQ(columns[1].high, 200.0f / 32768.0f);
    EXPECT_FLOAT_EQ(columns[7].high, 32767.0f / 32768.0f);
}

TEST(WaveformPlotTest, SampleWidthsDecodeAsDetectionDoes) {
    struct Row {
        uint16_t bits;
        std::vector<uint8_t> frame;
        float value;
    };
    const std::vector<Row> rows = {
        {8, {0}, -1.0f},
        {8, {128}, 0.0f},
        {8, {255}, 0.9921875f},
        {24, {0xFF, 0xFF, 0xFF}, 0.0f},
        {24, {0x00, 0x00, 0x80}, -1.0f},
        {24, {0xFF, 0xFF, 0x7F}, 1.0f},
        {32, {0x00, 0x00, 0x00, 0xBF}, -0.5f},
        {32, {0x00, 0x00, 0xC0, 0x7F}, 0.0f}, // not a number: quiet
    };
    for (const Row& row : rows) {
        std::vector<PlotColumn> columns =
            Columns(1, row.bits, std::string(row.frame.begin(), row.frame.end()), 1);
        EXPECT_FLOAT_EQ(row.value < 0 ? columns[0].low : columns[0].high, row.value) << row.bits;
    }
    // 32-bit integer PCM is not float: -2^31 is full scale.
    const std::vector<PlotColumn> integer = Columns(1, 32, Le32(0x80000000u), 1, 1, 1);
    EXPECT_FLOAT_EQ(integer[0].low, -1.0f);
}

TEST(WaveformPlotTest, SvgHasOneShadedNumberedRegionPerPieceAndBothThresholds) {
    PlotInput input;
    input.title = "a <b> & \"c\".wav";
    input.columns.assign(static_cast<size_t>(kPlotColumns), PlotColumn{-0.5f, 0.5f});
    input.dataFrames = 80000;
    input.sampleRate = 8000;
    input.startDb = -84.0f;
    input.endDb = -60.0f;
    input.pieces = {{0, 8000}, {20000, 100}, {70000, -1}};
    std::string svg = RenderPlotSvg(input);
    EXPECT_EQ(Count(svg, "class=\"region\""), 3u);
    EXPECT_EQ(Count(svg, "class=\"region-number\""), 3u);
    EXPECT_EQ(Count(svg, "class=\"threshold-start\""), 1u);
    EXPECT_EQ(Count(svg, "class=\"threshold-end\""), 1u);
    EXPECT_NE(svg.find("a &lt;b&gt; &amp; &quot;c&quot;.wav"), std::string::npos);
    EXPECT_NE(svg.find("start -84.00 dB"), std::string::npos);
    EXPECT_NE(svg.find("end -60.00 dB"), std::string::npos);
    // One column per pixel of the plot area.
    EXPECT_EQ(Count(svg, "V"), static_cast<size_t>(kPlotColumns) + Count(svg, "<path stroke=\"#999999\""));
    // The third piece runs to the end: its shading reaches the right edge of the plot.
    EXPECT_NE(svg.find("x=\"1044.00\" y=\"44\" width=\"140.00\""), std::string::npos);
}

TEST(WaveformPlotTest, TitleIsValidXmlWhateverBytesTheFileNameHolds) {
    PlotInput input;
    input.dataFrames = 8000;
    input.sampleRate = 8000;
    input.startDb = -84.0f;
    input.endDb = -84.0f;
    const std::string replacement = "\xef\xbf\xbd";
    struct Case {
        std::string title;
        std::string shown;
    };
    const std::vector<Case> cases = {
        // Latin-1 bytes, a lone continuation byte, a cut-off character, an encoded surrogate.
        {"caf\xe9 \x80 \xe5\xbd.wav",
         "caf" + replacement + " " + replacement + " " + replacement + replacement + ".wav"},
        {"\xed\xa0\x80.wav", replacement + replacement + replacement + ".wav"},
        // Control characters are not allowed in XML 1.0 even as references.
        {"a\x01"
         "b\x1b.wav",
         "a" + replacement + "b" + replacement + ".wav"},
        {"\xe9\x9f\xb3 & <x>.wav", "\xe9\x9f\xb3 &amp; &lt;x&gt;.wav"},
    };
    for (const Case& c : cases) {
        input.title = c.title;
        const std::string svg = RenderPlotSvg(input);
        EXPECT_NE(svg.find("font-weight=\"bold\">" + c.shown + "</text>"), std::string::npos) << c.shown;
    }

    // A title too long for the picture keeps its end, cut before a whole character.
    std::string longTitle;
    for (int i = 0; i < 100; ++i) {
        longTitle += "\xe9\x9f\xb3"; // three bytes each
    }
    input.title = longTitle + ".wav";
    const std::string svg = RenderPlotSvg(input);
    const size_t start = svg.find("font-weight=\"bold\">") + std::strlen("font-weight=\"bold\">");
    const std::string shown = svg.substr(start, svg.find("</text>", start) - start);
    ASSERT_EQ(shown.rfind("...\xe9\x9f\xb3", 0), 0u) << shown;
    EXPECT_LT(shown.size(), input.title.size());
    EXPECT_EQ((shown.size() - 3 - 4) % 3, 0u);
}
