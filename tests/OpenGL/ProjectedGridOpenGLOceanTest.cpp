// A whole OpenGL ocean (the projected grid with the renderer family's water model, lighting model
// and wake manager) drawn through Ocean::Draw on both kinds of context.
#include "ProjectedGridOpenGLTestSupport.h"

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Ocean.h"

using WavoraTest::GLTestContext;

namespace {

const int kWidth = 480;
const int kHeight = 270;

struct OceanCase {
    const char* label;
    Wavora::Renderer renderer;
    Wavora::WaterModelType type;
};

class WholeOcean : public ::testing::TestWithParam<OceanCase> {};

TEST_P(WholeOcean, DrawsTheSeaThroughTheRendererFamily)
{
    const OceanCase& c = GetParam();
    GLTestContext* gl = GLTestContext::Acquire(GridTest::ProfileFor(c.renderer), kWidth, kHeight);
    if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    GridTest::Scene::Options options;
    options.renderer = c.renderer;
    options.config = "default-grid-resolution = 256\nfft-force-cpu = yes\n";
    // A light breeze keeps the swell well below the camera.
    options.windSpeed = 4.0;
    options.files = {{"spray.tga", GridTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + "spray.tga")},
                     {"wake-interference-normal-height.tga",
                      GridTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) +
                                         "wake-interference-normal-height.tga")},
                     {"particle.glsl", GridTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + "particle.glsl")},
                     {"particle-frag.glsl", GridTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + "particle-frag.glsl")}};
    GridTest::Scene scene(options);
    ASSERT_EQ(scene.initializeResult, 0);
    Wavora::Environment* env = scene.environment;
    WavoraTest::LogCapture log;
    Wavora::Ocean* ocean = Wavora::Ocean::Create(env, c.type, false, false);
    ASSERT_NE(ocean, nullptr) << log.Text();

    const Wavora::Vector3 eye(0.0, 0.0, 14.0);
    const Wavora::Matrix4 view = GridTest::LookAt(eye, eye + Wavora::Vector3(0.3, 1.0, -0.1),
                                                  Wavora::Vector3(0.0, 0.0, 1.0));
    GridTest::SetView(env, view,
                      GridTest::Perspective(55.0, static_cast<double>(kWidth) / kHeight, 0.5, 30000.0));
    Wavora::Vector3 sun(0.3, 1.0, 0.25);
    sun.Normalize();
    env->SetDirectionalLight(sun, Wavora::Vector3(1.0, 0.95, 0.85));
    env->SetAmbientLight(Wavora::Vector3(0.39, 0.6, 0.61));

    gl->Clear(0.55f, 0.70f, 0.90f, 1.0f);
    for (int frame = 0; frame < 3; ++frame) ocean->Draw(10.0 + 0.1 * frame, true, true, false);
    gl->BindFramebuffer();
    gl->SaveImage(std::string("whole-ocean-") + c.label + ".png");
    EXPECT_FALSE(log.Contains("GL error")) << log.Text();
    const std::array<unsigned char, 4> bottom = gl->ReadPixel(kWidth / 2, 4);
    const std::array<unsigned char, 4> top = gl->ReadPixel(kWidth / 2, kHeight - 4);
    EXPECT_NE(bottom[2], 230) << "no sea drawn";
    EXPECT_EQ(top[2], 230) << "the sky was drawn over";
    delete ocean;
}

INSTANTIATE_TEST_SUITE_P(
    Oceans, WholeOcean,
    ::testing::Values(OceanCase{"fft-compat", Wavora::OPENGL_2, Wavora::FFT_JONSWAP},
                      OceanCase{"fft-core", Wavora::OPENGL_CORE_B, Wavora::FFT_JONSWAP},
                      OceanCase{"gerstner-core", Wavora::OPENGL_CORE_A, Wavora::GERSTNER}),
    [](const ::testing::TestParamInfo<OceanCase>& param) {
        std::string name = param.param.label;
        for (char& ch : name) {
            if (ch == '-') ch = '_';
        }
        return name;
    });

} // namespace
