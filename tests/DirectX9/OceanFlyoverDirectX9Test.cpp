// The flyover on the Direct3D 9 family (the stand-in device, pixel shader 3): the shipped ocean
// from 25 m to 2 km, facing the sun, away from it and both sides, level and 45 degrees down
// (tests/support/Flyover.h), every frame written to the test output folder
// ("flyover-dx9-<view>.png") and held to the same horizon checks as the OpenGL family's. There is
// no sky box: the frame is cleared to a haze whose colour no sea pixel takes, and the depth buffer
// to eight steps of its 24 bits short of the far plane, so that sea a sky box drawn at the far
// plane would beat (as the rounding falls) is not drawn and shows the haze: specks under the
// horizon.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <d3d9.h>

#include "standin/D3D9StandIn.h"

#include "DirectX9/DirectX9RendererFamily.h"
#include "DirectX9DeviceTestSupport.h"
#include "DirectX9FamilyTestSupport.h"
#include "Flyover.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "SeaPicture.h"
#include "TestScene.h"

namespace {

const int kWidth = 320;
const int kHeight = 240;
// The haze: reddish grey, which neither the sea nor the light-made sky ever is.
const int kHaze[3] = {215, 200, 205};

// The shipped configuration with the gallery's lighter grid.
std::string ShippedConfig()
{
    std::string config = WavoraTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + "Wavora.config");
    const std::string key = "default-grid-resolution = 512";
    const std::size_t at = config.find(key);
    if (at != std::string::npos) config.replace(at, key.size(), "default-grid-resolution = 256");
    return config;
}

// The scene the flyover's sea is drawn in on 'device' with 'config', the wind at 'wind', lit as the
// flyover is.
std::unique_ptr<WavoraTest::TestScene> FlyoverScene(IDirect3DDevice9* device, const std::string& config, double wind)
{
    WavoraTest::TestScene::Options options;
    options.coordinates = Wavora::FLAT_Y_UP;
    options.renderer = Wavora::DIRECT3D9;
    options.device = device;
    options.config = config;
    options.stagedCopies = {"flat-fft.fx", "flat-fft-patch.fx", "particle.fx", "foam.tga", "wash-half.tga",
                            "perlin.tga", "spray.tga", "wake-interference-normal-height.tga"};
    options.windSpeed = wind;
    std::unique_ptr<WavoraTest::TestScene> scene(new WavoraTest::TestScene(options));
    if (scene->initializeResult == 0) WavoraTest::LightLikeTheFlyover(scene->environment);
    return scene;
}

TEST(OceanFlyoverDirectX9, EveryHeightAndHeadingShowsAGoodHorizon)
{
    const char* ci = std::getenv("CI");
    const bool mustRun = ci && std::string(ci) == "true";
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::string skip;
    if (!DirectX9Test::CreateFactoryAndDeviceOrSay(kWidth, kHeight, d3d, device, skip)) {
        if (mustRun || skip.empty()) FAIL() << skip;
        GTEST_SKIP() << skip;
    }
    {
        DirectX9Test::FamilyRegistration family;
        const std::unique_ptr<WavoraTest::TestScene> scene = FlyoverScene(device, ShippedConfig(), 10.0);
        ASSERT_EQ(0, scene->initializeResult);
        WavoraTest::LogCapture log;
        Wavora::Ocean* ocean = Wavora::Ocean::Create(scene->environment, Wavora::FFT_JONSWAP, true, false);
        ASSERT_NE(nullptr, ocean) << log.Text();
        const float farthest = static_cast<float>(1.0 - 8.5 / 16777215.0);
        for (const WavoraTest::FlyoverView& view : WavoraTest::FlyoverViews()) {
            WavoraTest::AimLikeTheFlyover(scene->environment, view, kWidth, kHeight, true);
            EXPECT_EQ(device->BeginScene(), D3D_OK);
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                          D3DCOLOR_ARGB(255, kHaze[0], kHaze[1], kHaze[2]), farthest, 0);
            ocean->Draw(30.0, true, true, false);
            EXPECT_EQ(device->EndScene(), D3D_OK);
            WavoraTest::SeaPicture picture;
            picture.FromRGBA(WavoraStandIn::D3D9ReadBackBuffer(device), kWidth, kHeight, false);
            WavoraTest::WriteFlyoverFrame(picture, "flyover-dx9-" + view.Name() + ".png");
            const WavoraTest::FlyoverMeasures m =
                WavoraTest::MeasureFlyoverFrame(picture, view, picture, kHaze[0], kHaze[1], kHaze[2]);
            std::printf("[ MEASURE  ] %s\n", WavoraTest::DescribeFlyoverFrame(view, m).c_str());
            WavoraTest::ExpectAGoodHorizon(view, m);
        }
        delete ocean;
    }
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

// A gale seen from 305 m in the samples' window (800 x 600, the full grid), 35 and 60 degrees down,
// facing away from the sun: the crests' patches are a bright front where the crest tumbles in a
// paler froth, not even slabs of white (the share of the patches' pixels near their brightest, in
// the nearer half of the sea, from the frame less the same frame drawn without foam).
TEST(OceanFlyoverDirectX9, AGalesCrestsAreNotEvenSlabsOfWhite)
{
    const char* ci = std::getenv("CI");
    const bool mustRun = ci && std::string(ci) == "true";
    const int width = 800, height = 600;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::string skip;
    if (!DirectX9Test::CreateFactoryAndDeviceOrSay(width, height, d3d, device, skip)) {
        if (mustRun || skip.empty()) FAIL() << skip;
        GTEST_SKIP() << skip;
    }
    {
        DirectX9Test::FamilyRegistration family;
        const std::unique_ptr<WavoraTest::TestScene> scene =
            FlyoverScene(device, WavoraTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + "Wavora.config"), 20.0);
        ASSERT_EQ(0, scene->initializeResult);
        WavoraTest::LogCapture log;
        Wavora::Ocean* ocean = Wavora::Ocean::Create(scene->environment, Wavora::FFT_JONSWAP, true, false);
        ASSERT_NE(nullptr, ocean) << log.Text();
        // Measured 0.230 and 0.338 at 35 and 60 degrees down (0.744 and 0.632 with the crest's
        // sheet solid wherever it folds past the threshold).
        WavoraTest::ExpectGaleCrestsNotSlabs(
            scene->environment, width, height, true,
            [&] {
                EXPECT_EQ(device->BeginScene(), D3D_OK);
                device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                              D3DCOLOR_ARGB(255, kHaze[0], kHaze[1], kHaze[2]), 1.0f, 0);
                ocean->Draw(30.0, true, true, false);
                EXPECT_EQ(device->EndScene(), D3D_OK);
                WavoraTest::SeaPicture picture;
                picture.FromRGBA(WavoraStandIn::D3D9ReadBackBuffer(device), width, height, false);
                return picture;
            },
            "flyover-dx9-window-gale");
        delete ocean;
    }
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

} // namespace
