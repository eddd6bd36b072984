// What a family says when its shaders cannot hold the wake arrays the configuration asks for: the
// search for the largest length that builds, against a device modelled as a register budget the
// three arrays share (the way constant registers are shared), and the refusal of lengths below 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Configuration.h"
#include "LogCapture.h"
#include "WaveArrayLengths.h"

namespace {

using Wavora::WaveArrayLengths;

// A device whose shaders build while kelvin * a + circular * b + washes * c <= budget.
struct Budget {
    int perLength[WaveArrayLengths::kCount];
    int budget;
    bool Builds(const int values[WaveArrayLengths::kCount]) const
    {
        long long used = 0;
        for (int i = 0; i < WaveArrayLengths::kCount; ++i) used += static_cast<long long>(values[i]) * perLength[i];
        return used <= budget;
    }
};

WaveArrayLengths Lengths(int kelvin, int circular, int washes)
{
    WaveArrayLengths l;
    l.keys[0] = "max-wake-waves-dx9";
    l.keys[1] = "max-circular-waves-dx9";
    l.keys[2] = "max-prop-wash-dx9";
    l.values[0] = kelvin;
    l.values[1] = circular;
    l.values[2] = washes;
    return l;
}

struct SearchCase {
    const char* name;
    int kelvin, circular, washes;
    Budget device;
    std::vector<std::string> messages;  // in order; empty: nothing logged
};

class WaveArrayLengthsSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(WaveArrayLengthsSearchTest, NamesEachKeyOverTheDeviceWithTheLargestValueThatBuilds)
{
    const SearchCase& c = GetParam();
    WavoraTest::LogCapture log;
    int builds = 0;
    std::vector<std::vector<int>> tried;
    const int logged = Wavora::ExplainWaveArrayLengths(
        Lengths(c.kelvin, c.circular, c.washes), [&](const int values[WaveArrayLengths::kCount]) {
            ++builds;
            tried.push_back({values[0], values[1], values[2]});
            return c.device.Builds(values);
        });
    std::vector<std::string> expected;
    for (const std::string& m : c.messages) expected.push_back(WavoraTest::Line(m));
    EXPECT_EQ(expected, log.Lines());
    EXPECT_EQ(static_cast<int>(c.messages.size()), logged);
    // Never a length below 1 (a length configured 0 stays 0) or above the configured one.
    const int configured[] = {c.kelvin, c.circular, c.washes};
    for (const std::vector<int>& t : tried) {
        for (int i = 0; i < WaveArrayLengths::kCount; ++i) {
            EXPECT_GE(t[static_cast<size_t>(i)], configured[i] == 0 ? 0 : 1);
            EXPECT_LE(t[static_cast<size_t>(i)], configured[i]);
        }
    }
    // Doubling then halving: a few dozen builds, not one per value.
    EXPECT_LE(builds, 120);
}

const char* const kOver = " is more than this device's effects can hold; the largest that fits is ";

INSTANTIATE_TEST_SUITE_P(
    Devices, WaveArrayLengthsSearchTest,
    ::testing::Values(
        // One key over: the largest value with the other two as configured.
        SearchCase{"WashesOver", 25, 25, 40, {{1, 2, 3}, 25 + 50 + 3 * 39},
                   {std::string("max-prop-wash-dx9 = 40") + kOver + "39."}},
        SearchCase{"CircularOverByOne", 25, 26, 25, {{1, 2, 3}, 25 + 50 + 75},
                   {std::string("max-circular-waves-dx9 = 26") + kOver + "25."}},
        SearchCase{"KelvinFarOver", 100000, 25, 25, {{2, 2, 2}, 50 + 50 + 2 * 1000},
                   {std::string("max-wake-waves-dx9 = 100000") + kOver + "1000."}},
        // Not even length 1 builds: the shader itself is broken.
        SearchCase{"NothingBuilds", 25, 25, 25, {{1, 1, 1}, 2}, {}},
        // Three keys over one shared budget: with the others as configured nothing fits, so each is
        // measured with the other two at the preset, and the message says so.
        SearchCase{"AllOver", 100, 100, 100, {{1, 1, 1}, 100},
                   {std::string("max-wake-waves-dx9 = 100") + kOver +
                        "50 with max-circular-waves-dx9 = 25 and max-prop-wash-dx9 = 25.",
                    std::string("max-circular-waves-dx9 = 100") + kOver +
                        "50 with max-wake-waves-dx9 = 25 and max-prop-wash-dx9 = 25.",
                    std::string("max-prop-wash-dx9 = 100") + kOver +
                        "50 with max-wake-waves-dx9 = 25 and max-circular-waves-dx9 = 25."}},
        // Even at the preset the other two leave no room: they are taken at 1.
        SearchCase{"AllOverSmallDevice", 100, 100, 100, {{1, 1, 1}, 40},
                   {std::string("max-wake-waves-dx9 = 100") + kOver +
                        "38 with max-circular-waves-dx9 = 1 and max-prop-wash-dx9 = 1.",
                    std::string("max-circular-waves-dx9 = 100") + kOver +
                        "38 with max-wake-waves-dx9 = 1 and max-prop-wash-dx9 = 1.",
                    std::string("max-prop-wash-dx9 = 100") + kOver +
                        "38 with max-wake-waves-dx9 = 1 and max-circular-waves-dx9 = 1."}},
        // The largest int in every key on a small device: the last search runs up to the
        // configured value itself, and its bounds must not overflow.
        SearchCase{"AllAtTheLargestInt", 2147483647, 2147483647, 2147483647, {{1, 1, 1}, 40},
                   {std::string("max-wake-waves-dx9 = 2147483647") + kOver +
                        "38 with max-circular-waves-dx9 = 1 and max-prop-wash-dx9 = 1.",
                    std::string("max-circular-waves-dx9 = 2147483647") + kOver +
                        "38 with max-wake-waves-dx9 = 1 and max-prop-wash-dx9 = 1.",
                    std::string("max-prop-wash-dx9 = 2147483647") + kOver +
                        "38 with max-wake-waves-dx9 = 1 and max-circular-waves-dx9 = 1."}},
        // No Kelvin wakes (0): they stay 0 in every build while the washes are measured.
        SearchCase{"WashesOverWithoutKelvinWakes", 0, 25, 40, {{5, 2, 3}, 50 + 3 * 33},
                   {std::string("max-prop-wash-dx9 = 40") + kOver + "33."}},
        // One key over, another small: only the one over is named, though the key left at its
        // preset would fit only below it with the first as configured.
        SearchCase{"OneOverOneSmall", 3, 90, 25, {{1, 1, 1}, 100},
                   {std::string("max-circular-waves-dx9 = 90") + kOver + "72."}}),
    [](const ::testing::TestParamInfo<SearchCase>& param) { return std::string(param.param.name); });

TEST(WaveArrayLengthsTest, NegativeLengthsAreRefusedByKeyAndZeroMeansNone)
{
    WavoraTest::LogCapture log;
    EXPECT_TRUE(Wavora::CheckWaveArrayLengthsAreNotNegative(Lengths(0, 1, 25)));
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
    EXPECT_FALSE(Wavora::CheckWaveArrayLengthsAreNotNegative(Lengths(-1, 25, -3)));
    const std::vector<std::string> expected = {
        WavoraTest::Line("max-wake-waves-dx9 = -1 is not an array length; it must be 0 or more."),
        WavoraTest::Line("max-prop-wash-dx9 = -3 is not an array length; it must be 0 or more.")};
    EXPECT_EQ(expected, log.Lines());
}

TEST(WaveArrayLengthsTest, KeysAndValuesComeFromTheConfigurationWithThePresetForAbsentKeys)
{
    Wavora::Configuration::Clear();
    Wavora::Configuration::Set("max-circular-waves-opengl", "8");
    Wavora::Configuration::Set("max-prop-wash-dx11", "31");
    const WaveArrayLengths gl = Wavora::ReadWaveArrayLengths("opengl");
    EXPECT_EQ("max-wake-waves-opengl", gl.keys[0]);
    EXPECT_EQ("max-circular-waves-opengl", gl.keys[1]);
    EXPECT_EQ("max-prop-wash-opengl", gl.keys[2]);
    EXPECT_EQ(25, gl.values[0]);
    EXPECT_EQ(8, gl.values[1]);
    EXPECT_EQ(25, gl.values[2]);
    const WaveArrayLengths dx11 = Wavora::ReadWaveArrayLengths("dx11");
    EXPECT_EQ(31, dx11.values[2]);
    EXPECT_EQ(25, dx11.values[1]);
    Wavora::Configuration::Clear();
}

// The copy of a macro list the effects are compiled from: the three counts replaced, every other
// macro and the order kept, ended by a null pair.
TEST(WaveArrayLengthsTest, MacroListCopiesTakeTheGivenLengths)
{
    struct Macro {
        const char* Name;
        const char* Definition;
    };
    const Macro list[] = {{"DX9", "1"},
                          {"MAX_KELVIN_WAKES", "25"},
                          {"HDR", "1"},
                          {"MAX_CIRCULAR_WAVES", "25"},
                          {"MAX_PROP_WASHES", "25"},
                          {nullptr, nullptr}};
    const int values[] = {7, 300, 1};
    std::string texts[WaveArrayLengths::kCount];
    const std::vector<Macro> copy = Wavora::MacrosWithLengths(list, values, texts);
    ASSERT_EQ(6u, copy.size());
    const char* const expected[][2] = {{"DX9", "1"}, {"MAX_KELVIN_WAKES", "7"}, {"HDR", "1"},
                                       {"MAX_CIRCULAR_WAVES", "300"}, {"MAX_PROP_WASHES", "1"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(expected[i][0], copy[i].Name);
        EXPECT_STREQ(expected[i][1], copy[i].Definition);
    }
    EXPECT_EQ(nullptr, copy[5].Name);
    EXPECT_EQ(nullptr, copy[5].Definition);
    EXPECT_STREQ("25", list[1].Definition) << "the list copied from is left as it was";
}

} // namespace
