// Behaviour of the FFT water model: settings, back-end choice and fall-backs, tables, H0 from the
// spectra and swells, the update and its buffers, the queries and the spray list. The physical
// validation is in FFTWaterModelPhysicsTest.cpp; the spectra, the swell cells and the numerical
// helpers have their own tests (WaveEnergyDensityTest, SwellBinsTest, WaveNumericsTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Allocator.h"
#include "FFTCPU.h"
#include "FFTWaterModelFixture.h"
#include "LogCapture.h"
#include "Matrix3.h"
#include "RandomNumberGenerator.h"

using Wavora::FFT;
using Wavora::FFTCPU;
using Wavora::FFTWaterModel;
using Wavora::Vector3;
using WavoraTest::FFTWaterModelProbe;
using WavoraTest::LogCapture;
using WavoraTest::Sea;
using WavoraTest::SeaOptions;

namespace {

const double kTwoPi = 6.283185307179586;

std::string GridConfig(int n, int m, double sizeX = 1024.0, double sizeY = 1024.0)
{
    std::ostringstream out;
    out << "fft-grid-dimension-x = " << n << "\nfft-grid-dimension-y = " << m
        << "\nfft-grid-size-x = " << sizeX << "\nfft-grid-size-y = " << sizeY << "\n";
    return out.str();
}

bool AllFinite(const FFTWaterModel::Complex* values, std::size_t count)
{
    for (std::size_t n = 0; n < count; ++n) {
        if (!std::isfinite(values[n].re) || !std::isfinite(values[n].im)) return false;
    }
    return true;
}

// A transform-mode back end that records what the model hands it.
class RecordingFFT : public FFT {
public:
    bool Setup(unsigned int sx, unsigned int sy, int count, Wavora::Environment*, bool) override
    {
        nx = sx;
        ny = sy;
        transformCount = count;
        return true;
    }
    bool InverseTransform2D(const float* const* spectra, float* const* outputs,
                            unsigned int count) override
    {
        ++calls;
        lastCount = count;
        inputs.assign(spectra, spectra + count);
        results.assign(outputs, outputs + count);
        if (!succeed) return false;
        for (unsigned int i = 0; i < count; ++i) {
            for (std::size_t n = 0; n < static_cast<std::size_t>(nx) * ny; ++n) {
                outputs[i][n] = fill;
            }
        }
        return true;
    }
    bool IsHalfComplex() override { return false; }
    const char* GetName() override { return "Recording"; }

    int calls = 0;
    unsigned int lastCount = 0;
    std::vector<const float*> inputs;
    std::vector<float*> results;
    bool succeed = true;
    float fill = 0.25f;
};

// An end-to-end (GPU-like) back end with analytic read-back fields.
class FakeEndToEndFFT : public FFT {
public:
    struct Call {
        const float* h0;
        float time, dt, choppiness, depth, loopPeriod;
        bool h0Changed;
    };

    bool Setup(unsigned int sx, unsigned int sy, int, Wavora::Environment*, bool) override
    {
        nx = sx;
        ny = sy;
        return true;
    }
    bool IsHalfComplex() override { return true; }
    const char* GetName() override { return "Fake GPU"; }
    bool IsEndToEnd() override { return true; }
    bool TransformEndToEnd(const float* h0, float t, float dt, float chop, float depth,
                           float loopPeriod, bool h0Changed) override
    {
        calls.push_back(Call{h0, t, dt, chop, depth, loopPeriod, h0Changed});
        return succeed;
    }
    bool UpdateOutputTextures() override
    {
        ++textureUpdates;
        return true;
    }
    // A height field linear in the patch coordinates, and constant raw displacements.
    float SampleHeight(float u, float v, bool) override
    {
        if (u < 0.0f || u >= 1.0f || v < 0.0f || v >= 1.0f) return 0.0f;
        return 1000.0f * u + 100.0f * v;
    }
    void SampleDisplacement(float u, float v, float* dx, float* dy, bool) override
    {
        lastDisplacementU = u;
        lastDisplacementV = v;
        *dx = rawDx;
        *dy = rawDy;
    }
    const Wavora::SprayVector& GetSprays() override { return ownSprays; }

    std::vector<Call> calls;
    int textureUpdates = 0;
    bool succeed = true;
    float rawDx = 50.0f;
    float rawDy = -25.0f;
    float lastDisplacementU = -1.0f;
    float lastDisplacementV = -1.0f;
    Wavora::SprayVector ownSprays;
};

// A random source that replays a script before falling back to the library's generator.
class ScriptedRandom : public Wavora::RandomNumberGenerator {
public:
    double GetRandomDouble(double min, double max) override
    {
        if (next < script.size()) return min + script[next++] * (max - min);
        return fallback.GetRandomDouble(min, max);
    }
    int GetRandomInt(int min, int max) override { return fallback.GetRandomInt(min, max); }
    void SetRandomSeed(unsigned int seed) override { fallback.SetRandomSeed(seed); }

    std::vector<double> script;
    std::size_t next = 0;
    Wavora::DefaultRandomNumberGenerator fallback;
};

// Fails allocations of one exact size a given number of times; everything else goes to the
// default allocator (so blocks may be freed after it is uninstalled).
class FailingAllocator : public Wavora::Allocator {
public:
    void* Allocate(unsigned int size) override
    {
        if (size == failSize && failuresLeft > 0) {
            --failuresLeft;
            return nullptr;
        }
        return Wavora::GetDefaultAllocator()->Allocate(size);
    }
    void Free(void* block) override { Wavora::GetDefaultAllocator()->Free(block); }

    unsigned int failSize = 0;
    int failuresLeft = 0;
};

// ---------------------------------------------------------------------------------------------
// Settings and set-up.

TEST(FFTWaterModelSetup, DefaultsOnTheCpuBackEnd)
{
    Sea sea;
    ASSERT_EQ(sea.initResult, 0);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    EXPECT_EQ(model.N(), 128);
    EXPECT_EQ(model.M(), 128);
    EXPECT_EQ(model.rows, 128);
    EXPECT_EQ(model.columns, 128);
    EXPECT_EQ(model.GetTextureWidth(), 128);
    EXPECT_EQ(model.GetTextureHeight(), 128);
    EXPECT_FLOAT_EQ(model.GetSizeX(), 1024.0f);
    EXPECT_FLOAT_EQ(model.GetSizeY(), 1024.0f);
    EXPECT_DOUBLE_EQ(model.GetMaxAmplitude(), 10.0);
    EXPECT_EQ(model.GetTransformCount(), 5);
    EXPECT_STREQ(model.GetFFTName(), "CPU-based FFTSS library");
    ASSERT_NE(model.GetFFT(), nullptr);
    EXPECT_EQ(model.GetFFT()->GetNx(), 128u);
    EXPECT_EQ(model.GetFFT()->GetNy(), 128u);
    EXPECT_FALSE(model.IsEndToEnd());
    EXPECT_FLOAT_EQ(model.GetLodBias(), 0.8f);
    EXPECT_FLOAT_EQ(model.GetDampingDistance(), 300.0f);
    EXPECT_FLOAT_EQ(model.GetNoiseDistance(), 500.0f);
    // Cells mirrored about the centre or the diagonal share their phase evaluation.
    ASSERT_TRUE(model.UpdateSimulation(1.0));
    EXPECT_EQ(model.classCount, 65 * 66 / 2);
}

TEST(FFTWaterModelSetup, LengthsAndConstantsFollowTheWorldUnits)
{
    SeaOptions options;
    options.worldUnits = 2.0;
    options.config = "fft-phillips-constant = 0.01\nfft-noise-amplitude = 0.5\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    EXPECT_FLOAT_EQ(model.sizeX, 512.0f);
    EXPECT_FLOAT_EQ(model.sizeY, 512.0f);
    EXPECT_FLOAT_EQ(model.phillipsConstant, 0.04f);
    // The presets are the textbook constants (Phillips' alpha, JONSWAP's 0.076).
    EXPECT_FLOAT_EQ(model.pmConstant, 0.0081f * 4.0f);
    EXPECT_FLOAT_EQ(model.jonswapConstant, 0.076f * 4.0f);
    EXPECT_FLOAT_EQ(model.noiseAmplitude, 1.0f);
    EXPECT_FLOAT_EQ(model.noiseDistance, 250.0f);
    EXPECT_FLOAT_EQ(model.dampingDistance, 150.0f);
    EXPECT_FLOAT_EQ(model.depth, 500.0f);
    EXPECT_DOUBLE_EQ(model.GetMaxAmplitude(), 5.0);
}

// Constants written for the per-cell scale of older configurations (a few 1e-8 to 1e-6) are
// named in one line each, with the value that gives the textbook sea; physical ones, zero and the
// presets are not.
TEST(FFTWaterModelSetup, ConstantsFarBelowThePhysicalRangeAreExplained)
{
    struct Case {
        const char* config;
        const char* key; // the key the line must name, or null for no line
        const char* textbook;
    };
    const Case cases[] = {
        {"fft-phillips-constant = 6e-8\n", "fft-phillips-constant", "0.0032"},
        {"fft-phillips-constant-pierson-moskowitz = 1.5e-7\n", "fft-phillips-constant-pierson-moskowitz", "0.0081"},
        {"fft-phillips-constant-jonswap = 1.4e-6\n", "fft-phillips-constant-jonswap", "0.076"},
        {"fft-phillips-constant = 0.0032\nfft-phillips-constant-jonswap = 0.05\n", nullptr, nullptr},
        {"fft-phillips-constant = 0\n", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        SeaOptions options;
        options.config = c.config;
        Sea sea(options);
        ASSERT_TRUE(sea.initialized) << c.config;
        const int lines = log.Count("is far below the physical range");
        if (!c.key) {
            EXPECT_EQ(lines, 0) << c.config << log.Text();
            continue;
        }
        EXPECT_EQ(lines, 1) << c.config << log.Text();
        EXPECT_TRUE(log.Contains(std::string("(INFO) ") + c.key + " = ")) << log.Text();
        EXPECT_TRUE(log.Contains(std::string("; ") + c.textbook + " gives the textbook sea.")) << log.Text();
    }
}

TEST(FFTWaterModelSetup, NullEnvironmentIsLoggedAndFailsInitialisation)
{
    LogCapture log;
    FFTWaterModel* model = new FFTWaterModel(nullptr, Wavora::FFT_PHILLIPS);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(log.Contains("Null environment passed into the FFTWaterModel constructor."));
    EXPECT_FLOAT_EQ(model->GetSizeX(), 1024.0f);
    EXPECT_FALSE(model->Initialize(nullptr, nullptr, true, false));
    EXPECT_STREQ(model->GetFFTName(), "No FFT found");
    EXPECT_FALSE(model->UpdateSimulation(1.0));
    EXPECT_FALSE(model->PrepShaders(1.0));
    Vector3 normal(7, 7, 7);
    EXPECT_EQ(model->GetHeight(Vector3(1, 2, 3), nullptr, normal, false), 0.0f);
    EXPECT_EQ(normal, Vector3(7, 7, 7));
    EXPECT_TRUE(model->GetSprays().empty());
    delete model;
}

struct DimensionCase {
    const char* x;
    const char* y;
    int n, m;
    bool logged;
};

class GridDimensions : public ::testing::TestWithParam<DimensionCase> {};

TEST_P(GridDimensions, UnusableSizesFallBackToThePresetAndEveryGridRuns)
{
    const DimensionCase& c = GetParam();
    LogCapture log;
    SeaOptions options;
    options.config = std::string("fft-grid-dimension-x = ") + c.x + "\nfft-grid-dimension-y = " +
                     c.y + "\nfft-exact-normals = no\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    EXPECT_EQ(sea.model->N(), c.n);
    EXPECT_EQ(sea.model->M(), c.m);
    EXPECT_EQ(log.Contains("is not a power of two from 2 to 2048; using 128 instead."), c.logged);
    if (c.logged) {
        const std::string bad = c.n == 128 && std::string(c.x) != "128" ? c.x : c.y;
        const char* key = c.n == 128 && std::string(c.x) != "128" ? "fft-grid-dimension-x"
                                                                   : "fft-grid-dimension-y";
        EXPECT_TRUE(log.Contains(std::string(key) + " = " + bad + " is not a power of two"))
            << log.Text();
    }
    EXPECT_TRUE(sea.model->UpdateSimulation(1.5));
    EXPECT_EQ(sea.model->classCount, c.n == c.m ? (c.n / 2 + 1) * (c.n / 2 + 2) / 2
                                                : (c.n / 2 + 1) * (c.m / 2 + 1));
    // The back end is paired with the array layout: nx = M samples per row, ny = N rows.
    EXPECT_EQ(sea.model->GetFFT()->GetNx(), static_cast<unsigned int>(c.m));
    EXPECT_EQ(sea.model->GetFFT()->GetNy(), static_cast<unsigned int>(c.n));
    EXPECT_TRUE(AllFinite(sea.model->h0, static_cast<std::size_t>(c.n + 1) * (c.m + 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridDimensions,
    ::testing::Values(DimensionCase{"16", "64", 16, 64, false},
                      DimensionCase{"2048", "8", 2048, 8, false},
                      // Even but not powers of two: planning 2046 x 2046 took minutes.
                      DimensionCase{"66", "8", 128, 8, true},
                      DimensionCase{"32", "2046", 32, 128, true},
                      DimensionCase{"96", "32", 128, 32, true},
                      DimensionCase{"2", "2", 2, 2, false},
                      DimensionCase{"0", "32", 128, 32, true},
                      DimensionCase{"1", "32", 128, 32, true},
                      DimensionCase{"-64", "32", 128, 32, true},
                      DimensionCase{"32", "31", 32, 128, true},
                      DimensionCase{"32", "4096", 32, 128, true},
                      DimensionCase{"99999999", "32", 128, 32, true}));

// A patch size of 0 made every wave vector infinite and every height exactly 0, reported as
// success; negative and NaN sizes were no better. Each is logged and the preset (1024) is used.
TEST(FFTWaterModelSetup, PatchSizesThatAreNotPositiveFallBackToThePreset)
{
    for (const char* bad : {"0", "-256", "nan", "inf"}) {
        SCOPED_TRACE(bad);
        LogCapture log;
        SeaOptions options;
        options.config = GridConfig(16, 16) + "fft-grid-size-x = " + bad + "\nfft-grid-size-y = 300\n";
        Sea sea(options);
        ASSERT_TRUE(sea.initialized);
        EXPECT_EQ(sea.model->GetSizeX(), 1024.0f);
        EXPECT_EQ(sea.model->GetSizeY(), 300.0f);
        EXPECT_TRUE(log.Contains(std::string("fft-grid-size-x = ") + bad +
                                 " is not a positive number; using 1024 instead."))
            << log.Text();
        ASSERT_TRUE(sea.model->UpdateSimulation(2.0));
        // A real sea: finite displacements, not all zero.
        float largest = 0.0f;
        for (std::size_t i = 0; i < 16u * 16u * 3u; i++) {
            ASSERT_TRUE(std::isfinite(sea.model->displacement[i])) << i;
            largest = std::max(largest, std::fabs(sea.model->displacement[i]));
        }
        EXPECT_GT(largest, 0.0f);
    }
}

TEST(FFTWaterModelSetup, TransformCountFollowsChoppinessAndExactNormals)
{
    struct Case {
        bool choppy, exact;
        unsigned int count;
    } cases[] = {{false, false, 1}, {true, false, 3}, {false, true, 3}, {true, true, 5}};
    for (const Case& c : cases) {
        SeaOptions options;
        options.config = GridConfig(16, 16) + "fft-enable-choppiness = " +
                         (c.choppy ? "yes" : "no") + "\nfft-exact-normals = " +
                         (c.exact ? "yes" : "no") + "\n";
        Sea sea(options);
        ASSERT_TRUE(sea.initialized);
        FFTWaterModelProbe& model = *sea.model;
        EXPECT_EQ(model.GetFFT()->GetTransformCount(), static_cast<int>(c.count));

        RecordingFFT* recorder = new RecordingFFT();
        recorder->Setup(16, 16, static_cast<int>(c.count), nullptr, false);
        model.ReplaceBackEnd(recorder);
        ASSERT_TRUE(model.UpdateSimulation(1.0));
        ASSERT_EQ(recorder->lastCount, c.count);

        // The order: height, then the exact slopes, then the displacements.
        std::vector<const void*> expectedIn = {model.ht};
        std::vector<const void*> expectedOut = {model.heightField};
        if (c.exact) {
            expectedIn.push_back(model.slopeSpectrumX);
            expectedIn.push_back(model.slopeSpectrumY);
            expectedOut.push_back(model.slopeFieldX);
            expectedOut.push_back(model.slopeFieldY);
        }
        if (c.choppy) {
            expectedIn.push_back(model.choppySpectrumX);
            expectedIn.push_back(model.choppySpectrumY);
            expectedOut.push_back(model.displacementFieldX);
            expectedOut.push_back(model.displacementFieldY);
        }
        for (unsigned int i = 0; i < c.count; ++i) {
            EXPECT_EQ(static_cast<const void*>(recorder->inputs[i]), expectedIn[i]);
            EXPECT_EQ(static_cast<const void*>(recorder->results[i]), expectedOut[i]);
        }

        // Without choppiness the horizontal displacement stays 0.
        if (!c.choppy) {
            for (int n = 0; n < 16 * 16; ++n) {
                ASSERT_EQ(model.displacement[n * 3 + 0], 0.0f);
                ASSERT_EQ(model.displacement[n * 3 + 1], 0.0f);
            }
        }
    }
}

TEST(FFTWaterModelSetup, FailedSetUpFallsBackToIppThenCpu)
{
    // A 32 x 64 grid: the CPU back end's buffers are 32 * 64 complex doubles.
    const unsigned int bufferBytes = 32u * 64u * 16u;
    struct Case {
        int failures;
        bool initialized;
    } cases[] = {{1, true}, {3, false}};
    for (const Case& c : cases) {
        SeaOptions options;
        options.config = GridConfig(32, 64);
        options.initialize = false;
        Sea sea(options);
        LogCapture log;
        FailingAllocator failing;
        failing.failSize = bufferBytes;
        failing.failuresLeft = c.failures;
        Wavora::Allocator* previous = Wavora::SetCurrentAllocator(&failing);
        const bool ok = sea.model->Initialize(nullptr, nullptr, true, false);
        Wavora::SetCurrentAllocator(previous);

        EXPECT_EQ(ok, c.initialized);
        const std::string text = log.Text();
        const std::size_t first = text.find("FFT::Setup failed; falling back to the IPP implementation.");
        const std::size_t second = text.find(
            "IPP setup also failed (did you move Wavora's DLL out of the resources folder or are "
            "you using DLL's from a different version of Wavora?) Falling back to the CPU FFT.");
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(second, std::string::npos);
        EXPECT_LT(first, second);
        const bool gaveUp =
            log.Contains("The CPU FFT failed to set up, there's nothing more we can do.");
        EXPECT_EQ(gaveUp, !c.initialized);
        if (c.initialized) {
            EXPECT_STREQ(sea.model->GetFFTName(), "CPU-based FFTSS library");
            EXPECT_EQ(sea.model->GetFFT()->GetEnvironment(), sea.env.get());
            EXPECT_EQ(sea.model->GetFFT()->GetNx(), 64u);
            EXPECT_EQ(sea.model->GetFFT()->GetNy(), 32u);
            EXPECT_TRUE(sea.model->UpdateSimulation(0.5));
        }
    }
}

TEST(FFTWaterModelSetup, RepeatedInitializeStartsAfresh)
{
    SeaOptions options;
    options.config = GridConfig(16, 16);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    ASSERT_TRUE(sea.model->UpdateSimulation(1.0));
    std::vector<float> first(sea.model->displacement, sea.model->displacement + 16 * 16 * 3);
    ASSERT_TRUE(sea.model->Initialize(nullptr, nullptr, true, false));
    sea.model->RegenerateSpectrum();
    ASSERT_TRUE(sea.model->UpdateSimulation(1.0));
    EXPECT_EQ(std::memcmp(first.data(), sea.model->displacement, first.size() * sizeof(float)), 0);
}

TEST(FFTWaterModelSetup, SameSeedGivesTheSameSeaInEveryModel)
{
    SeaOptions options;
    options.config = GridConfig(32, 32);
    Sea first(options);
    options.initialize = false;
    Sea second(options);
    // Unrelated use of the random source before the second model is set up.
    for (int n = 0; n < 101; ++n) second.env->GetRandomNumberGenerator()->GetRandomDouble(0.0, 1.0);
    ASSERT_TRUE(second.model->Initialize(nullptr, nullptr, true, false));
    ASSERT_TRUE(first.initialized);
    ASSERT_TRUE(first.model->UpdateSimulation(3.0));
    ASSERT_TRUE(second.model->UpdateSimulation(3.0));
    EXPECT_EQ(std::memcmp(first.model->h0, second.model->h0, 33 * 33 * sizeof(FFTWaterModel::Complex)), 0);
    EXPECT_EQ(std::memcmp(first.model->displacement, second.model->displacement,
                          32 * 32 * 3 * sizeof(float)), 0);
}

TEST(FFTWaterModelSetup, GaussianPairsAreStandardNormalAndRejectZeroRadius)
{
    SeaOptions options;
    options.config = GridConfig(64, 64);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    const std::size_t count = 65 * 65;
    double sum = 0.0, squares = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const FFTWaterModel::Complex g = sea.model->gaussians[n];
        sum += g.re + g.im;
        squares += static_cast<double>(g.re) * g.re + static_cast<double>(g.im) * g.im;
    }
    EXPECT_NEAR(sum / (2.0 * count), 0.0, 0.05);
    EXPECT_NEAR(squares / (2.0 * count), 1.0, 0.06);

    // A draw of exactly the centre (w = 0) must be rejected, not turned into ln 0.
    ScriptedRandom scripted;
    scripted.script = {0.5, 0.5, 0.6, 0.7};
    sea.env->SetRandomNumberGenerator(&scripted);
    const FFTWaterModel::Complex pair = sea.model->GetGaussianPair();
    sea.env->SetRandomNumberGenerator(nullptr);
    const double x1 = static_cast<float>(0.6 * 2.0 - 1.0);
    const double x2 = static_cast<float>(0.7 * 2.0 - 1.0);
    const double w = x1 * x1 + x2 * x2;
    const double d = std::sqrt(-2.0 * std::log(w) / w);
    EXPECT_EQ(scripted.next, 4u);
    EXPECT_NEAR(pair.re, x1 * d, 1e-5);
    EXPECT_NEAR(pair.im, x2 * d, 1e-5);
}

TEST(FFTWaterModelSetup, WaveVectorsAreCentredPerAxis)
{
    SeaOptions options;
    options.config = GridConfig(16, 32, 400.0, 100.0);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    const int N = 16, M = 32;
    const FFTWaterModel::WaveVector& centre = model.waveVectors[(N / 2) * M + M / 2];
    EXPECT_EQ(centre.kx, 0.0f);
    EXPECT_EQ(centre.ky, 0.0f);
    EXPECT_EQ(centre.k, 0.0f);
    EXPECT_EQ(centre.dirX, 0.0f);
    EXPECT_EQ(centre.dirY, 0.0f);
    // One column to the right is one cycle over the patch along x; one row up, along y.
    const FFTWaterModel::WaveVector& right = model.waveVectors[(N / 2) * M + M / 2 + 1];
    EXPECT_FLOAT_EQ(right.kx, static_cast<float>(kTwoPi / 400.0));
    EXPECT_EQ(right.ky, 0.0f);
    EXPECT_EQ(right.ikxRe, 0.0f);
    EXPECT_EQ(right.ikxIm, right.kx);
    const FFTWaterModel::WaveVector& up = model.waveVectors[(N / 2 + 1) * M + M / 2];
    EXPECT_FLOAT_EQ(up.ky, static_cast<float>(kTwoPi / 100.0));
    EXPECT_EQ(up.kx, 0.0f);
    EXPECT_FLOAT_EQ(up.dirY, 1.0f);

    // The spectrum term at k = 0.
    const FFTWaterModel::SpectrumTerm& t = model.spectrumTerms[(N / 2) * (M + 1) + M / 2];
    EXPECT_EQ(t.k2, 0.0f);
    EXPECT_EQ(t.dirX, 0.0f);
    EXPECT_EQ(t.dirY, 0.0f);
    EXPECT_TRUE(std::isinf(t.invK4));
    EXPECT_TRUE(std::isinf(t.negInvK2));
    EXPECT_TRUE(std::isinf(t.jacobian));
}

// ---------------------------------------------------------------------------------------------
// Numerical helpers.

TEST(FFTWaterModelHelpers, WrapToRange)
{
    struct Case {
        double a, range, expected;
    } cases[] = {{-0.0000005, 10.0, 0.0}, {-1.0, 10.0, 9.0}, {5.0, 0.0, 5.0}, {10.0, 10.0, 0.0},
                 {25.5, 10.0, 5.5},       {-20.0, 10.0, 0.0}, {3.0, 10.0, 3.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Wavora::WrapToRange(c.a, c.range), c.expected) << c.a << " " << c.range;
    }
}

TEST(FFTWaterModelHelpers, WrapToRangeLandsInTheRangeNearItsEnds)
{
    // Values close to 0 and to plus and minus one range, where a quotient a / range can round to
    // a whole number: the result lies in [0, range) and differs from a by whole ranges.
    for (double range : {1024.0, 10.0, 0.3}) {
        std::vector<double> values = {-1e-6, -1.0000001e-6, 1e-300, -1e-300};
        for (double end : {range, -range, 2.0 * range}) {
            double below = end;
            double above = end;
            for (int step = 0; step < 8; ++step) {
                below = std::nextafter(below, -HUGE_VAL);
                above = std::nextafter(above, HUGE_VAL);
                values.push_back(below);
                values.push_back(above);
            }
            values.push_back(end * 0.9999999);
            values.push_back(std::nextafter(end * 0.9999999, 0.0));
            values.push_back(std::nextafter(end * 0.9999999, 2.0 * end));
        }
        // Two steps of a double at the range's size.
        const double step = 2.0 * (std::nextafter(range, HUGE_VAL) - range);
        for (double a : values) {
            const double wrapped = Wavora::WrapToRange(a, range);
            ASSERT_GE(wrapped, 0.0) << a << " in " << range;
            ASSERT_LT(wrapped, range) << a << " in " << range;
            // The exact wrap, in extended precision; values within (-1e-6, 0) count as 0, and one
            // that rounds onto the range itself may come back as 0.
            const long double turns = std::floor(static_cast<long double>(a) / range);
            long double exact = static_cast<long double>(a) - turns * range;
            if (a < 0.0 && a > -1e-6) exact = 0.0L;
            const bool ontoEnd = wrapped == 0.0 && std::fabs(static_cast<double>(exact) - range) <= step;
            if (!ontoEnd) {
                EXPECT_NEAR(wrapped, static_cast<double>(exact), step) << a << " in " << range;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Spectra.

class SpectrumAtZero : public ::testing::TestWithParam<std::tuple<Wavora::WaterModelType, bool>> {};

TEST_P(SpectrumAtZero, IsZeroAtTheOriginAndFiniteEverywhere)
{
    SeaOptions options;
    options.type = std::get<0>(GetParam());
    options.fetch = 50000.0;
    options.config = GridConfig(32, 32) + "fft-use-sqrt-approximation = " +
                     (std::get<1>(GetParam()) ? "yes" : "no") + "\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(1.0));
    const std::size_t points = 33 * 33;
    EXPECT_EQ(model.H0(16, 16).re, 0.0f);
    EXPECT_EQ(model.H0(16, 16).im, 0.0f);
    EXPECT_TRUE(AllFinite(model.h0, points));
    for (int n = 0; n < 32 * 32 * 3; ++n) ASSERT_TRUE(std::isfinite(model.displacement[n]));

    // A loop period that quantises the longest waves' frequency to 0, and the omnidirectional
    // form, stay finite too.
    model.loopPeriod = 1.0f;
    model.RegenerateSpectrum();
    ASSERT_TRUE(model.UpdateSimulation(2.0));
    EXPECT_TRUE(AllFinite(model.h0, points));
    sea.env->SetOmnidirectionalSpectrum(true);
    model.RegenerateSpectrum();
    ASSERT_TRUE(model.UpdateSimulation(3.0));
    EXPECT_TRUE(model.omnidirectional);
    EXPECT_TRUE(AllFinite(model.h0, points));
    for (int n = 0; n < 32 * 32 * 3; ++n) ASSERT_TRUE(std::isfinite(model.displacement[n]));
}

INSTANTIATE_TEST_SUITE_P(
    Types, SpectrumAtZero,
    ::testing::Combine(::testing::Values(Wavora::FFT_PHILLIPS, Wavora::FFT_PIERSON_MOSKOWITZ,
                                         Wavora::FFT_JONSWAP),
                       ::testing::Bool()));

TEST(FFTWaterModelSpectra, JonswapWithoutFetchIsPiersonMoskowitz)
{
    SeaOptions pmOptions;
    pmOptions.type = Wavora::FFT_PIERSON_MOSKOWITZ;
    pmOptions.config = GridConfig(32, 32);
    SeaOptions jOptions = pmOptions;
    jOptions.type = Wavora::FFT_JONSWAP;
    Sea pm(pmOptions);
    Sea jonswap(jOptions);
    ASSERT_TRUE(pm.model->UpdateSimulation(1.0));
    ASSERT_TRUE(jonswap.model->UpdateSimulation(1.0));
    EXPECT_EQ(jonswap.model->effectiveType, Wavora::FFT_PIERSON_MOSKOWITZ);
    EXPECT_EQ(std::memcmp(pm.model->h0, jonswap.model->h0, 33 * 33 * sizeof(FFTWaterModel::Complex)), 0);
}

TEST(FFTWaterModelSpectra, DispersionFollowsDepthAndLoopPeriod)
{
    SeaOptions options;
    options.config = GridConfig(32, 32, 200.0, 200.0) + "fft-depth = 3\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(0.5));
    for (int n = 0; n < 32 * 32; ++n) {
        const FFTWaterModel::WaveVector& w = model.waveVectors[n];
        const double expected = 9.81 * w.k * std::tanh(w.k * 3.0);
        ASSERT_NEAR(static_cast<double>(w.omega) * w.omega, expected, 1e-5 * (1.0 + expected));
    }

    // A depth below 1 counts as 1.
    model.depth = 1.0f;
    ASSERT_TRUE(model.UpdateSimulation(0.6));
    std::vector<float> atOne(32 * 32);
    for (int n = 0; n < 32 * 32; ++n) atOne[n] = model.waveVectors[n].omega;
    model.depth = 0.5f;
    ASSERT_TRUE(model.UpdateSimulation(0.7));
    for (int n = 0; n < 32 * 32; ++n) ASSERT_EQ(model.waveVectors[n].omega, atOne[n]);

    // A loop period of 10 s quantises every frequency to a multiple of 2 pi / 10, and the sea
    // repeats after it.
    model.loopPeriod = 10.0f;
    ASSERT_TRUE(model.UpdateSimulation(0.5));
    for (int n = 0; n < 32 * 32; ++n) {
        const double cycles = model.waveVectors[n].omega * 10.0 / 6.2831853;
        ASSERT_NEAR(cycles, std::round(cycles), 1e-4);
    }
    std::vector<float> first(model.displacement, model.displacement + 32 * 32 * 3);
    ASSERT_TRUE(model.UpdateSimulation(10.5));
    for (int n = 0; n < 32 * 32 * 3; ++n) ASSERT_NEAR(model.displacement[n], first[n], 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Swells.

TEST(FFTWaterModelSwells, RebuildWritesEnvironmentSwellsAndDropsHostBins)
{
    SeaOptions options;
    options.config = GridConfig(32, 32, 256.0, 256.0);
    options.windSpeed = 0.0;
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    Wavora::SwellDescription swell;
    swell.wavelength = 32.0f;
    swell.height = 3.0f;
    swell.direction = 0.0f;
    sea.env->AddSwell(swell);
    model.AddSwell(1.0f, 64.0f, 1.5707964f); // a host bin, gone at the next rebuild
    model.RegenerateSpectrum();
    ASSERT_TRUE(model.UpdateSimulation(1.0));
    ASSERT_EQ(model.swellBins.size(), 1u);
    const FFTWaterModel::SwellBin bin = model.swellBins[0];
    EXPECT_EQ(bin.row, 16 + 8);
    EXPECT_EQ(bin.column, 16);
    EXPECT_FLOAT_EQ(bin.value, Wavora::SpectrumSqrt(1.5f) / (2.0f * std::sqrt(3.1415927f)));
    EXPECT_EQ(model.H0(bin.row, bin.column).re, bin.value);
    EXPECT_EQ(model.H0(bin.row, bin.column).im, bin.value);
    EXPECT_EQ(model.H0(16, 16 + 4).re, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// The update.

TEST(FFTWaterModelUpdate, RebuildsOnlyWhenItsInputsChange)
{
    SeaOptions options;
    options.config = GridConfig(16, 16);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    FakeEndToEndFFT* gpu = new FakeEndToEndFFT();
    model.ReplaceBackEnd(gpu);
    ASSERT_TRUE(model.IsEndToEnd());
    model.loopPeriod = 7.0f;

    ASSERT_TRUE(model.UpdateSimulation(1.0));
    ASSERT_TRUE(model.UpdateSimulation(1.25));
    ASSERT_TRUE(model.UpdateSimulation(1.25));
    model.waveDirection += 1e-6f;
    ASSERT_TRUE(model.UpdateSimulation(1.5));
    model.RegenerateSpectrum();
    ASSERT_TRUE(model.UpdateSimulation(1.75));
    model.depth = 0.25f;
    ASSERT_TRUE(model.UpdateSimulation(2.0));
    gpu->succeed = false;
    EXPECT_FALSE(model.UpdateSimulation(2.5));

    ASSERT_EQ(gpu->calls.size(), 7u);
    const bool changed[] = {true, false, false, true, true, false, false};
    const float dts[] = {0.0f, 0.25f, 0.0f, 0.25f, 0.25f, 0.25f, 0.5f};
    for (std::size_t n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(gpu->calls[n].h0Changed, changed[n]);
        EXPECT_FLOAT_EQ(gpu->calls[n].dt, dts[n]);
        EXPECT_EQ(gpu->calls[n].h0, reinterpret_cast<const float*>(model.h0));
        EXPECT_FLOAT_EQ(gpu->calls[n].choppiness, 0.2f);
        EXPECT_FLOAT_EQ(gpu->calls[n].loopPeriod, 7.0f);
    }
    EXPECT_FLOAT_EQ(gpu->calls[4].depth, 1000.0f);
    EXPECT_FLOAT_EQ(gpu->calls[5].depth, 1.0f);
    EXPECT_FLOAT_EQ(gpu->calls[6].time, 2.5f);

    EXPECT_TRUE(model.PrepShaders(3.0));
    EXPECT_EQ(gpu->textureUpdates, 1);
    EXPECT_DOUBLE_EQ(model.GetTime(), 3.0);
}

TEST(FFTWaterModelUpdate, HalfComplexRowsHoldTheNonPositiveWaveNumbers)
{
    // A half-complex back end takes columns 0 .. M / 2 of every row (kx <= 0) and reads each other
    // value as the conjugate of its partner at (-i, -j) modulo the grid. Inside the grid the cells
    // carry the same h(k, t) as the full spectrum. Row 0 and column 0 (the wave numbers -N/2 and
    // -M/2, whose partners wrap around) carry the Hermitian part (S(k) + conj S(-k)) / 2 of each
    // spectrum: what the full-complex transform keeps when it takes the real part of its result.
    SeaOptions options;
    options.config = GridConfig(16, 32, 300.0, 200.0);
    Sea full(options);
    Sea half(options);
    // A full-complex back end that takes float arrays, so that the full model stores every
    // spectrum (the CPU back end forms the derived ones row by row instead).
    ASSERT_TRUE(full.model->StoreEverySpectrum());
    ASSERT_TRUE(full.model->UpdateSimulation(2.5));

    class HalfComplexFFT : public RecordingFFT {
    public:
        bool IsHalfComplex() override { return true; }
    };
    HalfComplexFFT* recorder = new HalfComplexFFT();
    recorder->Setup(32, 16, 5, nullptr, false);
    half.model->ReplaceBackEnd(recorder);
    half.model->columns = 32 / 2 + 1;
    ASSERT_TRUE(half.model->UpdateSimulation(2.5));

    const auto expected = [](const FFTWaterModel::Complex* spectrum, int i, int j) {
        const FFTWaterModel::Complex a = spectrum[static_cast<std::size_t>(i) * 32 + j];
        if (i != 0 && j != 0) return a;
        const FFTWaterModel::Complex b = spectrum[static_cast<std::size_t>((16 - i) % 16) * 32 + (32 - j) % 32];
        FFTWaterModel::Complex h;
        h.re = 0.5f * (a.re + b.re);
        h.im = 0.5f * (a.im - b.im);
        return h;
    };
    int edges = 0;
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j <= 16; ++j) {
            const std::size_t c = static_cast<std::size_t>(i) * 17 + j;
            const struct {
                const FFTWaterModel::Complex* full;
                const FFTWaterModel::Complex* half;
            } spectra[] = {{full.model->ht, half.model->ht},
                           {full.model->slopeSpectrumX, half.model->slopeSpectrumX},
                           {full.model->choppySpectrumY, half.model->choppySpectrumY}};
            for (const auto& s : spectra) {
                const FFTWaterModel::Complex a = expected(s.full, i, j);
                const FFTWaterModel::Complex b = s.half[c];
                if (i != 0 && j != 0) {
                    ASSERT_EQ(a.re, b.re) << i << "," << j;
                    ASSERT_EQ(a.im, b.im) << i << "," << j;
                } else {
                    ASSERT_NEAR(a.re, b.re, 1e-6f * (1.0f + std::fabs(a.re))) << i << "," << j;
                    ASSERT_NEAR(a.im, b.im, 1e-6f * (1.0f + std::fabs(a.im))) << i << "," << j;
                }
            }
            if (i == 0 || j == 0) {
                ++edges;
                // The edge cells whose partners are other cells are really changed by it.
                const FFTWaterModel::Complex raw = full.model->Ht(i, j);
                const FFTWaterModel::Complex now = half.model->ht[c];
                const bool ownPartner = (16 - i) % 16 == i && (32 - j) % 32 == j;
                if (!ownPartner) {
                    EXPECT_TRUE(raw.re != now.re || raw.im != now.im) << i << "," << j;
                }
            }
        }
    }
    EXPECT_EQ(edges, 17 + 15);
}

TEST(FFTWaterModelUpdate, ChoppyAndSlopeSpectraFollowFromHCellByCell)
{
    // Every cell of the four derived spectra is i (k / |k|) h and i k h of its own cell, from the
    // cell's wave vector, on a grid whose rows the update works through in groups and singles
    // (and through both halves of the centre row).
    SeaOptions options;
    options.config = GridConfig(16, 32, 700.0, 1100.0);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    // The derived spectra are stored for the back ends that take float arrays (the CPU back end
    // forms them row by row instead; see CPUBackEndFormsTheSpectraRowByRowWithTheSameFields).
    ASSERT_TRUE(model.StoreEverySpectrum());
    ASSERT_TRUE(model.UpdateSimulation(2.5));
    ASSERT_EQ(model.columns, 32);
    float largest = 0.0f;
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 32; ++j) {
            const std::size_t c = static_cast<std::size_t>(i) * 32 + j;
            float kx = 0.0f, ky = 0.0f;
            model.GetWaveVector(j, i, kx, ky);
            const float k = std::sqrt(kx * kx + ky * ky);
            const float dx = k > 0.0f ? kx / k : 0.0f;
            const float dy = k > 0.0f ? ky / k : 0.0f;
            const FFTWaterModel::Complex h = model.ht[c];
            const FFTWaterModel::Complex expected[4] = {{-dx * h.im, dx * h.re},
                                                        {-dy * h.im, dy * h.re},
                                                        {-kx * h.im, kx * h.re},
                                                        {-ky * h.im, ky * h.re}};
            const FFTWaterModel::Complex got[4] = {model.choppySpectrumX[c], model.choppySpectrumY[c],
                                                   model.slopeSpectrumX[c], model.slopeSpectrumY[c]};
            for (int s = 0; s < 4; ++s) {
                ASSERT_EQ(got[s].re, expected[s].re) << "spectrum " << s << " at " << i << "," << j;
                ASSERT_EQ(got[s].im, expected[s].im) << "spectrum " << s << " at " << i << "," << j;
                largest = std::max(largest, std::fabs(got[s].re) + std::fabs(got[s].im));
            }
        }
    }
    EXPECT_GT(largest, 0.0f);
}

TEST(FFTWaterModelUpdate, CPUBackEndFormsTheSpectraRowByRowWithTheSameFields)
{
    // On the CPU back end the model stores h only and the back end's row pass takes every
    // spectrum from it row by row. The fields and both buffers must be bit for bit those of the
    // same transforms fed with the stored float spectra, for each set of transforms, on square
    // and oblong grids, over several frames.
    struct Grid {
        int n, m;
        double sizeX, sizeY;
    } grids[] = {{16, 32, 700.0, 1100.0}, {64, 64, 500.0, 500.0}};
    for (const Grid& grid : grids) {
        for (int kind = 0; kind < 4; ++kind) {
            const bool choppy = (kind & 1) != 0;
            const bool exact = (kind & 2) != 0;
            SCOPED_TRACE(testing::Message() << grid.n << "x" << grid.m << (choppy ? ", choppy" : "")
                                            << (exact ? ", exact normals" : ""));
            SeaOptions options;
            options.config = GridConfig(grid.n, grid.m, grid.sizeX, grid.sizeY) +
                             "fft-choppiness = 0.8\nfft-enable-choppiness = " +
                             (choppy ? "yes" : "no") + "\nfft-exact-normals = " +
                             (exact ? "yes" : "no") + "\n";
            Sea rows(options);
            Sea arrays(options);
            ASSERT_TRUE(rows.initialized && arrays.initialized);
            ASSERT_NE(dynamic_cast<FFTCPU*>(rows.model->GetFFT()), nullptr);
            ASSERT_EQ(rows.model->GetTransformCount(), 1 + (choppy ? 2 : 0) + (exact ? 2 : 0));
            WavoraTest::ArrayFedCPU* fed = new WavoraTest::ArrayFedCPU();
            ASSERT_TRUE(fed->Setup(static_cast<unsigned>(grid.m), static_cast<unsigned>(grid.n),
                                   rows.model->GetTransformCount(), nullptr, false));
            arrays.model->ReplaceBackEnd(fed);

            const std::size_t texels = static_cast<std::size_t>(grid.n) * grid.m;
            for (double t : {1.5, 2.75, 40.0}) {
                ASSERT_TRUE(rows.model->UpdateSimulation(t));
                ASSERT_TRUE(arrays.model->UpdateSimulation(t));
                const struct {
                    const float* rows;
                    const float* arrays;
                    std::size_t count;
                    const char* name;
                } fields[] = {
                    {rows.model->heightField, arrays.model->heightField, texels, "height"},
                    {rows.model->slopeFieldX, arrays.model->slopeFieldX, texels, "slope x"},
                    {rows.model->slopeFieldY, arrays.model->slopeFieldY, texels, "slope y"},
                    {rows.model->displacementFieldX, arrays.model->displacementFieldX, texels, "x"},
                    {rows.model->displacementFieldY, arrays.model->displacementFieldY, texels, "y"},
                    {rows.model->displacement, arrays.model->displacement, 3 * texels, "buffer"},
                    {rows.model->slopeFoam, arrays.model->slopeFoam, 3 * texels, "slope buffer"}};
                float largest = 0.0f;
                for (const auto& f : fields) {
                    for (std::size_t p = 0; p < f.count; ++p) {
                        ASSERT_EQ(f.rows[p], f.arrays[p]) << f.name << " at " << p << ", t " << t;
                        largest = std::max(largest, std::fabs(f.rows[p]));
                    }
                }
                EXPECT_GT(largest, 0.0f);
            }
            EXPECT_EQ(fed->calls, 3);
        }
    }
}

TEST(FFTWaterModelUpdate, BuffersHoldTheFieldsTexelByTexelAndKeepTheFoamChannel)
{
    // Every texel of both buffers against the transform outputs, with and without choppiness: a
    // channel or texel mixed up anywhere in the rows shows. With exact normals the foam channel
    // is not the update's to write: a value put there before stays.
    for (bool choppy : {true, false}) {
        SCOPED_TRACE(choppy ? "choppy" : "not choppy");
        SeaOptions options;
        options.config = GridConfig(16, 32) + "fft-choppiness = 0.7\nfft-enable-choppiness = " +
                         (choppy ? "yes" : "no") + "\nfft-exact-normals = yes\n";
        Sea sea(options);
        ASSERT_TRUE(sea.initialized);
        FFTWaterModelProbe& model = *sea.model;
        const std::size_t texels = 16u * 32u;
        for (std::size_t p = 0; p < texels; ++p) model.slopeFoam[p * 3 + 2] = 0.25f + 0.001f * p;
        ASSERT_TRUE(model.UpdateSimulation(3.0));
        float largest = 0.0f;
        for (std::size_t p = 0; p < texels; ++p) {
            const float x = choppy ? model.displacementFieldX[p] * model.choppiness : 0.0f;
            const float y = choppy ? model.displacementFieldY[p] * model.choppiness : 0.0f;
            ASSERT_EQ(model.displacement[p * 3 + 0], x) << p;
            ASSERT_EQ(model.displacement[p * 3 + 1], y) << p;
            ASSERT_EQ(model.displacement[p * 3 + 2], model.heightField[p]) << p;
            ASSERT_EQ(model.slopeFoam[p * 3 + 0], model.slopeFieldX[p]) << p;
            ASSERT_EQ(model.slopeFoam[p * 3 + 1], model.slopeFieldY[p]) << p;
            ASSERT_EQ(model.slopeFoam[p * 3 + 2], 0.25f + 0.001f * p) << p;
            largest = std::max({largest, std::fabs(x), std::fabs(y), std::fabs(model.slopeFieldX[p])});
        }
        // The fields are not all 0, so the comparisons above tell the channels apart.
        EXPECT_GT(largest, 0.0f);
    }
}

TEST(FFTWaterModelUpdate, SharedPhasesMatchTheCellByCellEvolution)
{
    for (const char* grid : {"16 16 200 200", "16 32 200 100", "32 32 300 200"}) {
        std::istringstream in(grid);
        int n = 0, m = 0;
        double sx = 0.0, sy = 0.0;
        in >> n >> m >> sx >> sy;
        SeaOptions options;
        options.config = GridConfig(n, m, sx, sy) + "fft-depth = 7\n";
        Sea sea(options);
        ASSERT_TRUE(sea.initialized);
        FFTWaterModelProbe& model = *sea.model;
        model.loopPeriod = 30.0f;
        ASSERT_TRUE(model.UpdateSimulation(3.75));
        ASSERT_GT(model.classCount, 0) << grid;
        const std::size_t values = static_cast<std::size_t>(n) * m * 3;
        std::vector<float> shared(model.displacement, model.displacement + values);
        std::vector<float> sharedSlopes(model.slopeFoam, model.slopeFoam + values);
        model.classCount = 0; // every cell evaluates its own phase
        ASSERT_TRUE(model.UpdateSimulation(3.75));
        EXPECT_EQ(std::memcmp(shared.data(), model.displacement, values * sizeof(float)), 0) << grid;
        EXPECT_EQ(std::memcmp(sharedSlopes.data(), model.slopeFoam, values * sizeof(float)), 0) << grid;
    }
}

TEST(FFTWaterModelUpdate, WindDrivesTheNoiseScale)
{
    SeaOptions options;
    options.windSpeed = 20.0;
    options.config = GridConfig(16, 16);
    Sea sea(options);
    ASSERT_TRUE(sea.model->UpdateSimulation(1.0));
    EXPECT_FLOAT_EQ(sea.model->GetNoiseScale(), 0.1f);
    EXPECT_FLOAT_EQ(sea.model->cachedWindSpeed, 20.0f);
}

TEST(FFTWaterModelUpdate, FailedTransformLeavesTheBuffersAlone)
{
    SeaOptions options;
    options.config = GridConfig(16, 16);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(1.0));
    const unsigned int generation = model.GetBufferGeneration();
    std::vector<float> disp(model.displacement, model.displacement + 16 * 16 * 3);
    std::vector<float> slope(model.slopeFoam, model.slopeFoam + 16 * 16 * 3);

    RecordingFFT* recorder = new RecordingFFT();
    recorder->Setup(16, 16, 5, nullptr, false);
    recorder->succeed = false;
    model.ReplaceBackEnd(recorder);
    EXPECT_FALSE(model.UpdateSimulation(2.0));
    EXPECT_EQ(std::memcmp(disp.data(), model.displacement, disp.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(slope.data(), model.slopeFoam, slope.size() * sizeof(float)), 0);
    EXPECT_EQ(model.GetBufferGeneration(), generation);
}

TEST(FFTWaterModelUpdate, ExactNormalsLeaveTheFoamAtZero)
{
    SeaOptions options;
    options.windSpeed = 25.0;
    options.config = GridConfig(32, 32, 128.0, 128.0) + "fft-choppiness = 2\n";
    Sea sea(options);
    ASSERT_TRUE(sea.model->UpdateSimulation(1.0));
    for (int n = 0; n < 32 * 32; ++n) ASSERT_EQ(sea.model->slopeFoam[n * 3 + 2], 0.0f);
    EXPECT_TRUE(sea.model->GetSprays().empty());
}

TEST(FFTWaterModelUpdate, FiniteDifferencesWrapAroundThePatch)
{
    SeaOptions options;
    options.windSpeed = 12.0;
    options.windDirection = 0.6;
    options.config = GridConfig(16, 32, 128.0, 200.0) +
                     "fft-exact-normals = no\nfft-choppiness = 0.8\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(1.7));
    const int N = 16, M = 32;
    const float lambda = 0.8f;
    const float dxs = 2.0f * 128.0f / M, dys = 2.0f * 200.0f / N;
    const float* X = model.displacementFieldX;
    const float* Y = model.displacementFieldY;
    const float* h = model.heightField;
    // Edge and corner texels exercise the wrap-around neighbours.
    const int texels[][2] = {{0, 0}, {0, M - 1}, {N - 1, 0}, {N - 1, M - 1}, {7, 13}};
    for (const auto& t : texels) {
        const int i = t[0], j = t[1];
        const int r = (j + 1) % M, l = (j + M - 1) % M, u = (i + 1) % N, d = (i + N - 1) % N;
        const float X1 = dxs + X[i * M + r] - X[i * M + l];
        const float Y1 = dys + Y[u * M + j] - Y[d * M + j];
        SCOPED_TRACE(::testing::Message() << i << "," << j);
        EXPECT_FLOAT_EQ(model.SlopeFoam(i, j, 0), (h[i * M + r] - h[i * M + l]) / X1);
        EXPECT_FLOAT_EQ(model.SlopeFoam(i, j, 1), (h[u * M + j] - h[d * M + j]) / Y1);
        const float dXdy = (X[u * M + j] - X[d * M + j]) / Y1;
        const float dYdy = (Y[u * M + j] - Y[d * M + j]) / Y1;
        const float dYdx = (Y[i * M + r] - Y[i * M + l]) / X1;
        const float dXdx = (X[i * M + r] - X[i * M + l]) / X1;
        const float J = (1.0f + lambda * dYdx) * (1.0f + lambda * dXdy) - (lambda * dXdx) * (lambda * dYdy);
        EXPECT_NEAR(model.SlopeFoam(i, j, 2), 1.0f - J, 1e-6f);
        EXPECT_FLOAT_EQ(model.Disp(i, j, 0), X[i * M + j] * lambda);
    }
}

TEST(FFTWaterModelUpdate, FiniteDifferenceSlopesOfASwellWithoutChoppiness)
{
    // Without choppiness the displacement fields are never transformed; the central difference of
    // a plane wave is its derivative times sin(k dx) / (k dx).
    SeaOptions options;
    options.windSpeed = 0.0;
    options.config = GridConfig(32, 32, 256.0, 256.0) +
                     "fft-exact-normals = no\nfft-enable-choppiness = no\n"
                     "fft-use-sqrt-approximation = no\n";
    options.initialize = false;
    Sea sea(options);
    Wavora::SwellDescription swell;
    swell.wavelength = 64.0f;
    swell.height = 2.0f;
    swell.direction = 1.5707964f; // along +x
    sea.env->AddSwell(swell);
    ASSERT_TRUE(sea.model->Initialize(nullptr, nullptr, true, false));
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(2.0));

    const double k = kTwoPi / 64.0;
    const double cell = 256.0 / 32;
    const double amplitude = std::sqrt(2.0 / 3.141592653589793);
    const double omega = std::sqrt(9.81 * k * std::tanh(k * 1000.0));
    for (int j = 0; j < 32; ++j) {
        const double phase = k * j * cell + omega * 2.0 + 3.141592653589793 / 4.0;
        const double exact = -amplitude * k * std::sin(phase);
        EXPECT_NEAR(model.SlopeFoam(5, j, 0), exact * std::sin(k * cell) / (k * cell), 1e-5);
        EXPECT_NEAR(model.SlopeFoam(5, j, 1), 0.0, 1e-5);
        EXPECT_EQ(model.SlopeFoam(5, j, 2), 0.0f); // no displacement, no foam
    }
}

// ---------------------------------------------------------------------------------------------
// Queries.

TEST(FFTWaterModelQueries, HeightIsPeriodicOverThePatch)
{
    SeaOptions options;
    options.config = GridConfig(16, 32, 300.0, 120.0);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    ASSERT_TRUE(sea.model->UpdateSimulation(2.0));
    Wavora::ProjectedGrid* grid = sea.Grid();
    for (bool highRes : {false, true}) {
        // The last point lies a hair before the far corner: its patch coordinates round to 1 in
        // single precision and must wrap to the first texel, not read past the last.
        for (const Vector3& p : {Vector3(0, 0, 0), Vector3(123.4, 56.7, 0), Vector3(-10, 119.99, 0),
                                 Vector3(300.0 - 1e-6, 120.0 - 1e-6, 0)}) {
            Vector3 n0, n1, n2, n3;
            const float h0 = sea.model->GetHeight(p, grid, n0, highRes);
            const float h1 = sea.model->GetHeight(p + Vector3(300, 0, 0), grid, n1, highRes);
            const float h2 = sea.model->GetHeight(p + Vector3(0, -120, 0), grid, n2, highRes);
            const float h3 = sea.model->GetHeight(p + Vector3(600, 240, 0), grid, n3, highRes);
            EXPECT_NEAR(h1, h0, 1e-3f);
            EXPECT_NEAR(h2, h0, 1e-3f);
            EXPECT_NEAR(h3, h0, 1e-3f);
            EXPECT_NEAR((n1 - n0).Length(), 0.0, 1e-3);
            EXPECT_NEAR(n0.Length(), 1.0, 1e-9);
            EXPECT_GT(n0.z, 0.0);
        }
    }
}

TEST(FFTWaterModelQueries, HeightInvertsTheHorizontalDisplacement)
{
    // A smooth choppy swell: the surface point that a texel moved to carries that texel's height.
    SeaOptions options;
    options.windSpeed = 0.0;
    options.config = GridConfig(64, 64, 512.0, 512.0) + "fft-choppiness = 1.0\n";
    options.initialize = false;
    Sea sea(options);
    Wavora::SwellDescription swell;
    swell.wavelength = 256.0f;
    swell.height = 6.0f;
    swell.direction = 0.9f;
    sea.env->AddSwell(swell);
    ASSERT_TRUE(sea.model->Initialize(nullptr, nullptr, true, false));
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(1.0));
    Wavora::ProjectedGrid* grid = sea.Grid();

    double amplitude = 0.0, displacement = 0.0;
    for (int n = 0; n < 64 * 64; ++n) {
        amplitude = std::max(amplitude, static_cast<double>(std::fabs(model.displacement[n * 3 + 2])));
        displacement = std::max(displacement, static_cast<double>(std::fabs(model.displacement[n * 3])));
    }
    ASSERT_GT(displacement, 0.5); // several metres of horizontal motion to undo
    for (int i = 3; i < 64; i += 13) {
        for (int j = 5; j < 64; j += 11) {
            const Vector3 moved(j * 8.0 + model.Disp(i, j, 0), i * 8.0 + model.Disp(i, j, 1), 0.0);
            Vector3 normal;
            const float h = model.GetHeight(moved, grid, normal, true);
            EXPECT_NEAR(h, model.Disp(i, j, 2), 0.03 * amplitude) << i << "," << j;
        }
    }
}

TEST(FFTWaterModelQueries, InterpolationIsExactOnAPlaneAndWrapsAtTheLastTexel)
{
    SeaOptions options;
    options.config = GridConfig(8, 16, 160.0, 80.0);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    Wavora::ProjectedGrid* grid = sea.Grid();
    // A flat, undisplaced surface whose height is a plane in the texel indices.
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 16; ++j) {
            float* d = model.displacement + (i * 16 + j) * 3;
            d[0] = d[1] = 0.0f;
            d[2] = 0.5f * j - 0.25f * i;
        }
    }
    Vector3 normal;
    // Texel (i, j) sits at x = 10 j, y = 10 i.
    EXPECT_NEAR(model.GetHeight(Vector3(43.0, 27.5, 0.0), grid, normal, true),
                0.5f * 4.3f - 0.25f * 2.75f, 1e-5);
    EXPECT_NEAR(model.GetHeight(Vector3(43.0, 27.5, 0.0), grid, normal, false), 0.5f * 4 - 0.25f * 2,
                1e-6);
    // Beyond the last column the neighbour is the first column: the patch is periodic.
    EXPECT_NEAR(model.GetHeight(Vector3(157.0, 30.0, 0.0), grid, normal, true),
                0.3f * (0.5f * 15 - 0.25f * 3) + 0.7f * (0.5f * 0 - 0.25f * 3), 1e-5);
    // Beyond the last row likewise.
    EXPECT_NEAR(model.GetHeight(Vector3(40.0, 78.0, 0.0), grid, normal, true),
                0.2f * (0.5f * 4 - 0.25f * 7) + 0.8f * (0.5f * 4 - 0.25f * 0), 1e-5);
    // Slopes: central differences one texel either side, here inside the plane.
    model.GetHeight(Vector3(80.0, 40.0, 0.0), grid, normal, false);
    Vector3 expected(-0.05, 0.025, 1.0);
    expected.Normalize();
    EXPECT_NEAR((normal - expected).Length(), 0.0, 1e-6);
}

namespace {

// The height query of the CPU path written out plainly: the point into the patch by WrapToRange,
// into [0, 1) (1, and anything outside, to 0), the cell trunc(count * s) clamped to the grid, the
// linear interpolation over the cell's triangle that holds the point (the last column's and row's
// neighbours are the first ones), the displacement undone once, the slopes by central differences
// one cell either side, and the normal of (-slopeX, -slopeY, 1) through the grid's inverse basis.
struct PlainQuery {
    const FFTWaterModelProbe& model;
    const Wavora::ProjectedGrid& grid;

    static float Unit(float s)
    {
        if (s >= 1.0f) s -= 1.0f;
        if (s < 0.0f) s += 1.0f;
        return s >= 1.0f || s < 0.0f ? 0.0f : s;
    }

    static int Cell(float s, int count)
    {
        const float scaled = static_cast<float>(count) * s;
        if (!(scaled > 0.0f)) return 0;
        if (scaled >= static_cast<float>(count)) return count - 1;
        return static_cast<int>(scaled);
    }

    float Texel(int r, int c, int channel) const { return model.Disp(r, c, channel); }

    float Sample(int channel, float s, float t, bool interpolate) const
    {
        const int M = model.dimY;
        const int N = model.dimX;
        const int c = Cell(s, M);
        const int r = Cell(t, N);
        const float p00 = Texel(r, c, channel);
        if (!interpolate) return p00;
        const int c1 = (c + 1) % M;
        const int r1 = (r + 1) % N;
        const float fx = (s - static_cast<float>(c) / static_cast<float>(M)) * static_cast<float>(M);
        const float fy = (t - static_cast<float>(r) / static_cast<float>(N)) * static_cast<float>(N);
        if (fy > fx) return (1.0f - fy) * p00 + (fy - fx) * Texel(r1, c, channel) + fx * Texel(r1, c1, channel);
        return (1.0f - fx) * p00 + (fx - fy) * Texel(r, c1, channel) + fy * Texel(r1, c1, channel);
    }

    float Height(const Vector3& point, Vector3& normal, bool interpolate) const
    {
        const float sizeX = model.sizeX;
        const float sizeY = model.sizeY;
        const int M = model.dimY;
        const int N = model.dimX;
        const Vector3 local = grid.GetBasis() * point;
        const double u = Wavora::WrapToRange(local.x, sizeX);
        const double v = Wavora::WrapToRange(local.y, sizeY);
        const float s = Unit(static_cast<float>(u) / sizeX);
        const float t = Unit(static_cast<float>(v) / sizeY);
        const float dx = Sample(0, s, t, interpolate);
        const float dy = Sample(1, s, t, interpolate);
        const float s2 = Unit(static_cast<float>(Wavora::WrapToRange(u - dx, sizeX) / sizeX));
        const float t2 = Unit(static_cast<float>(Wavora::WrapToRange(v - dy, sizeY) / sizeY));
        const float height = Sample(2, s2, t2, interpolate);

        const float stepX = 1.0f / static_cast<float>(M);
        const float stepY = 1.0f / static_cast<float>(N);
        const int row = Cell(t2, N);
        const int column = Cell(s2, M);
        const float slopeX = (Texel(row, Cell(Unit(s2 + stepX), M), 2) -
                              Texel(row, Cell(Unit(s2 - stepX), M), 2)) /
                             (2.0f * sizeX / static_cast<float>(M));
        const float slopeY = (Texel(Cell(Unit(t2 + stepY), N), column, 2) -
                              Texel(Cell(Unit(t2 - stepY), N), column, 2)) /
                             (2.0f * sizeY / static_cast<float>(N));
        Vector3 n(-slopeX, -slopeY, 1.0);
        n.Normalize();
        normal = grid.GetInverseBasis() * n;
        return height;
    }
};

} // namespace

// The query's own arithmetic (inline wraps, multiplications by exact reciprocals, the cells of
// wrapped coordinates) gives the plain rule's answers to the bit: over patches whose sizes are
// powers of two and ones that are not, at random points and at the points where the wrap and the
// cells change (patch edges, the ends of the wrap's short path, values just below 0).
TEST(FFTWaterModelQueries, TheQueryAnswersThePlainRuleToTheBit)
{
    struct Patch {
        double sizeX, sizeY;
    };
    for (const Patch patch : {Patch{1024.0, 1024.0}, Patch{1000.0, 700.0}, Patch{96.0, 0.75}}) {
        SeaOptions options;
        options.windSpeed = 18.0;
        options.config = GridConfig(32, 64, patch.sizeX, patch.sizeY) + "fft-choppiness = 2.5\n";
        Sea sea(options);
        ASSERT_TRUE(sea.initialized);
        FFTWaterModelProbe& model = *sea.model;
        ASSERT_TRUE(model.UpdateSimulation(2.0));
        const Wavora::ProjectedGrid& grid = *sea.Grid();
        const PlainQuery plain{model, grid};

        std::vector<Vector3> points;
        const double sizes[2] = {patch.sizeX, patch.sizeY};
        const double nudges[] = {0.0, 1e-12, 1e-9, 1e-7, 1e-4, 0.3};
        for (int axis = 0; axis < 2; ++axis) {
            const double size = sizes[axis];
            for (const double at : {0.0, size, -size, 3.0 * size, size * 0.9999999,
                                    -size * 0.9999999, size * 0.5, -2.0 * size}) {
                for (const double nudge : nudges) {
                    for (const double sign : {1.0, -1.0}) {
                        const double x = at + sign * nudge;
                        points.push_back(axis == 0 ? Vector3(x, 0.37 * sizes[1], 0.0)
                                                   : Vector3(0.61 * sizes[0], x, 0.0));
                    }
                }
            }
        }
        for (const double tiny : {-5e-7, -1e-7, -0.0, 0.0, -1e-6, -1.1e-6}) {
            points.push_back(Vector3(tiny, tiny, 0.0));
        }
        unsigned int seed = 20261217u;
        for (int n = 0; n < 4000; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const double a = (seed >> 8) / 16777216.0 - 0.5;
            seed = seed * 1664525u + 1013904223u;
            const double b = (seed >> 8) / 16777216.0 - 0.5;
            const double reach = n % 4 == 0 ? 1e6 : 6.0;
            points.push_back(Vector3(a * reach * patch.sizeX, b * reach * patch.sizeY, 0.0));
        }

        int differing = 0;
        for (const Vector3& point : points) {
            for (const bool interpolate : {false, true}) {
                Vector3 normal;
                Vector3 expectedNormal;
                const float height = model.GetHeight(point, sea.Grid(), normal, interpolate);
                const float expected = plain.Height(point, expectedNormal, interpolate);
                if (std::memcmp(&height, &expected, sizeof height) != 0 ||
                    std::memcmp(&normal, &expectedNormal, sizeof normal) != 0) {
                    if (++differing <= 5) {
                        ADD_FAILURE() << "patch " << patch.sizeX << " x " << patch.sizeY << " at ("
                                      << std::setprecision(17) << point.x << ", " << point.y
                                      << ") interpolate " << interpolate << ": " << height
                                      << " against " << expected << ", normal (" << normal.x
                                      << ", " << normal.y << ", " << normal.z << ") against ("
                                      << expectedNormal.x << ", " << expectedNormal.y << ", "
                                      << expectedNormal.z << ")";
                    }
                }
            }
        }
        EXPECT_EQ(differing, 0) << "of " << points.size() * 2 << " queries, patch " << patch.sizeX
                                << " x " << patch.sizeY;
    }
}

TEST(FFTWaterModelQueries, InterpolatedHeightsAreContinuousAcrossThePatchEdge)
{
    SeaOptions options;
    options.config = GridConfig(32, 32, 256.0, 256.0) +
                     "fft-phillips-constant-pierson-moskowitz = 0.0081\n";
    options.type = Wavora::FFT_PIERSON_MOSKOWITZ;
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(3.0));
    Wavora::ProjectedGrid* grid = sea.Grid();
    Vector3 normal;
    // Cross the edge of the patch along x and along y in 16 lanes: the change over the crossing
    // is no larger than over the same short step just before or after it (a clamped neighbour
    // made it jump by a large part of the sea's height).
    const double delta = 0.05;
    int compared = 0;
    for (int axis = 0; axis < 2; ++axis) {
        for (double edge : {0.0, 256.0, 512.0}) {
            for (int lane = 0; lane < 16; ++lane) {
                const double across = 3.0 + 15.7 * lane;
                const auto h = [&](double along) {
                    const Vector3 point = axis == 0 ? Vector3(along, across, 0.0)
                                                    : Vector3(across, along, 0.0);
                    return static_cast<double>(model.GetHeight(point, grid, normal, true));
                };
                const double crossing = std::fabs(h(edge + delta) - h(edge - delta));
                const double before = std::fabs(h(edge - delta) - h(edge - 3.0 * delta));
                const double after = std::fabs(h(edge + 3.0 * delta) - h(edge + delta));
                EXPECT_LT(crossing, 2.0 * std::max(before, after) + 1e-4)
                    << (axis == 0 ? "x = " : "y = ") << edge << ", lane " << lane;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 96);
}

TEST(FFTWaterModelQueries, YUpWorldsMapTheirFloorPlane)
{
    SeaOptions options;
    options.coordinates = Wavora::FLAT_Y_UP;
    options.config = GridConfig(16, 16, 160.0, 160.0);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            float* d = model.displacement + (i * 16 + j) * 3;
            d[0] = d[1] = 0.0f;
            d[2] = static_cast<float>(i == 5 ? 2.0 : 0.0) + 0.1f * j;
        }
    }
    Wavora::ProjectedGrid* grid = sea.Grid();
    Vector3 normal;
    // World (x, y, z) is local (x, -z, y): row 5 lies at z = -50.
    EXPECT_NEAR(model.GetHeight(Vector3(31.0, 0.0, -51.0), grid, normal, false), 2.0f + 0.3f, 1e-5);
    EXPECT_GT(normal.y, 0.0);
    // Along +x the height rises, so the normal leans towards -x.
    EXPECT_LT(normal.x, 0.0);
}

TEST(FFTWaterModelQueries, CurvedWorldsArePeriodicAlongTheirLocalFrame)
{
    SeaOptions options;
    options.coordinates = Wavora::SPHERE_Z_UP;
    options.config = GridConfig(16, 16, 200.0, 200.0);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    const double camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1000, -2000, -6371100, 1};
    sea.env->SetCameraMatrix(camera);
    ASSERT_TRUE(sea.model->UpdateSimulation(1.0));
    Wavora::ProjectedGrid* grid = sea.Grid();
    grid->UpdateBasis();
    const Vector3 up = sea.env->GetUpVector();
    Vector3 e1 = grid->GetPoleAxis().Cross(up);
    if (e1.SquaredLength() < 1e-10) e1 = Vector3(1, 0, 0).Cross(up);
    e1.Normalize();
    const Vector3 p(1500.0, 1900.0, 6371009.0);
    Vector3 n0, n1;
    const float h0 = sea.model->GetHeight(p, grid, n0, true);
    const float h1 = sea.model->GetHeight(p + e1 * 200.0, grid, n1, true);
    EXPECT_NEAR(h1, h0, 2e-3f);
    EXPECT_NEAR(n0.Length(), 1.0, 1e-9);
    EXPECT_GT(n0.Dot(up), 0.0);
}

TEST(FFTWaterModelQueries, ShallowWaterScalesTheHeight)
{
    SeaOptions options;
    options.config = GridConfig(16, 16);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(1.0));
    Wavora::ProjectedGrid* breaking = sea.Grid(true);
    model.depth = 4.0f; // the default surge depth is 8
    Wavora::ProjectedGrid plain(false);
    plain.Initialize(sea.env.get(), Wavora::FFT_PHILLIPS, 128);
    const Vector3 p(321.0, 654.0, 0.0);
    Vector3 n1, n2;
    model.time = 0.0; // no breaking term before the first frame time
    const float full = model.GetHeight(p, &plain, n1, true);
    const float half = model.GetHeight(p, breaking, n2, true);
    ASSERT_NE(full, 0.0f);
    EXPECT_FLOAT_EQ(half, 0.5f * full);
}

TEST(FFTWaterModelQueries, DepthComesFromTheHeightMapCopyWhenThePointIsOnIt)
{
    SeaOptions options;
    options.config = GridConfig(16, 16) + "fft-depth = 50\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    EXPECT_FLOAT_EQ(model.GetDepthAtPoint(Vector3(0.5, 0.5, 0.0), nullptr), 1000.0f);
    Wavora::ProjectedGrid* grid = sea.Grid();
    EXPECT_FLOAT_EQ(model.GetDepthAtPoint(Vector3(0.5, 0.5, 0.0), grid), 50.0f);

    std::vector<float> map(16);
    for (int n = 0; n < 16; ++n) map[n] = static_cast<float>(n);
    model.SetHeightMapCopy(map, 4, 4, Wavora::Matrix4());
    sea.env->SetSeaLevel(2.0);
    struct Case {
        double x, y;
        float expected;
    } cases[] = {{0.3, 0.6, 2.0f - 9.0f}, {0.0, 0.0, 2.0f}, {1.0, 1.0, 2.0f - 15.0f},
                 {1.0, 0.0, 2.0f - 3.0f}, {0.99, 1.0, 2.0f - 15.0f}, {1.2, 0.5, 50.0f},
                 {-0.1, 0.5, 50.0f},      {0.5, 1.0001, 50.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(model.GetDepthAtPoint(Vector3(c.x, c.y, 0.0), grid), c.expected)
            << c.x << "," << c.y;
    }
}

TEST(FFTWaterModelQueries, BreakingWaveHeight)
{
    SeaOptions options;
    options.config = GridConfig(16, 16);
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    Wavora::ProjectedGrid* grid = sea.Grid();
    const Vector3 p(37.0, 11.0, 0.0);
    EXPECT_EQ(model.GetBreakingWaveHeight(p, grid, 5.0f, 2.0f), 0.0f); // no height map copy
    model.SetHeightMapCopy(std::vector<float>(4, 0.0f), 2, 2, Wavora::Matrix4());
    EXPECT_EQ(model.GetBreakingWaveHeight(p, nullptr, 5.0f, 2.0f), 0.0f);

    const Wavora::BreakingWavesParameters& bw = sea.env->GetBreakingWavesParameters();
    for (float depth : {0.5f, 5.0f, 20.0f}) {
        const float d = std::max(depth, 1.0f);
        const float m = std::max(d, bw.surgeDepth);
        const float L = bw.wavelength + bw.wavelengthVariance *
                                            ((d - bw.wavelength / 2) / (bw.wavelength / 2) + (d + 10 * m));
        const float x = static_cast<float>(p.x * bw.direction.x + p.y * bw.direction.y);
        const float b = (std::sin(6.2831855f * x / L + bw.phaseConstant * 2.0f) + 1.0f) / 2.0f;
        const float e = (1 + bw.steepnessVariance) * (d - bw.kexp / 2) / (bw.kexp / 2) + bw.kexp;
        EXPECT_NEAR(model.GetBreakingWaveHeight(p, grid, depth, 2.0f), bw.amplitude * std::pow(b, e),
                    1e-5f) << depth;
    }

    Wavora::BreakingWavesParameters calm = bw;
    calm.amplitude = 0.0f;
    sea.env->SetBreakingWavesParameters(calm);
    EXPECT_EQ(model.GetBreakingWaveHeight(p, grid, 5.0f, 2.0f), 0.0f);
}

TEST(FFTWaterModelQueries, GpuHeightsUseTheScaledDisplacement)
{
    SeaOptions options;
    options.config = GridConfig(16, 16); // choppiness 0.2, patch 1024
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    FakeEndToEndFFT* gpu = new FakeEndToEndFFT();
    gpu->Setup(16, 16, 5, sea.env.get(), true);
    gpu->SetEnvironment(sea.env.get());
    model.ReplaceBackEnd(gpu);
    Wavora::ProjectedGrid* grid = sea.Grid();

    Vector3 normal;
    const float h = model.GetHeight(Vector3(500.0, 300.0, 0.0), grid, normal, true);
    EXPECT_FLOAT_EQ(gpu->lastDisplacementU, 500.0f / 1024.0f);
    EXPECT_FLOAT_EQ(gpu->lastDisplacementV, 300.0f / 1024.0f);
    // The raw displacement (50, -25) times the choppiness 0.2 moves the source to (490, 305).
    EXPECT_NEAR(h, 1000.0f * 490.0f / 1024.0f + 100.0f * 305.0f / 1024.0f, 1e-3f);
    // The slopes of the linear fake field: 1000 per patch along x, 100 along y.
    Vector3 expected(-1000.0 / 1024.0, -100.0 / 1024.0, 1.0);
    expected.Normalize();
    EXPECT_NEAR((normal - expected).Length(), 0.0, 1e-4);

    // A source point just behind the patch origin wraps to its far edge; where that rounds to
    // 1 it is sampled at 0 (the back ends answer 0 at 1).
    gpu->rawDx = 5.00005f; // just over 1 world unit after the choppiness
    const float wrapped = model.GetHeight(Vector3(1.0, 10.0, 0.0), grid, normal, false);
    EXPECT_NEAR(wrapped, 100.0f * 15.0f / 1024.0f, 1e-3f);

    // Sprays come straight from the back end.
    gpu->ownSprays.push_back(Vector3(1, 2, 3));
    EXPECT_EQ(&model.GetSprays(), &gpu->ownSprays);
}

TEST(FFTWaterModelQueries, SpraysFollowTheFoamOfTheFiniteDifferencePath)
{
    SeaOptions options;
    options.windSpeed = 30.0;
    options.config = GridConfig(32, 32, 64.0, 128.0) +
                     "fft-exact-normals = no\nfft-choppiness = 3\nfft-spray-threshold = 0.05\n";
    Sea sea(options);
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(1.0));

    std::vector<Vector3> expected;
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            if (model.SlopeFoam(i, j, 2) > 0.05f) {
                expected.push_back(Vector3(static_cast<float>(j * 64.0 / 32 + model.Disp(i, j, 0)),
                                           static_cast<float>(i * 128.0 / 32 + model.Disp(i, j, 1)),
                                           model.Disp(i, j, 2)));
            }
        }
    }
    const Wavora::SprayVector& sprays = model.GetSprays();
    ASSERT_GT(expected.size(), 10u);
    ASSERT_EQ(sprays.size(), expected.size());
    double largestX = 0.0;
    for (std::size_t n = 0; n < expected.size(); ++n) {
        EXPECT_NEAR(sprays[n].x, expected[n].x, 1e-4);
        EXPECT_NEAR(sprays[n].y, expected[n].y, 1e-4);
        EXPECT_EQ(sprays[n].z, expected[n].z);
        largestX = std::max(largestX, sprays[n].x);
    }
    EXPECT_GT(largestX, 32.0); // points spread over the patch, not piled at its origin
    // The list is made once; collecting again reuses it.
    const Vector3* storage = sprays.data();
    EXPECT_EQ(model.GetSprays().data(), storage);
}

} // namespace
