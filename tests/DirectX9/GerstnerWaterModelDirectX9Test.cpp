// The Direct3D 9 Gerstner water model: the wave table it sets on the grid effect, the exact
// message of every missing parameter, and a failed set.
#include "DirectX9ModelTestSupport.h"

#include "DirectX9/GerstnerWaterModelDirectX9.h"
#include "LogCapture.h"

namespace {

using Wavora::GerstnerWaterModelDirectX9;

class GerstnerWaterModelDirectX9Test : public DirectX9ModelTest::DeviceFixture {};

TEST_F(GerstnerWaterModelDirectX9Test, EveryWaveOfTheTableReachesTheGridEffect)
{
    MakeScene(Wavora::DIRECT3D9, {"flat-gerstner.fx"}, {}, "num-gerstner-waves = 5\n");
    MakeGrid(Wavora::GERSTNER);
    GerstnerWaterModelDirectX9 model(scene->environment);
    ASSERT_TRUE(model.Initialize(grid->GetShader(), nullptr, false, false));
    ASSERT_TRUE(model.PrepShaders(1.5));
    ID3DXEffect* fx = static_cast<ID3DXEffect*>(grid->GetShader());

    INT count = 0;
    ASSERT_EQ(fx->GetInt("numWaves", &count), D3D_OK);
    EXPECT_EQ(count, 5);
    float time = 0.0f;
    ASSERT_EQ(fx->GetFloat("time", &time), D3D_OK);
    EXPECT_EQ(time, 1.5f);
    // Each element holds its own wave (a wrong element or member would repeat or swap values).
    D3DXHANDLE waves = fx->GetParameterByName(nullptr, "waves");
    ASSERT_NE(waves, nullptr);
    for (int i = 0; i < model.GetNumWaves(); ++i) {
        SCOPED_TRACE(i);
        const Wavora::GerstnerWave& wave = model.GetWaves()[i];
        D3DXHANDLE element = fx->GetParameterElement(waves, static_cast<UINT>(i));
        float k = 0, amplitude = 0, steepness = 0, omega = 0;
        D3DXVECTOR4 direction(9, 9, 9, 9);
        ASSERT_EQ(fx->GetFloat(fx->GetParameterByName(element, "frequency"), &k), D3D_OK);
        ASSERT_EQ(fx->GetFloat(fx->GetParameterByName(element, "amplitude"), &amplitude), D3D_OK);
        ASSERT_EQ(fx->GetFloat(fx->GetParameterByName(element, "steepness"), &steepness), D3D_OK);
        ASSERT_EQ(fx->GetFloat(fx->GetParameterByName(element, "phaseSpeed"), &omega), D3D_OK);
        ASSERT_EQ(fx->GetVector(fx->GetParameterByName(element, "direction"), &direction), D3D_OK);
        EXPECT_EQ(k, wave.k);
        EXPECT_EQ(amplitude, wave.amplitude);
        EXPECT_EQ(steepness, wave.steepness);
        EXPECT_EQ(omega, wave.omega);
        EXPECT_EQ(direction.x, wave.dirX);
        EXPECT_EQ(direction.y, wave.dirY);
        EXPECT_GT(k, 0.0f);
        // Deep water: omega^2 = g k.
        EXPECT_NEAR(omega * omega, 9.81f * k, 0.02f * 9.81f * k);
    }
}

TEST_F(GerstnerWaterModelDirectX9Test, AMissingParameterFailsTheInitializationWithItsMessage)
{
    MakeScene(Wavora::DIRECT3D9, {});
    const std::string wave = "struct Wave { float frequency; float phaseSpeed; float amplitude; float2 direction; "
                             "float steepness; };\n";
    const std::string wavePartial = "struct Wave { float frequency; float phaseSpeed; float amplitude; float2 direction; };\n";
    struct Case {
        const char* what;
        std::string declarations;
        const char* message;
    };
    const Case cases[] = {
        {"no waves", "int numWaves;\nfloat time;\n", "waves array not found in DX9 Gerstner shader."},
        {"fewer elements than waves", wave + "Wave waves[3];\nint numWaves;\nfloat time;\n",
         "Missing wave array element in DX9 water model shader. Did you change the number of waves in the config "
         "but not update MAX_WAVES in the .fx files?"},
        {"a member missing", wavePartial + "Wave waves[4];\nint numWaves;\nfloat time;\n",
         "Missing one or more wave parameters in the DX9 Gerstner water model shader."},
        {"no wave count", wave + "Wave waves[4];\nfloat time;\n",
         "Missing the numWavesLoc parameter in the DX9 Gerstener shader"},
        {"no time", wave + "Wave waves[4];\nint numWaves;\n", "Missing the time parameter in the DX9 Gerstner shader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ID3DXEffect* fx = Compile(c.declarations + EffectTail());
        ASSERT_NE(fx, nullptr);
        WavoraTest::LogCapture log;
        GerstnerWaterModelDirectX9 model(scene->environment);
        EXPECT_FALSE(model.Initialize(fx, nullptr, false, false));
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_FALSE(model.PrepShaders(1.0));
    }

    // The complete table initialises; a null effect fails without a word.
    ID3DXEffect* fx = Compile(wave + "Wave waves[4];\nint numWaves;\nfloat time;\n" + EffectTail());
    GerstnerWaterModelDirectX9 complete(scene->environment);
    EXPECT_TRUE(complete.Initialize(fx, nullptr, false, false));
    WavoraTest::LogCapture log;
    GerstnerWaterModelDirectX9 none(scene->environment);
    EXPECT_FALSE(none.Initialize(nullptr, nullptr, false, false));
    EXPECT_TRUE(log.Text().empty()) << log.Text();
}

TEST_F(GerstnerWaterModelDirectX9Test, AFailedSetFailsTheFrameWithItsMessage)
{
    MakeScene(Wavora::DIRECT3D9, {"flat-gerstner.fx"});
    MakeGrid(Wavora::GERSTNER);
    GerstnerWaterModelDirectX9 model(scene->environment);
    ASSERT_TRUE(model.Initialize(grid->GetShader(), nullptr, false, false));
    WavoraTest::LogCapture log;
    {
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("ID3DXEffect::SetVector", 3));
        EXPECT_FALSE(model.PrepShaders(2.0));
        EXPECT_EQ(fault.Hits(), 1u);
    }
    EXPECT_TRUE(log.Contains("Failed to set one or more wave parameters in the DX9 water model shader."));
    EXPECT_TRUE(model.PrepShaders(2.0));
}

} // namespace
