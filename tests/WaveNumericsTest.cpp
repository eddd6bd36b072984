// The spectra's numerical helpers against the standard library: the exponential table, the Gamma
// function and its logarithm, and the fast square root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "WaveNumerics.h"

namespace {

TEST(WaveNumerics, FastExpUsesTheTableInsideItsRangeOnly)
{
    EXPECT_EQ(Wavora::FastExp(0.0f), 1.0f);
    EXPECT_EQ(Wavora::FastExp(-0.000005f), std::exp(-0.000005f));
    EXPECT_EQ(Wavora::FastExp(-0.5f), static_cast<float>(std::exp(-0.5)));
    EXPECT_EQ(Wavora::FastExp(-1.5f), std::exp(-1.5f));
    EXPECT_EQ(Wavora::FastExp(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(Wavora::FastExp(-1e30f), 0.0f);
    double worst = 0.0;
    for (float x = -0.99999f; x <= -0.00001f; x += 0.000731f) {
        worst = std::max(worst, std::fabs(Wavora::FastExp(x) / std::exp(static_cast<double>(x)) - 1.0));
    }
    EXPECT_LT(worst, 1.1e-5);
}

TEST(WaveNumerics, GammaAndLogGammaMatchTheStandardLibrary)
{
    for (double x : {0.0005, 0.001, 0.3, 0.5, 1.0, 1.5, 2.0, 3.7, 5.0, 11.99, 12.0, 20.0, 100.0, 171.0}) {
        SCOPED_TRACE(x);
        // Below 0.001 the two-term series is accurate to about x²; from 12 on the result goes
        // through the exponential of the Stirling series.
        const double tolerance = x < 0.001 ? 1e-6 : (x < 12.0 ? 1e-13 : 1e-12);
        EXPECT_NEAR(Wavora::Gamma(x) / std::tgamma(x), 1.0, tolerance);
        EXPECT_NEAR(Wavora::LogGamma(x), std::lgamma(x),
                    tolerance * std::max(1.0, std::fabs(std::lgamma(x))));
    }
    EXPECT_NEAR(Wavora::Gamma(5.0), 24.0, 1e-11);
    EXPECT_EQ(Wavora::Gamma(200.0), 3.4028235e38);
    EXPECT_EQ(Wavora::Gamma(0.0), 0.0);
    EXPECT_EQ(Wavora::Gamma(-2.5), 0.0);
    EXPECT_EQ(Wavora::LogGamma(-1.0), 0.0);
    // Far beyond Gamma's range the logarithm still follows Stirling.
    EXPECT_NEAR(Wavora::LogGamma(1000.0), std::lgamma(1000.0), 1e-9 * std::lgamma(1000.0));
}

TEST(WaveNumerics, FastSquareRootIsExactAtPowersOfFourAndCloseElsewhere)
{
    EXPECT_EQ(Wavora::FastSqrtApproximation(4.0f), 2.0f);
    EXPECT_EQ(Wavora::FastSqrtApproximation(2.0f), 1.5f);
    EXPECT_EQ(Wavora::FastSqrtApproximation(0.25f), 0.5f);
    double worst = 0.0;
    for (float x = 1e-12f; x < 1e12f; x *= 1.37f) {
        worst = std::max(worst, std::fabs(Wavora::FastSqrtApproximation(x) / std::sqrt(x) - 1.0));
    }
    EXPECT_LT(worst, 0.07);

    const bool saved = Wavora::g_fftUseSqrtApproximation;
    Wavora::g_fftUseSqrtApproximation = true;
    EXPECT_EQ(Wavora::SpectrumSqrt(2.0f), 1.5f);
    EXPECT_EQ(Wavora::SpectrumSqrt(0.0f), 0.0f);
    EXPECT_EQ(Wavora::SpectrumSqrt(-3.0f), 0.0f);
    EXPECT_EQ(Wavora::SpectrumSqrt(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    Wavora::g_fftUseSqrtApproximation = false;
    EXPECT_EQ(Wavora::SpectrumSqrt(2.0f), std::sqrt(2.0f));
    EXPECT_EQ(Wavora::SpectrumSqrt(0.0f), 0.0f);
    Wavora::g_fftUseSqrtApproximation = saved;
}

} // namespace
