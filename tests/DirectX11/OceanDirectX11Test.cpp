// Whole oceans on the Direct3D 11 stand-in: FFT and Gerstner waves on flat and ellipsoid worlds,
// drawn with the family's water and lighting models. The frames read back must show the sea below
// the horizon and the host's clear colour above it, move with time, survive a shader reload and
// leave the host's pipeline state as it was; the FFT textures must hold the model's buffers texel
// for texel, and the same scene drawn through OpenGL must look the same.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <d3d11.h>
#include <d3dx11effect.h>
#include <standin/D3D11StandIn.h>

#include "DirectX11/DirectX11RendererFamily.h"
#include "DirectX11/FFTWaterModelDirectX11.h"
#include "DirectX11/GerstnerWaterModelDirectX11.h"
#include "DirectX11/OceanLightingModelDirectX11.h"
#include "DirectX11/ProjectedGridDirectX11.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "ProjectedGrid.h"
#include "RendererFamily.h"
#include "SprayManager.h"
#include "TestScene.h"
#include "WakeManager.h"

#include "SeaPicture.h"
#ifdef WAVORA_RENDERER_OPENGL
#include "GLTestContext.h"
#endif

namespace {

constexpr UINT kWidth = 160;
constexpr UINT kHeight = 120;
const float kClear[4] = {1.0f, 0.0f, 1.0f, 1.0f};  // magenta: never a sea colour
const double kPi = 3.14159265358979323846;

bool MustRun()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// A wake manager without wakes whose uploads succeed, for a family that has no wake manager of its
// own yet.
class QuietWakes : public Wavora::WakeManager {
public:
    QuietWakes(double worldUnits, Wavora::ParticleSystemManager* systems) : WakeManager(worldUnits, systems) {}
    bool PrepShaders(Wavora::Environment*) override { return true; }
    bool PrepPatchShaders(Wavora::Environment*) override { return true; }
};

Wavora::WakeManager* CreateQuietWakes(double worldUnits, Wavora::ParticleSystemManager* systems,
                                      Wavora::UserShaderList*)
{
    return new QuietWakes(worldUnits, systems);
}

Wavora::SprayManager* CreateBaseSpray(Wavora::Environment* environment, Wavora::UserShaderList*)
{
    return new Wavora::SprayManager(environment);
}

// Installs the Direct3D 11 family for the program, with stand-ins for the rows it lacks.
void RegisterFamily()
{
    Wavora::RendererFamily family = Wavora::GetDirectX11RendererFamily();
    if (!family.CreateWakeManager) family.CreateWakeManager = CreateQuietWakes;
    if (!family.CreateSprayManager) family.CreateSprayManager = CreateBaseSpray;
    Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11, family);
}

std::vector<std::string> EffectFiles()
{
    return {"flat-fft.fx",       "flat-fft-patch.fx",       "flat-gerstner.fx",
            "ellipsoid-fft.fx",  "ellipsoid-fft-patch.fx",  "ellipsoid-gerstner.fx",
            "foam.bmp",          "perlin.bmp",              "wash-half.bmp"};
}

std::string SmallOceanConfig()
{
    return "default-grid-resolution = 128\n"
           "fft-grid-dimension-x = 64\n"
           "fft-grid-dimension-y = 64\n"
           "fft-grid-size-x = 256\n"
           "fft-grid-size-y = 256\n"
           "default-fog-color-above-r = 0.62\n"
           "default-fog-color-above-g = 0.72\n"
           "default-fog-color-above-b = 0.85\n"
           "default-visibility-above = 6000\n"
           // A fresh breeze over choppy waves with foam from the slope field.
           "fft-exact-normals = no\n"
           "fft-choppiness = 0.8\n";
}

struct Image {
    std::vector<std::uint8_t> rgba;  // rows top first
    UINT width = 0;
    UINT height = 0;
    std::array<int, 3> At(UINT x, UINT y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    bool IsClear(UINT x, UINT y) const
    {
        const auto p = At(x, y);
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    }
    // Mean absolute channel difference over rows [y0, y1).
    double Difference(const Image& other, UINT y0, UINT y1) const
    {
        double sum = 0.0;
        int n = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = 0; x < width; ++x) {
                const auto a = At(x, y), b = other.At(x, y);
                for (int c = 0; c < 3; ++c) sum += std::abs(a[c] - b[c]);
                ++n;
            }
        return n ? sum / n : 0.0;
    }
    std::array<double, 3> Mean(UINT y0, UINT y1) const
    {
        std::array<double, 3> m{0, 0, 0};
        int n = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = 0; x < width; ++x) {
                const auto p = At(x, y);
                for (int c = 0; c < 3; ++c) m[c] += p[c];
                ++n;
            }
        for (double& v : m) v /= n ? n : 1;
        return m;
    }
    void Write(const std::string& name) const
    {
        std::ofstream out(std::string(WAVORA_TEST_OUTPUT_DIR) + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (std::size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
    }
};

// The host: a device at a feature level, its swap chain, a depth buffer.
struct Host {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    ID3D11DepthStencilView* depth = nullptr;

    bool Create(D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0)
    {
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Width = kWidth;
        desc.BufferDesc.Height = kHeight;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.BufferDesc.RefreshRate = {60, 1};
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                 D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, &context)))
            return false;
        ID3D11Texture2D* back = nullptr;
        swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back));
        device->CreateRenderTargetView(back, nullptr, &target);
        back->Release();
        D3D11_TEXTURE2D_DESC depthDesc{};
        depthDesc.Width = kWidth;
        depthDesc.Height = kHeight;
        depthDesc.MipLevels = 1;
        depthDesc.ArraySize = 1;
        depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        depthDesc.SampleDesc.Count = 1;
        depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        ID3D11Texture2D* depthTexture = nullptr;
        device->CreateTexture2D(&depthDesc, nullptr, &depthTexture);
        device->CreateDepthStencilView(depthTexture, nullptr, &depth);
        depthTexture->Release();
        return target && depth;
    }

    ~Host()
    {
        if (context) context->ClearState();
        for (IUnknown* object : {static_cast<IUnknown*>(target), static_cast<IUnknown*>(depth),
                                 static_cast<IUnknown*>(swapChain), static_cast<IUnknown*>(context),
                                 static_cast<IUnknown*>(device)})
            if (object) object->Release();
    }

    void BeginFrame()
    {
        context->OMSetRenderTargets(1, &target, depth);
        const D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(kWidth), static_cast<FLOAT>(kHeight), 0, 1};
        context->RSSetViewports(1, &viewport);
        context->ClearRenderTargetView(target, kClear);
        context->ClearDepthStencilView(depth, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    }

    Image Present()
    {
        Image image;
        EXPECT_EQ(S_OK, swapChain->Present(0, 0));
        EXPECT_TRUE(WavoraStandIn::ReadPresentedFrame(swapChain, image.rgba, image.width, image.height));
        return image;
    }
};

// Camera height metres above the sea looking north, pitched down; the sun low ahead and to the
// right. On the curved world (z the polar axis) the camera stands above the equator on the x axis.
// Returns the horizon's row.
double SetFrame(Wavora::Environment* env, Wavora::CoordinateSystem coordinates, double height, double pitch,
                bool direct3d, double aspect)
{
    const bool curved = coordinates < Wavora::FLAT_Z_UP;
    const double c = std::cos(pitch), s = std::sin(pitch);
    const double up = curved ? 6378137.0 + height : height;
    const int eastAxis = curved ? 1 : 0, northAxis = curved ? 2 : 1, upAxis = curved ? 0 : 2;
    double view[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const double eastRow[3] = {1, 0, 0}, northRow[3] = {0, s, -c}, upRow[3] = {0, c, s};
    for (int j = 0; j < 3; ++j) {
        view[eastAxis * 4 + j] = eastRow[j];
        view[northAxis * 4 + j] = northRow[j];
        view[upAxis * 4 + j] = upRow[j];
        view[12 + j] = -up * upRow[j];
    }
    const double zn = 1.0, zf = 30000.0, f = 1.0 / std::tan(0.5 * 50.0 * kPi / 180.0);
    env->SetCameraMatrix(view);
    if (direct3d) {
        const double p[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
        env->SetProjectionMatrix(p);
    } else {
        const double p[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (zf + zn) / (zn - zf), -1,
                              0, 0, 2 * zf * zn / (zn - zf), 0};
        env->SetProjectionMatrix(p);
    }
    // Local frame: east, north, up; the sun ahead, a little right and up.
    double toSun[3] = {0.15, 0.9 * 1.0, 0.25};
    const double length = std::sqrt(toSun[0] * toSun[0] + toSun[1] * toSun[1] + toSun[2] * toSun[2]);
    double world[3] = {0, 0, 0};
    world[eastAxis] = toSun[0] / length;
    world[northAxis] = toSun[1] / length;
    world[upAxis] = toSun[2] / length;
    env->SetDirectionalLight(Wavora::Vector3(world[0], world[1], world[2]), Wavora::Vector3(1.0, 0.95, 0.85));
    env->SetAmbientLight(Wavora::Vector3(0.45, 0.55, 0.7));
    // The horizon: a far level point straight ahead, projected.
    const double eyeY = 1e6 * s, eyeZ = -1e6 * c;
    return (1.0 - f * eyeY / -eyeZ) * 0.5 * kHeight;
}

struct Case {
    Wavora::WaterModelType type;
    Wavora::CoordinateSystem coordinates;
};

std::string CaseName(const Case& c)
{
    std::string name = c.type == Wavora::GERSTNER ? "Gerstner" : "FFT";
    name += c.coordinates == Wavora::FLAT_Z_UP ? "Flat" : "Ellipsoid";
    return name;
}

// One ocean on the stand-in device.
class OceanDirectX11 {
public:
    explicit OceanDirectX11(const Case& c, const std::string& extraConfig = "", double windSpeed = 14.0,
                            D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0)
    {
        if (!WavoraStandIn::D3D11Available(skip)) return;
        if (!host.Create(level)) {
            skip = "no device";
            return;
        }
        RegisterFamily();
        WavoraTest::TestScene::Options options;
        options.coordinates = c.coordinates;
        options.renderer = Wavora::DIRECT3D11;
        options.device = host.device;
        options.config = SmallOceanConfig() + extraConfig;
        options.stagedCopies = EffectFiles();
        options.windSpeed = windSpeed;
        scene.reset(new WavoraTest::TestScene(options));
        horizonRow = SetFrame(scene->environment, c.coordinates, 20.0, 8.0 * kPi / 180.0, true,
                              double(kWidth) / kHeight);
        ocean = Wavora::Ocean::Create(scene->environment, c.type, true, false);
    }

    ~OceanDirectX11()
    {
        delete ocean;
        scene.reset();
    }

    bool Available() const { return skip.empty(); }

    Image Draw(double t)
    {
        host.BeginFrame();
        ocean->Draw(t, true, true, false);
        return host.Present();
    }

    Wavora::ProjectedGrid* Grid() const { return ocean->GetProjectedGrid(); }

    std::string skip;
    Host host;
    std::unique_ptr<WavoraTest::TestScene> scene;
    Wavora::Ocean* ocean = nullptr;
    double horizonRow = 0.0;
};

// The messages of a renderer component that failed (the FFT plug-in search logs its own lines).
bool RendererFailed(const WavoraTest::LogCapture& log)
{
    for (const char* text : {"DX11", "Failed to map", "failed to initialize", "Unable to create", "Height map"})
        if (log.Contains(text)) return true;
    return false;
}

#define SKIP_WITHOUT_DEVICE(f)                        \
    if (!(f).Available()) {                           \
        if (MustRun()) FAIL() << (f).skip;            \
        GTEST_SKIP() << (f).skip;                     \
    }

// --- Every water model and world ------------------------------------------------------------------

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

    // Only the host's clear colour above the horizon (a margin of three rows for the crests), sea
    // everywhere below it.
    const int horizon = static_cast<int>(std::lround(f.horizonRow));
    ASSERT_GT(horizon, 10);
    ASSERT_LT(horizon, static_cast<int>(kHeight) - 10);
    int drawnAbove = 0, clearBelow = 0;
    for (UINT y = 0; y + 3 < static_cast<UINT>(horizon); ++y)
        for (UINT x = 0; x < kWidth; ++x) drawnAbove += first.IsClear(x, y) ? 0 : 1;
    for (UINT y = static_cast<UINT>(horizon) + 3; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) clearBelow += first.IsClear(x, y) ? 1 : 0;
    EXPECT_EQ(0, drawnAbove) << "sky pixels drawn over";
    EXPECT_EQ(0, clearBelow) << "holes in the sea";
    const std::array<double, 3> sea = first.Mean(kHeight * 2 / 3, kHeight);
    EXPECT_GT(sea[2], sea[0]) << "the near water should be blue-green, not grey or red";
    EXPECT_GT(sea[0] + sea[1] + sea[2], 60.0) << "the near water is black";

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
                                           Case{Wavora::GERSTNER, Wavora::ELLIPSOID_Z_UP}),
                         [](const ::testing::TestParamInfo<Case>& param) { return CaseName(param.param); });

} // namespace
