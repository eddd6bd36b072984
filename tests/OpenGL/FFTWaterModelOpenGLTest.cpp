// The OpenGL FFT water model on the headless contexts: its two textures against the CPU buffers,
// the per-frame uniforms of the grid and patch programs, a missing patch program, relinked
// programs, and the system-memory copy of a height map drawn on the GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "OceanModelsTestSupport.h"

#include "FFTWaterModelOpenGL.h"
#include "GLFunctions.h"
#include "LogCapture.h"
#include "Matrix4.h"

using Wavora::FFTWaterModelOpenGL;
using WavoraTest::GLTestContext;

namespace {

const char* const kSmallSea = "fft-grid-dimension-x = 32\n"
                              "fft-grid-dimension-y = 32\n"
                              "fft-grid-size-x = 200\n"
                              "fft-grid-size-y = 300\n"
                              "fft-lod-bias = 0.6\n"
                              "fft-noise-distance = 400\n"
                              "fft-displacement-damping-distance = 250\n";

// A vertex shader that samples both textures and uses every per-frame uniform. padFirst declares
// other uniforms first, so that the locations move.
std::string FFTVertexShader(bool padFirst)
{
    std::string s;
    if (padFirst) s += "uniform vec4 padding[5];\n";
    s += "ATTRIBUTE vec2 vertex;\n"
         "uniform sampler2D displacementMap;\n"
         "uniform sampler2D slopeFoamMap;\n"
         "uniform vec2 textureSize;\n"
         "uniform vec2 fftGridSize;\n"
         "uniform float foamJacobian;\n"
         "uniform float foamDeviation;\n"
         "uniform vec2 foamDirection;\n"
         "uniform float noiseAmplitude;\n"
         "uniform float invNoiseDistance;\n"
         "uniform float invDampingDistance;\n"
         "uniform float textureLODBias;\n"
         "uniform float time;\n"
         "VARYING_OUT vec4 shade;\n"
         "void main() {\n"
         "  vec2 uv = vertex / textureSize + vec2(time * 0.001) + 0.5 / fftGridSize;\n"
         "  vec4 d = TEXTURE2D(displacementMap, uv);\n"
         "  vec4 s = TEXTURE2D(slopeFoamMap, uv);\n"
         "  shade = s * (noiseAmplitude + invNoiseDistance + invDampingDistance + textureLODBias +\n"
         "               foamJacobian + foamDeviation + foamDirection.x + foamDirection.y);\n";
    if (padFirst) s += "  shade += padding[4];\n";
    s += "  gl_Position = vec4(vertex + d.xy, d.z, 1.0);\n}\n";
    return s;
}

std::string ShadeFragmentShader()
{
    return "VARYING_IN vec4 shade;\nvoid main() { FRAG_COLOR = shade; }\n";
}

GLuint BuildFFTProgram(Wavora::Renderer renderer, bool padFirst = false)
{
    std::string log;
    const GLuint program = OceanModelsTest::BuildProgram(renderer, "", FFTVertexShader(padFirst),
                                                         ShadeFragmentShader(), &log);
    EXPECT_NE(program, 0u) << log;
    return program;
}

std::vector<float> ReadTextureRGB(GLuint texture, int level, int width, int height)
{
    std::vector<float> texels(static_cast<std::size_t>(width) * height * 3, -999.0f);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_FLOAT, texels.data());
    return texels;
}

GLint TextureLevelParameter(GLuint texture, int level, GLenum name)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

GLint TextureParameter(GLuint texture, GLenum name)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

void ExpectUniforms(const FFTWaterModelOpenGL& model, GLuint program, float time)
{
    EXPECT_EQ(OceanModelsTest::UniformInt(program, "displacementMap"), 2);
    EXPECT_EQ(OceanModelsTest::UniformInt(program, "slopeFoamMap"), 3);
    const std::vector<float> size = OceanModelsTest::UniformFloats(program, "textureSize", 2);
    ASSERT_EQ(size.size(), 2u);
    EXPECT_FLOAT_EQ(size[0], 200.0f);
    EXPECT_FLOAT_EQ(size[1], 300.0f);
    EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, "noiseAmplitude"), model.GetNoiseScale());
    EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, "invNoiseDistance"), 1.0f / 400.0f);
    EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, "invDampingDistance"), 1.0f / 250.0f);
    EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, "textureLODBias"), 0.6f);
    EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, "time"), time);
    // The FFT grid: texels along x (columns, M) and along y (rows, N).
    const std::vector<float> grid = OceanModelsTest::UniformFloats(program, "fftGridSize", 2);
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_FLOAT_EQ(grid[0], static_cast<float>(model.GetTextureWidth()));
    EXPECT_FLOAT_EQ(grid[1], static_cast<float>(model.GetTextureHeight()));
    EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, "foamJacobian"), model.GetFoamJacobian());
    EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(program, "foamDeviation"), model.GetFoamDeviation());
    float east = 0.0f, north = 0.0f;
    model.GetFoamDirection(east, north);
    const std::vector<float> direction = OceanModelsTest::UniformFloats(program, "foamDirection", 2);
    ASSERT_EQ(direction.size(), 2u);
    EXPECT_FLOAT_EQ(direction[0], east);
    EXPECT_FLOAT_EQ(direction[1], north);
    EXPECT_NEAR(east * east + north * north, 1.0f, 1e-5f);
}

class FFTWaterModelOpenGLTest : public ::testing::TestWithParam<Wavora::Renderer> {
protected:
    void SetUp() override
    {
        gl = GLTestContext::Acquire(OceanModelsTest::ProfileFor(GetParam()), 64, 64);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    }

    std::unique_ptr<OceanModelsTest::Scene> MakeScene(const std::string& extra = "")
    {
        OceanModelsTest::Scene::Options options;
        options.renderer = GetParam();
        options.copyTextures = false;
        options.config = std::string(kSmallSea) + extra;
        return std::unique_ptr<OceanModelsTest::Scene>(new OceanModelsTest::Scene(options));
    }

    GLTestContext* gl = nullptr;
};

TEST_P(FFTWaterModelOpenGLTest, TexturesHoldTheCPUBuffersAndBothProgramsGetTheUniforms)
{
    auto scene = MakeScene();
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint program = BuildFFTProgram(GetParam());
    const GLuint patch = BuildFFTProgram(GetParam());
    ASSERT_NE(program, 0u);
    ASSERT_NE(patch, 0u);
    {
        FFTWaterModelOpenGL model(scene->environment, Wavora::FFT_PHILLIPS);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(program),
                                     OceanModelsTest::HandleOf(patch), true, true));
        for (int u = 0; u < FFTWaterModelOpenGL::UNIFORM_COUNT; ++u) {
            EXPECT_EQ(model.GetGridUniformLocation(u),
                      glGetUniformLocation(program, FFTWaterModelOpenGL::GetUniformName(u)));
            EXPECT_NE(model.GetPatchUniformLocation(u), -1) << FFTWaterModelOpenGL::GetUniformName(u);
        }

        const GLuint displacement = model.GetDisplacementTexture();
        const GLuint slopeFoam = model.GetSlopeFoamTexture();
        ASSERT_NE(displacement, 0u);
        ASSERT_NE(slopeFoam, 0u);
        const int w = model.GetTextureWidth();
        const int h = model.GetTextureHeight();
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 32);

        // Formats, sizes, levels and sampling.
        for (GLuint texture : {displacement, slopeFoam}) {
            EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA32F);
            EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_WIDTH), w);
            EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_HEIGHT), h);
            EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
            EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_T), GL_REPEAT);
            EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        }
        EXPECT_EQ(TextureParameter(displacement, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(TextureParameter(slopeFoam, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(TextureLevelParameter(slopeFoam, 1, GL_TEXTURE_WIDTH), w / 2);
        EXPECT_EQ(TextureLevelParameter(slopeFoam, 5, GL_TEXTURE_WIDTH), 1);

        for (int frame = 0; frame < 2; ++frame) {
            const double t = 1.5 + frame;
            ASSERT_TRUE(model.UpdateSimulation(t));
            ASSERT_TRUE(model.PrepShaders(t));
            EXPECT_EQ(OceanModelsTest::BoundTexture(2), displacement);
            EXPECT_EQ(OceanModelsTest::BoundTexture(3), slopeFoam);
            GLint active = 0;
            glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
            EXPECT_EQ(active, GL_TEXTURE3);
            GLint current = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &current);
            EXPECT_EQ(static_cast<GLuint>(current), program);
            ExpectUniforms(model, program, static_cast<float>(t));

            // The uploaded textures equal the model's CPU buffers, texel for texel.
            const std::size_t count = static_cast<std::size_t>(w) * h * 3;
            const std::vector<float> d = ReadTextureRGB(displacement, 0, w, h);
            const std::vector<float> s = ReadTextureRGB(slopeFoam, 0, w, h);
            const std::vector<float> cpuD(model.GetDisplacementBuffer(),
                                          model.GetDisplacementBuffer() + count);
            const std::vector<float> cpuS(model.GetSlopeFoamBuffer(), model.GetSlopeFoamBuffer() + count);
            EXPECT_EQ(d, cpuD);
            EXPECT_EQ(s, cpuS);
            float largest = 0.0f;
            for (float v : cpuD) largest = std::max(largest, std::fabs(v));
            EXPECT_GT(largest, 0.01f) << "the sea should not be flat";

            // The mipmap chain follows the new level 0: level 1 averages 2 x 2 texels.
            const std::vector<float> level1 = ReadTextureRGB(slopeFoam, 1, w / 2, h / 2);
            for (int y = 0; y < h / 2; y += 5) {
                for (int x = 0; x < w / 2; x += 3) {
                    for (int c = 0; c < 3; ++c) {
                        const auto at = [&](int xx, int yy) {
                            return s[(static_cast<std::size_t>(yy) * w + xx) * 3 + c];
                        };
                        const float mean = 0.25f * (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) +
                                                    at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1));
                        EXPECT_NEAR(level1[(static_cast<std::size_t>(y) * (w / 2) + x) * 3 + c], mean,
                                    1e-4f + 1e-3f * std::fabs(mean));
                    }
                }
            }

            ASSERT_TRUE(model.PrepPatchShaders(t));
            glGetIntegerv(GL_CURRENT_PROGRAM, &current);
            EXPECT_EQ(static_cast<GLuint>(current), patch);
            ExpectUniforms(model, patch, static_cast<float>(t));
            EXPECT_EQ(ReadTextureRGB(displacement, 0, w, h), cpuD);
        }
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteProgram(patch);
}

TEST_P(FFTWaterModelOpenGLTest, AMissingPatchProgramIsNotAFailure)
{
    auto scene = MakeScene();
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint program = BuildFFTProgram(GetParam());
    ASSERT_NE(program, 0u);
    {
        WavoraTest::LogCapture log;
        FFTWaterModelOpenGL model(scene->environment, Wavora::FFT_JONSWAP);
        // No uniform is looked up in program 0, so no GL error fails the set-up.
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(program), nullptr, true, true))
            << log.Text();
        for (int u = 0; u < FFTWaterModelOpenGL::UNIFORM_COUNT; ++u) {
            EXPECT_EQ(model.GetPatchUniformLocation(u), -1);
        }
        ASSERT_TRUE(model.UpdateSimulation(2.0));
        EXPECT_TRUE(model.PrepShaders(2.0));
        // Nothing to shade the host's patch with: refused, without a GL error.
        EXPECT_FALSE(model.PrepPatchShaders(2.0));
        EXPECT_FALSE(log.Contains("GL error")) << log.Text();
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    glDeleteProgram(program);
}

TEST_P(FFTWaterModelOpenGLTest, RelinkedProgramsAreLookedUpAgain)
{
    auto scene = MakeScene();
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint first = BuildFFTProgram(GetParam());
    const GLuint second = BuildFFTProgram(GetParam(), true);
    const GLuint secondPatch = BuildFFTProgram(GetParam(), true);
    {
        FFTWaterModelOpenGL model(scene->environment, Wavora::FFT_PHILLIPS);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(first), nullptr, true, true));
        const int before = model.GetGridUniformLocation(FFTWaterModelOpenGL::U_TIME);

        ASSERT_TRUE(model.ReloadShaders(OceanModelsTest::HandleOf(second),
                                        OceanModelsTest::HandleOf(secondPatch)));
        EXPECT_NE(model.GetGridUniformLocation(FFTWaterModelOpenGL::U_TIME), before);
        ASSERT_TRUE(model.UpdateSimulation(1.0));
        ASSERT_TRUE(model.PrepShaders(1.0));
        ExpectUniforms(model, second, 1.0f);
        ASSERT_TRUE(model.PrepPatchShaders(1.0));
        ExpectUniforms(model, secondPatch, 1.0f);
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    for (GLuint p : {first, second, secondPatch}) glDeleteProgram(p);
}

// --- Height-map copy -------------------------------------------------------------------------

// A one-channel float texture the test draws into through a framebuffer: four quadrants of
// distinct values (scissored clears), so that rows and columns are both checked.
class DrawnHeightMap {
public:
    DrawnHeightMap(GLTestContext* context, int width, int height, bool luminance)
        : gl_(context), width_(width), height_(height), texture_(0), framebuffer_(0)
    {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, luminance ? GL_LUMINANCE32F_ARB : GL_R32F, width, height, 0,
                     luminance ? GL_LUMINANCE : GL_RED, GL_FLOAT, nullptr);
        glGenFramebuffers(1, &framebuffer_);
    }

    ~DrawnHeightMap()
    {
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
        gl_->BindFramebuffer();
    }

    // Draws the quadrant values base, base + 1, base + 2, base + 3 (bottom-left, bottom-right,
    // top-left, top-right), then rebinds the test's own framebuffer.
    bool Draw(float base)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            glViewport(0, 0, width_, height_);
            glEnable(GL_SCISSOR_TEST);
            for (int q = 0; q < 4; ++q) {
                const int x = (q % 2) * width_ / 2;
                const int y = (q / 2) * height_ / 2;
                glScissor(x, y, width_ / 2, height_ / 2);
                glClearColor(base + static_cast<float>(q), 0.0f, 0.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            glDisable(GL_SCISSOR_TEST);
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl_->BindFramebuffer();
        return complete;
    }

    float Expected(float base, int x, int y) const
    {
        return base + static_cast<float>((x >= width_ / 2 ? 1 : 0) + (y >= height_ / 2 ? 2 : 0));
    }

    // Compares the model's copy with what was drawn.
    ::testing::AssertionResult Matches(const FFTWaterModelOpenGL& model, float base) const
    {
        if (model.GetHeightMapWidth() != width_ || model.GetHeightMapHeight() != height_) {
            return ::testing::AssertionFailure()
                   << "copy is " << model.GetHeightMapWidth() << " x " << model.GetHeightMapHeight();
        }
        const float* copy = model.GetHeightMapCopy();
        if (!copy) return ::testing::AssertionFailure() << "no copy";
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const float got = copy[static_cast<std::size_t>(y) * width_ + x];
                if (got != Expected(base, x, y)) {
                    return ::testing::AssertionFailure() << "texel (" << x << ", " << y << ") is "
                                                         << got << ", drawn " << Expected(base, x, y);
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    void* Handle() const { return OceanModelsTest::HandleOf(texture_); }

private:
    GLTestContext* gl_;
    int width_;
    int height_;
    GLuint texture_;
    GLuint framebuffer_;
};

TEST_P(FFTWaterModelOpenGLTest, HeightMapCopyMatchesWhatWasDrawnWhateverTheHostPackState)
{
    auto scene = MakeScene();
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint program = BuildFFTProgram(GetParam());
    {
        FFTWaterModelOpenGL model(scene->environment, Wavora::FFT_PHILLIPS);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(program), nullptr, true, true));
        EXPECT_FALSE(model.UsesHeightMapPBO());

        // No height map: nothing happens.
        model.UpdateHeightMap(scene->environment);
        EXPECT_EQ(model.GetHeightMapCopy(), nullptr);

        DrawnHeightMap map(gl, 24, 12, false);
        ASSERT_TRUE(map.Draw(10.0f));
        Wavora::Matrix4 worldToTexture;
        worldToTexture.m[0] = 0.5;
        scene->environment->SetHeightMap(map.Handle(), worldToTexture);

        // A host that packs rows of 64 texels, skips rows and pixels and has a pack buffer bound:
        // none of it may reach the library's read.
        GLuint hostBuffer = 0;
        glGenBuffers(1, &hostBuffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, hostBuffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, 16, nullptr, GL_STREAM_READ);
        glPixelStorei(GL_PACK_ROW_LENGTH, 64);
        glPixelStorei(GL_PACK_SKIP_ROWS, 3);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 2);
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        GLuint hostTexture = 0;
        glGenTextures(1, &hostTexture);
        glBindTexture(GL_TEXTURE_2D, hostTexture);

        model.UpdateHeightMap(scene->environment);
        EXPECT_TRUE(map.Matches(model, 10.0f));
        EXPECT_EQ(model.GetHeightMapMatrix().m[0], 0.5);

        // Drawn again: the copy follows at once (synchronous read).
        ASSERT_TRUE(map.Draw(-3.0f));
        model.UpdateHeightMap(scene->environment);
        EXPECT_TRUE(map.Matches(model, -3.0f));

        // The host's state is as it was.
        GLint value = 0;
        glGetIntegerv(GL_PACK_ROW_LENGTH, &value);
        EXPECT_EQ(value, 64);
        glGetIntegerv(GL_PACK_SKIP_ROWS, &value);
        EXPECT_EQ(value, 3);
        glGetIntegerv(GL_PACK_SKIP_PIXELS, &value);
        EXPECT_EQ(value, 2);
        glGetIntegerv(GL_PACK_ALIGNMENT, &value);
        EXPECT_EQ(value, 8);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), hostBuffer);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(static_cast<GLuint>(value), hostTexture);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), gl->Framebuffer());

        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glDeleteBuffers(1, &hostBuffer);
        glDeleteTextures(1, &hostTexture);
        scene->environment->SetHeightMap(nullptr, Wavora::Matrix4());
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    glDeleteProgram(program);
}

TEST_P(FFTWaterModelOpenGLTest, HeightMapCopyThroughPixelBuffersIsOneCallBehindAndNeverStale)
{
    // Luminance float textures exist only in compatibility contexts.
    if (OceanModelsTest::IsCore(GetParam())) GTEST_SKIP() << "no GL_LUMINANCE32F_ARB in core";

    auto scene = MakeScene("height-map-copy-use-pbo = yes\n");
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint program = BuildFFTProgram(GetParam());
    {
        FFTWaterModelOpenGL model(scene->environment, Wavora::FFT_PHILLIPS);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(program), nullptr, true, true));
        ASSERT_TRUE(model.UsesHeightMapPBO());
        ASSERT_NE(model.GetHeightMapFramebuffer(), 0u);

        {
            DrawnHeightMap map(gl, 32, 32, true);
            ASSERT_TRUE(map.Draw(5.0f));
            scene->environment->SetHeightMap(map.Handle(), Wavora::Matrix4());

            // The first copy through fresh buffers is the texture itself, not their contents.
            model.UpdateHeightMap(scene->environment);
            ASSERT_NE(model.GetHeightMapBuffer(0), 0u);
            ASSERT_NE(model.GetHeightMapBuffer(1), 0u);
            EXPECT_TRUE(map.Matches(model, 5.0f));

            // Then one call behind: the copy shows the previous drawing.
            ASSERT_TRUE(map.Draw(7.0f));
            model.UpdateHeightMap(scene->environment);
            EXPECT_TRUE(map.Matches(model, 5.0f));
            model.UpdateHeightMap(scene->environment);
            EXPECT_TRUE(map.Matches(model, 7.0f));

            // A mapping that fails keeps the previous copy.
            ASSERT_TRUE(map.Draw(9.0f));
            const PFNGLMAPBUFFERPROC realMap = Wavora::glMapBuffer;
            Wavora::glMapBuffer = [](GLenum, GLenum) -> void* { return nullptr; };
            model.UpdateHeightMap(scene->environment);
            model.UpdateHeightMap(scene->environment);
            Wavora::glMapBuffer = realMap;
            EXPECT_TRUE(map.Matches(model, 7.0f));
            model.UpdateHeightMap(scene->environment);
            EXPECT_TRUE(map.Matches(model, 9.0f));
        }
        const GLuint oldBuffer = model.GetHeightMapBuffer(0);

        // A smaller map: the buffers of the old size are dropped and new ones primed.
        {
            DrawnHeightMap map(gl, 16, 8, true);
            ASSERT_TRUE(map.Draw(2.0f));
            scene->environment->SetHeightMap(map.Handle(), Wavora::Matrix4());
            model.UpdateHeightMap(scene->environment);
            EXPECT_TRUE(map.Matches(model, 2.0f));
            EXPECT_FALSE(oldBuffer != model.GetHeightMapBuffer(0) && glIsBuffer(oldBuffer));
        }

        // A map of another format is read directly, without buffers.
        {
            DrawnHeightMap map(gl, 20, 10, false);
            ASSERT_TRUE(map.Draw(1.0f));
            scene->environment->SetHeightMap(map.Handle(), Wavora::Matrix4());
            model.UpdateHeightMap(scene->environment);
            EXPECT_TRUE(map.Matches(model, 1.0f));
            EXPECT_EQ(model.GetHeightMapBuffer(0), 0u);
            ASSERT_TRUE(map.Draw(4.0f));
            model.UpdateHeightMap(scene->environment);
            EXPECT_TRUE(map.Matches(model, 4.0f));
        }
        scene->environment->SetHeightMap(nullptr, Wavora::Matrix4());
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    glDeleteProgram(program);
}

INSTANTIATE_TEST_SUITE_P(Renderers, FFTWaterModelOpenGLTest,
                         ::testing::Values(Wavora::OPENGL_2, Wavora::OPENGL_CORE_A),
                         [](const ::testing::TestParamInfo<Wavora::Renderer>& param) {
                             return param.param == Wavora::OPENGL_2 ? std::string("OpenGL2")
                                                                     : std::string("CoreA");
                         });

} // namespace
