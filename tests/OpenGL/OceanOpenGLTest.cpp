// Whole oceans on the headless contexts: every OpenGL renderer value (OPENGL_2 on a compatibility
// context, the three 3.2+ renderers on a core context) with FFT and Gerstner waves on flat and
// ellipsoid worlds, drawn through the projected grid and through the near mesh. The pixels read
// back must show water below the horizon and the sky above it, move with time, and change where a
// wake is placed. Each renderer path writes one image into the test output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OceanModelsTestSupport.h"

#include "BoundingBox.h"
#include "CircularWave.h"
#include "FFTWaterModelOpenGL.h"
#include "GerstnerWaterModelOpenGL.h"
#include "KelvinWake.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "OceanLightingModelOpenGL.h"
#include "ParticleSystemOpenGL.h"
#include "ProjectedGrid.h"
#include "PropWashSegment.h"
#include "WakeManagerOpenGL.h"
#include "WakeSource.h"
#include "WakeSpray.h"

using Wavora::Vector3;
using WavoraTest::GLTestContext;

namespace {

const double kPi = 3.14159265358979323846;

// The clear colour stands for the host's sky behind the sea.
const float kSky[3] = {0.55f, 0.70f, 0.90f};

const char* RendererName(Wavora::Renderer renderer)
{
    switch (renderer) {
    case Wavora::OPENGL_2: return "OpenGL2";
    case Wavora::OPENGL_CORE_A: return "CoreA";
    case Wavora::OPENGL_CORE_B: return "CoreB";
    case Wavora::OPENGL_CORE_C: return "CoreC";
    default: return "Other";
    }
}

// Every shader file of the staged resources folder.
std::vector<std::string> ShaderFiles()
{
    return {"projgrid-flat-fft.glsl",          "projgrid-ellipsoid-fft.glsl",
            "projgrid-flat-fft-patch.glsl",    "projgrid-ellipsoid-fft-patch.glsl",
            "projgrid-flat-gerstner.glsl",     "projgrid-ellipsoid-gerstner.glsl",
            "ocean-frag-flat-fft.glsl",        "ocean-frag-ellipsoid-fft.glsl",
            "ocean-frag-flat-fft-patch.glsl",  "ocean-frag-ellipsoid-fft-patch.glsl",
            "ocean-frag-gerstner.glsl",        "particle.glsl",
            "particle-frag.glsl",              "user-functions.glsl"};
}

std::string SmallOceanConfig(int gridResolution)
{
    return "default-grid-resolution = " + std::to_string(gridResolution) +
           "\n"
           "fft-grid-dimension-x = 64\n"
           "fft-grid-dimension-y = 64\n"
           "fft-grid-size-x = 256\n"
           "fft-grid-size-y = 256\n"
           "default-fog-color-above-r = 0.62\n"
           "default-fog-color-above-g = 0.72\n"
           "default-fog-color-above-b = 0.85\n"
           "default-visibility-above = 6000\n"
           "wake-propeller-backwash = true\n";
}

struct View {
    Vector3 eye;
    Vector3 forward;
    Vector3 up;
};

// A camera 20 m above the sea looking north, a little down, for the coordinate system; on curved
// worlds it stands on the x axis of the earth ellipsoid.
View MakeView(Wavora::CoordinateSystem coordinates, double height = 20.0, double pitchDegrees = -8.0)
{
    const double pitch = pitchDegrees * kPi / 180.0;
    View v;
    if (coordinates == Wavora::FLAT_Z_UP) {
        v.eye = Vector3(0.0, 0.0, height);
        v.forward = Vector3(0.0, std::cos(pitch), std::sin(pitch));
        v.up = Vector3(0.0, 0.0, 1.0);
    } else {
        // Earth ellipsoid, z up: the equator at longitude 0, looking north.
        v.eye = Vector3(6378137.0 + height, 0.0, 0.0);
        v.forward = Vector3(std::sin(pitch), 0.0, std::cos(pitch));
        v.up = Vector3(1.0, 0.0, 0.0);
    }
    return v;
}

// Places the camera, the projection and the lights.
void SetFrame(Wavora::Environment* env, const View& view, int width, int height)
{
    const Wavora::Matrix4 camera = OceanModelsTest::LookAt(view.eye, view.forward, view.up);
    const Wavora::Matrix4 projection =
        OceanModelsTest::Perspective(50.0 * kPi / 180.0, double(width) / double(height), 1.0, 50000.0);
    env->SetCameraMatrix(camera.m);
    env->SetProjectionMatrix(projection.m);
    // The sun low ahead of the camera, slightly to the right: a glint path on the water.
    Vector3 toSun = view.forward * 0.9 + view.up * 0.25;
    toSun = toSun + view.forward.Cross(view.up) * 0.15;
    toSun.Normalize();
    env->SetDirectionalLight(toSun, Vector3(1.0, 0.95, 0.85));
    env->SetAmbientLight(Vector3(0.45, 0.55, 0.7));
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba; // bottom row first

    const unsigned char* At(int x, int y) const
    {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    bool IsSky(int x, int y) const
    {
        const unsigned char* p = At(x, y);
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(p[c]) - int(kSky[c] * 255.0f + 0.5f)) > 2) return false;
        }
        return true;
    }
    // Share of sky pixels in a band of rows (y counted from the bottom).
    double SkyShare(int y0, int y1) const
    {
        int sky = 0;
        int all = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < width; ++x) {
                sky += IsSky(x, y) ? 1 : 0;
                ++all;
            }
        }
        return all ? double(sky) / all : 0.0;
    }
    // Mean absolute difference of the colours in a rectangle.
    double Difference(const Image& other, int x0, int y0, int x1, int y1) const
    {
        double sum = 0.0;
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                for (int c = 0; c < 3; ++c) sum += std::abs(int(At(x, y)[c]) - int(other.At(x, y)[c]));
                ++n;
            }
        }
        return n ? sum / n : 0.0;
    }
    void Mean(int x0, int y0, int x1, int y1, double out[3]) const
    {
        out[0] = out[1] = out[2] = 0.0;
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                for (int c = 0; c < 3; ++c) out[c] += At(x, y)[c];
                ++n;
            }
        }
        for (int c = 0; c < 3; ++c) out[c] /= std::max(n, 1);
    }
};

Image Capture(GLTestContext* gl)
{
    Image image;
    image.width = gl->Width();
    image.height = gl->Height();
    image.rgba = gl->ReadPixels();
    return image;
}

// Window coordinates (x right, y up, in pixels) of a world point seen by the environment's camera;
// false behind the camera.
bool ProjectToScreen(const Wavora::Environment* env, const View& view, int width, int height,
                     const Vector3& point, double& x, double& y)
{
    const Wavora::Matrix4 camera = OceanModelsTest::LookAt(view.eye, view.forward, view.up);
    const Wavora::Matrix4 projection =
        OceanModelsTest::Perspective(50.0 * kPi / 180.0, double(width) / double(height), 1.0, 50000.0);
    (void)env;
    // Row vectors: p x camera x projection. The camera's translation is applied in doubles
    // relative to the eye, which keeps curved-world coordinates exact.
    const double v[4] = {point.x - view.eye.x, point.y - view.eye.y, point.z - view.eye.z, 0.0};
    double eyeSpace[4] = {0.0, 0.0, 0.0, 1.0};
    for (int j = 0; j < 3; ++j) {
        eyeSpace[j] = v[0] * camera.m[j] + v[1] * camera.m[4 + j] + v[2] * camera.m[8 + j];
    }
    double clip[4] = {0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) clip[j] += eyeSpace[i] * projection.m[4 * i + j];
    }
    if (clip[3] <= 0.0) return false;
    x = (clip[0] / clip[3] * 0.5 + 0.5) * width;
    y = (clip[1] / clip[3] * 0.5 + 0.5) * height;
    return true;
}

struct Case {
    Wavora::Renderer renderer;
    Wavora::WaterModelType type;
    Wavora::CoordinateSystem coordinates;
};

std::string CaseName(const Case& c)
{
    std::string name = RendererName(c.renderer);
    name += c.type == Wavora::GERSTNER ? "Gerstner" : "FFT";
    name += c.coordinates == Wavora::FLAT_Z_UP ? "Flat" : "Ellipsoid";
    return name;
}

// One ocean on a fresh resources folder, with the GL context of its renderer current.
class OceanFixture {
public:
    OceanFixture(const Case& c, int width, int height, const std::string& extraConfig = "",
                 int gridResolution = 96, double windSpeed = 10.0)
        : case_(c)
    {
        gl = GLTestContext::Acquire(OceanModelsTest::ProfileFor(c.renderer), width, height);
        if (!gl) return;
        OceanModelsTest::Scene::Options options;
        options.renderer = c.renderer;
        options.coordinates = c.coordinates;
        options.config = SmallOceanConfig(gridResolution) + extraConfig;
        options.copies = ShaderFiles();
        options.windSpeed = windSpeed;
        scene.reset(new OceanModelsTest::Scene(options));
        view = MakeView(c.coordinates);
        SetFrame(scene->environment, view, width, height);
        ocean = Wavora::Ocean::Create(scene->environment, c.type, true, false);
    }

    ~OceanFixture()
    {
        delete ocean;
        scene.reset();
    }

    // Clears to the sky colour, draws the ocean at time t and returns the GL errors raised.
    std::vector<GLenum> Draw(double t, bool sprays = false)
    {
        gl->BindFramebuffer();
        gl->Clear(kSky[0], kSky[1], kSky[2], 1.0f);
        OceanModelsTest::DrainGLErrors();
        ocean->Draw(t, true, true, sprays);
        return OceanModelsTest::DrainGLErrors();
    }

    Case case_;
    GLTestContext* gl = nullptr;
    std::unique_ptr<OceanModelsTest::Scene> scene;
    View view;
    Wavora::Ocean* ocean = nullptr;
};

std::string ErrorText(const std::vector<GLenum>& errors)
{
    std::string text;
    for (GLenum e : errors) {
        char buffer[16];
        std::snprintf(buffer, sizeof(buffer), "0x%04X ", e);
        text += buffer;
    }
    return text;
}

// --- Every renderer, water model and world ----------------------------------------------------

class OceanOpenGLTest : public ::testing::TestWithParam<Case> {};

TEST_P(OceanOpenGLTest, DrawsWaterBelowTheHorizonAndSkyAboveItAndTheWaterMoves)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    // A fresh breeze over choppy waves with foam from the slope field: whitecaps on the crests.
    OceanFixture f(c, 320, 240, "fft-exact-normals = no\nfft-choppiness = 0.8\n", 128, 14.0);
    if (!f.gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    ASSERT_EQ(f.scene->initializeResult, 0);
    ASSERT_NE(f.ocean, nullptr) << log.Text();
    EXPECT_FALSE(log.Contains("failed")) << log.Text();
    EXPECT_FALSE(log.Contains("Failed")) << log.Text();
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();

    // Every component of the OpenGL family, and nothing left unattached.
    Wavora::ProjectedGrid* grid = f.ocean->GetProjectedGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_NE(dynamic_cast<Wavora::OceanLightingModelOpenGL*>(grid->GetLightingModel()), nullptr);
    EXPECT_NE(dynamic_cast<Wavora::WakeManagerOpenGL*>(f.ocean->GetWakeManager()), nullptr);
    if (c.type == Wavora::GERSTNER) {
        EXPECT_NE(dynamic_cast<Wavora::GerstnerWaterModelOpenGL*>(grid->GetWaterModel()), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<Wavora::FFTWaterModelOpenGL*>(grid->GetWaterModel()), nullptr);
    }

    std::vector<GLenum> errors = f.Draw(1.0);
    EXPECT_TRUE(errors.empty()) << ErrorText(errors) << log.Text();
    const Image first = Capture(f.gl);

    // Sky above the horizon (the camera looks 8 degrees down: the horizon is in the upper half).
    EXPECT_GT(first.SkyShare(first.height * 9 / 10, first.height), 0.95);
    // Water below it: none of the bottom third is the sky's clear colour.
    EXPECT_LT(first.SkyShare(0, first.height / 3), 0.01);
    double water[3];
    first.Mean(0, 0, first.width, first.height / 3, water);
    EXPECT_GT(water[2], water[0]) << "the near water should be blue-green, not grey or red";

    errors = f.Draw(2.5);
    EXPECT_TRUE(errors.empty()) << ErrorText(errors);
    const Image second = Capture(f.gl);
    EXPECT_GT(second.Difference(first, 0, 0, second.width, second.height / 2), 1.0)
        << "the sea did not move between t = 1 and t = 2.5";
    // The sky stays where it was.
    EXPECT_LT(second.Difference(first, 0, second.height * 9 / 10, second.width, second.height), 0.5);

    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
    f.gl->SaveImage("ocean-" + CaseName(c) + ".png");
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (Wavora::Renderer r : {Wavora::OPENGL_2, Wavora::OPENGL_CORE_A, Wavora::OPENGL_CORE_B,
                               Wavora::OPENGL_CORE_C}) {
        for (Wavora::WaterModelType t : {Wavora::FFT_JONSWAP, Wavora::GERSTNER}) {
            for (Wavora::CoordinateSystem cs : {Wavora::FLAT_Z_UP, Wavora::ELLIPSOID_Z_UP}) {
                cases.push_back({r, t, cs});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllPaths, OceanOpenGLTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return CaseName(param.param);
                         });


// --- Wakes -----------------------------------------------------------------------------------

// Places a circular wave, a Kelvin wake and a propeller-wash trail 60 to 160 m ahead of the camera
// and returns the point the wakes centre on.
Vector3 PlaceWakes(Wavora::WakeManager* wakes, const View& view, Wavora::WakeSource& ship)
{
    Wavora::CircularWave::amplitudeScale = 1.0;
    Wavora::CircularWave::maximumAmplitude = 0.5;
    Wavora::CircularWave::minimumAmplitude = 0.001;
    Wavora::CircularWave::fadeInTime = 0.0;
    Wavora::KelvinWake::amplitudeScale = 1.0;
    Wavora::KelvinWake::maximumAmplitude = 2.0;
    Wavora::KelvinWake::minimumAmplitude = 0.001;
    Wavora::PropWashSegment::widthScale = 1.5;

    // Points on the sea ahead of the camera: along the view's horizontal forward direction, at the
    // surface below the eye.
    Vector3 ahead = view.forward - view.up * view.forward.Dot(view.up);
    ahead.Normalize();
    const Vector3 sea = view.eye - view.up * 20.0;
    const auto at = [&](double distance, double side) {
        return sea + ahead * distance + ahead.Cross(view.up) * side;
    };

    Wavora::CircularWave* ring = new Wavora::CircularWave();
    ring->position = at(70.0, -12.0);
    ring->wavelength = 6.0;
    ring->velocity = 1.0;
    ring->startRadius = 6.0;
    ring->startTime = 0.0;
    ring->decayExponent = 0.2;
    wakes->AddDisturbance(ring);

    // A ship 160 m ahead sailing away from the camera, its Kelvin wake and wash behind it.
    ship.position = at(160.0, 8.0);
    ship.wakePosition = ship.position;
    ship.distanceTravelled = 200.0;
    ship.nextWashSequence = 6;
    Wavora::KelvinWake* kelvin = new Wavora::KelvinWake();
    kelvin->position = at(100.0, 8.0);
    kelvin->hasShipPosition = true;
    kelvin->shipPosition = ship.position;
    kelvin->amplitude = 0.6;
    kelvin->speed = 8.0;
    kelvin->decayExponent = 0.3;
    kelvin->source = &ship;
    kelvin->startDistance = 140.0;
    wakes->AddDisturbance(kelvin);
    for (int i = 0; i < 6; ++i) {
        Wavora::PropWashSegment* wash = new Wavora::PropWashSegment();
        wash->position = at(100.0 + 12.0 * i, 8.0);
        wash->deltaPos = ahead * -12.0;
        wash->source = &ship;
        wash->startDistance = 140.0 + 12.0 * i;
        wash->washShapeA = 1.0;
        wash->washShapeB = 2.0;
        wash->expiryDistance = 1000.0;
        wash->sequence = i;
        wakes->AddDisturbance(wash);
    }
    return at(110.0, 0.0);
}

class OceanWakesTest : public ::testing::TestWithParam<Case> {};

TEST_P(OceanWakesTest, AWakePlacedInViewChangesThePixelsAroundIt)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    OceanFixture f(c, 320, 240);
    if (!f.gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    ASSERT_NE(f.ocean, nullptr) << log.Text();
    // A camera looking down more steeply, so that the wakes fill a good part of the view.
    f.view = MakeView(c.coordinates, 20.0, -14.0);
    SetFrame(f.scene->environment, f.view, 320, 240);

    ASSERT_TRUE(f.Draw(3.0).empty());
    const Image calm = Capture(f.gl);

    Wavora::WakeSource ship;
    const Vector3 centre = PlaceWakes(f.ocean->GetWakeManager(), f.view, ship);
    std::vector<GLenum> errors = f.Draw(3.0);
    EXPECT_TRUE(errors.empty()) << ErrorText(errors) << log.Text();
    const Image waked = Capture(f.gl);
    f.gl->SaveImage("wakes-" + CaseName(c) + ".png");

    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(ProjectToScreen(f.scene->environment, f.view, 320, 240, centre, x, y));
    ASSERT_GT(x, 40.0);
    ASSERT_LT(x, 280.0);
    ASSERT_GT(y, 20.0);
    ASSERT_LT(y, 200.0);
    const int x0 = std::max(0, int(x) - 60);
    const int x1 = std::min(320, int(x) + 60);
    const int y0 = std::max(0, int(y) - 40);
    const int y1 = std::min(240, int(y) + 40);
    EXPECT_GT(waked.Difference(calm, x0, y0, x1, y1), 4.0)
        << "the wakes around (" << x << ", " << y << ") left the water as it was";
    // The wakes' foam and crests draw water brighter than it was: a clear share of the pixels
    // around them brightens by more than 20 levels a channel. (Their mean need not rise: in the
    // sun's glint the wakes' own waves tilt the water away from the sun's mirror direction as
    // much as towards it, and the glint they take away can outweigh the foam's light. Whether
    // the foam itself is brighter than the water it lies on, in the glint too, is the grid
    // test's check along the propeller wash.)
    int brightened = 0;
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            const unsigned char* a = calm.At(px, py);
            const unsigned char* b = waked.At(px, py);
            if ((b[0] + b[1] + b[2]) - (a[0] + a[1] + a[2]) > 60) ++brightened;
        }
    }
    std::printf("[ MEASURE  ] %d of %d pixels around the wakes brightened by over 20 levels a channel\n",
                brightened, (x1 - x0) * (y1 - y0));
    EXPECT_GT(brightened, (x1 - x0) * (y1 - y0) / 50) << "the wakes draw no foam";
    // Far from them, in the sky, nothing changed.
    EXPECT_LT(waked.Difference(calm, 0, 228, 320, 240), 0.5);
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, OceanWakesTest,
    ::testing::Values(Case{Wavora::OPENGL_2, Wavora::FFT_PIERSON_MOSKOWITZ, Wavora::FLAT_Z_UP},
                      Case{Wavora::OPENGL_2, Wavora::GERSTNER, Wavora::FLAT_Z_UP},
                      Case{Wavora::OPENGL_CORE_A, Wavora::FFT_PIERSON_MOSKOWITZ, Wavora::ELLIPSOID_Z_UP},
                      Case{Wavora::OPENGL_CORE_B, Wavora::GERSTNER, Wavora::ELLIPSOID_Z_UP},
                      Case{Wavora::OPENGL_CORE_C, Wavora::FFT_PIERSON_MOSKOWITZ, Wavora::FLAT_Z_UP}),
    [](const ::testing::TestParamInfo<Case>& param) { return CaseName(param.param); });

class OceanWakeSprayTest : public ::testing::TestWithParam<Wavora::Renderer> {};

TEST_P(OceanWakeSprayTest, ASprayBurstOfTheWakesIsDrawnAboveTheWater)
{
    WavoraTest::LogCapture log;
    OceanFixture f({GetParam(), Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP}, 320, 240,
                   "wake-max-sprays = 2\nwake-spray-particles = 200\nwake-cull-sprays = no\n");
    if (!f.gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    ASSERT_NE(f.ocean, nullptr) << log.Text();
    auto* wakes = dynamic_cast<Wavora::WakeManagerOpenGL*>(f.ocean->GetWakeManager());
    ASSERT_NE(wakes, nullptr);
    ASSERT_NE(wakes->GetProgram(), 0u) << "no particle program: " << log.Text();

    ASSERT_TRUE(f.Draw(2.4, true).empty());
    const Image before = Capture(f.gl);

    // A burst 60 m ahead, thrown up at 2 s; seen 0.4 s later, the spray is in the air.
    Wavora::WakeSpray burst;
    burst.position = Vector3(0.0, 60.0, 0.5);
    burst.velocity = 6.0;
    burst.emitTime = 2.0;
    burst.size = 4.0;
    burst.positionVariation = 1.0;
    wakes->AddSpray(burst);
    std::vector<GLenum> errors = f.Draw(2.4, true);
    EXPECT_TRUE(errors.empty()) << ErrorText(errors) << log.Text();
    const Image after = Capture(f.gl);
    f.gl->SaveImage(std::string("wake-spray-") + RendererName(GetParam()) + ".png");

    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(ProjectToScreen(f.scene->environment, f.view, 320, 240, Vector3(0.0, 60.0, 2.0), x, y));
    const int x0 = std::max(0, int(x) - 30);
    const int x1 = std::min(320, int(x) + 30);
    const int y0 = std::max(0, int(y) - 20);
    const int y1 = std::min(240, int(y) + 40);
    double dark[3];
    double lit[3];
    before.Mean(x0, y0, x1, y1, dark);
    after.Mean(x0, y0, x1, y1, lit);
    EXPECT_GT(lit[0] + lit[1] + lit[2], dark[0] + dark[1] + dark[2] + 3.0)
        << "no spray around (" << x << ", " << y << ")";
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Renderers, OceanWakeSprayTest,
                         ::testing::Values(Wavora::OPENGL_2, Wavora::OPENGL_CORE_B),
                         [](const ::testing::TestParamInfo<Wavora::Renderer>& param) {
                             return std::string(RendererName(param.param));
                         });

// --- The FFT textures as drawn ----------------------------------------------------------------

class OceanTexturesTest : public ::testing::TestWithParam<Wavora::Renderer> {};

TEST_P(OceanTexturesTest, TheDrawnDisplacementTextureHoldsTheModelsBuffers)
{
    OceanFixture f({GetParam(), Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP}, 64, 48);
    if (!f.gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    ASSERT_NE(f.ocean, nullptr);
    ASSERT_TRUE(f.Draw(4.0).empty());

    auto* model = dynamic_cast<Wavora::FFTWaterModelOpenGL*>(f.ocean->GetProjectedGrid()->GetWaterModel());
    ASSERT_NE(model, nullptr);
    const int w = model->GetTextureWidth();
    const int h = model->GetTextureHeight();
    for (int which = 0; which < 2; ++which) {
        const GLuint texture = which == 0 ? model->GetDisplacementTexture() : model->GetSlopeFoamTexture();
        const float* cpu = which == 0 ? model->GetDisplacementBuffer() : model->GetSlopeFoamBuffer();
        std::vector<float> texels(static_cast<std::size_t>(w) * h * 3);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, texels.data());
        EXPECT_EQ(texels, std::vector<float>(cpu, cpu + texels.size())) << "texture " << which;
    }
    EXPECT_EQ(model->GetTime(), 4.0);
    EXPECT_TRUE(OceanModelsTest::DrainGLErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Renderers, OceanTexturesTest,
                         ::testing::Values(Wavora::OPENGL_2, Wavora::OPENGL_CORE_B),
                         [](const ::testing::TestParamInfo<Wavora::Renderer>& param) {
                             return std::string(RendererName(param.param));
                         });

// --- The near mesh ----------------------------------------------------------------------------

class OceanMeshTest : public ::testing::TestWithParam<Case> {};

TEST_P(OceanMeshTest, TheNearMeshDrawsTheSeaWhenTheCameraIsLow)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    // The mesh replaces the grid below 30 m: the camera starts at 40 m (grid), then sinks to 10 m.
    OceanFixture f(c, 160, 120,
                   "use-mesh = yes\nmesh-switch-altitude = 30\nmesh-grid-resolution = 96\n"
                   "mesh-size = 20000\n");
    if (!f.gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    ASSERT_NE(f.ocean, nullptr) << log.Text();

    f.view = MakeView(c.coordinates, 40.0);
    SetFrame(f.scene->environment, f.view, 160, 120);
    ASSERT_FALSE(f.ocean->GetProjectedGrid()->ShouldUseMesh());
    ASSERT_TRUE(f.Draw(1.0).empty());
    const Image high = Capture(f.gl);
    EXPECT_LT(high.SkyShare(0, high.height / 3), 0.01);

    f.view = MakeView(c.coordinates, 18.0);
    SetFrame(f.scene->environment, f.view, 160, 120);
    ASSERT_TRUE(f.ocean->GetProjectedGrid()->ShouldUseMesh());
    std::vector<GLenum> errors = f.Draw(1.5);
    EXPECT_TRUE(errors.empty()) << ErrorText(errors) << log.Text();
    const Image low = Capture(f.gl);
    EXPECT_GT(low.SkyShare(low.height * 9 / 10, low.height), 0.95);
    EXPECT_LT(low.SkyShare(0, low.height / 3), 0.01) << "the near mesh left the sea undrawn";
    double water[3];
    low.Mean(0, 0, low.width, low.height / 3, water);
    EXPECT_GT(water[2], water[0]);

    // It moves too.
    ASSERT_TRUE(f.Draw(3.0).empty());
    const Image later = Capture(f.gl);
    EXPECT_GT(later.Difference(low, 0, 0, later.width, later.height / 2), 1.0);
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
    f.gl->SaveImage("mesh-" + CaseName(c) + ".png");
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, OceanMeshTest,
    ::testing::Values(Case{Wavora::OPENGL_2, Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP},
                      Case{Wavora::OPENGL_CORE_A, Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP},
                      Case{Wavora::OPENGL_CORE_C, Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP},
                      Case{Wavora::OPENGL_CORE_B, Wavora::GERSTNER, Wavora::FLAT_Z_UP}),
    [](const ::testing::TestParamInfo<Case>& param) { return CaseName(param.param); });

// --- An ocean that outlives its environment ----------------------------------------------------

class OceanDetachedTest : public ::testing::TestWithParam<Case> {};

// With the environment deleted first, the renderer's components still point at it: every call
// must answer without drawing or touching them (AddressSanitizer reports any use), and deleting the
// ocean afterwards frees its GL objects cleanly.
TEST_P(OceanDetachedTest, EveryCallIsSafeAndDrawsNothingUntilTheOceanIsDeleted)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    OceanFixture f(c, 160, 120);
    if (!f.gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    ASSERT_NE(f.ocean, nullptr) << log.Text();
    ASSERT_TRUE(f.Draw(1.0).empty());

    delete f.scene->environment;
    f.scene->environment = nullptr;
    ASSERT_EQ(f.ocean->GetEnvironment(), nullptr);

    // Nothing is drawn over the cleared frame, and no GL error is raised.
    std::vector<GLenum> errors = f.Draw(2.0, true);
    EXPECT_TRUE(errors.empty()) << ErrorText(errors);
    const Image frame = Capture(f.gl);
    EXPECT_EQ(frame.SkyShare(0, frame.height), 1.0);

    f.ocean->UpdateSimulation(3.0);
    EXPECT_FALSE(f.ocean->SetPatchShader(3.0, 12, 0, false, nullptr));
    Wavora::BoundingBox box(-10, -10, -10, 10, 10, 10);
    f.ocean->UnsetPatchShader(3.0, &box);
    EXPECT_FALSE(f.ocean->ReloadShaders(Wavora::UserShaderList()));
    f.ocean->SetDepth(15.0f, Vector3(0.2, 0.0, 1.0));
    f.ocean->UpdateWaveDirection();
    Vector3 hit;
    Vector3 normal;
    float height = 0.0f;
    EXPECT_FALSE(f.ocean->GetIntersection(f.view.eye, -f.view.up, hit));
    EXPECT_FALSE(f.ocean->GetHeight(f.view.eye, -f.view.up, height, normal, true, true, true, true));
    EXPECT_FALSE(f.ocean->IsCameraAboveWater());
    EXPECT_NE(f.ocean->GetFFTTechniqueName(), nullptr);
    errors = OceanModelsTest::DrainGLErrors();
    EXPECT_TRUE(errors.empty()) << ErrorText(errors);

    delete f.ocean;
    f.ocean = nullptr;
    errors = OceanModelsTest::DrainGLErrors();
    EXPECT_TRUE(errors.empty()) << ErrorText(errors);
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, OceanDetachedTest,
    ::testing::Values(Case{Wavora::OPENGL_2, Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP},
                      Case{Wavora::OPENGL_CORE_A, Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP},
                      Case{Wavora::OPENGL_CORE_B, Wavora::GERSTNER, Wavora::FLAT_Z_UP}),
    [](const ::testing::TestParamInfo<Case>& param) { return CaseName(param.param); });

// --- Reloading the shaders --------------------------------------------------------------------

// A user-functions file that declares uniforms of its own, so that relinking moves the
// locations of the ocean's uniforms. The probe is 0, so the picture does not change.
const char* const kProbeUserFunctions =
    "uniform vec4 reloadProbe[24];\n"
    "vec3 user_lighting(vec3 color, vec3 position, vec3 normal, vec3 toEye)\n"
    "{ return color + reloadProbe[23].rgb * dot(normal, toEye); }\n"
    "vec4 user_final_color(vec4 color) { return color + reloadProbe[11]; }\n";

class OceanReloadTest : public ::testing::TestWithParam<Case> {};

TEST_P(OceanReloadTest, AfterReloadingEveryComponentUploadsIntoTheNewPrograms)
{
    const Case c = GetParam();
    WavoraTest::LogCapture log;
    OceanFixture f(c, 160, 120);
    if (!f.gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    ASSERT_NE(f.ocean, nullptr) << log.Text();
    Wavora::WakeSource ship;
    PlaceWakes(f.ocean->GetWakeManager(), f.view, ship);

    ASSERT_TRUE(f.Draw(2.0).empty());
    const Image before = Capture(f.gl);

    Wavora::ProjectedGrid* grid = f.ocean->GetProjectedGrid();
    auto* lighting = dynamic_cast<Wavora::OceanLightingModelOpenGL*>(grid->GetLightingModel());
    auto* wakes = dynamic_cast<Wavora::WakeManagerOpenGL*>(f.ocean->GetWakeManager());
    ASSERT_NE(lighting, nullptr);
    ASSERT_NE(wakes, nullptr);
    const int lightingBefore = lighting->GetGridUniformLocation(Wavora::OceanLightingModelOpenGL::U_SHININESS);

    f.scene->dir.Write("user-functions.glsl", kProbeUserFunctions);
    ASSERT_TRUE(f.ocean->ReloadShaders(Wavora::UserShaderList())) << log.Text();

    const GLuint program = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(grid->GetShader()));
    ASSERT_NE(program, 0u);
    ASSERT_NE(glGetUniformLocation(program, "reloadProbe"), -1) << "the new user functions are not linked";
    // Every component's locations are those of the relinked program.
    for (int u = 0; u < Wavora::OceanLightingModelOpenGL::UNIFORM_COUNT; ++u) {
        EXPECT_EQ(lighting->GetGridUniformLocation(u),
                  glGetUniformLocation(program, Wavora::OceanLightingModelOpenGL::GetUniformName(u)))
            << Wavora::OceanLightingModelOpenGL::GetUniformName(u);
    }
    EXPECT_NE(lighting->GetGridUniformLocation(Wavora::OceanLightingModelOpenGL::U_SHININESS),
              lightingBefore)
        << "the probe should have moved the lighting uniforms";
    EXPECT_EQ(wakes->GetWashLengthLocation(false), glGetUniformLocation(program, "washLength"));
    EXPECT_EQ(wakes->GetCircularWaveLocation(0, Wavora::WakeManagerOpenGL::CW_RADIUS, false),
              glGetUniformLocation(program, "circularWaves[0].radius"));
    if (auto* fft = dynamic_cast<Wavora::FFTWaterModelOpenGL*>(grid->GetWaterModel())) {
        for (int u = 0; u < Wavora::FFTWaterModelOpenGL::UNIFORM_COUNT; ++u) {
            EXPECT_EQ(fft->GetGridUniformLocation(u),
                      glGetUniformLocation(program, Wavora::FFTWaterModelOpenGL::GetUniformName(u)));
        }
    }
    if (auto* gerstner = dynamic_cast<Wavora::GerstnerWaterModelOpenGL*>(grid->GetWaterModel())) {
        EXPECT_EQ(gerstner->GetTimeLocation(), glGetUniformLocation(program, "time"));
        EXPECT_EQ(gerstner->GetWaveLocation(1, Wavora::GerstnerWaterModelOpenGL::WAVE_AMPLITUDE),
                  glGetUniformLocation(program, "waves[1].amplitude"));
    }
    auto* spray = dynamic_cast<Wavora::ParticleSystemOpenGL*>(wakes->GetSprayParticleSystem(0));
    if (spray) {
        EXPECT_EQ(spray->GetProgram(), wakes->GetProgram());
    }

    // The same moment looks the same: every uniform reached the right place.
    std::vector<GLenum> errors = f.Draw(2.0);
    EXPECT_TRUE(errors.empty()) << ErrorText(errors) << log.Text();
    const Image after = Capture(f.gl);
    EXPECT_LT(after.Difference(before, 0, 0, after.width, after.height), 0.5);
    EXPECT_LT(after.SkyShare(0, after.height / 3), 0.01);
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, OceanReloadTest,
    ::testing::Values(Case{Wavora::OPENGL_2, Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP},
                      Case{Wavora::OPENGL_CORE_A, Wavora::GERSTNER, Wavora::FLAT_Z_UP},
                      Case{Wavora::OPENGL_CORE_C, Wavora::FFT_PIERSON_MOSKOWITZ, Wavora::ELLIPSOID_Z_UP}),
    [](const ::testing::TestParamInfo<Case>& param) { return CaseName(param.param); });

// --- Frame times ------------------------------------------------------------------------------

// Measures (does not judge) whole frames at 640 x 480 with the shipped FFT size (128 x 128 over
// 1024 m): Ocean::Draw with sprays, then glFinish. The grid has 128 x 128 vertices unless
// WAVORA_FRAME_TIME_GRID names another resolution (the shipped configuration uses 512).
TEST(OceanFrameTimes, MeasuredAt640x480)
{
#if defined(__SANITIZE_ADDRESS__)
    const int frames = 1;
#else
    const int frames = 4;
#endif
    int grid = 128;
    if (const char* text = std::getenv("WAVORA_FRAME_TIME_GRID")) grid = std::max(2, std::atoi(text));
    const char* const config = "fft-grid-dimension-x = 128\nfft-grid-dimension-y = 128\n"
                               "fft-grid-size-x = 1024\nfft-grid-size-y = 1024\n";
    for (Wavora::Renderer r : {Wavora::OPENGL_2, Wavora::OPENGL_CORE_B}) {
        for (Wavora::WaterModelType t : {Wavora::FFT_JONSWAP, Wavora::GERSTNER}) {
            const Case c{r, t, Wavora::FLAT_Z_UP};
            OceanFixture f(c, 640, 480, config, grid);
            if (!f.gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
            ASSERT_NE(f.ocean, nullptr);
            f.Draw(0.5, true);
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < frames; ++i) {
                f.Draw(1.0 + i / 30.0, true);
                glFinish();
            }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                frames;
            std::printf("[  FRAME   ] %-22s 640x480, grid %d: %7.1f ms per frame (%d frames, %s)\n",
                        CaseName(c).c_str(), grid, ms, frames, f.gl->RendererString().c_str());
        }
    }
}

} // namespace
