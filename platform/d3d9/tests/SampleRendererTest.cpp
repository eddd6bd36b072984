// The sample-style renderer on the stand-in: frames as images, a loss in the middle, a reset.
#include "SampleRenderer.h"

#include "standin/D3D9StandIn.h"
#include "standin/LiveObjects.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int Covered(const std::vector<std::uint8_t>& image, std::uint8_t red)
{
    int n = 0;
    for (std::size_t i = 0; i < image.size(); i += 4) n += image[i] == red && image[i + 2] == 0 ? 1 : 0;
    return n;
}

TEST(SampleRendererTest, FramesSurviveALostDeviceAndAReset)
{
    SampleRenderer renderer;
    std::string error;
    if (!renderer.Initialize(nullptr, 64, 64, error)) {
        const char* ci = std::getenv("CI");
        if (error == "CreateDevice failed" && !(ci && std::string(ci) == "true")) GTEST_SKIP() << error;
        FAIL() << error;
    }
    IDirect3DDevice9* device = renderer.Device();
    const D3DCOLOR blue = D3DCOLOR_XRGB(0, 0, 255);
    ASSERT_TRUE(renderer.RenderFrame(0.0f, blue, D3DXVECTOR4(1, 0, 0, 1)));
    // The 2x2 quad 3 units away under a 45-degree field covers the middle of the frame.
    const auto first = WavoraStandIn::D3D9LastFrame(device);
    const int area = Covered(first, 255);
    EXPECT_GT(area, 64 * 64 / 4);
    EXPECT_LT(area, 64 * 64 * 3 / 4);
    EXPECT_EQ(first[(32 * 64 + 32) * 4], 255);
    EXPECT_EQ(first[2], 255);  // the corner is the clear colour

    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::Lost);
    EXPECT_FALSE(renderer.RenderFrame(0.1f, blue, D3DXVECTOR4(0, 1, 0, 1)));
    EXPECT_TRUE(renderer.Lost());
    EXPECT_FALSE(renderer.RenderFrame(0.2f, blue, D3DXVECTOR4(0, 1, 0, 1)));  // still lost: no reset tried
    EXPECT_EQ(renderer.Resets(), 0);
    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
    // Half a turn later the quad is seen from behind; culling is off, so it is drawn all the same.
    ASSERT_TRUE(renderer.RenderFrame(D3DX_PI, blue, D3DXVECTOR4(0.5f, 0, 0, 1)));
    EXPECT_EQ(renderer.Resets(), 1);
    EXPECT_FALSE(renderer.Lost());
    const auto after = WavoraStandIn::D3D9LastFrame(device);
    EXPECT_EQ(Covered(after, 128), area);
    renderer.Cleanup();
    EXPECT_EQ(WavoraStandIn::LiveObjectCount("IDirect3DDevice9"), 0u);
    EXPECT_EQ(WavoraStandIn::LiveObjectCount("ID3DXEffect"), 0u);
}

} // namespace
