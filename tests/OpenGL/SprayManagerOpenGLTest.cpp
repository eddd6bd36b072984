// The OpenGL spray manager on a real headless context: its particle program, the spray texture,
// its particle system, shader reloads, and the spray of a real CPU FFT sea in a strong wind and in a
// calm, in the compatibility profile (OPENGL_2) and the core profile (OPENGL_CORE_A/B/C).
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../WakeTestSupport.h"
#include "Environment.h"
#include "FFTWaterModel.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "ParticleSystemOpenGL.h"
#include "ProjectedGrid.h"
#include "ResourceLoader.h"
#include "SprayManagerOpenGL.h"
#include "TempDir.h"
#include "WakeManager.h"
#include "WakeSource.h"
#include "WakeSpray.h"
#include "WindFetch.h"

using Wavora::Environment;
using Wavora::Matrix4;
using Wavora::ParticleSystemOpenGL;
using Wavora::SprayManagerOpenGL;
using Wavora::Vector3;
using WavoraTest::GLTestContext;

namespace {

const int kSize = 160;

using WavoraTest::ReadFile;

std::string StagedResource(const std::string& name)
{
    return ReadFile(std::string(WAVORA_RESOURCES_DIR) + name);
}

// An uncompressed TGA: type 2 (24 or 32 bits, pixels given as R G B (A)) or type 3 (8 bits).
std::string MakeTGA(int width, int height, int bits, const std::vector<unsigned char>& rgb)
{
    std::string file(18, '\0');
    file[2] = static_cast<char>(bits == 8 ? 3 : 2);
    file[12] = static_cast<char>(width & 0xFF);
    file[13] = static_cast<char>(width >> 8);
    file[14] = static_cast<char>(height & 0xFF);
    file[15] = static_cast<char>(height >> 8);
    file[16] = static_cast<char>(bits);
    const int bytes = bits / 8;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char* p = &rgb[static_cast<std::size_t>(i * bytes)];
        if (bytes == 1) {
            file.push_back(static_cast<char>(p[0]));
        } else {
            // Stored as B G R (A).
            file.push_back(static_cast<char>(p[2]));
            file.push_back(static_cast<char>(p[1]));
            file.push_back(static_cast<char>(p[0]));
            if (bytes == 4) file.push_back(static_cast<char>(p[3]));
        }
    }
    return file;
}

struct Variant {
    GLTestContext::Profile profile;
    Wavora::Renderer renderer;
    bool pointSprites;
    const char* name;
};

void PrintTo(const Variant& variant, std::ostream* os)
{
    *os << variant.name;
}

std::string VariantName(const ::testing::TestParamInfo<Variant>& info)
{
    return info.param.name;
}

const Variant kVariants[] = {
    {GLTestContext::Profile::Compatibility, Wavora::OPENGL_2, false, "Gl2Quads"},
    {GLTestContext::Profile::Compatibility, Wavora::OPENGL_2, true, "Gl2PointSprites"},
    {GLTestContext::Profile::Core, Wavora::OPENGL_CORE_B, false, "CoreQuads"},
    {GLTestContext::Profile::Core, Wavora::OPENGL_CORE_A, true, "CorePointSprites"},
};

int BrightPixels(const std::vector<unsigned char>& rgba, int threshold = 30)
{
    int count = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        if (std::max(rgba[i], std::max(rgba[i + 1], rgba[i + 2])) > threshold) ++count;
    }
    return count;
}

// A fragment shader object of the host's own: one helper function, no main().
GLuint HostShader(const std::string& header, const char* body)
{
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const GLchar* sources[2] = {header.c_str(), body};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A context, a resources folder with the library's particle shaders, the generated spray texture
// and a user-functions file, an Environment on it (flat, z up) and an initialised base grid. A
// camera at (0, -40, 4) looks along +y.
class SprayScene {
public:
    SprayScene(const Variant& variant, const std::string& extraConfig, bool withFragmentShader = true,
               bool withTexture = true)
        : variant_(variant)
    {
        gl = GLTestContext::Acquire(variant.profile, kSize, kSize);
        if (!gl) return;
        std::string config = extraConfig;
        if (variant.pointSprites) config += "\nspray-force-point-sprites = yes\n";
        dir.Write("Wavora.config", config);
        dir.Write("particle.glsl", StagedResource("particle.glsl"));
        if (withFragmentShader) dir.Write("particle-frag.glsl", StagedResource("particle-frag.glsl"));
        if (withTexture) dir.Write("spray.tga", StagedResource("spray.tga"));
        dir.Write("user-functions.glsl", "float userMarker() { return 1.0; }\n");
        loader.reset(new Wavora::ResourceLoader(dir.Path().c_str()));
        env.reset(new Environment());
        initializeResult = env->Initialize(Wavora::FLAT_Z_UP, variant.renderer, loader.get(),
                                           nullptr, false);
        grid.reset(new Wavora::ProjectedGrid(false));
        gridReady = grid->Initialize(env.get(), Wavora::FFT_JONSWAP, 64);
        header = SprayManagerOpenGL::BuildShaderHeader(variant.renderer, variant.pointSprites);

        const Matrix4 view = WakeTesting::LookAt(Vector3(0, -40, 4), Vector3(0, 1, 0), Vector3(0, 0, 1));
        const Matrix4 projection = WakeTesting::Perspective(WakeTesting::kPi / 3.0, 1.0, 1.0, 2000.0);
        env->SetCameraMatrix(view.m);
        env->SetProjectionMatrix(projection.m);
        env->SetAmbientLight(Vector3(0.8, 0.8, 0.8));
        env->SetDirectionalLight(Vector3(0, 0.6, 0.8), Vector3(0.3, 0.3, 0.25));
        Wavora::ParticleSystem::ResetTimeBase();
    }

    ~SprayScene()
    {
        spray.reset();
        grid.reset();
        env.reset();
        loader.reset();
        Wavora::ParticleSystem::ResetTimeBase();
    }

    bool Ready() const { return gl && initializeResult == 0 && gridReady; }

    SprayManagerOpenGL* MakeSpray(const SprayManagerOpenGL::UserShaderList& shaders = SprayManagerOpenGL::UserShaderList())
    {
        spray.reset(new SprayManagerOpenGL(env.get(), shaders));
        return spray.get();
    }

    // A straight-up burst from the origin drawn at its start + 0.4 s; the bright pixel count.
    int DrawBurst(ParticleSystemOpenGL* system, double t0)
    {
        const Vector3 up(0, 0, 1), origin(0, 0, 0);
        system->Emit(t0, &up, 0.0f, 10.0f, 0.0f, &origin, 0.0f, 3.0f, 0.0f);
        gl->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        lastDraw = system->Draw(t0 + 0.4);
        image = gl->ReadPixels();
        return BrightPixels(image);
    }

    GLTestContext* gl = nullptr;
    WavoraTest::TempDir dir;
    std::unique_ptr<Wavora::ResourceLoader> loader;
    std::unique_ptr<Environment> env;
    std::unique_ptr<Wavora::ProjectedGrid> grid;
    std::unique_ptr<SprayManagerOpenGL> spray;
    std::string header;
    std::vector<unsigned char> image;
    int initializeResult = -1;
    bool gridReady = false;
    bool lastDraw = false;

private:
    Variant variant_;
};

#define REQUIRE_SCENE(scene)                                                                   \
    do {                                                                                       \
        if (!(scene).gl) GTEST_SKIP() << GLTestContext::UnavailableReason();                   \
        ASSERT_TRUE((scene).Ready()) << "environment " << (scene).initializeResult;            \
    } while (0)

std::vector<GLuint> AttachedShaders(GLuint program)
{
    GLuint names[8] = {0};
    GLsizei count = 0;
    glGetAttachedShaders(program, 8, &count, names);
    return std::vector<GLuint>(names, names + count);
}

class SprayManagerOpenGLTest : public ::testing::TestWithParam<Variant> {};

// ---------------------------------------------------------------------------------------------

TEST(SprayManagerOpenGLHeader, VersionLineAndMacrosFollowTheRendererAndThePointSprites)
{
    struct Case {
        Wavora::Renderer renderer;
        bool pointSprites;
        const char* header;
    };
    const Case cases[] = {
        {Wavora::OPENGL_2, false, "#version 120\n"},
        {Wavora::OPENGL_2, true, "#version 120\n#define POINT_SPRITES\n"},
        {Wavora::OPENGL_CORE_A, false, "#version 150\n#define OPENGL32\n"},
        {Wavora::OPENGL_CORE_B, true, "#version 150\n#define OPENGL32\n#define POINT_SPRITES\n"},
        {Wavora::OPENGL_CORE_C, false, "#version 150\n#define OPENGL32\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.header, SprayManagerOpenGL::BuildShaderHeader(c.renderer, c.pointSprites))
            << c.renderer << " " << c.pointSprites;
    }
}

TEST_P(SprayManagerOpenGLTest, InitializeBuildsTheProgramTheTextureAndOneParticleSystem)
{
    WavoraTest::LogCapture log;
    SprayScene scene(GetParam(), "fft-max-sprays = 100\nfft-spray-transparency = 0.5\n"
                                 "fft-spray-gravity = 3\n");
    REQUIRE_SCENE(scene);
    const GLuint host = HostShader(scene.header, "vec3 hostTint() { return vec3(1.0); }\n");
    ASSERT_NE(0u, host);
    SprayManagerOpenGL::UserShaderList shaders;
    shaders.push_back(host);
    SprayManagerOpenGL* spray = scene.MakeSpray(shaders);

    ASSERT_TRUE(spray->Initialize(scene.grid.get())) << log.Text();
    EXPECT_EQ(0, log.Count("GL error in")) << log.Text();

    // The program: the two particle stages, the user functions and the host's shader.
    const GLuint program = spray->GetProgram();
    ASSERT_NE(0u, program);
    EXPECT_EQ(program, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(spray->GetParticleShader())));
    std::vector<GLuint> attached = AttachedShaders(program);
    std::sort(attached.begin(), attached.end());
    std::vector<GLuint> expected = {spray->GetVertexShader(), spray->GetFragmentShader(),
                                    spray->GetUserFunctionsShader(), host};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, attached);
    EXPECT_NE(0u, spray->GetUserFunctionsShader());

    // Every stage was compiled with the renderer's header.
    char source[256] = {0};
    glGetShaderSource(spray->GetVertexShader(), sizeof(source), nullptr, source);
    EXPECT_EQ(0, std::string(source).compare(0, scene.header.size(), scene.header)) << source;
    glGetShaderSource(spray->GetUserFunctionsShader(), sizeof(source), nullptr, source);
    EXPECT_EQ(0, std::string(source).compare(0, scene.header.size(), scene.header)) << source;

    // The spray texture: clamped (GL_CLAMP exists only in the compatibility profile), mipmapped,
    // transparent at the rim and opaque in the middle.
    const GLuint texture = spray->GetSprayTexture();
    ASSERT_NE(0u, texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(GetParam().renderer == Wavora::OPENGL_2 ? GL_CLAMP : GL_CLAMP_TO_EDGE, value);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(GL_LINEAR_MIPMAP_LINEAR, value);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    ASSERT_GT(width, 2);
    std::vector<unsigned char> texels(static_cast<std::size_t>(width * height * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(0, texels[3]) << "corner alpha";
    const std::size_t centre = static_cast<std::size_t>(((height / 2) * width + width / 2) * 4);
    EXPECT_GT(texels[centre + 3], 150) << "centre alpha";

    // One particle system of "fft-max-sprays" particles on that program and texture.
    ParticleSystemOpenGL* system = spray->GetParticleSystemOpenGL();
    ASSERT_NE(nullptr, system);
    EXPECT_EQ(program, system->GetProgram());
    EXPECT_EQ(texture, system->GetTexture());
    EXPECT_EQ(100, system->GetMaxParticles());
    EXPECT_EQ(GetParam().pointSprites, system->IsUsingPointSprites());
    glBindBuffer(GL_ARRAY_BUFFER, system->GetVertexBuffer());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &value);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(100 * (GetParam().pointSprites ? 1 : 6) * 48, value);
    EXPECT_FLOAT_EQ(0.5f, system->GetTransparency());
    EXPECT_FLOAT_EQ(3.0f, system->GetGravity());

    EXPECT_GT(scene.DrawBurst(system, 2.0), 0);
    EXPECT_TRUE(scene.lastDraw);
    WavoraTest::WriteTestImage(std::string("spray-burst-") + GetParam().name + ".png",
                               scene.image.data(), kSize, kSize);

    scene.spray.reset();
    EXPECT_TRUE(glIsShader(host)) << "the host's shader is not the manager's to delete";
    EXPECT_FALSE(glIsTexture(texture));
    glDeleteShader(host);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

TEST_P(SprayManagerOpenGLTest, ShadersThatCannotBeBuiltAreReportedAndDrawNothing)
{
    struct Case {
        const char* what;
        bool fragmentFile;
        const char* fragmentSource; // replaces the file when not null
        const char* hostShader;     // a host shader object to link, when not null
        bool initializes;
        bool hasProgram;
        const char* message;
    };
    const Case cases[] = {
        {"missing fragment shader", false, nullptr, nullptr, true, false,
         "Failed to load the following resource:"},
        {"fragment shader that does not compile", true, "void main() { syntax error }\n",
         nullptr, true, false, "GLSL error detected in spray manager!\n"},
        {"host shader with a second main", true, nullptr, "void main() {}\n", false, true,
         "Failed to link particle shader program for OpenGL."},
    };
    for (const Case& c : cases) {
        WavoraTest::LogCapture log;
        SprayScene scene(GetParam(), "fft-max-sprays = 50\n", c.fragmentFile);
        REQUIRE_SCENE(scene);
        if (c.fragmentSource) scene.dir.Write("particle-frag.glsl", c.fragmentSource);
        SprayManagerOpenGL::UserShaderList shaders;
        GLuint host = 0;
        if (c.hostShader) {
            host = HostShader(scene.header, c.hostShader);
            ASSERT_NE(0u, host);
            shaders.push_back(host);
        }
        SprayManagerOpenGL* spray = scene.MakeSpray(shaders);
        EXPECT_EQ(c.initializes, spray->Initialize(scene.grid.get())) << c.what;
        EXPECT_EQ(c.hasProgram, spray->GetProgram() != 0) << c.what;
        EXPECT_TRUE(log.Contains(c.message)) << c.what << "\n" << log.Text();
        EXPECT_EQ(0, log.Count("GL error in")) << c.what << "\n" << log.Text();

        ParticleSystemOpenGL* system = spray->GetParticleSystemOpenGL();
        if (c.initializes) {
            // Initialised without a program: the system exists, takes emissions and draws nothing.
            ASSERT_NE(nullptr, system) << c.what;
            EXPECT_EQ(0, scene.DrawBurst(system, 3.0)) << c.what;
            EXPECT_FALSE(scene.lastDraw) << c.what;
        } else {
            EXPECT_EQ(nullptr, system) << c.what;
        }
        // The stage that did compile is freed with the manager, program or not.
        const GLuint vertexShader = spray->GetVertexShader();
        EXPECT_NE(0u, vertexShader) << c.what;
        scene.spray.reset();
        EXPECT_FALSE(glIsShader(vertexShader)) << c.what;
        if (host) glDeleteShader(host);
        EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError()) << c.what;
    }
}

TEST_P(SprayManagerOpenGLTest, MissingSprayTextureFailsInitialize)
{
    WavoraTest::LogCapture log;
    SprayScene scene(GetParam(), "", true, false);
    REQUIRE_SCENE(scene);
    SprayManagerOpenGL* spray = scene.MakeSpray();
    EXPECT_FALSE(spray->Initialize(scene.grid.get()));
    EXPECT_TRUE(log.Contains("Couldn't load spray texture")) << log.Text();
    EXPECT_NE(0u, spray->GetProgram()) << "the program stays built until the manager goes";
    EXPECT_EQ(nullptr, spray->GetParticleSystem());
}

TEST_P(SprayManagerOpenGLTest, SprayTexturesOfEveryDepthAreUploadedPixelForPixel)
{
    struct Case {
        const char* what;
        int width, height, bits;
        std::array<unsigned char, 4> pixel; // every pixel of the image
        std::array<unsigned char, 4> texel; // what the texture must hold
    };
    // Rows of two RGB pixels (six bytes) are not four-byte aligned; a grey-scale image has one
    // byte a pixel. Power-of-two sizes, so that the upload does not rescale the image.
    const Case cases[] = {
        {"grey-scale", 4, 4, 8, {{90, 0, 0, 0}}, {{90, 90, 90, 90}}},
        {"24-bit, six-byte rows", 2, 4, 24, {{200, 100, 50, 0}}, {{200, 100, 50, 255}}},
        {"32-bit", 4, 2, 32, {{10, 20, 30, 40}}, {{10, 20, 30, 40}}},
    };
    for (const Case& c : cases) {
        SprayScene scene(GetParam(), "", true, false);
        REQUIRE_SCENE(scene);
        std::vector<unsigned char> pixels;
        for (int i = 0; i < c.width * c.height; ++i) {
            for (int k = 0; k < c.bits / 8; ++k) pixels.push_back(c.pixel[static_cast<std::size_t>(k)]);
        }
        scene.dir.Write("spray.tga", MakeTGA(c.width, c.height, c.bits, pixels));
        SprayManagerOpenGL* spray = scene.MakeSpray();
        ASSERT_TRUE(spray->Initialize(scene.grid.get())) << c.what;

        glBindTexture(GL_TEXTURE_2D, spray->GetSprayTexture());
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        std::vector<unsigned char> texels(static_cast<std::size_t>(width * height * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        ASSERT_GT(width * height, 0) << c.what;
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            for (std::size_t k = 0; k < 4; ++k) {
                ASSERT_NEAR(c.texel[k], texels[i + k], 1) << c.what << " texel " << i / 4 << " channel " << k;
            }
        }
    }
}

TEST_P(SprayManagerOpenGLTest, ReloadedShadersAreWhatTheParticleSystemDrawsWith)
{
    WavoraTest::LogCapture log;
    SprayScene scene(GetParam(), "fft-max-sprays = 50\n");
    REQUIRE_SCENE(scene);
    const GLuint host = HostShader(scene.header, "vec3 hostTint() { return vec3(1.0); }\n");
    SprayManagerOpenGL::UserShaderList shaders;
    shaders.push_back(host);
    SprayManagerOpenGL* spray = scene.MakeSpray(shaders);
    ASSERT_TRUE(spray->Initialize(scene.grid.get()));
    ParticleSystemOpenGL* system = spray->GetParticleSystemOpenGL();
    ASSERT_NE(nullptr, system);
    ASSERT_GT(scene.DrawBurst(system, 2.0), 0);

    // The host edits the particle fragment shader (green spray) and reloads with no shaders of
    // its own.
    std::string fragment = StagedResource("particle-frag.glsl");
    const std::string product = "* particleColor;";
    const std::size_t at = fragment.find(product);
    ASSERT_NE(std::string::npos, at);
    fragment.replace(at, product.size(), "* particleColor * vec4(0.0, 1.0, 0.0, 1.0);");
    scene.dir.Write("particle-frag.glsl", fragment);

    ASSERT_TRUE(spray->ReloadShaders(SprayManagerOpenGL::UserShaderList()));
    const GLuint program = spray->GetProgram();
    ASSERT_NE(0u, program);
    EXPECT_EQ(3u, AttachedShaders(program).size()) << "only the three particle shaders";
    EXPECT_EQ(program, system->GetProgram());
    EXPECT_TRUE(spray->GetUserShaders().empty());

    EXPECT_GT(scene.DrawBurst(system, 5.0), 0);
    EXPECT_TRUE(scene.lastDraw);
    int red = 0, green = 0;
    for (std::size_t i = 0; i < scene.image.size(); i += 4) {
        red = std::max<int>(red, scene.image[i]);
        green = std::max<int>(green, scene.image[i + 1]);
    }
    EXPECT_EQ(0, red) << "the old program would draw white spray";
    EXPECT_GT(green, 60);
    EXPECT_EQ(0, log.Count("GL error in")) << log.Text();
    EXPECT_TRUE(glIsShader(host));
    glDeleteShader(host);
}

TEST_P(SprayManagerOpenGLTest, ReloadingShadersThatNowBuildStartsTheSprayDrawing)
{
    WavoraTest::LogCapture log;
    SprayScene scene(GetParam(), "fft-max-sprays = 50\n", false);
    REQUIRE_SCENE(scene);
    SprayManagerOpenGL* spray = scene.MakeSpray();
    ASSERT_TRUE(spray->Initialize(scene.grid.get()));
    ASSERT_EQ(0u, spray->GetProgram());
    ParticleSystemOpenGL* system = spray->GetParticleSystemOpenGL();
    ASSERT_NE(nullptr, system);
    EXPECT_EQ(0u, system->GetVertexBuffer());

    scene.dir.Write("particle-frag.glsl", StagedResource("particle-frag.glsl"));
    ASSERT_TRUE(spray->ReloadShaders(SprayManagerOpenGL::UserShaderList()));
    ASSERT_NE(0u, spray->GetProgram());
    EXPECT_EQ(spray->GetProgram(), system->GetProgram());
    EXPECT_EQ(50, system->GetMaxParticles());
    EXPECT_GT(scene.DrawBurst(system, 2.0), 0);
    EXPECT_EQ(0, log.Count("GL error in")) << log.Text();
}

// The spray of a real CPU FFT sea with folding, choppy waves (the finite-difference path computes
// the foam that marks the spray points), seen from 12 m above the water.
// Returns the bright pixels after a second of frames, and writes the last frame.
int SprayAfterOneSecond(SprayScene& scene, double windSpeed, const std::string& imageName,
                        int& emitted)
{
    if (windSpeed > 0.0) {
        Wavora::WindFetch wind;
        wind.SetWind(windSpeed, 0.3);
        wind.SetFetchLength(100000.0);
        scene.env->AddWindFetch(wind);
    }
    const Matrix4 view = WakeTesting::LookAt(Vector3(0, 0, 12), Vector3(0, 1, -0.25), Vector3(0, 0, 1));
    const Matrix4 projection = WakeTesting::Perspective(WakeTesting::kPi / 3.0, 1.0, 1.0, 2000.0);
    scene.env->SetCameraMatrix(view.m);
    scene.env->SetProjectionMatrix(projection.m);

    Wavora::FFTWaterModel* model = new Wavora::FFTWaterModel(scene.env.get(), Wavora::FFT_JONSWAP);
    scene.grid->SetWaterModel(model); // the grid deletes it
    if (!model->Initialize(nullptr, nullptr, true, true)) return -1;

    SprayManagerOpenGL* spray = scene.MakeSpray();
    if (!spray->Initialize(scene.grid.get())) return -1;
    ParticleSystemOpenGL* system = spray->GetParticleSystemOpenGL();

    const double start = 100.0;
    for (int frame = 0; frame <= 30; ++frame) {
        const double time = start + frame / 30.0;
        model->UpdateSimulation(time);
        scene.gl->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        spray->Update(time, 0.3f, nullptr);
    }
    emitted = system ? system->GetNextParticle() : 0;
    const std::vector<unsigned char> image = scene.gl->ReadPixels();
    WavoraTest::WriteTestImage(imageName, image.data(), kSize, kSize);
    return BrightPixels(image);
}

TEST_P(SprayManagerOpenGLTest, SprayAppearsInAStrongWindAndNotInACalm)
{
    const std::string config =
        "fft-force-cpu = yes\n"
        "fft-grid-dimension-x = 64\nfft-grid-dimension-y = 64\n"
        "fft-grid-size-x = 256\nfft-grid-size-y = 256\n"
        "fft-choppiness = 2.5\n"
        "fft-phillips-constant-jonswap = 0.25\n" // a storm: 3.3 times the textbook energy
        "fft-exact-normals = no\n"
        "fft-enable-spray = yes\n"
        "fft-max-sprays = 4000\n"
        "fft-spray-budget = 400\n";
    struct Case {
        const char* what;
        double wind;
        bool spray;
    };
    const Case cases[] = {{"calm", 0.0, false}, {"strong wind", 25.0, true}};
    for (const Case& c : cases) {
        WavoraTest::LogCapture log;
        SprayScene scene(GetParam(), config);
        REQUIRE_SCENE(scene);
        int emitted = 0;
        const int bright = SprayAfterOneSecond(
            scene, c.wind, std::string("spray-") + (c.spray ? "wind-" : "calm-") + GetParam().name + ".png",
            emitted);
        ASSERT_GE(bright, 0) << c.what << "\n" << log.Text();
        if (c.spray) {
            EXPECT_GT(bright, 20) << c.what;
        } else {
            EXPECT_EQ(0, bright) << c.what;
            EXPECT_EQ(0, emitted) << c.what;
        }
        EXPECT_EQ(0, log.Count("GL error in")) << c.what << "\n" << log.Text();
    }
}

// ---------------------------------------------------------------------------------------------
// Whole oceans: a breaking, choppy FFT sea in a strong wind, drawn by every OpenGL renderer value.

struct OceanCase {
    GLTestContext::Profile profile;
    Wavora::Renderer renderer;
    const char* name;
};

void PrintTo(const OceanCase& c, std::ostream* os)
{
    *os << c.name;
}

const OceanCase kOceanCases[] = {
    {GLTestContext::Profile::Compatibility, Wavora::OPENGL_2, "OpenGL2"},
    {GLTestContext::Profile::Core, Wavora::OPENGL_CORE_A, "CoreA"},
    {GLTestContext::Profile::Core, Wavora::OPENGL_CORE_B, "CoreB"},
    {GLTestContext::Profile::Core, Wavora::OPENGL_CORE_C, "CoreC"},
};

const int kOceanWidth = 192;
const int kOceanHeight = 144;
const float kSkyColor[3] = {0.35f, 0.45f, 0.6f};

// Pixels where 'withSpray' is brighter than 'without' by more than the threshold, and the ones of
// them inside the column range [x0, x1).
struct SprayPixels {
    int all = 0;
    int inside = 0;
};

SprayPixels CountSprayPixels(const std::vector<unsigned char>& withSpray,
                             const std::vector<unsigned char>& without, int x0 = 0, int x1 = 0,
                             int threshold = 24)
{
    SprayPixels count;
    for (int y = 0; y < kOceanHeight; ++y) {
        for (int x = 0; x < kOceanWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>((y * kOceanWidth + x) * 4);
            int gain = 0;
            for (int c = 0; c < 3; ++c) gain = std::max(gain, int(withSpray[i + c]) - int(without[i + c]));
            if (gain > threshold) {
                ++count.all;
                if (x >= x0 && x < x1) ++count.inside;
            }
        }
    }
    return count;
}

class OceanSprayTest : public ::testing::TestWithParam<OceanCase> {};

TEST_P(OceanSprayTest, StrongWindShowsSprayOverTheCrestsAndWakeSprayBehindAMovingSource)
{
    const OceanCase c = GetParam();
    WavoraTest::LogCapture log;
    GLTestContext* gl = GLTestContext::Acquire(c.profile, kOceanWidth, kOceanHeight);
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();

    // The staged resources (shaders and generated textures) with a small, fast, stormy sea.
    WavoraTest::TempDir dir;
    const char* files[] = {"projgrid-flat-fft.glsl", "ocean-frag-flat-fft.glsl",
                           "projgrid-flat-fft-patch.glsl", "ocean-frag-flat-fft-patch.glsl",
                           "particle.glsl", "particle-frag.glsl", "user-functions.glsl",
                           "foam.tga", "perlin.tga", "wash-half.tga", "spray.tga",
                           "wake-interference-normal-height.tga"};
    for (const char* file : files) dir.Write(file, StagedResource(file));
    dir.Write("Wavora.config",
              "default-grid-resolution = 96\n"
              "fft-force-cpu = yes\n"
              "fft-grid-dimension-x = 64\nfft-grid-dimension-y = 64\n"
              "fft-grid-size-x = 256\nfft-grid-size-y = 256\n"
              "fft-choppiness = 2.5\n"
              "fft-phillips-constant-jonswap = 0.25\n" // a storm: 3.3 times the textbook energy
              "fft-exact-normals = no\n"
              "fft-enable-spray = yes\n"
              "fft-max-sprays = 4000\n"
              "fft-spray-budget = 400\n"
              "fft-spray-sparsity = 2\n"
              "fft-spray-particle-size = 2\n"
              "wake-spray-particles = 40\n"
              "wake-spray-transparency = 1.0\n");
    Wavora::ResourceLoader loader(dir.Path().c_str());
    std::unique_ptr<Environment> env(new Environment());
    ASSERT_EQ(0, env->Initialize(Wavora::FLAT_Z_UP, c.renderer, &loader, nullptr, false));
    Wavora::WindFetch wind;
    wind.SetWind(25.0, 0.3);
    wind.SetFetchLength(100000.0);
    env->AddWindFetch(wind);

    // 15 m above the sea, looking north and 12 degrees down.
    const double pitch = -12.0 * WakeTesting::kPi / 180.0;
    const Vector3 eye(0, 0, 15);
    const Matrix4 view = WakeTesting::LookAt(eye, Vector3(0, std::cos(pitch), std::sin(pitch)), Vector3(0, 0, 1));
    const Matrix4 projection = WakeTesting::Perspective(50.0 * WakeTesting::kPi / 180.0,
                                                        double(kOceanWidth) / kOceanHeight, 1.0, 20000.0);
    env->SetCameraMatrix(view.m);
    env->SetProjectionMatrix(projection.m);
    env->SetDirectionalLight(Vector3(0.2, 0.9, 0.4), Vector3(1.0, 0.95, 0.85));
    env->SetAmbientLight(Vector3(0.45, 0.5, 0.6));
    Wavora::ParticleSystem::ResetTimeBase();

    Wavora::Ocean* ocean = Wavora::Ocean::Create(env.get(), Wavora::FFT_JONSWAP, false, true);
    ASSERT_NE(nullptr, ocean) << log.Text();
    ASSERT_NE(nullptr, dynamic_cast<SprayManagerOpenGL*>(ocean->GetSprayManager()));

    auto draw = [&](double time, bool sprays) {
        gl->BindFramebuffer();
        gl->Clear(kSkyColor[0], kSkyColor[1], kSkyColor[2], 1.0f);
        ocean->Draw(time, true, true, sprays);
        return gl->ReadPixels();
    };

    // 1. Two thirds of a second of frames with sea spray, then the last frame again without it.
    double time = 100.0;
    std::vector<unsigned char> withSpray;
    for (int frame = 0; frame <= 20; ++frame, time += 1.0 / 30.0) withSpray = draw(time, true);
    time -= 1.0 / 30.0;
    const std::vector<unsigned char> withoutSpray = draw(time, false);
    const SprayPixels sea = CountSprayPixels(withSpray, withoutSpray);
    WavoraTest::WriteTestImage(std::string("ocean-spray-") + c.name + ".png", withSpray.data(),
                               kOceanWidth, kOceanHeight);
    WavoraTest::WriteTestImage(std::string("ocean-nospray-") + c.name + ".png",
                               withoutSpray.data(), kOceanWidth, kOceanHeight);
    EXPECT_GT(sea.all, 40) << "no spray over the crests";

    // 2. Sea spray off: a source crossing the view from west to east leaves a burst every 0.1 s.
    ocean->EnableSpray(false);
    Wavora::WakeManager* wakes = ocean->GetWakeManager();
    ASSERT_NE(nullptr, wakes);
    Wavora::WakeSource source;
    const double startX = -40.0, speed = 16.0, northing = 70.0;
    double nextBurst = time;
    for (int frame = 0; frame <= 45; ++frame) {
        time += 1.0 / 30.0;
        source.position = Vector3(startX + speed * frame / 30.0, northing, 0.0);
        source.wakePosition = source.position;
        source.distanceTravelled = speed * frame / 30.0;
        if (time >= nextBurst) {
            Wavora::WakeSpray burst;
            burst.position = source.position + Vector3(0, 0, 4.0);
            burst.velocity = 9.0;
            burst.emitTime = time;
            burst.size = 3.0;
            burst.positionVariation = 1.5;
            burst.transparency = 1.0f;
            wakes->AddSpray(burst);
            nextBurst += 0.1;
        }
        withSpray = draw(time, true);
    }
    const std::vector<unsigned char> withoutWake = draw(time, false);
    WavoraTest::WriteTestImage(std::string("ocean-wake-spray-") + c.name + ".png", withSpray.data(),
                               kOceanWidth, kOceanHeight);

    // Where the path projects: behind the source (its last 1.5 s of travel) and well ahead of it.
    auto column = [&](double x) {
        const Wavora::Vector4 v = env->GetCameraMatrix() * Wavora::Vector4(x, northing, 2.0, 1.0);
        const Wavora::Vector4 clip = env->GetProjectionMatrix() * v;
        return static_cast<int>((clip.x / clip.w + 1.0) * 0.5 * kOceanWidth);
    };
    const double now = source.position.x;
    const SprayPixels behind = CountSprayPixels(withSpray, withoutWake, column(now - 24.0), column(now + 3.0));
    const SprayPixels ahead = CountSprayPixels(withSpray, withoutWake, column(now + 8.0), kOceanWidth);
    EXPECT_GT(behind.inside, 15) << "no wake spray behind the source";
    EXPECT_EQ(0, ahead.inside) << "wake spray ahead of the source";

    // OPENGL_2: the ocean saves and restores the host's state around its drawing.
    if (c.renderer == Wavora::OPENGL_2) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        ocean->Draw(time + 0.1, true, true, true);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        GLint value = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &value);
        EXPECT_EQ(GL_SRC_ALPHA, value);
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_FALSE(mask);
        glGetIntegerv(GL_CURRENT_PROGRAM, &value);
        EXPECT_EQ(0, value);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }

    EXPECT_EQ(0, log.Count("GL error in")) << log.Text();
    delete ocean;
    env.reset();
    Wavora::ParticleSystem::ResetTimeBase();
}

INSTANTIATE_TEST_SUITE_P(Renderers, OceanSprayTest, ::testing::ValuesIn(kOceanCases),
                         [](const ::testing::TestParamInfo<OceanCase>& param) {
                             return std::string(param.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Profiles, SprayManagerOpenGLTest, ::testing::ValuesIn(kVariants),
                         VariantName);

} // namespace
