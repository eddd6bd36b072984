// Swell cells of the initial spectrum: where a swell lands on the centred grid, its value, and the
// swells that are dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "WaveNumerics.h"
#include "SwellBins.h"

namespace {

TEST(SwellBins, BinsAreKeptOnlyInsideTheGrid)
{
    const bool saved = Wavora::g_fftUseSqrtApproximation;
    Wavora::g_fftUseSqrtApproximation = false;
    // 16 rows over 128 along y, 32 columns over 512 along x.
    const int N = 16, M = 32;
    const float sizeX = 512.0f, sizeY = 128.0f;
    const float value = std::sqrt(2.0f) / (2.0f * std::sqrt(3.1415927f));

    struct Case {
        float wavelength, direction;
        bool kept;
        int row, column;
    } cases[] = {
        {32.0f, 0.0f, true, 8 + 4, 16},            // along +y: 128 / 32 = 4 rows up
        {32.0f, 1.5707964f, true, 8, 16 + 16},     // along +x: 512 / 32 = 16 columns right
        {32.0f, 3.1415927f, true, 8 - 4, 16},      // along -y
        {8.0f, 0.0f, false, 0, 0},                 // 16 rows: beyond N / 2 = 8
        {16.0f, 0.0f, true, 16, 16},               // exactly N / 2 rows: on the bound, kept
        {15.0f, 1.5707964f, false, 0, 0},          // 34 columns: beyond M / 2
        {0.0f, 0.0f, false, 0, 0},
        {-64.0f, 0.0f, false, 0, 0},
        {1e-30f, 0.0f, false, 0, 0},               // cycles overflow an int
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, false, 0, 0},
        {std::numeric_limits<float>::infinity(), 0.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wavelength);
        Wavora::SwellBins bins;
        EXPECT_EQ(bins.Add(2.0f, c.wavelength, c.direction, N, M, sizeX, sizeY), c.kept);
        ASSERT_EQ(bins.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        EXPECT_EQ(bins[0].row, c.row);
        EXPECT_EQ(bins[0].column, c.column);
        EXPECT_FLOAT_EQ(bins[0].value, value);
    }

    Wavora::SwellBins bins;
    EXPECT_FALSE(bins.Add(-1.0f, 32.0f, 0.0f, N, M, sizeX, sizeY));
    EXPECT_FALSE(bins.Add(std::numeric_limits<float>::quiet_NaN(), 32.0f, 0.0f, N, M, sizeX, sizeY));
    EXPECT_FALSE(bins.Add(1.0f, 32.0f, std::numeric_limits<float>::infinity(), N, M, sizeX, sizeY));
    EXPECT_TRUE(bins.empty());
    EXPECT_TRUE(bins.Add(0.0f, 32.0f, 0.0f, N, M, sizeX, sizeY));
    EXPECT_EQ(bins[0].value, 0.0f);
    bins.Clear();
    EXPECT_TRUE(bins.empty());
    Wavora::g_fftUseSqrtApproximation = saved;
}

} // namespace
