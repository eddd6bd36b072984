// What the Direct3D 11 wake, particle and spray tests share: a stand-in device with a small swap
// chain and depth buffer, a scene on it whose camera looks at the sea from a chosen eye, the frame
// read back after Present, and where a world point lands on it, computed from the camera and
// projection independently of the shaders.
#ifndef WAVORA_TEST_DIRECTX11_SPRAY_TEST_SUPPORT_H
#define WAVORA_TEST_DIRECTX11_SPRAY_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <d3d11.h>
#include <d3dx11effect.h>
#include <standin/D3D11StandIn.h>

#include "DirectX11/DirectX11RendererFamily.h"
#include "DirectX11HostTestSupport.h"
#include "DirectX11LightingTestSupport.h"
#include "Environment.h"
#include "OceanLightingModel.h"
#include "RendererFamily.h"
#include "TestScene.h"
#include "Vector3.h"

namespace WavoraTest {

constexpr UINT kFrameWidth = 160;
constexpr UINT kFrameHeight = 120;

// A frame read back after Present.
using Frame = DirectX11Test::Image;

// Pixels brighter than a threshold: how many, and their centroid.
struct BrightSpot {
    int count = 0;
    double x = 0.0;
    double y = 0.0;
};

inline BrightSpot FindBright(const Frame& frame, int threshold)
{
    BrightSpot spot;
    for (UINT y = 0; y < frame.height; ++y)
        for (UINT x = 0; x < frame.width; ++x)
            if (frame.Sum(x, y) > threshold) {
                ++spot.count;
                spot.x += x + 0.5;
                spot.y += y + 0.5;
            }
    if (spot.count > 0) {
        spot.x /= spot.count;
        spot.y /= spot.count;
    }
    return spot;
}

using DirectX11Test::EffectLighting;

// The Direct3D 11 family installed for an Ocean::Create on this renderer (on the stand-in the family
// is a library that the program registers); the previous table comes back at the end.
class RegisteredDirectX11Family {
public:
    RegisteredDirectX11Family()
        : previous(Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11,
                                                  Wavora::GetDirectX11RendererFamily()))
    {
    }
    ~RegisteredDirectX11Family() { Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11, previous); }
    RegisteredDirectX11Family(const RegisteredDirectX11Family&) = delete;
    RegisteredDirectX11Family& operator=(const RegisteredDirectX11Family&) = delete;

private:
    Wavora::RendererFamily previous;
};

// The device, its swap chain and depth buffer, and a flat z-up scene with a camera.
class DirectX11SprayTest : public ::testing::Test, protected DirectX11Test::Host {
protected:
    void SetUp() override
    {
        DirectX11Test::SkipWithoutDirect3D11();
        if (IsSkipped() || HasFatalFailure()) return;
        CreateDevice(D3D_FEATURE_LEVEL_11_0);
    }

    void TearDown() override
    {
        scene.reset();
        ReleaseDevice();
    }

    void CreateDevice(D3D_FEATURE_LEVEL level)
    {
        const std::string failure = CreateHost(kFrameWidth, kFrameHeight, level);
        ASSERT_TRUE(failure.empty()) << failure;
    }

    void ReleaseDevice() { ReleaseHost(); }

    // The host's frame: its targets and a full-window viewport, cleared to the colour.
    void BeginFrame(const float clear[4]) { BindAndClear(clear); }

    // A flat z-up scene on the device with the staged files and the config text; the sun behind
    // the camera and a white ambient light.
    void MakeScene(const std::string& config, const std::vector<std::string>& staged, double worldUnits = 1.0)
    {
        TestScene::Options options;
        options.coordinates = Wavora::FLAT_Z_UP;
        options.renderer = Wavora::DIRECT3D11;
        options.device = device;
        options.worldUnits = worldUnits;
        options.config = config;
        options.stagedCopies = staged;
        scene.reset(new TestScene(options));
        ASSERT_EQ(0, scene->initializeResult);
        scene->environment->SetDirectionalLight(Wavora::Vector3(0, -0.8, 0.6), Wavora::Vector3(1, 1, 0.95));
        scene->environment->SetAmbientLight(Wavora::Vector3(1.0, 1.0, 1.0));
    }

    // Places the camera at eye looking towards target (z up), with a Direct3D projection of a
    // 60 degree vertical field of view.
    void LookAt(const Wavora::Vector3& eyePoint, const Wavora::Vector3& target)
    {
        eye = eyePoint;
        Wavora::Vector3 forward = target - eye;
        forward.Normalize();
        Wavora::Vector3 right = forward.Cross(Wavora::Vector3(0, 0, 1));
        right.Normalize();
        const Wavora::Vector3 up = right.Cross(forward);
        const Wavora::Vector3 back = forward * -1.0;
        const Wavora::Vector3 axes[3] = {right, up, back};
        for (int j = 0; j < 3; ++j) {
            view[0 * 4 + j] = axes[j].x;
            view[1 * 4 + j] = axes[j].y;
            view[2 * 4 + j] = axes[j].z;
            view[j * 4 + 3] = 0.0;
            view[12 + j] = -eye.Dot(axes[j]);
        }
        view[15] = 1.0;
        const double zn = 1.0, zf = 5000.0, f = 1.0 / std::tan(0.5 * 1.0471975511965976);
        const double aspect = static_cast<double>(kFrameWidth) / kFrameHeight;
        const double p[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
        for (int i = 0; i < 16; ++i) projection[i] = p[i];
        scene->environment->SetCameraMatrix(view);
        scene->environment->SetProjectionMatrix(projection);
    }

    // Where a world point lands on the frame, in pixels from the upper-left corner.
    void PixelOf(const Wavora::Vector3& point, double& x, double& y) const
    {
        const double v[4] = {point.x, point.y, point.z, 1.0};
        double e[4] = {0, 0, 0, 0}, c[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) e[j] += v[i] * view[i * 4 + j];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) c[j] += e[i] * projection[i * 4 + j];
        x = (c[0] / c[3] + 1.0) * 0.5 * kFrameWidth;
        y = (1.0 - c[1] / c[3]) * 0.5 * kFrameHeight;
    }

    std::unique_ptr<TestScene> scene;
    Wavora::Vector3 eye;
    double view[16] = {};
    double projection[16] = {};
};

} // namespace WavoraTest

#endif
