// The FFT back-end base: the defaults of its slots and the shared slope query.
#include "FFT.h"

#include "Configuration.h"
#include "FFTCPU.h"
#include "FFTCUDA.h"
#include "FFTTestSupport.h"
#include "FakePluginEcho.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace Wavora;

namespace {

// A back end with only the required slots.
class MinimalFFT : public FFT {
public:
    bool Setup(unsigned int sizeX, unsigned int sizeY, int, Environment*, bool) override
    {
        nx = sizeX;
        ny = sizeY;
        return true;
    }
    bool IsHalfComplex() override { return false; }
    const char* GetName() override { return "minimal"; }
};

// A back end whose height field is a function, recording every sample it is asked for.
class SampledFFT : public MinimalFFT {
public:
    struct Sample {
        float u, v;
        bool interpolate;
    };

    explicit SampledFFT(std::function<float(float, float)> field) : height(field) {}

    float SampleHeight(float u, float v, bool interpolate) override
    {
        samples.push_back(Sample{u, v, interpolate});
        return height(u, v);
    }

    float SlopeDivisorX() const { return slopeDivisorX; }
    float SlopeDivisorY() const { return slopeDivisorY; }

    std::function<float(float, float)> height;
    std::vector<Sample> samples;
};

} // namespace

TEST(FFT, BaseSlotsAnswerWithSafeDefaults)
{
    MinimalFFT fft;
    EXPECT_EQ(fft.GetNx(), 0u);
    EXPECT_EQ(fft.GetNy(), 0u);
    EXPECT_EQ(fft.GetTransformCount(), 0);
    EXPECT_EQ(fft.GetEnvironment(), nullptr);

    std::vector<float> spectrum(8, 1.0f), output(4, 7.0f);
    const float* in = spectrum.data();
    float* out = output.data();
    EXPECT_FALSE(fft.InverseTransform2D(&in, &out, 1));
    EXPECT_EQ(output[0], 7.0f);
    EXPECT_FALSE(fft.TransformEndToEnd(spectrum.data(), 1.0f, 0.1f, 0.2f, 100.0f, 0.0f, true));
    EXPECT_TRUE(fft.UpdateOutputTextures());
    EXPECT_FALSE(fft.IsEndToEnd());
    EXPECT_EQ(fft.SampleHeight(0.5f, 0.5f, true), 0.0f);
    float dx = 5.0f, dy = 5.0f;
    fft.SampleDisplacement(0.5f, 0.5f, &dx, &dy, false);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);

    const SprayVector& sprays = fft.GetSprays();
    EXPECT_TRUE(sprays.empty());
    EXPECT_EQ(&sprays, &fft.GetSprays());
    MinimalFFT other;
    EXPECT_EQ(&sprays, &other.GetSprays());

    D3D11TextureRecord record = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_TRUE(fft.SetOutputTextures(&record, &record));
    EXPECT_TRUE(fft.SetOutputTextures(static_cast<IDirect3DTexture9*>(nullptr),
                                      static_cast<IDirect3DTexture9*>(nullptr)));
    EXPECT_TRUE(fft.SetOutputTextures(1u, 2u));
    EXPECT_TRUE(fft.D3D9DeviceLost());
    EXPECT_TRUE(fft.D3D9DeviceReset());
}

TEST(FFTSlope, CentralDifferencesOverTwoSamplesInWorldUnits)
{
    struct Case {
        const char* config;
        double worldUnits;
        unsigned nx, ny;
        float divisorX, divisorY;
    };
    const Case cases[] = {
        {"", 1.0, 128, 128, 16.0f, 16.0f},
        {"fft-grid-size-x = 512\nfft-grid-size-y = 256\n", 2.0, 128, 64, 4.0f, 4.0f},
        {"fft-grid-size-x = 100\n", 1.0, 50, 200, 4.0f, 10.24f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        FFTTest::Resources resources(c.config);
        FFTTest::Scene scene(resources, NO_RENDERER, nullptr, c.worldUnits);
        ASSERT_EQ(scene.initializeResult, 0);

        // A field that rises by 1 over two samples along x and by 3 over two samples along y.
        const float stepsX = static_cast<float>(c.nx) / 2.0f;
        const float stepsY = static_cast<float>(c.ny) / 2.0f;
        SampledFFT fft([=](float u, float v) { return u * stepsX + 3.0f * v * stepsY; });
        fft.Setup(c.nx, c.ny, 1, scene.environment, false);

        float slopeX = 0.0f, slopeY = 0.0f;
        fft.GetSlope(0.5f, 0.25f, &slopeX, &slopeY, scene.environment, false);
        EXPECT_FLOAT_EQ(fft.SlopeDivisorX(), c.divisorX);
        EXPECT_FLOAT_EQ(fft.SlopeDivisorY(), c.divisorY);
        EXPECT_NEAR(slopeX, 1.0f / c.divisorX, 1e-5f);
        EXPECT_NEAR(slopeY, 3.0f / c.divisorY, 1e-5f);
    }
}

TEST(FFTSlope, NeighboursWrapAroundThePatchOnEveryColumn)
{
    FFTTest::Resources resources;
    FFTTest::Scene scene(resources);
    const unsigned n = 128;
    const float step = 1.0f / n;

    struct Case {
        float u, v;
        float xp, xm, yp, ym;
    };
    const Case cases[] = {
        {0.0f, 0.0f, step, 1.0f - step, step, 1.0f - step},
        // The last column and row: the neighbour beyond is the first sample, not 1.
        {1.0f - step, 1.0f - step, 0.0f, 1.0f - 2.0f * step, 0.0f, 1.0f - 2.0f * step},
        {0.5f, 0.25f, 0.5f + step, 0.5f - step, 0.25f + step, 0.25f - step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
        // The plug-ins' sampling: 0 outside [0, 1).
        SampledFFT fft([](float u, float v) { return FakePlugin::Height(u, v, false); });
        fft.Setup(n, n, 1, scene.environment, false);
        float slopeX = 0.0f, slopeY = 0.0f;
        fft.GetSlope(c.u, c.v, &slopeX, &slopeY, scene.environment, true);

        ASSERT_EQ(fft.samples.size(), 4u);
        EXPECT_NEAR(fft.samples[0].u, c.xp, 1e-6f);
        EXPECT_NEAR(fft.samples[1].u, c.xm, 1e-6f);
        EXPECT_NEAR(fft.samples[2].v, c.yp, 1e-6f);
        EXPECT_NEAR(fft.samples[3].v, c.ym, 1e-6f);
        for (const auto& sample : fft.samples) {
            EXPECT_TRUE(sample.interpolate);
            EXPECT_GE(sample.u, 0.0f);
            EXPECT_LT(sample.u, 1.0f);
            EXPECT_GE(sample.v, 0.0f);
            EXPECT_LT(sample.v, 1.0f);
        }
        const float expectedX =
            (FakePlugin::Height(c.xp, c.v, false) - FakePlugin::Height(c.xm, c.v, false)) / 16.0f;
        EXPECT_NEAR(slopeX, expectedX, 1e-4f);
    }

    // A periodic field has the same slope at the last column whichever way it is reached.
    SampledFFT wave([&](float u, float) { return 2.0f + std::sin(6.2831853f * u); });
    wave.Setup(n, n, 1, scene.environment, false);
    float atLast = 0.0f, atFirst = 0.0f, unused = 0.0f;
    wave.GetSlope(1.0f - step, 0.5f, &atLast, &unused, scene.environment, false);
    wave.GetSlope(0.0f, 0.5f, &atFirst, &unused, scene.environment, false);
    EXPECT_GT(atFirst, 0.0f);
    EXPECT_NEAR(atLast, atFirst, 1e-2f * atFirst);
}

TEST(FFTSlope, ConstantsAreComputedOnceAndANullEnvironmentWritesNothing)
{
    FFTTest::Resources resources("fft-grid-size-x = 1024\n");
    FFTTest::Scene scene(resources);
    SampledFFT fft([](float u, float) { return 64.0f * u; });
    fft.Setup(128, 128, 1, scene.environment, false);

    float slopeX = 42.0f, slopeY = 42.0f;
    fft.GetSlope(0.5f, 0.5f, &slopeX, &slopeY, nullptr, false);
    EXPECT_EQ(slopeX, 42.0f);
    EXPECT_EQ(slopeY, 42.0f);
    EXPECT_TRUE(fft.samples.empty());

    fft.GetSlope(0.5f, 0.5f, &slopeX, &slopeY, scene.environment, false);
    EXPECT_NEAR(slopeX, 0.0625f, 1e-5f);
    Configuration::Set("fft-grid-size-x", "2048");
    fft.GetSlope(0.5f, 0.5f, &slopeX, &slopeY, scene.environment, false);
    EXPECT_NEAR(slopeX, 0.0625f, 1e-5f);

    // A transform-mode back end samples 0 everywhere: flat.
    FFTCPU cpu;
    ASSERT_TRUE(cpu.Setup(16, 16, 1, scene.environment, false));
    cpu.GetSlope(0.3f, 0.7f, &slopeX, &slopeY, scene.environment, true);
    EXPECT_EQ(slopeX, 0.0f);
    EXPECT_EQ(slopeY, 0.0f);
}

TEST(FFTSlope, ThroughAPlugInTheLastColumnUsesTheFirstSample)
{
    FFTTest::Resources resources;
    resources.Install("WavoraCUDA", "FakeWavoraCUDA");
    resources.Install("WavoraIPP", "FakeWavoraIPP");
    FFTTest::RuntimeScope runtimes;
    FFTTest::Scene scene(resources);

    FFT* fft = FFT::Create(scene.environment, false);
    ASSERT_NE(fft, nullptr);
    ASSERT_STREQ(fft->GetName(), "NVidia CUDA CUFFT");
    ASSERT_TRUE(fft->Setup(64, 64, 3, scene.environment, true));

    const float step = 1.0f / 64.0f;
    float slopeX = 0.0f, slopeY = 0.0f;
    fft->GetSlope(1.0f - step, 0.5f, &slopeX, &slopeY, scene.environment, false);
    const float expected =
        (FakePlugin::Height(0.0f, 0.5f, false) - FakePlugin::Height(1.0f - 2.0f * step, 0.5f, false)) /
        (2.0f * 1024.0f / 64.0f);
    EXPECT_NEAR(slopeX, expected, 1e-4f);
    EXPECT_LT(slopeX, 0.0f) << "the field drops back to its start across the patch edge";
    delete fft;
}
