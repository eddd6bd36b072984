// The Direct3D 9 lighting model: the lights, colours, settings, maps and textures it sets on the
// grid and patch effects, effects that lack some parameters, the texture files in their order with
// a message for each failure, and a failed set.
#include "DirectX9ModelTestSupport.h"

#include "standin/LiveObjects.h"

#include "DirectX9/OceanLightingModelDirectX9.h"
#include "Environment.h"
#include "LogCapture.h"

namespace {

using Wavora::OceanLightingModelDirectX9;
using Wavora::Vector3;

const std::vector<std::string> kTextures = {"foam.tga", "wash-half.tga", "perlin.tga"};

class OceanLightingModelDirectX9Test : public DirectX9ModelTest::DeviceFixture {
protected:
    void TearDown() override
    {
        model.reset();
        DeviceFixture::TearDown();
    }

    static D3DXVECTOR4 Vector(ID3DXEffect* fx, const char* name)
    {
        D3DXVECTOR4 v(-9, -9, -9, -9);
        EXPECT_EQ(fx->GetVector(name, &v), D3D_OK) << name;
        return v;
    }
    static float Float(ID3DXEffect* fx, const char* name)
    {
        float f = -9.0f;
        EXPECT_EQ(fx->GetFloat(name, &f), D3D_OK) << name;
        return f;
    }
    static BOOL Bool(ID3DXEffect* fx, const char* name)
    {
        BOOL b = 7;
        EXPECT_EQ(fx->GetBool(name, &b), D3D_OK) << name;
        return b;
    }
    // The texture the effect holds for a parameter (its reference is dropped at once).
    static IDirect3DBaseTexture9* Texture(ID3DXEffect* fx, const char* name)
    {
        IDirect3DBaseTexture9* texture = reinterpret_cast<IDirect3DBaseTexture9*>(1);
        EXPECT_EQ(fx->GetTexture(name, &texture), D3D_OK) << name;
        if (texture) texture->Release();
        return texture;
    }

    std::unique_ptr<OceanLightingModelDirectX9> model;
};

TEST_F(OceanLightingModelDirectX9Test, LightsSettingsMapsAndTexturesReachBothEffects)
{
    std::vector<std::string> staged = {"flat-fft.fx", "flat-fft-patch.fx"};
    staged.insert(staged.end(), kTextures.begin(), kTextures.end());
    // Two world units per metre halve the foam scale.
    MakeScene(Wavora::DIRECT3D9, staged, {}, "foam-scale = 32\n", 2.0);
    MakeGrid(Wavora::FFT_PHILLIPS);
    Wavora::Environment* env = scene->environment;
    env->SetDirectionalLight(Vector3(0.0, 0.6, 0.8), Vector3(1.0, 0.9, 0.8));
    env->SetAmbientLight(Vector3(0.25, 0.5, 0.75));
    model.reset(new OceanLightingModelDirectX9(env));
    ASSERT_TRUE(model->Initialize(grid->GetShader(), grid->GetPatchShader()));
    ID3DXEffect* effects[2] = {static_cast<ID3DXEffect*>(grid->GetShader()),
                               static_cast<ID3DXEffect*>(grid->GetPatchShader())};

    auto expectVector = [](const D3DXVECTOR4& v, float x, float y, float z) {
        EXPECT_FLOAT_EQ(v.x, x);
        EXPECT_FLOAT_EQ(v.y, y);
        EXPECT_FLOAT_EQ(v.z, z);
        EXPECT_EQ(v.w, 1.0f);
    };
    WavoraTest::LogCapture log;
    ASSERT_TRUE(model->PrepShaders());
    ASSERT_TRUE(model->PrepPatchShaders());
    for (ID3DXEffect* fx : effects) {
        expectVector(Vector(fx, "L"), 0.0f, 0.6f, 0.8f);
        expectVector(Vector(fx, "lightColor"), 1.0f, 0.9f, 0.8f);
        expectVector(Vector(fx, "ambientColor"), 0.25f, 0.5f, 0.75f);
        expectVector(Vector(fx, "refractColor"), 0.0f, 0.2f, 0.3f);
        EXPECT_EQ(Float(fx, "shininess"), 80.0f);
        EXPECT_EQ(Float(fx, "foamScale"), 16.0f);
        EXPECT_EQ(Float(fx, "foamBlend"), 0.5f);
        EXPECT_EQ(Bool(fx, "hasEnvMap"), FALSE);
        EXPECT_EQ(Texture(fx, "cubeMap"), nullptr);
        EXPECT_EQ(Bool(fx, "hasPlanarReflectionMap"), FALSE);
        EXPECT_EQ(Texture(fx, "planarReflectionMap"), nullptr);
        EXPECT_EQ(Texture(fx, "foamTex"), model->GetFoamTexture());
        EXPECT_EQ(Texture(fx, "noiseTex"), model->GetNoiseTexture());
        EXPECT_EQ(Texture(fx, "washTex"), model->GetWashTexture());
    }
    EXPECT_NE(model->GetFoamTexture(), model->GetNoiseTexture());
    EXPECT_NE(model->GetWashTexture(), model->GetNoiseTexture());

    // The host's cube map and planar reflection map, with its displacement scale.
    IDirect3DCubeTexture9* cube = nullptr;
    IDirect3DTexture9* planar = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &planar, nullptr), D3D_OK);
    env->SetEnvironmentMap(cube, Wavora::Matrix3());
    env->SetPlanarReflectionMap(planar, Wavora::Matrix3(), 0.75f);
    ASSERT_TRUE(model->PrepShaders());
    ASSERT_TRUE(model->PrepPatchShaders());
    for (ID3DXEffect* fx : effects) {
        EXPECT_EQ(Bool(fx, "hasEnvMap"), TRUE);
        EXPECT_EQ(Texture(fx, "cubeMap"), cube);
        EXPECT_EQ(Bool(fx, "hasPlanarReflectionMap"), TRUE);
        EXPECT_EQ(Texture(fx, "planarReflectionMap"), planar);
        EXPECT_EQ(Float(fx, "planarReflectionDisplacementScale"), 0.75f);
    }
    // Taken away again: the planar map is unset, the flag says there is no cube map.
    env->SetEnvironmentMap(nullptr, Wavora::Matrix3());
    env->SetPlanarReflectionMap(nullptr, Wavora::Matrix3(), 0.0f);
    ASSERT_TRUE(model->PrepShaders());
    EXPECT_EQ(Bool(effects[0], "hasEnvMap"), FALSE);
    EXPECT_EQ(Texture(effects[0], "planarReflectionMap"), nullptr);
    EXPECT_TRUE(log.Text().empty()) << log.Text();
    model.reset();
    grid.reset();  // the effects let go of the host's maps
    EXPECT_EQ(cube->Release(), 0u);
    EXPECT_EQ(planar->Release(), 0u);
}

TEST_F(OceanLightingModelDirectX9Test, ParametersAnEffectLacksAreSkippedWithoutAWord)
{
    MakeScene(Wavora::DIRECT3D9, kTextures);
    // A grid effect without "foamBlend" and the maps; a patch effect without "washTex".
    ID3DXEffect* gridEffect = Compile("float4 L;\nfloat4 lightColor;\nfloat shininess;\ntexture foamTex;\n"
                                      "texture washTex;\n" + EffectTail());
    ID3DXEffect* patchEffect = Compile("float4 L;\nfloat foamBlend;\ntexture foamTex;\n" + EffectTail());
    ASSERT_NE(gridEffect, nullptr);
    ASSERT_NE(patchEffect, nullptr);
    model.reset(new OceanLightingModelDirectX9(scene->environment));
    WavoraTest::LogCapture log;
    ASSERT_TRUE(model->Initialize(gridEffect, patchEffect));
    EXPECT_NE(model->GetGridHandle(OceanLightingModelDirectX9::P_WASH_TEX), nullptr);
    EXPECT_EQ(model->GetPatchHandle(OceanLightingModelDirectX9::P_WASH_TEX), nullptr);
    EXPECT_EQ(model->GetGridHandle(OceanLightingModelDirectX9::P_FOAM_BLEND), nullptr);
    EXPECT_TRUE(model->PrepShaders());
    EXPECT_TRUE(model->PrepPatchShaders());
    EXPECT_TRUE(log.Text().empty()) << log.Text();
    EXPECT_EQ(Float(gridEffect, "shininess"), 80.0f);
    EXPECT_EQ(Texture(gridEffect, "washTex"), model->GetWashTexture());
    EXPECT_EQ(Float(patchEffect, "foamBlend"), 0.5f);
    EXPECT_EQ(Texture(patchEffect, "foamTex"), model->GetFoamTexture());
}

TEST_F(OceanLightingModelDirectX9Test, TexturesLoadInTheirOrderAndEachFailureHasItsMessage)
{
    struct Case {
        const char* what;
        std::vector<std::string> staged;
        std::vector<std::pair<std::string, std::string> > files;
        const char* message;
        bool foam, wash, noise;  // made before the failure
    };
    const std::string junk = "not an image";
    const Case cases[] = {
        {"no foam", {"wash-half.tga", "perlin.tga"}, {}, "Failed to load the DX9 whitecaps texture.", false, false, false},
        {"no wash", {"foam.tga", "perlin.tga"}, {}, "Failed to load the DX9 wash texture.", true, false, false},
        {"no noise", {"foam.tga", "wash-half.tga"}, {}, "Failed to load the DX9 noise texture.", true, true, false},
        {"bad foam", {"wash-half.tga", "perlin.tga"}, {{"foam.tga", junk}}, "Failed to create the DX9 foam texture.",
         false, false, false},
        {"bad wash", {"foam.tga", "perlin.tga"}, {{"wash-half.tga", junk}}, "Failed to create the DX9 wash texture.",
         true, false, false},
        {"bad noise", {"foam.tga", "wash-half.tga"}, {{"perlin.tga", junk}}, "Failed to create the DX9 noise texture.",
         true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> staged = c.staged;
        staged.push_back("flat-gerstner.fx");
        MakeScene(Wavora::DIRECT3D9, staged, c.files);
        MakeGrid(Wavora::GERSTNER);
        const std::size_t textures = WavoraStandIn::LiveObjectCount("IDirect3DTexture9");
        WavoraTest::LogCapture log;
        model.reset(new OceanLightingModelDirectX9(scene->environment));
        EXPECT_FALSE(model->Initialize(grid->GetShader(), nullptr));
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_EQ(model->GetFoamTexture() != nullptr, c.foam);
        EXPECT_EQ(model->GetWashTexture() != nullptr, c.wash);
        EXPECT_EQ(model->GetNoiseTexture() != nullptr, c.noise);
        // What was made dies with the model.
        model.reset();
        EXPECT_EQ(WavoraStandIn::LiveObjectCount("IDirect3DTexture9"), textures);
    }
    // Without a grid effect there is nothing to light, and nothing is logged.
    WavoraTest::LogCapture log;
    OceanLightingModelDirectX9 none(scene->environment);
    EXPECT_FALSE(none.Initialize(nullptr, nullptr));
    EXPECT_TRUE(log.Text().empty()) << log.Text();
}

TEST_F(OceanLightingModelDirectX9Test, AFailedSetFailsEitherPrepareWithItsMessage)
{
    std::vector<std::string> staged = {"flat-fft.fx", "flat-fft-patch.fx"};
    staged.insert(staged.end(), kTextures.begin(), kTextures.end());
    MakeScene(Wavora::DIRECT3D9, staged);
    MakeGrid(Wavora::FFT_PHILLIPS);
    model.reset(new OceanLightingModelDirectX9(scene->environment));
    ASSERT_TRUE(model->Initialize(grid->GetShader(), grid->GetPatchShader()));
    for (bool patch : {false, true}) {
        SCOPED_TRACE(patch ? "patch" : "grid");
        WavoraTest::LogCapture log;
        {
            WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("ID3DXEffect::SetTexture", 2));
            EXPECT_FALSE(patch ? model->PrepPatchShaders() : model->PrepShaders());
            EXPECT_EQ(fault.Hits(), 1u);
        }
        EXPECT_TRUE(log.Contains("Failed to set one or more shader parameters for DX9 ocean lighting model."));
        EXPECT_TRUE(patch ? model->PrepPatchShaders() : model->PrepShaders());
    }
}

} // namespace
