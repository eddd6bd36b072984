// The OpenGL projected grid: its generated shader header, programs and uniform tables, buffers,
// per-frame constants, patch program, render-state handling, reload and teardown. GL cases run on
// both a compatibility context (OPENGL_2, GLSL 120) and a core context (OPENGL_CORE_B, GLSL 150).
#include "ProjectedGridOpenGLTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "Configuration.h"
#include "GLFunctions.h"
#include "LogCapture.h"

using Wavora::ProjectedGridOpenGL;
using WavoraTest::GLTestContext;
using WavoraTest::LogCapture;

namespace {

typedef ProjectedGridOpenGL::UserShaderList UserShaders;

const float kSky[3] = {0.2f, 0.4f, 0.8f};

// ---------------------------------------------------------------------------------------------
// Without a context.

TEST(ProjectedGridOpenGLHeader, IsBuiltFromTheRendererTheSwitchesAndTheCounts)
{
    struct Case {
        const char* label;
        Wavora::Renderer renderer;
        bool propellerWash, kelvin, breaking, hdr;
        int units, kelvinWakes, circularWaves, propWashes;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"OpenGL 2 with HDR and breaking waves", Wavora::OPENGL_2, false, true, true, true, 32, 25,
         25, 25,
         {"#version 120\n", "#define KELVIN_WAKES\n", "#define BREAKING_WAVES\n", "#define HDR\n",
          "#define MAX_KELVIN_WAKES 25\n", "#define MAX_CIRCULAR_WAVES 25\n",
          "#define MAX_PROP_WASHES 25\n"}},
        {"core renderer, every switch", Wavora::OPENGL_CORE_B, true, true, true, false, 16, 25,
         25, 25,
         {"#version 150\n#define OPENGL32\n", "#define PROPELLER_WASH\n", "#define KELVIN_WAKES\n",
          "#define BREAKING_WAVES\n", "#define MAX_KELVIN_WAKES 25\n",
          "#define MAX_CIRCULAR_WAVES 25\n", "#define MAX_PROP_WASHES 25\n"}},
        {"eight texture units leave the Kelvin wakes out", Wavora::OPENGL_CORE_C, false, true,
         false, false, 8, 25, 25, 25,
         {"#version 150\n#define OPENGL32\n", "#define MAX_KELVIN_WAKES 25\n",
          "#define MAX_CIRCULAR_WAVES 25\n", "#define MAX_PROP_WASHES 25\n"}},
        {"the counts go in as given", Wavora::OPENGL_CORE_A, false, false, false, false, 32, 10,
         25, 25,
         {"#version 150\n#define OPENGL32\n", "#define MAX_KELVIN_WAKES 10\n",
          "#define MAX_CIRCULAR_WAVES 25\n", "#define MAX_PROP_WASHES 25\n"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectedGridOpenGL::BuildShaderHeader(c.renderer, c.propellerWash, c.kelvin,
                                                         c.breaking, c.hdr, c.units, c.kelvinWakes,
                                                         c.circularWaves, c.propWashes),
                  c.expected)
            << c.label;
    }
}

TEST(ProjectedGridOpenGLStrip, CountsAreRefusedOutsideTwoTo32768)
{
    EXPECT_EQ(ProjectedGridOpenGL::StripIndexCount(2), 6);
    EXPECT_EQ(ProjectedGridOpenGL::StripIndexCount(3), 16);
    EXPECT_EQ(ProjectedGridOpenGL::StripIndexCount(512), 524286);
    EXPECT_EQ(ProjectedGridOpenGL::StripIndexCount(32768), 2147483646LL);
    for (long long n : {-5LL, 0LL, 1LL, 32769LL, 65536LL, 4294967296LL}) {
        EXPECT_EQ(ProjectedGridOpenGL::StripIndexCount(n), -1) << n;
    }
}

TEST(ProjectedGridOpenGLConstruction, StartsWithNoGLObjectsAndEveryLocationUnset)
{
    UserShaders shaders;
    shaders.push_back(17u);
    shaders.push_back(23u);
    ProjectedGridOpenGL grid(true, shaders);
    for (int u = 0; u < ProjectedGridOpenGL::UNIFORM_COUNT; ++u) {
        EXPECT_EQ(grid.GetGridUniformLocation(u), -1) << ProjectedGridOpenGL::GetUniformName(u);
        EXPECT_EQ(grid.GetPatchUniformLocation(u), -1) << ProjectedGridOpenGL::GetUniformName(u);
    }
    EXPECT_EQ(grid.GetGridVertexAttribute(), -1);
    EXPECT_EQ(grid.GetPatchVertexAttribute(), -1);
    EXPECT_EQ(grid.GetShader(), nullptr);
    EXPECT_EQ(grid.GetPatchShader(), nullptr);
    EXPECT_EQ(grid.GetGridVertexBuffer(), 0u);
    EXPECT_EQ(grid.GetPlaceholderTexture(), 0u);
    EXPECT_EQ(grid.GetUserShaders(), shaders);
    EXPECT_TRUE(grid.GetBreakingWaves());
    EXPECT_STREQ(ProjectedGridOpenGL::GetUniformName(ProjectedGridOpenGL::U_MODEL_MATRIX),
                 "modelMatrix");
    EXPECT_EQ(ProjectedGridOpenGL::GetUniformName(ProjectedGridOpenGL::UNIFORM_COUNT), nullptr);
    // Without an environment nothing is built or bound.
    EXPECT_FALSE(grid.Initialize(nullptr, Wavora::FFT_PHILLIPS, 64));
    EXPECT_FALSE(grid.SetDefaultState());
    EXPECT_FALSE(grid.SetShaderConstants(true));
    EXPECT_FALSE(grid.LoadShaders());
}

// ---------------------------------------------------------------------------------------------
// With a context.

struct Frame {
    int seaPixels = 0;
    std::vector<unsigned char> pixels;
};

class GridOnContext : public ::testing::TestWithParam<Wavora::Renderer> {
protected:
    void SetUp() override
    {
        gl = GLTestContext::Acquire(GridTest::ProfileFor(GetParam()), 96, 64);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    }
    void TearDown() override
    {
        delete grid;
        grid = nullptr;
        delete parts.wakes;
        parts = GridTest::Components();
        delete scene;
        scene = nullptr;
        if (gl) {
            glUseProgram(0);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            gl->BindFramebuffer();
        }
    }

    bool Core() const { return GridTest::IsCore(GetParam()); }

    // A scene, and a grid initialised on it.
    void Build(Wavora::WaterModelType type, Wavora::CoordinateSystem coordinates,
               const std::string& config = "", bool breaking = false, int resolution = 64,
               const std::vector<std::pair<std::string, std::string> >& files = {})
    {
        GridTest::Scene::Options options;
        options.renderer = GetParam();
        options.coordinates = coordinates;
        options.config = config;
        options.files = files;
        scene = new GridTest::Scene(options);
        ASSERT_EQ(scene->initializeResult, 0);
        grid = new ProjectedGridOpenGL(breaking, UserShaders());
        ASSERT_TRUE(grid->Initialize(scene->environment, type, resolution)) << log.Text();
    }

    Wavora::Environment* Env() { return scene->environment; }

    // Attaches the stand-in components.
    void Attach(bool gerstner)
    {
        const Wavora::Vector3 up = Env()->GetCoordinateSystem() == Wavora::FLAT_Y_UP
                                       ? Wavora::Vector3(0.0, 1.0, 0.0)
                                       : Wavora::Vector3(0.0, 0.0, 1.0);
        parts = GridTest::Attach(*grid, Env(), gerstner, up);
    }

    // A flat z-up camera at the height, looking along +y and down by the pitch (degrees).
    void LookFrom(double height, double pitchDegrees = 35.0, double x = 0.0)
    {
        const double pitch = pitchDegrees * 3.14159265358979 / 180.0;
        const Wavora::Vector3 eye(x, 0.0, height);
        const Wavora::Vector3 target = eye + Wavora::Vector3(0.0, std::cos(pitch), -std::sin(pitch));
        GridTest::SetView(Env(), GridTest::LookAt(eye, target, Wavora::Vector3(0.0, 0.0, 1.0)),
                          GridTest::Perspective(60.0, 1.5, 0.5, 20000.0));
    }

    // One ocean frame as the Ocean draws it.
    Frame DrawFrame(bool pushAndDefault = true)
    {
        gl->Clear(kSky[0], kSky[1], kSky[2], 1.0f);
        grid->UpdateBasis();
        if (pushAndDefault) {
            EXPECT_TRUE(grid->PushState());
            EXPECT_TRUE(grid->SetDefaultState());
        }
        grid->Draw(1.0, true, true);
        if (pushAndDefault) {
            EXPECT_TRUE(grid->PopState());
        }
        gl->BindFramebuffer();
        Frame frame;
        frame.pixels = gl->ReadPixels();
        for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
            const unsigned char* p = &frame.pixels[i];
            if (std::abs(p[0] - 51) > 2 || std::abs(p[1] - 102) > 2 || std::abs(p[2] - 204) > 2) {
                ++frame.seaPixels;
            }
        }
        return frame;
    }

    GLuint GridProgram() { return GridTest::ProgramOf(grid->GetShader()); }
    GLuint PatchProgram() { return GridTest::ProgramOf(grid->GetPatchShader()); }

    GLTestContext* gl = nullptr;
    LogCapture log;
    GridTest::Scene* scene = nullptr;
    ProjectedGridOpenGL* grid = nullptr;
    GridTest::Components parts;
};

std::string RendererName(const ::testing::TestParamInfo<Wavora::Renderer>& param)
{
    return param.param == Wavora::OPENGL_2 ? "Compatibility" : "Core";
}

// --- programs and uniform tables ------------------------------------------------------------

TEST_P(GridOnContext, FFTBuildsTheGridAndPatchProgramsAndLooksTheirUniformsUp)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP);
    EXPECT_FALSE(log.Contains("GLSL error")) << log.Text();
    ASSERT_NE(GridProgram(), 0u);
    ASSERT_NE(PatchProgram(), 0u);
    EXPECT_NE(GridProgram(), PatchProgram());
    EXPECT_TRUE(glIsProgram(GridProgram()));
    EXPECT_NE(grid->GetPlaceholderTexture(), 0u);
    EXPECT_NE(grid->GetGridVertexBuffer(), 0u);
    EXPECT_NE(grid->GetGridIndexBuffer(), 0u);

    // Every uniform a flat grid uses resolves, in the grid program and (plus "modelMatrix", less
    // the projector's) in the patch program; the curved-world ones do not exist here.
    typedef ProjectedGridOpenGL G;
    for (int u : {G::U_INV_MODELVIEW_PROJ, G::U_GRID_SCALE, G::U_GRID_SIZE, G::U_ANTI_ALIASING}) {
        EXPECT_NE(grid->GetGridUniformLocation(u), -1) << G::GetUniformName(u);
    }
    for (int u : {G::U_PLANE, G::U_BASIS, G::U_INV_BASIS, G::U_CAMERA_POS, G::U_FOG_COLOR,
                  G::U_FOG_DENSITY, G::U_FOG_DENSITY_BELOW, G::U_CUBE_MAP_MATRIX,
                  G::U_PLANAR_REFLECTION_MAP_MATRIX, G::U_FLOOR_PLANE_POINT,
                  G::U_FLOOR_PLANE_NORMAL, G::U_PLANAR_HEIGHT, G::U_HAS_HEIGHT_MAP,
                  G::U_HEIGHT_MAP, G::U_HEIGHT_MAP_MATRIX, G::U_SEA_LEVEL,
                  G::U_PLANAR_REFLECTION_BLEND, G::U_MODELVIEW, G::U_PROJECTION,
                  G::U_DEPTH_OFFSET}) {
        EXPECT_NE(grid->GetGridUniformLocation(u), -1) << G::GetUniformName(u);
        EXPECT_NE(grid->GetPatchUniformLocation(u), -1) << G::GetUniformName(u);
        EXPECT_EQ(grid->GetGridUniformLocation(u),
                  glGetUniformLocation(GridProgram(), G::GetUniformName(u)));
    }
    EXPECT_NE(grid->GetPatchUniformLocation(G::U_MODEL_MATRIX), -1);
    EXPECT_EQ(grid->GetGridUniformLocation(G::U_MODEL_MATRIX), -1);
    for (int u : {G::U_RADII, G::U_ONE_OVER_RADII, G::U_NORTH_POLE, G::U_REFERENCE_LOCATION}) {
        EXPECT_EQ(grid->GetGridUniformLocation(u), -1) << G::GetUniformName(u);
    }
    // Breaking waves were not asked for: their constants are not looked up.
    EXPECT_EQ(grid->GetGridUniformLocation(G::U_KEXP), -1);

    if (Core()) {
        EXPECT_NE(grid->GetGridVertexAttribute(), -1);
        EXPECT_NE(grid->GetPatchVertexAttribute(), -1);
    } else {
        EXPECT_EQ(grid->GetGridVertexAttribute(), -1);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GridOnContext, GerstnerHasNoPatchProgramAndEllipsoidFrameUniformsResolve)
{
    Build(Wavora::GERSTNER, Wavora::SPHERE_Z_UP);
    EXPECT_NE(GridProgram(), 0u);
    EXPECT_EQ(grid->GetPatchShader(), nullptr);
    EXPECT_EQ(grid->GetPatchVertexShader(), 0u);
    typedef ProjectedGridOpenGL G;
    for (int u = 0; u < G::UNIFORM_COUNT; ++u) {
        EXPECT_EQ(grid->GetPatchUniformLocation(u), -1) << G::GetUniformName(u);
    }
    for (int u : {G::U_RADII, G::U_ONE_OVER_RADII, G::U_NORTH_POLE, G::U_NORTH, G::U_EAST,
                  G::U_REFERENCE_LOCATION, G::U_PLANAR_ADJUST}) {
        EXPECT_NE(grid->GetGridUniformLocation(u), -1) << G::GetUniformName(u);
    }
    // Binding the patch shader of a Gerstner ocean binds no program and uploads nothing.
    Attach(true);
    LookFrom(20.0);
    EXPECT_TRUE(grid->SetPatchShader(0.5, 12, 0, false, nullptr, true));
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(parts.water->patchCalls, 0);
    EXPECT_TRUE(grid->UnsetPatchShader());
}

TEST_P(GridOnContext, BreakingWavesKeepTheirConstantsWhenTheShadersHaveThem)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP, "", true);
    typedef ProjectedGridOpenGL G;
    EXPECT_TRUE(grid->GetBreakingWaves());
    for (int u = G::U_KEXP; u <= G::U_STEEPNESS_VARIANCE; ++u) {
        EXPECT_NE(grid->GetGridUniformLocation(u), -1) << G::GetUniformName(u);
        EXPECT_NE(grid->GetPatchUniformLocation(u), -1) << G::GetUniformName(u);
    }
    Wavora::BreakingWavesParameters b;
    b.wavelength = 40.0f;
    b.wavelengthVariance = 2.0f;
    b.direction = Wavora::Vector3(0.0, 1.0, 0.0);
    b.amplitude = 1.5f;
    b.surgeDepth = 6.0f;
    b.steepnessVariance = 0.25f;
    Env()->SetBreakingWavesParameters(b);
    LookFrom(10.0);
    ASSERT_TRUE(grid->SetShaderConstants(true));
    const Wavora::BreakingWavesParameters& stored = Env()->GetBreakingWavesParameters();
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(GridProgram(), "kexp", 1)[0], stored.kexp);
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(GridProgram(), "breakerPhaseConstant", 1)[0],
                    stored.phaseConstant);
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(GridProgram(), "breakerAmplitude", 1)[0], 1.5f);
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(GridProgram(), "surgeDepth", 1)[0], 6.0f);
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(GridProgram(), "steepnessVariance", 1)[0], 0.25f);
    EXPECT_EQ(GridTest::UniformFloats(GridProgram(), "breakerDirection", 3),
              (std::vector<float>{0.0f, 1.0f, 0.0f}));
}

TEST_P(GridOnContext, AShaderWithoutABreakingConstantTurnsBreakingWavesOffForGood)
{
    // A grid vertex shader that declares every breaking constant but "steepnessVariance".
    std::string source = GridTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) +
                                            "projgrid-flat-fft.glsl");
    const std::string declaration = "uniform float steepnessVariance;";
    const std::size_t at = source.find(declaration);
    ASSERT_NE(at, std::string::npos);
    source.replace(at, declaration.size(), "const float steepnessVariance = 0.0;");
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP, "", true, 64,
          {{"projgrid-flat-fft.glsl", source}});
    EXPECT_FALSE(grid->GetBreakingWaves());
    typedef ProjectedGridOpenGL G;
    for (int u = G::U_KEXP; u <= G::U_STEEPNESS_VARIANCE; ++u) {
        EXPECT_EQ(grid->GetGridUniformLocation(u), -1) << G::GetUniformName(u);
        EXPECT_EQ(grid->GetPatchUniformLocation(u), -1) << G::GetUniformName(u);
    }
    // Rebuilt shaders no longer get the BREAKING_WAVES define: the patch program, whose file
    // still has the constants, loses them too.
    ASSERT_TRUE(grid->ReloadShaders(UserShaders()));
    EXPECT_EQ(glGetUniformLocation(PatchProgram(), "kexp"), -1);
    EXPECT_FALSE(grid->GetBreakingWaves());
}

TEST_P(GridOnContext, AShaderThatDoesNotCompileLeavesItsProgramUnbuiltAndNothingDrawn)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP, "", false, 64,
          {{"ocean-frag-flat-fft.glsl", "void main() { this is not GLSL }\n"}});
    EXPECT_TRUE(log.Contains("GLSL error detected in projected grid!")) << log.Text();
    EXPECT_GE(log.Lines().size(), 2u) << "the compiler's log follows the message";
    EXPECT_EQ(grid->GetShader(), nullptr);
    EXPECT_NE(grid->GetPatchShader(), nullptr);
    for (int u = 0; u < ProjectedGridOpenGL::UNIFORM_COUNT; ++u) {
        EXPECT_EQ(grid->GetGridUniformLocation(u), -1);
    }
    Attach(false);
    LookFrom(10.0);
    // No grid program: nothing is drawn, not even unshaded geometry.
    EXPECT_EQ(DrawFrame().seaPixels, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GridOnContext, WithoutTheLibrarysEntryPointsInitializeFailsWithItsMessage)
{
    GridTest::Scene::Options options;
    options.renderer = GetParam();
    scene = new GridTest::Scene(options);
    ASSERT_EQ(scene->initializeResult, 0);
    Wavora::ResetGLFunctions();
    grid = new ProjectedGridOpenGL(false, UserShaders());
    EXPECT_FALSE(grid->Initialize(Env(), Wavora::FFT_JONSWAP, 16));
    Wavora::LoadGLFunctions();
    EXPECT_TRUE(log.Contains("OpenGL 2.0 capabilities not present on this system."));
}

// --- buffers ----------------------------------------------------------------------------------

std::vector<float> BufferFloats(GLuint buffer, std::size_t count)
{
    std::vector<float> values(count, -1.0f);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(float)),
                       values.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return values;
}

std::vector<unsigned int> BufferIndices(GLuint buffer, std::size_t count)
{
    std::vector<unsigned int> values(count, 0xFFFFFFFFu);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(unsigned int)),
                       values.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return values;
}

GLint BufferSize(GLuint buffer)
{
    GLint size = -1;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size;
}

TEST_P(GridOnContext, GridBuffersHoldTheSquareAndOneStrip)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP, "", false, 2);
    EXPECT_EQ(grid->GetGridIndexCount(), 6);
    EXPECT_EQ(BufferSize(grid->GetGridVertexBuffer()), 32);
    EXPECT_EQ(BufferSize(grid->GetGridIndexBuffer()), 24);
    EXPECT_EQ(BufferFloats(grid->GetGridVertexBuffer(), 8),
              (std::vector<float>{-1, -1, -1, 1, 1, -1, 1, 1}));
    EXPECT_EQ(BufferIndices(grid->GetGridIndexBuffer(), 6),
              (std::vector<unsigned int>{0, 0, 2, 1, 3, 3}));

    // N = 3: two strips joined by degenerate triangles; the host's array-buffer binding survives.
    GLuint host = 0;
    glGenBuffers(1, &host);
    glBindBuffer(GL_ARRAY_BUFFER, host);
    ASSERT_TRUE(grid->CreateGridBuffers(3));
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), host);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &host);
    EXPECT_EQ(grid->GetGridIndexCount(), 16);
    EXPECT_EQ(BufferIndices(grid->GetGridIndexBuffer(), 16),
              (std::vector<unsigned int>{0, 0, 3, 1, 4, 2, 5, 5, 3, 3, 6, 4, 7, 5, 8, 8}));
    const std::vector<float> v = BufferFloats(grid->GetGridVertexBuffer(), 18);
    EXPECT_EQ(v[2 * 1], -1.0f);  // vertex 1 = (x of row 0, y of column 1)
    EXPECT_EQ(v[2 * 1 + 1], 0.0f);
    EXPECT_EQ(v[2 * 5], 0.0f);   // vertex 5 = (0, 1)
    EXPECT_EQ(v[2 * 5 + 1], 1.0f);
}

TEST_P(GridOnContext, GridSizesOutsideTheUsableRangeAreRefusedWithALogLine)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP, "", false, 8);
    for (int n : {1, 0, -3, 40000}) {
        log.Clear();
        EXPECT_FALSE(grid->CreateGridBuffers(n)) << n;
        EXPECT_TRUE(log.Contains("Projected grid resolution")) << n << log.Text();
        EXPECT_EQ(grid->GetGridVertexBuffer(), 0u);
        EXPECT_EQ(grid->GetGridIndexCount(), 0);
    }
    // And at initialisation the grid fails as a whole.
    ProjectedGridOpenGL small(false, UserShaders());
    EXPECT_FALSE(small.Initialize(Env(), Wavora::FFT_JONSWAP, 1));
}

TEST_P(GridOnContext, NearMeshRingsGrowWithTheCubeAndCloseTheCircle)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP,
          "use-mesh = true\nmesh-grid-resolution = 4\nmesh-size = 270\n");
    ASSERT_NE(grid->GetMeshVertexBuffer(), 0u);
    EXPECT_EQ(grid->GetMeshIndexCount(), 30);
    EXPECT_EQ(BufferSize(grid->GetMeshVertexBuffer()), 16 * 16);
    const std::vector<float> v = BufferFloats(grid->GetMeshVertexBuffer(), 64);
    // Ring i has radius (i / 3)^3 * 270; spoke 0 points north, the last spoke repeats it.
    for (int ring = 0; ring < 4; ++ring) {
        const float r = std::pow(static_cast<float>(ring) / 3.0f, 3.0f) * 270.0f;
        const float* first = &v[(ring * 4 + 0) * 4];
        const float* last = &v[(ring * 4 + 3) * 4];
        EXPECT_NEAR(first[0], 0.0f, 1e-4f);
        EXPECT_NEAR(first[1], r, r * 1e-5f + 1e-6f);
        EXPECT_NEAR(last[0], first[0], 1e-3f);
        EXPECT_NEAR(last[1], first[1], 1e-3f);
        EXPECT_EQ(first[2], 0.0f);  // flat: no drop
        EXPECT_EQ(first[3], 1.0f);
    }
    // Spoke 1 of ring 3 lies a third of a turn east of north.
    EXPECT_NEAR(v[(12 + 1) * 4 + 0], 270.0f * std::sin(2.0943951f), 1e-2f);
    // A mesh size refused like the grid's.
    ProjectedGridOpenGL tooSmall(false, UserShaders());
    Wavora::Configuration::Set("mesh-grid-resolution", "1");
    log.Clear();
    EXPECT_FALSE(tooSmall.Initialize(Env(), Wavora::FFT_JONSWAP, 8));
    EXPECT_TRUE(log.Contains("Near mesh resolution")) << log.Text();
}

TEST_P(GridOnContext, NearMeshDropsWithTheCurvatureOnCurvedWorlds)
{
    Build(Wavora::FFT_JONSWAP, Wavora::SPHERE_Z_UP,
          "use-mesh = true\nmesh-grid-resolution = 3\nmesh-size = 20000\n");
    const std::vector<float> v = BufferFloats(grid->GetMeshVertexBuffer(), 36);
    const double radius = 6371009.0;
    const double r = 20000.0;
    EXPECT_NEAR(-v[(2 * 3) * 4 + 2], std::sqrt(radius * radius + r * r) - radius, 1.0);
    EXPECT_EQ(v[2], 0.0f);
}

// --- constants --------------------------------------------------------------------------------

TEST_P(GridOnContext, FlatConstantsBelowTheWater)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP,
          "default-fog-color-above-r = 0.9\ndefault-fog-color-below-r = 0.1\n"
          "default-fog-color-below-g = 0.3\ndefault-fog-color-below-b = 0.4\n"
          "default-visibility-below = 50\ndefault-visibility-above = 2000\n");
    Env()->SetSeaLevel(1.0);
    LookFrom(-4.0, 10.0, 7.0);
    ASSERT_TRUE(grid->SetShaderConstants(false));
    const GLuint program = GridProgram();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program);

    EXPECT_EQ(GridTest::UniformFloats(program, "plane", 4),
              (std::vector<float>{0.0f, 0.0f, 1.0f, -5.0f}));
    EXPECT_EQ(GridTest::UniformFloats(program, "fogColor", 3),
              (std::vector<float>{0.1f, 0.3f, 0.4f}));
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(program, "fogDensity", 1)[0], 3.912f / 50.0f);
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(program, "fogDensityBelow", 1)[0], 3.912f / 50.0f);
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(program, "seaLevel", 1)[0], 1.0f);
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(program, "gridSize", 1)[0], 64.0f);
    EXPECT_EQ(GridTest::UniformFloats(program, "cameraPos", 3),
              (std::vector<float>{7.0f, 0.0f, -4.0f}));

    // invModelviewProj undoes the camera's rotation and the projection.
    Wavora::Matrix4 rotation = Env()->GetCameraMatrix();
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0;
    const Wavora::Matrix4 viewProjection = rotation * Env()->GetProjectionMatrix();
    const std::vector<float> inverse = GridTest::UniformFloats(program, "invModelviewProj", 16);
    Wavora::Matrix4 product = viewProjection * Wavora::Matrix4(std::vector<double>(
                                                   inverse.begin(), inverse.end()).data());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-4) << i;
    const std::vector<float> modelview = GridTest::UniformFloats(program, "modelview", 16);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(modelview[i], static_cast<float>(rotation.m[i]));

    // Above the water the above-water fog applies.
    ASSERT_TRUE(grid->SetShaderConstants(true));
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(program, "fogDensity", 1)[0], 3.912f / 2000.0f);
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(program, "fogColor", 1)[0], 0.9f);

    // No height map: the placeholder sits on unit 5, which stays active.
    EXPECT_EQ(GridTest::UniformInt(program, "hasHeightMap"), 0);
    EXPECT_EQ(GridTest::UniformInt(program, "heightMap"), 5);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE5);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), grid->GetPlaceholderTexture());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GridOnContext, AHeightMapIsBoundOnUnitFiveAndClampedToItsEdge)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Y_UP);
    GLuint map = 0;
    glGenTextures(1, &map);
    glBindTexture(GL_TEXTURE_2D, map);
    const float heights[4] = {-10.0f, -12.0f, -8.0f, -9.0f};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, 2, 2, 0, GL_RED, GL_FLOAT, heights);
    const Wavora::Matrix4 worldToMap(0.001, 0, 0, 0, 0, 0, 0, 0, 0, 0.001, 0, 0, 0.5, 0.5, 0, 1);
    Env()->SetHeightMap(Wavora::TextureHandleFromGLName(map), worldToMap);
    GridTest::SetView(Env(), GridTest::LookAt(Wavora::Vector3(0, 10, 0), Wavora::Vector3(0, 0, -20),
                                              Wavora::Vector3(0, 1, 0)),
                      GridTest::Perspective(60.0, 1.5, 0.5, 5000.0));
    ASSERT_TRUE(grid->SetShaderConstants(true));
    EXPECT_EQ(GridTest::UniformInt(GridProgram(), "hasHeightMap"), 1);
    const std::vector<float> m = GridTest::UniformFloats(GridProgram(), "heightMapMatrix", 16);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], static_cast<float>(worldToMap.m[i]));
    glActiveTexture(GL_TEXTURE5);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), map);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    // The y-up plane: (0, 1, 0, camera height above the sea).
    EXPECT_EQ(GridTest::UniformFloats(GridProgram(), "plane", 4),
              (std::vector<float>{0.0f, 1.0f, 0.0f, 10.0f}));
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &map);
}

TEST_P(GridOnContext, CurvedWorldFrameAndTangentPlane)
{
    Build(Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP);
    const double e = 6378137.0;
    const double p = 6356752.3142;
    Env()->SetSeaLevel(0.0);
    struct Case {
        const char* label;
        Wavora::Vector3 eye;
        bool aboveWater;
        float planeW;
    };
    const Case cases[] = {
        {"100 above", Wavora::Vector3(e + 100.0, 0.0, 0.0), true, 100.0f},
        {"100 below", Wavora::Vector3(e - 100.0, 0.0, 0.0), false, -100.0f},
        // Within 0.1 of the sea level the side comes from the camera's test against the waves.
        {"0.05 above, above the waves", Wavora::Vector3(e + 0.05, 0.0, 0.0), true, 0.1f},
        {"0.05 above, in a crest", Wavora::Vector3(e + 0.05, 0.0, 0.0), false, -0.1f},
        {"0.05 below, in a trough", Wavora::Vector3(e - 0.05, 0.0, 0.0), true, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GridTest::SetView(Env(), GridTest::LookAt(c.eye, c.eye + Wavora::Vector3(0, 100, 10),
                                                  Wavora::Vector3(1, 0, 0)),
                          GridTest::Perspective(60.0, 1.5, 0.5, 5000.0));
        grid->UpdateBasis();
        ASSERT_TRUE(grid->SetShaderConstants(c.aboveWater));
        const std::vector<float> plane = GridTest::UniformFloats(GridProgram(), "plane", 4);
        EXPECT_NEAR(plane[0], 1.0f, 1e-6f);
        EXPECT_NEAR(plane[1], 0.0f, 1e-6f);
        EXPECT_NEAR(plane[3], c.planeW, 1e-3f);
    }
    EXPECT_EQ(GridTest::UniformFloats(GridProgram(), "radii", 3),
              (std::vector<float>{static_cast<float>(e), static_cast<float>(e),
                                  static_cast<float>(p)}));
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(GridProgram(), "oneOverRadii", 3)[2],
                    1.0f / static_cast<float>(p));
    EXPECT_EQ(GridTest::UniformFloats(GridProgram(), "east", 3),
              (std::vector<float>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(GridTest::UniformFloats(GridProgram(), "north", 3),
              (std::vector<float>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(GridTest::UniformFloats(GridProgram(), "northPole", 3),
              (std::vector<float>{0.0f, 0.0f, 1.0f}));

    // The reference location keeps the sign of the camera coordinate.
    const Wavora::Vector3 west(-60000.0, 0.0, p * std::sqrt(1.0 - (60000.0 / e) * (60000.0 / e)));
    GridTest::SetView(Env(), GridTest::LookAt(west * 1.00001, west, Wavora::Vector3(0, 1, 0)),
                      GridTest::Perspective(60.0, 1.5, 0.5, 5000.0));
    grid->UpdateBasis();
    ASSERT_TRUE(grid->SetShaderConstants(true));
    EXPECT_NEAR(GridTest::UniformFloats(GridProgram(), "referenceLocation", 3)[0], -10000.6f, 1.0f);
}

// --- the patch program ------------------------------------------------------------------------

TEST_P(GridOnContext, PatchShaderBindsUploadsAndUnbinds)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP);
    Env()->SetSeaLevel(2.0);
    LookFrom(2.0, 20.0);

    // Before the components are attached the program is bound and nothing else happens.
    EXPECT_TRUE(grid->SetPatchShader(1.0, 16, 0, false, nullptr, true));
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), PatchProgram());
    EXPECT_TRUE(grid->UnsetPatchShader());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    Attach(false);
    // The host's geometry: a vertex array and buffer of three doubles per position on core.
    GLuint vao = 0, buffer = 0;
    if (Core()) {
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
    }
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
    const Wavora::Matrix4 model(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -1, 2, 1);
    ASSERT_TRUE(grid->SetPatchShader(1.0, 32, 8, true, &model, true));
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), PatchProgram());
    EXPECT_EQ(parts.water->patchCalls, 1);
    EXPECT_EQ(parts.lighting->patchCalls, 1);
    EXPECT_EQ(parts.wakes->patchCalls, 1);
    const std::vector<float> m = GridTest::UniformFloats(PatchProgram(), "modelMatrix", 16);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], static_cast<float>(model.m[i]));
    // The camera sits exactly at the sea level: the plane is nudged off it.
    EXPECT_EQ(GridTest::UniformFloats(PatchProgram(), "plane", 4),
              (std::vector<float>{0.0f, 0.0f, 1.0f, -2.1f}));
    // The flat patch keeps the camera's translation.
    EXPECT_FLOAT_EQ(GridTest::UniformFloats(PatchProgram(), "modelview", 16)[14],
                    static_cast<float>(Env()->GetCameraMatrix().m[14]));
    if (Core()) {
        const GLuint attribute = static_cast<GLuint>(grid->GetPatchVertexAttribute());
        GLint type = 0, stride = 0, enabled = 0, size = 0;
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        EXPECT_EQ(type, GL_DOUBLE);
        EXPECT_EQ(stride, 32);
        EXPECT_EQ(enabled, 1);
        EXPECT_EQ(size, 3);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(attribute, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer), 8u);
    }
    GLboolean blend = GL_FALSE;
    glGetBooleanv(GL_BLEND, &blend);
    EXPECT_TRUE(blend);

    // A camera off the sea level gets the plain plane.
    LookFrom(7.0, 20.0);
    ASSERT_TRUE(grid->SetPatchShader(1.0, 32, 8, true, &model, true));
    EXPECT_EQ(GridTest::UniformFloats(PatchProgram(), "plane", 4),
              (std::vector<float>{0.0f, 0.0f, 1.0f, -2.0f}));
    EXPECT_TRUE(grid->UnsetPatchShader());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (Core()) {
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vao);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}

// --- drawing ----------------------------------------------------------------------------------

TEST_P(GridOnContext, DrawsOnlyWithEveryComponentAndEveryUploadAccepted)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP);
    LookFrom(10.0);
    EXPECT_EQ(DrawFrame().seaPixels, 0) << "drawn without components";

    Attach(false);
    parts.wakes->fail = true;
    EXPECT_EQ(DrawFrame().seaPixels, 0) << "drawn after a refused upload";
    EXPECT_EQ(parts.wakes->calls, 1);
    EXPECT_EQ(parts.water->calls, 0) << "uploads go on after a refusal";

    parts.wakes->fail = false;
    const Frame frame = DrawFrame();
    EXPECT_EQ(frame.seaPixels, 96 * 64) << "looking down, the sea fills the view";
    EXPECT_EQ(parts.water->calls, 1);
    EXPECT_EQ(parts.lighting->calls, 1);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GridOnContext, DepthIsWrittenOnlyWhenAsked)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP);
    Attach(false);
    LookFrom(10.0);
    for (bool depthWrite : {false, true}) {
        gl->Clear(kSky[0], kSky[1], kSky[2], 1.0f);
        grid->PushState();
        grid->SetDefaultState();
        grid->Draw(1.0, depthWrite, true);
        grid->PopState();
        gl->BindFramebuffer();
        float depth = 0.0f;
        glReadPixels(48, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        if (depthWrite) {
            EXPECT_LT(depth, 1.0f);
        } else {
            EXPECT_EQ(depth, 1.0f);
        }
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_TRUE(mask);
    }
}

TEST_P(GridOnContext, NearMeshDrawsAfterAGridFrameAndNeedsThePatchProgram)
{
    const std::string config =
        "use-mesh = true\nmesh-grid-resolution = 48\nmesh-size = 3000\nmesh-switch-altitude = 50\n";
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP, config);
    Attach(false);
    // High up the grid draws (and leaves the front face clockwise on a core context).
    LookFrom(200.0);
    EXPECT_GT(DrawFrame(!Core()).seaPixels, 96 * 64 / 2);
    EXPECT_EQ(parts.water->patchCalls, 0);
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    if (Core()) {
        EXPECT_EQ(front, GL_CW);
    }
    // Low down the near mesh replaces it, shaded by the patch program.
    LookFrom(10.0);
    const Frame mesh = DrawFrame(!Core());
    EXPECT_EQ(parts.water->patchCalls, 1);
    EXPECT_EQ(mesh.seaPixels, 96 * 64);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
}

TEST_P(GridOnContext, WithoutAPatchProgramTheGridReplacesTheNearMesh)
{
    Build(Wavora::GERSTNER, Wavora::FLAT_Z_UP,
          "use-mesh = true\nmesh-grid-resolution = 16\nmesh-switch-altitude = 50\n");
    ASSERT_NE(grid->GetMeshVertexBuffer(), 0u);
    Attach(true);
    LookFrom(10.0);
    ASSERT_TRUE(grid->ShouldUseMesh());
    const Frame frame = DrawFrame();
    EXPECT_EQ(frame.seaPixels, 96 * 64);
    EXPECT_EQ(parts.water->calls, 1) << "the grid program was used";
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
}

// --- state ------------------------------------------------------------------------------------

// A small linked program standing for the host's.
GLuint HostProgram(bool core)
{
    const std::string version = core ? "#version 150\n" : "#version 120\n";
    const std::string vs = version + (core ? "in vec4 p; void main() { gl_Position = p; }\n"
                                           : "void main() { gl_Position = gl_Vertex; }\n");
    const std::string fs =
        version + (core ? "out vec4 c; void main() { c = vec4(1.0); }\n"
                        : "void main() { gl_FragColor = vec4(1.0); }\n");
    GLuint program = glCreateProgram();
    for (int i = 0; i < 2; ++i) {
        GLuint shader = glCreateShader(i == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = i == 0 ? vs.c_str() : fs.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// A snapshot of the state a host may have set.
std::map<std::string, std::vector<GLint> > Snapshot(bool compatibility)
{
    std::map<std::string, std::vector<GLint> > s;
    auto ints = [&s](const char* name, GLenum pname, int count) {
        std::vector<GLint> v(static_cast<std::size_t>(count), -7);
        glGetIntegerv(pname, v.data());
        s[name] = v;
    };
    auto enabled = [&s](const char* name, GLenum cap) { s[name] = {glIsEnabled(cap)}; };
    ints("program", GL_CURRENT_PROGRAM, 1);
    ints("active texture", GL_ACTIVE_TEXTURE, 1);
    ints("blend src", GL_BLEND_SRC_RGB, 1);
    ints("blend dst", GL_BLEND_DST_RGB, 1);
    ints("depth func", GL_DEPTH_FUNC, 1);
    ints("depth mask", GL_DEPTH_WRITEMASK, 1);
    ints("colour mask", GL_COLOR_WRITEMASK, 4);
    ints("front face", GL_FRONT_FACE, 1);
    ints("cull face mode", GL_CULL_FACE_MODE, 1);
    ints("scissor box", GL_SCISSOR_BOX, 4);
    ints("viewport", GL_VIEWPORT, 4);
    ints("array buffer", GL_ARRAY_BUFFER_BINDING, 1);
    enabled("blend", GL_BLEND);
    enabled("cull", GL_CULL_FACE);
    enabled("depth test", GL_DEPTH_TEST);
    enabled("scissor", GL_SCISSOR_TEST);
    enabled("dither", GL_DITHER);
    enabled("polygon offset fill", GL_POLYGON_OFFSET_FILL);
    if (compatibility) {
        ints("polygon mode", GL_POLYGON_MODE, 2);
        ints("element buffer", GL_ELEMENT_ARRAY_BUFFER_BINDING, 1);
        ints("attrib stack", GL_ATTRIB_STACK_DEPTH, 1);
        ints("client attrib stack", GL_CLIENT_ATTRIB_STACK_DEPTH, 1);
        enabled("lighting", GL_LIGHTING);
        enabled("vertex array", GL_VERTEX_ARRAY);
        enabled("clip plane 0", GL_CLIP_PLANE0);
        enabled("line smooth", GL_LINE_SMOOTH);
    }
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < 9; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        ints(("2D on unit " + std::to_string(unit)).c_str(), GL_TEXTURE_BINDING_2D, 1);
        ints(("cube on unit " + std::to_string(unit)).c_str(), GL_TEXTURE_BINDING_CUBE_MAP, 1);
    }
    glActiveTexture(static_cast<GLenum>(active));
    return s;
}

TEST_P(GridOnContext, PopStateBringsBackTheHostsState)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP);
    Attach(false);
    LookFrom(10.0);

    // A host state far from the defaults.
    const GLuint program = HostProgram(Core());
    GLuint textures[3] = {0, 0, 0};
    glGenTextures(3, textures);
    GLuint buffers[2] = {0, 0};
    glGenBuffers(2, buffers);
    glUseProgram(program);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_DST_COLOR);
    glDepthFunc(GL_GREATER);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glFrontFace(GL_CW);
    glEnable(GL_SCISSOR_TEST);
    glScissor(3, 4, 50, 40);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, textures[2]);
    glActiveTexture(GL_TEXTURE3);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    if (!Core()) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glEnable(GL_LIGHTING);
        glEnable(GL_CLIP_PLANE0);
        glEnableClientState(GL_VERTEX_ARRAY);
    }
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const auto before = Snapshot(!Core());

    if (Core()) {
        // The core renderers save nothing: push and pop leave everything as it is.
        EXPECT_TRUE(grid->PushState());
        EXPECT_TRUE(grid->PopState());
        EXPECT_EQ(grid->GetSavedProgramCount(), 0u);
        EXPECT_EQ(Snapshot(false), before);
    } else {
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_TRUE(grid->PushState());
            EXPECT_EQ(grid->GetSavedProgramCount(), 1u);
            EXPECT_TRUE(grid->SetDefaultState());
            grid->Draw(1.0, true, true);
            EXPECT_TRUE(grid->PopState());
            EXPECT_EQ(Snapshot(true), before) << "frame " << frame;
        }
        EXPECT_EQ(grid->GetSavedProgramCount(), 0u);
        EXPECT_GT(parts.water->calls, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_LIGHTING);
        glDisable(GL_CLIP_PLANE0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Put the context back for the following tests.
    glUseProgram(0);
    glDeleteProgram(program);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteTextures(3, textures);
    glDeleteBuffers(2, buffers);
}

TEST_P(GridOnContext, DefaultStateIsWhatTheOceanShadersExpect)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP);
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_SCISSOR_TEST);
    glFrontFace(GL_CW);
    glActiveTexture(GL_TEXTURE4);
    if (!Core()) {
        glEnable(GL_CLIP_PLANE0);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    ASSERT_TRUE(grid->SetDefaultState());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint front = 0, active = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    if (Core()) {
        // The core renderers leave the front face and the active unit alone.
        EXPECT_EQ(front, GL_CW);
        EXPECT_EQ(active, GL_TEXTURE4);
        GLint vao = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        EXPECT_EQ(vao, 0);
    } else {
        EXPECT_EQ(front, GL_CCW);
        EXPECT_EQ(active, GL_TEXTURE0);
        EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0));
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
        glActiveTexture(GL_TEXTURE4);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        glDisable(GL_LINE_SMOOTH);
    }
    glGetError();  // disabling fixed-function texturing on the highest units may be refused
    glFrontFace(GL_CCW);
    glActiveTexture(GL_TEXTURE0);
}

// --- reload and teardown ------------------------------------------------------------------------

// A host shader object with a function of its own.
GLuint HostShader(bool core)
{
    const std::string text = std::string(core ? "#version 150\n" : "#version 120\n") +
                             "float hostShade(float x) { return x * 0.5; }\n";
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLint AttachedCount(GLuint program)
{
    GLint count = -1;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
    return count;
}

TEST_P(GridOnContext, ReloadRelinksTheSameProgramsWithTheHostsShadersAndKeepsDrawing)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP);
    Attach(false);
    LookFrom(10.0);
    const GLuint gridBefore = GridProgram();
    const GLuint patchBefore = PatchProgram();
    const GLint planeBefore = grid->GetGridUniformLocation(ProjectedGridOpenGL::U_PLANE);
    EXPECT_EQ(AttachedCount(gridBefore), 3);
    const GLuint oldVertexShader = grid->GetGridVertexShader();

    const GLuint host = HostShader(Core());
    UserShaders shaders;
    shaders.push_back(host);
    ASSERT_TRUE(grid->ReloadShaders(shaders)) << log.Text();
    EXPECT_EQ(GridProgram(), gridBefore);
    EXPECT_EQ(PatchProgram(), patchBefore);
    EXPECT_EQ(AttachedCount(gridBefore), 4);
    EXPECT_EQ(AttachedCount(patchBefore), 4);
    EXPECT_FALSE(glIsShader(oldVertexShader) && oldVertexShader != grid->GetGridVertexShader());
    EXPECT_EQ(grid->GetGridUniformLocation(ProjectedGridOpenGL::U_PLANE), planeBefore);
    EXPECT_EQ(DrawFrame().seaPixels, 96 * 64);

    // An empty list takes the host's object out again.
    ASSERT_TRUE(grid->ReloadShaders(UserShaders()));
    EXPECT_EQ(AttachedCount(gridBefore), 3);
    EXPECT_EQ(DrawFrame().seaPixels, 96 * 64);
    EXPECT_TRUE(glIsShader(host));
    EXPECT_EQ(grid->GetVertexArray() != 0, grid->HasVertexArrays());
    glDeleteShader(host);
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
}

TEST_P(GridOnContext, AReloadThatCannotLinkFailsWithItsMessage)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP);
    // A host object that defines the user hook a second time.
    const std::string text =
        std::string(Core() ? "#version 150\n" : "#version 120\n") +
        "vec4 user_final_color(vec4 color) { return color.bgra; }\n";
    GLuint host = glCreateShader(GL_FRAGMENT_SHADER);
    const char* source = text.c_str();
    glShaderSource(host, 1, &source, nullptr);
    glCompileShader(host);
    UserShaders shaders;
    shaders.push_back(host);
    EXPECT_FALSE(grid->ReloadShaders(shaders));
    EXPECT_TRUE(log.Contains("Failed to link shader program for OpenGL.")) << log.Text();
    EXPECT_TRUE(log.Contains("GLSL error detected in projected grid!"));
    glDeleteShader(host);
}

TEST_P(GridOnContext, TheDestructorReleasesEveryGLObjectButTheHosts)
{
    Build(Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP, "use-mesh = true\nmesh-grid-resolution = 8\n");
    const GLuint host = HostShader(Core());
    UserShaders shaders;
    shaders.push_back(host);
    ASSERT_TRUE(grid->ReloadShaders(shaders));
    const GLuint programs[2] = {GridProgram(), PatchProgram()};
    const GLuint shaderNames[5] = {grid->GetGridVertexShader(), grid->GetGridFragmentShader(),
                                   grid->GetUserFunctionsShader(), grid->GetPatchVertexShader(),
                                   grid->GetPatchFragmentShader()};
    const GLuint buffers[4] = {grid->GetGridVertexBuffer(), grid->GetGridIndexBuffer(),
                               grid->GetMeshVertexBuffer(), grid->GetMeshIndexBuffer()};
    const GLuint texture = grid->GetPlaceholderTexture();
    const GLuint arrays[2] = {grid->GetVertexArray(), grid->GetMeshVertexArray()};
    delete grid;
    grid = nullptr;
    for (GLuint p : programs) EXPECT_FALSE(glIsProgram(p)) << p;
    for (GLuint s : shaderNames) EXPECT_FALSE(glIsShader(s)) << s;
    for (GLuint b : buffers) EXPECT_FALSE(glIsBuffer(b)) << b;
    for (GLuint a : arrays) EXPECT_FALSE(a != 0 && glIsVertexArray(a)) << a;
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_TRUE(glIsShader(host));
    glDeleteShader(host);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Renderers, GridOnContext,
                         ::testing::Values(Wavora::OPENGL_2, Wavora::OPENGL_CORE_B), RendererName);

} // namespace
