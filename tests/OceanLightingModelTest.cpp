// The lighting model's settings: read, checked and kept for the shaders.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Configuration.h"
#include "Environment.h"
#include "LogCapture.h"
#include "OceanLightingModel.h"
#include "ResourceLoader.h"
#include "TempDir.h"
#include "TestScene.h"

using Wavora::Configuration;
using Wavora::Environment;
using Wavora::LightingShaderValues;
using Wavora::OceanLightingModel;
using Wavora::Vector3;

namespace {

// An API subclass as the renderers build it: every upload goes through GetShaderValues.
class CaptureLighting : public OceanLightingModel {
public:
    explicit CaptureLighting(Environment* env) : OceanLightingModel(env) {}
    bool PrepShaders() override
    {
        ++gridUploads;
        return GetShaderValues(uploaded);
    }
    bool PrepPatchShaders() override
    {
        ++patchUploads;
        return GetShaderValues(uploaded);
    }
    int gridUploads = 0;
    int patchUploads = 0;
    LightingShaderValues uploaded;
};

class PatchlessLighting : public OceanLightingModel {
public:
    explicit PatchlessLighting(Environment* env) : OceanLightingModel(env) {}
    bool PrepShaders() override { return true; }
};

// An environment of the given renderer over a configuration of its own (debug messages on, so
// that the lighting messages can be captured).
class LightingScene : public WavoraTest::TestScene {
public:
    LightingScene(const std::string& config, Wavora::Renderer renderer = Wavora::NO_RENDERER,
                  double worldUnits = 1.0)
        : WavoraTest::TestScene(SceneOptions(config, renderer, worldUnits))
    {
    }
    Environment* Env() { return environment; }
    bool Ready() const { return initializeResult == 0; }

private:
    static Options SceneOptions(const std::string& config, Wavora::Renderer renderer,
                                double worldUnits)
    {
        // A Direct3D renderer needs a device, which the lighting base never touches.
        static int device = 0;
        Options options;
        options.config = config;
        options.renderer = renderer;
        options.worldUnits = worldUnits;
        options.coordinates = Wavora::FLAT_Y_UP;
        const bool direct3D = renderer >= Wavora::DIRECT3D9 && renderer <= Wavora::DIRECT3D11;
        options.device = direct3D ? &device : nullptr;
        return options;
    }
};

TEST(OceanLightingModelTest, PresetsApplyWhenTheKeysAreAbsent)
{
    LightingScene scene("# nothing here\n");
    ASSERT_TRUE(scene.Ready());
    CaptureLighting lighting(scene.Env());
    EXPECT_EQ(5.0, lighting.GetShininess());
    EXPECT_EQ(Vector3(0, 0, 0), lighting.GetRefractColor());

    int grid = 0, patch = 0;
    ASSERT_TRUE(lighting.Initialize(&grid, &patch));
    EXPECT_EQ(static_cast<void*>(&grid), lighting.GetShader());
    EXPECT_EQ(static_cast<void*>(&patch), lighting.GetPatchShader());
    EXPECT_EQ(Vector3(0.0, 0.2, 0.3), lighting.GetRefractColor());
    EXPECT_EQ(5.0, lighting.GetShininess());
    EXPECT_EQ(16.0f, lighting.GetFoamScale());
    EXPECT_EQ(0.5f, lighting.GetFoamBlend());

    // The base has no patch upload of its own.
    PatchlessLighting base(scene.Env());
    EXPECT_FALSE(base.PrepPatchShaders());
}

TEST(OceanLightingModelTest, ANegativeRefractionComponentFailsAndStoresNone)
{
    LightingScene scene("refract-color-red=0.4\nrefract-color-green=-0.1\nrefract-color-blue=0.6\n");
    ASSERT_TRUE(scene.Ready());
    WavoraTest::LogCapture log;
    CaptureLighting lighting(scene.Env());
    EXPECT_FALSE(lighting.Initialize(nullptr, nullptr));
    EXPECT_EQ(1, log.Count("Negative refraction color value specified."));
    EXPECT_EQ(Vector3(0, 0, 0), lighting.GetRefractColor());
}

TEST(OceanLightingModelTest, ShininessKeyFollowsTheRenderer)
{
    const std::string config = "shininess-directx=120\nshininess-opengl=7\n";
    struct Case {
        Wavora::Renderer renderer;
        double shininess;
    } cases[] = {
        {Wavora::DIRECT3D9, 120.0},
        {Wavora::DIRECT3D9_DEFAULT_POOL, 120.0},
        {Wavora::DIRECT3D11, 120.0},
        {Wavora::NO_RENDERER, 7.0},
    };
    for (const Case& c : cases) {
        LightingScene scene(config, c.renderer);
        ASSERT_TRUE(scene.Ready()) << c.renderer;
        CaptureLighting lighting(scene.Env());
        ASSERT_TRUE(lighting.Initialize(nullptr, nullptr));
        EXPECT_EQ(c.shininess, lighting.GetShininess()) << "renderer " << c.renderer;
    }
    {
        // The presets: 80 for Direct3D, 5 otherwise.
        LightingScene scene("", Wavora::DIRECT3D11);
        CaptureLighting lighting(scene.Env());
        ASSERT_TRUE(lighting.Initialize(nullptr, nullptr));
        EXPECT_EQ(80.0, lighting.GetShininess());
    }
    // Without an environment the OpenGL key is read and nothing is uploaded.
    LightingScene scene(config);
    CaptureLighting detached(nullptr);
    ASSERT_TRUE(detached.Initialize(nullptr, nullptr));
    EXPECT_EQ(7.0, detached.GetShininess());
    EXPECT_FALSE(detached.PrepShaders());
}

TEST(OceanLightingModelTest, FoamScaleIsDividedOnceByTheWorldUnits)
{
    LightingScene scene("foam-scale=32\nfoam-blend=0\n", Wavora::NO_RENDERER, 2.0);
    ASSERT_TRUE(scene.Ready());
    CaptureLighting lighting(scene.Env());
    ASSERT_TRUE(lighting.Initialize(nullptr, nullptr)); // a blend of 0 is accepted
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(lighting.PrepShaders());
        EXPECT_EQ(16.0f, lighting.uploaded.foamScale) << "frame " << frame;
        EXPECT_EQ(0.0f, lighting.uploaded.foamBlend);
    }
}

TEST(OceanLightingModelTest, NegativeSettingsAtRunTimeAreLoggedAndUploadedEveryFrame)
{
    LightingScene scene("foam-scale=20\nfoam-blend=0.25\n");
    ASSERT_TRUE(scene.Ready());
    CaptureLighting lighting(scene.Env());
    ASSERT_TRUE(lighting.Initialize(nullptr, nullptr));

    WavoraTest::LogCapture log;
    Configuration::Set("shininess-opengl", "-1");
    Configuration::Set("foam-scale", "40");     // after the failing setting: not reached
    Configuration::Set("refract-color-red", "0.9"); // read only once, at Initialize
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(lighting.PrepShaders());
        EXPECT_EQ(-1.0f, lighting.uploaded.shininess);
        EXPECT_EQ(20.0f, lighting.uploaded.foamScale);
        EXPECT_EQ(0.25f, lighting.uploaded.foamBlend);
        EXPECT_EQ(0.0, lighting.uploaded.refractColor.x);
    }
    EXPECT_EQ(3, log.Count("Negative shininess specified."));

    // A negative foam scale goes to the shaders as it is, undivided; the blend keeps its value.
    log.Clear();
    Configuration::Set("shininess-opengl", "9");
    Configuration::Set("foam-scale", "-3");
    Configuration::Set("foam-blend", "0.75");
    EXPECT_TRUE(lighting.PrepPatchShaders());
    EXPECT_EQ(1, lighting.patchUploads);
    EXPECT_EQ(9.0f, lighting.uploaded.shininess);
    EXPECT_EQ(-3.0f, lighting.uploaded.foamScale);
    EXPECT_EQ(0.25f, lighting.uploaded.foamBlend);
    EXPECT_EQ(1, log.Count("Negative foam-scale specified."));

    log.Clear();
    Configuration::Set("foam-scale", "4");
    Configuration::Set("foam-blend", "-0.5");
    EXPECT_FALSE(lighting.LoadSettings());
    EXPECT_EQ(1, log.Count("Negative foam-blend specified."));
    EXPECT_EQ(-0.5f, lighting.GetFoamBlend());

    // At initialisation the same failures fail the model.
    CaptureLighting fresh(scene.Env());
    EXPECT_FALSE(fresh.Initialize(nullptr, nullptr));
}

TEST(OceanLightingModelTest, UploadCarriesTheLightsAndTheMapFlags)
{
    LightingScene scene("");
    ASSERT_TRUE(scene.Ready());
    CaptureLighting lighting(scene.Env());
    ASSERT_TRUE(lighting.Initialize(nullptr, nullptr));
    scene.Env()->SetDirectionalLight(Vector3(0, 3, 4), Vector3(1.0, 0.9, 0.8));
    scene.Env()->SetAmbientLight(Vector3(0.1, 0.2, 0.3));

    ASSERT_TRUE(lighting.PrepShaders());
    const LightingShaderValues& v = lighting.uploaded;
    EXPECT_NEAR(0.6, v.lightDirection.y, 1e-12);
    EXPECT_NEAR(0.8, v.lightDirection.z, 1e-12);
    EXPECT_EQ(Vector3(1.0, 0.9, 0.8), v.lightColor);
    EXPECT_EQ(Vector3(0.1, 0.2, 0.3), v.ambientColor);
    EXPECT_EQ(Vector3(0.0, 0.2, 0.3), v.refractColor);
    EXPECT_FALSE(v.hasEnvMap);
    EXPECT_EQ(nullptr, v.envMap);
    EXPECT_FALSE(v.hasPlanarReflectionMap);
    EXPECT_EQ(nullptr, v.planarReflectionMap);

    int cube = 0, reflection = 0;
    scene.Env()->SetEnvironmentMap(&cube, Wavora::Matrix3());
    scene.Env()->SetPlanarReflectionMap(&reflection, Wavora::Matrix3(), 0.125f);
    ASSERT_TRUE(lighting.PrepShaders());
    EXPECT_TRUE(v.hasEnvMap);
    EXPECT_EQ(static_cast<void*>(&cube), v.envMap);
    EXPECT_TRUE(v.hasPlanarReflectionMap);
    EXPECT_EQ(static_cast<void*>(&reflection), v.planarReflectionMap);
    EXPECT_EQ(0.125f, v.planarReflectionDisplacementScale);
    scene.Env()->SetEnvironmentMap(nullptr, Wavora::Matrix3());
    scene.Env()->SetPlanarReflectionMap(nullptr, Wavora::Matrix3(), 0.0f);
}

} // namespace
