// The spectra's numerical helpers against the standard library: the exponential table, the Gamma
// function and its logarithm, and the fast square root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

namespace {

TEST(WaveNumerics, SinCosStaysWithinItsBoundEverywhere)
{
    // Against double precision over every octant (both signs, the octant edges, tiny arguments),
    // across the end of the reduced range and beyond it, in arrays of every remainder length.
    std::vector<float> x;
    for (int n = -400; n <= 400; ++n) x.push_back(0.0123f * static_cast<float>(n));
    for (int k = -40; k <= 40; ++k) {
        const float edge = static_cast<float>(k * 0.78539816339744831);
        x.push_back(edge);
        x.push_back(std::nextafter(edge, 1e9f));
        x.push_back(std::nextafter(edge, -1e9f));
    }
    for (float v : {1e-30f, -1e-30f, 1e-7f, 3.0e3f, -5.5e3f, 8191.9f, 8192.0f, -8192.0f, 8192.5f,
                    1.0e5f, -3.3e6f, 1.0e30f}) {
        x.push_back(v);
    }
    for (float v = 100.0f; v < 8192.0f; v = v * 1.37f + 0.1f) x.push_back(v);
    for (std::size_t count : {x.size(), x.size() - 1, x.size() - 2, x.size() - 3}) {
        std::vector<float> sines(count, 7.0f), cosines(count, 7.0f);
        Wavora::SinCos(x.data(), sines.data(), cosines.data(), count);
        double worst = 0.0;
        for (std::size_t n = 0; n < count; ++n) {
            const double v = x[n];
            worst = std::max(worst, std::fabs(sines[n] - std::sin(v)));
            worst = std::max(worst, std::fabs(cosines[n] - std::cos(v)));
            ASSERT_LE(std::fabs(sines[n] - std::sin(v)), 2.4e-7) << "sin " << x[n];
            ASSERT_LE(std::fabs(cosines[n] - std::cos(v)), 2.4e-7) << "cos " << x[n];
        }
        EXPECT_GT(worst, 0.0);
    }

    // A value gives the same bits wherever it lies and whatever lies beside it; the array may
    // be its own output.
    std::vector<float> one(1), oneCos(1), all(x.size()), allCos(x.size());
    Wavora::SinCos(x.data(), all.data(), allCos.data(), x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        Wavora::SinCos(&x[n], one.data(), oneCos.data(), 1);
        ASSERT_EQ(one[0], all[n]) << x[n];
        ASSERT_EQ(oneCos[0], allCos[n]) << x[n];
    }
    std::vector<float> inPlace(x);
    Wavora::SinCos(inPlace.data(), inPlace.data(), allCos.data(), inPlace.size());
    for (std::size_t n = 0; n < x.size(); ++n) ASSERT_EQ(inPlace[n], all[n]) << x[n];

    // Not-a-number stays one.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[5] = {0.5f, nan, 1.0f, 2.0f, 3.0f};
    float s[5], c[5];
    Wavora::SinCos(odd, s, c, 5);
    EXPECT_TRUE(std::isnan(s[1]) && std::isnan(c[1]));
    EXPECT_NEAR(s[0], std::sin(0.5), 2.4e-7);
    EXPECT_NEAR(c[4], std::cos(3.0), 2.4e-7);
}

} // namespace
