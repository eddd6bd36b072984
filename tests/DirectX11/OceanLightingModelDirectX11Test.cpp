// The Direct3D 11 lighting model on the stand-in: its three textures and their views, every value
// it uploads read back from the grid and patch effects, the failures of missing and damaged
// texture files (logged, nothing leaked), the environment and planar reflection maps reaching the
// effect and the drawn sea, and an effect without the wash texture.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <d3d11.h>
#include <d3dx11effect.h>
#include <standin/LiveObjects.h>

#include "DirectX11/OceanLightingModelDirectX11.h"
#include "Matrix3.h"
#include "OceanDirectX11TestSupport.h"

namespace {

using namespace OceanDX11Test;

Wavora::OceanLightingModelDirectX11* LightingOf(const OceanDirectX11& f)
{
    return dynamic_cast<Wavora::OceanLightingModelDirectX11*>(f.Grid()->GetLightingModel());
}

ID3D11ShaderResourceView* ResourceOf(ID3DX11Effect* effect, const char* name)
{
    ID3D11ShaderResourceView* view = nullptr;
    effect->GetVariableByName(name)->AsShaderResource()->GetResource(&view);
    if (view) view->Release();  // the effect keeps its own reference
    return view;
}

bool BoolOf(ID3DX11Effect* effect, const char* name)
{
    bool value = false;
    EXPECT_EQ(S_OK, effect->GetVariableByName(name)->AsScalar()->GetBool(&value)) << name;
    return value;
}

// A texture of side x side texels from a colour per texel (row-major), or a cube map of six faces
// of one colour each (+x, -x, +y, -y, +z, -z).
ID3D11ShaderResourceView* MakeView(ID3D11Device* device, const std::vector<std::vector<std::uint32_t>>& faces,
                                   UINT side, bool cube)
{
    std::vector<D3D11_SUBRESOURCE_DATA> data(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) data[i] = {faces[i].data(), side * 4, 0};
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = side;
    desc.MipLevels = 1;
    desc.ArraySize = static_cast<UINT>(faces.size());
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.MiscFlags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(S_OK, device->CreateTexture2D(&desc, data.data(), &texture));
    if (!texture) return nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, &view));
    texture->Release();
    return view;
}

// A small view of one colour: a 2-D texture, or a cube map of six such faces.
ID3D11ShaderResourceView* SolidView(ID3D11Device* device, std::uint32_t rgba, bool cube)
{
    const UINT side = 4;
    const std::vector<std::uint32_t> face(side * side, rgba);
    return MakeView(device, std::vector<std::vector<std::uint32_t>>(cube ? 6 : 1, face), side, cube);
}

TEST(OceanLightingModelDirectX11, TexturesAreMadeWithViewsOfTheirWholeChains)
{
    WavoraTest::LogCapture log;
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP});
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean) << log.Text();
    Wavora::OceanLightingModelDirectX11* lighting = LightingOf(f);
    ASSERT_NE(nullptr, lighting);
    const Wavora::D3D11TextureRecord* records[] = {lighting->GetFoamTexture(), lighting->GetWashTexture(),
                                                   lighting->GetNoiseTexture()};
    for (const Wavora::D3D11TextureRecord* r : records) {
        ASSERT_NE(nullptr, r);
        ASSERT_NE(nullptr, r->texture);
        ASSERT_NE(nullptr, r->view);
        EXPECT_EQ(nullptr, r->staging);
        EXPECT_EQ(nullptr, r->unorderedView);
        D3D11_TEXTURE2D_DESC t{};
        r->texture->GetDesc(&t);
        D3D11_SHADER_RESOURCE_VIEW_DESC v{};
        r->view->GetDesc(&v);
        EXPECT_EQ(t.Format, v.Format);
        EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE2D, v.ViewDimension);
        EXPECT_EQ(0u, v.Texture2D.MostDetailedMip);
        EXPECT_EQ(t.MipLevels, v.Texture2D.MipLevels);
        EXPECT_GT(t.MipLevels, 1u);
    }
    // After a frame the grid effect holds the views, the lights and the settings.
    f.Draw(1.0);
    {
        ID3DX11Effect* effect = static_cast<ID3DX11Effect*>(f.Grid()->GetShader());
        EXPECT_EQ(lighting->GetFoamTexture()->view, ResourceOf(effect, "foamTex"));
        EXPECT_EQ(lighting->GetNoiseTexture()->view, ResourceOf(effect, "noiseTex"));
        EXPECT_EQ(lighting->GetWashTexture()->view, ResourceOf(effect, "washTex"));
        float L[4] = {0, 0, 0, 0}, refract[4] = {0, 0, 0, 0}, shininess = 0;
        effect->GetVariableByName("L")->AsVector()->GetFloatVector(L);
        effect->GetVariableByName("refractColor")->AsVector()->GetFloatVector(refract);
        effect->GetVariableByName("shininess")->AsScalar()->GetFloat(&shininess);
        const Wavora::Vector3& sun = f.scene->environment->GetLightDirection();
        EXPECT_FLOAT_EQ(float(sun.x), L[0]);
        EXPECT_FLOAT_EQ(float(sun.y), L[1]);
        EXPECT_FLOAT_EQ(float(sun.z), L[2]);
        EXPECT_EQ(1.0f, L[3]);
        EXPECT_EQ((std::array<float, 4>{0.0f, 0.2f, 0.3f, 1.0f}),
                  (std::array<float, 4>{refract[0], refract[1], refract[2], refract[3]}));
        EXPECT_EQ(80.0f, shininess);  // the Direct3D preset
    }
}

std::array<float, 4> VectorOf(ID3DX11Effect* effect, const char* name)
{
    std::array<float, 4> v{-9.0f, -9.0f, -9.0f, -9.0f};
    EXPECT_EQ(S_OK, effect->GetVariableByName(name)->AsVector()->GetFloatVector(v.data())) << name;
    return v;
}

float FloatOf(ID3DX11Effect* effect, const char* name)
{
    float value = -9.0f;
    EXPECT_EQ(S_OK, effect->GetVariableByName(name)->AsScalar()->GetFloat(&value)) << name;
    return value;
}

std::array<float, 4> Float4Of(const Wavora::Vector3& v)
{
    return {float(v.x), float(v.y), float(v.z), 1.0f};
}

TEST(OceanLightingModelDirectX11, EveryValueTheModelHoldsIsReadBackFromBothEffects)
{
    // Settings unlike the presets and unlike each other, so that a value set through another
    // variable shows.
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP},
                     "refract-color-red = 0.05\nrefract-color-green = 0.15\nrefract-color-blue = 0.35\n"
                     "shininess-directx = 42\nfoam-scale = 24\nfoam-blend = 0.3\n");
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean);
    Wavora::OceanLightingModelDirectX11* lighting = LightingOf(f);
    ASSERT_NE(nullptr, lighting);
    ID3DX11Effect* effects[2] = {static_cast<ID3DX11Effect*>(f.Grid()->GetShader()),
                                 static_cast<ID3DX11Effect*>(f.Grid()->GetPatchShader())};
    ASSERT_TRUE(effects[0] && effects[1]);
    Wavora::Environment* env = f.scene->environment;
    env->SetDirectionalLight(Wavora::Vector3(0.0, 0.6, 0.8), Wavora::Vector3(0.9, 0.7, 0.5));
    env->SetAmbientLight(Wavora::Vector3(0.2, 0.3, 0.4));

    ID3D11ShaderResourceView* cube = SolidView(f.host.device, 0xff0000ffu, true);
    ID3D11ShaderResourceView* planar = SolidView(f.host.device, 0xff00ff00u, false);
    ASSERT_TRUE(cube && planar);
    struct Phase {
        const char* what;
        bool cube, planar;
        float displacement;
    };
    // Each map on its own, both, then neither: the two flags never agree by chance in all of them.
    const Phase phases[] = {
        {"environment map only", true, false, 0.25f},
        {"planar reflection map only", false, true, 0.75f},
        {"both maps", true, true, 0.5f},
        {"no maps", false, false, 0.125f},
    };
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.what);
        env->SetEnvironmentMap(p.cube ? cube : nullptr, Wavora::Matrix3());
        env->SetPlanarReflectionMap(p.planar ? planar : nullptr, Wavora::Matrix3(), p.displacement);
        WavoraTest::LogCapture log;
        ASSERT_TRUE(lighting->PrepShaders());
        ASSERT_TRUE(lighting->PrepPatchShaders());
        EXPECT_TRUE(log.Text().empty()) << log.Text();

        // What the model holds, and that it is what was asked for (so that the values below
        // differ from each other).
        Wavora::LightingShaderValues values;
        ASSERT_TRUE(lighting->GetShaderValues(values));
        EXPECT_EQ((std::array<float, 4>{0.0f, 0.6f, 0.8f, 1.0f}), Float4Of(values.lightDirection));
        EXPECT_EQ((std::array<float, 4>{0.9f, 0.7f, 0.5f, 1.0f}), Float4Of(values.lightColor));
        EXPECT_EQ((std::array<float, 4>{0.2f, 0.3f, 0.4f, 1.0f}), Float4Of(values.ambientColor));
        EXPECT_EQ((std::array<float, 4>{0.05f, 0.15f, 0.35f, 1.0f}), Float4Of(values.refractColor));
        EXPECT_EQ(42.0f, values.shininess);
        EXPECT_EQ(24.0f, values.foamScale);
        EXPECT_EQ(0.3f, values.foamBlend);
        EXPECT_EQ(p.displacement, values.planarReflectionDisplacementScale);
        EXPECT_EQ(p.cube, values.hasEnvMap);
        EXPECT_EQ(p.planar, values.hasPlanarReflectionMap);

        for (ID3DX11Effect* effect : effects) {
            SCOPED_TRACE(effect == effects[0] ? "grid effect" : "patch effect");
            EXPECT_EQ(Float4Of(values.lightDirection), VectorOf(effect, "L"));
            EXPECT_EQ(Float4Of(values.lightColor), VectorOf(effect, "lightColor"));
            EXPECT_EQ(Float4Of(values.ambientColor), VectorOf(effect, "ambientColor"));
            EXPECT_EQ(Float4Of(values.refractColor), VectorOf(effect, "refractColor"));
            EXPECT_EQ(values.shininess, FloatOf(effect, "shininess"));
            EXPECT_EQ(values.foamScale, FloatOf(effect, "foamScale"));
            EXPECT_EQ(values.foamBlend, FloatOf(effect, "foamBlend"));
            EXPECT_EQ(values.planarReflectionDisplacementScale, FloatOf(effect, "planarReflectionDisplacementScale"));
            EXPECT_EQ(values.hasEnvMap, BoolOf(effect, "hasEnvMap"));
            EXPECT_EQ(values.hasPlanarReflectionMap, BoolOf(effect, "hasPlanarReflectionMap"));
            // The cube map is set only while there is one; it stays from the phase before.
            EXPECT_EQ(cube, ResourceOf(effect, "cubeMap"));
            EXPECT_EQ(p.planar ? planar : nullptr, ResourceOf(effect, "planarReflectionMap"));
            EXPECT_EQ(lighting->GetFoamTexture()->view, ResourceOf(effect, "foamTex"));
            EXPECT_EQ(lighting->GetNoiseTexture()->view, ResourceOf(effect, "noiseTex"));
            EXPECT_EQ(lighting->GetWashTexture()->view, ResourceOf(effect, "washTex"));
        }
    }
    EXPECT_NE(lighting->GetFoamTexture()->view, lighting->GetNoiseTexture()->view);
    EXPECT_NE(lighting->GetWashTexture()->view, lighting->GetNoiseTexture()->view);
    EXPECT_NE(lighting->GetFoamTexture()->view, lighting->GetWashTexture()->view);
    cube->Release();
    planar->Release();
}

TEST(OceanLightingModelDirectX11, MissingAndDamagedTexturesFailWithTheirMessagesAndLeakNothing)
{
    struct Case {
        const char* file;
        bool damaged;  // a file that is there but no image
        const char* message;
    };
    const Case cases[] = {
        {"foam.bmp", false, "Could not load whitecaps texture."},
        {"wash-half.bmp", false, "Could not load wash texture."},
        {"perlin.bmp", false, "Failed to load the DX11 noise texture."},
        {"foam.bmp", true, "Failed to create the DX11 foam texture."},
        {"wash-half.bmp", true, "Failed to create the DX11 wash texture."},
        {"perlin.bmp", true, "Failed to create DX11 noise texture."},
    };
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP});
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean);
    const std::string folder = f.scene->dir.Path() + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string bytes = WavoraTest::ReadFile(folder + c.file);
        ASSERT_FALSE(bytes.empty());
        if (c.damaged)
            f.scene->dir.Write(c.file, "BM" + std::string(40, '\x7f'));
        else
            std::remove((folder + c.file).c_str());
        const std::size_t live = WavoraStandIn::LiveObjectCount();
        {
            WavoraTest::LogCapture log;
            Wavora::OceanLightingModelDirectX11 lighting(f.scene->environment);
            EXPECT_FALSE(lighting.Initialize(f.Grid()->GetShader(), f.Grid()->GetPatchShader()));
            // The loader's own lines for a missing file, then the model's one message.
            const std::vector<std::string> messages = WavoraTest::Messages(log);
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(c.message, messages.back()) << log.Text();
            EXPECT_EQ(c.damaged ? 1u : 3u, messages.size()) << log.Text();
        }
        // Whatever textures were made before the failure went with the model.
        EXPECT_EQ(live, WavoraStandIn::LiveObjectCount());
        f.scene->dir.Write(c.file, bytes);
    }

    // An ocean whose lighting cannot be made is built but draws nothing.
    WavoraTest::LogCapture log;
    OceanDirectX11 g({Wavora::GERSTNER, Wavora::FLAT_Z_UP}, "", 14.0, D3D_FEATURE_LEVEL_11_0,
                     {{"foam.bmp", "BM" + std::string(40, '\x7f')}});
    ASSERT_NE(nullptr, g.ocean);
    EXPECT_TRUE(log.Contains("Lighting model failed to initialize.")) << log.Text();
    EXPECT_EQ(nullptr, g.Grid()->GetLightingModel());
    const Image image = g.Draw(1.0);
    EXPECT_TRUE(image.IsClear(kWidth / 2, kHeight - 1));
}

TEST(OceanLightingModelDirectX11, TheEnvironmentsMapsReachTheEffectAndTheSea)
{
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP});
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean);
    ID3DX11Effect* effect = static_cast<ID3DX11Effect*>(f.Grid()->GetShader());
    ID3D11ShaderResourceView* cube = SolidView(f.host.device, 0xff0000ffu, true);      // red sky all round
    ID3D11ShaderResourceView* planar = SolidView(f.host.device, 0xff00ff00u, false);   // green reflection
    ID3D11ShaderResourceView* earlier = SolidView(f.host.device, 0xffffffffu, true);
    ASSERT_TRUE(cube && planar && earlier);

    // Without maps: the flags are off, the planar map is unbound and the cube map keeps whatever
    // the effect held.
    effect->GetVariableByName("cubeMap")->AsShaderResource()->SetResource(earlier);
    const Image plain = f.Draw(1.0);
    EXPECT_FALSE(BoolOf(effect, "hasEnvMap"));
    EXPECT_FALSE(BoolOf(effect, "hasPlanarReflectionMap"));
    EXPECT_EQ(earlier, ResourceOf(effect, "cubeMap"));
    EXPECT_EQ(nullptr, ResourceOf(effect, "planarReflectionMap"));

    // A red environment map: bound, flagged, and the sea reflects red.
    f.scene->environment->SetEnvironmentMap(cube, Wavora::Matrix3());
    const Image red = f.Draw(1.0);
    EXPECT_TRUE(BoolOf(effect, "hasEnvMap"));
    EXPECT_EQ(cube, ResourceOf(effect, "cubeMap"));
    const std::array<double, 3> before = plain.Mean(kHeight / 2, kHeight);
    const std::array<double, 3> after = red.Mean(kHeight / 2, kHeight);
    EXPECT_GT(after[0] - before[0], 10.0) << "the sea does not reflect the red sky";
    EXPECT_LT(after[2], before[2] + 1.0);

    // A planar reflection map: bound and flagged; taking it away unbinds it again.
    f.scene->environment->SetPlanarReflectionMap(planar, Wavora::Matrix3(), 0.1f);
    f.Draw(1.0);
    EXPECT_TRUE(BoolOf(effect, "hasPlanarReflectionMap"));
    EXPECT_EQ(planar, ResourceOf(effect, "planarReflectionMap"));
    f.scene->environment->SetPlanarReflectionMap(nullptr, Wavora::Matrix3(), 0.1f);
    f.scene->environment->SetEnvironmentMap(nullptr, Wavora::Matrix3());
    f.Draw(1.0);
    EXPECT_FALSE(BoolOf(effect, "hasPlanarReflectionMap"));
    EXPECT_EQ(nullptr, ResourceOf(effect, "planarReflectionMap"));
    EXPECT_FALSE(BoolOf(effect, "hasEnvMap"));
    EXPECT_EQ(cube, ResourceOf(effect, "cubeMap"));

    for (ID3D11ShaderResourceView* view : {cube, planar, earlier}) view->Release();
}

// How much redder than green, and how much greener than blue, the sea is (its rows' mean colour).
double RedOverGreen(const Image& image) { const auto m = image.Mean(kHeight / 2, kHeight); return m[0] - m[1]; }
double GreenOverBlue(const Image& image) { const auto m = image.Mean(kHeight / 2, kHeight); return m[1] - m[2]; }

TEST(OceanLightingModelDirectX11, TheSeaReflectsBothMapsWhereTheirMatricesPoint)
{
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP});
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean);
    const UINT side = 4;
    auto solid = [&](std::uint32_t rgba) { return std::vector<std::uint32_t>(side * side, rgba); };
    const std::uint32_t red = 0xff0000ffu, green = 0xff00ff00u, blue = 0xffff0000u, grey = 0xff404040u;

    // The camera looks north (+y) and down at the sea, whose reflections go north and up: the
    // +y face is red, the -y face green, the others grey.
    ID3D11ShaderResourceView* cube =
        MakeView(f.host.device, {solid(grey), solid(grey), solid(red), solid(green), solid(grey), solid(grey)}, side, true);
    ID3D11ShaderResourceView* greyCube = MakeView(f.host.device, std::vector<std::vector<std::uint32_t>>(6, solid(grey)), side, true);
    ASSERT_TRUE(cube && greyCube);
    f.scene->environment->SetEnvironmentMap(greyCube, Wavora::Matrix3());
    const Image neutral = f.Draw(1.0);
    f.scene->environment->SetEnvironmentMap(cube, Wavora::Matrix3());
    const Image north = f.Draw(1.0);
    north.Write("dx11-sea-cube-identity");
    // Turned half round the vertical: the same reflections now read the south face.
    f.scene->environment->SetEnvironmentMap(cube, Wavora::Matrix3(-1, 0, 0, 0, -1, 0, 0, 0, 1));
    const Image south = f.Draw(1.0);
    south.Write("dx11-sea-cube-turned");
    // Against the sea under a grey sky, redder with the red face ahead, greener with it turned away.
    EXPECT_GT(RedOverGreen(north) - RedOverGreen(neutral), 15.0) << "the sea does not reflect the face ahead";
    EXPECT_LT(RedOverGreen(south) - RedOverGreen(neutral), -15.0)
        << "the environment map's matrix does not turn the reflections";

    // A planar reflection map, green on its left half and blue on its right; its matrix sends
    // every look-up to one point, the left or the right half (no displacement).
    std::vector<std::uint32_t> halves(side * side);
    for (UINT i = 0; i < side * side; ++i) halves[i] = (i % side) < side / 2 ? green : blue;
    ID3D11ShaderResourceView* planar = MakeView(f.host.device, {halves}, side, false);
    ASSERT_NE(nullptr, planar);
    f.scene->environment->SetEnvironmentMap(cube, Wavora::Matrix3());
    f.scene->environment->SetPlanarReflectionMap(planar, Wavora::Matrix3(0, 0, 0, 0, 0, 0, 0.25, 0.5, 1), 0.0f);
    const Image left = f.Draw(1.0);
    left.Write("dx11-sea-planar-left");
    f.scene->environment->SetPlanarReflectionMap(planar, Wavora::Matrix3(0, 0, 0, 0, 0, 0, 0.75, 0.5, 1), 0.0f);
    const Image right = f.Draw(1.0);
    right.Write("dx11-sea-planar-right");
    // The planar reflection replaces the red sky ahead, and its matrix picks the half.
    EXPECT_LT(RedOverGreen(left), RedOverGreen(north) - 8.0) << "the planar reflection does not show in the sea";
    EXPECT_GT(GreenOverBlue(left), GreenOverBlue(right) + 8.0) << "the planar reflection's matrix is not applied";

    f.scene->environment->SetPlanarReflectionMap(nullptr, Wavora::Matrix3(), 0.0f);
    f.scene->environment->SetEnvironmentMap(nullptr, Wavora::Matrix3());
    f.Draw(1.0);
    cube->Release();
    greyCube->Release();
    planar->Release();
}

TEST(OceanLightingModelDirectX11, AnEffectWithoutTheWashTextureStillDraws)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"flat-fft.fx", "flat-fft-patch.fx"})
        files.emplace_back(name, "#define washTex washTez\n" +
                                     WavoraTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + name));
    WavoraTest::LogCapture log;
    OceanDirectX11 f({Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP}, "", 14.0, D3D_FEATURE_LEVEL_11_0, files);
    SKIP_WITHOUT_DEVICE(f);
    ASSERT_NE(nullptr, f.ocean) << log.Text();
    Wavora::OceanLightingModelDirectX11* lighting = LightingOf(f);
    ASSERT_NE(nullptr, lighting) << log.Text();
    auto* washVariable = lighting->GetGridVariables().washTex;
    EXPECT_TRUE(washVariable == nullptr || !washVariable->IsValid());
    const Image image = f.Draw(1.0);
    EXPECT_FALSE(image.IsClear(kWidth / 2, kHeight - 1));
    EXPECT_FALSE(RendererFailed(log)) << log.Text();
}

} // namespace
