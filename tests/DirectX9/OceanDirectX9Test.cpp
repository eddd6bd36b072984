// Whole oceans on the Direct3D 9 stand-in, for both Direct3D 9 renderers: FFT and Gerstner waves
// on flat and ellipsoid worlds, lit and with foam, drawn by Ocean::Draw into a small back buffer.
// The pixels read back must show the sky above the horizon and the sea below it, move with time,
// survive a lost device, and leave the host's device state as it was. The FFT textures must hold
// the CPU buffers texel for texel. With the fake GPU plug-ins, a lost device must reach the water
// model and the plug-in before the host resets it.
#include <d3d9.h>
#include <d3dx9.h>

#include "standin/D3D9StandIn.h"
#include "standin/LiveObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../FFTTestSupport.h"
#include "DirectX9/DirectX9RendererFamily.h"
#include "DirectX9DeviceTestSupport.h"
#include "DirectX9FamilyTestSupport.h"
#include "DirectX9/FFTWaterModelDirectX9.h"
#include "DirectX9/GerstnerWaterModelDirectX9.h"
#include "DirectX9/OceanLightingModelDirectX9.h"
#include "DirectX9/ProjectedGridDirectX9.h"
#include "Environment.h"
#include "FFT.h"
#include "FakePluginEcho.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "RendererFamily.h"
#include "TestScene.h"

namespace {

using Wavora::Vector3;

constexpr UINT kWidth = 160;
constexpr UINT kHeight = 120;
const double kPi = 3.14159265358979323846;
const D3DCOLOR kSky = D3DCOLOR_ARGB(255, 255, 0, 255); // a colour the sea never takes

// Installs the Direct3D 9 family for the life of the object and puts the previous table back.
using DirectX9Test::FamilyRegistration;

std::string SmallOceanConfig()
{
    return "default-grid-resolution = 128\n"
           "fft-grid-dimension-x = 64\n"
           "fft-grid-dimension-y = 64\n"
           "fft-grid-size-x = 256\n"
           "fft-grid-size-y = 256\n"
           "fft-choppiness = 0.8\n"
           "fft-force-cpu = yes\n"
           "default-fog-color-above-r = 0.62\n"
           "default-fog-color-above-g = 0.72\n"
           "default-fog-color-above-b = 0.85\n"
           "default-visibility-above = 6000\n";
}

std::vector<std::string> EffectAndTextureFiles()
{
    return {"flat-gerstner.fx", "ellipsoid-gerstner.fx", "flat-fft.fx",   "flat-fft-patch.fx",
            "ellipsoid-fft.fx", "ellipsoid-fft-patch.fx", "particle.fx",  "foam.tga",
            "wash-half.tga",    "perlin.tga",             "spray.tga",    "wake-interference-normal-height.tga"};
}

// Row-vector camera matrix looking along forward from eye.
Wavora::Matrix4 LookAt(const Vector3& eye, const Vector3& forward, const Vector3& upHint)
{
    Vector3 f = forward;
    f.Normalize();
    Vector3 r = f.Cross(upHint);
    r.Normalize();
    const Vector3 u = r.Cross(f);
    return Wavora::Matrix4(r.x, u.x, -f.x, 0.0, r.y, u.y, -f.y, 0.0, r.z, u.z, -f.z, 0.0, -r.Dot(eye), -u.Dot(eye),
                           f.Dot(eye), 1.0);
}

// A camera 20 m above the sea looking north, 8 degrees down, with a sun low ahead: flat worlds at
// the origin, curved worlds on the equator of the earth ellipsoid. Direct3D depth runs 0 to 1.
void SetFrame(Wavora::Environment* env, Wavora::CoordinateSystem coordinates, bool direct3d, int width, int height)
{
    const double pitch = -8.0 * kPi / 180.0;
    Vector3 eye, forward, up;
    if (coordinates == Wavora::FLAT_Z_UP) {
        eye = Vector3(0.0, 0.0, 20.0);
        forward = Vector3(0.0, std::cos(pitch), std::sin(pitch));
        up = Vector3(0.0, 0.0, 1.0);
    } else {
        eye = Vector3(6378137.0 + 20.0, 0.0, 0.0);
        forward = Vector3(std::sin(pitch), 0.0, std::cos(pitch));
        up = Vector3(1.0, 0.0, 0.0);
    }
    const Wavora::Matrix4 camera = LookAt(eye, forward, up);
    env->SetCameraMatrix(camera.m);
    const double zn = 1.0, zf = 50000.0, t = 1.0 / std::tan(25.0 * kPi / 180.0);
    const double aspect = double(width) / double(height);
    const double a = direct3d ? zf / (zn - zf) : (zf + zn) / (zn - zf);
    const double b = direct3d ? zn * zf / (zn - zf) : 2.0 * zf * zn / (zn - zf);
    const double projection[16] = {t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, a, -1, 0, 0, b, 0};
    env->SetProjectionMatrix(projection);
    Vector3 toSun = forward * 0.9 + up * 0.25 + forward.Cross(up) * 0.15;
    toSun.Normalize();
    env->SetDirectionalLight(toSun, Vector3(1.0, 0.95, 0.85));
    env->SetAmbientLight(Vector3(0.45, 0.55, 0.7));
}

typedef std::vector<std::uint8_t> Image; // RGBA, rows top first

bool IsSky(const Image& image, UINT x, UINT y)
{
    const std::uint8_t* p = &image[(static_cast<std::size_t>(y) * kWidth + x) * 4];
    return p[0] == 255 && p[1] == 0 && p[2] == 255;
}

// Share of sky pixels in rows y0 .. y1 - 1 (top first).
double SkyShare(const Image& image, UINT y0, UINT y1)
{
    int sky = 0, all = 0;
    for (UINT y = y0; y < y1; ++y)
        for (UINT x = 0; x < kWidth; ++x, ++all) sky += IsSky(image, x, y) ? 1 : 0;
    return all ? double(sky) / all : 0.0;
}

// Mean absolute difference per channel over rows y0 .. y1 - 1.
double Difference(const Image& a, const Image& b, UINT y0, UINT y1)
{
    double sum = 0.0;
    int n = 0;
    for (UINT y = y0; y < y1; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4 + c;
                sum += std::abs(int(a[i]) - int(b[i]));
            }
    return n ? sum / n : 0.0;
}

// Texels of level 0 of a four-float texture whose first three floats differ from the buffer of
// three floats per texel (-1 when the texture cannot be read).
int CountMismatches(IDirect3DTexture9* texture, const float* buffer, int columns, int rows)
{
    D3DLOCKED_RECT locked;
    if (!texture || !buffer || texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return -1;
    int bad = 0;
    for (int r = 0; r < rows; ++r) {
        const float* texel = reinterpret_cast<const float*>(static_cast<const unsigned char*>(locked.pBits) +
                                                            static_cast<std::ptrdiff_t>(r) * locked.Pitch);
        for (int c = 0; c < columns; ++c, texel += 4) {
            const float* b = buffer + (static_cast<std::size_t>(r) * columns + c) * 3;
            if (texel[0] != b[0] || texel[1] != b[1] || texel[2] != b[2]) ++bad;
        }
    }
    texture->UnlockRect(0);
    return bad;
}

// Level 0 of both FFT textures holds the model's CPU buffers.
void ExpectTexturesHoldTheBuffers(Wavora::FFTWaterModelDirectX9* fft)
{
    ASSERT_NE(fft, nullptr);
    const int columns = fft->GetTextureWidth(), rows = fft->GetTextureHeight();
    EXPECT_EQ(CountMismatches(fft->GetDisplacementTexture(), fft->GetDisplacementBuffer(), columns, rows), 0);
    EXPECT_EQ(CountMismatches(fft->GetSlopeFoamTexture(), fft->GetSlopeFoamBuffer(), columns, rows), 0);
}

struct Case {
    Wavora::Renderer renderer;
    Wavora::WaterModelType type;
    Wavora::CoordinateSystem coordinates;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    std::string name = c.renderer == Wavora::DIRECT3D9 ? "Managed" : "DefaultPool";
    name += c.type == Wavora::GERSTNER ? "Gerstner" : "FFT";
    name += c.coordinates == Wavora::FLAT_Z_UP ? "Flat" : "Ellipsoid";
    return name;
}

// A stand-in device, a resources folder with the effects and textures, and an ocean on them.
class OceanDirectX9Test : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        DirectX9Test::CreateFactoryAndDevice(kWidth, kHeight, d3d, device, params);
    }

    void TearDown() override
    {
        delete ocean;
        ocean = nullptr;
        scene.reset();
        DirectX9Test::ReleaseDeviceAndFactory(device, d3d);
    }

    // A new scene and ocean for the case; files are written into the resources folder first.
    void MakeOcean(const Case& c, const std::string& extraConfig = "",
                   const std::vector<std::pair<std::string, std::string> >& files = {})
    {
        delete ocean;
        ocean = nullptr;
        scene.reset();
        WavoraTest::TestScene::Options options;
        options.renderer = c.renderer;
        options.coordinates = c.coordinates;
        options.device = device;
        options.config = SmallOceanConfig() + extraConfig;
        options.stagedCopies = EffectAndTextureFiles();
        options.files = files;
        options.windSpeed = 14.0;
        scene.reset(new WavoraTest::TestScene(options));
        ASSERT_EQ(scene->initializeResult, 0);
        SetFrame(scene->environment, c.coordinates, true, kWidth, kHeight);
        ocean = Wavora::Ocean::Create(scene->environment, c.type, true, false);
    }

    // One frame of the host: clear to the sky colour, the ocean, and the back buffer after it.
    Image DrawFrame(double time)
    {
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kSky, 1.0f, 0);
        ocean->Draw(time, true, true, false);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return WavoraStandIn::D3D9ReadBackBuffer(device);
    }

    // The sky fills the top fifth, the sea the bottom third, and the near sea is blue-green.
    static void ExpectSkyAboveSeaBelow(const Image& image)
    {
        EXPECT_GT(SkyShare(image, 0, kHeight / 5), 0.99);
        EXPECT_LT(SkyShare(image, kHeight * 2 / 3, kHeight), 0.001);
        double red = 0.0, blue = 0.0;
        for (UINT y = kHeight * 2 / 3; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) {
                red += image[(static_cast<std::size_t>(y) * kWidth + x) * 4 + 0];
                blue += image[(static_cast<std::size_t>(y) * kWidth + x) * 4 + 2];
            }
        EXPECT_GT(blue, red) << "the near water should be blue-green";
    }

    FamilyRegistration family;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    std::unique_ptr<WavoraTest::TestScene> scene;
    Wavora::Ocean* ocean = nullptr;
};

TEST_P(OceanDirectX9Test, DrawsSkyAboveSeaBelowMovesWithTimeAndGivesTheHostItsStateBack)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    MakeOcean(c);
    ASSERT_NE(ocean, nullptr) << log.Text();
    EXPECT_FALSE(log.Contains("ailed")) << log.Text();

    // The family's own water and lighting models, attached to the grid.
    Wavora::ProjectedGrid* grid = ocean->GetProjectedGrid();
    ASSERT_NE(dynamic_cast<Wavora::ProjectedGridDirectX9*>(grid), nullptr);
    EXPECT_NE(dynamic_cast<Wavora::OceanLightingModelDirectX9*>(grid->GetLightingModel()), nullptr);
    if (c.type == Wavora::GERSTNER)
        EXPECT_NE(dynamic_cast<Wavora::GerstnerWaterModelDirectX9*>(grid->GetWaterModel()), nullptr);
    else
        EXPECT_NE(dynamic_cast<Wavora::FFTWaterModelDirectX9*>(grid->GetWaterModel()), nullptr);

    // A host state far from the defaults and from what the ocean sets.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    device->SetRenderState(D3DRS_AMBIENT, 0x00112233);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    const WavoraStandIn::D3D9StateSnapshot before = WavoraStandIn::SnapshotD3D9State(device);

    const Image first = DrawFrame(1.0);
    ExpectSkyAboveSeaBelow(first);
    const WavoraStandIn::D3D9StateSnapshot after = WavoraStandIn::SnapshotD3D9State(device);
    EXPECT_TRUE(after.renderStates == before.renderStates);
    EXPECT_TRUE(after.samplerStates == before.samplerStates);
    EXPECT_TRUE(after.stageStates == before.stageStates);
    EXPECT_TRUE(after == before);

    // The FFT textures hold what the CPU computed for this frame, in the pool of the renderer;
    // so do the lighting textures.
    const bool defaultPool = c.renderer == Wavora::DIRECT3D9_DEFAULT_POOL;
    const D3DPOOL pool = defaultPool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    const DWORD dynamic = defaultPool ? static_cast<DWORD>(D3DUSAGE_DYNAMIC) : 0u;
    D3DSURFACE_DESC desc;
    if (c.type != Wavora::GERSTNER) {
        Wavora::FFTWaterModelDirectX9* fft = dynamic_cast<Wavora::FFTWaterModelDirectX9*>(grid->GetWaterModel());
        ExpectTexturesHoldTheBuffers(fft);
        ASSERT_EQ(fft->GetDisplacementTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Format, D3DFMT_A32B32G32R32F);
        EXPECT_EQ(desc.Pool, pool);
        EXPECT_EQ(desc.Usage, dynamic);
        EXPECT_EQ(desc.Width, 64u);
        EXPECT_EQ(desc.Height, 64u);
        EXPECT_EQ(fft->GetDisplacementTexture()->GetLevelCount(), 1u);
        ASSERT_EQ(fft->GetSlopeFoamTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Pool, pool);
        EXPECT_EQ(desc.Usage, dynamic | D3DUSAGE_AUTOGENMIPMAP);
    }
    Wavora::OceanLightingModelDirectX9* lighting =
        dynamic_cast<Wavora::OceanLightingModelDirectX9*>(grid->GetLightingModel());
    for (IDirect3DTexture9* texture :
         {lighting->GetFoamTexture(), lighting->GetWashTexture(), lighting->GetNoiseTexture()}) {
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Pool, pool);
        EXPECT_EQ(desc.Usage, dynamic);
        EXPECT_GT(texture->GetLevelCount(), 1u); // a full mip chain
    }

    // Later, the waves have moved on; the sky stays.
    const Image later = DrawFrame(3.5);
    EXPECT_GT(Difference(first, later, kHeight / 2, kHeight), 1.0) << "the sea did not move";
    EXPECT_EQ(Difference(first, later, 0, kHeight / 5), 0.0);

    // Reloading the shaders changes nothing of what is drawn.
    EXPECT_TRUE(ocean->ReloadShaders(Wavora::UserShaderList()));
    const Image reloaded = DrawFrame(3.5);
    EXPECT_EQ(Difference(later, reloaded, 0, kHeight), 0.0);
    EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).dropped, 0u);
    EXPECT_FALSE(log.Contains("ailed")) << log.Text();
}

TEST_P(OceanDirectX9Test, ALostDeviceAndAResetLeaveAnOceanThatDrawsTheSameFrame)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    MakeOcean(c);
    ASSERT_NE(ocean, nullptr) << log.Text();
    const Image first = DrawFrame(2.0);
    ExpectSkyAboveSeaBelow(first);

    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::Lost);
    DrawFrame(2.0); // dropped while lost
    EXPECT_GT(WavoraStandIn::GetD3D9DrawCounts(device).dropped, 0u);
    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
    // The library has not been told yet: its effects (and, in the default pool, its buffers and
    // textures) are alive, so the device refuses the reset.
    EXPECT_NE(device->Reset(&params), D3D_OK);

    if (c.renderer == Wavora::DIRECT3D9) {
        ocean->D3D9DeviceLost();
        ASSERT_EQ(device->Reset(&params), D3D_OK) << "something of the library's default pool survived";
        ocean->D3D9DeviceReset();
    } else {
        // The default-pool renderer leaves device loss to the host: it rebuilds the ocean.
        ocean->D3D9DeviceLost();
        EXPECT_NE(device->Reset(&params), D3D_OK);
        delete ocean;
        ocean = nullptr;
        ASSERT_EQ(device->Reset(&params), D3D_OK) << "something of the library's default pool survived";
        MakeOcean(c);
        ASSERT_NE(ocean, nullptr) << log.Text();
    }

    const Image again = DrawFrame(2.0);
    EXPECT_EQ(Difference(first, again, 0, kHeight), 0.0);
    if (c.type != Wavora::GERSTNER)
        ExpectTexturesHoldTheBuffers(
            dynamic_cast<Wavora::FFTWaterModelDirectX9*>(ocean->GetProjectedGrid()->GetWaterModel()));
    ExpectSkyAboveSeaBelow(again);
    EXPECT_FALSE(log.Contains("ailed")) << log.Text();
}

// Pixels of the sea (below the top third) whose every channel is above 180: whitecaps and glints.
int WhitePixels(const Image& image)
{
    int white = 0;
    for (UINT y = kHeight / 3; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = &image[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            white += p[0] > 180 && p[1] > 180 && p[2] > 180 ? 1 : 0;
        }
    return white;
}

// The FFT sea breaks where its surface folds (its Jacobian falls low); these Gerstner waves hardly
// do, so only FFT oceans are compared.
class OceanDirectX9FoamTest : public OceanDirectX9Test {};

TEST_P(OceanDirectX9FoamTest, TheFoamTextureWhitensTheBreakingCrests)
{
    const Case c = GetParam();
    // The same sea without foam ("foam-blend" 0) and with it.
    MakeOcean(c, "foam-blend = 0\n");
    ASSERT_NE(ocean, nullptr);
    const int withoutFoam = WhitePixels(DrawFrame(2.0));
    MakeOcean(c);
    ASSERT_NE(ocean, nullptr);
    const Image foamy = DrawFrame(2.0);
    ExpectSkyAboveSeaBelow(foamy);
    const int withFoam = WhitePixels(foamy);
    EXPECT_GT(withFoam, withoutFoam + 100) << "without foam " << withoutFoam << ", with foam " << withFoam;
    std::printf("white sea pixels: %d without foam, %d with foam\n", withoutFoam, withFoam);
}

// The host's height map and planar reflection are render targets of the default pool, which the
// host releases when its device is lost: the ocean's effects must let go of them as well, or the
// device cannot be reset.
class OceanDirectX9HostMapsTest : public OceanDirectX9Test {
protected:
    void SetHostMaps()
    {
        ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                        &heightMap, nullptr),
                  D3D_OK);
        ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &reflection, nullptr),
                  D3D_OK);
        scene->environment->SetHeightMap(heightMap, Wavora::Matrix4());
        scene->environment->SetPlanarReflectionMap(reflection, Wavora::Matrix3(), 0.0f);
    }

    void ReleaseHostMaps()
    {
        scene->environment->SetHeightMap(nullptr, Wavora::Matrix4());
        scene->environment->SetPlanarReflectionMap(nullptr, Wavora::Matrix3(), 0.0f);
        if (heightMap) heightMap->Release();
        if (reflection) reflection->Release();
        heightMap = reflection = nullptr;
    }

    void TearDown() override
    {
        if (scene) ReleaseHostMaps();
        OceanDirectX9Test::TearDown();
    }

    IDirect3DTexture9* heightMap = nullptr;
    IDirect3DTexture9* reflection = nullptr;
};

TEST_P(OceanDirectX9HostMapsTest, ALostDeviceLetsGoOfTheHostsRenderTargetsSoTheDeviceResets)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    MakeOcean(c);
    ASSERT_NE(ocean, nullptr) << log.Text();
    SetHostMaps();
    const Image first = DrawFrame(2.0);
    ExpectSkyAboveSeaBelow(first);

    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::Lost);
    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
    ReleaseHostMaps();
    ocean->D3D9DeviceLost();
    ASSERT_EQ(device->Reset(&params), D3D_OK) << "an effect of the ocean still holds a map of the host";
    ocean->D3D9DeviceReset();

    SetHostMaps();
    const Image again = DrawFrame(2.0);
    EXPECT_EQ(Difference(first, again, 0, kHeight), 0.0);
    EXPECT_FALSE(log.Contains("ailed")) << log.Text();
}

// With a GPU back end the FFT textures are dynamic textures of the default pool, which the back end
// writes itself: a lost device must reach the water model (which lets go of them) and the plug-in
// (which lets go of its own hold on them) before the host resets the device, and the reset must
// reach both again. The fake plug-ins count the calls.
class OceanDirectX9GPUBackEndTest : public OceanDirectX9Test {};

TEST_P(OceanDirectX9GPUBackEndTest, ALostDeviceReachesTheWaterModelAndThePlugInBeforeTheReset)
{
    struct BackEnd {
        const char* plugIn;  // the name the library looks for
        const char* fake;
        const char* config;
        const char* chosen;
    };
    const BackEnd backEnds[] = {
        {"WavoraCUDA", "FakeWavoraCUDA", "", "(INFO) Using FFTCUDA."},
        {"WavoraOpenCL", "FakeWavoraOpenCL", "disable-cuda = yes\n", "(INFO) Using FFTOpenCL."},
    };
    const Case c = GetParam();
    FFTTest::RuntimeScope runtimes(FFTTest::RuntimeScope::ALL);
    FFTTest::Resources paths;
    const double deviceBits = static_cast<double>(reinterpret_cast<std::uintptr_t>(device));
    for (const BackEnd& b : backEnds) {
        SCOPED_TRACE(b.plugIn);
        const std::string bytes = WavoraTest::ReadFile(FFTTest::FakePath(b.fake));
        ASSERT_FALSE(bytes.empty());
        WavoraTest::LogCapture log;
        MakeOcean(c, std::string("fft-force-cpu = no\n") + b.config,
                  {{paths.PluginPath(b.plugIn).substr(paths.Path().size()), bytes}});
        ASSERT_NE(ocean, nullptr) << log.Text();
        EXPECT_TRUE(log.Contains(b.chosen)) << log.Text();
        Wavora::FFTWaterModelDirectX9* model =
            dynamic_cast<Wavora::FFTWaterModelDirectX9*>(ocean->GetProjectedGrid()->GetWaterModel());
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(model->UsesDynamicTextures());
        Wavora::FFT* plugIn = model->GetFFT();
        ASSERT_NE(plugIn, nullptr);
        auto echo = [&](int slot) { return plugIn->GetSprays().at(static_cast<std::size_t>(slot)); };
        ASSERT_EQ(plugIn->GetSprays().size(), static_cast<std::size_t>(FakePlugin::ECHO_COUNT));
        D3DSURFACE_DESC desc;
        ASSERT_EQ(model->GetDisplacementTexture()->GetLevelDesc(0, &desc), D3D_OK);
        ASSERT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        const double texturesSet = echo(FakePlugin::ECHO_TEXTURES).z;
        EXPECT_GE(texturesSet, 1.0) << "the plug-in was never given the textures";
        const Image first = DrawFrame(2.0);
        EXPECT_LT(SkyShare(first, kHeight * 2 / 3, kHeight), 0.001);
        EXPECT_EQ(echo(FakePlugin::ECHO_DEVICE_CALLS).x, 0.0);
        EXPECT_EQ(echo(FakePlugin::ECHO_DEVICE_CALLS).y, 0.0);

        WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::Lost);
        WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
        EXPECT_NE(device->Reset(&params), D3D_OK) << "the FFT textures are not in the default pool";
        const std::size_t textures = WavoraStandIn::LiveObjectCount("IDirect3DTexture9");
        ocean->D3D9DeviceLost();
        // Before the host resets: the water model has let go of its two textures and the plug-in
        // has been told, while it still held them (it fails the call otherwise).
        EXPECT_EQ(model->GetDisplacementTexture(), nullptr) << "the water model did not hear of the loss";
        EXPECT_EQ(model->GetSlopeFoamTexture(), nullptr);
        EXPECT_EQ(WavoraStandIn::LiveObjectCount("IDirect3DTexture9"), textures - 2) << WavoraStandIn::LeakReport();
        EXPECT_EQ(echo(FakePlugin::ECHO_DEVICE_CALLS).x, 1.0) << "the plug-in did not hear of the loss";
        EXPECT_EQ(echo(FakePlugin::ECHO_DEVICE_CALLS).y, 0.0);
        ASSERT_EQ(device->Reset(&params), D3D_OK) << "something of the library's default pool survived";

        ocean->D3D9DeviceReset();
        // The plug-in is reset with the host's device and given the new textures.
        EXPECT_EQ(echo(FakePlugin::ECHO_DEVICE_CALLS).x, 1.0);
        EXPECT_EQ(echo(FakePlugin::ECHO_DEVICE_CALLS).y, 1.0);
        EXPECT_EQ(echo(FakePlugin::ECHO_DEVICE_CALLS).z, deviceBits);
        ASSERT_NE(model->GetDisplacementTexture(), nullptr);
        ASSERT_NE(model->GetSlopeFoamTexture(), nullptr);
        ASSERT_EQ(model->GetDisplacementTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(echo(FakePlugin::ECHO_TEXTURES).z, texturesSet + 1.0);
        EXPECT_EQ(echo(FakePlugin::ECHO_TEXTURES).x,
                  static_cast<double>(reinterpret_cast<std::uintptr_t>(model->GetDisplacementTexture())));
        EXPECT_EQ(echo(FakePlugin::ECHO_TEXTURES).y,
                  static_cast<double>(reinterpret_cast<std::uintptr_t>(model->GetSlopeFoamTexture())));
        const Image again = DrawFrame(2.0);
        EXPECT_EQ(Difference(first, again, 0, kHeight), 0.0);
        // Nothing failed but the search for the plug-ins that are not there.
        for (const std::string& line : WavoraTest::Messages(log)) {
            if (line.find("(INFO) Failed to load the") == std::string::npos) {
                EXPECT_EQ(line.find("ailed"), std::string::npos) << line;
            }
        }

        delete ocean;
        ocean = nullptr;
    }
}

const Case kCases[] = {
    {Wavora::DIRECT3D9, Wavora::FFT_PHILLIPS, Wavora::FLAT_Z_UP},
    {Wavora::DIRECT3D9, Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP},
    {Wavora::DIRECT3D9, Wavora::GERSTNER, Wavora::FLAT_Z_UP},
    {Wavora::DIRECT3D9, Wavora::GERSTNER, Wavora::ELLIPSOID_Z_UP},
    {Wavora::DIRECT3D9_DEFAULT_POOL, Wavora::FFT_PHILLIPS, Wavora::FLAT_Z_UP},
    {Wavora::DIRECT3D9_DEFAULT_POOL, Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP},
    {Wavora::DIRECT3D9_DEFAULT_POOL, Wavora::GERSTNER, Wavora::FLAT_Z_UP},
    {Wavora::DIRECT3D9_DEFAULT_POOL, Wavora::GERSTNER, Wavora::ELLIPSOID_Z_UP},
};

INSTANTIATE_TEST_SUITE_P(Renderers, OceanDirectX9Test, ::testing::ValuesIn(kCases), CaseName);

const Case kFFTCases[] = {
    {Wavora::DIRECT3D9, Wavora::FFT_PHILLIPS, Wavora::FLAT_Z_UP},
    {Wavora::DIRECT3D9_DEFAULT_POOL, Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP},
};

INSTANTIATE_TEST_SUITE_P(Renderers, OceanDirectX9FoamTest, ::testing::ValuesIn(kFFTCases), CaseName);

const Case kHostMapCases[] = {
    {Wavora::DIRECT3D9, Wavora::FFT_PHILLIPS, Wavora::FLAT_Z_UP},
    {Wavora::DIRECT3D9, Wavora::GERSTNER, Wavora::FLAT_Z_UP},
};

INSTANTIATE_TEST_SUITE_P(Renderers, OceanDirectX9HostMapsTest, ::testing::ValuesIn(kHostMapCases), CaseName);

// Only the managed renderer handles device loss itself.
const Case kGPUBackEndCases[] = {
    {Wavora::DIRECT3D9, Wavora::FFT_PHILLIPS, Wavora::FLAT_Z_UP},
    {Wavora::DIRECT3D9, Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP},
};

INSTANTIATE_TEST_SUITE_P(Renderers, OceanDirectX9GPUBackEndTest, ::testing::ValuesIn(kGPUBackEndCases), CaseName);

} // namespace
