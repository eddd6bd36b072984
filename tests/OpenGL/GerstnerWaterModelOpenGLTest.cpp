// The OpenGL Gerstner water model against real GLSL programs on the headless contexts: the wave
// table it uploads, the uniforms it insists on, and its lookups after the grid relinks.
#include <gtest/gtest.h>

#include "OceanModelsTestSupport.h"

#include "GerstnerWaterModelOpenGL.h"
#include "LogCapture.h"

using Wavora::GerstnerWaterModelOpenGL;
using WavoraTest::GLTestContext;

namespace {

struct ShaderShape {
    int maxWaves = 4;
    bool withTime = true;
    bool withNumWaves = true;
    // Declares other uniforms first, so that the wave table's locations move.
    bool padFirst = false;
};

std::string GerstnerVertexShader(const ShaderShape& shape)
{
    std::string s;
    if (shape.padFirst) s += "uniform vec4 padding[9];\nuniform float padScale;\n";
    s += "ATTRIBUTE vec2 vertex;\n"
         "struct Wave { float frequency; float phaseSpeed; float amplitude; vec2 direction;"
         " float steepness; };\n"
         "uniform Wave waves[" + std::to_string(shape.maxWaves) + "];\n";
    if (shape.withNumWaves) s += "uniform int numWaves;\n";
    if (shape.withTime) s += "uniform float time;\n";
    s += "void main() {\n"
         "  float t = 0.0;\n"
         "  int n = " + (shape.withNumWaves ? std::string("numWaves") : std::to_string(shape.maxWaves)) +
         ";\n";
    if (shape.withTime) s += "  t = time;\n";
    s += "  vec3 p = vec3(vertex, 0.0);\n"
         "  for (int i = 0; i < " + std::to_string(shape.maxWaves) + "; i++) {\n"
         "    if (i < n) {\n"
         "      float ph = waves[i].frequency * dot(waves[i].direction, vertex) +"
         " waves[i].phaseSpeed * t;\n"
         "      p.z += waves[i].amplitude * sin(ph);\n"
         "      p.xy += waves[i].steepness * waves[i].direction * cos(ph);\n"
         "    }\n"
         "  }\n";
    if (shape.padFirst) s += "  p.x += padding[8].x * padScale;\n";
    s += "  gl_Position = vec4(p, 1.0);\n}\n";
    return s;
}

GLuint BuildGerstnerProgram(Wavora::Renderer renderer, const ShaderShape& shape)
{
    std::string log;
    const GLuint program = OceanModelsTest::BuildProgram(
        renderer, "", GerstnerVertexShader(shape), OceanModelsTest::WhiteFragmentShader(), &log);
    EXPECT_NE(program, 0u) << log;
    return program;
}

// Every wave of the model's table against the uniforms read back from the program.
void ExpectTableUploaded(const GerstnerWaterModelOpenGL& model, GLuint program, float time)
{
    EXPECT_EQ(OceanModelsTest::UniformInt(program, "numWaves"), model.GetNumWaves());
    EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, "time"), time);
    for (int i = 0; i < model.GetNumWaves(); ++i) {
        const Wavora::GerstnerWave& wave = model.GetWaves()[i];
        const std::string prefix = "waves[" + std::to_string(i) + "].";
        EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, (prefix + "frequency").c_str()), wave.k);
        EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, (prefix + "phaseSpeed").c_str()),
                        wave.omega);
        EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, (prefix + "amplitude").c_str()),
                        wave.amplitude);
        EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, (prefix + "steepness").c_str()),
                        wave.steepness);
        const std::vector<float> direction =
            OceanModelsTest::UniformFloats(program, (prefix + "direction").c_str(), 2);
        ASSERT_EQ(direction.size(), 2u);
        EXPECT_FLOAT_EQ(direction[0], wave.dirX);
        EXPECT_FLOAT_EQ(direction[1], wave.dirY);
    }
}

class GerstnerWaterModelOpenGLTest : public ::testing::TestWithParam<Wavora::Renderer> {
protected:
    void SetUp() override
    {
        gl = GLTestContext::Acquire(OceanModelsTest::ProfileFor(GetParam()), 64, 64);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    }
    GLTestContext* gl = nullptr;
};

TEST_P(GerstnerWaterModelOpenGLTest, UploadsTheWaveTableEveryFrame)
{
    OceanModelsTest::Scene::Options options;
    options.renderer = GetParam();
    options.copyTextures = false;
    OceanModelsTest::Scene scene(options);
    ASSERT_EQ(scene.initializeResult, 0);

    const GLuint program = BuildGerstnerProgram(GetParam(), ShaderShape());
    ASSERT_NE(program, 0u);
    {
        GerstnerWaterModelOpenGL model(scene.environment);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(program), nullptr, true, false));
        ASSERT_EQ(model.GetNumWaves(), 4);
        for (int i = 0; i < 4; ++i) {
            for (int m = 0; m < GerstnerWaterModelOpenGL::WAVE_MEMBER_COUNT; ++m) {
                EXPECT_NE(model.GetWaveLocation(i, m), -1) << i << " " << m;
            }
        }

        ASSERT_TRUE(model.PrepShaders(12.5));
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(static_cast<GLuint>(current), program);
        ExpectTableUploaded(model, program, 12.5f);

        // The next frame moves the time on; the table follows the wind again.
        ASSERT_TRUE(model.PrepShaders(13.0));
        ExpectTableUploaded(model, program, 13.0f);
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    glDeleteProgram(program);
}

TEST_P(GerstnerWaterModelOpenGLTest, RefusesProgramsThatLackTheWaveUniforms)
{
    struct Case {
        const char* what;
        std::string config;
        ShaderShape shape;
        bool noProgram;
        const char* message; // null: no message at all
    };
    ShaderShape noTime;
    noTime.withTime = false;
    ShaderShape noCount;
    noCount.withNumWaves = false;
    const Case cases[] = {
        {"more waves than MAX_WAVES", "num-gerstner-waves = 5\n", ShaderShape(), false,
         "One or more wave parameters not found in the OpenGL Gerstner shader. Did you change the "
         "number of waves in the config file but not update the MAX_WAVES definition in the .glsl "
         "files?"},
        {"no time", "", noTime, false, "time parameter not found in the Gerstner GL shader."},
        {"no wave count", "", noCount, false,
         "numWavesLoc parameter not found in the Gerstner GL shader."},
        {"no program", "", ShaderShape(), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OceanModelsTest::Scene::Options options;
        options.renderer = GetParam();
        options.copyTextures = false;
        options.config = c.config;
        OceanModelsTest::Scene scene(options);
        ASSERT_EQ(scene.initializeResult, 0);
        const GLuint program = c.noProgram ? 0u : BuildGerstnerProgram(GetParam(), c.shape);

        WavoraTest::LogCapture log;
        {
            GerstnerWaterModelOpenGL model(scene.environment);
            EXPECT_FALSE(model.Initialize(OceanModelsTest::HandleOf(program), nullptr, true, false));
        }
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        } else {
            EXPECT_TRUE(log.Lines().empty()) << log.Text();
        }
        // Nothing was looked up in a missing program, so no GL error either.
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
        if (program) glDeleteProgram(program);
    }
}

TEST_P(GerstnerWaterModelOpenGLTest, LooksTheTableUpAgainAfterTheGridRelinks)
{
    OceanModelsTest::Scene::Options options;
    options.renderer = GetParam();
    options.copyTextures = false;
    OceanModelsTest::Scene scene(options);
    ASSERT_EQ(scene.initializeResult, 0);

    const GLuint first = BuildGerstnerProgram(GetParam(), ShaderShape());
    ShaderShape padded;
    padded.padFirst = true;
    const GLuint second = BuildGerstnerProgram(GetParam(), padded);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    {
        GerstnerWaterModelOpenGL model(scene.environment);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(first), nullptr, true, false));
        const int before = model.GetTimeLocation();

        ASSERT_TRUE(model.ReloadShaders(OceanModelsTest::HandleOf(second), nullptr));
        EXPECT_EQ(model.GetProgram(), second);
        EXPECT_EQ(model.GetTimeLocation(), glGetUniformLocation(second, "time"));
        EXPECT_NE(model.GetTimeLocation(), before) << "the padded program should move the uniforms";

        ASSERT_TRUE(model.PrepShaders(3.25));
        ExpectTableUploaded(model, second, 3.25f);
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());

        // A reload that leaves no program refuses to upload rather than shading with program 0.
        EXPECT_FALSE(model.ReloadShaders(nullptr, nullptr));
        EXPECT_FALSE(model.PrepShaders(4.0));
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    glDeleteProgram(first);
    glDeleteProgram(second);
}

INSTANTIATE_TEST_SUITE_P(Renderers, GerstnerWaterModelOpenGLTest,
                         ::testing::Values(Wavora::OPENGL_2, Wavora::OPENGL_CORE_B),
                         [](const ::testing::TestParamInfo<Wavora::Renderer>& param) {
                             return param.param == Wavora::OPENGL_2 ? std::string("OpenGL2")
                                                                    : std::string("CoreB");
                         });

} // namespace
