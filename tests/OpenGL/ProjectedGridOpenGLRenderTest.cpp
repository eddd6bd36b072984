// Frames drawn by the OpenGL projected grid on headless contexts (OpenGL 2 on a compatibility
// context, the 3.2+ path on a core context), read back with glReadPixels: the sea fills the
// screen below the horizon the projector computes and leaves the sky above it untouched. Each
// frame is also written as a PNG below WAVORA_TEST_OUTPUT_DIR for a look by eye.
#include "ProjectedGridOpenGLTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "LogCapture.h"

using WavoraTest::GLTestContext;

namespace {

const int kWidth = 480;
const int kHeight = 270;
// The clear colour stands for the host's sky: magenta, never a sea colour (a sky blue was, by
// chance, the colour of a pixel of a glint near the horizon).
const float kSky[3] = {1.0f, 0.0f, 1.0f};

bool IsSky(const unsigned char* p)
{
    for (int c = 0; c < 3; ++c) {
        if (std::abs(static_cast<int>(p[c]) - static_cast<int>(std::lround(kSky[c] * 255.0f))) > 1) {
            return false;
        }
    }
    return true;
}

struct FrameCase {
    const char* label;
    Wavora::Renderer renderer;
    Wavora::CoordinateSystem coordinates;
    Wavora::WaterModelType type;
    bool hdr;
};

std::string Name(const FrameCase& c)
{
    return c.label;
}

// The sea surface's horizon on screen: for a screen column x (normalised device coordinates),
// the y where the far-plane point of that column lies on the sea-level plane (plane . p = 0 in
// camera-relative coordinates). Solved on the homogeneous far point, which is linear in y.
double HorizonY(const Wavora::Matrix4& inverseViewProjection, const Wavora::Vector4& plane,
                double x)
{
    const Wavora::Vector4 a = inverseViewProjection * Wavora::Vector4(x, 0.0, 1.0, 1.0);
    const Wavora::Vector4 b = inverseViewProjection * Wavora::Vector4(x, 1.0, 1.0, 1.0);
    const double fa = plane.Dot(a);
    const double fb = plane.Dot(b);
    return -fa / (fb - fa);
}

class OceanFrame : public ::testing::TestWithParam<FrameCase> {
protected:
    void SetUp() override
    {
        gl = GLTestContext::Acquire(GridTest::ProfileFor(GetParam().renderer), kWidth, kHeight);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    }
    GLTestContext* gl = nullptr;
};

} // namespace

TEST_P(OceanFrame, SeaBelowTheHorizonSkyAbove)
{
    const FrameCase& c = GetParam();
    GridTest::Scene::Options options;
    options.renderer = c.renderer;
    options.coordinates = c.coordinates;
    options.hdr = c.hdr;
    GridTest::Scene scene(options);
    ASSERT_EQ(scene.initializeResult, 0);
    Wavora::Environment* env = scene.environment;

    WavoraTest::LogCapture log;
    Wavora::ProjectedGridOpenGL grid(false, Wavora::ProjectedGrid::UserShaderList());
    ASSERT_TRUE(grid.Initialize(env, c.type, 256)) << log.Text();

    // A camera 12 units above the sea looking slightly down towards the horizon, turned a
    // little, rolled a little.
    const bool curved = c.coordinates < Wavora::FLAT_Z_UP;
    Wavora::Vector3 up = c.coordinates == Wavora::FLAT_Y_UP ? Wavora::Vector3(0.0, 1.0, 0.0)
                                                            : Wavora::Vector3(0.0, 0.0, 1.0);
    Wavora::Vector3 eye = up * 12.0;
    Wavora::Vector3 ahead = c.coordinates == Wavora::FLAT_Y_UP ? Wavora::Vector3(0.25, 0.0, -1.0)
                                                               : Wavora::Vector3(0.25, 1.0, 0.0);
    if (curved) {
        // On the equator of a z-up earth, looking north-east.
        const double radius =
            c.coordinates == Wavora::ELLIPSOID_Z_UP ? 6378137.0 : 6371009.0;
        eye = Wavora::Vector3(radius + 12.0, 0.0, 0.0);
        up = Wavora::Vector3(1.0, 0.0, 0.0);
        ahead = Wavora::Vector3(0.0, 0.25, 1.0);
    }
    ahead.Normalize();
    GridTest::Components parts = GridTest::Attach(grid, env, c.type == Wavora::GERSTNER, up);
    Wavora::Vector3 rollUp = up + ahead.Cross(up) * 0.05;
    const Wavora::Matrix4 view = GridTest::LookAt(eye, eye + ahead * 100.0 - up * 8.0, rollUp);
    const Wavora::Matrix4 projection =
        GridTest::Perspective(55.0, static_cast<double>(kWidth) / kHeight, 0.5, 30000.0);
    GridTest::SetView(env, view, projection);

    gl->Clear(kSky[0], kSky[1], kSky[2], 1.0f);
    grid.UpdateBasis();
    ASSERT_TRUE(grid.PushState());
    ASSERT_TRUE(grid.SetDefaultState());
    grid.Draw(3.0, true, true);
    ASSERT_TRUE(grid.PopState());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
    EXPECT_GT(parts.water->calls, 0);
    EXPECT_GT(parts.lighting->calls, 0);
    EXPECT_GT(parts.wakes->calls, 0);

    const std::vector<unsigned char> pixels = gl->ReadPixels();
    gl->SaveImage(std::string("ocean-") + c.label + ".png");

    // The horizon the projector works with: the sea-level plane, camera-relative, against the far
    // plane of the view without its translation.
    Wavora::Matrix4 rotation = view;
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0;
    const Wavora::Matrix4 inverse = (rotation * projection).Inverse();
    Wavora::Vector3 normal = up;
    const double height = curved ? 12.0 : eye.Dot(up);
    const Wavora::Vector4 plane(normal.x, normal.y, normal.z, height);

    // The grid's own horizon point lies just below that line.
    Wavora::Vector3 horizonPoint;
    double tilt = 0.0;
    if (!curved) {
        ASSERT_TRUE(grid.ComputeHorizon(horizonPoint, tilt));
        EXPECT_NEAR(HorizonY(inverse, plane, horizonPoint.x), horizonPoint.y, 0.01);
    }

    int seaPixels = 0;
    int skyPixels = 0;
    for (int x = 2; x < kWidth - 2; x += 3) {
        const double ndcX = (x + 0.5) / kWidth * 2.0 - 1.0;
        const double ndcY = HorizonY(inverse, plane, ndcX);
        const double row = (ndcY + 1.0) * 0.5 * kHeight;
        for (int y = 0; y < kHeight; y += 2) {
            const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            // On curved worlds the sea's own horizon dips below the far plane's line: leave a
            // band for it.
            const double below = curved ? 12.0 : 3.0;
            if (y + 0.5 < row - below) {
                EXPECT_FALSE(IsSky(p)) << "sky showing through the sea at " << x << ", " << y;
                ++seaPixels;
            } else if (y + 0.5 > row + 3.0) {
                EXPECT_TRUE(IsSky(p)) << "sea drawn above the horizon at " << x << ", " << y;
                ++skyPixels;
            }
            if (HasFailure()) break;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(seaPixels, 1000);
    EXPECT_GT(skyPixels, 1000);

    // Water, not a flat fill: the colours below the horizon vary, lean blue-green, and the
    // nearest water (bottom rows) is darker than the sky-reflecting water near the horizon.
    double nearSum = 0.0, farSum = 0.0;
    double channel[3] = {0.0, 0.0, 0.0};
    int nearCount = 0, farCount = 0;
    unsigned char lo = 255, hi = 0;
    for (int x = 0; x < kWidth; ++x) {
        for (int y = 0; y < kHeight / 6; ++y) {
            const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            nearSum += p[0] + p[1] + p[2];
            for (int k = 0; k < 3; ++k) channel[k] += p[k];
            ++nearCount;
            lo = std::min(lo, p[2]);
            hi = std::max(hi, p[2]);
        }
    }
    EXPECT_GT(channel[1] + channel[2], 3.0 * channel[0]) << "the near water is not blue-green";
    const double ndcRow = HorizonY(inverse, plane, 0.0);
    const int horizonRow = static_cast<int>((ndcRow + 1.0) * 0.5 * kHeight);
    for (int x = 0; x < kWidth; ++x) {
        for (int y = horizonRow - 16; y < horizonRow - 6; ++y) {
            if (y < 0) continue;
            const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            farSum += p[0] + p[1] + p[2];
            ++farCount;
        }
    }
    ASSERT_GT(nearCount, 0);
    ASSERT_GT(farCount, 0);
    EXPECT_LT(nearSum / nearCount, farSum / farCount);
    EXPECT_GT(hi - lo, 20) << "the near water is one flat colour";

    grid.SetWakeManager(nullptr);
    delete parts.wakes;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, OceanFrame,
    ::testing::Values(
        FrameCase{"flat-fft-compat", Wavora::OPENGL_2, Wavora::FLAT_Z_UP, Wavora::FFT_JONSWAP, false},
        FrameCase{"flat-fft-core", Wavora::OPENGL_CORE_B, Wavora::FLAT_Z_UP, Wavora::FFT_JONSWAP, false},
        FrameCase{"flat-y-fft-core-hdr", Wavora::OPENGL_CORE_A, Wavora::FLAT_Y_UP, Wavora::FFT_PHILLIPS, true},
        FrameCase{"flat-gerstner-compat", Wavora::OPENGL_2, Wavora::FLAT_Z_UP, Wavora::GERSTNER, false},
        FrameCase{"flat-gerstner-core", Wavora::OPENGL_CORE_C, Wavora::FLAT_Y_UP, Wavora::GERSTNER, false},
        FrameCase{"ellipsoid-fft-compat", Wavora::OPENGL_2, Wavora::ELLIPSOID_Z_UP, Wavora::FFT_JONSWAP, false},
        FrameCase{"ellipsoid-gerstner-core", Wavora::OPENGL_CORE_B, Wavora::SPHERE_Z_UP, Wavora::GERSTNER, false}),
    [](const ::testing::TestParamInfo<FrameCase>& param) {
        std::string name = Name(param.param);
        for (char& ch : name) {
            if (ch == '-') ch = '_';
        }
        return name;
    });

// The near mesh, shaded by the patch program, seen from a low camera after a grid frame.
TEST(OceanNearMesh, ShadesTheWaterAroundALowCamera)
{
    for (Wavora::Renderer renderer : {Wavora::OPENGL_2, Wavora::OPENGL_CORE_B}) {
        GLTestContext* gl = GLTestContext::Acquire(GridTest::ProfileFor(renderer), kWidth, kHeight);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
        GridTest::Scene::Options options;
        options.renderer = renderer;
        options.config =
            "use-mesh = true\nmesh-grid-resolution = 128\nmesh-size = 5000\n"
            "mesh-switch-altitude = 30\n";
        GridTest::Scene scene(options);
        ASSERT_EQ(scene.initializeResult, 0);
        Wavora::ProjectedGridOpenGL grid(false, Wavora::ProjectedGrid::UserShaderList());
        ASSERT_TRUE(grid.Initialize(scene.environment, Wavora::FFT_JONSWAP, 128));
        GridTest::Components parts =
            GridTest::Attach(grid, scene.environment, false, Wavora::Vector3(0.0, 0.0, 1.0));
        const Wavora::Vector3 eye(3.0, 7.0, 6.0);
        const Wavora::Matrix4 view = GridTest::LookAt(eye, eye + Wavora::Vector3(0.2, 1.0, -0.12),
                                                      Wavora::Vector3(0.0, 0.0, 1.0));
        GridTest::SetView(scene.environment, view,
                          GridTest::Perspective(55.0, static_cast<double>(kWidth) / kHeight, 0.5,
                                                30000.0));
        ASSERT_TRUE(grid.ShouldUseMesh());
        gl->Clear(kSky[0], kSky[1], kSky[2], 1.0f);
        grid.PushState();
        grid.SetDefaultState();
        grid.Draw(2.0, true, true);
        grid.PopState();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_GT(parts.water->patchCalls, 0);
        const std::vector<unsigned char> pixels = gl->ReadPixels();
        gl->SaveImage(renderer == Wavora::OPENGL_2 ? "ocean-near-mesh-compat.png"
                                                   : "ocean-near-mesh-core.png");
        // The bottom rows are water, the top rows sky.
        int water = 0, sky = 0;
        for (int x = 0; x < kWidth; ++x) {
            water += IsSky(&pixels[(static_cast<std::size_t>(5) * kWidth + x) * 4]) ? 0 : 1;
            sky += IsSky(&pixels[(static_cast<std::size_t>(kHeight - 5) * kWidth + x) * 4]) ? 1 : 0;
        }
        EXPECT_EQ(water, kWidth);
        EXPECT_EQ(sky, kWidth);
        grid.SetWakeManager(nullptr);
        delete parts.wakes;
    }
}

namespace {

// Wakes on a flat z-up sea, in wake space (local east, north, up): a circular wave ring, a
// Kelvin wake behind a ship heading north and the propeller wash between them.
class ShipWakes : public GridTest::QuietWakes {
public:
    bool PrepShaders(Wavora::Environment* env) override
    {
        ++calls;
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        const GLuint p = static_cast<GLuint>(program);
        QuietWakes::Upload(env);
        GridTest::SetInt(p, "doWakes", on ? 1 : 0);
        GridTest::SetFloat(p, "circularWaves[0].amplitude", 0.6f);
        GridTest::SetFloat(p, "circularWaves[0].radius", 14.0f);
        GridTest::SetFloat(p, "circularWaves[0].k", 6.2831853f / 8.0f);
        GridTest::SetFloat(p, "circularWaves[0].halfWavelength", 2.0f);
        GridTest::SetVec3(p, "circularWaves[0].position", -25.0f, 70.0f, 0.0f);
        GridTest::SetFloat(p, "wakes[0].amplitude", 0.5f);
        GridTest::SetVec3(p, "wakes[0].position", 20.0f, 40.0f, 0.0f);
        GridTest::SetVec3(p, "wakes[0].shipPosition", 20.0f, 90.0f, 0.0f);
        for (int i = 0; i < 4; ++i) {
            const std::string w = "washes[" + std::to_string(i) + "].";
            GridTest::SetVec3(p, (w + "propPosition").c_str(), 20.0f, 90.0f - 12.0f * i, 0.0f);
            GridTest::SetVec3(p, (w + "deltaPos").c_str(), 0.0f, -12.0f, 0.0f);
            GridTest::SetFloat(p, (w + "washWidth").c_str(), 6.0f);
            GridTest::SetFloat(p, (w + "distFromSource").c_str(), 12.0f * i);
            GridTest::SetFloat(p, (w + "washLength").c_str(), 500.0f);
        }
        GridTest::SetFloat(p, "washLength", 200.0f);
        return glGetError() == GL_NO_ERROR;
    }
    bool on = true;
};

} // namespace

// The wake arrays reach the picture: foam along the propeller wash, a ring of raised water.
TEST(OceanWakes, ShowOnTheWater)
{
    GLTestContext* gl = GLTestContext::Acquire(GLTestContext::Profile::Core, kWidth, kHeight);
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    GridTest::Scene::Options options;
    options.renderer = Wavora::OPENGL_CORE_B;
    options.config = "wake-propeller-backwash = true\n";
    options.windSpeed = 5.0;
    GridTest::Scene scene(options);
    ASSERT_EQ(scene.initializeResult, 0);
    Wavora::ProjectedGridOpenGL grid(false, Wavora::ProjectedGrid::UserShaderList());
    ASSERT_TRUE(grid.Initialize(scene.environment, Wavora::FFT_JONSWAP, 256));
    GridTest::Components parts =
        GridTest::Attach(grid, scene.environment, false, Wavora::Vector3(0.0, 0.0, 1.0));
    delete parts.wakes;
    ShipWakes* wakes = new ShipWakes();
    grid.SetWakeManager(wakes);
    const Wavora::Vector3 eye(0.0, 0.0, 45.0);
    GridTest::SetView(scene.environment,
                      GridTest::LookAt(eye, Wavora::Vector3(0.0, 70.0, 0.0), Wavora::Vector3(0, 0, 1)),
                      GridTest::Perspective(55.0, static_cast<double>(kWidth) / kHeight, 0.5,
                                            30000.0));
    std::vector<unsigned char> frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        wakes->on = pass == 1;
        gl->Clear(kSky[0], kSky[1], kSky[2], 1.0f);
        grid.SetDefaultState();
        grid.Draw(2.0, true, true);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        frames[pass] = gl->ReadPixels();
    }
    gl->SaveImage("ocean-wakes.png");
    // The wash lies along x = 20 from y = 42 to 90: project its middle and compare brightness.
    Wavora::Matrix4 view = scene.environment->GetCameraMatrix();
    const Wavora::Vector4 clip =
        (view * scene.environment->GetProjectionMatrix()) * Wavora::Vector4(20.0, 66.0, 0.0, 1.0);
    const int px = static_cast<int>((clip.x / clip.w + 1.0) * 0.5 * kWidth);
    const int py = static_cast<int>((clip.y / clip.w + 1.0) * 0.5 * kHeight);
    ASSERT_TRUE(px > 3 && px < kWidth - 3 && py > 3 && py < kHeight - 3);
    double brighter = 0.0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const std::size_t at = (static_cast<std::size_t>(py + dy) * kWidth + px + dx) * 4;
            for (int c = 0; c < 3; ++c) brighter += frames[1][at + c] - frames[0][at + c];
        }
    }
    EXPECT_GT(brighter / 25.0, 60.0) << "no foam along the wash";
    int changed = 0;
    for (std::size_t i = 0; i < frames[0].size(); i += 4) {
        if (std::abs(frames[0][i] - frames[1][i]) + std::abs(frames[0][i + 2] - frames[1][i + 2]) > 6)
            ++changed;
    }
    EXPECT_GT(changed, kWidth * kHeight / 50) << "the wakes barely show";
    grid.SetWakeManager(nullptr);
    delete wakes;
}

// From below the surface the camera sees its underside, lit through the water.
TEST(OceanFromBelow, TheSurfaceIsDrawnOverhead)
{
    GLTestContext* gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, kWidth, kHeight);
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    GridTest::Scene::Options options;
    options.renderer = Wavora::OPENGL_2;
    options.config = "default-fog-color-below-r = 0.02\ndefault-fog-color-below-g = 0.12\n"
                     "default-fog-color-below-b = 0.16\ndefault-visibility-below = 60\n";
    GridTest::Scene scene(options);
    ASSERT_EQ(scene.initializeResult, 0);
    Wavora::ProjectedGridOpenGL grid(false, Wavora::ProjectedGrid::UserShaderList());
    ASSERT_TRUE(grid.Initialize(scene.environment, Wavora::FFT_JONSWAP, 256));
    GridTest::Components parts =
        GridTest::Attach(grid, scene.environment, false, Wavora::Vector3(0.0, 0.0, 1.0));
    const Wavora::Vector3 eye(0.0, 0.0, -6.0);
    GridTest::SetView(scene.environment,
                      GridTest::LookAt(eye, eye + Wavora::Vector3(0.0, 1.0, 0.35),
                                       Wavora::Vector3(0, 0, 1)),
                      GridTest::Perspective(55.0, static_cast<double>(kWidth) / kHeight, 0.5,
                                            30000.0));
    gl->Clear(0.0f, 0.0f, 0.0f, 1.0f);
    grid.PushState();
    grid.SetDefaultState();
    grid.Draw(2.0, true, false);
    grid.PopState();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl->SaveImage("ocean-from-below.png");
    // The top of the view looks up at the surface.
    int drawn = 0;
    for (int x = 0; x < kWidth; ++x) {
        const std::array<unsigned char, 4> p = gl->ReadPixel(x, kHeight - 10);
        if (p[0] + p[1] + p[2] > 0) ++drawn;
    }
    EXPECT_EQ(drawn, kWidth);
    grid.SetWakeManager(nullptr);
    delete parts.wakes;
}
