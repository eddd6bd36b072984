// The wave spectra against their defining formulas, evaluated here in double precision: the
// Phillips shape and its wind filter, the Pierson-Moskowitz and JONSWAP frequency spectra carried
// onto the wavenumber plane (their integral over all wave vectors is the textbook variance), the
// normalised directional spreading, and the dispersion relation.
#include <gtest/gtest.h>

#include <cmath>

#include "WaveNumerics.h"
#include "WaveEnergyDensity.h"
#include "WavoraTypes.h"

using Wavora::WaveEnergyDensity;

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
const double kG = 9.81;

WaveEnergyDensity::Settings TextbookSettings()
{
    WaveEnergyDensity::Settings s;
    s.phillipsConstant = 0.0081f;
    s.pmConstant = 0.0081f;
    s.jonswapConstant = 0.076f;
    s.reflectionFilter = 0.4f;
    s.precisionLimit = 1e-9f;
    return s;
}

WaveEnergyDensity::Term DeepTerm(double kx, double ky)
{
    const float k = static_cast<float>(std::sqrt(kx * kx + ky * ky));
    return WaveEnergyDensity::MakeTerm(static_cast<float>(kx), static_cast<float>(ky),
                                  WaveEnergyDensity::Dispersion(k, 10000.0f, 0.0f, 9.81f));
}

// Pierson-Moskowitz and JONSWAP frequency spectra, S(w) dw the variance of the band.
double TextbookPM(double alpha, double peak, double w)
{
    return alpha * kG * kG / std::pow(w, 5.0) * std::exp(-1.25 * std::pow(peak / w, 4.0));
}

double TextbookJonswap(double alpha, double peak, double w)
{
    const double sigma = w <= peak ? 0.07 : 0.09;
    const double r = std::exp(-(w - peak) * (w - peak) / (2.0 * sigma * sigma * peak * peak));
    return TextbookPM(alpha, peak, w) * std::pow(3.3, r);
}

// Integral of the spectrum over the wavenumber plane, in polar coordinates (k dk dtheta) on a
// logarithmic radial grid.
double IntegrateOverWavenumbers(const WaveEnergyDensity& spectrum, int type,
                                const WaveEnergyDensity::Parameters& p, double kMin, double kMax)
{
    const int radial = 1200, angular = 360;
    const double step = std::log(kMax / kMin) / radial;
    double sum = 0.0;
    for (int r = 0; r < radial; ++r) {
        const double k = kMin * std::exp((r + 0.5) * step);
        const double dk = k * step;
        for (int a = 0; a < angular; ++a) {
            const double theta = (a + 0.5) * kTwoPi / angular;
            const WaveEnergyDensity::Term t = DeepTerm(k * std::cos(theta), k * std::sin(theta));
            sum += spectrum.Evaluate(type, t, p) * k * dk * (kTwoPi / angular);
        }
    }
    return sum;
}

TEST(WaveEnergyDensity, PhillipsFavoursTheWindAndDampsItsReverse)
{
    WaveEnergyDensity::Settings settings = TextbookSettings();
    WaveEnergyDensity spectrum(settings);
    // waveDirection 0: the wind vector is (sin 0, cos 0) = +y.
    const WaveEnergyDensity::Parameters p = spectrum.MakeParameters(Wavora::FFT_PHILLIPS, 10.0f, 0.0f, 0.0f);
    const double k = 0.05;
    const float downwind = spectrum.Phillips(DeepTerm(0.0, k), p);
    const float upwind = spectrum.Phillips(DeepTerm(0.0, -k), p);
    const float across = spectrum.Phillips(DeepTerm(k, 0.0), p);
    // A exp(-1 / (k L)²) / k^4 cos², L = V² / g, times the tiny-wave damping exp(-k² (L / 1000)²).
    const double L = 100.0 / kG;
    const double expected = 0.0081 * std::exp(-1.0 / (k * k * L * L)) / std::pow(k, 4.0) *
                            std::exp(-k * k * 1e-6 * L * L);
    EXPECT_NEAR(downwind / expected, 1.0, 2e-4);
    EXPECT_FLOAT_EQ(upwind, 0.4f * downwind);
    EXPECT_EQ(across, 0.0f);
    EXPECT_EQ(spectrum.Phillips(DeepTerm(0.0, 0.0), p), 0.0f);

    settings.omnidirectional = true;
    WaveEnergyDensity omni(settings);
    EXPECT_FLOAT_EQ(omni.Phillips(DeepTerm(0.0, -k), p), 0.5f * downwind);
    EXPECT_FLOAT_EQ(omni.Phillips(DeepTerm(0.0, k), p), 0.5f * downwind);
}

TEST(WaveEnergyDensity, DirectionalSpreadingIntegratesToOne)
{
    WaveEnergyDensity spectrum(TextbookSettings());
    // At w = w_p the spreading exponent is s = 11.5 (g / (w_p V))^2.5.
    for (double s : {0.3, 5.0, 17.0, 400.0}) {
        WaveEnergyDensity::Parameters p =
            spectrum.MakeParameters(Wavora::FFT_PIERSON_MOSKOWITZ, 1.0f, 0.0f, 0.0f);
        p.omegaPeak = 1.0f;
        p.windSpeed = 1.0f;
        p.g = static_cast<float>(std::pow(s / 11.5, 0.4));
        p.windAngle = 0.7f;
        WaveEnergyDensity::Term t = {};
        t.omega = 1.0f;
        const int steps = 200000;
        double integral = 0.0;
        double peakAngle = 0.0, peakValue = 0.0;
        for (int n = 0; n < steps; ++n) {
            const double theta = -kPi + (n + 0.5) * kTwoPi / steps;
            t.theta = static_cast<float>(theta);
            const double d = spectrum.DirectionalSpreading(t, p);
            if (d > peakValue) {
                peakValue = d;
                peakAngle = theta;
            }
            integral += d;
        }
        integral *= kTwoPi / steps;
        EXPECT_NEAR(integral, 1.0, 2e-3) << "s = " << s;
        EXPECT_NEAR(peakAngle, 0.7, 1e-3) << "s = " << s;
    }
}

TEST(WaveEnergyDensity, FrequencySpectraReachTheWavenumberPlaneWithTheirTextbookVariance)
{
    WaveEnergyDensity::Settings settings = TextbookSettings();
    for (bool omni : {false, true}) {
        settings.omnidirectional = omni;
        WaveEnergyDensity spectrum(settings);
        SCOPED_TRACE(omni ? "omnidirectional" : "directional");

        // Pierson-Moskowitz: m0 = alpha g² / (5 w_p^4), w_p = 0.855 g / V, so Hs = 4 sqrt(m0).
        for (double wind : {5.0, 10.0, 20.0}) {
            const WaveEnergyDensity::Parameters p = spectrum.MakeParameters(
                Wavora::FFT_PIERSON_MOSKOWITZ, static_cast<float>(wind), 0.0f, 0.4f);
            const double peak = 0.855 * kG / wind;
            EXPECT_NEAR(p.omegaPeak, peak, 1e-6 * peak);
            const double m0 = 0.0081 * kG * kG / (5.0 * std::pow(peak, 4.0));
            const double kPeak = peak * peak / kG;
            const double integral = IntegrateOverWavenumbers(spectrum, Wavora::FFT_PIERSON_MOSKOWITZ,
                                                             p, kPeak / 20.0, kPeak * 400.0);
            EXPECT_NEAR(integral / m0, 1.0, 0.01) << "wind " << wind;
        }

        // JONSWAP: the integral of the textbook frequency spectrum, w_p = 22 (g² / (V F))^(1/3),
        // alpha = 0.076 (V² / (F g))^0.22.
        const double wind = 12.0, fetch = 60000.0;
        const WaveEnergyDensity::Parameters p = spectrum.MakeParameters(
            Wavora::FFT_JONSWAP, static_cast<float>(wind), static_cast<float>(fetch), 1.1f);
        const double peak = 22.0 * std::cbrt(kG * kG / (wind * fetch));
        const double alpha = 0.076 * std::pow(wind * wind / (fetch * kG), 0.22);
        EXPECT_NEAR(p.omegaPeak, peak, 1e-5 * peak);
        EXPECT_NEAR(p.alpha, alpha, 1e-5 * alpha);
        double m0 = 0.0;
        for (int n = 0; n < 400000; ++n) {
            const double w = 0.01 * peak + (n + 0.5) * (40.0 * peak) / 400000;
            m0 += TextbookJonswap(alpha, peak, w) * (40.0 * peak) / 400000;
        }
        const double kPeak = peak * peak / kG;
        const double integral = IntegrateOverWavenumbers(spectrum, Wavora::FFT_JONSWAP, p,
                                                         kPeak / 20.0, kPeak * 400.0);
        EXPECT_NEAR(integral / m0, 1.0, 0.01);
    }
}

TEST(WaveEnergyDensity, PointValuesFollowTheFrequencySpectrumTimesSpreadingAndJacobian)
{
    WaveEnergyDensity::Settings settings = TextbookSettings();
    settings.omnidirectional = true;
    WaveEnergyDensity spectrum(settings);
    const double wind = 10.0;
    const WaveEnergyDensity::Parameters p =
        spectrum.MakeParameters(Wavora::FFT_PIERSON_MOSKOWITZ, static_cast<float>(wind), 0.0f, 0.0f);
    const double peak = 0.855 * kG / wind;
    for (double k : {0.03, 0.07, 0.2, 1.0}) {
        const double w = std::sqrt(kG * k);
        // F(k) k dk dtheta = S(w) dw D dtheta with dw / dk = g / (2 w), D = 1 / (2 pi) here.
        const double expected = TextbookPM(0.0081, peak, w) * (kG / (2.0 * w)) / k / kTwoPi;
        const double value = spectrum.Evaluate(Wavora::FFT_PIERSON_MOSKOWITZ, DeepTerm(k, 0.0), p);
        EXPECT_NEAR(value / expected, 1.0, 1e-3) << "k " << k;
    }
}

TEST(WaveEnergyDensity, FloorsFollowTheWindSoACalmerWindIsAlwaysCalmer)
{
    WaveEnergyDensity spectrum(TextbookSettings());
    // A wave far shorter than the peak, where the shapes are far below their floors.
    for (int type : {Wavora::FFT_PIERSON_MOSKOWITZ, Wavora::FFT_JONSWAP}) {
        SCOPED_TRACE(type);
        double previous = 0.0;
        for (double wind : {0.5, 1.0, 2.0, 3.0, 5.0, 8.0, 13.0, 21.0}) {
            const WaveEnergyDensity::Parameters p = spectrum.MakeParameters(
                type, static_cast<float>(wind), 20000.0f, 0.0f);
            // Long waves: their frequency is far below the peak of every wind here.
            const double value = spectrum.Evaluate(type, DeepTerm(0.0, 0.002), p);
            EXPECT_GT(value, previous) << "wind " << wind;
            previous = value;
            // The floor stays a tiny fraction of the peak level.
            const double level = p.alpha * p.g * p.g / std::pow(p.omegaPeak, 5.0);
            const double jacobian = DeepTerm(0.0, 0.002).jacobian;
            EXPECT_LT(value, 2e-9 * level * jacobian) << "wind " << wind;
        }
    }
}

TEST(WaveEnergyDensity, NoWindNoOriginAndNoUnknownTypeGiveNothing)
{
    WaveEnergyDensity spectrum(TextbookSettings());
    const WaveEnergyDensity::Term t = DeepTerm(0.05, 0.02);
    const WaveEnergyDensity::Term origin = DeepTerm(0.0, 0.0);
    EXPECT_EQ(origin.k2, 0.0f);
    EXPECT_TRUE(std::isinf(origin.jacobian));
    for (int type : {Wavora::FFT_PHILLIPS, Wavora::FFT_PIERSON_MOSKOWITZ, Wavora::FFT_JONSWAP}) {
        SCOPED_TRACE(type);
        const WaveEnergyDensity::Parameters calm = spectrum.MakeParameters(type, 0.0f, 1000.0f, 0.0f);
        EXPECT_EQ(spectrum.Evaluate(type, t, calm), 0.0f);
        const WaveEnergyDensity::Parameters windy = spectrum.MakeParameters(type, 10.0f, 1000.0f, 0.0f);
        EXPECT_EQ(spectrum.Evaluate(type, origin, windy), 0.0f);
        EXPECT_GT(spectrum.Evaluate(type, DeepTerm(0.0, 0.1), windy), 0.0f);
        // A frequency quantised to 0 carries no wave either.
        WaveEnergyDensity::Term still = t;
        still.omega = 0.0f;
        still.omega5 = 0.0f;
        EXPECT_TRUE(std::isfinite(spectrum.Evaluate(type, still, windy)));
    }
    const WaveEnergyDensity::Parameters p = spectrum.MakeParameters(Wavora::GERSTNER, 10.0f, 0.0f, 0.0f);
    EXPECT_EQ(spectrum.Evaluate(Wavora::GERSTNER, t, p), 0.0f);
}

TEST(WaveEnergyDensity, DispersionFollowsDepthAndLoopPeriod)
{
    for (double k : {0.001, 0.05, 1.0, 10.0}) {
        for (double depth : {0.5, 1.0, 3.0, 1000.0}) {
            const double d = std::max(depth, 1.0);
            const double expected = std::sqrt(kG * k * std::tanh(k * d));
            const float omega = WaveEnergyDensity::Dispersion(static_cast<float>(k),
                                                         static_cast<float>(depth), 0.0f, 9.81f);
            EXPECT_NEAR(omega, expected, 1e-5 * expected) << k << " " << depth;
        }
    }
    // g / world units: world units 2 halves g.
    EXPECT_NEAR(WaveEnergyDensity::Dispersion(0.5f, 1000.0f, 0.0f, 4.905f), std::sqrt(4.905 * 0.5), 1e-5);
    // A loop period of 10 s: whole multiples of 2 pi / 10, rounded down.
    const float looped = WaveEnergyDensity::Dispersion(0.3f, 1000.0f, 10.0f, 9.81f);
    const double cycles = looped * 10.0 / kTwoPi;
    EXPECT_NEAR(cycles, std::round(cycles), 1e-4);
    EXPECT_LE(looped, std::sqrt(9.81 * 0.3));
    EXPECT_GT(looped, std::sqrt(9.81 * 0.3) - kTwoPi / 10.0);
}

} // namespace
