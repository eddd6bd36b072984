// The flyover on the Direct3D 11 family (the stand-in device): the shipped ocean from 25 m to 2 km,
// facing the sun, away from it and both sides, level and 45 degrees down (tests/support/Flyover.h),
// every frame written to the test output folder ("flyover-dx11-<view>.png") and held to the same
// horizon checks as the OpenGL family's. There is no sky box: the frame is cleared to a haze whose
// colour no sea pixel takes, and the depth buffer to eight steps of its 24 bits short of the far
// plane, so that sea a sky box drawn at the far plane would beat (as the rounding falls) is not
// drawn and shows the haze: specks under the horizon.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DirectX11HostTestSupport.h"
#include "Flyover.h"
#include "OceanDirectX11TestSupport.h"

namespace {

const int kWidth = 320;
const int kHeight = 240;
// The haze: reddish grey, which neither the sea nor the light-made sky ever is.
const int kHaze[3] = {215, 200, 205};

// The shipped configuration, its grid at 'gridResolution' when given.
std::string ShippedConfig(int gridResolution)
{
    std::string config = WavoraTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + "Wavora.config");
    const std::string key = "default-grid-resolution = 512";
    const std::size_t at = config.find(key);
    if (gridResolution > 0 && at != std::string::npos)
        config.replace(at, key.size(), "default-grid-resolution = " + std::to_string(gridResolution));
    return config;
}

// The scene the flyover's sea is drawn in on the host's device: the shipped configuration (its grid
// at 'gridResolution' when given), the wind at 'wind', lit as the flyover is.
std::unique_ptr<WavoraTest::TestScene> FlyoverScene(DirectX11Test::Host& host, int gridResolution, double wind)
{
    OceanDX11Test::RegisterFamily();
    WavoraTest::TestScene::Options options;
    options.coordinates = Wavora::FLAT_Y_UP;
    options.renderer = Wavora::DIRECT3D11;
    options.device = host.device;
    options.config = ShippedConfig(gridResolution);
    options.stagedCopies = OceanDX11Test::EffectFiles();
    options.windSpeed = wind;
    std::unique_ptr<WavoraTest::TestScene> scene(new WavoraTest::TestScene(options));
    if (scene->initializeResult == 0) WavoraTest::LightLikeTheFlyover(scene->environment);
    return scene;
}

// Draws every view on a width x height device with the shipped configuration (its grid at
// 'gridResolution' when given), writes the frames as "<prefix>-<view>.png" and checks them.
void Fly(int width, int height, int gridResolution, const std::vector<WavoraTest::FlyoverView>& views,
         const std::string& prefix)
{
    std::string reason;
    if (!WavoraStandIn::D3D11Available(reason)) {
        if (DirectX11Test::InCI()) FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    DirectX11Test::Host host;
    ASSERT_EQ("", host.CreateHost(static_cast<UINT>(width), static_cast<UINT>(height)));
    const std::unique_ptr<WavoraTest::TestScene> scene = FlyoverScene(host, gridResolution, 10.0);
    ASSERT_EQ(0, scene->initializeResult);
    WavoraTest::LogCapture log;
    Wavora::Ocean* ocean = Wavora::Ocean::Create(scene->environment, Wavora::FFT_JONSWAP, true, false);
    ASSERT_NE(nullptr, ocean) << log.Text();
    const float haze[4] = {kHaze[0] / 255.0f, kHaze[1] / 255.0f, kHaze[2] / 255.0f, 1.0f};
    const float farthest = static_cast<float>(1.0 - 8.5 / 16777215.0);
    for (const WavoraTest::FlyoverView& view : views) {
        WavoraTest::AimLikeTheFlyover(scene->environment, view, width, height, true);
        host.BindAndClear(haze);
        host.context->ClearDepthStencilView(host.depthView, D3D11_CLEAR_DEPTH, farthest, 0);
        ocean->Draw(30.0, true, true, false);
        const DirectX11Test::Image image = host.Present();
        WavoraTest::SeaPicture picture;
        picture.FromRGBA(image.rgba, static_cast<int>(image.width), static_cast<int>(image.height), false);
        WavoraTest::WriteFlyoverFrame(picture, prefix + "-" + view.Name() + ".png");
        const WavoraTest::FlyoverMeasures m =
            WavoraTest::MeasureFlyoverFrame(picture, view, picture, kHaze[0], kHaze[1], kHaze[2]);
        std::printf("[ MEASURE  ] %s\n", WavoraTest::DescribeFlyoverFrame(view, m).c_str());
        WavoraTest::ExpectAGoodHorizon(view, m);
    }
    delete ocean;
    EXPECT_FALSE(OceanDX11Test::RendererFailed(log)) << log.Text();
}

TEST(OceanFlyoverDirectX11, EveryHeightAndHeadingShowsAGoodHorizon)
{
    Fly(320, 240, 256, WavoraTest::FlyoverViews(), "flyover-dx11");
}

// The samples' window (800 x 600, the shipped configuration and its full grid), where the horizon's
// faults were seen in the Direct3D 11 sample: level 92 degrees from the sun from 305 m, facing the
// sun from 100 m and 1 km, facing away from 1 km.
TEST(OceanFlyoverDirectX11, TheHorizonInTheSamplesWindow)
{
    Fly(800, 600, 0,
        {WavoraTest::FlyoverView{305.0, 92.0, 0.0}, WavoraTest::FlyoverView{105.0, 0.0, 0.0},
         WavoraTest::FlyoverView{1005.0, 0.0, 0.0}, WavoraTest::FlyoverView{1005.0, 180.0, 0.0}},
        "flyover-dx11-window");
}

// A gale seen from 305 m in the samples' window, 35 and 60 degrees down, facing away from the sun:
// the crests' patches are a bright front where the crest tumbles in a paler froth, not even slabs
// of white (the share of the patches' pixels near their brightest, in the nearer half of the sea,
// from the frame less the same frame drawn without foam).
TEST(OceanFlyoverDirectX11, AGalesCrestsAreNotEvenSlabsOfWhite)
{
    std::string reason;
    if (!WavoraStandIn::D3D11Available(reason)) {
        if (DirectX11Test::InCI()) FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    const int width = 800, height = 600;
    DirectX11Test::Host host;
    ASSERT_EQ("", host.CreateHost(static_cast<UINT>(width), static_cast<UINT>(height)));
    const std::unique_ptr<WavoraTest::TestScene> scene = FlyoverScene(host, 0, 20.0);
    ASSERT_EQ(0, scene->initializeResult);
    WavoraTest::LogCapture log;
    Wavora::Ocean* ocean = Wavora::Ocean::Create(scene->environment, Wavora::FFT_JONSWAP, true, false);
    ASSERT_NE(nullptr, ocean) << log.Text();
    const float haze[4] = {kHaze[0] / 255.0f, kHaze[1] / 255.0f, kHaze[2] / 255.0f, 1.0f};
    // Measured 0.269 and 0.403 at 35 and 60 degrees down (0.711 and 0.661 with the crest's sheet
    // solid wherever it folds past the threshold).
    WavoraTest::ExpectGaleCrestsNotSlabs(
        scene->environment, width, height, true,
        [&] {
            host.BindAndClear(haze);
            ocean->Draw(30.0, true, true, false);
            const DirectX11Test::Image image = host.Present();
            WavoraTest::SeaPicture picture;
            picture.FromRGBA(image.rgba, static_cast<int>(image.width), static_cast<int>(image.height), false);
            return picture;
        },
        "flyover-dx11-window-gale");
    delete ocean;
    EXPECT_FALSE(OceanDX11Test::RendererFailed(log)) << log.Text();
}

} // namespace
