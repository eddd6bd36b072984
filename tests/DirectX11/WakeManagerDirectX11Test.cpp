// The Direct3D 11 wake manager on the stand-in device: the wake arrays it writes into the grid and
// patch effects, the effects and files whose absence fails its set-up, and a whole ocean whose
// wakes change the sea around them (and only there), whose wake spray flies above the water, whose
// drawing leaves the host's pipeline state as it found it and which keeps drawing after a reload.
#include <algorithm>
#include <cstdio>

#include "DirectX11SprayTestSupport.h"

#include <standin/FaultInjection.h>
#include <standin/LiveObjects.h>

#include "CircularWave.h"
#include "DirectX11/ParticleSystemDirectX11.h"
#include "DirectX11/ProjectedGridDirectX11.h"
#include "DirectX11/SprayManagerDirectX11.h"
#include "DirectX11/WakeManagerDirectX11.h"
#include "GerstnerWaterModel.h"
#include "KelvinWake.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "ParticleSystemManager.h"
#include "WakeSpray.h"

namespace {

using Wavora::Vector3;
using Wavora::WakeManagerDirectX11;
using WavoraTest::kFrameHeight;
using WavoraTest::kFrameWidth;

const float kSky[4] = {0.55f, 0.70f, 0.90f, 1.0f};
const double kTwoPi = 6.283185307179586;

const std::vector<std::string> kStaged = {"flat-fft.fx", "flat-fft-patch.fx", "flat-gerstner.fx", "particle.fx",
                                          "spray.bmp", "wake-interference-normal-height.png", "foam.bmp",
                                          "perlin.bmp", "wash-half.bmp"};

// Lasting, visible wakes whatever the defaults.
void TuneWakes()
{
    Wavora::CircularWave::amplitudeScale = 1.0;
    Wavora::CircularWave::maximumAmplitude = 0.5;
    Wavora::CircularWave::minimumAmplitude = 0.001;
    Wavora::CircularWave::fadeInTime = 0.0;
    Wavora::KelvinWake::amplitudeScale = 1.0;
    Wavora::KelvinWake::maximumAmplitude = 2.0;
    Wavora::KelvinWake::minimumAmplitude = 0.001;
}

Wavora::CircularWave* Ring(const Vector3& at, double wavelength)
{
    Wavora::CircularWave* ring = new Wavora::CircularWave();
    ring->position = at;
    ring->wavelength = wavelength;
    ring->velocity = 1.0;
    ring->startRadius = 6.0;
    ring->startTime = 0.0;
    ring->decayExponent = 0.2;
    return ring;
}

float Scalar(ID3DX11Effect* effect, const char* array, UINT i, const char* member)
{
    float value = -1.0f;
    effect->GetVariableByName(array)->GetElement(i)->GetMemberByName(member)->AsScalar()->GetFloat(&value);
    return value;
}

std::vector<float> Vec(ID3DX11Effect* effect, const char* array, UINT i, const char* member)
{
    std::vector<float> v(4, -1.0f);
    effect->GetVariableByName(array)->GetElement(i)->GetMemberByName(member)->AsVector()->GetFloatVector(v.data());
    // The patch effect declares its positions with three components.
    v.resize(3);
    return v;
}

// A projected grid that hands out effects of the test's own.
class EffectGrid : public Wavora::ProjectedGrid {
public:
    EffectGrid(ID3DX11Effect* grid, ID3DX11Effect* patch) : ProjectedGrid(false), gridEffect(grid), patchEffect(patch) {}
    Wavora::ShaderHandle GetShader() override { return gridEffect; }
    Wavora::ShaderHandle GetPatchShader() override { return patchEffect; }

private:
    ID3DX11Effect* gridEffect;
    ID3DX11Effect* patchEffect;
};

class WakeManagerDirectX11Test : public WavoraTest::DirectX11SprayTest {
protected:
    void SetUp() override
    {
        DirectX11SprayTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TuneWakes();
        Wavora::ParticleSystem::ResetTimeBase();
    }

    void TearDown() override
    {
        wakes.reset();
        grid.reset();
        DirectX11SprayTest::TearDown();
    }

    // A Direct3D 11 grid of the kind (its effects), a calm sea and the test's lighting.
    void MakeGrid(Wavora::WaterModelType type)
    {
        grid.reset(new Wavora::ProjectedGridDirectX11(false));
        ASSERT_TRUE(grid->Initialize(scene->environment, type, 64));
        grid->SetWaterModel(new Wavora::GerstnerWaterModel(scene->environment));
        WavoraTest::EffectLighting* lighting = new WavoraTest::EffectLighting(scene->environment);
        lighting->Initialize(grid->GetShader(), grid->GetPatchShader());
        grid->SetLightingModel(lighting);
    }

    Wavora::ParticleSystemManager particleSystems;
    std::unique_ptr<Wavora::ProjectedGridDirectX11> grid;
    std::unique_ptr<WakeManagerDirectX11> wakes;
};

TEST_F(WakeManagerDirectX11Test, WritesTheNearestWakesIntoTheGridAndPatchEffectsAndClearsTheRest)
{
    // World units 2: lengths from the configuration halve, "washLength" does not.
    MakeScene("max-circular-waves-dx11 = 4\nmax-wake-waves-dx11 = 3\nmax-prop-wash-dx11 = 2\nwake-max-sprays = 3\n",
              kStaged, 2.0);
    LookAt(Vector3(0, -40, 20), Vector3(0, 40, 0));
    MakeGrid(Wavora::FFT_PHILLIPS);
    wakes.reset(new WakeManagerDirectX11(2.0, &particleSystems));
    const Wavora::Matrix3 identity;
    ASSERT_TRUE(wakes->Initialize(grid.get(), &identity, scene->environment));
    EXPECT_EQ(3u, particleSystems.GetParticleSystems().size()) << "one registered spray system per \"wake-max-sprays\"";

    ID3DX11Effect* effects[2] = {static_cast<ID3DX11Effect*>(grid->GetShader()),
                                 static_cast<ID3DX11Effect*>(grid->GetPatchShader())};
    // Nothing to draw: every element cleared, "doWakes" false.
    wakes->Update(scene->environment->GetCameraPosition(), 1.0, scene->environment);
    ASSERT_TRUE(wakes->PrepShaders(scene->environment));
    bool doWakes = true;
    effects[0]->GetVariableByName("doWakes")->AsScalar()->GetBool(&doWakes);
    EXPECT_FALSE(doWakes);

    // Two rings, the nearer one first, and a Kelvin wake with its ship.
    wakes->AddDisturbance(Ring(Vector3(10, 30, 0), 8.0));
    wakes->AddDisturbance(Ring(Vector3(-3, 12, 0), 6.0));
    Wavora::KelvinWake* kelvin = new Wavora::KelvinWake();
    kelvin->position = Vector3(0, 20, 0);
    kelvin->hasShipPosition = true;
    kelvin->shipPosition = Vector3(0, 40, 0);
    kelvin->amplitude = 0.6;
    kelvin->speed = 8.0;
    kelvin->decayExponent = 0.3;
    wakes->AddDisturbance(kelvin);
    wakes->Update(scene->environment->GetCameraPosition(), 1.0, scene->environment);
    ASSERT_TRUE(wakes->PrepShaders(scene->environment));
    ASSERT_TRUE(wakes->PrepPatchShaders(scene->environment));

    for (ID3DX11Effect* effect : effects) {
        SCOPED_TRACE(effect == effects[0] ? "grid effect" : "patch effect");
        EXPECT_NEAR(kTwoPi / 6.0, Scalar(effect, "circularWaves", 0, "k"), 1e-5);
        EXPECT_NEAR(1.5, Scalar(effect, "circularWaves", 0, "halfWavelength"), 1e-6);
        EXPECT_GT(Scalar(effect, "circularWaves", 0, "amplitude"), 0.0f);
        EXPECT_GE(Scalar(effect, "circularWaves", 0, "radius"), 6.0f);
        EXPECT_EQ((std::vector<float>{-3, 12, 0}), Vec(effect, "circularWaves", 0, "position"));
        EXPECT_NEAR(kTwoPi / 8.0, Scalar(effect, "circularWaves", 1, "k"), 1e-5);
        EXPECT_EQ((std::vector<float>{10, 30, 0}), Vec(effect, "circularWaves", 1, "position"));
        for (UINT i = 2; i < 4; ++i) {
            EXPECT_EQ(0.0f, Scalar(effect, "circularWaves", i, "amplitude")) << i;
            EXPECT_EQ((std::vector<float>{0, 0, 0}), Vec(effect, "circularWaves", i, "position")) << i;
        }
        EXPECT_GT(Scalar(effect, "wakes", 0, "amplitude"), 0.0f);
        EXPECT_EQ((std::vector<float>{0, 20, 0}), Vec(effect, "wakes", 0, "position"));
        EXPECT_EQ((std::vector<float>{0, 40, 0}), Vec(effect, "wakes", 0, "shipPosition"));
        EXPECT_EQ(0.0f, Scalar(effect, "wakes", 1, "amplitude"));
        EXPECT_EQ((std::vector<float>{1, 0, 0}), Vec(effect, "washes", 0, "deltaPos")) << "a cleared wash";
        EXPECT_EQ(0.0f, Scalar(effect, "washes", 1, "washWidth"));

        effect->GetVariableByName("doWakes")->AsScalar()->GetBool(&doWakes);
        EXPECT_TRUE(doWakes);
        float washLength = 0.0f;
        effect->GetVariableByName("washLength")->AsScalar()->GetFloat(&washLength);
        EXPECT_EQ(1000.0f, washLength) << "not divided by the world units";
        ID3D11ShaderResourceView* view = nullptr;
        effect->GetVariableByName("displacementTexture")->AsShaderResource()->GetResource(&view);
        EXPECT_EQ(wakes->GetWakeTexture()->view, view) << "the wake texture, not the sea's displacement";
        if (view) view->Release();
    }

    // Both textures were made from their files, with every mip level viewed.
    for (Wavora::D3D11TextureRecord* record : {wakes->GetSprayTexture(), wakes->GetWakeTexture()}) {
        ASSERT_NE(nullptr, record);
        ASSERT_NE(nullptr, record->texture);
        D3D11_TEXTURE2D_DESC texture{};
        record->texture->GetDesc(&texture);
        D3D11_SHADER_RESOURCE_VIEW_DESC view{};
        record->view->GetDesc(&view);
        EXPECT_EQ(texture.Format, view.Format);
        EXPECT_EQ(texture.MipLevels, view.Texture2D.MipLevels);
        EXPECT_GT(texture.Width, 1u);
    }
    EXPECT_EQ(wakes->GetEffect(), wakes->GetParticleShader());
    EXPECT_NE(nullptr, wakes->GetEffect());
    EXPECT_FALSE(wakes->PrepShaders(nullptr));
}

TEST_F(WakeManagerDirectX11Test, WakesFillingEveryElementReachTheLastOne)
{
    MakeScene("max-circular-waves-dx11 = 4\nmax-wake-waves-dx11 = 3\nmax-prop-wash-dx11 = 2\nwake-max-sprays = 1\n",
              kStaged);
    LookAt(Vector3(0, -40, 20), Vector3(0, 40, 0));
    MakeGrid(Wavora::FFT_PHILLIPS);
    wakes.reset(new WakeManagerDirectX11(1.0, &particleSystems));
    const Wavora::Matrix3 identity;
    ASSERT_TRUE(wakes->Initialize(grid.get(), &identity, scene->environment));

    // One ring more than the array holds, each farther from the camera than the one before, and
    // as many Kelvin wakes as it holds: the four nearest rings fill the four elements in order
    // and the farthest one is left out.
    const std::vector<Vector3> rings = {Vector3(0, 5, 0), Vector3(4, 15, 0), Vector3(-6, 25, 0), Vector3(8, 35, 0),
                                        Vector3(0, 60, 0)};
    for (const Vector3& at : rings) wakes->AddDisturbance(Ring(at, 6.0));
    const std::vector<Vector3> kelvins = {Vector3(-10, 10, 0), Vector3(10, 20, 0), Vector3(-10, 30, 0)};
    for (const Vector3& at : kelvins) {
        Wavora::KelvinWake* kelvin = new Wavora::KelvinWake();
        kelvin->position = at;
        kelvin->hasShipPosition = true;
        kelvin->shipPosition = at + Vector3(0, 10, 0);
        kelvin->amplitude = 0.6;
        kelvin->speed = 8.0;
        kelvin->decayExponent = 0.3;
        wakes->AddDisturbance(kelvin);
    }
    wakes->Update(scene->environment->GetCameraPosition(), 1.0, scene->environment);
    ASSERT_TRUE(wakes->PrepShaders(scene->environment));
    ASSERT_TRUE(wakes->PrepPatchShaders(scene->environment));

    auto position = [](const Vector3& v) {
        return std::vector<float>{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    };
    for (ID3DX11Effect* effect : {static_cast<ID3DX11Effect*>(grid->GetShader()),
                                  static_cast<ID3DX11Effect*>(grid->GetPatchShader())}) {
        SCOPED_TRACE(effect == grid->GetShader() ? "grid effect" : "patch effect");
        for (UINT i = 0; i < 4; ++i) {
            SCOPED_TRACE("ring " + std::to_string(i));
            EXPECT_EQ(position(rings[i]), Vec(effect, "circularWaves", i, "position"));
            EXPECT_GT(Scalar(effect, "circularWaves", i, "amplitude"), 0.0f);
            EXPECT_NEAR(kTwoPi / 6.0, Scalar(effect, "circularWaves", i, "k"), 1e-5);
        }
        for (UINT i = 0; i < 3; ++i) {
            SCOPED_TRACE("Kelvin wake " + std::to_string(i));
            EXPECT_EQ(position(kelvins[i]), Vec(effect, "wakes", i, "position"));
            EXPECT_EQ(position(kelvins[i] + Vector3(0, 10, 0)), Vec(effect, "wakes", i, "shipPosition"));
            EXPECT_GT(Scalar(effect, "wakes", i, "amplitude"), 0.0f);
        }
    }
}

// A grid effect declaring the wake variables the case asks for.
std::string WakeEffect(const std::string& circular, const std::string& kelvin, const std::string& washes, bool doWakes)
{
    std::string s =
        "struct CircularWave { float amplitude; float k; float halfWavelength; float radius; float4 position; };\n"
        "struct KelvinWake { float4 position; float4 shipPosition; float amplitude; };\n"
        "struct PropWash { float4 deltaPos; float4 propPosition; float washWidth; float distFromSource; float washLength; };\n"
        "float washLength;\nTexture2D displacementTexture;\n";
    if (doWakes) s += "bool doWakes;\n";
    if (!circular.empty()) s += "CircularWave circularWaves[" + circular + "];\n";
    if (!kelvin.empty()) s += "KelvinWake wakes[" + kelvin + "];\n";
    if (!washes.empty()) s += "PropWash washes[" + washes + "];\n";
    s += "float4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
         "float4 PS(float4 p : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }\n"
         "technique11 ColorTech { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS()));\n"
         "  SetGeometryShader(NULL); SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    return s;
}

TEST_F(WakeManagerDirectX11Test, MissingEffectVariablesAndTexturesFailTheSetUpWithTheirMessages)
{
    MakeScene("max-circular-waves-dx11 = 3\nmax-wake-waves-dx11 = 3\nmax-prop-wash-dx11 = 3\nwake-max-sprays = 2\n",
              kStaged);
    struct Case {
        const char* label;
        std::string gridText;
        std::string patchText; // "" for no patch effect
        std::vector<std::string> removed;
        bool result;
        const char* message; // null: no wake manager message at all
    };
    const std::string complete = WakeEffect("3", "3", "3", true);
    const std::vector<Case> cases = {
        {"complete", complete, complete, {}, true, nullptr},
        {"no doWakes", WakeEffect("3", "3", "3", false), "", {}, false, "doWakes parameter not found in DX11 wake manager."},
        {"short circular array", WakeEffect("2", "3", "3", true), "", {}, false,
         "Missing wake array element in DX11 wake model."},
        {"no circular array", WakeEffect("", "3", "3", true), "", {}, false,
         "waves shader parameter not found in DX11 wake manager."},
        {"short wake array", WakeEffect("3", "1", "3", true), "", {}, false, "Missing wake array element in DX11 wake model."},
        {"no wake array", WakeEffect("3", "", "3", true), "", {}, false,
         "wakes shader parameter not found in DX11 wake manager."},
        {"no washes", WakeEffect("3", "3", "", true), "", {}, false, nullptr},
        {"patch effect short", complete, WakeEffect("2", "3", "3", true), {}, false,
         "Missing wake array element in DX11 wake model."},
        {"no spray texture", complete, "", {"spray.bmp"}, false, "Could not load spray texture."},
        {"no wake texture", complete, "", {"wake-interference-normal-height.png"}, false, "Could not load wake texture."},
        {"no particle effect", complete, "", {"particle.fx"}, true, nullptr},
    };
    const std::size_t baseline = WavoraStandIn::LiveObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::string& name : kStaged) scene->CopyStaged(name);
        for (const std::string& name : c.removed) std::remove((scene->dir.Path() + "/" + name).c_str());
        std::ofstream(scene->dir.Path() + "/grid.fx") << c.gridText;
        std::ofstream(scene->dir.Path() + "/patch.fx") << c.patchText;
        ID3DX11Effect* gridEffect = Wavora::SprayManagerDirectX11::CompileEffect("grid.fx", scene->environment);
        ASSERT_NE(nullptr, gridEffect);
        ID3DX11Effect* patchEffect =
            c.patchText.empty() ? nullptr : Wavora::SprayManagerDirectX11::CompileEffect("patch.fx", scene->environment);
        {
            EffectGrid fake(gridEffect, patchEffect);
            Wavora::ParticleSystemManager systems;
            WakeManagerDirectX11 manager(1.0, &systems);
            WavoraTest::LogCapture log;
            EXPECT_EQ(c.result, manager.Initialize(&fake, nullptr, scene->environment)) << log.Text();
            if (c.message) {
                EXPECT_TRUE(log.Contains(c.message)) << log.Text();
            } else if (!c.result) {
                EXPECT_FALSE(log.Contains("DX11 wake")) << log.Text();
            }
            if (c.result) {
                EXPECT_TRUE(manager.PrepShaders(scene->environment));
                EXPECT_EQ(2u, systems.GetParticleSystems().size());
                // Without a particle effect the spray systems exist but refuse to draw.
                const bool drawable = c.removed.empty();
                EXPECT_EQ(drawable, manager.GetEffect() != nullptr);
                auto* system = static_cast<Wavora::ParticleSystemDirectX11*>(manager.GetSprayParticleSystem(0));
                ASSERT_NE(nullptr, system);
                EXPECT_EQ(drawable, system->GetTechnique() != nullptr);
            }
        }
        if (patchEffect) patchEffect->Release();
        gridEffect->Release();
        EXPECT_EQ(baseline, WavoraStandIn::LiveObjectCount()) << WavoraStandIn::LeakReport();
    }

    // A wake texture whose view cannot be made.
    std::ofstream(scene->dir.Path() + "/grid.fx") << complete;
    ID3DX11Effect* gridEffect = Wavora::SprayManagerDirectX11::CompileEffect("grid.fx", scene->environment);
    ASSERT_NE(nullptr, gridEffect);
    {
        EffectGrid fake(gridEffect, nullptr);
        Wavora::ParticleSystemManager systems;
        WakeManagerDirectX11 manager(1.0, &systems);
        WavoraTest::LogCapture log;
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("CreateShaderResourceView", 2));
        EXPECT_FALSE(manager.Initialize(&fake, nullptr, scene->environment));
        EXPECT_TRUE(log.Contains("Failed to create the DX11 wake texture.")) << log.Text();
    }
    gridEffect->Release();
    EXPECT_EQ(baseline, WavoraStandIn::LiveObjectCount()) << WavoraStandIn::LeakReport();
}

// --- A whole ocean ------------------------------------------------------------------------------

// Pixels that differ between two frames by more than a threshold, within and outside a disc.
struct Changes {
    int inside = 0;
    int outside = 0;
};

Changes Compare(const WavoraTest::Frame& a, const WavoraTest::Frame& b, double cx, double cy, double radius)
{
    Changes changes;
    for (UINT y = 0; y < a.height; ++y)
        for (UINT x = 0; x < a.width; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a.Channel(x, y, c) - b.Channel(x, y, c)));
            if (d <= 6) continue;
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius) {
                ++changes.inside;
            } else {
                ++changes.outside;
            }
        }
    return changes;
}

TEST_F(WakeManagerDirectX11Test, OceanWakesAndSprayChangeOnlyTheirPartOfTheViewAndLeaveTheHostStateAlone)
{
    WavoraTest::RegisteredDirectX11Family family;
    MakeScene("wake-max-sprays = 2\nwake-spray-particles = 40\nwake-spray-particle-size = 2\n"
              "wake-spray-position-variation = 0\nwake-spray-velocity-variation = 0\nwake-spray-size-variation = 0\n"
              "wake-spray-direction-variation = 0\nwake-cull-sprays = no\n",
              kStaged);
    WavoraTest::LogCapture log;
    std::unique_ptr<Wavora::Ocean> ocean(Wavora::Ocean::Create(scene->environment, Wavora::GERSTNER, false, false));
    ASSERT_NE(nullptr, ocean) << log.Text();
    ASSERT_NE(nullptr, dynamic_cast<WakeManagerDirectX11*>(ocean->GetWakeManager()));
    ASSERT_NE(nullptr, dynamic_cast<Wavora::SprayManagerDirectX11*>(ocean->GetSprayManager()));
    LookAt(Vector3(0, -40, 20), Vector3(0, 40, 0));

    // One frame with the host's own state: its targets, viewport and a rasterizer state of its own.
    D3D11_RASTERIZER_DESC hostRaster{};
    hostRaster.FillMode = D3D11_FILL_SOLID;
    hostRaster.CullMode = D3D11_CULL_FRONT;
    hostRaster.DepthClipEnable = TRUE;
    ID3D11RasterizerState* hostState = nullptr;
    ASSERT_EQ(S_OK, device->CreateRasterizerState(&hostRaster, &hostState));
    auto frame = [&](double time) {
        BeginFrame(kSky);
        context->RSSetState(hostState);
        const WavoraStandIn::D3D11StateSnapshot before = WavoraStandIn::CaptureState(context);
        ocean->Draw(time, true, true, true);
        const WavoraStandIn::D3D11StateSnapshot after = WavoraStandIn::CaptureState(context);
        EXPECT_EQ(before, after) << before.Difference(after);
        return Present();
    };

    const WavoraTest::Frame calm = frame(2.0);
    // The sea is drawn below the horizon: the bottom row is not the host's sky.
    EXPECT_GT(std::abs(calm.Channel(kFrameWidth / 2, kFrameHeight - 2, 2) - 230) +
                  std::abs(calm.Channel(kFrameWidth / 2, kFrameHeight - 2, 0) - 140),
              10);

    // A ring 30 m ahead on the left: the sea changes around it and nowhere far from it.
    const Vector3 ringAt(-12, 30, 0);
    ocean->GetWakeManager()->AddDisturbance(Ring(ringAt, 6.0));
    const WavoraTest::Frame ringed = frame(2.0);
    double rx = 0.0, ry = 0.0;
    PixelOf(ringAt, rx, ry);
    // The ring reaches 8 m + a wavelength from its centre; 30 m covers it at this distance.
    double ex = 0.0, ey = 0.0;
    PixelOf(ringAt + Vector3(30, 0, 0), ex, ey);
    const Changes ringChanges = Compare(calm, ringed, rx, ry, std::hypot(ex - rx, ey - ry));
    EXPECT_GT(ringChanges.inside, 20) << log.Text();
    EXPECT_EQ(0, ringChanges.outside);
    ringed.Write("WakeManagerDirectX11Ring");

    // A burst of wake spray on the right, straight up: half a second later it flies above the sea
    // and changes nothing else; once it has come down again the frame is as without it. Each frame
    // is compared with the frame of the same time drawn before the burst.
    const WavoraTest::Frame before3 = frame(3.0);
    const WavoraTest::Frame before5 = frame(5.0);
    Wavora::WakeSpray spray;
    spray.position = Vector3(10, 20, 0);
    spray.velocity = 6.0;
    spray.emitTime = 2.5;
    spray.size = 2.0;
    ocean->GetWakeManager()->AddSpray(spray);
    const WavoraTest::Frame sprayed = frame(3.0);
    double sx = 0.0, sy = 0.0;
    PixelOf(Vector3(10, 20, 6.0 * 0.5 - 0.5 * 9.81 * 0.25), sx, sy);
    const Changes sprayChanges = Compare(before3, sprayed, sx, sy, 6.0);
    EXPECT_GT(sprayChanges.inside, 4) << "the spray near its flight position";
    EXPECT_EQ(0, sprayChanges.outside);
    sprayed.Write("WakeManagerDirectX11Spray");
    const Changes landed = Compare(before5, frame(5.0), 0, 0, 0);
    EXPECT_EQ(0, landed.inside + landed.outside) << "the spray is gone after its flight";

    // A reload keeps everything drawing: the same frame again, and the spray flies again.
    ASSERT_TRUE(ocean->ReloadShaders(Wavora::UserShaderList())) << log.Text();
    const Changes reloadChanges = Compare(before5, frame(5.0), 0, 0, 0);
    EXPECT_EQ(0, reloadChanges.outside + reloadChanges.inside);
    spray.emitTime = 4.5;
    ocean->GetWakeManager()->AddSpray(spray);
    const Changes again = Compare(before5, frame(5.0), sx, sy, 6.0);
    EXPECT_GT(again.inside, 4) << "the spray after the reload";
    EXPECT_EQ(0, again.outside);

    ocean.reset();
    hostState->Release();
}

} // namespace
