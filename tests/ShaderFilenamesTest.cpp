#include "ShaderFilenames.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Configuration.h"
#include "Environment.h"
#include "LogCapture.h"
#include "ResourceLoader.h"
#include "TempDir.h"

using Wavora::Configuration;
using Wavora::Environment;
using Wavora::ResourceLoader;

namespace {

struct LibraryDelete {
    template <class T>
    void operator()(T* object) const { delete object; }
};
typedef std::unique_ptr<Environment, LibraryDelete> EnvironmentPtr;

// Each test writes its own "Wavora.config" and makes environments for the renderers it needs.
class ShaderFilenamesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(Configuration::GetReferenceCount(), 0);
        Configuration::Clear();
    }

    void UseConfig(const std::string& text)
    {
        folder.Write("Wavora.config", text);
        loader.reset(new ResourceLoader(folder.Path().c_str(), false));
    }

    EnvironmentPtr Make(Wavora::Renderer renderer, Wavora::CoordinateSystem system)
    {
        EnvironmentPtr environment(new Environment());
        const int result = environment->Initialize(system, renderer, loader.get(), &device, false);
        EXPECT_EQ(result, Environment::INITIALIZE_OK);
        return environment;
    }

    WavoraTest::TempDir folder;
    std::unique_ptr<ResourceLoader, LibraryDelete> loader;
    int device = 0; // stands in for a Direct3D device
};

std::string OceanName(const Environment& environment, bool fft, bool fragment, bool patch)
{
    const Wavora::WavoraString name = Wavora::GetOceanShaderFilename(&environment, fft, fragment, patch);
    return std::string(name.c_str());
}

std::string Particle(const Environment& environment, bool fragment)
{
    return std::string(Wavora::GetParticleShaderFilename(&environment, fragment).c_str());
}

} // namespace

TEST_F(ShaderFilenamesTest, OceanNamesAcrossRenderersCoordinateSystemsAndModels)
{
    UseConfig("");
    struct Case {
        Wavora::Renderer renderer;
        Wavora::CoordinateSystem system;
        bool fft;
        bool fragment;
        bool patch;
        const char* expected;
    };
    const Case cases[] = {
        // OpenGL grid and patch programs of an FFT model.
        {Wavora::OPENGL_2, Wavora::FLAT_Y_UP, true, false, false, "projgrid-flat-fft.glsl"},
        {Wavora::OPENGL_2, Wavora::FLAT_Y_UP, true, true, false, "ocean-frag-flat-fft.glsl"},
        {Wavora::OPENGL_2, Wavora::FLAT_Y_UP, true, false, true, "projgrid-flat-fft-patch.glsl"},
        {Wavora::OPENGL_2, Wavora::FLAT_Y_UP, true, true, true, "ocean-frag-flat-fft-patch.glsl"},
        // The Gerstner fragment shader has no coordinate-system part.
        {Wavora::OPENGL_2, Wavora::FLAT_Y_UP, false, false, false, "projgrid-flat-gerstner.glsl"},
        {Wavora::OPENGL_2, Wavora::FLAT_Y_UP, false, true, false, "ocean-frag-gerstner.glsl"},
        {Wavora::OPENGL_CORE_C, Wavora::ELLIPSOID_Y_UP, false, true, false, "ocean-frag-gerstner.glsl"},
        {Wavora::OPENGL_CORE_C, Wavora::ELLIPSOID_Y_UP, false, false, false,
         "projgrid-ellipsoid-gerstner.glsl"},
        {Wavora::OPENGL_CORE_A, Wavora::SPHERE_Y_UP, true, true, false, "ocean-frag-ellipsoid-fft.glsl"},
        {Wavora::OPENGL_CORE_B, Wavora::FLAT_Z_UP, true, false, true, "projgrid-flat-fft-patch.glsl"},
        // Direct3D: one effect per model; the fragment flag changes nothing.
        {Wavora::DIRECT3D11, Wavora::SPHERE_Z_UP, true, false, false, "ellipsoid-fft.fx"},
        {Wavora::DIRECT3D11, Wavora::SPHERE_Z_UP, true, true, false, "ellipsoid-fft.fx"},
        {Wavora::DIRECT3D11, Wavora::SPHERE_Z_UP, true, false, true, "ellipsoid-fft-patch.fx"},
        {Wavora::DIRECT3D11, Wavora::SPHERE_Z_UP, false, false, false, "ellipsoid-gerstner.fx"},
        {Wavora::DIRECT3D11, Wavora::SPHERE_Z_UP, false, true, false, "ellipsoid-gerstner.fx"},
        {Wavora::DIRECT3D9, Wavora::FLAT_Z_UP, true, false, false, "flat-fft.fx"},
        {Wavora::DIRECT3D9_DEFAULT_POOL, Wavora::ELLIPSOID_Z_UP, false, false, false,
         "ellipsoid-gerstner.fx"},
        {Wavora::NO_RENDERER, Wavora::FLAT_Y_UP, true, true, true, "flat-fft-patch.fx"},
    };
    for (const Case& c : cases) {
        EnvironmentPtr environment = Make(c.renderer, c.system);
        EXPECT_EQ(OceanName(*environment, c.fft, c.fragment, c.patch), c.expected)
            << "renderer " << c.renderer << " system " << c.system << " fft " << c.fft
            << " fragment " << c.fragment << " patch " << c.patch;
    }
}

TEST_F(ShaderFilenamesTest, ParticleAndUserFunctionNames)
{
    UseConfig("");
    EnvironmentPtr direct3D9 = Make(Wavora::DIRECT3D9, Wavora::FLAT_Z_UP);
    EnvironmentPtr core = Make(Wavora::OPENGL_CORE_A, Wavora::FLAT_Z_UP);
    EnvironmentPtr openGL2 = Make(Wavora::OPENGL_2, Wavora::SPHERE_Z_UP);

    EXPECT_EQ(Particle(*direct3D9, false), "particle.fx");
    EXPECT_EQ(Particle(*direct3D9, true), "particle-frag.fx");
    EXPECT_EQ(Particle(*core, true), "particle-frag.glsl");
    EXPECT_EQ(Particle(*openGL2, false), "particle.glsl");
    EXPECT_EQ(std::string(Wavora::GetUserFunctionsFilename().c_str()), "user-functions.glsl");
}

TEST_F(ShaderFilenamesTest, PrefixAppliesToOceanAndParticleNamesOnly)
{
    UseConfig("shader-filename-prefix = shaders/\nuser-shader-functions-filename = my-functions.glsl\n");
    EnvironmentPtr openGL = Make(Wavora::OPENGL_2, Wavora::FLAT_Y_UP);
    EnvironmentPtr direct3D = Make(Wavora::DIRECT3D11, Wavora::ELLIPSOID_Z_UP);

    EXPECT_EQ(OceanName(*openGL, true, false, false), "shaders/projgrid-flat-fft.glsl");
    EXPECT_EQ(OceanName(*openGL, false, true, false), "shaders/ocean-frag-gerstner.glsl");
    EXPECT_EQ(OceanName(*direct3D, true, false, true), "shaders/ellipsoid-fft-patch.fx");
    EXPECT_EQ(Particle(*openGL, true), "shaders/particle-frag.glsl");
    EXPECT_EQ(Particle(*direct3D, false), "shaders/particle.fx");
    EXPECT_EQ(std::string(Wavora::GetUserFunctionsFilename().c_str()), "my-functions.glsl");

    // The keys are read at every call.
    Configuration::Set("shader-filename-prefix", "night-");
    EXPECT_EQ(OceanName(*openGL, true, false, false), "night-projgrid-flat-fft.glsl");
    EXPECT_EQ(Particle(*direct3D, false), "night-particle.fx");
}

TEST_F(ShaderFilenamesTest, NullEnvironmentGivesAnEmptyName)
{
    WavoraTest::LogCapture log;
    EXPECT_TRUE(Wavora::GetOceanShaderFilename(nullptr, true, false, false).empty());
    EXPECT_TRUE(Wavora::GetParticleShaderFilename(nullptr, false).empty());
    EXPECT_EQ(log.Lines().size(), 2u);
}
