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
#include "Environment.h"
#include "OceanLightingModel.h"
#include "RendererFamily.h"
#include "TestScene.h"
#include "Vector3.h"

namespace WavoraTest {

constexpr UINT kFrameWidth = 160;
constexpr UINT kFrameHeight = 120;

struct Frame {
    std::vector<std::uint8_t> rgba;
    UINT width = 0;
    UINT height = 0;
    int Channel(UINT x, UINT y, int c) const
    {
        return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + static_cast<std::size_t>(c)];
    }
    int Sum(UINT x, UINT y) const { return Channel(x, y, 0) + Channel(x, y, 1) + Channel(x, y, 2); }
    void Write(const std::string& name) const
    {
        std::ofstream out(std::string(WAVORA_TEST_OUTPUT_DIR) + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (std::size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
    }
};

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

// A lighting model that uploads the base's values into the Direct3D 11 grid effect.
class EffectLighting : public Wavora::OceanLightingModel {
public:
    explicit EffectLighting(Wavora::Environment* env) : OceanLightingModel(env) {}
    bool PrepShaders() override { return Upload(static_cast<ID3DX11Effect*>(GetShader())); }
    bool PrepPatchShaders() override { return Upload(static_cast<ID3DX11Effect*>(GetPatchShader())); }

private:
    bool Upload(ID3DX11Effect* effect)
    {
        if (!effect) return false;
        Wavora::LightingShaderValues v;
        if (!GetShaderValues(v)) return false;
        auto vec = [&](const char* name, const Wavora::Vector3& value) {
            const float f[4] = {static_cast<float>(value.x), static_cast<float>(value.y),
                                static_cast<float>(value.z), 1.0f};
            effect->GetVariableByName(name)->AsVector()->SetFloatVector(f);
        };
        vec("L", v.lightDirection);
        vec("lightColor", v.lightColor);
        vec("ambientColor", v.ambientColor);
        vec("refractColor", v.refractColor);
        effect->GetVariableByName("shininess")->AsScalar()->SetFloat(v.shininess);
        effect->GetVariableByName("foamScale")->AsScalar()->SetFloat(v.foamScale);
        effect->GetVariableByName("foamBlend")->AsScalar()->SetFloat(v.foamBlend);
        effect->GetVariableByName("hasEnvMap")->AsScalar()->SetBool(FALSE);
        return true;
    }
};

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
class DirectX11SprayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!WavoraStandIn::D3D11Available(reason)) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "no OpenGL 4.5 context in CI: " << reason;
            GTEST_SKIP() << "no OpenGL 4.5 context: " << reason;
        }
        CreateDevice(D3D_FEATURE_LEVEL_11_0);
    }

    void TearDown() override
    {
        scene.reset();
        ReleaseDevice();
    }

    void CreateDevice(D3D_FEATURE_LEVEL level)
    {
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Width = kFrameWidth;
        desc.BufferDesc.Height = kFrameHeight;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.BufferDesc.RefreshRate = {60, 1};
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        D3D_FEATURE_LEVEL got{};
        ASSERT_EQ(S_OK, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                      D3D11_SDK_VERSION, &desc, &swapChain, &device, &got, &context));
        ID3D11Texture2D* back = nullptr;
        ASSERT_EQ(S_OK, swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back)));
        ASSERT_EQ(S_OK, device->CreateRenderTargetView(back, nullptr, &backBufferView));
        back->Release();
        D3D11_TEXTURE2D_DESC depthDesc{};
        depthDesc.Width = kFrameWidth;
        depthDesc.Height = kFrameHeight;
        depthDesc.MipLevels = 1;
        depthDesc.ArraySize = 1;
        depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        depthDesc.SampleDesc.Count = 1;
        depthDesc.Usage = D3D11_USAGE_DEFAULT;
        depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        ID3D11Texture2D* depth = nullptr;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&depthDesc, nullptr, &depth));
        ASSERT_EQ(S_OK, device->CreateDepthStencilView(depth, nullptr, &depthView));
        depth->Release();
    }

    void ReleaseDevice()
    {
        if (context) context->ClearState();
        for (IUnknown** object : {reinterpret_cast<IUnknown**>(&backBufferView), reinterpret_cast<IUnknown**>(&depthView),
                                  reinterpret_cast<IUnknown**>(&swapChain), reinterpret_cast<IUnknown**>(&context),
                                  reinterpret_cast<IUnknown**>(&device)}) {
            if (*object) (*object)->Release();
            *object = nullptr;
        }
    }

    // The host's frame: its targets and a full-window viewport, cleared to the colour.
    void BeginFrame(const float clear[4])
    {
        context->OMSetRenderTargets(1, &backBufferView, depthView);
        D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(kFrameWidth), static_cast<FLOAT>(kFrameHeight), 0, 1};
        context->RSSetViewports(1, &viewport);
        context->ClearRenderTargetView(backBufferView, clear);
        context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    }

    Frame Present()
    {
        Frame frame;
        EXPECT_EQ(S_OK, swapChain->Present(0, 0));
        EXPECT_TRUE(WavoraStandIn::ReadPresentedFrame(swapChain, frame.rgba, frame.width, frame.height));
        return frame;
    }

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

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11RenderTargetView* backBufferView = nullptr;
    ID3D11DepthStencilView* depthView = nullptr;
    std::unique_ptr<TestScene> scene;
    Wavora::Vector3 eye;
    double view[16] = {};
    double projection[16] = {};
};

} // namespace WavoraTest

#endif
