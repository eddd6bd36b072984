// Whole oceans on the Direct3D 11 stand-in with the DirectCompute plug-in in their resources
// folder: Ocean::Create on DIRECT3D11 picks the plug-in through FFT::Create, and the frames it
// draws and the heights it answers agree with those of the same ocean on the CPU transform. A
// shader file that does not compile, and a device call failing in a frame, leave an ocean that
// draws the same sea on the CPU.
#include "DirectX11/DirectX11RendererFamily.h"
#include "DirectX11/FFTWaterModelDirectX11.h"
#include "DirectX11/OceanDirectX11TestSupport.h"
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

using OceanDX11Test::kHeight;
using OceanDX11Test::kPi;
using OceanDX11Test::kWidth;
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

// One flat FFT ocean on its own device, with the plug-in in its resources folder.
using DirectX11Test::Image;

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
        options.config = OceanDX11Test::SmallOceanConfig() + extraConfig;
        options.stagedCopies = StagedFiles();
        options.files = files;
        options.windSpeed = 14.0;
        scene.reset(new WavoraTest::TestScene(options));
        // Camera 20 m above the flat sea looking along +y, pitched 8 degrees down; the sun low ahead.
        horizonRow = OceanDX11Test::SetFrame(scene->environment, Wavora::FLAT_Z_UP, 20.0, 8.0 * kPi / 180.0, true,
                                             double(kWidth) / kHeight);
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
    Image Draw(double t)
    {
        host.BeginFrame();
        ocean->Draw(t, true, true, false);
        return host.Present();
    }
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

    OceanDX11Test::Host host;
    std::unique_ptr<WavoraTest::TestScene> scene;
    Wavora::Ocean* ocean = nullptr;
    double horizonRow = 0.0;
};

class ComputeShaderOcean : public ::testing::Test {
protected:
    void SetUp() override
    {
        DirectX11Test::SkipWithoutDirect3D11();
        if (IsSkipped() || HasFatalFailure()) return;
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
