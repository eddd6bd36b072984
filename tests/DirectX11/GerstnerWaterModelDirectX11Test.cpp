// The Direct3D 11 Gerstner water model on the stand-in: the grid effect holds the model's wave
// table after a frame, and an effect that lacks a wave, a member, the count or the time fails the
// ocean with its own message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <d3dx11effect.h>

#include "DirectX11/GerstnerWaterModelDirectX11.h"
#include "OceanDirectX11TestSupport.h"

namespace {

using namespace OceanDX11Test;

float MemberOf(ID3DX11Effect* effect, int wave, const char* member)
{
    float value = -12345.0f;
    ID3DX11EffectVariable* element = effect->GetVariableByName("waves")->GetElement(static_cast<UINT>(wave));
    element->GetMemberByName(member)->AsScalar()->GetFloat(&value);
    return value;
}

TEST(GerstnerWaterModelDirectX11, TheEffectHoldsTheModelsWaveTableAfterAFrame)
{
    for (Wavora::CoordinateSystem coordinates : {Wavora::FLAT_Z_UP, Wavora::ELLIPSOID_Z_UP}) {
        WavoraTest::LogCapture log;
        OceanDirectX11 f({Wavora::GERSTNER, coordinates}, "num-gerstner-waves = 6\n");
        SKIP_WITHOUT_DEVICE(f);
        ASSERT_NE(nullptr, f.ocean) << log.Text();
        auto* model = dynamic_cast<Wavora::GerstnerWaterModelDirectX11*>(f.Grid()->GetWaterModel());
        ASSERT_NE(nullptr, model);
        f.Draw(3.25);
        ID3DX11Effect* effect = static_cast<ID3DX11Effect*>(f.Grid()->GetShader());
        int count = -1;
        effect->GetVariableByName("numWaves")->AsScalar()->GetInt(&count);
        EXPECT_EQ(6, count);
        float time = 0.0f;
        effect->GetVariableByName("time")->AsScalar()->GetFloat(&time);
        EXPECT_EQ(3.25f, time);
        ASSERT_EQ(6, model->GetNumWaves());
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("wave " + std::to_string(i));
            const Wavora::GerstnerWave& w = model->GetWaves()[i];
            EXPECT_EQ(w.k, MemberOf(effect, i, "frequency"));
            EXPECT_EQ(w.omega, MemberOf(effect, i, "phaseSpeed"));
            EXPECT_EQ(w.amplitude, MemberOf(effect, i, "amplitude"));
            EXPECT_EQ(w.steepness, MemberOf(effect, i, "steepness"));
            float direction[4] = {0, 0, 0, 0};
            effect->GetVariableByName("waves")->GetElement(static_cast<UINT>(i))->GetMemberByName("direction")
                ->AsVector()->GetFloatVector(direction);
            EXPECT_EQ(w.dirX, direction[0]);
            EXPECT_EQ(w.dirY, direction[1]);
            // Deep water: the waves the shader moves obey the dispersion relation.
            EXPECT_NEAR(w.omega * w.omega, 9.8f * w.k, 1e-4f * 9.8f * w.k);
        }
        // The elements beyond the count stay at rest.
        EXPECT_EQ(0.0f, MemberOf(effect, 6, "amplitude"));
    }
}

TEST(GerstnerWaterModelDirectX11, AnEffectWithoutAVariableFailsTheOceanWithItsMessage)
{
    struct Case {
        const char* config;
        const char* effectPrefix;  // prepended to "flat-gerstner.fx"
        const char* message;
    };
    const Case cases[] = {
        // The effect has room for 16 waves.
        {"num-gerstner-waves = 17\n", "",
         "Missing wave array element in DX11 water model shader. Did you change the number of waves in the config "
         "but not update MAX_WAVES in the .fx files?"},
        {"", "#define waves wavez\n", "waves shader parameter not found in DX11 Gerstner water model."},
        {"", "#define steepness steepnezz\n", "Missing shader parameter(s) for waves in DX11 water model shader."},
        {"", "#define direction heading\n", "Missing shader parameter(s) for waves in DX11 water model shader."},
        {"", "#define numWaves numWavez\n", "Missing numWaves parameter in DX11 water model shader."},
        {"", "#define time timez\n", "Missing time parameter in DX11 water model shader."},
    };
    const std::string effect = WavoraTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + "flat-gerstner.fx");
    ASSERT_FALSE(effect.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WavoraTest::LogCapture log;
        OceanDirectX11 f({Wavora::GERSTNER, Wavora::FLAT_Z_UP}, c.config, 14.0, D3D_FEATURE_LEVEL_11_0,
                         {{"flat-gerstner.fx", c.effectPrefix + effect}});
        SKIP_WITHOUT_DEVICE(f);
        EXPECT_EQ(nullptr, f.ocean);
        EXPECT_FALSE(log.Contains("Failed to compile DX11 grid shader:")) << log.Text();
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_TRUE(log.Contains("Water model failed to initialize.")) << log.Text();
    }
}

TEST(GerstnerWaterModelDirectX11, WithoutAnEffectNothingIsSetAndNothingIsLogged)
{
    OceanDirectX11 f({Wavora::GERSTNER, Wavora::FLAT_Z_UP});
    SKIP_WITHOUT_DEVICE(f);
    WavoraTest::LogCapture log;
    Wavora::GerstnerWaterModelDirectX11 model(f.scene->environment);
    EXPECT_FALSE(model.Initialize(nullptr, nullptr, false, false));
    EXPECT_FALSE(model.PrepShaders(1.0));
    EXPECT_EQ(nullptr, model.GetWaveVariables(0));
    EXPECT_EQ("", log.Text());
}

} // namespace
