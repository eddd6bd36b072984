// Whole oceans on the Direct3D 11 stand-in with the DirectCompute plug-in in their resources
// folder: Ocean::Create on DIRECT3D11 picks the plug-in through FFT::Create, and the frames it
// draws and the heights it answers agree with those of the same ocean on the CPU transform. A
// shader file that does not compile, and a device call failing in a frame, leave an ocean that
// draws the same sea on the CPU.
#include "DirectX11/DirectX11RendererFamily.h"
#include "DirectX11/FFTWaterModelDirectX11.h"
#include "DirectX11/DirectX11HostTestSupport.h"
#include "FFTComputeShader.h"
#include "FFTTestSupport.h"
#include "Ocean.h"
#include "ProjectedGrid.h"
#include "TestScene.h"
#include "WaterModel.h"

#include <d3d11.h>
#include <standin/D3D11StandIn.h>
#include <standin/FaultInjection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kWidth = 160;
constexpr UINT kHeight = 120;
const float kClear[4] = {1.0f, 0.0f, 1.0f, 1.0f};  // magenta: never a sea colour
const double kPi = 3.14159265358979323846;
const char* const kDirectCompute = "DirectX11 Compute Shader";

// The resources of the ocean: the flat FFT effects and lighting textures, the shader file and the
// plug-in, all from the staged resources folder.
std::vector<std::string> StagedFiles()
{
    const std::string plugin = Wavora::GetDLLFolder() + Wavora::Platform::ModulePrefix() +
                               "WavoraComputeShader" + Wavora::GetDLLSuffix() + Wavora::GetDLLExtension();
    return {"flat-fft.fx", "flat-fft-patch.fx", "foam.bmp", "perlin.bmp", "wash-half.bmp",
            // The wake and spray managers' files.
            "particle.fx", "spray.bmp", "wake-interference-normal-height.png",
            "FFTWaterModel.hlsl", plugin};
}

// A small choppy sea with foam from the slope field.
const char* const kSeaConfig =
    "default-grid-resolution = 128\n"
    "fft-grid-dimension-x = 64\n"
    "fft-grid-dimension-y = 64\n"
    "fft-grid-size-x = 256\n"
    "fft-grid-size-y = 256\n"
    "default-fog-color-above-r = 0.62\n"
    "default-fog-color-above-g = 0.72\n"
    "default-fog-color-above-b = 0.85\n"
    "default-visibility-above = 6000\n"
    "fft-exact-normals = no\n"
    "fft-choppiness = 0.8\n";

struct Image {
    std::vector<std::uint8_t> rgba;  // rows top first
    UINT width = 0;
    UINT height = 0;

    int Channel(UINT x, UINT y, int c) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c]; }
    bool IsClear(UINT x, UINT y) const
    {
        return Channel(x, y, 0) == 255 && Channel(x, y, 1) == 0 && Channel(x, y, 2) == 255;
    }
    // Mean absolute channel difference over rows [y0, y1).
    double Difference(const Image& other, UINT y0, UINT y1) const
    {
        double sum = 0.0;
        std::size_t n = 0;
        for (UINT y = y0; y < y1; ++y) {
            for (UINT x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) sum += std::abs(Channel(x, y, c) - other.Channel(x, y, c));
                ++n;
            }
        }
        return n ? sum / static_cast<double>(n) : 0.0;
    }
    // The share of pixels of rows [y0, y1) whose largest channel difference exceeds levels.
    double ShareDifferingBy(const Image& other, UINT y0, UINT y1, int levels) const
    {
        std::size_t differing = 0;
        std::size_t n = 0;
        for (UINT y = y0; y < y1; ++y) {
            for (UINT x = 0; x < width; ++x) {
                int largest = 0;
                for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(Channel(x, y, c) - other.Channel(x, y, c)));
                differing += largest > levels ? 1 : 0;
                ++n;
            }
        }
        return n ? static_cast<double>(differing) / static_cast<double>(n) : 0.0;
    }
    std::size_t ClearPixels(UINT y0, UINT y1) const
    {
        std::size_t n = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = 0; x < width; ++x) n += IsClear(x, y) ? 1 : 0;
        return n;
    }
};

// The host: a device, its swap chain and a depth buffer.
struct Host : DirectX11Test::Host {
    bool Create() { return CreateHost(kWidth, kHeight).empty(); }

    Image Draw(Wavora::Ocean& ocean, double t)
    {
        BindAndClear(kClear);
        ocean.Draw(t, true, true, false);
        Image image;
        PresentAndRead(image.rgba, image.width, image.height);
        return image;
    }
};

// Camera 20 m above the flat sea looking along +y, pitched 8 degrees down; the sun low ahead.
// Returns the horizon's row.
double SetFrame(Wavora::Environment* env)
{
    const double pitch = 8.0 * kPi / 180.0;
    const double c = std::cos(pitch), s = std::sin(pitch);
    const double height = 20.0;
    const double view[16] = {1, 0, 0, 0, 0, s, -c, 0, 0, c, s, 0, 0, -height * c, -height * s, 1};
    const double zn = 1.0, zf = 30000.0, f = 1.0 / std::tan(0.5 * 50.0 * kPi / 180.0);
    const double aspect = double(kWidth) / kHeight;
    const double projection[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, zf / (zn - zf), -1,
                                   0, 0, zn * zf / (zn - zf), 0};
    env->SetCameraMatrix(view);
    env->SetProjectionMatrix(projection);
    const double toSun[3] = {0.15, 0.9, 0.25};
    const double length = std::sqrt(toSun[0] * toSun[0] + toSun[1] * toSun[1] + toSun[2] * toSun[2]);
    env->SetDirectionalLight(Wavora::Vector3(toSun[0] / length, toSun[1] / length, toSun[2] / length),
                             Wavora::Vector3(1.0, 0.95, 0.85));
    env->SetAmbientLight(Wavora::Vector3(0.45, 0.55, 0.7));
    return (1.0 - f * s / c) * 0.5 * kHeight;
}

// One flat FFT ocean on its own device, with the plug-in in its resources folder.
class PluginOcean {
public:
    explicit PluginOcean(const std::string& extraConfig,
                         const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        if (!host.Create()) return;
        WavoraTest::TestScene::Options options;
        options.coordinates = Wavora::FLAT_Z_UP;
        options.renderer = Wavora::DIRECT3D11;
        options.device = host.device;
        options.config = std::string(kSeaConfig) + extraConfig;
        options.stagedCopies = StagedFiles();
        options.files = files;
        options.windSpeed = 14.0;
        scene.reset(new WavoraTest::TestScene(options));
        horizonRow = SetFrame(scene->environment);
        ocean = Wavora::Ocean::Create(scene->environment, Wavora::FFT_JONSWAP, true, false);
    }
    ~PluginOcean()
    {
        delete ocean;
        scene.reset();
    }
    PluginOcean(const PluginOcean&) = delete;
    PluginOcean& operator=(const PluginOcean&) = delete;

    std::string BackEnd() const
    {
        Wavora::WaterModel* model = ocean ? ocean->GetWaterModel() : nullptr;
        const char* name = model ? model->GetFFTName() : nullptr;
        return name ? name : "";
    }
    Image Draw(double t) { return host.Draw(*ocean, t); }
    // Heights along a line ahead of the camera.
    std::vector<float> Heights()
    {
        std::vector<float> heights;
        for (int i = 0; i < 8; ++i) {
            float h = 0.0f;
            Wavora::Vector3 normal;
            const Wavora::Vector3 above(3.0 + 7.5 * i, 40.0 + 11.0 * i, 50.0);
            EXPECT_TRUE(ocean->GetHeight(above, Wavora::Vector3(0.0, 0.0, -1.0), h, normal, false, false, false, true));
            heights.push_back(h);
        }
        return heights;
    }

    Host host;
    std::unique_ptr<WavoraTest::TestScene> scene;
    Wavora::Ocean* ocean = nullptr;
    double horizonRow = 0.0;
};

class ComputeShaderOcean : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!WavoraStandIn::D3D11Available(reason)) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "no OpenGL 4.5 context in CI: " << reason;
            GTEST_SKIP() << "no OpenGL 4.5 context: " << reason;
        }
        // As a program does that draws with Direct3D 11.
        previous = Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11,
                                                  Wavora::GetDirectX11RendererFamily());
        registered = true;

        // The reference: the same ocean on the CPU transform.
        WavoraTest::LogCapture log;
        PluginOcean cpu("fft-force-cpu = yes\n");
        ASSERT_NE(cpu.ocean, nullptr) << log.Text();
        ASSERT_EQ(cpu.BackEnd(), "CPU-based FFTSS library");
        cpu.Draw(1.0);
        reference = cpu.Draw(2.5);
        referenceHeights = cpu.Heights();
        horizon = static_cast<UINT>(std::lround(cpu.horizonRow));
        ASSERT_GT(horizon, 10u);
        ASSERT_LT(horizon, kHeight - 10);
    }
    void TearDown() override
    {
        WavoraStandIn::ClearFaults();
        if (registered) Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11, previous);
        Wavora::FFTComputeShader::SetFeatureLevelQuery(nullptr);
    }

    // The frame at 2.5 s shows the reference's sea: no holes below the horizon, and (the plug-in's
    // textures agree with the CPU model's buffers to 1e-3) nearly every pixel within two levels.
    void ExpectSameSea(const Image& image) const
    {
        const UINT seaTop = horizon + 3;
        EXPECT_EQ(image.ClearPixels(seaTop, kHeight), 0u) << "holes in the sea";
        EXPECT_LT(image.Difference(reference, 0, kHeight), 0.05);
        EXPECT_LT(image.ShareDifferingBy(reference, seaTop, kHeight, 2), 0.002);
    }

    Image reference;
    std::vector<float> referenceHeights;
    UINT horizon = 0;
    Wavora::RendererFamily previous{};
    bool registered = false;
};

TEST_F(ComputeShaderOcean, ADirect3D11OceanDrawsAndAnswersOnThePlugInAsOnTheCPU)
{
    WavoraTest::LogCapture log;
    PluginOcean gpu("");
    ASSERT_NE(gpu.ocean, nullptr) << log.Text();
    EXPECT_TRUE(log.Contains("(INFO) Using FFTComputeShader.")) << log.Text();
    EXPECT_TRUE(log.Contains("(INFO) Compute Shader DLL loaded.")) << log.Text();
    ASSERT_EQ(gpu.BackEnd(), kDirectCompute);

    const Image first = gpu.Draw(1.0);
    const Image second = gpu.Draw(2.5);
    EXPECT_GT(second.Difference(first, horizon + 3, kHeight), 1.0) << "the sea did not move";
    ExpectSameSea(second);

    // Heights come from the plug-in's read-backs.
    const std::vector<float> heights = gpu.Heights();
    float largest = 0.0f;
    for (float h : referenceHeights) largest = std::max(largest, std::fabs(h));
    ASSERT_GT(largest, 0.05f);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        EXPECT_NEAR(heights[i], referenceHeights[i], 1e-3 * largest) << "point " << i;
    }
    EXPECT_FALSE(log.Contains("failed")) << log.Text();
}

TEST_F(ComputeShaderOcean, WhenThePlugInFailsTheOceanDrawsTheSameSeaOnTheCPU)
{
    std::string broken = WavoraTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + "FFTWaterModel.hlsl");
    ASSERT_FALSE(broken.empty());
    broken.replace(broken.find("spectra.Store2(i * 8"), 7, "spectrum");

    struct Case {
        const char* name;
        bool brokenShader;        // the shader file does not compile: set-up fails
        const char* failingCall;  // fails once during the first frame
        const char* message;
    };
    const Case cases[] = {
        {"shader that does not compile", true, nullptr, "FFT::Setup failed; falling back to the IPP implementation."},
        {"failing transform", false, "ID3DX11FFT::InverseTransform",
         "Original FFT implementation failed; recreating water model class without GPGPU support."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavoraTest::LogCapture log;
        std::vector<std::pair<std::string, std::string>> files;
        if (c.brokenShader) files.emplace_back("FFTWaterModel.hlsl", broken);
        testing::internal::CaptureStderr();
        PluginOcean ocean("", files);
        const std::string debugger = testing::internal::GetCapturedStderr();
        ASSERT_NE(ocean.ocean, nullptr) << log.Text();
        EXPECT_TRUE(log.Contains("(INFO) Using FFTComputeShader.")) << log.Text();
        if (c.brokenShader) {
            EXPECT_TRUE(log.Contains("IFFTComputeShader::Setup failed.")) << log.Text();
            EXPECT_NE(debugger.find("spectrum"), std::string::npos) << debugger;
        } else {
            ASSERT_EQ(ocean.BackEnd(), kDirectCompute);
            WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall(c.failingCall, 1));
            ocean.Draw(1.0);
            EXPECT_EQ(fault.Hits(), 1u);
            EXPECT_TRUE(log.Contains("IFFTComputeShader::TransformEndToEnd failed.")) << log.Text();
            EXPECT_TRUE(log.Contains("Water model successfully recreated.")) << log.Text();
        }
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_NE(ocean.BackEnd(), kDirectCompute);
        EXPECT_NE(ocean.BackEnd(), "");
        ocean.Draw(1.0);
        ExpectSameSea(ocean.Draw(2.5));
    }
}

} // namespace
