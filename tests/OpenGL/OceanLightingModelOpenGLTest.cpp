// The OpenGL lighting model on the headless contexts: the lighting uniforms and texture units of
// the grid and patch programs, the three lighting textures (including grey and odd-width images),
// missing textures and programs, and relinked programs.
#include <gtest/gtest.h>

#include <memory>

#include "OceanModelsTestSupport.h"

#include "LogCapture.h"
#include "Matrix3.h"
#include "OceanLightingModelOpenGL.h"
#include "TGALoader.h"

using Wavora::OceanLightingModelOpenGL;
using WavoraTest::GLTestContext;

namespace {

// A fragment shader that uses every lighting uniform; 'without' names one to leave out.
std::string LightingFragmentShader(const std::string& without = "", bool padFirst = false)
{
    struct Declaration {
        const char* name;
        const char* type;
        const char* use;
    };
    const Declaration declarations[] = {
        {"L", "vec3", "c.rgb += L;"},
        {"lightColor", "vec3", "c.rgb += lightColor;"},
        {"ambientColor", "vec3", "c.rgb += ambientColor;"},
        {"refractColor", "vec3", "c.rgb += refractColor;"},
        {"shininess", "float", "c.a += shininess;"},
        {"foamScale", "float", "c.a += foamScale;"},
        {"foamBlend", "float", "c.a += foamBlend;"},
        {"planarReflectionDisplacementScale", "float", "c.a += planarReflectionDisplacementScale;"},
        {"hasEnvMap", "int", "c.a += float(hasEnvMap);"},
        {"hasPlanarReflectionMap", "int", "c.a += float(hasPlanarReflectionMap);"},
        {"cubeMap", "samplerCube", "c += TEXTURECUBE(cubeMap, vec3(uv, 1.0));"},
        {"planarReflectionMap", "sampler2D", "c += TEXTURE2D(planarReflectionMap, uv);"},
        {"foamTex", "sampler2D", "c += TEXTURE2D(foamTex, uv);"},
        {"noiseTex", "sampler2D", "c += TEXTURE2D(noiseTex, uv);"},
        {"washTex", "sampler2D", "c += TEXTURE2D(washTex, uv);"},
    };
    std::string s = padFirst ? "uniform vec4 padding[6];\n" : "";
    s += "VARYING_IN vec2 uv;\n";
    for (const Declaration& d : declarations) {
        if (without != d.name) s += std::string("uniform ") + d.type + " " + d.name + ";\n";
    }
    s += "void main() {\n  vec4 c = vec4(0.0);\n";
    for (const Declaration& d : declarations) {
        if (without != d.name) s += std::string("  ") + d.use + "\n";
    }
    if (padFirst) s += "  c += padding[5];\n";
    s += "  FRAG_COLOR = c;\n}\n";
    return s;
}

std::string PassThroughVertexShader()
{
    return "ATTRIBUTE vec2 vertex;\nVARYING_OUT vec2 uv;\n"
           "void main() { uv = vertex; gl_Position = vec4(vertex, 0.0, 1.0); }\n";
}

GLuint BuildLightingProgram(Wavora::Renderer renderer, const std::string& without = "",
                            bool padFirst = false)
{
    std::string log;
    const GLuint program = OceanModelsTest::BuildProgram(
        renderer, "", PassThroughVertexShader(), LightingFragmentShader(without, padFirst), &log);
    EXPECT_NE(program, 0u) << log;
    return program;
}

// An uncompressed TGA file: type 2 (24 or 32 bits, written as B G R (A)) or type 3 (8-bit grey),
// rows from the top. 'pixels' are R G B (A) or grey values, top row first.
std::string MakeTGA(int width, int height, int bitsPerPixel, const std::vector<unsigned char>& pixels)
{
    std::string file(18, '\0');
    file[2] = static_cast<char>(bitsPerPixel == 8 ? 3 : 2);
    file[12] = static_cast<char>(width & 0xFF);
    file[13] = static_cast<char>(width >> 8);
    file[14] = static_cast<char>(height & 0xFF);
    file[15] = static_cast<char>(height >> 8);
    file[16] = static_cast<char>(bitsPerPixel);
    file[17] = static_cast<char>(0x20 | (bitsPerPixel == 32 ? 8 : 0));
    const int bytes = bitsPerPixel / 8;
    for (std::size_t i = 0; i + bytes <= pixels.size(); i += bytes) {
        if (bytes == 1) {
            file += static_cast<char>(pixels[i]);
        } else {
            file += static_cast<char>(pixels[i + 2]);
            file += static_cast<char>(pixels[i + 1]);
            file += static_cast<char>(pixels[i]);
            if (bytes == 4) file += static_cast<char>(pixels[i + 3]);
        }
    }
    return file;
}

GLint TexParameter(GLuint texture, GLenum name)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

GLint TexLevel(GLuint texture, int level, GLenum name)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

std::vector<unsigned char> ReadTexture(GLuint texture, int level)
{
    const int w = TexLevel(texture, level, GL_TEXTURE_WIDTH);
    const int h = TexLevel(texture, level, GL_TEXTURE_HEIGHT);
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return rgba;
}

GLuint MakeTexture(GLenum target)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(target, texture);
    const unsigned char texel[4] = {10, 20, 30, 255};
    if (target == GL_TEXTURE_CUBE_MAP) {
        for (int face = 0; face < 6; ++face) {
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 1, 1, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, texel);
        }
    } else {
        glTexImage2D(target, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    }
    glBindTexture(target, 0);
    return texture;
}

void ExpectVector(GLuint program, const char* name, const Wavora::Vector3& v)
{
    const std::vector<float> got = OceanModelsTest::UniformFloats(program, name, 3);
    ASSERT_EQ(got.size(), 3u) << name;
    EXPECT_FLOAT_EQ(got[0], static_cast<float>(v.x)) << name;
    EXPECT_FLOAT_EQ(got[1], static_cast<float>(v.y)) << name;
    EXPECT_FLOAT_EQ(got[2], static_cast<float>(v.z)) << name;
}

class OceanLightingModelOpenGLTest : public ::testing::TestWithParam<Wavora::Renderer> {
protected:
    void SetUp() override
    {
        gl = GLTestContext::Acquire(OceanModelsTest::ProfileFor(GetParam()), 64, 64);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    }

    std::unique_ptr<OceanModelsTest::Scene> MakeScene(const std::string& config = "",
                                                      double worldUnits = 1.0)
    {
        OceanModelsTest::Scene::Options options;
        options.renderer = GetParam();
        options.config = config;
        options.worldUnits = worldUnits;
        return std::unique_ptr<OceanModelsTest::Scene>(new OceanModelsTest::Scene(options));
    }

    GLTestContext* gl = nullptr;
};

TEST_P(OceanLightingModelOpenGLTest, SetsEveryUniformAndBindsTheTexturesToTheirUnits)
{
    auto scene = MakeScene("refract-color-red = 0.1\nrefract-color-green = 0.3\n"
                           "refract-color-blue = 0.4\nshininess-opengl = 7\nfoam-scale = 16\n"
                           "foam-blend = 0.25\n",
                           2.0);
    ASSERT_EQ(scene->initializeResult, 0);
    Wavora::Environment* env = scene->environment;
    env->SetDirectionalLight(Wavora::Vector3(0.0, 3.0, 4.0), Wavora::Vector3(0.9, 0.8, 0.7));
    env->SetAmbientLight(Wavora::Vector3(0.2, 0.3, 0.4));
    const GLuint cube = MakeTexture(GL_TEXTURE_CUBE_MAP);
    const GLuint planar = MakeTexture(GL_TEXTURE_2D);

    const GLuint program = BuildLightingProgram(GetParam());
    const GLuint patch = BuildLightingProgram(GetParam());
    ASSERT_NE(program, 0u);
    ASSERT_NE(patch, 0u);
    {
        OceanLightingModelOpenGL model(env);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(program),
                                     OceanModelsTest::HandleOf(patch)));
        for (int u = 0; u < OceanLightingModelOpenGL::UNIFORM_COUNT; ++u) {
            EXPECT_NE(model.GetGridUniformLocation(u), -1) << OceanLightingModelOpenGL::GetUniformName(u);
            EXPECT_NE(model.GetPatchUniformLocation(u), -1) << OceanLightingModelOpenGL::GetUniformName(u);
        }

        struct Frame {
            bool maps;
        };
        for (const Frame frame : {Frame{true}, Frame{false}}) {
            SCOPED_TRACE(frame.maps ? "with maps" : "without maps");
            if (frame.maps) {
                env->SetEnvironmentMap(OceanModelsTest::HandleOf(cube), Wavora::Matrix3());
                env->SetPlanarReflectionMap(OceanModelsTest::HandleOf(planar), Wavora::Matrix3(), 0.75f);
            } else {
                env->SetEnvironmentMap(nullptr, Wavora::Matrix3());
                env->SetPlanarReflectionMap(nullptr, Wavora::Matrix3(), 0.0f);
            }
            for (bool isPatch : {false, true}) {
                // Something of the host's on unit 0: without an environment map it stays there.
                const GLuint hostCube = MakeTexture(GL_TEXTURE_CUBE_MAP);
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_CUBE_MAP, hostCube);

                ASSERT_TRUE(isPatch ? model.PrepPatchShaders() : model.PrepShaders());
                const GLuint p = isPatch ? patch : program;
                GLint current = 0;
                glGetIntegerv(GL_CURRENT_PROGRAM, &current);
                EXPECT_EQ(static_cast<GLuint>(current), p);
                GLint active = 0;
                glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
                EXPECT_EQ(active, GL_TEXTURE7);

                ExpectVector(p, "L", Wavora::Vector3(0.0, 0.6, 0.8));
                ExpectVector(p, "lightColor", Wavora::Vector3(0.9, 0.8, 0.7));
                ExpectVector(p, "ambientColor", Wavora::Vector3(0.2, 0.3, 0.4));
                ExpectVector(p, "refractColor", Wavora::Vector3(0.1, 0.3, 0.4));
                EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(p, "shininess"), 7.0f);
                EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(p, "foamScale"), 8.0f);
                EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(p, "foamBlend"), 0.25f);
                EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(p, "planarReflectionDisplacementScale"),
                                frame.maps ? 0.75f : 0.0f);
                EXPECT_EQ(OceanModelsTest::UniformInt(p, "foamTex"), 1);
                EXPECT_EQ(OceanModelsTest::UniformInt(p, "washTex"), 4);
                EXPECT_EQ(OceanModelsTest::UniformInt(p, "planarReflectionMap"), 6);
                EXPECT_EQ(OceanModelsTest::UniformInt(p, "noiseTex"), 7);
                EXPECT_EQ(OceanModelsTest::UniformInt(p, "hasEnvMap"), frame.maps ? 1 : 0);
                EXPECT_EQ(OceanModelsTest::UniformInt(p, "hasPlanarReflectionMap"), frame.maps ? 1 : 0);
                if (frame.maps) {
                    EXPECT_EQ(OceanModelsTest::UniformInt(p, "cubeMap"), 0);
                }

                EXPECT_EQ(OceanModelsTest::BoundTexture(0, GL_TEXTURE_BINDING_CUBE_MAP),
                          frame.maps ? cube : hostCube);
                EXPECT_EQ(OceanModelsTest::BoundTexture(1), model.GetFoamTexture());
                EXPECT_EQ(OceanModelsTest::BoundTexture(4), model.GetWashTexture());
                EXPECT_EQ(OceanModelsTest::BoundTexture(6), frame.maps ? planar : 0u);
                EXPECT_EQ(OceanModelsTest::BoundTexture(7), model.GetNoiseTexture());
                EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
                glDeleteTextures(1, &hostCube);
            }
        }
    }
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteProgram(patch);
    glDeleteTextures(1, &cube);
    glDeleteTextures(1, &planar);
}

TEST_P(OceanLightingModelOpenGLTest, LoadsTheThreeTexturesWithMipmapsAndTheirPixelTypes)
{
    auto scene = MakeScene();
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint program = BuildLightingProgram(GetParam());
    {
        OceanLightingModelOpenGL model(scene->environment);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(program), nullptr));

        struct Texture {
            GLuint name;
            const char* file;
            bool signedBytes;
        };
        const Texture textures[] = {{model.GetFoamTexture(), "foam.tga", false},
                                    {model.GetNoiseTexture(), "perlin.tga", true},
                                    {model.GetWashTexture(), "wash-half.tga", true}};
        for (const Texture& t : textures) {
            SCOPED_TRACE(t.file);
            ASSERT_NE(t.name, 0u);
            EXPECT_EQ(TexParameter(t.name, GL_TEXTURE_WRAP_S), GL_REPEAT);
            EXPECT_EQ(TexParameter(t.name, GL_TEXTURE_WRAP_T), GL_REPEAT);
            EXPECT_EQ(TexParameter(t.name, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
            EXPECT_EQ(TexParameter(t.name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

            Wavora::TGALoader image;
            ASSERT_TRUE(image.Load(t.file, scene->loader));
            EXPECT_EQ(TexLevel(t.name, 0, GL_TEXTURE_WIDTH), image.width);
            EXPECT_EQ(TexLevel(t.name, 0, GL_TEXTURE_HEIGHT), image.height);
            EXPECT_EQ(TexLevel(t.name, 1, GL_TEXTURE_WIDTH), std::max(image.width / 2, 1));
            const GLint format = TexLevel(t.name, 0, GL_TEXTURE_INTERNAL_FORMAT);
            EXPECT_TRUE(format == (image.bitsPerPixel == 32 ? GL_RGBA : GL_RGB) ||
                        format == (image.bitsPerPixel == 32 ? GL_RGBA8 : GL_RGB8))
                << std::hex << format;

            // Level 0 holds the file's pixels: unsigned bytes as they are, signed bytes with the
            // upper half (negative numbers) clamped to 0.
            const std::vector<unsigned char> texels = ReadTexture(t.name, 0);
            const int bytes = image.bitsPerPixel / 8;
            int compared = 0;
            for (int i = 0; i < image.width * image.height; i += 97) {
                for (int c = 0; c < 3; ++c) {
                    const int stored = image.pixels[static_cast<std::size_t>(i) * bytes + c];
                    int expected = stored;
                    if (t.signedBytes) {
                        expected = stored >= 128 ? 0
                                                 : static_cast<int>(stored / 127.0 * 255.0 + 0.5);
                    }
                    EXPECT_NEAR(texels[static_cast<std::size_t>(i) * 4 + c], expected, 1)
                        << "texel " << i << " channel " << c;
                    ++compared;
                }
            }
            EXPECT_GT(compared, 10);
        }
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glDeleteProgram(program);
}

TEST_P(OceanLightingModelOpenGLTest, GreyAndOddWidthImagesUploadExactlyTheirPixels)
{
    auto scene = MakeScene();
    ASSERT_EQ(scene->initializeResult, 0);
    // foam: 24 bits, 3 x 3 (rows of 9 bytes), red, blue and green rows; noise: 8-bit grey, 5 x 3,
    // one value per row; wash: 32 bits.
    scene->dir.Write("foam.tga", MakeTGA(3, 3, 24, {200, 0, 0, 200, 0, 0, 200, 0, 0,
                                                    0, 0, 200, 0, 0, 200, 0, 0, 200,
                                                    0, 200, 0, 0, 200, 0, 0, 200, 0}));
    scene->dir.Write("perlin.tga", MakeTGA(5, 3, 8, {100, 100, 100, 100, 100, 60, 60, 60, 60, 60,
                                                     20, 20, 20, 20, 20}));
    scene->dir.Write("wash-half.tga", MakeTGA(2, 2, 32, std::vector<unsigned char>(16, 64)));
    {
        OceanLightingModelOpenGL model(scene->environment);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(0u), nullptr));

        // The 24-bit rows are read 9 bytes apart, not padded to 12 (the mipmap builder rescales
        // the image to a power of two; the first and last rows keep their colours).
        const GLuint foam = model.GetFoamTexture();
        const int fw = TexLevel(foam, 0, GL_TEXTURE_WIDTH);
        const int fh = TexLevel(foam, 0, GL_TEXTURE_HEIGHT);
        const std::vector<unsigned char> f = ReadTexture(foam, 0);
        for (int x = 0; x < fw; ++x) {
            const unsigned char* top = &f[static_cast<std::size_t>(x) * 4];
            const unsigned char* bottom = &f[(static_cast<std::size_t>(fh - 1) * fw + x) * 4];
            EXPECT_NEAR(top[0], 200, 2);
            EXPECT_NEAR(top[1], 0, 2);
            EXPECT_NEAR(bottom[0], 0, 2);
            EXPECT_NEAR(bottom[1], 200, 2);
        }

        // The grey image went up as RGB with the grey value in every channel (rescaled to a power
        // of two, so only the top and bottom rows are exact); signed bytes, 100 / 127 of full.
        const GLuint noise = model.GetNoiseTexture();
        const GLint format = TexLevel(noise, 0, GL_TEXTURE_INTERNAL_FORMAT);
        EXPECT_TRUE(format == GL_RGB || format == GL_RGB8) << std::hex << format;
        const int nw = TexLevel(noise, 0, GL_TEXTURE_WIDTH);
        const int nh = TexLevel(noise, 0, GL_TEXTURE_HEIGHT);
        const std::vector<unsigned char> n = ReadTexture(noise, 0);
        for (int x = 0; x < nw; ++x) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(n[static_cast<std::size_t>(x) * 4 + c], 201, 2);
                EXPECT_NEAR(n[(static_cast<std::size_t>(nh - 1) * nw + x) * 4 + c], 40, 2);
            }
        }
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
}

TEST_P(OceanLightingModelOpenGLTest, WithoutAPatchProgramOrAUniformNothingFails)
{
    auto scene = MakeScene();
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint program = BuildLightingProgram(GetParam(), "washTex");
    {
        WavoraTest::LogCapture log;
        OceanLightingModelOpenGL model(scene->environment);
        // A Gerstner ocean: no patch program, so no lookups in program 0 and no GL error.
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(program), nullptr));
        for (int u = 0; u < OceanLightingModelOpenGL::UNIFORM_COUNT; ++u) {
            EXPECT_EQ(model.GetPatchUniformLocation(u), -1);
        }
        EXPECT_EQ(model.GetGridUniformLocation(OceanLightingModelOpenGL::U_WASH_TEX), -1);
        EXPECT_NE(model.GetGridUniformLocation(OceanLightingModelOpenGL::U_FOAM_TEX), -1);

        ASSERT_TRUE(model.PrepShaders());
        EXPECT_EQ(OceanModelsTest::UniformInt(program, "foamTex"), 1);
        EXPECT_EQ(OceanModelsTest::UniformInt(program, "noiseTex"), 7);
        // Nothing to shade a patch with.
        EXPECT_FALSE(model.PrepPatchShaders());
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    glDeleteProgram(program);
}

TEST_P(OceanLightingModelOpenGLTest, AMissingTextureFailsAndTheTexturesMadeSoFarAreFreed)
{
    struct Case {
        const char* missing;
        const char* message;
    };
    const Case cases[] = {
        {"foam.tga", "Could not load the OpenGL whitecaps texture."},
        {"perlin.tga", "Could not load the OpenGL noise texture."},
        {"wash-half.tga", "Could not load the OpenGL propellor wash texture."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        OceanModelsTest::Scene::Options options;
        options.renderer = GetParam();
        options.copyTextures = false;
        for (const std::string& name : OceanModelsTest::TextureNames()) {
            if (name != c.missing) options.copies.push_back(name);
        }
        OceanModelsTest::Scene scene(options);
        ASSERT_EQ(scene.initializeResult, 0);
        WavoraTest::LogCapture log;
        GLuint foam = 0;
        {
            OceanLightingModelOpenGL model(scene.environment);
            EXPECT_FALSE(model.Initialize(nullptr, nullptr));
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
            foam = model.GetFoamTexture();
            EXPECT_NE(foam, 0u);
        }
        EXPECT_FALSE(glIsTexture(foam));
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
}

TEST_P(OceanLightingModelOpenGLTest, RelinkedProgramsAreLookedUpAgain)
{
    auto scene = MakeScene();
    ASSERT_EQ(scene->initializeResult, 0);
    const GLuint first = BuildLightingProgram(GetParam());
    const GLuint second = BuildLightingProgram(GetParam(), "", true);
    {
        OceanLightingModelOpenGL model(scene->environment);
        ASSERT_TRUE(model.Initialize(OceanModelsTest::HandleOf(first), nullptr));
        const int before = model.GetGridUniformLocation(OceanLightingModelOpenGL::U_SHININESS);
        ASSERT_TRUE(model.ReloadShaders(OceanModelsTest::HandleOf(second), OceanModelsTest::HandleOf(first)));
        EXPECT_NE(model.GetGridUniformLocation(OceanLightingModelOpenGL::U_SHININESS), before);
        ASSERT_TRUE(model.PrepShaders());
        EXPECT_FLOAT_EQ(OceanModelsTest::UniformFloat(second, "shininess"), 5.0f);
        EXPECT_EQ(OceanModelsTest::UniformInt(second, "noiseTex"), 7);
        ASSERT_TRUE(model.PrepPatchShaders());
        EXPECT_EQ(OceanModelsTest::UniformInt(first, "washTex"), 4);
        EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
    }
    glUseProgram(0);
    glDeleteProgram(first);
    glDeleteProgram(second);
}

INSTANTIATE_TEST_SUITE_P(Renderers, OceanLightingModelOpenGLTest,
                         ::testing::Values(Wavora::OPENGL_2, Wavora::OPENGL_CORE_C),
                         [](const ::testing::TestParamInfo<Wavora::Renderer>& param) {
                             return param.param == Wavora::OPENGL_2 ? std::string("OpenGL2")
                                                                     : std::string("CoreC");
                         });

} // namespace
