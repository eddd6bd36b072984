// The OpenGL particle system on a real headless context, in the compatibility profile (OPENGL_2,
// GLSL 120) and the core profile (OPENGL_CORE_A/C, GLSL 150), with quads and with point sprites,
// drawn with the library's own particle shaders.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "../WakeTestSupport.h"
#include "Configuration.h"
#include "Environment.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "ParticleSystemManager.h"
#include "ParticleSystemOpenGL.h"
#include "ProjectedGrid.h"
#include "ResourceLoader.h"
#include "SprayManagerOpenGL.h"
#include "TempDir.h"

using Wavora::Environment;
using Wavora::Matrix4;
using Wavora::ParticleSystemOpenGL;
using Wavora::Vector3;
using WavoraTest::GLTestContext;

namespace {

const int kSize = 128;

std::string ReadStagedResource(const std::string& name)
{
    std::ifstream in(std::string(WAVORA_RESOURCES_DIR) + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    {GLTestContext::Profile::Core, Wavora::OPENGL_CORE_A, false, "CoreQuads"},
    {GLTestContext::Profile::Core, Wavora::OPENGL_CORE_C, true, "CorePointSprites"},
};

GLuint Compile(GLenum stage, const std::string& header, const std::string& body, std::string& log)
{
    const GLuint shader = glCreateShader(stage);
    const GLchar* sources[2] = {header.c_str(), body.c_str()};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[4096] = {0};
        glGetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
        log += text;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Links a program from vertex and fragment sources with the library's particle header.
GLuint BuildProgram(const std::string& header, const std::string& vertex,
                    const std::string& fragment, std::string& log)
{
    const GLuint vs = Compile(GL_VERTEX_SHADER, header, vertex, log);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, header, fragment, log);
    if (!vs || !fs) return 0;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[4096] = {0};
        glGetProgramInfoLog(program, sizeof(text) - 1, nullptr, text);
        log += text;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// A 4 x 4 opaque white sprite (premultiplied white).
GLuint MakeWhiteTexture()
{
    std::vector<unsigned char> white(4 * 4 * 4, 255);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Where a world point lands in the framebuffer (pixels from the bottom-left corner), computed
// with the full camera matrix, independently of the shader's camera-relative path.
bool ProjectToPixel(const Environment& env, const Vector3& p, double& px, double& py)
{
    const Wavora::Vector4 view = env.GetCameraMatrix() * Wavora::Vector4(p.x, p.y, p.z, 1.0);
    const Wavora::Vector4 clip = env.GetProjectionMatrix() * view;
    if (clip.w <= 0.0) return false;
    px = (clip.x / clip.w + 1.0) * 0.5 * kSize;
    py = (clip.y / clip.w + 1.0) * 0.5 * kSize;
    return true;
}

// Bright pixels of the framebuffer: their count, the brightest red and their centroid.
struct Brightness {
    int count = 0;
    int maxRed = 0;
    double x = 0.0, y = 0.0;
};

Brightness Measure(const std::vector<unsigned char>& rgba, int threshold = 40)
{
    Brightness b;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const unsigned char* p = &rgba[static_cast<std::size_t>((y * kSize + x) * 4)];
            const int level = std::max(p[0], std::max(p[1], p[2]));
            if (p[0] > b.maxRed) b.maxRed = p[0];
            if (level > threshold) {
                ++b.count;
                b.x += x + 0.5;
                b.y += y + 0.5;
            }
        }
    }
    if (b.count) {
        b.x /= b.count;
        b.y /= b.count;
    }
    return b;
}

// Counts the library's logged GL errors.
int GLErrorLines(const WavoraTest::LogCapture& log)
{
    return log.Count("GL error in");
}

// A context of the variant's profile, an Environment on a temporary resources folder with the
// library's particle shaders, the particle program built from them, a white sprite and a camera at
// (0, -40, 4) looking along +y.
class ParticleScene {
public:
    ParticleScene(const Variant& variant, const std::string& extraConfig)
        : variant_(variant)
    {
        gl = GLTestContext::Acquire(variant.profile, kSize, kSize);
        if (!gl) return;
        std::string config = extraConfig;
        if (variant.pointSprites) config += "\nspray-force-point-sprites = yes\n";
        dir.Write("Wavora.config", config);
        loader.reset(new Wavora::ResourceLoader(dir.Path().c_str()));
        env.reset(new Environment());
        initializeResult = env->Initialize(Wavora::FLAT_Z_UP, variant.renderer, loader.get(),
                                           nullptr, false);
        grid.reset(new Wavora::ProjectedGrid(false));

        header = Wavora::SprayManagerOpenGL::BuildShaderHeader(variant.renderer,
                                                               variant.pointSprites);
        program = BuildProgram(header, ReadStagedResource("particle.glsl"),
                               ReadStagedResource("particle-frag.glsl"), buildLog);
        texture = MakeWhiteTexture();

        const Matrix4 view =
            WakeTesting::LookAt(Vector3(0, -40, 4), Vector3(0, 1, 0), Vector3(0, 0, 1));
        const Matrix4 projection = WakeTesting::Perspective(WakeTesting::kPi / 3.0, 1.0, 1.0, 1000.0);
        env->SetCameraMatrix(view.m);
        env->SetProjectionMatrix(projection.m);
        env->SetAmbientLight(Vector3(1, 1, 1));
        env->SetDirectionalLight(Vector3(0, 0, 1), Vector3(0, 0, 0));
        Wavora::ParticleSystem::ResetTimeBase();
    }

    ~ParticleScene()
    {
        systems.clear();
        if (program) glDeleteProgram(program);
        if (texture) glDeleteTextures(1, &texture);
        grid.reset();
        env.reset();
        loader.reset();
        Wavora::ParticleSystem::ResetTimeBase();
    }

    bool Ready() const { return gl && initializeResult == 0 && program && texture; }

    ParticleSystemOpenGL* NewSystem()
    {
        systems.emplace_back(new ParticleSystemOpenGL(env.get()));
        return systems.back().get();
    }

    // A system of 'count' particles on the scene's program and sprite.
    ParticleSystemOpenGL* InitializedSystem(int count)
    {
        ParticleSystemOpenGL* system = NewSystem();
        initializeOk = system->Initialize(texture, program, count, grid.get());
        return system;
    }

    // The vertex buffer of a system as floats.
    std::vector<float> ReadBuffer(const ParticleSystemOpenGL* system) const
    {
        GLint bytes = 0;
        glBindBuffer(GL_ARRAY_BUFFER, system->GetVertexBuffer());
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
        std::vector<float> data(static_cast<std::size_t>(bytes) / sizeof(float), -1.0f);
        if (bytes > 0) glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return data;
    }

    GLTestContext* gl = nullptr;
    WavoraTest::TempDir dir;
    std::unique_ptr<Wavora::ResourceLoader> loader;
    std::unique_ptr<Environment> env;
    std::unique_ptr<Wavora::ProjectedGrid> grid;
    std::vector<std::unique_ptr<ParticleSystemOpenGL> > systems;
    std::string header;
    std::string buildLog;
    GLuint program = 0;
    GLuint texture = 0;
    int initializeResult = -1;
    bool initializeOk = false;

private:
    Variant variant_;
};

class ParticleSystemOpenGLTest : public ::testing::TestWithParam<Variant> {};

#define REQUIRE_SCENE(scene)                                                             \
    do {                                                                                 \
        if (!(scene).gl) GTEST_SKIP() << GLTestContext::UnavailableReason();             \
        ASSERT_TRUE((scene).Ready()) << "environment " << (scene).initializeResult       \
                                     << ", shader log:\n" << (scene).buildLog;           \
    } while (0)

// ---------------------------------------------------------------------------------------------

TEST(ParticleSystemOpenGLLayout, QuadCornersAreHalfTheWorldSizeWhateverTheViewportWidth)
{
    Wavora::ParticleRecord particle = {{1, 2, 3}, {4, 5, 6}, 2.0f, 7.0f};
    const float widths[] = {640.0f, 1024.0f, 77.0f};
    const float texCoords[6][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}, {0, 0}};
    const float signs[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, 1}};
    for (float width : widths) {
        float quad[6 * 12];
        ParticleSystemOpenGL::WriteParticle(particle, width, false, quad);
        for (int v = 0; v < 6; ++v) {
            const float* vertex = quad + v * 12;
            EXPECT_EQ(1.0f, vertex[0]);
            EXPECT_EQ(6.0f, vertex[5]);
            EXPECT_EQ(2.0f * width, vertex[6]) << "size attribute = size x viewport width";
            EXPECT_EQ(7.0f, vertex[7]);
            EXPECT_NEAR(signs[v][0], vertex[8], 1e-6) << "width " << width << " vertex " << v;
            EXPECT_NEAR(signs[v][1], vertex[9], 1e-6) << "width " << width << " vertex " << v;
            EXPECT_EQ(texCoords[v][0], vertex[10]);
            EXPECT_EQ(texCoords[v][1], vertex[11]);
        }
        float point[12];
        ParticleSystemOpenGL::WriteParticle(particle, width, true, point);
        EXPECT_EQ(2.0f * width, point[6]);
        for (int i = 8; i < 12; ++i) EXPECT_EQ(0.0f, point[i]) << "point sprites leave the quad fields 0";
    }

    // Point sprites: forced by the key, or chosen when the point-size limit exceeds 256.
    EXPECT_FALSE(ParticleSystemOpenGL::ChoosePointSprites(false, 256.0f));
    EXPECT_TRUE(ParticleSystemOpenGL::ChoosePointSprites(false, 257.0f));
    EXPECT_TRUE(ParticleSystemOpenGL::ChoosePointSprites(true, 1.0f));
}

TEST_P(ParticleSystemOpenGLTest, EveryParticleUniformIsActiveAndAbsentAttributesAreNeverPointed)
{
    WavoraTest::LogCapture log;
    ParticleScene scene(GetParam(), "");
    REQUIRE_SCENE(scene);
    EXPECT_EQ(GetParam().pointSprites, ParticleSystemOpenGL::UsePointSprites());

    ParticleSystemOpenGL* system = scene.InitializedSystem(16);
    EXPECT_TRUE(scene.initializeOk) << log.Text();
    EXPECT_FALSE(log.Contains("Expected particle uniforms not found."));
    for (int u = 0; u < ParticleSystemOpenGL::UNIFORM_COUNT; ++u) {
        EXPECT_NE(-1, system->GetUniformLocation(u))
            << ParticleSystemOpenGL::GetUniformName(u) << " is not active";
    }
    for (int a = 0; a < ParticleSystemOpenGL::ATTRIBUTE_COUNT; ++a) {
        const bool quadOnly = a >= ParticleSystemOpenGL::A_OFFSET_X;
        const bool expected = !(quadOnly && GetParam().pointSprites);
        EXPECT_EQ(expected, system->GetAttributeLocation(a) != -1)
            << ParticleSystemOpenGL::GetAttributeName(a);
    }
    EXPECT_EQ(GetParam().pointSprites ? 1 : 6, system->GetVerticesPerParticle());

    // The point-sprite program has no quad attributes: drawing must not hand their -1 locations
    // to GL.
    const Vector3 up(0, 0, 1), origin(0, 0, 0);
    system->Emit(3.0, &up, 0.0f, 10.0f, 0.0f, &origin, 0.0f, 2.0f, 0.0f);
    scene.gl->Clear();
    EXPECT_TRUE(system->Draw(3.5));
    EXPECT_EQ(0, GLErrorLines(log)) << log.Text();
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
    EXPECT_GT(Measure(scene.gl->ReadPixels()).count, 0) << "the burst is drawn";
}

TEST_P(ParticleSystemOpenGLTest, BufferStartsZeroFilledAndDrawsNothingUntilEmitted)
{
    WavoraTest::LogCapture log;
    ParticleScene scene(GetParam(), "");
    REQUIRE_SCENE(scene);

    // Fill a buffer with garbage and free it, so that a fresh allocation could pick it up.
    {
        GLuint junk = 0;
        glGenBuffers(1, &junk);
        glBindBuffer(GL_ARRAY_BUFFER, junk);
        std::vector<float> ones(37 * 6 * 12, 1.0f);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ones.size() * sizeof(float)),
                     ones.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &junk);
    }

    ParticleSystemOpenGL* system = scene.InitializedSystem(37);
    ASSERT_TRUE(scene.initializeOk) << log.Text();
    const std::vector<float> data = scene.ReadBuffer(system);
    ASSERT_EQ(static_cast<std::size_t>(37 * system->GetVerticesPerParticle() * 12), data.size());
    std::size_t nonZero = 0;
    for (float f : data) nonZero += f != 0.0f;
    EXPECT_EQ(0u, nonZero);

    scene.gl->Clear();
    EXPECT_TRUE(system->Draw(1.0));
    EXPECT_TRUE(system->Draw(0.0));
    EXPECT_EQ(0, Measure(scene.gl->ReadPixels(), 0).count) << "unwritten slots are invisible";
}

TEST_P(ParticleSystemOpenGLTest, BurstVerticesHoldTheFlightStartAndEverySlotIsRewritten)
{
    WavoraTest::LogCapture log;
    ParticleScene scene(GetParam(), "");
    REQUIRE_SCENE(scene);
    WakeTesting::ScriptedRandom random; // every draw lands in the middle of its range
    scene.env->SetRandomNumberGenerator(&random);

    ParticleSystemOpenGL* system = scene.InitializedSystem(5);
    ASSERT_TRUE(scene.initializeOk) << log.Text();
    const Vector3 direction(0, 0, 3), position(3, 4, 5);

    const int widths[] = {64, 100};
    double time = 2.0; // the first emission sets the time base
    for (int width : widths) {
        glViewport(0, 0, width, kSize);
        system->Emit(time, &direction, 0.3f, 4.0f, 1.0f, &position, 2.0f, 2.0f, 0.5f);
        EXPECT_FLOAT_EQ(1.0f / width, system->GetInverseViewportWidth());
        const std::vector<float> data = scene.ReadBuffer(system);
        const int perParticle = system->GetVerticesPerParticle();
        ASSERT_EQ(static_cast<std::size_t>(5 * perParticle * 12), data.size());
        for (int v = 0; v < 5 * perParticle; ++v) {
            const float* vertex = &data[static_cast<std::size_t>(v * 12)];
            EXPECT_FLOAT_EQ(3.0f, vertex[0]);
            EXPECT_FLOAT_EQ(4.0f, vertex[1]);
            EXPECT_FLOAT_EQ(5.0f, vertex[2]);
            EXPECT_FLOAT_EQ(0.0f, vertex[3]);
            EXPECT_FLOAT_EQ(4.0f, vertex[5]) << "unit direction x speed";
            EXPECT_FLOAT_EQ(2.0f * width, vertex[6]);
            EXPECT_FLOAT_EQ(static_cast<float>(time - 2.0), vertex[7]);
            if (GetParam().pointSprites) {
                for (int i = 8; i < 12; ++i) EXPECT_EQ(0.0f, vertex[i]);
            } else {
                EXPECT_NEAR(1.0f, std::fabs(vertex[8]), 1e-6) << "size 2 gives corners at +-1";
                EXPECT_NEAR(1.0f, std::fabs(vertex[9]), 1e-6);
            }
        }
        time += 3.0;
    }
    glViewport(0, 0, kSize, kSize);
    EXPECT_EQ(0, GLErrorLines(log)) << log.Text();
    scene.env->SetRandomNumberGenerator(nullptr);
}

TEST_P(ParticleSystemOpenGLTest, BatchesFillTheRingAndLeaveTheRestOfTheBufferAlone)
{
    WavoraTest::LogCapture log;
    ParticleScene scene(GetParam(), "");
    REQUIRE_SCENE(scene);
    WakeTesting::ScriptedRandom random;
    scene.env->SetRandomNumberGenerator(&random);

    ParticleSystemOpenGL* system = scene.InitializedSystem(8);
    ASSERT_TRUE(scene.initializeOk) << log.Text();
    const int perParticle = system->GetVerticesPerParticle();
    const Vector3 direction(1, 0, 0);

    auto batch = [&](double time, int count, double firstX) {
        Wavora::ParticlePositionList positions;
        for (int i = 0; i < count; ++i) positions.push_back(Vector3(firstX + i, 0, 0));
        system->EmitBatch(time, &positions, &direction, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    };
    // The x of each slot's first vertex (-1 marks a slot still zero-filled).
    auto slots = [&]() {
        const std::vector<float> data = scene.ReadBuffer(system);
        std::vector<float> xs;
        for (int s = 0; s < 8; ++s) {
            const float* vertex = &data[static_cast<std::size_t>(s * perParticle * 12)];
            xs.push_back(vertex[6] == 0.0f ? -1.0f : vertex[0]);
        }
        return xs;
    };

    batch(1.0, 5, 10.0);
    EXPECT_EQ((std::vector<float>{10, 11, 12, 13, 14, -1, -1, -1}), slots());
    EXPECT_EQ(5, system->GetNextParticle());

    batch(2.0, 0, 0.0);
    EXPECT_EQ(5, system->GetNextParticle()) << "an empty batch keeps the cursor";

    batch(3.0, 5, 20.0); // only slots 5 and 6 before the ring wraps
    EXPECT_EQ((std::vector<float>{10, 11, 12, 13, 14, 20, 21, -1}), slots());
    EXPECT_EQ(0, system->GetNextParticle());

    batch(4.0, 2, 30.0);
    EXPECT_EQ((std::vector<float>{30, 31, 12, 13, 14, 20, 21, -1}), slots());
    EXPECT_EQ(0, GLErrorLines(log)) << log.Text();
    scene.env->SetRandomNumberGenerator(nullptr);
}

TEST_P(ParticleSystemOpenGLTest, BurstDrawsAlongItsFlightAndDisappearsAfterItsLifetime)
{
    WavoraTest::LogCapture log;
    ParticleScene scene(GetParam(), "");
    REQUIRE_SCENE(scene);

    ParticleSystemOpenGL* system = scene.InitializedSystem(4);
    ASSERT_TRUE(scene.initializeOk) << log.Text();
    Wavora::ParticleSystemManager manager;
    manager.AddParticleSystem(system);

    // Straight up at 10 m/s from the origin at t = 10, no scatter.
    const double t0 = 10.0, speed = 10.0, g = 9.81;
    const Vector3 up(0, 0, 1), origin(0, 0, 0);
    system->Emit(t0, &up, 0.0f, static_cast<float>(speed), 0.0f, &origin, 0.0f, 2.0f, 0.0f);
    const double flight = 2.0 * speed / g;
    EXPECT_NEAR(t0 + flight, system->GetEndTime(), 1e-6);

    const double checks[] = {0.3, 0.7, 1.2};
    for (double age : checks) {
        scene.gl->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        manager.Draw(t0 + age);
        const std::vector<unsigned char> image = scene.gl->ReadPixels();
        std::ostringstream name;
        name << "particle-burst-" << GetParam().name << "-" << static_cast<int>(age * 10) << ".png";
        WavoraTest::WriteTestImage(name.str(), image.data(), kSize, kSize);

        const Vector3 expected(0, 0, speed * age - 0.5 * g * age * age);
        double px = 0, py = 0;
        ASSERT_TRUE(ProjectToPixel(*scene.env, expected, px, py));
        const Brightness b = Measure(image);
        ASSERT_GT(b.count, 0) << "age " << age;
        EXPECT_NEAR(px, b.x, 1.5) << "age " << age;
        EXPECT_NEAR(py, b.y, 1.5) << "age " << age;
        // The whole sprite lies within a few pixels of the flight position.
        EXPECT_LT(b.count, 120) << "age " << age;
    }

    // After the flight: the manager skips the system, and drawing it anyway shows nothing.
    scene.gl->Clear();
    manager.Draw(system->GetEndTime());
    EXPECT_EQ(0, Measure(scene.gl->ReadPixels(), 0).count);
    EXPECT_TRUE(system->Draw(system->GetEndTime() + 0.05));
    EXPECT_EQ(0, Measure(scene.gl->ReadPixels(), 0).count) << "landed particles are not drawn";
    EXPECT_EQ(0, GLErrorLines(log)) << log.Text();
}

TEST_P(ParticleSystemOpenGLTest, DrawLeavesTheDocumentedStateWhateverTheHostHadSet)
{
    WavoraTest::LogCapture log;
    ParticleScene scene(GetParam(), "alpha-mask = yes\n");
    REQUIRE_SCENE(scene);
    ParticleSystemOpenGL* system = scene.InitializedSystem(4);
    ASSERT_TRUE(scene.initializeOk) << log.Text();
    ASSERT_TRUE(system->GetAlphaMask());
    const Vector3 up(0, 0, 1), origin(0, 0, 0);
    system->Emit(5.0, &up, 0.0f, 10.0f, 0.0f, &origin, 0.0f, 2.0f, 0.0f);

    // The host's state: the opposite of what a draw leaves.
    scene.gl->Clear(0.0f, 0.0f, 0.0f, 0.25f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glActiveTexture(GL_TEXTURE3);

    ASSERT_TRUE(system->Draw(5.5));

    GLint value = -1;
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_DEPTH_WRITEMASK, mask);
    EXPECT_TRUE(mask[0]);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]) << "the alpha mask is lifted again";
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(0, value);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(0, value);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(0, value);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(GL_TEXTURE0, value);
    if (GetParam().renderer == Wavora::OPENGL_2) {
        EXPECT_FALSE(glIsEnabled(GL_POINT_SPRITE));
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        for (GLuint a = 0; a < 8; ++a) {
            glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
            EXPECT_EQ(0, value) << "attribute array " << a;
        }
    }
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());

    // With the alpha mask the particle changes the colour but not the alpha channel.
    const Brightness b = Measure(scene.gl->ReadPixels());
    ASSERT_GT(b.count, 0);
    const std::array<unsigned char, 4> pixel =
        scene.gl->ReadPixel(static_cast<int>(b.x), static_cast<int>(b.y));
    EXPECT_GT(pixel[0], 40);
    EXPECT_EQ(64, pixel[3]);
    glActiveTexture(GL_TEXTURE0);
}

TEST_P(ParticleSystemOpenGLTest, InitializeRefusesMissingObjectsAndCapacitiesNoBufferCanHold)
{
    ParticleScene scene(GetParam(), "");
    REQUIRE_SCENE(scene);
    struct Case {
        const char* what;
        bool texture, program, grid;
        int count;
        bool logged;
    };
    const Case cases[] = {
        {"no texture", false, true, true, 10, false},
        {"no program", true, false, true, 10, false},
        {"no grid", true, true, false, 10, false},
        {"negative capacity", true, true, true, -1, true},
        {"capacity beyond a 32-bit buffer", true, true, true, INT_MAX / 48 + 1, true},
        {"capacity whose byte count wraps in 32 bits", true, true, true, INT_MAX, true},
    };
    for (const Case& c : cases) {
        WavoraTest::LogCapture log;
        ParticleSystemOpenGL* system = scene.NewSystem();
        EXPECT_FALSE(system->Initialize(c.texture ? scene.texture : 0u,
                                        c.program ? scene.program : 0u, c.count,
                                        c.grid ? scene.grid.get() : nullptr))
            << c.what;
        EXPECT_EQ(c.logged, log.Contains("Particle count out of range")) << c.what;
        EXPECT_EQ(0u, system->GetVertexBuffer()) << c.what;
        EXPECT_EQ(0, system->GetMaxParticles()) << c.what;
        EXPECT_EQ(0u, system->GetProgram()) << c.what;

        // Such a system writes and draws nothing, without GL errors.
        const Vector3 up(0, 0, 1), origin(0, 0, 0);
        system->Emit(1.0, &up, 0.0f, 1.0f, 0.0f, &origin, 0.0f, 1.0f, 0.0f);
        Wavora::ParticlePositionList positions(3, origin);
        system->EmitBatch(1.0, &positions, &up, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ(0, system->GetNextParticle()) << c.what;
        EXPECT_FALSE(system->Draw(1.5)) << c.what;
        EXPECT_EQ(0, GLErrorLines(log)) << c.what << "\n" << log.Text();
    }
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

TEST_P(ParticleSystemOpenGLTest, ProgramMissingAUniformFailsInitializeButStillDraws)
{
    ParticleScene scene(GetParam(), "");
    REQUIRE_SCENE(scene);
    // The library's shader with "invSizeFactor" replaced by a constant.
    std::string vertex = ReadStagedResource("particle.glsl");
    const std::string declaration = "uniform float invSizeFactor;";
    const std::size_t at = vertex.find(declaration);
    ASSERT_NE(std::string::npos, at);
    vertex.replace(at, declaration.size(), "const float invSizeFactor = 0.01;");
    std::string buildLog;
    const GLuint program =
        BuildProgram(scene.header, vertex, ReadStagedResource("particle-frag.glsl"), buildLog);
    ASSERT_NE(0u, program) << buildLog;

    WavoraTest::LogCapture log;
    ParticleSystemOpenGL* system = scene.NewSystem();
    EXPECT_FALSE(system->Initialize(scene.texture, program, 4, scene.grid.get()));
    EXPECT_TRUE(log.Contains("Expected particle uniforms not found."));
    EXPECT_EQ(-1, system->GetUniformLocation(ParticleSystemOpenGL::U_INV_SIZE_FACTOR));
    ASSERT_NE(0u, system->GetVertexBuffer()) << "the buffer and program are kept";

    const Vector3 up(0, 0, 1), origin(0, 0, 0);
    system->Emit(2.0, &up, 0.0f, 10.0f, 0.0f, &origin, 0.0f, 2.0f, 0.0f);
    scene.gl->Clear();
    EXPECT_TRUE(system->Draw(2.5));
    EXPECT_GT(Measure(scene.gl->ReadPixels()).count, 0);
    EXPECT_EQ(0, GLErrorLines(log)) << log.Text();
    glDeleteProgram(program);
}

TEST_P(ParticleSystemOpenGLTest, SprayBelowTheSeaFloorOfTheHeightMapIsHidden)
{
    WavoraTest::LogCapture log;
    ParticleScene scene(GetParam(), "");
    REQUIRE_SCENE(scene);
    ParticleSystemOpenGL* system = scene.InitializedSystem(4);
    ASSERT_TRUE(scene.initializeOk) << log.Text();
    const Vector3 up(0, 0, 1), origin(0, 0, 0);
    system->Emit(2.0, &up, 0.0f, 10.0f, 0.0f, &origin, 0.0f, 2.0f, 0.0f);

    // A one-texel floor over the 1000 x 1000 square around the origin.
    GLuint floorMap = 0;
    glGenTextures(1, &floorMap);
    glBindTexture(GL_TEXTURE_2D, floorMap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Matrix4 worldToMap;
    worldToMap.m[0] = worldToMap.m[5] = 1.0 / 1000.0;
    worldToMap.m[12] = worldToMap.m[13] = 0.5;

    struct Case {
        float floorHeight;
        bool visible;
    };
    const Case cases[] = {{-50.0f, true}, {50.0f, false}};
    for (const Case& c : cases) {
        const float texel[4] = {c.floorHeight, 0.0f, 0.0f, 1.0f};
        glBindTexture(GL_TEXTURE_2D, floorMap);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, texel);
        glBindTexture(GL_TEXTURE_2D, 0);
        scene.env->SetHeightMap(Wavora::TextureHandleFromGLName(floorMap), worldToMap);
        scene.gl->Clear();
        EXPECT_TRUE(system->Draw(2.5));
        EXPECT_EQ(c.visible, Measure(scene.gl->ReadPixels()).count > 0) << "floor " << c.floorHeight;
        GLint unit5 = 0;
        glActiveTexture(GL_TEXTURE5);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit5);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(static_cast<GLint>(floorMap), unit5);
    }
    scene.env->SetHeightMap(nullptr, Matrix4());
    scene.gl->Clear();
    EXPECT_TRUE(system->Draw(2.5));
    EXPECT_GT(Measure(scene.gl->ReadPixels()).count, 0) << "without a height map nothing is hidden";
    EXPECT_EQ(0, GLErrorLines(log)) << log.Text();
    glDeleteTextures(1, &floorMap);
}

TEST_P(ParticleSystemOpenGLTest, SprayIsLitByTheAmbientLightAndTheSunAndBlendsAsConfigured)
{
    struct Case {
        const char* what;
        const char* config;
        Vector3 ambient, sun;
        float background;
        int minRed, maxRed, minBlue, maxBlue;
    };
    // The sprite is opaque white, so the colour is the light (times the fade, about 0.96 at the
    // drawing time). Over a grey background the default blend screens (src + dst (1 - src)) and
    // the pure additive blend adds.
    const Case cases[] = {
        {"sun only", "", Vector3(0, 0, 0), Vector3(1, 0, 0), 0.0f, 140, 255, 0, 5},
        {"ambient only", "", Vector3(0, 0, 1), Vector3(0, 0, 0), 0.0f, 0, 5, 200, 255},
        {"screen blend", "", Vector3(0.4, 0.4, 0.4), Vector3(0, 0, 0), 0.5f, 170, 180, 170, 180},
        {"additive blend", "particles-pure-additive-blend = yes\n", Vector3(0.4, 0.4, 0.4),
         Vector3(0, 0, 0), 0.5f, 220, 232, 220, 232},
    };
    for (const Case& c : cases) {
        WavoraTest::LogCapture log;
        ParticleScene scene(GetParam(), c.config);
        REQUIRE_SCENE(scene);
        ParticleSystemOpenGL* system = scene.InitializedSystem(1);
        ASSERT_TRUE(scene.initializeOk) << log.Text();
        scene.env->SetAmbientLight(c.ambient);
        scene.env->SetDirectionalLight(Vector3(0, 1, 0), c.sun); // the sun ahead of the camera
        const Vector3 up(0, 0, 1), origin(0, 0, 0);
        system->Emit(2.0, &up, 0.0f, 10.0f, 0.0f, &origin, 0.0f, 2.0f, 0.0f);
        scene.gl->Clear(c.background, c.background, c.background, 1.0f);
        ASSERT_TRUE(system->Draw(2.3));

        double px = 0, py = 0;
        const double age = 0.3;
        ASSERT_TRUE(ProjectToPixel(*scene.env, Vector3(0, 0, 10 * age - 0.5 * 9.81 * age * age), px, py));
        const std::array<unsigned char, 4> pixel =
            scene.gl->ReadPixel(static_cast<int>(px), static_cast<int>(py));
        EXPECT_GE(pixel[0], c.minRed) << c.what;
        EXPECT_LE(pixel[0], c.maxRed) << c.what;
        EXPECT_GE(pixel[2], c.minBlue) << c.what;
        EXPECT_LE(pixel[2], c.maxBlue) << c.what;
        EXPECT_EQ(0, GLErrorLines(log)) << log.Text();
    }
}

TEST_P(ParticleSystemOpenGLTest, ANewProgramReplacesTheOldOneForDrawing)
{
    WavoraTest::LogCapture log;
    ParticleScene scene(GetParam(), "");
    REQUIRE_SCENE(scene);
    ParticleSystemOpenGL* system = scene.InitializedSystem(4);
    ASSERT_TRUE(scene.initializeOk);
    const Vector3 up(0, 0, 1), origin(0, 0, 0);
    system->Emit(2.0, &up, 0.0f, 10.0f, 0.0f, &origin, 0.0f, 2.0f, 0.0f);

    // A second program that paints the spray pure green.
    std::string fragment = ReadStagedResource("particle-frag.glsl");
    const std::string product = "* particleColor;";
    const std::size_t at = fragment.find(product);
    ASSERT_NE(std::string::npos, at);
    fragment.replace(at, product.size(), "* particleColor * vec4(0.0, 1.0, 0.0, 1.0);");
    std::string buildLog;
    const GLuint green = BuildProgram(scene.header, ReadStagedResource("particle.glsl"), fragment, buildLog);
    ASSERT_NE(0u, green) << buildLog;

    glDeleteProgram(scene.program); // the old program is gone, as after a shader reload
    scene.program = 0;
    EXPECT_TRUE(system->SetProgram(green));
    EXPECT_EQ(green, system->GetProgram());
    scene.gl->Clear();
    EXPECT_TRUE(system->Draw(2.4));
    const Brightness b = Measure(scene.gl->ReadPixels());
    ASSERT_GT(b.count, 0);
    const std::array<unsigned char, 4> pixel = scene.gl->ReadPixel(static_cast<int>(b.x), static_cast<int>(b.y));
    EXPECT_EQ(0, pixel[0]);
    EXPECT_GT(pixel[1], 100);

    EXPECT_FALSE(system->SetProgram(0));
    EXPECT_FALSE(system->Draw(2.4)) << "no program, no drawing";
    EXPECT_EQ(0, GLErrorLines(log)) << log.Text();
    glDeleteProgram(green);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ParticleSystemOpenGLTest, ::testing::ValuesIn(kVariants),
                         VariantName);

} // namespace
