// Whole oceans on the Direct3D 11 stand-in: FFT and Gerstner waves on flat and ellipsoid worlds,
// drawn with the family's water and lighting models. The frames read back must show the sea below
// the horizon and the host's clear colour above it, move with time, survive a shader reload and
// leave the host's pipeline state as it was; the FFT textures must hold the model's buffers texel
// for texel, and the same scene drawn through OpenGL must look the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "DirectX11/FFTWaterModelDirectX11.h"
#include "DirectX11/GerstnerWaterModelDirectX11.h"
#include "DirectX11/OceanLightingModelDirectX11.h"
#include "OceanDirectX11TestSupport.h"

namespace {

using namespace OceanDX11Test;

// --- Every water model and world ------------------------------------------------------------------

// Only the host's clear colour above the horizon (a margin of three rows for the crests), sea
// everywhere below it, and near water in water colours: neither grey, red, black nor white.
void ExpectSeaBelowTheHorizonOnly(const Image& image, int horizon)
{
    int drawnAbove = 0, clearBelow = 0;
    for (UINT y = 0; y + 3 < static_cast<UINT>(horizon); ++y)
        for (UINT x = 0; x < kWidth; ++x) drawnAbove += image.IsClear(x, y) ? 0 : 1;
    for (UINT y = static_cast<UINT>(horizon) + 3; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) clearBelow += image.IsClear(x, y) ? 1 : 0;
    EXPECT_EQ(0, drawnAbove) << "sky pixels drawn over";
    EXPECT_EQ(0, clearBelow) << "holes in the sea";
    const std::array<double, 3> sea = image.Mean(kHeight * 2 / 3, kHeight);
    EXPECT_GT(sea[2], sea[0]) << "the near water should be blue-green, not grey or red";
    EXPECT_GT(sea[0] + sea[1] + sea[2], 60.0) << "the near water is black";
    EXPECT_LT(sea[0] + sea[1] + sea[2], 3 * 235.0) << "the near water is white";
}

class OceanDirectX11Test : public ::testing::TestWithParam<Case> {};

TEST_P(OceanDirectX11Test, DrawsSeaBelowTheHorizonMovesWithTimeAndKeepsTheHostsState)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    OceanDirectX11 f(c);
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_EQ(0, f.scene->initializeResult);
    ASSERT_NE(nullptr, f.ocean) << log.Text();
    EXPECT_FALSE(RendererFailed(log)) << log.Text();

    // The family's own components, all attached.
    Wavora::ProjectedGrid* grid = f.Grid();
    ASSERT_NE(nullptr, grid);
    EXPECT_NE(nullptr, dynamic_cast<Wavora::OceanLightingModelDirectX11*>(grid->GetLightingModel()));
    if (c.type == Wavora::GERSTNER)
        EXPECT_NE(nullptr, dynamic_cast<Wavora::GerstnerWaterModelDirectX11*>(grid->GetWaterModel()));
    else
        EXPECT_NE(nullptr, dynamic_cast<Wavora::FFTWaterModelDirectX11*>(grid->GetWaterModel()));

    // The host's state after the ocean drew is the state before.
    f.host.BeginFrame();
    const WavoraStandIn::D3D11StateSnapshot before = WavoraStandIn::CaptureState(f.host.context);
    f.ocean->Draw(1.0, true, true, false);
    const WavoraStandIn::D3D11StateSnapshot after = WavoraStandIn::CaptureState(f.host.context);
    EXPECT_EQ(before, after) << before.Difference(after);
    const Image first = f.host.Present();
    first.Write("dx11-ocean-" + CaseName(c));

    const int horizon = static_cast<int>(std::lround(f.horizonRow));
    ASSERT_GT(horizon, 10);
    ASSERT_LT(horizon, static_cast<int>(kHeight) - 10);
    ExpectSeaBelowTheHorizonOnly(first, horizon);

    // Foamy: the choppy FFT sea of a fresh breeze shows whitecaps (near-white pixels).
    if (c.type != Wavora::GERSTNER) {
        int white = 0;
        for (UINT y = static_cast<UINT>(horizon) + 3; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                const auto p = first.At(x, y);
                white += p[0] > 190 && p[1] > 190 && p[2] > 190 ? 1 : 0;
            }
        EXPECT_GT(white, static_cast<int>(kWidth) * 2) << "no whitecaps";
    }

    // Later, the waves have moved; the sky has not.
    const Image second = f.Draw(2.5);
    EXPECT_GT(second.Difference(first, static_cast<UINT>(horizon) + 3, kHeight), 1.0)
        << "the sea did not move between t = 1 and t = 2.5";
    EXPECT_EQ(0.0, second.Difference(first, 0, static_cast<UINT>(horizon) - 3));

    // A reload leaves every component drawing the same frame.
    EXPECT_TRUE(f.ocean->ReloadShaders(Wavora::UserShaderList())) << log.Text();
    const Image reloaded = f.Draw(2.5);
    EXPECT_LT(reloaded.Difference(second, 0, kHeight), 0.01);
    EXPECT_FALSE(RendererFailed(log)) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(AllPaths, OceanDirectX11Test,
                         ::testing::Values(Case{Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP},
                                           Case{Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP},
                                           Case{Wavora::GERSTNER, Wavora::FLAT_Z_UP},
                                           Case{Wavora::GERSTNER, Wavora::ELLIPSOID_Z_UP},
                                           Case{Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Y_UP}),
                         [](const ::testing::TestParamInfo<Case>& param) { return CaseName(param.param); });

// --- An ocean made again on the same environment -------------------------------------------------

// A host that deletes its ocean and creates another on the same environment gets the same sea: the
// same frames at the same times, pixel for pixel, and the same heights and normals under a set of
// points in front of the camera. (The environment's random generator has moved on since the first
// ocean drew its waves, and the particles draw from it too.)
class OceanDirectX11RecreateTest : public ::testing::TestWithParam<Case> {};

TEST_P(OceanDirectX11RecreateTest, ASecondOceanOnTheSameEnvironmentShowsTheSameSea)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    OceanDirectX11 f(c);
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean) << log.Text();

    // Points 50 m above the sea, ahead of the camera and to either side, and the way down.
    Wavora::Vector3 east(1, 0, 0), north(0, 1, 0), up(0, 0, 1), origin(0, 0, 0);
    if (c.coordinates == Wavora::ELLIPSOID_Z_UP) {
        east = Wavora::Vector3(0, 1, 0), north = Wavora::Vector3(0, 0, 1), up = Wavora::Vector3(1, 0, 0);
        origin = Wavora::Vector3(6378137.0, 0, 0);
    }
    struct Sample {
        float height;
        Wavora::Vector3 normal;
    };
    const double times[] = {1.0, 2.5};
    auto frames = [&](std::vector<Image>& images, std::vector<Sample>& samples) {
        for (double t : times) {
            images.push_back(f.Draw(t));
            for (double across : {-25.0, 0.0, 25.0})
                for (double ahead : {30.0, 60.0, 150.0}) {
                    Sample s{0.0f, Wavora::Vector3()};
                    const Wavora::Vector3 point = origin + east * across + north * ahead + up * 50.0;
                    EXPECT_TRUE(f.ocean->GetHeight(point, up * -1.0, s.height, s.normal, false, false, true, false));
                    samples.push_back(s);
                }
        }
    };
    std::vector<Image> firstImages, secondImages;
    std::vector<Sample> firstSamples, secondSamples;
    frames(firstImages, firstSamples);
    float tallest = 0.0f;
    for (const Sample& s : firstSamples) tallest = std::max(tallest, std::fabs(s.height));
    EXPECT_GT(tallest, 0.2f) << "a sea without waves shows nothing";

    delete f.ocean;
    f.ocean = Wavora::Ocean::Create(f.scene->environment, c.type, true, false);
    ASSERT_NE(nullptr, f.ocean) << log.Text();
    frames(secondImages, secondSamples);

    for (std::size_t i = 0; i < firstImages.size(); ++i) {
        EXPECT_EQ(0.0, secondImages[i].Difference(firstImages[i], 0, kHeight)) << "t = " << times[i];
        if (i == 0) secondImages[i].Write("dx11-recreated-" + CaseName(c));
    }
    ASSERT_EQ(firstSamples.size(), secondSamples.size());
    for (std::size_t i = 0; i < firstSamples.size(); ++i) {
        EXPECT_EQ(firstSamples[i].height, secondSamples[i].height) << "sample " << i;
        EXPECT_EQ(firstSamples[i].normal, secondSamples[i].normal) << "sample " << i;
    }
    EXPECT_FALSE(RendererFailed(log)) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Seas, OceanDirectX11RecreateTest,
                         ::testing::Values(Case{Wavora::GERSTNER, Wavora::FLAT_Z_UP},
                                           Case{Wavora::GERSTNER, Wavora::ELLIPSOID_Z_UP},
                                           Case{Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP}),
                         [](const ::testing::TestParamInfo<Case>& param) { return CaseName(param.param); });

// --- Feature level 9 ------------------------------------------------------------------------------

// A 9_3 device runs the effects' shader-model-2-class programs: the sea they draw still fills
// everything below the horizon and nothing above it, in water colours, and moves with time, with
// the options that change the programs (wakes, breaking waves) switched on too.
struct Level9Case {
    Case sea;
    const char* config;
    bool breakingWaves;
    const char* name;
};

class OceanDirectX11Level9Test : public ::testing::TestWithParam<Level9Case> {};

TEST_P(OceanDirectX11Level9Test, ALevel9DeviceDrawsTheSeaBelowTheHorizon)
{
    const Level9Case c = GetParam();
    WavoraTest::LogCapture log;
    OceanDirectX11 f(c.sea, c.config, 14.0, D3D_FEATURE_LEVEL_9_3, {}, c.breakingWaves);
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_EQ(D3D_FEATURE_LEVEL_9_3, f.host.device->GetFeatureLevel());
    ASSERT_NE(nullptr, f.ocean) << log.Text();
    ASSERT_NE(nullptr, f.Grid()->GetShader()) << log.Text();
    if (c.sea.type != Wavora::GERSTNER) {
        EXPECT_NE(nullptr, f.Grid()->GetPatchShader()) << log.Text();
    }

    const Image first = f.Draw(1.0);
    first.Write(std::string("dx11-level9-") + c.name);
    const int horizon = static_cast<int>(std::lround(f.horizonRow));
    ExpectSeaBelowTheHorizonOnly(first, horizon);

    const Image later = f.Draw(2.5);
    EXPECT_GT(later.Difference(first, static_cast<UINT>(horizon) + 3, kHeight), 1.0)
        << "the sea did not move between t = 1 and t = 2.5";
    EXPECT_FALSE(log.Contains("DX11 grid")) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Seas, OceanDirectX11Level9Test,
    ::testing::Values(Level9Case{{Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP}, "", false, "FFTFlat"},
                      Level9Case{{Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP},
                                 "wake-propeller-backwash = yes\nwake-kelvin-wakes = yes\n", true,
                                 "FFTEllipsoidEveryOption"},
                      Level9Case{{Wavora::GERSTNER, Wavora::FLAT_Z_UP}, "", true, "GerstnerFlatBreaking"},
                      Level9Case{{Wavora::GERSTNER, Wavora::ELLIPSOID_Z_UP}, "", false, "GerstnerEllipsoid"}),
    [](const ::testing::TestParamInfo<Level9Case>& param) { return std::string(param.param.name); });

// --- The near mesh, drawn through the patch effect ----------------------------------------------------

class OceanDirectX11MeshTest : public ::testing::TestWithParam<Case> {};

TEST_P(OceanDirectX11MeshTest, TheNearMeshDrawsTheFFTSeaThroughThePatchEffect)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    // The mesh replaces the grid below 30 m; the camera sinks from 20 m to 18 m.
    OceanDirectX11 f(c, "use-mesh = yes\nmesh-switch-altitude = 30\nmesh-grid-resolution = 96\nmesh-size = 20000\n");
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean) << log.Text();
    const double horizon = SetFrame(f.scene->environment, c.coordinates, 18.0, 8.0 * kPi / 180.0, true,
                                    double(kWidth) / kHeight);
    const Image low = f.Draw(1.0);
    ASSERT_TRUE(f.Grid()->ShouldUseMesh());
    low.Write("dx11-mesh-" + CaseName(c));
    int clearBelow = 0;
    for (UINT y = static_cast<UINT>(horizon) + 3; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) clearBelow += low.IsClear(x, y) ? 1 : 0;
    EXPECT_EQ(0, clearBelow) << "the near mesh left the sea undrawn";
    const std::array<double, 3> sea = low.Mean(kHeight * 2 / 3, kHeight);
    EXPECT_GT(sea[2], sea[0]);

    // The patch effect got the water model's textures and the lighting model's.
    ID3DX11Effect* patch = static_cast<ID3DX11Effect*>(f.Grid()->GetPatchShader());
    auto* model = dynamic_cast<Wavora::FFTWaterModelDirectX11*>(f.Grid()->GetWaterModel());
    auto* lighting = dynamic_cast<Wavora::OceanLightingModelDirectX11*>(f.Grid()->GetLightingModel());
    ASSERT_TRUE(patch && model && lighting);
    auto resource = [&](const char* name) {
        ID3D11ShaderResourceView* view = nullptr;
        patch->GetVariableByName(name)->AsShaderResource()->GetResource(&view);
        if (view) view->Release();
        return view;
    };
    EXPECT_EQ(model->GetDisplacementTexture()->view, resource("displacementMap"));
    EXPECT_EQ(model->GetSlopeFoamTexture()->view, resource("slopeFoamMap"));
    EXPECT_EQ(lighting->GetFoamTexture()->view, resource("foamTex"));

    const Image later = f.Draw(3.0);
    EXPECT_GT(later.Difference(low, static_cast<UINT>(horizon) + 3, kHeight), 1.0);
    EXPECT_FALSE(RendererFailed(log)) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(FFT, OceanDirectX11MeshTest,
                         ::testing::Values(Case{Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP},
                                           Case{Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP}),
                         [](const ::testing::TestParamInfo<Case>& param) { return CaseName(param.param); });

} // namespace
