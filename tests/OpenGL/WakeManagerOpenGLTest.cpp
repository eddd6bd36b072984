// The OpenGL wake manager on the headless contexts: the wake arrays it uploads into the grid and
// patch programs, the wake texture on unit 8, its two textures and particle program on both kinds
// of context, its spray particle systems, and a reload of its own and the grid's programs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "OceanModelsTestSupport.h"

#include "CircularWave.h"
#include "KelvinWake.h"
#include "LogCapture.h"
#include "Matrix3.h"
#include "ParticleSystemManager.h"
#include "ParticleSystemOpenGL.h"
#include "ProjectedGrid.h"
#include "PropWashSegment.h"
#include "WakeManagerOpenGL.h"
#include "WakeSource.h"

using Wavora::Vector3;
using Wavora::WakeManagerOpenGL;
using WavoraTest::GLTestContext;

namespace {

const double kPi = 3.14159265358979323846;

// A projected grid that hands out the test's own programs.
class ProgramGrid : public Wavora::ProjectedGrid {
public:
    ProgramGrid(GLuint gridProgram, GLuint patchProgram)
        : ProjectedGrid(false), grid_(gridProgram), patch_(patchProgram)
    {
    }
    Wavora::ShaderHandle GetShader() override { return OceanModelsTest::HandleOf(grid_); }
    Wavora::ShaderHandle GetPatchShader() override { return OceanModelsTest::HandleOf(patch_); }
    void SetPrograms(GLuint gridProgram, GLuint patchProgram)
    {
        grid_ = gridProgram;
        patch_ = patchProgram;
    }

private:
    GLuint grid_;
    GLuint patch_;
};

// A vertex shader with the three wake arrays of 'elements' elements each, all in use, and the
// wake texture in the fragment shader. padFirst declares other uniforms first.
std::string WakeVertexShader(int elements, bool padFirst)
{
    const std::string n = std::to_string(elements);
    std::string s = padFirst ? "uniform vec4 padding[7];\n" : "";
    s += "ATTRIBUTE vec2 vertex;\n"
         "struct CircularWave { float amplitude; float radius; float k; float halfWavelength;"
         " vec3 position; };\n"
         "struct KelvinWake { float amplitude; vec3 position; vec3 shipPosition; };\n"
         "struct PropWash { vec3 deltaPos; vec3 propPosition; float washWidth;"
         " float distFromSource; float washLength; };\n"
         "uniform CircularWave circularWaves[" + n + "];\n"
         "uniform KelvinWake wakes[" + n + "];\n"
         "uniform PropWash washes[" + n + "];\n"
         "uniform int doWakes;\n"
         "uniform float washLength;\n"
         "VARYING_OUT vec4 shade;\n"
         "void main() {\n"
         "  vec4 a = vec4(0.0);\n"
         "  for (int i = 0; i < " + n + "; i++) {\n"
         "    a.x += circularWaves[i].amplitude + circularWaves[i].radius + circularWaves[i].k +"
         " circularWaves[i].halfWavelength + dot(circularWaves[i].position, vec3(1.0));\n"
         "    a.y += wakes[i].amplitude + dot(wakes[i].position + wakes[i].shipPosition, vec3(1.0));\n"
         "    a.z += dot(washes[i].deltaPos + washes[i].propPosition, vec3(1.0)) +"
         " washes[i].washWidth + washes[i].distFromSource + washes[i].washLength;\n"
         "  }\n"
         "  a.w = float(doWakes) + washLength;\n";
    if (padFirst) s += "  a += padding[6];\n";
    s += "  shade = a;\n  gl_Position = vec4(vertex, 0.0, 1.0);\n}\n";
    return s;
}

std::string WakeFragmentShader()
{
    return "VARYING_IN vec4 shade;\nuniform sampler2D displacementTexture;\n"
           "void main() { FRAG_COLOR = shade + TEXTURE2D(displacementTexture, shade.xy); }\n";
}

GLuint BuildWakeProgram(Wavora::Renderer renderer, int elements = 4, bool padFirst = false)
{
    std::string log;
    const GLuint program = OceanModelsTest::BuildProgram(
        renderer, "", WakeVertexShader(elements, padFirst), WakeFragmentShader(), &log);
    EXPECT_NE(program, 0u) << log;
    return program;
}

std::string Member(const char* array, int i, const char* member)
{
    return std::string(array) + "[" + std::to_string(i) + "]." + member;
}

float Float(GLuint program, const std::string& name)
{
    return OceanModelsTest::UniformFloat(program, name.c_str());
}

void ExpectVec3(GLuint program, const std::string& name, const float* v)
{
    const std::vector<float> got = OceanModelsTest::UniformFloats(program, name.c_str(), 3);
    ASSERT_EQ(got.size(), 3u) << name;
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(got[c], v[c]) << name << " component " << c;
}

// Every element of the three arrays and the globals, as the program holds them, against the
// manager's own upload data.
void ExpectUploaded(GLuint program, const Wavora::WakeUploadData& data, int elements)
{
    for (int i = 0; i < elements; ++i) {
        const Wavora::CircularWaveUpload& c = data.circularWaves[static_cast<std::size_t>(i)];
        EXPECT_FLOAT_EQ(Float(program, Member("circularWaves", i, "amplitude")), c.amplitude);
        EXPECT_FLOAT_EQ(Float(program, Member("circularWaves", i, "radius")), c.radius);
        EXPECT_FLOAT_EQ(Float(program, Member("circularWaves", i, "k")), c.k);
        EXPECT_FLOAT_EQ(Float(program, Member("circularWaves", i, "halfWavelength")), c.halfWavelength);
        ExpectVec3(program, Member("circularWaves", i, "position"), c.position);

        const Wavora::KelvinWakeUpload& k = data.kelvinWakes[static_cast<std::size_t>(i)];
        EXPECT_FLOAT_EQ(Float(program, Member("wakes", i, "amplitude")), k.amplitude);
        ExpectVec3(program, Member("wakes", i, "position"), k.position);
        ExpectVec3(program, Member("wakes", i, "shipPosition"), k.shipPosition);

        const Wavora::PropWashUpload& w = data.propWashes[static_cast<std::size_t>(i)];
        ExpectVec3(program, Member("washes", i, "deltaPos"), w.deltaPos);
        ExpectVec3(program, Member("washes", i, "propPosition"), w.propPosition);
        EXPECT_FLOAT_EQ(Float(program, Member("washes", i, "washWidth")), w.washWidth);
        EXPECT_FLOAT_EQ(Float(program, Member("washes", i, "distFromSource")), w.distFromSource);
        EXPECT_FLOAT_EQ(Float(program, Member("washes", i, "washLength")), w.washLength);
    }
    EXPECT_EQ(OceanModelsTest::UniformInt(program, "doWakes"), data.doWakes ? 1 : 0);
    EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, "washLength"), data.washLength);
}

// The tuning the producer of the wakes would set: waves that live and have an amplitude.
void SetWakeTuning()
{
    Wavora::CircularWave::amplitudeScale = 1.0;
    Wavora::CircularWave::maximumAmplitude = 10.0;
    Wavora::CircularWave::minimumAmplitude = 0.001;
    Wavora::CircularWave::fadeInTime = 0.0;
    Wavora::PropWashSegment::widthScale = 1.0;
}

class WakeManagerOpenGLTest : public ::testing::TestWithParam<Wavora::Renderer> {
protected:
    void SetUp() override
    {
        gl = GLTestContext::Acquire(OceanModelsTest::ProfileFor(GetParam()), 64, 64);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
        SetWakeTuning();
    }

    std::unique_ptr<OceanModelsTest::Scene> MakeScene(const std::string& config, double worldUnits = 1.0,
                                                      bool textures = true)
    {
        OceanModelsTest::Scene::Options options;
        options.renderer = GetParam();
        options.worldUnits = worldUnits;
        options.config = config;
        options.copyTextures = textures;
        options.copies = {"particle.glsl", "particle-frag.glsl", "user-functions.glsl"};
        auto scene = std::unique_ptr<OceanModelsTest::Scene>(new OceanModelsTest::Scene(options));
        // A camera 50 units up at the origin looking north and down at the wakes.
        const Wavora::Matrix4 camera = OceanModelsTest::LookAt(
            Vector3(0.0, 0.0, 50.0), Vector3(0.0, 1.0, -0.3), Vector3(0.0, 0.0, 1.0));
        const Wavora::Matrix4 projection = OceanModelsTest::Perspective(kPi / 3.0, 1.0, 1.0, 10000.0);
        scene->environment->SetCameraMatrix(camera.m);
        scene->environment->SetProjectionMatrix(projection.m);
        return scene;
    }

    GLTestContext* gl = nullptr;
};

const char* const kCounts = "max-wake-waves-opengl = 4\n"
                            "max-circular-waves-opengl = 4\n"
                            "max-prop-wash-opengl = 4\n";

TEST_P(WakeManagerOpenGLTest, UploadsTheWakesIntoTheGridAndPatchPrograms)
{
    auto scene = MakeScene(std::string(kCounts) + "wake-wash-length = 1000\n", 2.0);
    ASSERT_EQ(scene->initializeResult, 0);
    Wavora::Environment* env = scene->environment;
    const GLuint program = BuildWakeProgram(GetParam());
    const GLuint patch = BuildWakeProgram(GetParam());
    ASSERT_NE(program, 0u);
    ASSERT_NE(patch, 0u);
    ProgramGrid grid(program, patch);
    // Flat worlds turn wake positions by the basis: a quarter turn, world (x, y, z) to (-y, x, z).
    const Wavora::Matrix3 basis(0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0);
    Wavora::ParticleSystemManager particles;
    {
        WakeManagerOpenGL wakes(2.0, &particles, Wavora::WakeManager::UserShaderList());
        ASSERT_TRUE(wakes.Initialize(&grid, &basis, env));
        EXPECT_EQ(wakes.GetMaxCircularWaves(), 4);
        EXPECT_EQ(wakes.GetMaxKelvinWakes(), 4);
        EXPECT_EQ(wakes.GetMaxPropWashes(), 4);
        for (bool isPatch : {false, true}) {
            for (int i = 0; i < 4; ++i) {
                for (int m = 0; m < WakeManagerOpenGL::CIRCULAR_WAVE_MEMBER_COUNT; ++m) {
                    EXPECT_NE(wakes.GetCircularWaveLocation(i, m, isPatch), -1);
                }
                for (int m = 0; m < WakeManagerOpenGL::KELVIN_WAKE_MEMBER_COUNT; ++m) {
                    EXPECT_NE(wakes.GetKelvinWakeLocation(i, m, isPatch), -1);
                }
                for (int m = 0; m < WakeManagerOpenGL::PROP_WASH_MEMBER_COUNT; ++m) {
                    EXPECT_NE(wakes.GetPropWashLocation(i, m, isPatch), -1);
                }
            }
            EXPECT_NE(wakes.GetDoWakesLocation(isPatch), -1);
            EXPECT_NE(wakes.GetWashLengthLocation(isPatch), -1);
            EXPECT_NE(wakes.GetDisplacementTextureLocation(isPatch), -1);
        }

        // Two circular waves, a Kelvin wake with a source whose wake point differs from its
        // position, and three wash segments of that source.
        Wavora::WakeSource ship;
        ship.position = Vector3(10.0, 300.0, 0.0);
        ship.wakePosition = Vector3(10.0, 290.0, 0.0);
        ship.distanceTravelled = 120.0;
        for (int i = 0; i < 2; ++i) {
            Wavora::CircularWave* wave = new Wavora::CircularWave();
            wave->position = Vector3(-20.0 + 40.0 * i, 150.0, 0.0);
            wave->wavelength = 8.0 + 4.0 * i;
            wave->velocity = 2.0;
            wave->startRadius = 1.0;
            wave->startTime = 0.5;
            wave->decayExponent = 0.5;
            wakes.AddDisturbance(wave);
        }
        Wavora::KelvinWake* kelvin = new Wavora::KelvinWake();
        kelvin->position = Vector3(10.0, 200.0, 0.0);
        kelvin->source = &ship;
        kelvin->speed = 8.0;
        kelvin->decayExponent = 0.5;
        kelvin->amplitude = 0.7;
        kelvin->startDistance = 120.0;
        wakes.AddDisturbance(kelvin);
        // The ship sails north: segment 0 is the oldest, furthest behind it.
        ship.nextWashSequence = 3;
        for (int i = 0; i < 3; ++i) {
            Wavora::PropWashSegment* wash = new Wavora::PropWashSegment();
            wash->position = Vector3(10.0, 240.0 + 20.0 * i, 0.0);
            wash->deltaPos = Vector3(0.0, -20.0, 0.0);
            wash->source = &ship;
            wash->startDistance = 60.0 + 20.0 * i;
            wash->washShapeA = 1.0;
            wash->washShapeB = 2.0;
            wash->expiryDistance = 1000.0;
            wash->sequence = i;
            wakes.AddDisturbance(wash);
        }
        wakes.Update(Vector3(0.0, 0.0, 50.0), 1.0, env);

        Wavora::WakeUploadData data;
        ASSERT_TRUE(wakes.BuildUploadData(env, Wavora::WakeManager::UPLOAD_OPENGL, data));
        ASSERT_EQ(data.circularWaveCount, 2);
        ASSERT_EQ(data.kelvinWakeCount, 1);
        ASSERT_EQ(data.propWashCount, 3);

        for (bool isPatch : {false, true}) {
            SCOPED_TRACE(isPatch ? "patch" : "grid");
            const GLuint p = isPatch ? patch : program;
            glUseProgram(p);
            ASSERT_TRUE(isPatch ? wakes.PrepPatchShaders(env) : wakes.PrepShaders(env));
            ExpectUploaded(p, data, 4);

            // Spot checks that do not go through the upload data: wave number, a quarter
            // wavelength, positions turned by the basis, the wash delta turned but not moved,
            // the ship's wake point, the wash length per world unit, and the wake texture.
            float k = 0.0f;
            float quarter = 0.0f;
            for (int i = 0; i < 2; ++i) {
                const float got = Float(p, Member("circularWaves", i, "halfWavelength"));
                if (std::fabs(got - 2.0f) < 1e-5f) {
                    quarter = got;
                    k = Float(p, Member("circularWaves", i, "k"));
                }
            }
            EXPECT_FLOAT_EQ(quarter, 2.0f);
            EXPECT_NEAR(k, 2.0 * kPi / 8.0, 1e-5);
            const float kelvinPosition[3] = {-200.0f, 10.0f, 0.0f};
            ExpectVec3(p, Member("wakes", 0, "position"), kelvinPosition);
            const float shipPosition[3] = {-290.0f, 10.0f, 0.0f};
            ExpectVec3(p, Member("wakes", 0, "shipPosition"), shipPosition);
            const float delta[3] = {20.0f, 0.0f, 0.0f};
            ExpectVec3(p, Member("washes", 0, "deltaPos"), delta);
            EXPECT_FLOAT_EQ(Float(p, Member("washes", 0, "washLength")), 120.0f);
            const float clearedDelta[3] = {1.0f, 0.0f, 0.0f};
            ExpectVec3(p, Member("washes", 3, "deltaPos"), clearedDelta);
            EXPECT_FLOAT_EQ(Float(p, Member("wakes", 1, "amplitude")), 0.0f);
            EXPECT_EQ(OceanModelsTest::UniformInt(p, "doWakes"), 1);
            EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(p, "washLength"), 500.0f);
            EXPECT_EQ(OceanModelsTest::UniformInt(p, "displacementTexture"), 8);
            EXPECT_EQ(OceanModelsTest::BoundTexture(8), wakes.GetWakeTexture());
            GLint active = 0;
            glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
            EXPECT_EQ(active, GL_TEXTURE8);
            EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
        }
    }

    // A manager with no wakes clears what the last one left in the programs.
    {
        WakeManagerOpenGL empty(2.0, &particles, Wavora::WakeManager::UserShaderList());
        ASSERT_TRUE(empty.Initialize(&grid, &basis, env));
        empty.Update(Vector3(0.0, 0.0, 50.0), 2.0, env);
        Wavora::WakeUploadData data;
        ASSERT_TRUE(empty.BuildUploadData(env, Wavora::WakeManager::UPLOAD_OPENGL, data));
        glUseProgram(program);
        ASSERT_TRUE(empty.PrepShaders(env));
        ExpectUploaded(program, data, 4);
        EXPECT_EQ(OceanModelsTest::UniformInt(program, "doWakes"), 0);
        EXPECT_FLOAT_EQ(Float(program, Member("circularWaves", 0, "amplitude")), 0.0f);
    }
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteProgram(patch);
}

TEST_P(WakeManagerOpenGLTest, TexturesClampOnEveryContextAndTheSprayGetsItsParticleSystems)
{
    auto scene = MakeScene("wake-max-sprays = 3\nwake-spray-particles = 7\n"
                           "wake-spray-transparency = 0.25\n");
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint program = BuildWakeProgram(GetParam());
    ProgramGrid grid(program, 0);
    Wavora::ParticleSystemManager particles;
    {
        WavoraTest::LogCapture log;
        WakeManagerOpenGL wakes(1.0, &particles, Wavora::WakeManager::UserShaderList());
        // On a core context this needs GL_CLAMP_TO_EDGE: GL_CLAMP is an invalid enum there.
        ASSERT_TRUE(wakes.Initialize(&grid, nullptr, scene->environment)) << log.Text();

        const GLint clamp = OceanModelsTest::IsCore(GetParam()) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
        for (GLuint texture : {wakes.GetSprayTexture(), wakes.GetWakeTexture()}) {
            ASSERT_NE(texture, 0u);
            glBindTexture(GL_TEXTURE_2D, texture);
            GLint value = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
            EXPECT_EQ(value, clamp);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
            EXPECT_EQ(value, clamp);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
            EXPECT_EQ(value, GL_LINEAR_MIPMAP_LINEAR);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
            EXPECT_EQ(value, GL_LINEAR);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &value);
            EXPECT_GT(value, 0) << "no mipmaps";
        }

        // The wake texture's border (blended in by GL_CLAMP) is a level, flat surface.
        GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glBindTexture(GL_TEXTURE_2D, wakes.GetWakeTexture());
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        EXPECT_FLOAT_EQ(border[0], 0.5f);
        EXPECT_FLOAT_EQ(border[1], 0.5f);
        EXPECT_FLOAT_EQ(border[2], 1.0f);
        EXPECT_FLOAT_EQ(border[3], 0.5f);

        // The particle program links on this context, and every spray system draws with it.
        ASSERT_NE(wakes.GetProgram(), 0u) << log.Text();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wakes.GetParticleShader()), wakes.GetProgram());
        ASSERT_EQ(wakes.GetMaxSprays(), 3);
        EXPECT_EQ(particles.GetParticleSystems().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            auto* system = dynamic_cast<Wavora::ParticleSystemOpenGL*>(wakes.GetSprayParticleSystem(i));
            ASSERT_NE(system, nullptr);
            EXPECT_EQ(system->GetProgram(), wakes.GetProgram());
            EXPECT_EQ(system->GetTexture(), wakes.GetSprayTexture());
            EXPECT_EQ(system->GetMaxParticles(), 7);
            EXPECT_FLOAT_EQ(system->GetTransparency(), 0.25f);
        }
        // A Gerstner-like grid has no patch program: nothing is looked up there.
        EXPECT_EQ(wakes.GetDoWakesLocation(true), -1);
        EXPECT_FALSE(log.Contains("GL error")) << log.Text();
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glDeleteProgram(program);
}

TEST_P(WakeManagerOpenGLTest, ParticleShaderHeaderFollowsTheRendererAndPointSprites)
{
    EXPECT_EQ(WakeManagerOpenGL::BuildParticleShaderHeader(Wavora::OPENGL_2, false), "#version 120\n");
    EXPECT_EQ(WakeManagerOpenGL::BuildParticleShaderHeader(Wavora::OPENGL_2, true),
              "#version 120\n#define POINT_SPRITES\n");
    for (Wavora::Renderer r : {Wavora::OPENGL_CORE_A, Wavora::OPENGL_CORE_B, Wavora::OPENGL_CORE_C}) {
        EXPECT_EQ(WakeManagerOpenGL::BuildParticleShaderHeader(r, false),
                  "#version 150\n#define OPENGL32\n");
        EXPECT_EQ(WakeManagerOpenGL::BuildParticleShaderHeader(r, true),
                  "#version 150\n#define OPENGL32\n#define POINT_SPRITES\n");
    }

    // Forced point sprites: the particle program still builds and the systems agree with it.
    auto scene = MakeScene("spray-force-point-sprites = yes\nwake-max-sprays = 1\n");
    ASSERT_EQ(scene->initializeResult, 0);
    EXPECT_TRUE(WakeManagerOpenGL::UsePointSprites());
    const GLuint program = BuildWakeProgram(GetParam());
    ProgramGrid grid(program, 0);
    Wavora::ParticleSystemManager particles;
    {
        WavoraTest::LogCapture log;
        WakeManagerOpenGL wakes(1.0, &particles, Wavora::WakeManager::UserShaderList());
        ASSERT_TRUE(wakes.Initialize(&grid, nullptr, scene->environment)) << log.Text();
        EXPECT_NE(wakes.GetProgram(), 0u) << log.Text();
        auto* system = dynamic_cast<Wavora::ParticleSystemOpenGL*>(wakes.GetSprayParticleSystem(0));
        ASSERT_NE(system, nullptr);
        EXPECT_TRUE(system->IsUsingPointSprites());
    }
    glDeleteProgram(program);
}

TEST_P(WakeManagerOpenGLTest, MoreElementsThanTheShaderHasAreSkipped)
{
    auto scene = MakeScene("max-wake-waves-opengl = 6\nmax-circular-waves-opengl = 6\n"
                           "max-prop-wash-opengl = 6\n");
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint program = BuildWakeProgram(GetParam(), 4);
    // A program without any wake uniform at all.
    std::string log;
    const GLuint plain = OceanModelsTest::BuildProgram(
        GetParam(), "", "ATTRIBUTE vec2 vertex;\nvoid main() { gl_Position = vec4(vertex, 0.0, 1.0); }\n",
        OceanModelsTest::WhiteFragmentShader(), &log);
    ASSERT_NE(plain, 0u) << log;
    ProgramGrid grid(program, plain);
    Wavora::ParticleSystemManager particles;
    {
        WakeManagerOpenGL wakes(1.0, &particles, Wavora::WakeManager::UserShaderList());
        ASSERT_TRUE(wakes.Initialize(&grid, nullptr, scene->environment));
        EXPECT_NE(wakes.GetCircularWaveLocation(3, WakeManagerOpenGL::CW_AMPLITUDE, false), -1);
        EXPECT_EQ(wakes.GetCircularWaveLocation(4, WakeManagerOpenGL::CW_AMPLITUDE, false), -1);
        EXPECT_EQ(wakes.GetPropWashLocation(5, WakeManagerOpenGL::PW_DELTA_POS, false), -1);
        EXPECT_EQ(wakes.GetKelvinWakeLocation(0, WakeManagerOpenGL::KW_AMPLITUDE, true), -1);

        glUseProgram(program);
        EXPECT_TRUE(wakes.PrepShaders(scene->environment));
        glUseProgram(plain);
        EXPECT_TRUE(wakes.PrepPatchShaders(scene->environment));
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteProgram(plain);
}

TEST_P(WakeManagerOpenGLTest, MissingTexturesFailTheSetUp)
{
    struct Case {
        const char* missing;
        const char* message;
    };
    const Case cases[] = {{"spray.tga", "Couldn't load spray texture"},
                          {"wake-interference-normal-height.tga",
                           "Couldn't load wake displacement texture"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        auto scene = MakeScene("", 1.0, false);
        for (const std::string& name : OceanModelsTest::TextureNames()) {
            if (name != c.missing) scene->Copy(name);
        }
        const GLuint program = BuildWakeProgram(GetParam());
        ProgramGrid grid(program, 0);
        Wavora::ParticleSystemManager particles;
        WavoraTest::LogCapture log;
        {
            WakeManagerOpenGL wakes(1.0, &particles, Wavora::WakeManager::UserShaderList());
            EXPECT_FALSE(wakes.Initialize(&grid, nullptr, scene->environment));
        }
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        glDeleteProgram(program);
    }
}

TEST_P(WakeManagerOpenGLTest, ReloadRebuildsTheParticleProgramAndFollowsTheGridsPrograms)
{
    auto scene = MakeScene(std::string(kCounts) + "wake-max-sprays = 2\n");
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint first = BuildWakeProgram(GetParam());
    const GLuint second = BuildWakeProgram(GetParam(), 4, true);
    const GLuint secondPatch = BuildWakeProgram(GetParam(), 4, true);
    ProgramGrid grid(first, 0);
    Wavora::ParticleSystemManager particles;
    {
        WakeManagerOpenGL wakes(1.0, &particles, Wavora::WakeManager::UserShaderList());
        ASSERT_TRUE(wakes.Initialize(&grid, nullptr, scene->environment));
        const GLuint oldParticles = wakes.GetProgram();
        ASSERT_NE(oldParticles, 0u);
        const int before = wakes.GetWashLengthLocation(false);

        // The grid relinked into other programs (with a patch program this time).
        grid.SetPrograms(second, secondPatch);
        ASSERT_TRUE(wakes.ReloadShaders(Wavora::WakeManager::UserShaderList()));
        const GLuint newParticles = wakes.GetProgram();
        ASSERT_NE(newParticles, 0u);
        EXPECT_FALSE(glIsProgram(oldParticles) && oldParticles != newParticles);
        for (int i = 0; i < 2; ++i) {
            auto* system = dynamic_cast<Wavora::ParticleSystemOpenGL*>(wakes.GetSprayParticleSystem(i));
            ASSERT_NE(system, nullptr);
            EXPECT_EQ(system->GetProgram(), newParticles);
        }
        EXPECT_EQ(wakes.GetWashLengthLocation(false), glGetUniformLocation(second, "washLength"));
        EXPECT_NE(wakes.GetWashLengthLocation(false), before);
        EXPECT_EQ(wakes.GetWashLengthLocation(true), glGetUniformLocation(secondPatch, "washLength"));

        glUseProgram(second);
        ASSERT_TRUE(wakes.PrepShaders(scene->environment));
        EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(second, "washLength"), 1000.0f);
        EXPECT_EQ(OceanModelsTest::UniformInt(second, "displacementTexture"), 8);
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    for (GLuint p : {first, second, secondPatch}) glDeleteProgram(p);
}

INSTANTIATE_TEST_SUITE_P(Renderers, WakeManagerOpenGLTest,
                         ::testing::Values(Wavora::OPENGL_2, Wavora::OPENGL_CORE_B),
                         [](const ::testing::TestParamInfo<Wavora::Renderer>& param) {
                             return param.param == Wavora::OPENGL_2 ? std::string("OpenGL2")
                                                                     : std::string("CoreB");
                         });

} // namespace
