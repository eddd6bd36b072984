// Physical validation of the FFT water model on the CPU back end: dispersion, a real height field
// from a Hermitian spectrum, Parseval's identity, agreement of the uploaded buffers with a direct
// evaluation of the spectral sums, swells as plane waves, and the scaling laws of the
// Pierson-Moskowitz and JONSWAP spectra. Every expectation is computed here independently of the
// model's own formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FFTWaterModelFixture.h"
#include "LogCapture.h"

using Wavora::FFTWaterModel;
using WavoraTest::DirectField;
using WavoraTest::FFTWaterModelProbe;
using WavoraTest::Sea;
using WavoraTest::SeaOptions;

namespace {

const double kTwoPi = 6.283185307179586;

std::string GridConfig(int n, int m, double sizeX, double sizeY)
{
    std::ostringstream out;
    out << "fft-grid-dimension-x = " << n << "\n"
        << "fft-grid-dimension-y = " << m << "\n"
        << "fft-grid-size-x = " << sizeX << "\n"
        << "fft-grid-size-y = " << sizeY << "\n"
        << "fft-use-sqrt-approximation = no\n";
    return out.str();
}

double Rms(const float* field, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t n = 0; n < count; ++n) sum += static_cast<double>(field[n]) * field[n];
    return std::sqrt(sum / static_cast<double>(count));
}

// Zeroes the Nyquist row and column of H0 (rows 0 and N, columns 0 and M): the remaining spectrum
// then pairs every cell with its -k partner inside the transform, so the evolved spectrum is
// Hermitian.
void ZeroNyquist(FFTWaterModelProbe& model)
{
    const int N = model.N();
    const int M = model.M();
    for (int i = 0; i <= N; ++i) {
        for (int j = 0; j <= M; ++j) {
            if (i == 0 || i == N || j == 0 || j == M) model.H0(i, j) = FFTWaterModel::Complex{0, 0};
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Dispersion: a single-mode H0 evolves with phase w(k) t, w = sqrt(g |k| tanh(|k| d)),
// g = 9.81 / world units.

struct DispersionCase {
    int n, m;
    double sizeX, sizeY; // configured (metres)
    double worldUnits;
    double depth;        // configured "fft-depth" (metres)
    int row, column;     // the excited cell
};

class Dispersion : public ::testing::TestWithParam<DispersionCase> {};

TEST_P(Dispersion, SingleModeEvolvesWithTheDispersionRelation)
{
    const DispersionCase& c = GetParam();
    SeaOptions options;
    options.windSpeed = 0.0; // no wind: H0 stays empty until the test writes its mode
    std::ostringstream config;
    config << GridConfig(c.n, c.m, c.sizeX, c.sizeY) << "fft-depth = " << c.depth << "\n";
    options.config = config.str();
    options.worldUnits = c.worldUnits;
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(0.0));

    const FFTWaterModel::Complex amplitude = {0.3f, -0.2f};
    model.ClearH0();
    model.H0(c.row, c.column) = amplitude;

    // Independent expectation, everything in world units.
    const double sizeX = c.sizeX / c.worldUnits;
    const double sizeY = c.sizeY / c.worldUnits;
    const double kx = kTwoPi * (c.column - c.m / 2) / sizeX;
    const double ky = kTwoPi * (c.row - c.n / 2) / sizeY;
    const double k = std::sqrt(kx * kx + ky * ky);
    const double g = 9.81 / c.worldUnits;
    const double d = std::max(c.depth / c.worldUnits, 1.0);
    const double omega = std::sqrt(g * k * std::tanh(k * d));
    const std::complex<double> a(amplitude.re, amplitude.im);

    for (double t : {0.7, 3.1, 12.9}) {
        ASSERT_TRUE(model.UpdateSimulation(t));
        double worst = 0.0;
        for (int i = 0; i < c.n; ++i) {
            for (int j = 0; j < c.m; ++j) {
                const double x = j * sizeX / c.m;
                const double y = i * sizeY / c.n;
                const double phase = kx * x + ky * y + omega * t;
                const double expected =
                    2.0 * (a * std::complex<double>(std::cos(phase), std::sin(phase))).real();
                worst = std::max(worst, std::fabs(model.Disp(i, j, 2) - expected));
            }
        }
        EXPECT_LT(worst, 2e-4 * 2.0 * std::abs(a)) << "t = " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Dispersion,
    ::testing::Values(DispersionCase{32, 32, 256.0, 256.0, 1.0, 1000.0, 19, 13},   // deep water
                      DispersionCase{32, 32, 256.0, 256.0, 1.0, 5.0, 16, 20},      // shallow
                      DispersionCase{32, 32, 256.0, 256.0, 2.0, 1000.0, 13, 18},   // world units 2
                      DispersionCase{16, 32, 128.0, 512.0, 1.0, 1000.0, 5, 21},    // N != M
                      DispersionCase{32, 16, 512.0, 128.0, 0.5, 3.0, 23, 6}));     // both

// ---------------------------------------------------------------------------------------------
// A Hermitian spectrum gives a real height field; Parseval's identity holds for every field.

struct GridCase {
    int n, m;
    double sizeX, sizeY;
};

class HermitianSea : public ::testing::TestWithParam<GridCase> {
protected:
    void SetUp() override
    {
        const GridCase& c = GetParam();
        SeaOptions options;
        options.windSpeed = 6.0;
        options.windDirection = 0.4;
        options.config = GridConfig(c.n, c.m, c.sizeX, c.sizeY);
        sea.reset(new Sea(options));
        ASSERT_TRUE(sea->initialized);
        ASSERT_TRUE(sea->model->UpdateSimulation(0.0));
        ZeroNyquist(*sea->model);
        ASSERT_TRUE(sea->model->UpdateSimulation(2.3));
    }

    std::unique_ptr<Sea> sea;
};

TEST_P(HermitianSea, EvolvedSpectrumIsHermitianAndItsTransformIsReal)
{
    FFTWaterModelProbe& model = *sea->model;
    const int N = model.N();
    const int M = model.M();

    for (int i = 1; i < N; ++i) {
        for (int j = 1; j < M; ++j) {
            const FFTWaterModel::Complex a = model.Ht(i, j);
            const FFTWaterModel::Complex b = model.Ht(N - i, M - j);
            ASSERT_EQ(a.re, b.re) << i << "," << j;
            ASSERT_EQ(a.im, -b.im) << i << "," << j;
        }
    }

    // The inverse transform of the centred spectrum, evaluated directly in double: keep both
    // parts. The imaginary part must vanish; the real part is what the model stored.
    const std::size_t texels = static_cast<std::size_t>(N) * M;
    const double rms = Rms(model.heightField, texels);
    ASSERT_GT(rms, 0.0);
    double worstImaginary = 0.0;
    double worstReal = 0.0;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < M; ++x) {
            std::complex<double> sum(0.0, 0.0);
            for (int i = 0; i < N; ++i) {
                for (int j = 0; j < M; ++j) {
                    const FFTWaterModel::Complex h = model.Ht(i, j);
                    const double phase =
                        kTwoPi * (static_cast<double>((j - M / 2) * x) / M +
                                  static_cast<double>((i - N / 2) * y) / N);
                    sum += std::complex<double>(h.re, h.im) *
                           std::complex<double>(std::cos(phase), std::sin(phase));
                }
            }
            worstImaginary = std::max(worstImaginary, std::fabs(sum.imag()));
            worstReal = std::max(worstReal,
                                 std::fabs(sum.real() - model.heightField[y * M + x]));
        }
    }
    EXPECT_LT(worstImaginary, 1e-6 * rms);
    EXPECT_LT(worstReal, 1e-5 * rms);
}

TEST_P(HermitianSea, ParsevalHoldsForHeightSlopesAndDisplacements)
{
    FFTWaterModelProbe& model = *sea->model;
    const int N = model.N();
    const int M = model.M();
    const std::size_t texels = static_cast<std::size_t>(N) * M;

    double energy = 0.0, energySlopeX = 0.0, energySlopeY = 0.0, energyDispX = 0.0,
           energyDispY = 0.0;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) {
            const double kx = kTwoPi * (j - M / 2) / model.sizeX;
            const double ky = kTwoPi * (i - N / 2) / model.sizeY;
            const double k2 = kx * kx + ky * ky;
            const FFTWaterModel::Complex h = model.Ht(i, j);
            const double e = static_cast<double>(h.re) * h.re + static_cast<double>(h.im) * h.im;
            energy += e;
            energySlopeX += kx * kx * e;
            energySlopeY += ky * ky * e;
            if (k2 > 0.0) {
                energyDispX += kx * kx / k2 * e;
                energyDispY += ky * ky / k2 * e;
            }
        }
    }

    const auto variance = [texels](const float* field) {
        double sum = 0.0;
        for (std::size_t n = 0; n < texels; ++n) sum += static_cast<double>(field[n]) * field[n];
        return sum / static_cast<double>(texels);
    };
    EXPECT_NEAR(variance(model.heightField), energy, 1e-5 * energy);
    EXPECT_NEAR(variance(model.slopeFieldX), energySlopeX, 1e-5 * energySlopeX);
    EXPECT_NEAR(variance(model.slopeFieldY), energySlopeY, 1e-5 * energySlopeY);
    EXPECT_NEAR(variance(model.displacementFieldX), energyDispX, 1e-5 * energyDispX);
    EXPECT_NEAR(variance(model.displacementFieldY), energyDispY, 1e-5 * energyDispY);
}

INSTANTIATE_TEST_SUITE_P(Grids, HermitianSea,
                         ::testing::Values(GridCase{16, 16, 200.0, 200.0},
                                           GridCase{16, 32, 150.0, 400.0},
                                           GridCase{32, 16, 300.0, 120.0}));

// ---------------------------------------------------------------------------------------------
// The uploaded buffers agree with a direct evaluation of the displacement and slope sums.

class DirectSums : public ::testing::TestWithParam<GridCase> {};

TEST_P(DirectSums, BuffersMatchTheSpectralSums)
{
    const GridCase& c = GetParam();
    SeaOptions options;
    options.windSpeed = 9.0;
    options.windDirection = -1.1;
    options.config = GridConfig(c.n, c.m, c.sizeX, c.sizeY) + "fft-choppiness = 0.7\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(4.25));

    const int N = model.N();
    const int M = model.M();
    const double rms = Rms(model.heightField, static_cast<std::size_t>(N) * M);
    ASSERT_GT(rms, 0.0);
    double slopeScale = 0.0;
    for (int n = 0; n < N * M; ++n) {
        slopeScale = std::max(slopeScale, static_cast<double>(std::fabs(model.slopeFieldX[n])));
    }

    const int points[][2] = {{0, 0}, {1, M - 1}, {N / 2, M / 2}, {N - 1, 3}, {N / 3, M - 2}};
    for (const auto& p : points) {
        const int i = p[0];
        const int j = p[1];
        const double x = static_cast<double>(j) * model.sizeX / M;
        const double y = static_cast<double>(i) * model.sizeY / N;
        SCOPED_TRACE(::testing::Message() << "texel " << i << "," << j);
        EXPECT_NEAR(model.Disp(i, j, 2), DirectField(model, WavoraTest::FIELD_HEIGHT, x, y),
                    1e-5 * rms);
        EXPECT_NEAR(model.Disp(i, j, 0), 0.7 * DirectField(model, WavoraTest::FIELD_DISP_X, x, y),
                    1e-5 * rms);
        EXPECT_NEAR(model.Disp(i, j, 1), 0.7 * DirectField(model, WavoraTest::FIELD_DISP_Y, x, y),
                    1e-5 * rms);
        EXPECT_NEAR(model.SlopeFoam(i, j, 0), DirectField(model, WavoraTest::FIELD_SLOPE_X, x, y),
                    1e-5 * slopeScale);
        EXPECT_NEAR(model.SlopeFoam(i, j, 1), DirectField(model, WavoraTest::FIELD_SLOPE_Y, x, y),
                    1e-5 * slopeScale);
    }

    // The slope really is the derivative of the height: a centred difference of the direct sum.
    const double x0 = 0.37 * model.sizeX;
    const double y0 = 0.81 * model.sizeY;
    const double step = 1e-3;
    const double dhdx = (DirectField(model, WavoraTest::FIELD_HEIGHT, x0 + step, y0) -
                         DirectField(model, WavoraTest::FIELD_HEIGHT, x0 - step, y0)) /
                        (2.0 * step);
    EXPECT_NEAR(DirectField(model, WavoraTest::FIELD_SLOPE_X, x0, y0), dhdx, 1e-4 * slopeScale);
}

INSTANTIATE_TEST_SUITE_P(Grids, DirectSums,
                         ::testing::Values(GridCase{16, 16, 128.0, 128.0},
                                           GridCase{8, 32, 64.0, 256.0},
                                           GridCase{32, 8, 256.0, 100.0}));

// ---------------------------------------------------------------------------------------------
// A swell is a plane wave of height sqrt(H / pi) travelling against its direction vector.

TEST(Swell, IsAPlaneWaveOfTheGivenWavelengthAndHeight)
{
    struct Case {
        float direction;
        double kxCycles, kyCycles; // expected cycles over the patch along x and y
    } cases[] = {{0.0f, 0.0, 8.0}, {1.5707964f, 8.0, 0.0}, {3.1415927f, 0.0, -8.0}};

    for (const Case& c : cases) {
        SeaOptions options;
        options.windSpeed = 0.0;
        options.config = GridConfig(32, 64, 512.0, 256.0);
        options.initialize = false;
        Sea sea(options);
        // 64 m: 8 cycles over the 512 m along x and 4 over the 256 m along y; direction 0 points
        // along +y (rows), pi / 2 along +x (columns).
        Wavora::SwellDescription swell;
        swell.wavelength = c.direction == 0.0f || c.direction > 3.0f ? 32.0f : 64.0f;
        swell.height = 2.0f;
        swell.direction = c.direction;
        sea.env->AddSwell(swell);
        ASSERT_TRUE(sea.model->Initialize(nullptr, nullptr, true, false));
        FFTWaterModelProbe& model = *sea.model;

        const double t = 5.5;
        ASSERT_TRUE(model.UpdateSimulation(t));
        ASSERT_EQ(model.swellBins.size(), 1u);

        const double kx = kTwoPi * c.kxCycles / 512.0;
        const double ky = kTwoPi * c.kyCycles / 256.0;
        const double k = std::sqrt(kx * kx + ky * ky);
        const double omega = std::sqrt(9.81 * k * std::tanh(k * 1000.0));
        const double amplitude = std::sqrt(2.0 / 3.141592653589793);
        double worst = 0.0;
        for (int i = 0; i < 32; ++i) {
            for (int j = 0; j < 64; ++j) {
                const double x = j * 512.0 / 64;
                const double y = i * 256.0 / 32;
                const double expected =
                    amplitude * std::cos(kx * x + ky * y + omega * t + 3.141592653589793 / 4.0);
                worst = std::max(worst, std::fabs(model.Disp(i, j, 2) - expected));
            }
        }
        EXPECT_LT(worst, 1e-4 * amplitude) << "direction " << c.direction;
    }
}

// ---------------------------------------------------------------------------------------------
// Spectral laws. The grid (512 x 512 over 1024 m) resolves both peaks by a dozen cells or more and
// reaches five times the higher peak wavenumber. The spectrum of each cell is read back from H0
// and its Gaussian pair, S = 2 |H0|² / |gaussian|² (exact with the plain square root).

struct SpectrumSummary {
    double hs = 0.0;         // significant wave height, 4 sqrt(variance)
    double peakK = 0.0;      // peak of the omnidirectional wavenumber spectrum
    double peakedness = 0.0; // Goda's peakedness parameter Qp
};

SpectrumSummary Summarise(Wavora::WaterModelType type, double windSpeed, double fetch)
{
    SeaOptions options;
    options.type = type;
    options.windSpeed = windSpeed;
    options.windDirection = 0.3;
    options.fetch = fetch;
    options.config = GridConfig(512, 512, 1024.0, 1024.0) +
                     "fft-enable-choppiness = no\nfft-exact-normals = no\ndo-foam = no\n";
    Sea sea(options);
    SpectrumSummary summary;
    if (!sea.initialized || !sea.model->UpdateSimulation(0.0)) return summary;
    FFTWaterModelProbe& model = *sea.model;

    const int N = model.N();
    const int M = model.M();
    const double dk = kTwoPi / 1024.0;
    // Energy per wavenumber annulus, taken as the mean over the annulus' cells times its
    // circumference in cells: the raw cell count of a small annulus scatters by several percent.
    std::vector<double> sums(static_cast<std::size_t>(N), 0.0);
    std::vector<int> counts(static_cast<std::size_t>(N), 0);
    double total = 0.0;
    for (int i = 0; i <= N; ++i) {
        for (int j = 0; j <= M; ++j) {
            const FFTWaterModel::Complex h = model.H0(i, j);
            const FFTWaterModel::Complex g = model.gaussians[i * (M + 1) + j];
            const double g2 = static_cast<double>(g.re) * g.re + static_cast<double>(g.im) * g.im;
            const double S = 2.0 * (static_cast<double>(h.re) * h.re +
                                    static_cast<double>(h.im) * h.im) / g2;
            const double kx = dk * (j - M / 2);
            const double ky = dk * (i - N / 2);
            const std::size_t b = static_cast<std::size_t>(std::lround(std::sqrt(kx * kx + ky * ky) / dk));
            if (b < sums.size()) {
                sums[b] += S;
                ++counts[b];
            }
            total += S;
        }
    }
    std::vector<double> bins(sums.size(), 0.0);
    for (std::size_t b = 1; b < bins.size(); ++b) {
        if (counts[b] > 0) bins[b] = sums[b] / counts[b] * kTwoPi * static_cast<double>(b);
    }

    // Each cell's energy is S for k and again for its partner's share of the real field.
    summary.hs = 4.0 * std::sqrt(2.0 * total);

    std::size_t best = 1;
    for (std::size_t b = 1; b + 1 < bins.size(); ++b) {
        if (bins[b] > bins[best]) best = b;
    }
    const double left = bins[best - 1], mid = bins[best], right = bins[best + 1];
    const double offset = 0.5 * (left - right) / (left - 2.0 * mid + right);
    summary.peakK = (static_cast<double>(best) + offset) * dk;

    // Qp = 2 / m0² * integral of w S(w)² dw; with deep water, w² = g k and dw = g / (2w) dk, so
    // over wavenumber bins of width dk holding energy e_b it is (4 / dk) sum k_b e_b² / (sum e)².
    double binned = 0.0, weighted = 0.0;
    for (std::size_t b = 0; b < bins.size(); ++b) {
        binned += bins[b];
        weighted += (static_cast<double>(b) * dk) * bins[b] * bins[b];
    }
    summary.peakedness = 4.0 / dk * weighted / (binned * binned);
    return summary;
}

TEST(SpectrumLaws, PiersonMoskowitzDoubledWindQuadruplesHsAndQuartersThePeakWavenumber)
{
    const SpectrumSummary slow = Summarise(Wavora::FFT_PIERSON_MOSKOWITZ, 5.0, 0.0);
    const SpectrumSummary fast = Summarise(Wavora::FFT_PIERSON_MOSKOWITZ, 10.0, 0.0);
    ASSERT_GT(slow.hs, 0.0);
    ASSERT_GT(fast.peakK, 0.0);

    EXPECT_NEAR(fast.hs / slow.hs, 4.0, 0.25);
    // A quarter of the wavenumber is half the deep-water frequency.
    EXPECT_NEAR(slow.peakK / fast.peakK, 4.0, 0.35);
    EXPECT_NEAR(std::sqrt(slow.peakK / fast.peakK), 2.0, 0.09);
    // The fully developed sea has Goda's peakedness of about 2.
    EXPECT_NEAR(fast.peakedness, 2.0, 0.3);
}

TEST(SpectrumLaws, JonswapPeaksMoreSharplyAndLongerFetchLowersItsPeakFrequency)
{
    const double wind = 10.0;
    const SpectrumSummary pm = Summarise(Wavora::FFT_PIERSON_MOSKOWITZ, wind, 20000.0);
    const SpectrumSummary shortFetch = Summarise(Wavora::FFT_JONSWAP, wind, 20000.0);
    const SpectrumSummary longFetch = Summarise(Wavora::FFT_JONSWAP, wind, 160000.0);
    ASSERT_GT(pm.peakedness, 0.0);
    ASSERT_GT(shortFetch.peakK, 0.0);
    ASSERT_GT(longFetch.peakK, 0.0);

    // The peak enhancement concentrates the energy around the peak.
    EXPECT_GT(shortFetch.peakedness, 1.3 * pm.peakedness);
    EXPECT_GT(longFetch.peakedness, 1.3 * pm.peakedness);

    // w_p falls as F^(-1/3): eight times the fetch halves the peak frequency (a quarter of the
    // wavenumber).
    EXPECT_LT(longFetch.peakK, shortFetch.peakK);
    EXPECT_NEAR(std::sqrt(shortFetch.peakK / longFetch.peakK), 2.0, 0.12);
}

// ---------------------------------------------------------------------------------------------
// Absolute scale. The spectra are evaluated here in double precision from their defining formulas
// (deep-water dispersion, the cos^2s spreading normalised with std::lgamma, the wavenumber
// jacobian); nothing is taken from the model but its configured constants. Each cell's spectrum is
// read back from H0 and its Gaussian pair, and the height field of the default patch (128 x 128
// cells over 1024 m) must carry the variance sum over k of (F(k) + F(-k)) dk² / 2 that the H0
// amplitude sqrt(F dk² / 4) per Gaussian component, the evolution and the unnormalised transform
// imply: the integral of the variance density F over the grid's wave vectors.

struct ScaleCase {
    Wavora::WaterModelType type;
    double windSpeed;
    double fetch;
    const char* name;
};

class FFTWaterModelScale : public ::testing::TestWithParam<ScaleCase> {};

// Reference spectrum S(kx, ky) in double precision, depth 1000 m, world units 1.
double ReferenceSpectrum(const ScaleCase& c, const FFTWaterModelProbe& model, double direction,
                         double kx, double ky)
{
    const double pi = 3.141592653589793;
    const double g = 9.81;
    const double k2 = kx * kx + ky * ky;
    if (k2 == 0.0) return 0.0;
    const double k = std::sqrt(k2);
    const double V = c.windSpeed;

    if (c.type == Wavora::FFT_PHILLIPS) {
        const double cosine = (kx * std::sin(direction) + ky * std::cos(direction)) / k;
        const double L = V * V / g;
        const double l = 0.001 * L;
        const double against = cosine < 0.0 ? model.reflectionFilter : 1.0;
        return model.phillipsConstant * std::exp(-1.0 / (k2 * L * L)) * cosine * cosine /
               (k2 * k2) * std::exp(-k2 * l * l) * against;
    }

    const double omega = std::sqrt(g * k * std::tanh(k * 1000.0));
    // S(kx, ky) dkx dky = S(w) D(theta) dw dtheta: dw / dk = g / (2 w) in deep water, and
    // dkx dky = k dk dtheta.
    const double jacobian = 0.5 * std::sqrt(g / k) / k;
    const bool fetchLimited = c.type == Wavora::FFT_JONSWAP && c.fetch > 0.0;
    const double peak = fetchLimited ? 22.0 * std::cbrt(g * g / (V * c.fetch)) : 0.855 * g / V;
    const double alpha = fetchLimited
                             ? model.jonswapConstant * std::pow(V * V / (c.fetch * g), 0.22)
                             : model.pmConstant;
    double S = alpha * g * g / std::pow(omega, 5.0) * std::exp(-1.25 * std::pow(peak / omega, 4.0));
    // The frequency spectrum has a floor relative to its peak level alpha g² / w_p^5: 1e-9 for
    // Pierson-Moskowitz, the precision limit for JONSWAP (whose spreading is floored at the
    // precision limit itself).
    const double relativeFloor = c.type == Wavora::FFT_JONSWAP ? model.precisionLimit : 1e-9;
    const double floor = relativeFloor * alpha * g * g / std::pow(peak, 5.0);
    if (fetchLimited) {
        const double sigma = omega <= peak ? 0.07 : 0.09;
        S *= std::pow(3.3, std::exp(-(omega - peak) * (omega - peak) /
                                    (2.0 * sigma * sigma * peak * peak)));
    }
    S = std::max(S, floor);
    // cos^2s((theta - theta_wind) / 2) with its normalisation Gamma(s + 1) / (2 sqrt(pi)
    // Gamma(s + 1/2)), theta = atan2(-ky, kx). It is centred on theta_wind = direction - pi / 2,
    // the wave vector (sin direction, cos direction): the Phillips wind vector.
    const double s = 11.5 * std::pow(g / (peak * V), 2.5) *
                     std::pow(omega / peak, omega <= peak ? 5.0 : -2.5);
    double delta = std::atan2(-ky, kx) - (direction - pi / 2.0);
    delta = std::remainder(delta, 2.0 * pi);
    double spread = std::pow(std::cos(delta / 2.0), 2.0 * s) *
                    std::exp(std::lgamma(s + 1.0) - std::lgamma(s + 0.5)) / (2.0 * std::sqrt(pi));
    if (c.type == Wavora::FFT_JONSWAP) spread = std::max(spread, relativeFloor);
    return S * spread * jacobian;
}

TEST_P(FFTWaterModelScale, SpectrumAndHeightVarianceMatchAnIndependentEvaluation)
{
    const ScaleCase& c = GetParam();
    const double direction = 0.3;
    SeaOptions options;
    options.type = c.type;
    options.windSpeed = c.windSpeed;
    options.windDirection = direction;
    options.fetch = c.fetch;
    options.config = GridConfig(128, 128, 1024.0, 1024.0) +
                     "fft-enable-choppiness = no\nfft-exact-normals = no\ndo-foam = no\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    // The spectra follow the model's wave direction (the ocean derives it from the wind).
    model.waveDirection = static_cast<float>(direction);
    ASSERT_TRUE(model.UpdateSimulation(0.0));

    const int N = model.N();
    const int M = model.M();
    const double dk = kTwoPi / 1024.0;
    const double cell = dk * dk / 2.0;
    const auto reference = [&](int i, int j) {
        return ReferenceSpectrum(c, model, direction, dk * (j - M / 2), dk * (i - N / 2)) * cell;
    };

    // Each cell: |H0|² = F dk² / 2 |gaussian|² / 2.
    double largest = 0.0;
    for (int i = 0; i <= N; ++i) {
        for (int j = 0; j <= M; ++j) largest = std::max(largest, reference(i, j));
    }
    ASSERT_GT(largest, 0.0);
    int compared = 0;
    double worst = 0.0;
    for (int i = 0; i <= N; ++i) {
        for (int j = 0; j <= M; ++j) {
            const double expected = reference(i, j);
            if (expected < 1e-4 * largest) continue;
            const FFTWaterModel::Complex h = model.H0(i, j);
            const FFTWaterModel::Complex g = model.gaussians[i * (M + 1) + j];
            const double g2 = static_cast<double>(g.re) * g.re + static_cast<double>(g.im) * g.im;
            const double S = 2.0 * (static_cast<double>(h.re) * h.re +
                                    static_cast<double>(h.im) * h.im) / g2;
            worst = std::max(worst, std::fabs(S / expected - 1.0));
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);
    EXPECT_LT(worst, 5e-4) << "largest relative deviation of S over " << compared << " cells";

    // The height field: its variance, averaged over time (the cross terms of k and -k oscillate),
    // is the ensemble variance of this draw of Gaussians; the draw itself lies within a few
    // percent of the expectation.
    double expectedVariance = 0.0;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) {
            const double kx = dk * (j - M / 2);
            const double ky = dk * (i - N / 2);
            expectedVariance += (ReferenceSpectrum(c, model, direction, kx, ky) +
                                 ReferenceSpectrum(c, model, direction, -kx, -ky)) * cell;
        }
    }
    const std::size_t texels = static_cast<std::size_t>(N) * M;
    double variance = 0.0;
    const int frames = 12;
    for (int f = 0; f < frames; ++f) {
        ASSERT_TRUE(model.UpdateSimulation(0.5 + 5.0 * f));
        const double rms = Rms(model.heightField, texels);
        variance += rms * rms / frames;
        // The buffer handed to the renderers and height queries carries the same heights.
        ASSERT_EQ(model.Disp(N / 3, M / 5, 2), model.heightField[(N / 3) * M + M / 5]);
    }
    EXPECT_NEAR(variance / expectedVariance, 1.0, 0.1)
        << c.name << ": RMS height " << std::sqrt(variance) << " m, expected "
        << std::sqrt(expectedVariance) << " m";
}

INSTANTIATE_TEST_SUITE_P(
    Spectra, FFTWaterModelScale,
    ::testing::Values(ScaleCase{Wavora::FFT_PHILLIPS, 10.0, 0.0, "Phillips"},
                      ScaleCase{Wavora::FFT_PIERSON_MOSKOWITZ, 10.0, 0.0, "PiersonMoskowitz"},
                      ScaleCase{Wavora::FFT_JONSWAP, 10.0, 100000.0, "Jonswap"},
                      ScaleCase{Wavora::FFT_PIERSON_MOSKOWITZ, 4.0, 0.0, "PiersonMoskowitzLight"}),
    [](const ::testing::TestParamInfo<ScaleCase>& param) { return std::string(param.param.name); });


// ---------------------------------------------------------------------------------------------
// Sea state against the textbook. Pierson-Moskowitz: m0 = alpha g² / (5 w_p^4) with
// w_p = 0.855 g / V, so Hs = 4 sqrt(m0) = 4 sqrt(alpha / 5) V² / (0.855² g), 0.220 V² / g for
// Phillips' alpha = 0.0081. JONSWAP: m0 is the integral of alpha g² w^-5 exp(-5/4 (w_p / w)^4)
// 3.3^r over w, with alpha = 0.076 (V² / (F g))^0.22 and w_p = 22 (g² / (V F))^(1/3), taken here
// numerically. The model's sea is measured two ways: the ensemble height from the stored spectrum
// (the variance that H0's amplitudes give, whatever the draw of Gaussians) and the height of the
// field itself, averaged over time.

const char* const kTextbookConstants = "fft-phillips-constant-pierson-moskowitz = 0.0081\n"
                                       "fft-phillips-constant-jonswap = 0.076\n";

double TextbookPiersonMoskowitzHs(double wind)
{
    const double g = 9.81;
    const double peak = 0.855 * g / wind;
    return 4.0 * std::sqrt(0.0081 * g * g / (5.0 * std::pow(peak, 4.0)));
}

double TextbookJonswapHs(double wind, double fetch)
{
    const double g = 9.81;
    const double peak = 22.0 * std::cbrt(g * g / (wind * fetch));
    const double alpha = 0.076 * std::pow(wind * wind / (fetch * g), 0.22);
    const int steps = 200000;
    const double top = 30.0 * peak;
    double m0 = 0.0;
    for (int n = 0; n < steps; ++n) {
        const double w = (n + 0.5) * top / steps;
        const double sigma = w <= peak ? 0.07 : 0.09;
        const double r = std::exp(-(w - peak) * (w - peak) / (2.0 * sigma * sigma * peak * peak));
        m0 += alpha * g * g / std::pow(w, 5.0) * std::exp(-1.25 * std::pow(peak / w, 4.0)) *
              std::pow(3.3, r) * top / steps;
    }
    return 4.0 * std::sqrt(m0);
}

// 4 sqrt of the expected height variance of the model's H0: each cell's amplitude a (H0 over its
// Gaussian pair) gives E|H0|² = 2 a², and the field holds every cell at k and again at -k.
double EnsembleHs(FFTWaterModelProbe& model)
{
    const int N = model.N();
    const int M = model.M();
    const auto share = [&](int i, int j) {
        const FFTWaterModel::Complex h = model.H0(i, j);
        const FFTWaterModel::Complex g = model.gaussians[i * (M + 1) + j];
        const double g2 = static_cast<double>(g.re) * g.re + static_cast<double>(g.im) * g.im;
        return 2.0 * (static_cast<double>(h.re) * h.re + static_cast<double>(h.im) * h.im) / g2;
    };
    double variance = 0.0;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) variance += share(i, j) + share(N - i, M - j);
    }
    return 4.0 * std::sqrt(variance);
}

// 4 x the RMS of the height field over a few minutes of the sea's time.
double FieldHs(FFTWaterModelProbe& model)
{
    const std::size_t texels = static_cast<std::size_t>(model.N()) * model.M();
    double variance = 0.0;
    const int frames = 16;
    for (int f = 0; f < frames; ++f) {
        if (!model.UpdateSimulation(1.0 + 13.7 * f)) return 0.0;
        const double rms = Rms(model.heightField, texels);
        variance += rms * rms / frames;
    }
    return 4.0 * std::sqrt(variance);
}

std::string ShippedConfiguration()
{
    std::ifstream in(std::string(WAVORA_RESOURCES_DIR) + "Wavora.config");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SeaState, ShippedDefaultSeaHasTheTextbookHeight)
{
    const std::string shipped = ShippedConfiguration();
    ASSERT_NE(shipped.find("fft-phillips-constant-pierson-moskowitz"), std::string::npos);
    SeaOptions options;
    options.type = Wavora::FFT_PIERSON_MOSKOWITZ;
    options.windSpeed = 10.0;
    options.config = shipped + "fft-force-cpu = yes\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_EQ(model.N(), 128);
    ASSERT_FLOAT_EQ(model.sizeX, 1024.0f);
    ASSERT_TRUE(model.UpdateSimulation(0.0));
    const double textbook = TextbookPiersonMoskowitzHs(10.0);
    const double ensemble = EnsembleHs(model);
    const double field = FieldHs(model);
    std::printf("[ MEASURE  ] shipped 10 m/s sea: Hs %.3f m (ensemble), %.3f m (field), textbook "
                "%.3f m\n", ensemble, field, textbook);
    EXPECT_NEAR(ensemble / textbook, 1.0, 0.03) << "ensemble Hs " << ensemble << " m, textbook "
                                                << textbook << " m";
    EXPECT_NEAR(field / textbook, 1.0, 0.03) << "field Hs " << field << " m, textbook "
                                             << textbook << " m";
}

struct PatchCase {
    double sizeX, sizeY;
    int n, m;
};

std::string PatchConfig(const PatchCase& c)
{
    std::ostringstream out;
    out << "fft-grid-dimension-x = " << c.n << "\nfft-grid-dimension-y = " << c.m
        << "\nfft-grid-size-x = " << c.sizeX << "\nfft-grid-size-y = " << c.sizeY << "\n"
        << kTextbookConstants;
    return out.str();
}

class SeaStatePatch : public ::testing::TestWithParam<PatchCase> {};

// Every grid here holds the peak (peak wavelengths of 88 and 122 m: 4 to 46 per patch side) and
// waves more than four times shorter (cells of 8 m or less, rows running along y): the sea is the
// same within 5%, and it is the textbook sea.
TEST_P(SeaStatePatch, HeightAndSpectrumDoNotDependOnPatchSizeOrGridDimension)
{
    const PatchCase& c = GetParam();
    struct Wind {
        Wavora::WaterModelType type;
        double speed, fetch, textbook;
    } winds[] = {{Wavora::FFT_PIERSON_MOSKOWITZ, 10.0, 0.0, TextbookPiersonMoskowitzHs(10.0)},
                 {Wavora::FFT_JONSWAP, 12.0, 100000.0, TextbookJonswapHs(12.0, 100000.0)}};
    for (const Wind& w : winds) {
        SCOPED_TRACE(w.type == Wavora::FFT_JONSWAP ? "JONSWAP" : "Pierson-Moskowitz");
        SeaOptions options;
        options.type = w.type;
        options.windSpeed = w.speed;
        options.fetch = w.fetch;
        options.windDirection = 0.6;
        options.config = PatchConfig(c) + "fft-use-sqrt-approximation = no\n"
                         "fft-enable-choppiness = no\nfft-exact-normals = no\n";
        Sea sea(options);
        ASSERT_TRUE(sea.initialized);
        FFTWaterModelProbe& model = *sea.model;
        model.waveDirection = 0.6f; // the ocean derives it from the wind; a bare model keeps it
        ASSERT_TRUE(model.UpdateSimulation(0.0));
        const double ensemble = EnsembleHs(model);
        std::printf("[ MEASURE  ] Hs %.3f m, textbook %.3f m\n", ensemble, w.textbook);
        EXPECT_NEAR(ensemble / w.textbook, 1.0, 0.05)
            << "ensemble Hs " << ensemble << " m, textbook " << w.textbook << " m";

        // The spectral density read back at one wave vector, the same on every grid: waves of
        // 128 m along the y axis (every patch here is a whole number of them long).
        const int rows = static_cast<int>(std::lround(c.sizeY / 128.0));
        ASSERT_NEAR(rows * 128.0, c.sizeY, 1e-9);
        const double cell = (kTwoPi / c.sizeX) * (kTwoPi / c.sizeY) / 2.0;
        const int i = model.N() / 2 + rows;
        const int j = model.M() / 2;
        const FFTWaterModel::Complex h = model.H0(i, j);
        const FFTWaterModel::Complex g = model.gaussians[i * (model.M() + 1) + j];
        const double density =
            2.0 * (static_cast<double>(h.re) * h.re + static_cast<double>(h.im) * h.im) /
            (static_cast<double>(g.re) * g.re + static_cast<double>(g.im) * g.im) / cell;
        const ScaleCase reference{w.type, w.speed, w.fetch, ""};
        const double expected = ReferenceSpectrum(reference, model, 0.6, 0.0, kTwoPi / 128.0);
        EXPECT_NEAR(density / expected, 1.0, 0.01) << "density " << density;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, SeaStatePatch,
    ::testing::Values(PatchCase{1024.0, 1024.0, 128, 128}, PatchCase{2048.0, 2048.0, 256, 256},
                      PatchCase{4096.0, 4096.0, 512, 512}, PatchCase{1024.0, 1024.0, 256, 256},
                      PatchCase{512.0, 512.0, 64, 64}, PatchCase{1024.0, 2048.0, 256, 128},
                      PatchCase{2048.0, 1024.0, 128, 256}, PatchCase{4096.0, 1024.0, 128, 512}),
    [](const ::testing::TestParamInfo<PatchCase>& param) {
        std::ostringstream name;
        name << static_cast<int>(param.param.sizeX) << "x" << static_cast<int>(param.param.sizeY)
             << "m" << param.param.n << "x" << param.param.m;
        return name.str();
    });

TEST(SeaState, CalmWindGivesCalmSeaAndHeightRisesWithTheWind)
{
    double previous = 0.0;
    for (double wind : {1.0, 2.0, 3.0, 5.0, 7.0, 10.0, 15.0, 20.0}) {
        SeaOptions options;
        options.type = Wavora::FFT_PIERSON_MOSKOWITZ;
        options.windSpeed = wind;
        options.config = PatchConfig(PatchCase{1024.0, 1024.0, 128, 128});
        Sea sea(options);
        ASSERT_TRUE(sea.initialized);
        ASSERT_TRUE(sea.model->UpdateSimulation(0.0));
        const double hs = EnsembleHs(*sea.model);
        std::printf("[ MEASURE  ] %4.1f m/s: Hs %.3g m, textbook %.3g m\n", wind, hs,
                    TextbookPiersonMoskowitzHs(wind));
        EXPECT_GT(hs, previous) << "wind " << wind << " m/s";
        // Never more than the textbook sea, which the grid holds in full from 7 m/s on.
        EXPECT_LT(hs, 1.05 * TextbookPiersonMoskowitzHs(wind)) << "wind " << wind << " m/s";
        if (wind >= 7.0) {
            EXPECT_GT(hs, 0.9 * TextbookPiersonMoskowitzHs(wind)) << "wind " << wind << " m/s";
        }
        if (wind <= 2.0) {
            EXPECT_LT(hs, 0.01) << "wind " << wind << " m/s";
        }
        previous = hs;
    }
}

} // namespace

// The whitecaps' statistics the shaders take from the model, against the drawn surface: the
// Jacobian of the choppy displacement (central differences of the displacement buffer, the
// shaders' own formula) strays from 1 by GetFoamDeviation, and the slopes are largest along
// GetFoamDirection, the direction the wind drives the waves.
TEST(SeaState, TheFoamStatisticsAreThoseOfTheDrawnSurface)
{
    for (const double wind : {5.0, 10.0, 20.0}) {
        SCOPED_TRACE(std::to_string(wind) + " m/s");
        SeaOptions options;
        options.type = Wavora::FFT_PIERSON_MOSKOWITZ;
        options.windSpeed = wind;
        options.windDirection = 0.6;
        options.config = ShippedConfiguration() + "fft-force-cpu = yes\n";
        Sea sea(options);
        ASSERT_TRUE(sea.initialized);
        FFTWaterModelProbe& model = *sea.model;
        model.waveDirection = 0.6f; // the ocean derives it from the wind; a bare model keeps it
        ASSERT_TRUE(model.UpdateSimulation(0.0));
        const int m = model.GetTextureWidth();  // columns, along x
        const int n = model.GetTextureHeight(); // rows, along y
        const float* d = model.GetDisplacementBuffer();
        const float* s = model.GetSlopeFoamBuffer();
        ASSERT_TRUE(d && s);
        const double cellX = model.GetSizeX() / m, cellY = model.GetSizeY() / n;
        auto at = [&](int i, int j, int c) {
            return static_cast<double>(d[(static_cast<std::size_t>((i + n) % n) * m + (j + m) % m) * 3 + c]);
        };
        double sum = 0.0, sum2 = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < m; ++j) {
                const double xx = (at(i, j + 1, 0) - at(i, j - 1, 0)) / (2.0 * cellX);
                const double yx = (at(i, j + 1, 1) - at(i, j - 1, 1)) / (2.0 * cellX);
                const double xy = (at(i + 1, j, 0) - at(i - 1, j, 0)) / (2.0 * cellY);
                const double yy = (at(i + 1, j, 1) - at(i - 1, j, 1)) / (2.0 * cellY);
                const double jacobian = (1.0 + xx) * (1.0 + yy) - xy * yx;
                sum += jacobian;
                sum2 += jacobian * jacobian;
                const float* slope = s + (static_cast<std::size_t>(i) * m + j) * 3;
                sxx += double(slope[0]) * slope[0];
                syy += double(slope[1]) * slope[1];
                sxy += double(slope[0]) * slope[1];
            }
        }
        const double texels = double(m) * n;
        const double mean = sum / texels;
        const double deviation = std::sqrt(std::max(sum2 / texels - mean * mean, 0.0));
        float east = 0.0f, north = 0.0f;
        model.GetFoamDirection(east, north);
        // The principal axis of the slopes' covariance.
        const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
        const double alignment = std::fabs(std::cos(angle) * east + std::sin(angle) * north);
        std::printf("[ MEASURE  ] %4.1f m/s: Jacobian mean %.4f, deviation %.4f (model %.4f), slopes "
                    "along the foam direction %.3f\n", wind, mean, deviation, model.GetFoamDeviation(),
                    alignment);
        EXPECT_NEAR(mean, 1.0, 0.01);
        EXPECT_GT(model.GetFoamDeviation(), 0.0f);
        EXPECT_NEAR(deviation / model.GetFoamDeviation(), 1.0, 0.15);
        EXPECT_NEAR(east * east + north * north, 1.0, 1e-5);
        EXPECT_GT(alignment, 0.98) << "foam direction (" << east << ", " << north << ")";
        // The threshold lies below the mean Jacobian, the further the calmer the sea.
        EXPECT_LT(model.GetFoamJacobian(), 1.0f);
    }
}
