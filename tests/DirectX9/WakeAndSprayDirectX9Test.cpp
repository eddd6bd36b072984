// The Direct3D 9 wake manager, particle system and spray manager on the stand-in device, for the
// managed and the default pool: particles drawn where their ballistic flight puts them and gone
// after their lifetime, the spray's ring of particles, a circular wave that changes the water
// around it, every member of every wake and wash read back from the grid and patch effects, the
// set-up failures, and particles in flight that survive a lost and reset device.
#include <d3d9.h>
#include <d3dx9.h>

#include "standin/D3D9StandIn.h"
#include "standin/FaultInjection.h"
#include "standin/LiveObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CircularWave.h"
#include "DirectX9DeviceTestSupport.h"
#include "DirectX9/ParticleSystemDirectX9.h"
#include "DirectX9/ProjectedGridDirectX9.h"
#include "DirectX9/ShaderMacrosDX9.h"
#include "DirectX9/SprayManagerDirectX9.h"
#include "DirectX9/WakeManagerDirectX9.h"
#include "Environment.h"
#include "GerstnerWaterModel.h"
#include "KelvinWake.h"
#include "LogCapture.h"
#include "OceanLightingModel.h"
#include "ParticleSystemManager.h"
#include "PropWashSegment.h"
#include "ResourceLoader.h"
#include "TestScene.h"
#include "WakeSource.h"
#include "WakeSpray.h"

namespace {

using Wavora::ParticleSystemDirectX9;
using Wavora::ProjectedGridDirectX9;
using Wavora::SprayManagerDirectX9;
using Wavora::Vector3;
using Wavora::WakeManagerDirectX9;

constexpr UINT kWidth = 160;
constexpr UINT kHeight = 120;
constexpr double kEyeHeight = 10.0;
const D3DCOLOR kBackground = D3DCOLOR_ARGB(255, 40, 40, 40);

typedef std::vector<std::uint8_t> Image;

// Pixels of an image brighter than the background, and where they are.
struct Blob {
    int count = 0;
    double x = 0.0, y = 0.0;
};

Blob FindLit(const Image& image, int x0 = 0, int y0 = 0, int x1 = kWidth, int y1 = kHeight)
{
    Blob blob;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = &image[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            if (p[0] + p[1] + p[2] > 3 * 40 + 12) {
                ++blob.count;
                blob.x += x + 0.5;
                blob.y += y + 0.5;
            }
        }
    }
    if (blob.count) {
        blob.x /= blob.count;
        blob.y /= blob.count;
    }
    return blob;
}

// Mean absolute difference of two images over a rectangle, per channel.
double Difference(const Image& a, const Image& b, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4 + c;
                sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
            }
    return n ? sum / n : 0.0;
}

// Uploads a sun, ambient light and water colour into the grid effect, as the lighting model does.
class TestLighting : public Wavora::OceanLightingModel {
public:
    explicit TestLighting(Wavora::Environment* env) : OceanLightingModel(env) {}
    bool PrepShaders() override
    {
        ID3DXEffect* fx = static_cast<ID3DXEffect*>(GetShader());
        if (!fx) return false;
        const D3DXVECTOR4 light(0.0f, 0.6f, 0.8f, 1.0f), lightColor(1.0f, 1.0f, 0.95f, 1.0f),
            ambient(0.3f, 0.35f, 0.4f, 1.0f), refract(0.05f, 0.2f, 0.25f, 1.0f);
        fx->SetVector("L", &light);
        fx->SetVector("lightColor", &lightColor);
        fx->SetVector("ambientColor", &ambient);
        fx->SetVector("refractColor", &refract);
        fx->SetFloat("shininess", 20.0f);
        return true;
    }
    bool PrepPatchShaders() override { return true; }
};

// A projected grid that is nothing but a compiled grid effect: the wake manager resolves its
// arrays there, and the grid has no buffers of its own in the device's default pool.
class EffectOnlyGrid : public Wavora::ProjectedGrid {
public:
    EffectOnlyGrid(Wavora::Environment* env, const std::string& source) : ProjectedGrid(false)
    {
        Initialize(env, Wavora::GERSTNER, 16);
        IDirect3DDevice9* device = static_cast<IDirect3DDevice9*>(env->GetDevice());
        const D3DXMACRO* macros = Wavora::GetShaderMacrosDX9(device, false, false);
        ID3DXBuffer* errors = nullptr;
        D3DXCreateEffect(device, source.data(), static_cast<UINT>(source.size()), macros, nullptr, 0,
                         nullptr, &effect, &errors);
        if (errors) errors->Release();
    }
    ~EffectOnlyGrid() override
    {
        if (effect) effect->Release();
    }
    Wavora::ShaderHandle GetShader() override { return effect; }
    ID3DXEffect* effect = nullptr;
};

std::string ReadStaged(const std::string& name)
{
    std::string text;
    if (FILE* f = std::fopen((std::string(WAVORA_RESOURCES_DIR) + name).c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

class WakeAndSprayDirectX9Test : public ::testing::TestWithParam<Wavora::Renderer> {
protected:
    void SetUp() override
    {
        Wavora::ParticleSystem::ResetTimeBase();
        DirectX9Test::CreateFactoryAndDevice(kWidth, kHeight, d3d, device, params);
    }

    void TearDown() override
    {
        system.reset();
        spray.reset();
        if (texture) texture->Release();
        if (effect) effect->Release();
        scene.reset();
        // Every object the library made is gone: the device and the interface have no other
        // reference left.
        DirectX9Test::ReleaseDeviceAndFactory(device, d3d);
        Wavora::ParticleSystem::ResetTimeBase();
    }

    void MakeScene(const std::string& config = "", std::vector<std::pair<std::string, std::string> > files = {})
    {
        WavoraTest::TestScene::Options options;
        options.renderer = GetParam();
        options.device = device;
        options.config = config;
        options.stagedCopies = {"particle.fx",      "spray.tga",   "wake-interference-normal-height.tga",
                                "flat-gerstner.fx", "flat-fft.fx", "flat-fft-patch.fx"};
        options.files = files;
        // The configuration is process-wide: the old scene goes first, or its file stays loaded.
        scene.reset();
        scene.reset(new WavoraTest::TestScene(options));
        env = scene->environment;
        env->SetAmbientLight(Vector3(1.0, 1.0, 1.0));
        // A camera at kEyeHeight looking north along the horizon (x east, y up, z south in eye
        // space), a Direct3D projection (depth 0 to 1) of 60 degrees vertically.
        const double view[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -kEyeHeight, 0, 1};
        const double zn = 1.0, zf = 20000.0, s = 1.0 / std::tan(0.5 * 1.0471976);
        const double aspect = double(kWidth) / kHeight;
        const double projection[16] = {s / aspect, 0, 0, 0, 0, s, 0, 0, 0, 0, zf / (zn - zf), -1,
                                       0, 0, zn * zf / (zn - zf), 0};
        env->SetCameraMatrix(view);
        env->SetProjectionMatrix(projection);
    }

    // Where a world point lands on the screen, in pixels.
    void Project(const Vector3& p, double& x, double& y) const
    {
        const double s = 1.0 / std::tan(0.5 * 1.0471976);
        const double aspect = double(kWidth) / kHeight;
        // Eye space: x east, y up, z south; the point is ahead at distance p.y.
        const double ex = p.x, ey = p.z - kEyeHeight, depth = p.y;
        x = (ex * s / aspect / depth + 1.0) * 0.5 * kWidth;
        y = (1.0 - ey * s / depth) * 0.5 * kHeight;
    }

    // One frame: the host clears, the draw runs inside the scene; the back buffer after it.
    template <class Drawing>
    Image Frame(Drawing draw)
    {
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        draw();
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return WavoraStandIn::D3D9ReadBackBuffer(device);
    }

    // Loses the device and resets it the way a host does, with the library's handlers around.
    template <class Lost, class Reset>
    HRESULT LoseAndReset(Lost lost, Reset reset)
    {
        WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::Lost);
        lost();
        WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
        D3DPRESENT_PARAMETERS again = params;
        const HRESULT hr = device->Reset(&again);
        reset();
        return hr;
    }

    // The particle effect and spray texture as the spray manager makes them, and a particle
    // system drawing with both.
    void MakeParticleSystem(int capacity)
    {
        effect = SprayManagerDirectX9::CompileEffect("particle.fx", env);
        texture = SprayManagerDirectX9::CreateTexture("spray.tga", env, "load", "create");
        ASSERT_NE(effect, nullptr);
        ASSERT_NE(texture, nullptr);
        system.reset(new ParticleSystemDirectX9(env));
        ASSERT_TRUE(system->Initialize(texture, effect, capacity, &baseGrid));
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    std::unique_ptr<WavoraTest::TestScene> scene;
    Wavora::Environment* env = nullptr;
    Wavora::ProjectedGrid baseGrid{false};
    ID3DXEffect* effect = nullptr;
    IDirect3DTexture9* texture = nullptr;
    std::unique_ptr<ParticleSystemDirectX9> system;
    std::unique_ptr<SprayManagerDirectX9> spray;
};

// --- Particle system -------------------------------------------------------------------------

TEST_P(WakeAndSprayDirectX9Test, ABurstFliesBallisticallyAndIsGoneAfterItsLifetime)
{
    MakeScene();
    ASSERT_NO_FATAL_FAILURE(MakeParticleSystem(32));
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(system->GetVertexBuffer()->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 32u * ParticleSystemDirectX9::kVertexBytes);
    EXPECT_EQ(desc.Pool, GetParam() == Wavora::DIRECT3D9_DEFAULT_POOL ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);

    // A fresh buffer draws nothing: its slots are particles of size 0, whatever the new buffer
    // held (the stand-in fills new buffers with a non-zero pattern, as undefined as the runtime's).
    {
        void* data = nullptr;
        ASSERT_EQ(system->GetVertexBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < desc.Size; ++i) nonZero += bytes[i] != 0 ? 1 : 0;
        system->GetVertexBuffer()->Unlock();
        EXPECT_EQ(nonZero, 0u) << "slots no emission has written are not empty";
    }
    EXPECT_EQ(FindLit(Frame([&] { EXPECT_TRUE(system->Draw(100.0)); })).count, 0);

    // Thrown straight up at 20 m/s from 100 m ahead at eye height, at t = 100 s.
    const Vector3 up(0.0, 0.0, 1.0), start(0.0, 100.0, kEyeHeight);
    system->Emit(100.0, &up, 0.0f, 20.0f, 0.0f, &start, 0.0f, 8.0f, 0.0f);
    const double flight = 2.0 * 20.0 / 9.81;
    EXPECT_NEAR(system->GetEndTime(), 100.0 + flight, 1e-6);

    for (double age : {0.2, 1.0, 2.0, 3.0}) {
        SCOPED_TRACE(age);
        const Image image = Frame([&] { EXPECT_TRUE(system->Draw(100.0 + age)); });
        const Vector3 at = start + up * (20.0 * age - 0.5 * 9.81 * age * age);
        double x = 0.0, y = 0.0;
        Project(at, x, y);
        const Blob lit = FindLit(image);
        ASSERT_GT(lit.count, 0) << "no particle near (" << x << ", " << y << ")";
        EXPECT_NEAR(lit.x, x, 1.5);
        EXPECT_NEAR(lit.y, y, 1.5);
        // Only there: the sprite is about 8 m across at 100 m, a dozen pixels at most.
        EXPECT_EQ(FindLit(image, 0, 0, kWidth, static_cast<int>(y) - 10).count, 0);
        EXPECT_EQ(FindLit(image, 0, static_cast<int>(y) + 10, kWidth, kHeight).count, 0);
    }
    // Back down at its start height: gone, and the host's blending is off again.
    const Image after = Frame([&] { system->Draw(100.0 + flight + 0.3); });
    EXPECT_EQ(FindLit(after).count, 0);
    DWORD blend = 1, sprites = 1;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    device->GetRenderState(D3DRS_POINTSPRITEENABLE, &sprites);
    EXPECT_EQ(blend, 0u);
    EXPECT_EQ(sprites, 0u);
}

TEST_P(WakeAndSprayDirectX9Test, BatchesFillTheRingFromTheCursorAndDrawEachParticleAtItsPosition)
{
    MakeScene();
    ASSERT_NO_FATAL_FAILURE(MakeParticleSystem(8));

    // Five points across the view, 80 m ahead, then five more: the second batch finds 3 slots
    // left, writes 2 of them and returns the cursor to the start.
    Wavora::ParticlePositionList first, second;
    for (int i = 0; i < 5; ++i) first.push_back(Vector3(-40.0 + 20.0 * i, 80.0, kEyeHeight));
    for (int i = 0; i < 5; ++i) second.push_back(Vector3(-30.0 + 20.0 * i, 80.0, kEyeHeight + 12.0));
    const Vector3 up(0.0, 0.0, 1.0);
    system->EmitBatch(50.0, &first, &up, 0.0f, 5.0f, 0.0f, 0.0f, 6.0f, 0.0f);
    EXPECT_EQ(system->GetNextParticle(), 5);
    system->EmitBatch(50.0, &second, &up, 0.0f, 5.0f, 0.0f, 0.0f, 6.0f, 0.0f);
    EXPECT_EQ(system->GetNextParticle(), 0);

    // Each vertex: start position, time since the base, velocity, size x viewport width.
    void* data = nullptr;
    ASSERT_EQ(system->GetVertexBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    std::vector<float> vertices(static_cast<const float*>(data), static_cast<const float*>(data) + 8 * 8);
    system->GetVertexBuffer()->Unlock();
    for (int slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(slot);
        const float* v = &vertices[static_cast<std::size_t>(slot) * 8];
        if (slot == 7) {  // never written
            for (int k = 0; k < 8; ++k) EXPECT_EQ(v[k], 0.0f);
            continue;
        }
        const Vector3& p = slot < 5 ? first[static_cast<std::size_t>(slot)] : second[static_cast<std::size_t>(slot - 5)];
        EXPECT_FLOAT_EQ(v[0], static_cast<float>(p.x));
        EXPECT_FLOAT_EQ(v[2], static_cast<float>(p.z));
        EXPECT_FLOAT_EQ(v[3], static_cast<float>(50.0 - Wavora::ParticleSystem::GetTimeBase()));
        EXPECT_FLOAT_EQ(v[6], 5.0f);
        EXPECT_FLOAT_EQ(v[7], 6.0f * kWidth);
    }

    // Half a second later: one sprite over each written start, risen by 5t - g t²/2.
    const double age = 0.5, rise = 5.0 * age - 0.5 * 9.81 * age * age;
    const Image image = Frame([&] { EXPECT_TRUE(system->Draw(50.0 + age)); });
    for (int slot = 0; slot < 7; ++slot) {
        const Vector3& p = slot < 5 ? first[static_cast<std::size_t>(slot)] : second[static_cast<std::size_t>(slot - 5)];
        double x = 0.0, y = 0.0;
        Project(p + up * rise, x, y);
        const Blob lit = FindLit(image, static_cast<int>(x) - 6, static_cast<int>(y) - 6,
                                 static_cast<int>(x) + 6, static_cast<int>(y) + 6);
        EXPECT_GT(lit.count, 0) << "slot " << slot << " at (" << x << ", " << y << ")";
        if (lit.count) {
            EXPECT_NEAR(lit.x, x, 1.5) << "slot " << slot;
            EXPECT_NEAR(lit.y, y, 1.5) << "slot " << slot;
        }
    }
    // The three points of the second batch that found no slot drew nothing.
    for (int i = 2; i < 5; ++i) {
        double x = 0.0, y = 0.0;
        Project(second[static_cast<std::size_t>(i)] + up * rise, x, y);
        EXPECT_EQ(FindLit(image, static_cast<int>(x) - 3, static_cast<int>(y) - 3, static_cast<int>(x) + 3,
                          static_cast<int>(y) + 3).count, 0) << i;
    }
}

TEST_P(WakeAndSprayDirectX9Test, ASystemWithoutEffectTextureOrGridRefusesToSetUpAndDrawsNothing)
{
    MakeScene();
    ASSERT_NO_FATAL_FAILURE(MakeParticleSystem(4));
    Wavora::ProjectedGrid& grid = baseGrid;
    struct Case {
        void* texture;
        ID3DXEffect* effect;
        Wavora::ProjectedGrid* grid;
    };
    for (const Case& c : {Case{nullptr, effect, &grid}, Case{texture, nullptr, &grid}, Case{texture, effect, nullptr}}) {
        ParticleSystemDirectX9 system(env);
        EXPECT_FALSE(system.Initialize(c.texture, c.effect, 16, c.grid));
        EXPECT_EQ(system.GetVertexBuffer(), nullptr);
        const Vector3 up(0.0, 0.0, 1.0), start(0.0, 50.0, kEyeHeight);
        system.Emit(1.0, &up, 0.0f, 5.0f, 0.0f, &start, 0.0f, 4.0f, 0.0f);
        EXPECT_FALSE(system.Draw(1.2));
    }
}

TEST_P(WakeAndSprayDirectX9Test, FailedDeviceCallsLoseOnlyTheirOwnStepAndLeaveTheEffectReady)
{
    MakeScene();
    ASSERT_NO_FATAL_FAILURE(MakeParticleSystem(16));
    const Vector3 up(0.0, 0.0, 1.0), start(0.0, 60.0, kEyeHeight);
    struct Case {
        const char* call;
        const char* message;
        bool emits;       // the emission reaches the buffer
        bool drawResult;  // what Draw returns
        bool draws;       // a draw reaches the device
    };
    const Case cases[] = {
        // The burst is lost; the buffer's particles of size 0 are drawn.
        {"IDirect3DVertexBuffer9::Lock", "Failed to lock particle buffer.", false, true, true},
        {"ID3DXEffect::Begin", "Failed to begin DX9 particle effect", true, false, false},
        {"ID3DXEffect::BeginPass", "Failed to begin DX9 particle pass", true, false, false},
        // Without its own declaration the draw would read the previously bound stream.
        {"IDirect3DDevice9::SetVertexDeclaration", "Failed to set vertex declaration.", true, true, false},
        {"IDirect3DDevice9::DrawPrimitive", "DrawPrimitive failed.", true, true, false},
    };
    double time = 10.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        time += 10.0;
        WavoraTest::LogCapture log;
        const unsigned executed = WavoraStandIn::GetD3D9DrawCounts(device).executed;
        Image image;
        {
            WavoraStandIn::ScopedFault fault(WavoraStandIn::FailEveryCall(c.call));
            system->Emit(time, &up, 0.0f, 5.0f, 0.0f, &start, 0.0f, 6.0f, 0.0f);
            image = Frame([&] { EXPECT_EQ(system->Draw(time + 0.2), c.drawResult); });
        }
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_EQ(FindLit(image).count, 0);
        EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).executed, executed + (c.draws ? 1u : 0u));
        // The fault gone, the effect begins again and the particles draw (or were never written).
        const Image next = Frame([&] { EXPECT_TRUE(system->Draw(time + 0.2)); });
        EXPECT_EQ(FindLit(next).count > 0, c.emits);
    }
}

TEST_P(WakeAndSprayDirectX9Test, BlendingAddsOrScreensAndTheAlphaMaskKeepsTheHostsAlpha)
{
    struct Case {
        const char* config;
        bool additive, mask;
    };
    const Case cases[] = {{"", false, false},
                          {"particles-pure-additive-blend = yes\n", true, false},
                          {"alpha-mask = yes\n", false, true}};
    long screened = -1, added = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        system.reset();
        if (texture) texture->Release();
        if (effect) effect->Release();
        texture = nullptr;
        effect = nullptr;
        MakeScene(c.config);
        ASSERT_NO_FATAL_FAILURE(MakeParticleSystem(16));
        EXPECT_EQ(system->GetPureAdditiveBlend(), c.additive);
        const Vector3 up(0.0, 0.0, 1.0), start(0.0, 60.0, kEyeHeight);
        system->Emit(10.0, &up, 0.0f, 5.0f, 0.0f, &start, 0.0f, 10.0f, 0.0f);
        system->SetTransparency(0.3f);
        // Over a light background with an alpha of 0x40.
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(0x40, 170, 170, 170), 1.0f, 0);
        EXPECT_TRUE(system->Draw(10.5));
        EXPECT_EQ(device->EndScene(), D3D_OK);
        const Image image = WavoraStandIn::D3D9ReadBackBuffer(device);
        // How much the sprite brightened the red channel in all, and where the alpha moved.
        long gain = 0;
        int alphaChanged = 0;
        for (std::size_t i = 0; i < image.size(); i += 4) {
            gain += static_cast<long>(image[i]) - 170;
            if (image[i] != 170) alphaChanged += image[i + 3] != 0x40 ? 1 : 0;
        }
        ASSERT_GT(gain, 0);
        if (!c.mask) (c.additive ? added : screened) = gain;
        // The alpha channel of the host's target is written unless the mask keeps it.
        if (c.mask) {
            EXPECT_EQ(alphaChanged, 0);
        } else {
            EXPECT_GT(alphaChanged, 0);
        }
    }
    // Screening (ONE, INVSRCCOLOR) stays below the sum that pure additive blending reaches.
    EXPECT_LT(screened, added);
}

// --- Spray manager ---------------------------------------------------------------------------

TEST_P(WakeAndSprayDirectX9Test, TheSprayManagerMakesItsTextureEffectAndSystemInTheRenderersPool)
{
    MakeScene("fft-max-sprays = 300\nfft-spray-transparency = 0.25\nfft-spray-gravity = 3.5\n");
    spray.reset(new SprayManagerDirectX9(env));
    ASSERT_TRUE(spray->Initialize(&baseGrid));
    ASSERT_NE(spray->GetEffect(), nullptr);
    EXPECT_EQ(spray->GetParticleShader(), spray->GetEffect());
    D3DSURFACE_DESC desc;
    ASSERT_EQ(spray->GetSprayTexture()->GetLevelDesc(0, &desc), D3D_OK);
    const bool defaultPool = GetParam() == Wavora::DIRECT3D9_DEFAULT_POOL;
    EXPECT_EQ(desc.Pool, defaultPool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, defaultPool ? static_cast<DWORD>(D3DUSAGE_DYNAMIC) : 0u);
    ParticleSystemDirectX9* system = spray->GetParticleSystemDirectX9();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetMaxParticles(), 300);
    EXPECT_EQ(system->GetEffect(), spray->GetEffect());
    EXPECT_EQ(system->GetTexture(), spray->GetSprayTexture());
    EXPECT_FLOAT_EQ(system->GetTransparency(), 0.25f);
    EXPECT_FLOAT_EQ(system->GetGravity(), 3.5f);
}

TEST_P(WakeAndSprayDirectX9Test, AParticleEffectThatDoesNotCompileLeavesTheSprayUndrawnButSetUp)
{
    MakeScene("", {{"particle.fx", "float4 broken(\n"}});
    WavoraTest::LogCapture log;
    spray.reset(new SprayManagerDirectX9(env));
    EXPECT_TRUE(spray->Initialize(&baseGrid));
    EXPECT_TRUE(log.Contains("Failed to compile DX9 particle shader:")) << log.Text();
    EXPECT_EQ(spray->GetEffect(), nullptr);
    ASSERT_NE(spray->GetParticleSystemDirectX9(), nullptr);
    EXPECT_EQ(spray->GetParticleSystemDirectX9()->GetVertexBuffer(), nullptr);
    EXPECT_FALSE(spray->GetParticleSystemDirectX9()->Draw(1.0));
    // The compiler's message buffer was released after it was logged.
    EXPECT_EQ(WavoraStandIn::LiveObjectCount("ID3DXBuffer"), 0u);
}

TEST_P(WakeAndSprayDirectX9Test, ADeviceWithoutVertexShader3GetsNoParticleEffectButASetUpSpray)
{
    struct Restore {
        DWORD version = WavoraStandIn::D3D9Adapter().vertexShaderVersion;
        ~Restore() { WavoraStandIn::D3D9Adapter().vertexShaderVersion = version; }
    } restore;
    WavoraStandIn::D3D9Adapter().vertexShaderVersion = D3DVS_VERSION(2, 0);
    MakeScene();
    WavoraTest::LogCapture log;
    spray.reset(new SprayManagerDirectX9(env));
    EXPECT_TRUE(spray->Initialize(&baseGrid));
    EXPECT_EQ(spray->GetEffect(), nullptr);
    EXPECT_TRUE(log.Contains("Vertex Shader Model 3.0 is required and was not detected.")) << log.Text();
    EXPECT_FALSE(spray->GetParticleSystemDirectX9()->Draw(1.0));
}

TEST_P(WakeAndSprayDirectX9Test, AMissingOrBrokenSprayTextureFailsTheSetUp)
{
    struct Case {
        const char* contents;  // null: no file
        const char* message;
    };
    for (const Case& c : {Case{nullptr, "Failed to load the DX9 spray texture."},
                          Case{"not an image", "Failed to create the DX9 spray texture."}}) {
        SCOPED_TRACE(c.message);
        WavoraTest::TestScene::Options options;
        options.renderer = GetParam();
        options.device = device;
        options.stagedCopies = {"particle.fx"};
        if (c.contents) options.files = {{"spray.tga", c.contents}};
        WavoraTest::TestScene bare(options);
        Wavora::ProjectedGrid grid(false);
        WavoraTest::LogCapture log;
        SprayManagerDirectX9 spray(bare.environment);
        EXPECT_FALSE(spray.Initialize(&grid));
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
}

// --- Wake manager ----------------------------------------------------------------------------

TEST_P(WakeAndSprayDirectX9Test, TheWakeArraysMustHoldTheConfiguredElements)
{
    const std::string base = ReadStaged("flat-gerstner.fx");
    ASSERT_FALSE(base.empty());
    struct Case {
        const char* config;
        std::string source;
        bool ok;
        const char* message;  // null: none expected
    };
    const std::string noWashes = "#define washes washesRenamed\n" + base;
    const std::string noDoWakes = "#define doWakes doWakesRenamed\n" + base;
    const std::string noCircles = "#define circularWaves circlesRenamed\n" + base;
    std::string shortWakes = base;
    const std::string declaration = "KelvinWake wakes[WV_KELVIN_WAKES];";
    ASSERT_NE(shortWakes.find(declaration), std::string::npos);
    shortWakes.replace(shortWakes.find(declaration), declaration.size(), "KelvinWake wakes[24];");
    const Case cases[] = {
        {"max-wake-waves-dx9 = 8\nmax-circular-waves-dx9 = 8\nmax-prop-wash-dx9 = 8\n", base, true, nullptr},
        // The effect holds 24 Kelvin wakes where the manager wants the preset 25.
        {"", shortWakes, false,
         "Missing wake array element in DX9 wake shader."},
        {"", noCircles, false, "Circular waves array not found in DX9 wake shader."},
        {"", noWashes, false, nullptr},
        {"", noDoWakes, false, "doWakes parameter not found in vertex shader."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + (c.message ? c.message : "no message"));
        MakeScene(c.config);
        EffectOnlyGrid grid(env, c.source);
        ASSERT_NE(grid.effect, nullptr);
        Wavora::ParticleSystemManager particles;
        WavoraTest::LogCapture log;
        {
            WakeManagerDirectX9 wakes(1.0, &particles);
            EXPECT_EQ(wakes.Initialize(&grid, &grid.GetBasis(), env), c.ok) << log.Text();
            if (c.message) {
                EXPECT_TRUE(log.Contains(c.message)) << log.Text();
            } else if (!c.ok) {
                EXPECT_TRUE(log.Text().empty()) << log.Text();
            }
            if (c.ok) {
                EXPECT_EQ(wakes.GetMaxKelvinWakes(), 8);
                // Without a patch effect only the grid's handles exist.
                EXPECT_EQ(wakes.GetKelvinWakeHandle(0, WakeManagerDirectX9::KW_AMPLITUDE, true), nullptr);
                EXPECT_EQ(wakes.GetDoWakesHandle(true), nullptr);
                // Both textures in the renderer's pool, dynamic in the default pool.
                for (IDirect3DTexture9* t : {wakes.GetSprayTexture(), wakes.GetWakeTexture()}) {
                    D3DSURFACE_DESC desc;
                    ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
                    const bool defaultPool = GetParam() == Wavora::DIRECT3D9_DEFAULT_POOL;
                    EXPECT_EQ(desc.Pool, defaultPool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
                    EXPECT_EQ(desc.Usage, defaultPool ? static_cast<DWORD>(D3DUSAGE_DYNAMIC) : 0u);
                }
                // One spray particle system per "wake-max-sprays" (preset 10), registered.
                EXPECT_EQ(particles.GetParticleSystems().size(), 10u);
                EXPECT_NE(wakes.GetKelvinWakeHandle(7, WakeManagerDirectX9::KW_SHIP_POSITION, false), nullptr);
                EXPECT_EQ(wakes.GetKelvinWakeHandle(8, WakeManagerDirectX9::KW_SHIP_POSITION, false), nullptr);
                // The member washLength and the top-level one are different parameters.
                EXPECT_NE(wakes.GetPropWashHandle(0, WakeManagerDirectX9::PW_WASH_LENGTH, false),
                          wakes.GetWashLengthHandle(false));
            }
        }
    }
}

TEST_P(WakeAndSprayDirectX9Test, UploadsTheNearestWakesAndTheWashLengthAsConfigured)
{
    MakeScene("max-circular-waves-dx9 = 4\nwake-wash-length = 1000\n");
    EffectOnlyGrid grid(env, ReadStaged("flat-gerstner.fx"));
    ASSERT_NE(grid.effect, nullptr);
    Wavora::ParticleSystemManager particles;
    WakeManagerDirectX9 wakes(2.0, &particles);
    ASSERT_TRUE(wakes.Initialize(&grid, &grid.GetBasis(), env));
    ID3DXEffect* fx = grid.effect;

    Wavora::CircularWave::amplitudeScale = 1.0;
    Wavora::CircularWave::maximumAmplitude = 10.0;
    Wavora::CircularWave::minimumAmplitude = 0.001;
    Wavora::CircularWave::fadeInTime = 0.0;
    Wavora::CircularWave* wave = new Wavora::CircularWave();
    wave->position = Vector3(5.0, 60.0, 0.0);
    wave->wavelength = 8.0;
    wave->velocity = 1.0;
    wave->startRadius = 3.0;
    wave->startTime = 0.0;
    wave->decayExponent = 0.5;
    wakes.AddDisturbance(wave);
    wakes.Update(env->GetCameraPosition(), 1.0, env);
    ASSERT_TRUE(wakes.PrepShaders(env));

    float k = 0.0f, quarter = 0.0f, washLength = 0.0f;
    BOOL doWakes = FALSE;
    D3DXVECTOR4 position;
    fx->GetFloat(wakes.GetCircularWaveHandle(0, WakeManagerDirectX9::CW_K, false), &k);
    fx->GetFloat(wakes.GetCircularWaveHandle(0, WakeManagerDirectX9::CW_HALF_WAVELENGTH, false), &quarter);
    fx->GetVector(wakes.GetCircularWaveHandle(0, WakeManagerDirectX9::CW_POSITION, false), &position);
    fx->GetBool(wakes.GetDoWakesHandle(false), &doWakes);
    fx->GetFloat(wakes.GetWashLengthHandle(false), &washLength);
    EXPECT_FLOAT_EQ(k, static_cast<float>(2.0 * 3.14159265358979 / 8.0));
    EXPECT_FLOAT_EQ(quarter, 2.0f);
    EXPECT_FLOAT_EQ(position.x, 5.0f);
    EXPECT_FLOAT_EQ(position.y, 60.0f);
    EXPECT_TRUE(doWakes);
    // Direct3D takes the wash length as read, whatever the world units.
    EXPECT_FLOAT_EQ(washLength, 1000.0f);
}

// The tuning of the disturbances' amplitudes and widths, shared by all of them, put back when the
// object goes.
class DisturbanceTuning {
public:
    DisturbanceTuning()
        : circular{Wavora::CircularWave::amplitudeScale, Wavora::CircularWave::maximumAmplitude,
                   Wavora::CircularWave::minimumAmplitude, Wavora::CircularWave::fadeInTime},
          kelvin{Wavora::KelvinWake::amplitudeScale, Wavora::KelvinWake::maximumAmplitude,
                 Wavora::KelvinWake::minimumAmplitude},
          washWidth(Wavora::PropWashSegment::widthScale)
    {
    }
    ~DisturbanceTuning()
    {
        Wavora::CircularWave::amplitudeScale = circular[0];
        Wavora::CircularWave::maximumAmplitude = circular[1];
        Wavora::CircularWave::minimumAmplitude = circular[2];
        Wavora::CircularWave::fadeInTime = circular[3];
        Wavora::KelvinWake::amplitudeScale = kelvin[0];
        Wavora::KelvinWake::maximumAmplitude = kelvin[1];
        Wavora::KelvinWake::minimumAmplitude = kelvin[2];
        Wavora::PropWashSegment::widthScale = washWidth;
    }

private:
    double circular[4];
    double kelvin[3];
    double washWidth;
};

// A member of element i of an effect's array, found by name (not through the manager's handles).
D3DXHANDLE MemberHandle(ID3DXEffect* fx, const char* array, UINT i, const char* member)
{
    D3DXHANDLE h = fx->GetParameterByName(nullptr, array);
    h = h ? fx->GetParameterElement(h, i) : nullptr;
    return h ? fx->GetParameterByName(h, member) : nullptr;
}

float MemberFloat(ID3DXEffect* fx, const char* array, UINT i, const char* member)
{
    float value = -99.0f;
    const D3DXHANDLE h = MemberHandle(fx, array, i, member);
    EXPECT_NE(h, nullptr) << array << "[" << i << "]." << member;
    EXPECT_EQ(fx->GetFloat(h, &value), D3D_OK) << array << "[" << i << "]." << member;
    return value;
}

// The effects declare the positions with three components.
std::vector<float> MemberVector(ID3DXEffect* fx, const char* array, UINT i, const char* member)
{
    D3DXVECTOR4 v(-99.0f, -99.0f, -99.0f, -99.0f);
    const D3DXHANDLE h = MemberHandle(fx, array, i, member);
    EXPECT_NE(h, nullptr) << array << "[" << i << "]." << member;
    EXPECT_EQ(fx->GetVector(h, &v), D3D_OK) << array << "[" << i << "]." << member;
    return {v.x, v.y, v.z};
}

std::vector<float> Position(const float* p)
{
    return {p[0], p[1], p[2]};
}

// No two of the values are equal: a value uploaded into another member's place would show.
bool AllDifferent(std::vector<float> values)
{
    std::sort(values.begin(), values.end());
    return std::adjacent_find(values.begin(), values.end()) == values.end();
}

TEST_P(WakeAndSprayDirectX9Test, EveryMemberOfEveryWakeAndWashIsReadBackFromBothEffects)
{
    // Each array one element longer than what is filled, so that a cleared element is read too.
    MakeScene("max-circular-waves-dx9 = 4\nmax-wake-waves-dx9 = 3\nmax-prop-wash-dx9 = 4\n"
              "wake-wash-length = 750\nwake-max-sprays = 1\n");
    Wavora::WakeSource ship;  // outlives the disturbances that point at it
    ProjectedGridDirectX9 grid(false);
    ASSERT_TRUE(grid.Initialize(env, Wavora::FFT_PHILLIPS, 64));
    ID3DXEffect* effects[2] = {static_cast<ID3DXEffect*>(grid.GetShader()),
                               static_cast<ID3DXEffect*>(grid.GetPatchShader())};
    ASSERT_NE(effects[0], nullptr);
    ASSERT_NE(effects[1], nullptr);
    Wavora::ParticleSystemManager particles;
    WakeManagerDirectX9 wakes(1.0, &particles);
    ASSERT_TRUE(wakes.Initialize(&grid, &grid.GetBasis(), env));

    DisturbanceTuning tuning;
    Wavora::CircularWave::amplitudeScale = 1.0;
    Wavora::CircularWave::maximumAmplitude = 10.0;
    Wavora::CircularWave::minimumAmplitude = 0.001;
    Wavora::CircularWave::fadeInTime = 0.0;
    Wavora::PropWashSegment::widthScale = 1.0;

    // Three rings ahead of the camera, each of its own wavelength, size and decay.
    const double rings[3][5] = {// x, y, wavelength, start radius, decay
                                {-6.0, 30.0, 8.0, 3.0, 0.5},
                                {9.0, 55.0, 14.0, 5.0, 0.3},
                                {3.0, 85.0, 22.0, 9.0, 0.7}};
    for (const auto& r : rings) {
        Wavora::CircularWave* wave = new Wavora::CircularWave();
        wave->position = Vector3(r[0], r[1], 0.0);
        wave->wavelength = r[2];
        wave->velocity = 1.5;
        wave->startRadius = r[3];
        wave->startTime = 0.0;
        wave->decayExponent = r[4];
        wakes.AddDisturbance(wave);
    }
    // A source moving north that has come 40 m: a Kelvin wake from it and three wash segments
    // behind it; and a Kelvin wake that carries its own ship position.
    ship.position = Vector3(-3.0, 70.0, 0.0);
    ship.wakePosition = Vector3(-3.0, 66.0, 0.0);
    ship.distanceTravelled = 40.0;
    ship.nextWashSequence = 3;
    Wavora::KelvinWake* fromSource = new Wavora::KelvinWake();
    fromSource->source = &ship;
    fromSource->startDistance = 40.0;  // just laid: its amplitude stays as set
    fromSource->position = Vector3(-3.0, 45.0, 0.0);
    fromSource->amplitude = 0.35;
    wakes.AddDisturbance(fromSource);
    Wavora::KelvinWake* ownShip = new Wavora::KelvinWake();
    ownShip->hasShipPosition = true;
    ownShip->shipPosition = Vector3(12.0, 90.0, 0.0);
    ownShip->position = Vector3(10.0, 62.0, 0.0);
    ownShip->amplitude = 0.6;
    wakes.AddDisturbance(ownShip);
    const double shapes[3][2] = {{1.0, 1.5}, {2.0, 3.0}, {0.5, 2.5}};
    for (int i = 0; i < 3; ++i) {
        Wavora::PropWashSegment* segment = new Wavora::PropWashSegment();
        segment->source = &ship;
        segment->sequence = i;
        segment->position = Vector3(-3.0, 40.0 + 10.0 * i, 0.0);
        segment->deltaPos = Vector3(0.5, -10.0, 0.0);
        segment->startDistance = 10.0 * i + 5.0;
        segment->washShapeA = shapes[i][0];
        segment->washShapeB = shapes[i][1];
        segment->expiryDistance = 1.0e6;
        wakes.AddDisturbance(segment);
    }
    wakes.Update(env->GetCameraPosition(), 2.0, env);
    WavoraTest::LogCapture log;
    ASSERT_TRUE(wakes.PrepShaders(env));
    ASSERT_TRUE(wakes.PrepPatchShaders(env));
    EXPECT_TRUE(log.Text().empty()) << log.Text();

    // What the manager uploads; every disturbance is in it, and no two members of an element (nor
    // two elements) hold the same value.
    Wavora::WakeUploadData data;
    ASSERT_TRUE(wakes.BuildUploadData(env, Wavora::WakeManager::UPLOAD_DIRECT3D, data));
    ASSERT_EQ(data.circularWaveCount, 3);
    ASSERT_EQ(data.kelvinWakeCount, 2);
    ASSERT_EQ(data.propWashCount, 3);
    ASSERT_EQ(data.circularWaves.size(), 4u);
    ASSERT_EQ(data.kelvinWakes.size(), 3u);
    ASSERT_EQ(data.propWashes.size(), 4u);
    std::vector<float> scalars;
    for (int i = 0; i < 3; ++i) {
        const Wavora::CircularWaveUpload& w = data.circularWaves[i];
        scalars.insert(scalars.end(), {w.amplitude, w.radius, w.k, w.halfWavelength, w.position[0], w.position[1]});
    }
    for (int i = 0; i < 2; ++i) {
        const Wavora::KelvinWakeUpload& w = data.kelvinWakes[i];
        scalars.insert(scalars.end(), {w.amplitude, w.position[1], w.shipPosition[1]});
    }
    EXPECT_TRUE(AllDifferent(scalars));
    scalars.clear();
    for (int i = 0; i < 3; ++i) {
        const Wavora::PropWashUpload& w = data.propWashes[i];
        scalars.insert(scalars.end(), {w.washWidth, w.distFromSource, w.propPosition[1]});
        EXPECT_EQ(w.washLength, 40.0f);
    }
    EXPECT_TRUE(AllDifferent(scalars));
    EXPECT_EQ(data.washLength, 750.0f);

    for (ID3DXEffect* fx : effects) {
        SCOPED_TRACE(fx == effects[0] ? "grid effect" : "patch effect");
        for (UINT i = 0; i < data.circularWaves.size(); ++i) {
            SCOPED_TRACE("circularWaves[" + std::to_string(i) + "]");
            const Wavora::CircularWaveUpload& w = data.circularWaves[i];
            EXPECT_EQ(MemberFloat(fx, "circularWaves", i, "amplitude"), w.amplitude);
            EXPECT_EQ(MemberFloat(fx, "circularWaves", i, "radius"), w.radius);
            EXPECT_EQ(MemberFloat(fx, "circularWaves", i, "k"), w.k);
            EXPECT_EQ(MemberFloat(fx, "circularWaves", i, "halfWavelength"), w.halfWavelength);
            EXPECT_EQ(MemberVector(fx, "circularWaves", i, "position"), Position(w.position));
        }
        for (UINT i = 0; i < data.kelvinWakes.size(); ++i) {
            SCOPED_TRACE("wakes[" + std::to_string(i) + "]");
            const Wavora::KelvinWakeUpload& w = data.kelvinWakes[i];
            EXPECT_EQ(MemberFloat(fx, "wakes", i, "amplitude"), w.amplitude);
            EXPECT_EQ(MemberVector(fx, "wakes", i, "position"), Position(w.position));
            EXPECT_EQ(MemberVector(fx, "wakes", i, "shipPosition"), Position(w.shipPosition));
        }
        for (UINT i = 0; i < data.propWashes.size(); ++i) {
            SCOPED_TRACE("washes[" + std::to_string(i) + "]");
            const Wavora::PropWashUpload& w = data.propWashes[i];
            EXPECT_EQ(MemberFloat(fx, "washes", i, "washWidth"), w.washWidth);
            EXPECT_EQ(MemberVector(fx, "washes", i, "deltaPos"), Position(w.deltaPos));
            EXPECT_EQ(MemberVector(fx, "washes", i, "propPosition"), Position(w.propPosition));
            EXPECT_EQ(MemberFloat(fx, "washes", i, "distFromSource"), w.distFromSource);
            EXPECT_EQ(MemberFloat(fx, "washes", i, "washLength"), w.washLength);
        }
        BOOL doWakes = FALSE;
        float washLength = 0.0f;
        EXPECT_EQ(fx->GetBool("doWakes", &doWakes), D3D_OK);
        EXPECT_EQ(fx->GetFloat("washLength", &washLength), D3D_OK);
        EXPECT_TRUE(doWakes);
        EXPECT_EQ(washLength, 750.0f);
        IDirect3DBaseTexture9* texture = nullptr;
        EXPECT_EQ(fx->GetTexture("displacementTexture", &texture), D3D_OK);
        EXPECT_EQ(texture, wakes.GetWakeTexture());
        if (texture) texture->Release();
    }
}

TEST_P(WakeAndSprayDirectX9Test, ACircularWaveInViewChangesTheWaterAroundItAndNothingElse)
{
    MakeScene();
    ProjectedGridDirectX9* grid = new ProjectedGridDirectX9(false);
    std::unique_ptr<ProjectedGridDirectX9> owned(grid);
    ASSERT_TRUE(grid->Initialize(env, Wavora::GERSTNER, 128));
    grid->SetWaterModel(new Wavora::GerstnerWaterModel(env));
    TestLighting* lighting = new TestLighting(env);
    lighting->Initialize(grid->GetShader(), grid->GetPatchShader());
    grid->SetLightingModel(lighting);
    Wavora::ParticleSystemManager particles;
    WakeManagerDirectX9 wakes(1.0, &particles);
    ASSERT_TRUE(wakes.Initialize(grid, &grid->GetBasis(), env));
    grid->SetWakeManager(&wakes);
    const auto draw = [&] {
        EXPECT_TRUE(grid->PushState());
        EXPECT_TRUE(grid->SetDefaultState());
        grid->Draw(1.0, true, true);
        EXPECT_TRUE(grid->PopState());
    };
    wakes.Update(env->GetCameraPosition(), 1.0, env);
    const Image calm = Frame(draw);

    // A ring 40 m ahead and 10 m to the right, of 4 m waves.
    Wavora::CircularWave::amplitudeScale = 1.0;
    Wavora::CircularWave::maximumAmplitude = 1.0;
    Wavora::CircularWave::minimumAmplitude = 0.001;
    Wavora::CircularWave::fadeInTime = 0.0;
    Wavora::CircularWave* wave = new Wavora::CircularWave();
    wave->position = Vector3(10.0, 40.0, 0.0);
    wave->wavelength = 4.0;
    wave->velocity = 1.0;
    wave->startRadius = 4.0;
    wave->startTime = 0.0;
    wave->decayExponent = 0.2;
    wakes.AddDisturbance(wave);
    wakes.Update(env->GetCameraPosition(), 1.0, env);
    const Image rippled = Frame(draw);

    double x = 0.0, y = 0.0;
    Project(wave->position, x, y);
    ASSERT_GT(x, 20.0);
    ASSERT_LT(x, kWidth - 20.0);
    ASSERT_GT(y, kHeight / 2.0);
    const int x0 = static_cast<int>(x) - 25, x1 = static_cast<int>(x) + 25;
    const int y0 = static_cast<int>(y) - 8, y1 = std::min(static_cast<int>(y) + 12, static_cast<int>(kHeight));
    EXPECT_GT(Difference(rippled, calm, x0, y0, x1, y1), 1.0)
        << "the ring around (" << x << ", " << y << ") left the water as it was";
    // The sky and the water on the far left, beyond the ring's reach, are untouched.
    EXPECT_EQ(Difference(rippled, calm, 0, 0, kWidth, static_cast<int>(kHeight / 2) - 3), 0.0);
    EXPECT_LT(Difference(rippled, calm, 0, y1, 20, kHeight), 0.2);
    grid->SetWakeManager(nullptr);
}

TEST_P(WakeAndSprayDirectX9Test, ARepeatedSetUpWhoseSprayTextureFailsLeavesNoSystemOnTheReleasedTexture)
{
    MakeScene("wake-max-sprays = 2\nwake-spray-particles = 40\n");
    EffectOnlyGrid grid(env, ReadStaged("flat-gerstner.fx"));
    ASSERT_NE(grid.effect, nullptr);
    Wavora::ParticleSystemManager particles;
    WakeManagerDirectX9 wakes(1.0, &particles);
    ASSERT_TRUE(wakes.Initialize(&grid, &grid.GetBasis(), env));
    spray.reset(new SprayManagerDirectX9(env));
    ASSERT_TRUE(spray->Initialize(&grid));
    IDirect3DTexture9* const wakeSprayTexture = wakes.GetSprayTexture();
    IDirect3DTexture9* const seaSprayTexture = spray->GetSprayTexture();

    // The second set-up releases the first texture and cannot make the new one.
    WavoraTest::LogCapture log;
    {
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("D3DXCreateTextureFromFileInMemoryEx", 1));
        EXPECT_FALSE(wakes.Initialize(&grid, &grid.GetBasis(), env));
    }
    {
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("D3DXCreateTextureFromFileInMemoryEx", 1));
        EXPECT_FALSE(spray->Initialize(&grid));
    }
    EXPECT_TRUE(log.Contains("Failed to create the DX9 spray texture.")) << log.Text();
    // A system still drawing with the released texture would hand freed memory to the effect.
    for (int i = 0; i < wakes.GetMaxSprays(); ++i) {
        const ParticleSystemDirectX9* left = static_cast<ParticleSystemDirectX9*>(wakes.GetSprayParticleSystem(i));
        EXPECT_TRUE(!left || left->GetTexture() != wakeSprayTexture) << "wake spray system " << i;
    }
    const ParticleSystemDirectX9* left = spray->GetParticleSystemDirectX9();
    EXPECT_TRUE(!left || left->GetTexture() != seaSprayTexture);

    // A set-up that succeeds again gives working systems.
    ASSERT_TRUE(wakes.Initialize(&grid, &grid.GetBasis(), env));
    ASSERT_TRUE(spray->Initialize(&grid));
    ASSERT_NE(spray->GetParticleSystemDirectX9(), nullptr);
    EXPECT_EQ(spray->GetParticleSystemDirectX9()->GetTexture(), spray->GetSprayTexture());
}

TEST_P(WakeAndSprayDirectX9Test, ParticlesInFlightSurviveALostAndResetDeviceOnlyWhenManaged)
{
    MakeScene("wake-max-sprays = 2\nwake-spray-particles = 40\nwake-cull-sprays = no\n");
    EffectOnlyGrid grid(env, ReadStaged("flat-gerstner.fx"));
    ASSERT_NE(grid.effect, nullptr);
    Wavora::ParticleSystemManager particles;
    WakeManagerDirectX9 wakes(1.0, &particles);
    ASSERT_TRUE(wakes.Initialize(&grid, &grid.GetBasis(), env));
    ASSERT_NE(wakes.GetEffect(), nullptr);
    spray.reset(new SprayManagerDirectX9(env));
    ASSERT_TRUE(spray->Initialize(&grid));

    // A wake burst on the left, sea spray on the right, both in the air at t = 21 s.
    Wavora::WakeSpray burst;
    burst.position = Vector3(-15.0, 70.0, kEyeHeight);
    burst.velocity = 12.0;
    burst.emitTime = 20.0;
    burst.size = 3.0;
    wakes.AddSpray(burst);
    wakes.Update(env->GetCameraPosition(), 20.0, env);
    wakes.PrepShaders(env);  // the grid effect now holds the wake texture
    Wavora::ParticlePositionList points = {Vector3(15.0, 70.0, kEyeHeight), Vector3(20.0, 70.0, kEyeHeight)};
    const Vector3 up(0.0, 0.0, 1.0);
    spray->GetParticleSystem()->EmitBatch(20.0, &points, &up, 0.0f, 12.0f, 0.0f, 0.0f, 3.0f, 0.0f);

    const auto draw = [&] {
        particles.Draw(21.0);
        spray->GetParticleSystem()->Draw(21.0);
    };
    const Image before = Frame(draw);
    ASSERT_GT(FindLit(before, 0, 0, kWidth / 2, kHeight).count, 0);
    ASSERT_GT(FindLit(before, kWidth / 2, 0, kWidth, kHeight).count, 0);

    IDirect3DTexture9* const wakeSpray = wakes.GetSprayTexture();
    IDirect3DTexture9* const wakeTexture = wakes.GetWakeTexture();
    IDirect3DTexture9* const seaSpray = spray->GetSprayTexture();
    const HRESULT reset = LoseAndReset(
        [&] {
            wakes.D3D9DeviceLost();
            spray->D3D9DeviceLost();
            grid.effect->OnLostDevice();
        },
        [&] {
            grid.effect->OnResetDevice();
            wakes.D3D9DeviceReset();
            spray->D3D9DeviceReset();
        });
    if (GetParam() == Wavora::DIRECT3D9_DEFAULT_POOL) {
        // The default-pool renderer leaves device loss to the host, which makes its ocean again:
        // the handlers keep their textures and effects, so the device refuses the reset while
        // the managers live.
        EXPECT_NE(reset, D3D_OK);
        EXPECT_EQ(wakes.GetSprayTexture(), wakeSpray);
        EXPECT_EQ(wakes.GetWakeTexture(), wakeTexture);
        EXPECT_EQ(spray->GetSprayTexture(), seaSpray);
        EXPECT_EQ(spray->GetParticleSystemDirectX9()->GetTexture(), seaSpray);
        return;
    }
    // The stand-in refuses the reset while anything of the default pool is alive.
    ASSERT_EQ(reset, D3D_OK);

    const Image after = Frame(draw);
    EXPECT_LT(Difference(after, before, 0, 0, kWidth, kHeight), 0.05);
    EXPECT_EQ(FindLit(after).count, FindLit(before).count);
    ASSERT_TRUE(wakes.PrepShaders(env));
    EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).dropped, 0u);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Pools, WakeAndSprayDirectX9Test,
                         ::testing::Values(Wavora::DIRECT3D9, Wavora::DIRECT3D9_DEFAULT_POOL),
                         [](const ::testing::TestParamInfo<Wavora::Renderer>& p) {
                             return std::string(p.param == Wavora::DIRECT3D9 ? "Managed" : "DefaultPool");
                         });
