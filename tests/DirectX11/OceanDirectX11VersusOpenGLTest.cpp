// The same whole ocean (waves, wind, camera, sun) drawn by the OpenGL family and by the Direct3D 11
// family: the horizon lies on the same row and the sea's mean colour agrees within a few levels.
#include <gtest/gtest.h>

#include "SeaPicture.h"

#ifdef WAVORA_RENDERER_OPENGL

#include <cstdio>
#include <string>
#include <vector>

#include "Flyover.h"
#include "GLTestContext.h"
#include "OceanDirectX11TestSupport.h"

namespace {

using namespace OceanDX11Test;

std::vector<std::string> OpenGLFiles()
{
    return {"projgrid-flat-fft.glsl",        "projgrid-ellipsoid-fft.glsl",   "projgrid-flat-fft-patch.glsl",
            "projgrid-ellipsoid-fft-patch.glsl", "projgrid-flat-gerstner.glsl", "projgrid-ellipsoid-gerstner.glsl",
            "ocean-frag-flat-fft.glsl",      "ocean-frag-ellipsoid-fft.glsl", "ocean-frag-flat-fft-patch.glsl",
            "ocean-frag-ellipsoid-fft-patch.glsl", "ocean-frag-gerstner.glsl", "particle.glsl",
            "particle-frag.glsl",            "user-functions.glsl",           "foam.tga",
            "perlin.tga",                    "wash-half.tga",                 "spray.tga",
            "wake-interference-normal-height.tga"};
}

// The camera 'height' up, 'pitch' radians down (the tests' own frame when left out).
bool DrawOpenGL(const Case& c, double t, WavoraTest::SeaPicture& picture, std::string& skip, double height = 20.0,
                double pitch = 8.0 * kPi / 180.0, const std::string& extraConfig = "")
{
    WavoraTest::GLTestContext* gl =
        WavoraTest::GLTestContext::Acquire(WavoraTest::GLTestContext::Profile::Core, kWidth, kHeight);
    if (!gl) {
        skip = WavoraTest::GLTestContext::UnavailableReason();
        return false;
    }
    WavoraTest::TestScene::Options options;
    options.coordinates = c.coordinates;
    options.renderer = Wavora::OPENGL_CORE_B;
    options.config = SmallOceanConfig() + extraConfig;
    options.stagedCopies = OpenGLFiles();
    options.windSpeed = 14.0;
    WavoraTest::TestScene scene(options);
    EXPECT_EQ(0, scene.initializeResult);
    SetFrame(scene.environment, c.coordinates, height, pitch, false, double(kWidth) / kHeight);
    WavoraTest::LogCapture log;
    Wavora::Ocean* ocean = Wavora::Ocean::Create(scene.environment, c.type, true, false);
    EXPECT_NE(nullptr, ocean) << log.Text();
    if (!ocean) return false;
    gl->BindFramebuffer();
    gl->Clear(kClear[0], kClear[1], kClear[2], kClear[3]);
    ocean->Draw(t, true, true, false);
    const std::vector<unsigned char> rgba = gl->ReadPixels();
    picture.FromRGBA(std::vector<std::uint8_t>(rgba.begin(), rgba.end()), kWidth, kHeight, true);
    delete ocean;
    return true;
}

bool DrawDirect3D11(const Case& c, double t, WavoraTest::SeaPicture& picture, std::string& skip,
                    double height = 20.0, double pitch = 8.0 * kPi / 180.0, const std::string& extraConfig = "")
{
    // The renderers' shininess presets differ (80 for Direct3D, 5 for OpenGL) while the shaders use
    // the value alike: the same value here, so that the glints match.
    OceanDirectX11 f(c, "shininess-directx = 5\n" + extraConfig);
    if (!f.Available()) {
        skip = f.skip;
        return false;
    }
    EXPECT_NE(nullptr, f.ocean);
    if (!f.ocean) return false;
    SetFrame(f.scene->environment, c.coordinates, height, pitch, true, double(kWidth) / kHeight);
    const Image image = f.Draw(t);
    picture.FromRGBA(image.rgba, kWidth, kHeight, false);
    return true;
}

class OceanDirectX11VersusOpenGL : public ::testing::TestWithParam<Case> {};

TEST_P(OceanDirectX11VersusOpenGL, TheSameSeaOnTheSameRowsInTheSameColours)
{
    const Case c = GetParam();
    WavoraTest::SeaPicture gl, d3d;
    std::string skip;
    if (!DrawOpenGL(c, 1.5, gl, skip) || !DrawDirect3D11(c, 1.5, d3d, skip)) {
        if (MustRun()) FAIL() << skip;
        GTEST_SKIP() << skip;
    }
    WavoraTest::ExpectSameSea(gl, d3d, "Direct3D 11", 3.0, "dx11-ocean-versus-opengl-" + CaseName(c), "dx11");
}

// The sea from an aircraft, in clear air: level from 1 km, where the far plane cuts the rays of the
// rows under the horizon (each stands for the sea beyond it), and from 300 m looking down towards
// the sun's glint, which there is a broad patch carrying the sun's light. Both families draw the
// same sea.
TEST(OceanDirectX11VersusOpenGLFromAltitude, TheSameSeaInTheSameColours)
{
    const Case c{Wavora::FFT_JONSWAP, Wavora::FLAT_Y_UP};
    const struct {
        const char* name;
        double height;
        double pitch;
    } views[] = {{"level-1000m", 1000.0, 0.0}, {"sun-300m", 300.0, 15.0 * kPi / 180.0}};
    const std::string clearAir = "default-visibility-above = 1000000000\n";
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        WavoraTest::SeaPicture gl, d3d;
        std::string skip;
        if (!DrawOpenGL(c, 1.5, gl, skip, view.height, view.pitch, clearAir) ||
            !DrawDirect3D11(c, 1.5, d3d, skip, view.height, view.pitch, clearAir)) {
            if (MustRun()) FAIL() << skip;
            GTEST_SKIP() << skip;
        }
        WavoraTest::ExpectSameSea(gl, d3d, "Direct3D 11", 3.0,
                                  std::string("dx11-ocean-versus-opengl-") + view.name, "dx11");
    }
}

// The horizon from an aircraft, in clear air, through the samples' lens (near plane 10 m, far
// plane 100 km) and sun (tests/support/Flyover.h): level 90 degrees from the sun from 305 m,
// facing the sun from 1 km and 2 km, facing away from 1 km. Both families draw the same sea with
// even halves of the horizon row, and none of it on the far plane: the depth buffer is cleared to
// eight steps of its 24 bits short of the far plane, where a sky box drawn at the far plane beats
// the sea as the rounding falls, and the sea drawn there shows the clear colour instead (specks).
TEST(OceanDirectX11VersusOpenGLAtTheHorizon, TheSameHorizonEvenAndInsideTheFarPlane)
{
    const Case c{Wavora::FFT_JONSWAP, Wavora::FLAT_Y_UP};
    const std::string config = SmallOceanConfig() + "default-visibility-above = 1000000000\n";
    const float farthest = static_cast<float>(1.0 - 8.5 / 16777215.0);
    double toSun[3];
    WavoraTest::FlyoverSun(toSun);
    for (const WavoraTest::FlyoverView& view : {WavoraTest::FlyoverView{305.0, 90.0, 0.0},
                                                WavoraTest::FlyoverView{1005.0, 0.0, 0.0},
                                                WavoraTest::FlyoverView{2005.0, 0.0, 0.0},
                                                WavoraTest::FlyoverView{1005.0, 180.0, 0.0}}) {
        SCOPED_TRACE(view.Name());
        double camera[16], projection[16];
        WavoraTest::SeaPicture gl, d3d;
        // OpenGL.
        WavoraTest::GLTestContext* context =
            WavoraTest::GLTestContext::Acquire(WavoraTest::GLTestContext::Profile::Core, kWidth, kHeight);
        if (!context) {
            if (MustRun()) FAIL() << WavoraTest::GLTestContext::UnavailableReason();
            GTEST_SKIP() << WavoraTest::GLTestContext::UnavailableReason();
        }
        {
            WavoraTest::TestScene::Options options;
            options.coordinates = c.coordinates;
            options.renderer = Wavora::OPENGL_CORE_B;
            options.config = config;
            options.stagedCopies = OpenGLFiles();
            options.windSpeed = 14.0;
            WavoraTest::TestScene scene(options);
            ASSERT_EQ(0, scene.initializeResult);
            WavoraTest::FlyoverCamera(view, kWidth, kHeight, false, camera, projection);
            scene.environment->SetCameraMatrix(camera);
            scene.environment->SetProjectionMatrix(projection);
            scene.environment->SetDirectionalLight(Wavora::Vector3(toSun[0], toSun[1], toSun[2]),
                                                   Wavora::Vector3(1.0, 0.95, 0.85));
            scene.environment->SetAmbientLight(Wavora::Vector3(0.45, 0.55, 0.7));
            WavoraTest::LogCapture log;
            Wavora::Ocean* ocean = Wavora::Ocean::Create(scene.environment, c.type, true, false);
            ASSERT_NE(nullptr, ocean) << log.Text();
            context->BindFramebuffer();
            context->Clear(kClear[0], kClear[1], kClear[2], kClear[3]);
            WavoraTest::ClearOpenGLDepth(farthest);
            ocean->Draw(1.5, true, true, false);
            gl.FromRGBA(context->ReadPixels(), kWidth, kHeight, true);
            delete ocean;
        }
        // Direct3D 11.
        {
            OceanDirectX11 f(c, "shininess-directx = 5\n" + config);
            if (!f.Available()) {
                if (MustRun()) FAIL() << f.skip;
                GTEST_SKIP() << f.skip;
            }
            ASSERT_NE(nullptr, f.ocean);
            WavoraTest::FlyoverCamera(view, kWidth, kHeight, true, camera, projection);
            f.scene->environment->SetCameraMatrix(camera);
            f.scene->environment->SetProjectionMatrix(projection);
            f.scene->environment->SetDirectionalLight(Wavora::Vector3(toSun[0], toSun[1], toSun[2]),
                                                      Wavora::Vector3(1.0, 0.95, 0.85));
            f.scene->environment->SetAmbientLight(Wavora::Vector3(0.45, 0.55, 0.7));
            f.host.BeginFrame();
            f.host.context->ClearDepthStencilView(f.host.depthView, D3D11_CLEAR_DEPTH, farthest, 0);
            f.ocean->Draw(1.5, true, true, false);
            const Image image = f.host.Present();
            d3d.FromRGBA(image.rgba, kWidth, kHeight, false);
        }
        WavoraTest::ExpectSameSea(gl, d3d, "Direct3D 11", 3.0, "dx11-ocean-versus-opengl-horizon-" + view.Name(), "dx11");
        const auto glMeasures = WavoraTest::MeasureFlyoverFrame(gl, view, gl, 255, 0, 255);
        const auto d3dMeasures = WavoraTest::MeasureFlyoverFrame(d3d, view, d3d, 255, 0, 255);
        std::printf("OpenGL      %s\nDirect3D 11 %s\n", WavoraTest::DescribeFlyoverFrame(view, glMeasures).c_str(),
                    WavoraTest::DescribeFlyoverFrame(view, d3dMeasures).c_str());
        for (const auto* m : {&glMeasures, &d3dMeasures}) {
            EXPECT_LT(m->seam, 4.0) << "a seam down the horizon row";
            EXPECT_EQ(0, m->specks) << "sea under the horizon on the far plane, on " << m->speckRows << " rows";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Oceans, OceanDirectX11VersusOpenGL,
                         ::testing::Values(Case{Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP},
                                           Case{Wavora::GERSTNER, Wavora::FLAT_Z_UP},
                                           Case{Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP},
                                           Case{Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Y_UP},
                                           Case{Wavora::GERSTNER, Wavora::ELLIPSOID_Y_UP},
                                           Case{Wavora::FFT_JONSWAP, Wavora::FLAT_Y_UP}),
                         [](const ::testing::TestParamInfo<Case>& param) { return CaseName(param.param); });

} // namespace

#endif
