// The same whole ocean (waves under a fresh breeze, the library's own lighting, foam and detail
// textures) made by Ocean::Create for OpenGL and for Direct3D 9 with pixel shader 3 and drawn at
// the same time under the same camera and sun: the horizon lies on the same row, and the sea
// agrees in its mean colour and pixel by pixel. FFT and Gerstner seas, flat and curved, and the
// Gerstner sea whose pixel stage takes the Kelvin wakes in place of the washes: each draws
// through programs of its own. Without pixel shader 3 the simpler picture still shows the waves.
#include <gtest/gtest.h>

#include "SeaPicture.h"

#ifdef WAVORA_RENDERER_OPENGL

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <d3d9.h>
#include <d3dx9.h>

#include "standin/D3D9StandIn.h"

#include "DirectX9/DirectX9RendererFamily.h"
#include "DirectX9DeviceTestSupport.h"
#include "DirectX9FamilyTestSupport.h"
#include "Flyover.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "RendererFamily.h"
#include "SprayManager.h"
#include "TestScene.h"
#include "WakeManager.h"

namespace {

using Wavora::Vector3;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
const double kPi = 3.14159265358979323846;
const double kTime = 2.0;

const char* const kConfig = "default-grid-resolution = 128\n"
                            "fft-grid-dimension-x = 64\n"
                            "fft-grid-dimension-y = 64\n"
                            "fft-grid-size-x = 256\n"
                            "fft-grid-size-y = 256\n"
                            "fft-force-cpu = yes\n"
                            "default-fog-color-above-r = 0.62\n"
                            "default-fog-color-above-g = 0.72\n"
                            "default-fog-color-above-b = 0.85\n"
                            "default-visibility-above = 6000\n";

// The renderers' shininess presets differ (5 for OpenGL, 80 for Direct3D) while the shaders use the
// value alike: the same value here, so that the glints match.
const char* const kSameShininess = "shininess-directx = 5\n";

const std::vector<std::string> kTextures = {"foam.tga", "wash-half.tga", "perlin.tga", "spray.tga",
                                            "wake-interference-normal-height.tga"};

// A quiet wake manager and a plain spray manager for a family that has none of its own yet.
class QuietWakes : public Wavora::WakeManager {
public:
    QuietWakes(double worldUnits, Wavora::ParticleSystemManager* particles) : WakeManager(worldUnits, particles) {}
    bool PrepShaders(Wavora::Environment*) override { return true; }
    bool PrepPatchShaders(Wavora::Environment*) override { return true; }
};

Wavora::WakeManager* MakeQuietWakes(double worldUnits, Wavora::ParticleSystemManager* particles,
                                    Wavora::UserShaderList*)
{
    return new QuietWakes(worldUnits, particles);
}

Wavora::SprayManager* MakeBaseSpray(Wavora::Environment* env, Wavora::UserShaderList*)
{
    return new Wavora::SprayManager(env);
}

// The Direct3D 9 family with the API-neutral wake and spray managers where it has none of its own.
Wavora::RendererFamily PatchedFamily()
{
    Wavora::RendererFamily family = Wavora::GetDirectX9RendererFamily();
    if (!family.CreateWakeManager) family.CreateWakeManager = MakeQuietWakes;
    if (!family.CreateSprayManager) family.CreateSprayManager = MakeBaseSpray;
    return family;
}

// One sea: the water model, the world, what the configuration adds.
struct Case {
    const char* name;
    Wavora::WaterModelType type;
    Wavora::CoordinateSystem coordinates;
    const char* config;
    // How far the colours may stray (mean per channel, and per pixel): the FFT pixel stage under
    // Direct3D 9 leaves out the storm's windrows and the froth a breaking crest trails, which
    // lighten the OpenGL sea by a few levels.
    double tolerance = 1.5;
};

// Test messages name the case.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Where the camera stands: 'height' metres above the sea, looking 'pitch' degrees down and turned
// 'heading' degrees east of north, its far plane 'far' metres away.
struct View {
    double height = 20.0;
    double pitch = 8.0;
    double heading = 0.0;
    double far = 50000.0;
    // The depth buffer's clear value: short of the far plane, sea drawn where a sky box at the far
    // plane would beat it in the depth test (as the rounding falls) shows the clear colour.
    float clearDepth = 1.0f;
};

// Eight steps of a 24-bit depth buffer short of the far plane.
const float kShortOfFarPlane = static_cast<float>(1.0 - 8.5 / 16777215.0);

// The camera of 'view', a sun low ahead and to the right (where it stands for the camera 8 degrees
// down, whatever the pitch): on a flat z-up world above the origin, on a curved z-up world above
// the equator on the x axis. The projection maps depth to -1..1 for OpenGL and 0..1 for Direct3D.
void SetFrame(Wavora::Environment* env, Wavora::CoordinateSystem coordinates, bool direct3d, const View& view)
{
    const bool curved = coordinates == Wavora::ELLIPSOID_Z_UP;
    const Vector3 up = curved ? Vector3(1.0, 0.0, 0.0) : Vector3(0.0, 0.0, 1.0);
    const Vector3 north = curved ? Vector3(0.0, 0.0, 1.0) : Vector3(0.0, 1.0, 0.0);
    const Vector3 east = curved ? Vector3(0.0, 1.0, 0.0) : Vector3(1.0, 0.0, 0.0);
    const auto ahead = [&](double degreesDown, double heading) {
        const double pitch = degreesDown * kPi / 180.0, turn = heading * kPi / 180.0;
        return (north * std::cos(turn) + east * std::sin(turn)) * std::cos(pitch) - up * std::sin(pitch);
    };
    const Vector3 eye = curved ? Vector3(6378137.0 + view.height, 0.0, 0.0) : Vector3(0.0, 0.0, view.height);
    const Vector3 forward = ahead(view.pitch, view.heading);
    Vector3 r = forward.Cross(up);
    r.Normalize();
    const Vector3 u = r.Cross(forward);
    const Wavora::Matrix4 camera(r.x, u.x, -forward.x, 0.0, r.y, u.y, -forward.y, 0.0, r.z, u.z, -forward.z, 0.0,
                                 -r.Dot(eye), -u.Dot(eye), forward.Dot(eye), 1.0);
    env->SetCameraMatrix(camera.m);
    const double zn = 1.0, zf = view.far, t = 1.0 / std::tan(25.0 * kPi / 180.0);
    const double a = direct3d ? zf / (zn - zf) : (zf + zn) / (zn - zf);
    const double b = direct3d ? zn * zf / (zn - zf) : 2.0 * zf * zn / (zn - zf);
    const double projection[16] = {t * kHeight / kWidth, 0, 0, 0, 0, t, 0, 0, 0, 0, a, -1, 0, 0, b, 0};
    env->SetProjectionMatrix(projection);
    Vector3 toSun = ahead(8.0, 0.0) * 0.9 + up * 0.25 + east * 0.15;
    toSun.Normalize();
    env->SetDirectionalLight(toSun, Vector3(1.0, 0.95, 0.85));
    env->SetAmbientLight(Vector3(0.45, 0.55, 0.7));
}

WavoraTest::TestScene::Options SceneOptions(const Case& c, Wavora::Renderer renderer, void* device,
                                            const std::vector<std::string>& shaders)
{
    WavoraTest::TestScene::Options options;
    options.coordinates = c.coordinates;
    options.renderer = renderer;
    options.device = device;
    options.config = std::string(kConfig) + kSameShininess + c.config;
    options.stagedCopies = shaders;
    options.stagedCopies.insert(options.stagedCopies.end(), kTextures.begin(), kTextures.end());
    options.windSpeed = 10.0;
    return options;
}

bool DrawOpenGL(const Case& c, WavoraTest::SeaPicture& picture, std::string& skip, const View& view = View())
{
    WavoraTest::GLTestContext* gl =
        WavoraTest::GLTestContext::Acquire(WavoraTest::GLTestContext::Profile::Core, kWidth, kHeight);
    if (!gl) {
        skip = WavoraTest::GLTestContext::UnavailableReason();
        return false;
    }
    WavoraTest::TestScene scene(SceneOptions(
        c, Wavora::OPENGL_CORE_B, nullptr,
        {"projgrid-flat-fft.glsl", "projgrid-flat-fft-patch.glsl", "ocean-frag-flat-fft.glsl",
         "ocean-frag-flat-fft-patch.glsl", "projgrid-ellipsoid-fft.glsl", "projgrid-ellipsoid-fft-patch.glsl",
         "ocean-frag-ellipsoid-fft.glsl", "ocean-frag-ellipsoid-fft-patch.glsl", "projgrid-flat-gerstner.glsl",
         "projgrid-ellipsoid-gerstner.glsl", "ocean-frag-gerstner.glsl", "particle.glsl", "particle-frag.glsl",
         "user-functions.glsl"}));
    EXPECT_EQ(scene.initializeResult, 0);
    SetFrame(scene.environment, c.coordinates, false, view);
    WavoraTest::LogCapture log;
    Wavora::Ocean* ocean = Wavora::Ocean::Create(scene.environment, c.type, true, false);
    EXPECT_NE(ocean, nullptr) << log.Text();
    if (!ocean) return false;
    gl->BindFramebuffer();
    gl->Clear(1.0f, 0.0f, 1.0f, 1.0f);
    WavoraTest::ClearOpenGLDepth(view.clearDepth);
    ocean->Draw(kTime, true, true, false);
    picture.FromRGBA(gl->ReadPixels(), kWidth, kHeight, true);
    delete ocean;
    return true;
}

bool DrawDirect3D9(const Case& c, WavoraTest::SeaPicture& picture, std::string& skip,
                   DWORD pixelShader = D3DPS_VERSION(3, 0), const View& view = View())
{
    // The stand-in adapter's pixel shader model, for the device made here.
    WavoraStandIn::D3D9AdapterConfig& adapter = WavoraStandIn::D3D9Adapter();
    const WavoraStandIn::D3D9AdapterConfig saved = adapter;
    adapter.pixelShaderVersion = pixelShader;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    const bool created = DirectX9Test::CreateFactoryAndDeviceOrSay(kWidth, kHeight, d3d, device, skip);
    if (!created) {
        adapter = saved;
        return false;
    }
    bool drawn = false;
    {
        DirectX9Test::FamilyRegistration family(PatchedFamily());
        WavoraTest::TestScene scene(SceneOptions(c, Wavora::DIRECT3D9, device,
                                                 {"flat-fft.fx", "flat-fft-patch.fx", "ellipsoid-fft.fx",
                                                  "ellipsoid-fft-patch.fx", "flat-gerstner.fx",
                                                  "ellipsoid-gerstner.fx", "particle.fx"}));
        EXPECT_EQ(scene.initializeResult, 0);
        SetFrame(scene.environment, c.coordinates, true, view);
        WavoraTest::LogCapture log;
        Wavora::Ocean* ocean = Wavora::Ocean::Create(scene.environment, c.type, true, false);
        EXPECT_NE(ocean, nullptr) << log.Text();
        if (ocean) {
            EXPECT_EQ(device->BeginScene(), D3D_OK);
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 255, 0, 255), view.clearDepth,
                          0);
            ocean->Draw(kTime, true, true, false);
            EXPECT_EQ(device->EndScene(), D3D_OK);
            picture.FromRGBA(WavoraStandIn::D3D9ReadBackBuffer(device), kWidth, kHeight, false);
            delete ocean;
            drawn = true;
        }
    }
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    adapter = saved;
    return drawn;
}

// The mean colours agree (ExpectSameSea), and pixel by pixel too: the same waves in the same
// places, not only the same colours on average.
void ExpectSameSeaPixelByPixel(const WavoraTest::SeaPicture& gl, const WavoraTest::SeaPicture& d3d, double tolerance,
                               const std::string& prefix)
{
    WavoraTest::ExpectSameSea(gl, d3d, "Direct3D 9", tolerance, prefix, "dx9");
    const int first = gl.FirstSeaRow() + 3;
    double difference = 0.0;
    int n = 0;
    for (int y = first; y < gl.Height(); ++y)
        for (int x = 0; x < gl.Width(); ++x)
            for (int k = 0; k < 3; ++k, ++n) difference += std::abs(gl.At(x, y)[k] - d3d.At(x, y)[k]);
    ASSERT_GT(n, 0);
    std::printf("mean difference per pixel and channel: %.2f\n", difference / n);
    EXPECT_LT(difference / n, tolerance);
}

// How many rows under the horizon the streak count looks at.
constexpr int kStreakRows = 16;

class OceanDirectX9VersusOpenGL : public ::testing::TestWithParam<Case> {};

TEST_P(OceanDirectX9VersusOpenGL, TheSameWholeOceanOnTheSameRowsInTheSameColours)
{
    const Case c = GetParam();
    const char* ci = std::getenv("CI");
    const bool mustRun = ci && std::string(ci) == "true";
    WavoraTest::SeaPicture gl, d3d;
    std::string skip;
    if (!DrawOpenGL(c, gl, skip)) {
        if (mustRun || skip.empty()) FAIL() << skip;
        GTEST_SKIP() << skip;
    }
    if (!DrawDirect3D9(c, d3d, skip)) {
        if (mustRun || skip.empty()) FAIL() << skip;
        GTEST_SKIP() << skip;
    }
    ExpectSameSeaPixelByPixel(gl, d3d, c.tolerance, std::string("dx9-ocean-versus-opengl-") + c.name);
}

// The sea from an aircraft, in clear air: from 300 m looking down towards the sun's glint, and
// level from 1 km with the sun behind, where a far plane 10 km away cuts the rays of the dozen rows
// under the horizon (each stands for the sea beyond it). Both families draw the same sea, and the
// level frame shows no vertical streaks under the horizon: the points pulled inside the far plane
// carry on the sea point they stand for rather than one sea point down a whole column of pixels.
TEST(OceanDirectX9VersusOpenGLFromAltitude, TheSameSeaInTheSameColoursWithoutStreaks)
{
    const char* ci = std::getenv("CI");
    const bool mustRun = ci && std::string(ci) == "true";
    // From up here the storm's windrows and a breaking crest's froth, which the Direct3D 9 FFT
    // pixel stage leaves out, take too few pixels to lighten the sea: the tight tolerance. Measured
    // 0.1 levels apart in the mean colours, 0.08 and 0.17 per pixel (the glint from 300 m without
    // its brightening from afar: 40 levels darker, 36 per pixel).
    const Case c{"FFTFlatClearAir", Wavora::FFT_PHILLIPS, Wavora::FLAT_Z_UP, "default-visibility-above = 1000000000\n"};
    // And the horizon through the samples' far plane (100 km): level 90 degrees from the sun from
    // 305 m, facing it and facing away from 1 km, facing it from 2 km; no seam down the horizon
    // row and no sea on the far plane.
    const struct {
        const char* name;
        View view;
    } views[] = {{"level-1000m", {1000.0, 0.0, 180.0, 10000.0}},
                 {"sun-300m", {300.0, 15.0}},
                 {"horizon-305m-side", {305.0, 0.0, 90.0, 100000.0, kShortOfFarPlane}},
                 {"horizon-1005m-sun", {1005.0, 0.0, 0.0, 100000.0, kShortOfFarPlane}},
                 {"horizon-1005m-away", {1005.0, 0.0, 180.0, 100000.0, kShortOfFarPlane}},
                 {"horizon-2005m-sun", {2005.0, 0.0, 0.0, 100000.0, kShortOfFarPlane}}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        WavoraTest::SeaPicture gl, d3d;
        std::string skip;
        if (!DrawOpenGL(c, gl, skip, v.view) || !DrawDirect3D9(c, d3d, skip, D3DPS_VERSION(3, 0), v.view)) {
            if (mustRun || skip.empty()) FAIL() << skip;
            GTEST_SKIP() << skip;
        }
        ExpectSameSeaPixelByPixel(gl, d3d, c.tolerance, std::string("dx9-ocean-versus-opengl-") + v.name);
        if (v.view.clearDepth < 1.0f) {
            // The flyover's measures, with the horizon where the level view puts it.
            const WavoraTest::FlyoverView level{v.view.height, v.view.heading, 0.0};
            for (const WavoraTest::SeaPicture* picture : {&gl, &d3d}) {
                const WavoraTest::FlyoverMeasures m = WavoraTest::MeasureFlyoverFrame(*picture, level, *picture, 255, 0, 255);
                std::printf("%s %s\n", picture == &gl ? "OpenGL    " : "Direct3D 9",
                            WavoraTest::DescribeFlyoverFrame(level, m).c_str());
                EXPECT_LT(m.seam, 4.0) << "a seam down the horizon row";
                EXPECT_EQ(0, m.specks) << "sea under the horizon on the far plane, on " << m.speckRows << " rows";
            }
        }
        if (v.view.pitch != 0.0 || v.view.clearDepth < 1.0f) continue;
        // The rows just under the horizon, where the far plane cuts the rays.
        const int first = gl.FirstSeaRow() + 1;
        double glWorst = 0.0, d3dWorst = 0.0;
        const int glStreaked = gl.StreakedRows(first, kStreakRows, &glWorst);
        const int d3dStreaked = d3d.StreakedRows(first, kStreakRows, &d3dWorst);
        std::printf("streaked rows under the horizon: OpenGL %d (largest step between columns %.1f), Direct3D 9 %d "
                    "(%.1f)\n",
                    glStreaked, glWorst, d3dStreaked, d3dWorst);
        // Measured none in either frame, steps between columns at most 0.1 (11 rows, steps up to
        // 0.9, with the pulled points' hand-on left out of the Direct3D 9 vertex stage).
        EXPECT_EQ(0, d3dStreaked) << "vertical streaks under the horizon";
        EXPECT_EQ(0, glStreaked) << "vertical streaks under the horizon";
    }
}

// How much the sea's colour bends from row to row below the horizon (the mean second difference
// down the columns, per channel): 0 for a sea shaded as a smooth gradient, the more the more of the
// waves' light and shade the picture shows.
double Structure(const WavoraTest::SeaPicture& picture)
{
    double sum = 0.0;
    int n = 0;
    for (int y = picture.FirstSeaRow() + 4; y + 1 < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            for (int k = 0; k < 3; ++k, ++n)
                sum += std::abs(picture.At(x, y + 1)[k] + picture.At(x, y - 1)[k] - 2 * picture.At(x, y)[k]);
    return n ? sum / n : 0.0;
}

// Without pixel shader 3 the simple pixel shader draws the sea (no glint, foam or wakes): lit along
// the waves' slopes, it still shows the waves the OpenGL picture shows, Gerstner seas as FFT seas.
TEST(OceanDirectX9PixelShader2, TheSimpleShaderShowsTheWavesOfEverySea)
{
    const char* ci = std::getenv("CI");
    const bool mustRun = ci && std::string(ci) == "true";
    for (const Case& c : {Case{"FFTFlat", Wavora::FFT_PHILLIPS, Wavora::FLAT_Z_UP, ""},
                          Case{"GerstnerFlat", Wavora::GERSTNER, Wavora::FLAT_Z_UP, ""},
                          Case{"GerstnerEllipsoid", Wavora::GERSTNER, Wavora::ELLIPSOID_Z_UP, ""}}) {
        SCOPED_TRACE(c.name);
        WavoraTest::SeaPicture gl, d3d;
        std::string skip;
        if (!DrawOpenGL(c, gl, skip) || !DrawDirect3D9(c, d3d, skip, D3DPS_VERSION(2, 0))) {
            if (mustRun || skip.empty()) FAIL() << skip;
            GTEST_SKIP() << skip;
        }
        d3d.WritePPM(std::string(WAVORA_TEST_OUTPUT_DIR) + "/dx9-ps2-" + c.name + ".ppm");
        ASSERT_GT(gl.FirstSeaRow(), 0);
        EXPECT_NEAR(gl.FirstSeaRow(), d3d.FirstSeaRow(), 2);
        std::printf("%s: row-to-row structure OpenGL %.2f, pixel shader 2 %.2f\n", c.name, Structure(gl),
                    Structure(d3d));
        EXPECT_GT(Structure(d3d), 0.25 * Structure(gl));
    }
}

// With Kelvin wakes on, the Direct3D 9 Gerstner pixel stage reads them in place of the washes (the
// wakes change nothing here: the sea has none; the programs differ all the same).
const char* const kWakes = "wake-kelvin-wakes = yes\nwake-propeller-backwash = yes\n";

INSTANTIATE_TEST_SUITE_P(Oceans, OceanDirectX9VersusOpenGL,
                         ::testing::Values(Case{"FFTFlat", Wavora::FFT_PHILLIPS, Wavora::FLAT_Z_UP, "", 3.5},
                                           Case{"GerstnerFlat", Wavora::GERSTNER, Wavora::FLAT_Z_UP, ""},
                                           Case{"GerstnerFlatWakes", Wavora::GERSTNER, Wavora::FLAT_Z_UP, kWakes},
                                           Case{"FFTEllipsoidWakes", Wavora::FFT_PHILLIPS, Wavora::ELLIPSOID_Z_UP,
                                                kWakes, 3.5},
                                           Case{"GerstnerEllipsoid", Wavora::GERSTNER, Wavora::ELLIPSOID_Z_UP, ""}),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace

#endif
