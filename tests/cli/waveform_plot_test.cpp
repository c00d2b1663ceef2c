#include "waveform_plot.h"

#include "wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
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

// One element of the picture: its attributes, and the text up to the next tag.
struct Element {
    std::map<std::string, std::string> attributes;
    std::string text;

    double Number(const std::string& name) const {
        auto found = attributes.find(name);
        return found == attributes.end() ? std::nan("") : std::atof(found->second.c_str());
    }
    std::string Attribute(const std::string& name) const {
        auto found = attributes.find(name);
        return found == attributes.end() ? std::string() : found->second;
    }
};

// The elements <tag ...> of `svg`, in document order; with `cls`, only those of that class.
std::vector<Element> Elements(const std::string& svg, const std::string& tag, const std::string& cls = "") {
    std::vector<Element> elements;
    const std::string open = "<" + tag + " ";
    for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        const size_t end = svg.find('>', at);
        Element element;
        size_t pos = at + open.size();
        while (pos < end) {
            const size_t eq = svg.find("=\"", pos);
            if (eq == std::string::npos || eq > end) {
                break;
            }
            const size_t close = svg.find('"', eq + 2);
            std::string name = svg.substr(pos, eq - pos);
            name.erase(0, name.find_first_not_of(' '));
            element.attributes[name] = svg.substr(eq + 2, close - eq - 2);
            pos = close + 1;
        }
        element.text = svg.substr(end + 1, svg.find('<', end) - end - 1);
        if (cls.empty() || element.Attribute("class") == cls) {
            elements.push_back(element);
        }
    }
    return elements;
}

// A rectangle on the picture, in pixels.
struct Box {
    double left, top, right, bottom;

    bool Overlaps(const Box& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

// Where a text is drawn, measured as DejaVu Sans, the face sans-serif is on these machines and
// on most others: digits are 0.636 em wide, the texts here average well under 0.56 em; glyphs
// rise 0.76 em above the baseline and go 0.24 em below it.
Box TextBox(const Element& text) {
    const double size = std::isnan(text.Number("font-size")) ? 12.0 : text.Number("font-size");
    bool digits = text.text.find_first_not_of("0123456789") == std::string::npos;
    const double width = static_cast<double>(text.text.size()) * size * (digits ? 0.636 : 0.56);
    const std::string anchor = text.Attribute("text-anchor");
    const double x = text.Number("x");
    const double left = anchor == "middle" ? x - width / 2.0 : anchor == "end" ? x - width : x;
    return {left, text.Number("y") - 0.76 * size, left + width, text.Number("y") + 0.24 * size};
}

Box PlotArea(const std::string& svg) {
    const std::vector<Element> area = Elements(svg, "rect", "plot-area");
    EXPECT_EQ(area.size(), 1u);
    if (area.empty()) {
        return {0, 0, 0, 0};
    }
    const Element& a = area[0];
    return {a.Number("x"), a.Number("y"), a.Number("x") + a.Number("width"),
            a.Number("y") + a.Number("height")};
}

// `count` pieces of `length` frames in a take of `frames` frames: evenly spaced, or with the
// first half of them packed into the first hundredth of the take and the rest evenly after it.
enum class Spread { Even, Bunched };

PlotInput Take(size_t count, int64_t frames, int64_t length, Spread spread = Spread::Even) {
    PlotInput input;
    input.title = "take.wav";
    input.dataFrames = frames;
    input.sampleRate = 44100;
    input.startDb = -50.0f;
    input.endDb = -55.0f;
    input.columns.assign(static_cast<size_t>(kPlotColumns), PlotColumn{-0.001f, 0.001f});
    const size_t bunched = spread == Spread::Bunched ? count / 2 : 0;
    for (size_t i = 0; i < count; ++i) {
        const int64_t start =
            i < bunched ? static_cast<int64_t>(i) * (frames / 100) / static_cast<int64_t>(bunched)
                        : frames / 100 * (bunched > 0) + static_cast<int64_t>(i - bunched) *
                                                             (frames - frames / 100 * (bunched > 0)) /
                                                             static_cast<int64_t>(count - bunched);
        input.pieces.push_back({start, std::min(length, frames - start)});
    }
    return input;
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
    // The third piece runs to the end: its shading reaches the right edge of the plot, an eighth
    // of the plot area's width.
    const Box area = PlotArea(svg);
    const std::vector<Element> regions = Elements(svg, "rect", "region");
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_NEAR(regions[2].Number("x") + regions[2].Number("width"), area.right, 0.01);
    EXPECT_NEAR(regions[2].Number("width"), (area.right - area.left) / 8.0, 0.01);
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

TEST(WaveformPlotTest, NumbersNeverOverlapAndThinToARegularSubset) {
    struct Case {
        size_t pieces;
        int64_t frames;
        Spread spread;
        const char* caption;
    };
    const int64_t halfHour = 30 * 60 * 44100;
    const std::vector<Case> cases = {
        {1, 12 * 44100, Spread::Even, "1 piece (shaded and numbered)"},
        {10, 12 * 44100, Spread::Even, "10 pieces (shaded and numbered)"},
        {365, halfHour, Spread::Even, "365 pieces (shaded; every "},
        {365, halfHour, Spread::Bunched, "365 pieces (shaded; "},
        {5000, halfHour, Spread::Even, "5000 pieces (shaded; every "},
        {5000, halfHour, Spread::Bunched, "5000 pieces (shaded; "},
        // Two pieces a frame apart at the very end: both numbers still shown, apart.
        {2, 12 * 44100, Spread::Bunched, "2 pieces (shaded and numbered)"},
        {0, 12 * 44100, Spread::Even, "0 pieces"},
    };
    for (const Case& c : cases) {
        PlotInput input = Take(c.pieces, c.frames, 4410, c.spread);
        if (c.pieces == 2) {
            input.pieces = {{c.frames - 3, 1}, {c.frames - 1, 1}};
        }
        const std::string svg = RenderPlotSvg(input);
        const std::string name = std::to_string(c.pieces) + (c.spread == Spread::Bunched ? " bunched" : "");
        const std::vector<Element> captions = Elements(svg, "text", "caption");
        ASSERT_EQ(captions.size(), 1u) << name;
        EXPECT_EQ(captions[0].text.rfind(c.caption, 0), 0u) << name << ": " << captions[0].text;

        const std::vector<Element> numbers = Elements(svg, "text", "region-number");
        if (c.pieces == 0) {
            EXPECT_TRUE(numbers.empty());
            continue;
        }
        ASSERT_FALSE(numbers.empty()) << name;
        EXPECT_EQ(numbers.front().text, "1") << name;
        EXPECT_EQ(numbers.back().text, std::to_string(c.pieces)) << name;
        const Box area = PlotArea(svg);
        for (size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_LE(TextBox(numbers[i]).bottom, area.top) << name << ": " << numbers[i].text;
            if (i > 0) {
                EXPECT_FALSE(TextBox(numbers[i - 1]).Overlaps(TextBox(numbers[i])))
                    << name << ": " << numbers[i - 1].text << " and " << numbers[i].text;
                EXPECT_LT(std::atoi(numbers[i - 1].text.c_str()), std::atoi(numbers[i].text.c_str())) << name;
            }
        }
        // Between the first and the last, a number every `step` pieces, none left out but
        // beside the first or the last; the caption names the step.
        if (numbers.size() < c.pieces && numbers.size() > 3) {
            const int step = std::atoi(numbers[numbers.size() - 2].text.c_str()) -
                             std::atoi(numbers[numbers.size() - 3].text.c_str());
            EXPECT_NE(captions[0].text.find("every " + std::to_string(step)), std::string::npos)
                << name << ": " << captions[0].text;
            for (size_t i = 1; i + 1 < numbers.size(); ++i) {
                const int n = std::atoi(numbers[i].text.c_str());
                EXPECT_EQ(n % step, 0) << name << ": " << n;
                if (i > 1) {
                    EXPECT_EQ(n - std::atoi(numbers[i - 1].text.c_str()), step) << name << ": " << n;
                }
            }
            // Evenly spread, the numbers run from near the first to near the last; bunched, the
            // ones crowding the first are left out.
            if (c.spread == Spread::Even) {
                EXPECT_LE(std::atoi(numbers[1].text.c_str()), 2 * step) << name;
            }
            EXPECT_GE(std::atoi(numbers[numbers.size() - 2].text.c_str()),
                      static_cast<int>(c.pieces) - 2 * step)
                << name;
        }
        if (c.pieces == 365 && c.spread == Spread::Even) {
            // Evenly spread, a few dozen of them fit in the width.
            EXPECT_GE(numbers.size(), 15u);
        }
    }
}

TEST(WaveformPlotTest, EveryPieceKeepsAVisibleShadeThatStopsAtTheNextStart) {
    const int64_t halfHour = 30 * 60 * 44100;
    struct Case {
        const char* name;
        PlotInput input;
    };
    std::vector<Case> cases = {
        // One frame each: far narrower than a pixel, with room to widen.
        {"365 of one frame", Take(365, halfHour, 1)},
        {"10 of one frame", Take(10, 12 * 44100, 1)},
        // Closer together than the minimum width: each shade ends where the next piece starts.
        {"5000 of one frame", Take(5000, halfHour, 1)},
        {"5000 bunched", Take(5000, halfHour, 4410, Spread::Bunched)},
    };
    // The last frame of the take alone, and a piece just before it.
    Case end{"at the end", Take(0, 12 * 44100, 1)};
    end.input.pieces = {{12 * 44100 - 40, 1}, {12 * 44100 - 1, 1}};
    cases.push_back(end);
    // Positions and widths are written to a hundredth of a pixel each.
    const double kRounding = 0.02;
    for (const Case& c : cases) {
        const std::string svg = RenderPlotSvg(c.input);
        const Box area = PlotArea(svg);
        const double frameWidth = (area.right - area.left) / static_cast<double>(c.input.dataFrames);
        for (const char* cls : {"region", "region-mark"}) {
            const std::vector<Element> shades = Elements(svg, "rect", cls);
            ASSERT_EQ(shades.size(), c.input.pieces.size()) << c.name;
            for (size_t i = 0; i < shades.size(); ++i) {
                const double x = shades[i].Number("x");
                const double right = x + shades[i].Number("width");
                const std::string where = std::string(c.name) + " " + cls + " " + std::to_string(i + 1);
                // Each shade begins where its piece does, but in the last pixels, where it has
                // no room to its right.
                const double start = area.left + static_cast<double>(c.input.pieces[i].start) * frameWidth;
                EXPECT_NEAR(x, std::min(start, area.right - kPlotMinShade), kRounding) << where;
                EXPECT_LE(right, area.right + kRounding) << where;
                if (i + 1 == shades.size()) {
                    EXPECT_GE(right - x, kPlotMinShade - kRounding) << where;
                    continue;
                }
                // At least the minimum width, or up to the next start where that comes sooner.
                const double next = shades[i + 1].Number("x");
                EXPECT_LE(right, next + kRounding) << where;
                EXPECT_GE(right - x, std::min(kPlotMinShade, next - x) - kRounding) << where;
            }
        }
    }
    // Where there is room, every piece has the minimum width.
    for (const std::string name : {"365 of one frame", "10 of one frame"}) {
        const std::string svg = RenderPlotSvg(
            std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.name == name; })->input);
        for (const Element& shade : Elements(svg, "rect", "region")) {
            EXPECT_GE(shade.Number("width"), kPlotMinShade - kRounding) << name;
        }
    }
}

TEST(WaveformPlotTest, QuietPartsLevelIsDrawnExactlyWhenKnown) {
    struct Case {
        float quietDb;
        const char* label; // nullptr: no line
    };
    const std::vector<Case> cases = {
        {std::numeric_limits<float>::quiet_NaN(), nullptr},
        {-59.4f, "quiet parts -59.4 dB"},
        {-59.44f, "quiet parts -59.4 dB"},
        {-120.0f, "quiet parts -120.0 dB"},
        {-std::numeric_limits<float>::infinity(), "quiet parts silent"},
    };
    PlotInput input = Take(3, 12 * 44100, 4410);
    EXPECT_TRUE(std::isnan(input.quietDb)); // unknown unless set
    for (const Case& c : cases) {
        input.quietDb = c.quietDb;
        const std::string svg = RenderPlotSvg(input);
        const std::vector<Element> lines = Elements(svg, "path", "quiet-level");
        size_t labels = 0;
        for (const Element& text : Elements(svg, "text", "level-label")) {
            labels += text.text.rfind("quiet parts", 0) == 0;
        }
        if (c.label == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.quietDb;
            EXPECT_EQ(labels, 0u) << c.quietDb;
            EXPECT_EQ(Count(svg, "quiet parts"), 0u);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.quietDb;
        EXPECT_EQ(labels, 1u) << c.quietDb;
        EXPECT_EQ(Count(svg, std::string(">") + c.label + "</text>"), 1u) << c.label;
        // Below the end threshold it is the line nearest the centre, mirrored like the others.
        const Box area = PlotArea(svg);
        const double y = std::atof(lines[0].Attribute("d").substr(lines[0].Attribute("d").find(' ')).c_str());
        const std::string end = Elements(svg, "path", "threshold-end")[0].Attribute("d");
        EXPECT_GT(y, std::atof(end.substr(end.find(' ')).c_str())) << c.label;
        EXPECT_LE(y, (area.top + area.bottom) / 2.0) << c.label;
        // The scale reaches down past it, so a measured level is not drawn on the centre line.
        if (std::isfinite(c.quietDb)) {
            EXPECT_LT(y, (area.top + area.bottom) / 2.0 - 5.0) << c.label;
        }
    }
}

TEST(WaveformPlotTest, ThresholdsThatChangeAlongTheRecordingStepWithIt) {
    PlotInput input = Take(3, 80000, 8000);
    input.startDb = -50.0f;
    input.endDb = -56.0f;
    // The start raised over the middle half, the end lowered from the last quarter on.
    input.steps = {
        {0, -50.0f, -56.0f}, {20000, -30.0f, -56.0f}, {60000, -50.0f, -56.0f}, {60000, -50.0f, -62.0f}};
    const std::string svg = RenderPlotSvg(input);
    const Box area = PlotArea(svg);
    const std::string start = Elements(svg, "path", "threshold-start")[0].Attribute("d");
    const std::string end = Elements(svg, "path", "threshold-end")[0].Attribute("d");
    // Upper and lower half: a step up and back down for the start, one step for the end (the
    // change of the start alone at 60000 leaves it where it was).
    EXPECT_EQ(Count(start, "V"), 2u * 3u);
    EXPECT_EQ(Count(end, "V"), 2u * 3u);
    // Each half begins at the left edge and its first step lies a quarter of the way along.
    EXPECT_EQ(Count(start, "M"), 2u);
    const double quarter = area.left + (area.right - area.left) / 4.0;
    EXPECT_NEAR(std::atof(start.substr(start.find('H') + 1).c_str()), quarter, 0.1);
    // The raised start lies further from the centre than where it began.
    const double first = std::atof(start.substr(start.find(' ')).c_str());
    const double raised = std::atof(start.substr(start.find('V') + 1).c_str());
    EXPECT_LT(raised, first - 10.0);
    EXPECT_EQ(Count(svg, ">start per sound</text>"), 1u);
    EXPECT_EQ(Count(svg, ">end per sound</text>"), 1u);
}

TEST(WaveformPlotTest, TextsStayOutsideThePlotAreaAndApart) {
    struct Case {
        float startDb;
        float endDb;
        float quietDb;
    };
    const float unknown = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {-48.0f, -66.0f, unknown},
        {-48.0f, -66.0f, -76.2f},
        // Equal and nearly equal thresholds, with the quiet parts between or on them.
        {-60.0f, -60.0f, -59.4f},
        {-50.0f, -50.3f, -50.1f},
        // Near full scale and at the bottom of the scale.
        {-0.5f, -0.5f, -1.0f},
        {-200.0f, -230.0f, -240.0f},
        // A start threshold below the end threshold.
        {-70.0f, -40.0f, -80.0f},
    };
    for (size_t pieces : {size_t{5}, size_t{365}}) {
        for (const Case& c : cases) {
            PlotInput input = Take(pieces, 30 * 60 * 44100, 4410);
            input.startDb = c.startDb;
            input.endDb = c.endDb;
            input.quietDb = c.quietDb;
            const std::string svg = RenderPlotSvg(input);
            const std::string name = std::to_string(pieces) + " pieces, " + std::to_string(c.startDb) + " " +
                                     std::to_string(c.endDb) + " " + std::to_string(c.quietDb);
            const Box area = PlotArea(svg);
            const Box picture{0.0, 0.0, static_cast<double>(kPlotWidth), static_cast<double>(kPlotHeight)};
            for (const Element& text : Elements(svg, "text")) {
                const Box box = TextBox(text);
                EXPECT_FALSE(box.Overlaps(area)) << name << ": " << text.text;
                EXPECT_GE(box.left, picture.left) << name << ": " << text.text;
                EXPECT_LE(box.right, picture.right) << name << ": " << text.text;
            }
            const std::vector<Element> labels = Elements(svg, "text", "level-label");
            ASSERT_EQ(labels.size(), std::isnan(c.quietDb) ? 2u : 3u) << name;
            for (size_t i = 0; i < labels.size(); ++i) {
                EXPECT_GE(TextBox(labels[i]).left, area.right) << name;
                EXPECT_GE(TextBox(labels[i]).top, area.top - 0.01) << name;
                EXPECT_LE(TextBox(labels[i]).bottom, area.bottom + 0.01) << name;
                for (size_t j = 0; j < i; ++j) {
                    EXPECT_FALSE(TextBox(labels[i]).Overlaps(TextBox(labels[j])))
                        << name << ": " << labels[i].text << " and " << labels[j].text;
                }
            }
            // The two thresholds stay two lines, the louder one outside, however close they are.
            const std::string start = Elements(svg, "path", "threshold-start")[0].Attribute("d");
            const std::string end = Elements(svg, "path", "threshold-end")[0].Attribute("d");
            const double startY = std::atof(start.substr(start.find(' ')).c_str());
            const double endY = std::atof(end.substr(end.find(' ')).c_str());
            EXPECT_GE(std::fabs(startY - endY), 3.0) << name;
            EXPECT_EQ(startY < endY, c.startDb >= c.endDb) << name;
        }
    }
}
