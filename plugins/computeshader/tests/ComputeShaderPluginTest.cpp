// The DirectCompute plug-in (libWavoraComputeShader.so) loaded by the library from a resources
// folder and driven through the FFTComputeShader proxy on a Direct3D 11 device of the stand-in:
// its textures and read-backs against the CPU water model, the dispersion uploads, records
// without unordered-access views, a shader file that does not compile, failing device calls, and
// the choice of the back end by FFT::Create with the fall-back when the plug-in fails.
#include "FFTComputeShaderImpl.h"

#include "DirectX11/DirectX11HostTestSupport.h"
#include "FFTComputeShader.h"
#include "FFTTestSupport.h"
#include "FFTWaterModelFixture.h"
#include "WindFetch.h"

#include <d3d11.h>
#include <standin/D3D11StandIn.h>
#include <standin/FaultInjection.h>
#include <standin/LiveObjects.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kShaderSource =
    WavoraTest::ReadFile(std::string(WAVORA_SOURCE_DIR) + "/Resources/FFTWaterModel.hlsl");
const std::string kPluginFile = std::string(WAVORA_PLUGIN_OUTPUT_DIR) + "/libWavoraComputeShader.so";

// The sea of these tests: nx = 32 samples per row, ny = 16 rows (two thread groups across, one
// down), slopes and foam by central differences on the CPU as on the GPU, spray on with a
// threshold the sea crosses.
const char* const kSeaConfig =
    "fft-force-cpu = yes\n"
    "fft-grid-dimension-x = 16\n"
    "fft-grid-dimension-y = 32\n"
    "fft-grid-size-x = 400\n"
    "fft-grid-size-y = 240\n"
    "fft-exact-normals = no\n"
    "do-foam = yes\n"
    "fft-enable-choppiness = yes\n"
    "fft-choppiness = 0.8\n"
    "fft-depth = 40\n"
    "fft-phillips-constant = 2.9e-4\n"
    "fft-use-sqrt-approximation = no\n"
    "fft-enable-spray = yes\n"
    "fft-spray-threshold = 0.01\n";

typedef std::unique_ptr<Wavora::FFTComputeShader, WavoraTest::LibraryDelete> ProxyPtr;

int QueryFeatureLevel(ID3D11Device* device)
{
    return device ? static_cast<int>(device->GetFeatureLevel()) : 0;
}

// Every element of got within tolerance * (largest |want|) of want; elements are taken with a
// stride in both arrays.
::testing::AssertionResult FieldsClose(const char* name, const float* got, std::size_t gotStride,
                                       const float* want, std::size_t wantStride, std::size_t count,
                                       double tolerance)
{
    double scale = 0.0;
    for (std::size_t i = 0; i < count; ++i) scale = std::max(scale, std::fabs(double(want[i * wantStride])));
    if (scale == 0.0) return ::testing::AssertionFailure() << name << ": the reference is all zero";
    for (std::size_t i = 0; i < count; ++i) {
        const double g = got[i * gotStride];
        const double w = want[i * wantStride];
        if (!(std::fabs(g - w) <= tolerance * scale)) {
            return ::testing::AssertionFailure() << name << "[" << i << "] = " << g << ", expected "
                                                 << w << " (scale " << scale << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// A Direct3D 11 device of the stand-in at a feature level.
struct Device {
    explicit Device(D3D_FEATURE_LEVEL level)
    {
        D3D_FEATURE_LEVEL got{};
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                          &device, &got, &context);
    }
    ~Device()
    {
        if (context) {
            context->ClearState();
            context->Release();
        }
        if (device) device->Release();
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

// The two RGBA32F textures of the Direct3D 11 FFT water model with their records (unordered-access
// views optional), filled with a value no frame writes.
struct OutputTextures {
    static constexpr float kUnwritten = -7.0f;

    OutputTextures(ID3D11Device* device, unsigned int width, unsigned int height,
                   bool displacementView = true, bool slopeFoamView = true)
        : width(width), height(height)
    {
        std::vector<float> fill(static_cast<std::size_t>(width) * height * 4, kUnwritten);
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
        const D3D11_SUBRESOURCE_DATA initial{fill.data(), width * 16, 0};
        const bool views[2] = {displacementView, slopeFoamView};
        for (int i = 0; i < 2; ++i) {
            Wavora::D3D11TextureRecord& r = records[i];
            r = Wavora::D3D11TextureRecord{nullptr, nullptr, nullptr, nullptr};
            EXPECT_EQ(S_OK, device->CreateTexture2D(&desc, &initial, &r.texture));
            if (!r.texture) continue;
            EXPECT_EQ(S_OK, device->CreateShaderResourceView(r.texture, nullptr, &r.view));
            if (views[i]) {
                EXPECT_EQ(S_OK, device->CreateUnorderedAccessView(r.texture, nullptr, &r.unorderedView));
            }
        }
    }
    ~OutputTextures()
    {
        for (Wavora::D3D11TextureRecord& r : records) {
            if (r.unorderedView) r.unorderedView->Release();
            if (r.view) r.view->Release();
            if (r.texture) r.texture->Release();
        }
    }
    OutputTextures(const OutputTextures&) = delete;
    OutputTextures& operator=(const OutputTextures&) = delete;

    std::vector<float> Read(int which) const
    {
        const std::vector<std::uint8_t> bytes = WavoraStandIn::ReadSubresource(records[which].texture, 0);
        std::vector<float> texels(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
        return texels;
    }

    unsigned int width;
    unsigned int height;
    Wavora::D3D11TextureRecord records[2];
};

// A resources folder with the configuration, the shader file and the plug-in, a Direct3D 11
// environment on it with wind, and the CPU water model of that environment.
class PluginScene {
public:
    PluginScene(ID3D11Device* device, const std::string& config = kSeaConfig,
                const std::string& shaderSource = kShaderSource)
        : resources(config)
    {
        resources.InstallBytes("WavoraComputeShader", WavoraTest::ReadFile(kPluginFile));
        WriteShader(shaderSource);
        scene.reset(new FFTTest::Scene(resources, Wavora::DIRECT3D11, device));
        Wavora::WindFetch wind;
        wind.SetWind(12.0, 0.4);
        scene->environment->AddWindFetch(wind);
    }

    ~PluginScene()
    {
        model.reset();
        scene.reset();
    }

    void WriteShader(const std::string& text)
    {
        shaderPath = resources.Path() + "FFTWaterModel.hlsl";
        FILE* file = std::fopen(shaderPath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    // The CPU water model on this scene's environment.
    WavoraTest::FFTWaterModelProbe& Model()
    {
        if (!model) {
            model.reset(new WavoraTest::FFTWaterModelProbe(scene->environment, Wavora::FFT_PHILLIPS));
            EXPECT_TRUE(model->Initialize(nullptr, nullptr, true, false));
        }
        return *model;
    }

    // A proxy whose plug-in object is set up for nx x ny (loads the plug-in module first).
    ProxyPtr Proxy(unsigned int nx, unsigned int ny, bool enableHeightReads, bool* setUp)
    {
        EXPECT_TRUE(Wavora::FFTComputeShader::LoadDLL(scene->loader));
        ProxyPtr proxy(new Wavora::FFTComputeShader());
        proxy->SetEnvironment(scene->environment);
        *setUp = proxy->Setup(nx, ny, 3, scene->environment, enableHeightReads);
        return proxy;
    }

    FFTTest::Resources resources;
    std::unique_ptr<FFTTest::Scene> scene;
    WavoraTest::ProbePtr model;
    std::string shaderPath;
};

// The plug-in object behind a proxy.
Wavora::FFTComputeShaderImpl* Impl(Wavora::FFTComputeShader& proxy)
{
    return static_cast<Wavora::FFTComputeShaderImpl*>(proxy.GetInterface());
}

// One frame of the water model handed to the back end as the model does in end-to-end mode.
bool EndToEnd(Wavora::FFT& backEnd, WavoraTest::FFTWaterModelProbe& model, float t, float dt,
              bool h0Changed)
{
    return backEnd.TransformEndToEnd(reinterpret_cast<const float*>(model.h0), t, dt,
                                     model.choppiness, std::max(model.depth, 1.0f),
                                     model.loopPeriod, h0Changed);
}

// The compute stage of the context holds nothing.
::testing::AssertionResult ComputeStageUnbound(ID3D11DeviceContext* context)
{
    const WavoraStandIn::D3D11StateSnapshot state = WavoraStandIn::CaptureState(context);
    for (const auto& entry : state.entries) {
        if (entry.first.rfind("CS.", 0) == 0)
            return ::testing::AssertionFailure() << entry.first << " = " << entry.second;
    }
    return ::testing::AssertionSuccess();
}

class ComputeShaderPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        DirectX11Test::SkipWithoutDirect3D11();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_FALSE(kShaderSource.empty());
        ASSERT_FALSE(WavoraTest::ReadFile(kPluginFile).empty()) << kPluginFile;
        // What the Direct3D 11 FFT water model installs before it chooses its back end.
        Wavora::FFTComputeShader::SetFeatureLevelQuery(&QueryFeatureLevel);
        d3d.reset(new Device(D3D_FEATURE_LEVEL_11_0));
        ASSERT_NE(d3d->device, nullptr);
        liveAtStart = WavoraStandIn::LiveObjectCount();
    }
    void TearDown() override
    {
        WavoraStandIn::ClearFaults();
        Wavora::FFTComputeShader::SetFeatureLevelQuery(nullptr);
        // Whatever the plug-in made has been released with its object.
        if (d3d) {
            EXPECT_EQ(WavoraStandIn::LiveObjectCount(), liveAtStart) << WavoraStandIn::LeakReport();
        }
        d3d.reset();
    }

    std::unique_ptr<Device> d3d;
    std::size_t liveAtStart = 0;
};

// ---------------------------------------------------------------------------------- frames

TEST_F(ComputeShaderPlugin, TexturesAndReadBacksFollowTheCPUModelOverSeveralFrames)
{
    WavoraTest::LogCapture log;
    PluginScene scene(d3d->device);
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    ASSERT_EQ(nx, 32u);
    ASSERT_EQ(ny, 16u);

    bool setUp = false;
    ProxyPtr proxy = scene.Proxy(nx, ny, true, &setUp);
    ASSERT_TRUE(setUp) << log.Text();
    EXPECT_TRUE(log.Contains("(INFO) Compute Shader DLL loaded.")) << log.Text();
    EXPECT_STREQ(proxy->GetName(), "DirectX11 Compute Shader");
    EXPECT_TRUE(proxy->IsEndToEnd());

    // Before the first frame the read-backs see a flat sea and there is no spray.
    EXPECT_EQ(proxy->SampleHeight(0.3f, 0.6f, true), 0.0f);
    EXPECT_TRUE(proxy->GetSprays().empty());

    OutputTextures textures(d3d->device, nx, ny);
    ASSERT_TRUE(proxy->SetOutputTextures(&textures.records[0], &textures.records[1]));

    std::vector<float> previousFoam(texels, 0.0f);
    float last = 0.0f;
    bool first = true;
    std::size_t sprayFrames = 0;
    for (const float t : {0.0f, 0.75f, 1.5f, 4.0f, 9.25f}) {
        SCOPED_TRACE(testing::Message() << "time " << t);
        ASSERT_TRUE(model.UpdateSimulation(t));
        ASSERT_TRUE(EndToEnd(*proxy, model, t, first ? 0.0f : t - last, first)) << log.Text();
        EXPECT_TRUE(proxy->UpdateOutputTextures());
        EXPECT_TRUE(ComputeStageUnbound(d3d->context));
        first = false;
        last = t;

        // The renderer's textures against the CPU model's upload buffers.
        const std::vector<float> displacement = textures.Read(0);
        const std::vector<float> slopeFoam = textures.Read(1);
        ASSERT_EQ(displacement.size(), texels * 4);
        const char* dispNames[3] = {"displacement x", "displacement y", "height"};
        const char* slopeNames[3] = {"slope x", "slope y", "foam"};
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(FieldsClose(dispNames[c], displacement.data() + c, 4, model.displacement + c,
                                    3, texels, 1e-3));
            EXPECT_TRUE(FieldsClose(slopeNames[c], slopeFoam.data() + c, 4, model.slopeFoam + c, 3,
                                    texels, 1e-3));
        }
        for (std::size_t p = 0; p < texels; ++p) {
            ASSERT_EQ(displacement[p * 4 + 3], 1.0f);
            ASSERT_EQ(slopeFoam[p * 4 + 3], 1.0f);
        }

        // Height and displacement reads at every sample (raw fields, no choppiness).
        std::vector<float> heights(texels);
        std::vector<float> dxs(texels);
        std::vector<float> dys(texels);
        for (unsigned int y = 0; y < ny; ++y) {
            for (unsigned int x = 0; x < nx; ++x) {
                const float u = (static_cast<float>(x) + 0.25f) / static_cast<float>(nx);
                const float v = (static_cast<float>(y) + 0.25f) / static_cast<float>(ny);
                const std::size_t p = x + static_cast<std::size_t>(nx) * y;
                heights[p] = proxy->SampleHeight(u, v, false);
                proxy->SampleDisplacement(u, v, &dxs[p], &dys[p], false);
            }
        }
        EXPECT_TRUE(FieldsClose("height read", heights.data(), 1, model.heightField, 1, texels, 1e-3));
        EXPECT_TRUE(FieldsClose("x displacement read", dxs.data(), 1, model.displacementFieldX, 1,
                                texels, 1e-3));
        EXPECT_TRUE(FieldsClose("y displacement read", dys.data(), 1, model.displacementFieldY, 1,
                                texels, 1e-3));
        EXPECT_EQ(proxy->SampleHeight(1.0f, 0.5f, true), 0.0f);

        // Spray comes from the previous frame's foam and this frame's fields.
        const Wavora::SprayVector& sprays = proxy->GetSprays();
        const float threshold = 0.01f;
        const float margin = 1e-4f;
        std::size_t sure = 0;
        std::size_t possible = 0;
        for (std::size_t p = 0; p < texels; ++p) {
            sure += previousFoam[p] > threshold + margin ? 1 : 0;
            possible += previousFoam[p] > threshold - margin ? 1 : 0;
        }
        EXPECT_GE(sprays.size(), sure);
        EXPECT_LE(sprays.size(), possible);
        for (const Wavora::Vector3& point : sprays) {
            bool matched = false;
            for (std::size_t p = 0; p < texels && !matched; ++p) {
                if (!(previousFoam[p] > threshold - margin)) continue;
                const unsigned int x = static_cast<unsigned int>(p % nx);
                const unsigned int y = static_cast<unsigned int>(p / nx);
                const double px = x * 400.0 / nx + model.displacementFieldX[p];
                const double py = y * 240.0 / ny + model.displacementFieldY[p];
                matched = std::fabs(point.x - px) < 1e-2 && std::fabs(point.y - py) < 1e-2 &&
                          std::fabs(point.z - model.heightField[p]) < 1e-2;
            }
            EXPECT_TRUE(matched) << "spray point " << point.x << ", " << point.y << ", " << point.z;
        }
        if (!sprays.empty()) ++sprayFrames;
        for (std::size_t p = 0; p < texels; ++p) previousFoam[p] = model.slopeFoam[p * 3 + 2];
    }
    EXPECT_GE(sprayFrames, 2u);
    // Depth and loop period stayed the same: the dispersion table went up once.
    EXPECT_EQ(Impl(*proxy)->GetDispersionUploads(), 1u);
}

TEST_F(ComputeShaderPlugin, AGridSmallerThanAThreadGroupIsTransformedWhole)
{
    // 8 x 4 samples: most threads of the one group lie outside the grid and must write nothing.
    std::string config = kSeaConfig;
    config.replace(config.find("fft-grid-dimension-x = 16"), 25, "fft-grid-dimension-x = 4 ");
    config.replace(config.find("fft-grid-dimension-y = 32"), 25, "fft-grid-dimension-y = 8 ");
    WavoraTest::LogCapture log;
    PluginScene scene(d3d->device, config);
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    ASSERT_EQ(nx, 8u);
    ASSERT_EQ(ny, 4u);
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    bool setUp = false;
    ProxyPtr proxy = scene.Proxy(nx, ny, true, &setUp);
    ASSERT_TRUE(setUp) << log.Text();
    OutputTextures textures(d3d->device, nx, ny);
    ASSERT_TRUE(proxy->SetOutputTextures(&textures.records[0], &textures.records[1]));
    for (const float t : {0.5f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << "time " << t);
        ASSERT_TRUE(model.UpdateSimulation(t));
        ASSERT_TRUE(EndToEnd(*proxy, model, t, 0.0f, true)) << log.Text();
        const std::vector<float> displacement = textures.Read(0);
        const std::vector<float> slopeFoam = textures.Read(1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(FieldsClose("displacement", displacement.data() + c, 4, model.displacement + c, 3,
                                    texels, 1e-3));
            EXPECT_TRUE(FieldsClose("slope and foam", slopeFoam.data() + c, 4, model.slopeFoam + c, 3,
                                    texels, 1e-3));
        }
        std::vector<float> heights(texels);
        for (std::size_t p = 0; p < texels; ++p) {
            heights[p] = proxy->SampleHeight((static_cast<float>(p % nx) + 0.5f) / static_cast<float>(nx),
                                             (static_cast<float>(p / nx) + 0.5f) / static_cast<float>(ny), false);
        }
        EXPECT_TRUE(FieldsClose("height read", heights.data(), 1, model.heightField, 1, texels, 1e-3));
    }
}

TEST_F(ComputeShaderPlugin, ALoopPeriodRepeatsTheSeaAndChangesUploadTheDispersionTable)
{
    WavoraTest::LogCapture log;
    PluginScene scene(d3d->device);
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    bool setUp = false;
    ProxyPtr proxy = scene.Proxy(nx, ny, true, &setUp);
    ASSERT_TRUE(setUp) << log.Text();
    OutputTextures textures(d3d->device, nx, ny);
    ASSERT_TRUE(proxy->SetOutputTextures(&textures.records[0], &textures.records[1]));
    ASSERT_TRUE(model.UpdateSimulation(1.0));  // builds H0
    const float* h0 = reinterpret_cast<const float*>(model.h0);

    // (time, depth, loop period) and the uploads counted after the frame.
    struct Frame {
        float time;
        float depth;
        float loopPeriod;
        unsigned int uploads;
    };
    const Frame frames[] = {
        {1.3f, 40.0f, 10.0f, 1u},
        {11.3f, 40.0f, 10.0f, 1u},   // same pair: no upload
        {2.0f, 25.0f, 10.0f, 2u},    // depth changed
        {2.0f, 25.0f, 0.0f, 3u},     // loop period changed
        {2.5f, 25.0f, 0.0f, 3u},
        {2.5f, NAN, 0.0f, 4u},       // a NaN never matches the cached pair
        {2.5f, NAN, 0.0f, 5u},
    };
    std::vector<float> heightsAtFirst;
    for (std::size_t i = 0; i < sizeof(frames) / sizeof(frames[0]); ++i) {
        const Frame& f = frames[i];
        SCOPED_TRACE(testing::Message() << "frame " << i);
        ASSERT_TRUE(proxy->TransformEndToEnd(h0, f.time, 0.0f, 0.8f, f.depth, f.loopPeriod, i == 0));
        EXPECT_EQ(Impl(*proxy)->GetDispersionUploads(), f.uploads);
        if (i > 1) continue;
        // With a loop period of 10 s every frequency is a whole multiple of 2 pi / 10: the sea
        // at 11.3 s is the sea at 1.3 s.
        const std::vector<float> displacement = textures.Read(0);
        std::vector<float> heights;
        for (std::size_t p = 0; p < displacement.size() / 4; ++p) heights.push_back(displacement[p * 4 + 2]);
        if (i == 0) {
            heightsAtFirst = heights;
        } else {
            EXPECT_TRUE(FieldsClose("height one loop later", heights.data(), 1, heightsAtFirst.data(),
                                    1, heights.size(), 1e-3));
        }
    }
}

TEST_F(ComputeShaderPlugin, ARecordWithoutUnorderedAccessViewLeavesItsTextureUnwritten)
{
    WavoraTest::LogCapture log;
    PluginScene scene(d3d->device);
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    bool setUp = false;
    ProxyPtr proxy = scene.Proxy(nx, ny, true, &setUp);
    ASSERT_TRUE(setUp) << log.Text();

    OutputTextures textures(d3d->device, nx, ny, false, true);
    ASSERT_EQ(textures.records[0].unorderedView, nullptr);
    EXPECT_TRUE(proxy->SetOutputTextures(&textures.records[0], &textures.records[1]));
    // Both records are needed.
    {
        WavoraTest::LogCapture refused;
        EXPECT_FALSE(proxy->SetOutputTextures(&textures.records[0], nullptr));
        EXPECT_TRUE(refused.Contains("IFFTComputeShader::SetOutputTextures failed.")) << refused.Text();
        EXPECT_TRUE(proxy->SetOutputTextures(&textures.records[0], &textures.records[1]));
    }

    ASSERT_TRUE(model.UpdateSimulation(2.0));
    ASSERT_TRUE(EndToEnd(*proxy, model, 2.0f, 0.0f, true)) << log.Text();
    const std::vector<float> displacement = textures.Read(0);
    for (float value : displacement) ASSERT_EQ(value, OutputTextures::kUnwritten);
    const std::vector<float> slopeFoam = textures.Read(1);
    EXPECT_TRUE(FieldsClose("foam", slopeFoam.data() + 2, 4, model.slopeFoam + 2, 3, texels, 1e-3));
}

TEST_F(ComputeShaderPlugin, WithoutHeightReadsOrSprayNothingIsStagedAndReadsAreZero)
{
    WavoraTest::LogCapture log;
    std::string config = kSeaConfig;
    config += "fft-enable-spray = no\n";
    PluginScene scene(d3d->device, config);
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    bool setUp = false;
    ProxyPtr proxy = scene.Proxy(nx, ny, false, &setUp);
    ASSERT_TRUE(setUp) << log.Text();
    EXPECT_FALSE(Impl(*proxy)->HasPlanesStaging());
    EXPECT_FALSE(Impl(*proxy)->HasFoamStaging());

    OutputTextures textures(d3d->device, nx, ny);
    ASSERT_TRUE(proxy->SetOutputTextures(&textures.records[0], &textures.records[1]));
    ASSERT_TRUE(model.UpdateSimulation(3.0));
    ASSERT_TRUE(EndToEnd(*proxy, model, 3.0f, 0.0f, true)) << log.Text();
    // The textures are still written; only the host copies are missing.
    const std::vector<float> displacement = textures.Read(0);
    EXPECT_TRUE(FieldsClose("height", displacement.data() + 2, 4, model.displacement + 2, 3,
                            static_cast<std::size_t>(nx) * ny, 1e-3));
    EXPECT_EQ(proxy->SampleHeight(0.4f, 0.4f, true), 0.0f);
    float dx = 5.0f;
    float dy = 5.0f;
    proxy->SampleDisplacement(0.4f, 0.4f, &dx, &dy, true);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);
    EXPECT_TRUE(proxy->GetSprays().empty());
}

TEST_F(ComputeShaderPlugin, EverythingTheObjectAllocatesGoesBackToTheHostAllocator)
{
    WavoraTest::LogCapture log;
    PluginScene scene(d3d->device);
    FFTTest::RecordingAllocator allocator;
    {
        bool setUp = false;
        ProxyPtr proxy = scene.Proxy(32, 16, true, &setUp);
        ASSERT_TRUE(setUp) << log.Text();
        // The object and the spray list's reserve (32 x 16 points) come from the host's allocator.
        EXPECT_GE(allocator.IndexOf(true, proxy->GetInterface()), 0);
        EXPECT_EQ(allocator.CountAllocations(32 * 16 * sizeof(Wavora::Vector3)), 1);
    }
    // Cleanup released the storage and the library freed the object: no destructor of the
    // plug-in's runs, so nothing may be left to one.
    for (std::size_t i = 0; i < allocator.events.size(); ++i) {
        const FFTTest::RecordingAllocator::Event& e = allocator.events[i];
        if (!e.allocate || !e.block) continue;
        EXPECT_GE(allocator.IndexOf(false, e.block, static_cast<int>(i)), 0) << "block of " << e.size << " bytes";
    }
}

TEST_F(ComputeShaderPlugin, TheObjectsCompatibilityTestAsksForFeatureLevel11)
{
    FFTTest::Resources resources;
    resources.InstallBytes("WavoraComputeShader", WavoraTest::ReadFile(kPluginFile));
    FFTTest::Scene scene(resources, Wavora::DIRECT3D11, d3d->device);
    ASSERT_TRUE(Wavora::FFTComputeShader::LoadDLL(scene.loader));
    Wavora::DLLModule& module = Wavora::FFTComputeShader::GetDLLModule();
    const Wavora::GetIFFTComputeShaderFunction factory =
        module.GetFunction<Wavora::GetIFFTComputeShaderFunction>("GetIFFTComputeShader");
    ASSERT_NE(factory, nullptr);
    // Without an allocator the plug-in uses its own heap (the process heap, as the library's).
    Wavora::IFFTComputeShader* object = factory(nullptr);
    ASSERT_NE(object, nullptr);
    Device level10(D3D_FEATURE_LEVEL_10_0);
    Device level11_1(D3D_FEATURE_LEVEL_11_1);
    ASSERT_NE(level10.device, nullptr);
    ASSERT_NE(level11_1.device, nullptr);
    EXPECT_TRUE(object->IsCompatible(d3d->device));
    EXPECT_TRUE(object->IsCompatible(level11_1.device));
    EXPECT_FALSE(object->IsCompatible(level10.device));
    EXPECT_FALSE(object->IsCompatible(nullptr));
    // Set-up refuses what it cannot work with.
    Wavora::FFTSetupParameters parameters;
    parameters.worldSizeX = parameters.worldSizeY = 100.0f;
    parameters.worldUnits = 1.0f;
    parameters.graphicsAPI = Wavora::FFT_DIRECT3D11;
    EXPECT_FALSE(object->Setup(16, 16, 3, scene.loader, &parameters));  // no device
    parameters.d3d11Device = d3d->device;
    EXPECT_FALSE(object->Setup(16, 16, 3, nullptr, &parameters));       // no loader
    EXPECT_FALSE(object->Setup(0, 16, 3, scene.loader, &parameters));   // no samples
    EXPECT_FALSE(object->Setup(65536, 65536, 3, scene.loader, &parameters));  // wider than 32 bits
    object->Cleanup();
    Wavora::GetDefaultAllocator()->Free(object);
    // Later objects come from the library's allocator again.
    Wavora::IFFTComputeShader* again = factory(Wavora::GetCurrentAllocator());
    ASSERT_NE(again, nullptr);
    again->Cleanup();
    Wavora::GetCurrentAllocator()->Free(again);
    module.Release();
}

// ---------------------------------------------------------------------------------- failures

TEST_F(ComputeShaderPlugin, AShaderFileThatDoesNotCompileSendsTheCompilerTextToTheDebugger)
{
    std::string broken = kShaderSource;
    const std::string body = "planesOut[at] = sign * asfloat(transformed.Load(at * 8));";
    const std::size_t at = broken.find(body);
    ASSERT_NE(at, std::string::npos);
    broken.replace(at, body.size(), "planesOut[at] = undefinedScale * asfloat(transformed.Load(at * 8));");

    WavoraTest::LogCapture log;
    PluginScene scene(d3d->device, kSeaConfig, broken);
    testing::internal::CaptureStderr();
    bool setUp = true;
    ProxyPtr proxy = scene.Proxy(32, 16, true, &setUp);
    const std::string debugger = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(setUp);
    EXPECT_TRUE(log.Contains("IFFTComputeShader::Setup failed.")) << log.Text();
    EXPECT_NE(debugger.find("undefinedScale"), std::string::npos) << debugger;
    // The proxy answers safely; the object is ended with the proxy.
    EXPECT_EQ(proxy->SampleHeight(0.5f, 0.5f, false), 0.0f);
    std::vector<float> h0(17 * 33 * 2, 0.0f);
    EXPECT_FALSE(proxy->TransformEndToEnd(h0.data(), 1.0f, 0.0f, 1.0f, 40.0f, 0.0f, true));
    EXPECT_TRUE(log.Contains("IFFTComputeShader::TransformEndToEnd failed.")) << log.Text();
    proxy.reset();

    // Without the file there is nothing to compile.
    std::remove(scene.shaderPath.c_str());
    proxy = scene.Proxy(32, 16, true, &setUp);
    EXPECT_FALSE(setUp);
    proxy.reset();

    scene.WriteShader(kShaderSource);
    proxy = scene.Proxy(32, 16, true, &setUp);
    EXPECT_TRUE(setUp) << log.Text();
}

TEST_F(ComputeShaderPlugin, AFailingDeviceCallDuringSetUpFailsItAndLeavesNothingBehind)
{
    // Each call, failing at its n-th use from the start of the set-up.
    struct Case {
        const char* call;
        unsigned int n;
    };
    const Case cases[] = {
        {"D3DX11CreateFFT", 1},
        {"ID3D11Device::CreateBuffer", 1},            // a scratch buffer of the transform
        {"ID3D11Device::CreateBuffer", 5},            // the spectra
        {"ID3D11Device::CreateBuffer", 10},           // the staging copy of the planes
        {"ID3D11Device::CreateBuffer", 12},           // the constant buffer
        {"ID3D11Device::CreateShaderResourceView", 4},  // the view of H0
        {"ID3D11Device::CreateUnorderedAccessView", 6},  // the planes' unordered-access view
        {"ID3DX11FFT::AttachBuffersAndPrecompute", 1},
        {"D3DX11CompileFromMemory", 2},               // FlipSigns
        {"ID3D11Device::CreateComputeShader", 3},     // ComputeTextures
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " #" << c.n);
        WavoraTest::LogCapture log;
        PluginScene scene(d3d->device);
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall(c.call, c.n));
        bool setUp = true;
        testing::internal::CaptureStderr();
        ProxyPtr proxy = scene.Proxy(32, 16, true, &setUp);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fault.Hits(), 1u);
        EXPECT_FALSE(setUp);
        EXPECT_TRUE(log.Contains("IFFTComputeShader::Setup failed.")) << log.Text();
        proxy.reset();
        EXPECT_EQ(WavoraStandIn::LiveObjectCount(), liveAtStart) << WavoraStandIn::LeakReport();
    }
}

TEST_F(ComputeShaderPlugin, AFailingDeviceCallDuringAFrameFailsThatFrameOnly)
{
    WavoraTest::LogCapture log;
    PluginScene scene(d3d->device);
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    bool setUp = false;
    ProxyPtr proxy = scene.Proxy(nx, ny, true, &setUp);
    ASSERT_TRUE(setUp) << log.Text();
    OutputTextures textures(d3d->device, nx, ny);
    ASSERT_TRUE(proxy->SetOutputTextures(&textures.records[0], &textures.records[1]));

    // The upload of H0 (first Map), the constants (first Map without H0), the dispersion table
    // (second Map of the first frame) and the transform.
    struct Case {
        const char* call;
        unsigned int n;
        bool h0Changed;
    };
    const Case cases[] = {
        {"ID3D11DeviceContext::Map", 1, true},
        {"ID3D11DeviceContext::Map", 1, false},
        {"ID3D11DeviceContext::Map", 3, true},
        {"ID3DX11FFT::InverseTransform", 1, true},
    };
    float t = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " #" << c.n);
        log.Clear();
        {
            WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall(c.call, c.n));
            EXPECT_FALSE(EndToEnd(*proxy, model, t, 0.1f, c.h0Changed));
            EXPECT_EQ(fault.Hits(), 1u);
        }
        EXPECT_TRUE(log.Contains("IFFTComputeShader::TransformEndToEnd failed.")) << log.Text();
        EXPECT_TRUE(ComputeStageUnbound(d3d->context));
        // The next frame works again, H0 and the dispersion table included.
        t += 0.5f;
        ASSERT_TRUE(model.UpdateSimulation(t));
        ASSERT_TRUE(EndToEnd(*proxy, model, t, 0.5f, true)) << log.Text();
        const std::vector<float> displacement = textures.Read(0);
        EXPECT_TRUE(FieldsClose("height", displacement.data() + 2, 4, model.displacement + 2, 3,
                                texels, 1e-3));
        // A new depth for the next case, so that its frame uploads the dispersion table again.
        model.depth += 1.0f;
        t += 0.5f;
    }
}

TEST_F(ComputeShaderPlugin, AFailedReadBackMapGivesNothingAndLeavesNothingMapped)
{
    WavoraTest::LogCapture log;
    PluginScene scene(d3d->device);
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    bool setUp = false;
    ProxyPtr proxy = scene.Proxy(nx, ny, true, &setUp);
    ASSERT_TRUE(setUp) << log.Text();
    // Two frames, so that the foam copy (one frame old) holds spray.
    for (const float t : {4.0f, 4.5f}) {
        ASSERT_TRUE(model.UpdateSimulation(t));
        ASSERT_TRUE(EndToEnd(*proxy, model, t, 0.5f, t == 4.0f)) << log.Text();
    }
    const float u = 5.5f / static_cast<float>(nx);
    const float v = 9.5f / static_cast<float>(ny);
    const float height = proxy->SampleHeight(u, v, false);
    ASSERT_NE(height, 0.0f);
    const std::size_t sprays = proxy->GetSprays().size();
    ASSERT_GT(sprays, 0u);

    // Height and displacement reads map the planes' copy once; the spray collection maps the
    // planes' copy and then the foam's.
    struct Case {
        const char* what;
        unsigned int failingMap;
    };
    const Case cases[] = {{"height", 1}, {"displacement", 1}, {"spray: planes", 1}, {"spray: foam", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("ID3D11DeviceContext::Map", c.failingMap));
            if (std::string(c.what) == "height") {
                EXPECT_EQ(proxy->SampleHeight(u, v, false), 0.0f);
            } else if (std::string(c.what) == "displacement") {
                float dx = 1.0f;
                float dy = 1.0f;
                proxy->SampleDisplacement(u, v, &dx, &dy, false);
                EXPECT_EQ(dx, 0.0f);
                EXPECT_EQ(dy, 0.0f);
            } else {
                EXPECT_TRUE(proxy->GetSprays().empty());
            }
            EXPECT_EQ(fault.Hits(), 1u);
        }
        // Nothing stayed mapped: the next reads see the same sea.
        EXPECT_EQ(proxy->SampleHeight(u, v, false), height);
        EXPECT_EQ(proxy->GetSprays().size(), sprays);
    }
}

// ---------------------------------------------------------------------------------- selection

TEST_F(ComputeShaderPlugin, FFTCreatePicksThePlugInForADirect3D11SeaAndFallsBackWhenItFails)
{
    // No forced CPU transform: FFT::Create chooses.
    std::string config = kSeaConfig;
    config.replace(config.find("fft-force-cpu = yes"), 19, "fft-force-cpu = no");

    struct Case {
        const char* name;
        D3D_FEATURE_LEVEL level;
        const char* extraConfig;
        const char* failingCall;  // fails every time during the set-up
        bool chosen;              // FFT::Create returned the DirectCompute back end
        bool kept;                // and the water model kept it
        const char* message;
    };
    const Case cases[] = {
        {"feature level 11_0", D3D_FEATURE_LEVEL_11_0, "", nullptr, true, true,
         "(INFO) Using FFTComputeShader."},
        {"feature level 10_0", D3D_FEATURE_LEVEL_10_0, "", nullptr, false, false,
         "(INFO) Compatibility test for compute shader failed."},
        {"switched off", D3D_FEATURE_LEVEL_11_0, "disable-compute-shader = yes\n", nullptr, false,
         false, "(INFO) Compute shader explicitly disabled with disable-compute-shader."},
        {"buffers refused", D3D_FEATURE_LEVEL_11_0, "", "ID3D11Device::CreateBuffer", true, false,
         "FFT::Setup failed; falling back to the IPP implementation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device device(c.level);
        ASSERT_NE(device.device, nullptr);
        WavoraTest::LogCapture log;
        {
            PluginScene scene(device.device, config + c.extraConfig);
            std::unique_ptr<WavoraStandIn::ScopedFault> fault;
            if (c.failingCall) fault.reset(new WavoraStandIn::ScopedFault(WavoraStandIn::FailEveryCall(c.failingCall)));
            WavoraTest::FFTWaterModelProbe model(scene.scene->environment, Wavora::FFT_PHILLIPS);
            testing::internal::CaptureStderr();
            const bool initialised = model.Initialize(nullptr, nullptr, true, false);
            testing::internal::GetCapturedStderr();
            fault.reset();
            EXPECT_TRUE(initialised) << log.Text();
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
            EXPECT_EQ(log.Contains("(INFO) Using FFTComputeShader."), c.chosen) << log.Text();
            const bool kept = dynamic_cast<Wavora::FFTComputeShader*>(model.fft) != nullptr;
            EXPECT_EQ(kept, c.kept) << model.GetFFTName();
            EXPECT_EQ(model.IsEndToEnd(), c.kept);
            if (c.kept) {
                // The model runs its frames on the plug-in, whose read-backs then hold a sea.
                ASSERT_TRUE(model.UpdateSimulation(1.5));
                float largest = 0.0f;
                for (float u = 0.05f; u < 1.0f; u += 0.1f) {
                    const float h = model.fft->SampleHeight(u, 1.0f - u, false);
                    ASSERT_TRUE(std::isfinite(h));
                    largest = std::max(largest, std::fabs(h));
                }
                EXPECT_GT(largest, 0.0f);
            }
        }
    }
}

} // namespace
