// The OpenCL plug-in (libWavoraOpenCL.so) loaded by the library and driven through its exports
// and the FFTOpenCL proxy, on the OpenCL device of this machine and a headless GL context: its
// textures and read-backs against the CPU water model, spray, kernel build failures, the
// one-object-per-process rule and teardown.
#include "OpenCLCompatibility.h"
#include "OpenCLTestSupport.h"

#include "FFTOpenCL.h"
#include "FFTTestSupport.h"
#include "FFTWaterModelFixture.h"
#include "GLTestContext.h"
#include "WindFetch.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using WavoraTest::FieldsClose;

const std::string kKernelSource =
    WavoraTest::ReadTextFile(std::string(WAVORA_SOURCE_DIR) + "/Resources/FFTWaterModel.cl");
const std::string kPluginFile = std::string(WAVORA_PLUGIN_OUTPUT_DIR) + "/libWavoraOpenCL.so";

// The sea of these tests: nx = 32 samples per row, ny = 16 rows, slopes and foam by central
// differences on the CPU as on the device, spray on with a threshold the sea crosses.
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
    "fft-phillips-constant = 2.9e-4\n" // the sea 6e-8 gave without cell areas
    "fft-use-sqrt-approximation = no\n"
    "fft-enable-spray = yes\n"
    "fft-spray-threshold = 0.01\n";

typedef std::unique_ptr<Wavora::FFTOpenCL, WavoraTest::LibraryDelete> ProxyPtr;

// A resources folder with the configuration, the kernel file and the plug-in, an OpenGL
// environment on it with wind, and the CPU water model of that environment.
class PluginScene {
public:
    explicit PluginScene(const std::string& kernelSource = kKernelSource,
                         const std::string& config = kSeaConfig)
        : resources(config)
    {
        resources.InstallBytes("WavoraOpenCL", WavoraTest::ReadFile(kPluginFile));
        WriteKernel(kernelSource);
        scene.reset(new FFTTest::Scene(resources, Wavora::OPENGL_2));
        Wavora::WindFetch wind;
        wind.SetWind(12.0, 0.4);
        scene->environment->AddWindFetch(wind);
    }

    ~PluginScene()
    {
        model.reset();
        scene.reset();
    }

    // Writes the resources folder's "FFTWaterModel.cl".
    void WriteKernel(const std::string& text)
    {
        kernelPath = resources.Path() + "FFTWaterModel.cl";
        FILE* file = std::fopen(kernelPath.c_str(), "wb");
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
    ProxyPtr Proxy(unsigned int nx, unsigned int ny, bool* setUp = nullptr)
    {
        EXPECT_TRUE(Wavora::FFTOpenCL::LoadDLL(scene->loader));
        ProxyPtr proxy(new Wavora::FFTOpenCL());
        proxy->SetEnvironment(scene->environment);
        const bool ok = proxy->Setup(nx, ny, 3, scene->environment, true);
        if (setUp) *setUp = ok;
        return proxy;
    }

    FFTTest::Resources resources;
    std::unique_ptr<FFTTest::Scene> scene;
    WavoraTest::ProbePtr model;
    std::string kernelPath;
};

// Two RGBA32F textures of nx x ny texels, like the OpenGL FFT water model's.
struct OutputTextures {
    OutputTextures(unsigned int width, unsigned int height)
    {
        glGenTextures(2, names);
        for (GLuint name : names) {
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, static_cast<GLsizei>(width),
                         static_cast<GLsizei>(height), 0, GL_RGBA, GL_FLOAT, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~OutputTextures() { glDeleteTextures(2, names); }

    std::vector<float> Read(int which, unsigned int width, unsigned int height) const
    {
        std::vector<float> texels(static_cast<std::size_t>(width) * height * 4, -7.0f);
        glBindTexture(GL_TEXTURE_2D, names[which]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }

    GLuint names[2] = {0, 0};
};

class OpenCLPlugin : public WavoraTest::GLCompatibilityTest {
protected:
    void SetUp() override
    {
        WavoraTest::GLCompatibilityTest::SetUp();
        if (IsSkipped()) {
            if (WavoraTest::RunningInCI()) FAIL() << "no GL context";
            return;
        }
        WavoraTest::OpenCLDevice device;
        if (!device.Ok()) {
            if (WavoraTest::RunningInCI()) FAIL() << device.Reason();
            GTEST_SKIP() << device.Reason();
        }
        ASSERT_FALSE(kKernelSource.empty());
        ASSERT_FALSE(WavoraTest::ReadFile(kPluginFile).empty()) << kPluginFile;
    }
};

// One frame of the water model handed to the plug-in as the model does in end-to-end mode.
bool EndToEnd(Wavora::FFT& backEnd, WavoraTest::FFTWaterModelProbe& model, float t, float dt,
              bool h0Changed)
{
    return backEnd.TransformEndToEnd(reinterpret_cast<const float*>(model.h0), t, dt,
                                     model.choppiness, std::max(model.depth, 1.0f),
                                     model.loopPeriod, h0Changed);
}

// ---------------------------------------------------------------------------- compatibility

TEST(OpenCLCompatibility, DriverStringsTable)
{
    struct Case {
        const char* vendor;
        const char* version;
        bool compatible;
    };
    const Case cases[] = {
        {"ATI Technologies Inc.", "4.2.10834 Compatibility Profile Context", false},
        {"ATI Technologies Inc.", "4.2.11762 Compatibility Profile Context", true},
        {"ATI Technologies Inc.", "4.2", false},          // a single '.': reads 4
        {"ATI Technologies Inc.", "4", true},             // no '.': no number read
        {"ATI Technologies Inc.", "4.1.10666", true},
        {"ATI Technologies Inc.", "4.1.10665", false},
        {"NVIDIA Corporation", "4.2.11762", false},
        {"Mesa/X.org", "4.5 (Compatibility Profile) Mesa 22.3.6", false},
        {nullptr, "4.2.11762", false},
        {"ATI Technologies Inc.", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Wavora::IsCompatibleDriver(c.vendor, c.version), c.compatible)
            << (c.vendor ? c.vendor : "(null)") << " / " << (c.version ? c.version : "(null)");
    }
    EXPECT_EQ(Wavora::ReadDriverBuild("4.2.10834 Compatibility"), 10834);
    EXPECT_EQ(Wavora::ReadDriverBuild("4.5 (Compatibility Profile) Mesa 22.3.6"), 3);
}

TEST_F(OpenCLPlugin, ExportSaysNoOnMesaAndForOtherRenderers)
{
    PluginScene scene;
    ASSERT_TRUE(Wavora::FFTOpenCL::LoadDLL(scene.scene->loader));
    Wavora::IsCompatibleOpenCLFunction isCompatible =
        Wavora::FFTOpenCL::GetDLLModule().GetFunction<Wavora::IsCompatibleOpenCLFunction>(
            "IsCompatibleOpenCL");
    ASSERT_NE(isCompatible, nullptr);
    EXPECT_FALSE(isCompatible(Wavora::OPENGL_2));  // vendor "Mesa/X.org"
    EXPECT_FALSE(isCompatible(Wavora::OPENGL_CORE_A));
    EXPECT_FALSE(isCompatible(Wavora::NO_RENDERER));
    {
        WavoraTest::LogCapture log;
        EXPECT_FALSE(Wavora::FFTOpenCL::IsCompatible(Wavora::OPENGL_2));
    }
    Wavora::FFTOpenCL::GetDLLModule().Release();
}

// ---------------------------------------------------------------------------------- frames

TEST_F(OpenCLPlugin, TexturesAndReadBacksFollowTheCPUModelOverSeveralFrames)
{
    WavoraTest::LogCapture log;
    PluginScene scene;
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    ASSERT_EQ(nx, 32u);
    ASSERT_EQ(ny, 16u);

    bool setUp = false;
    ProxyPtr proxy = scene.Proxy(nx, ny, &setUp);
    ASSERT_TRUE(setUp) << log.Text();
    EXPECT_TRUE(log.Contains("(INFO) WavoraOpenCL DLL successfully loaded.")) << log.Text();
    EXPECT_TRUE(proxy->GetParameters().enableSpray);

    // Before the first frame the read-backs see a flat sea and there is no spray.
    EXPECT_EQ(proxy->SampleHeight(0.3f, 0.6f, true), 0.0f);
    EXPECT_TRUE(proxy->GetSprays().empty());

    OutputTextures textures(nx, ny);
    ASSERT_TRUE(proxy->SetOutputTextures(textures.names[0], textures.names[1]));

    // The host's texture binding, pixel buffer and unpack layout survive the texture copies.
    GLuint hostTexture = 0;
    GLuint hostBuffer = 0;
    glGenTextures(1, &hostTexture);
    glGenBuffers(1, &hostBuffer);
    glBindTexture(GL_TEXTURE_2D, hostTexture);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, hostBuffer);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 5);
    while (glGetError() != GL_NO_ERROR) {}

    std::vector<float> previousFoam(texels, 0.0f);
    float last = 0.0f;
    bool first = true;
    std::size_t sprayFrames = 0;
    for (const float t : {0.0f, 0.75f, 1.5f, 4.0f, 9.25f}) {
        SCOPED_TRACE(testing::Message() << "time " << t);
        ASSERT_TRUE(model.UpdateSimulation(t));
        ASSERT_TRUE(EndToEnd(*proxy, model, t, first ? 0.0f : t - last, first)) << log.Text();
        EXPECT_TRUE(proxy->UpdateOutputTextures());
        first = false;
        last = t;

        GLint binding = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
        EXPECT_EQ(static_cast<GLuint>(binding), hostTexture);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &binding);
        EXPECT_EQ(static_cast<GLuint>(binding), hostBuffer);
        GLint alignment = 0;
        GLint rowLength = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
        EXPECT_EQ(alignment, 1);
        EXPECT_EQ(rowLength, 5);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // The renderer's textures, read back from GL.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        const std::vector<float> displacement = textures.Read(0, nx, ny);
        const std::vector<float> slopeFoam = textures.Read(1, nx, ny);
        glBindTexture(GL_TEXTURE_2D, hostTexture);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, hostBuffer);
        const char* dispNames[3] = {"displacement x", "displacement y", "height"};
        const char* slopeNames[3] = {"slope x", "slope y", "foam"};
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(FieldsClose(dispNames[c], displacement.data() + c, 4,
                                    model.displacement + c, 3, texels, 1e-3));
            EXPECT_TRUE(FieldsClose(slopeNames[c], slopeFoam.data() + c, 4, model.slopeFoam + c,
                                    3, texels, 1e-3));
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
        const float threshold = proxy->GetParameters().sprayThreshold;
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

    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDeleteBuffers(1, &hostBuffer);
    glDeleteTextures(1, &hostTexture);
    proxy.reset();
}

// ---------------------------------------------------------------------------------- failures

TEST_F(OpenCLPlugin, AKernelFileThatDoesNotBuildLogsItsBuildLog)
{
    WavoraTest::LogCapture log;
    PluginScene scene(kKernelSource + "\n__kernel void Broken(__global float* a) { a[0] = missingName; }\n");
    testing::internal::CaptureStderr();
    bool setUp = true;
    ProxyPtr proxy = scene.Proxy(32, 16, &setUp);
    const std::string debugger = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(setUp);
    EXPECT_TRUE(log.Contains("IFFTOpenCL::Setup failed.")) << log.Text();
    const std::size_t header = debugger.find("Program build failed. Build log follows:\n");
    ASSERT_NE(header, std::string::npos) << debugger;
    const std::string buildLog = debugger.substr(header);
    EXPECT_NE(buildLog.find("missingName"), std::string::npos) << debugger;
    // The proxy answers safely and ends the object; another object can be set up afterwards.
    EXPECT_EQ(proxy->SampleHeight(0.5f, 0.5f, false), 0.0f);
    proxy.reset();

    scene.WriteKernel(kKernelSource);
    ProxyPtr again = scene.Proxy(32, 16, &setUp);
    EXPECT_TRUE(setUp) << log.Text();
}

TEST_F(OpenCLPlugin, AMissingKernelFileFailsSetup)
{
    WavoraTest::LogCapture log;
    PluginScene scene;
    std::remove(scene.kernelPath.c_str());
    bool setUp = true;
    ProxyPtr proxy = scene.Proxy(32, 16, &setUp);
    EXPECT_FALSE(setUp);
    EXPECT_TRUE(log.Contains("IFFTOpenCL::Setup failed.")) << log.Text();
}

TEST_F(OpenCLPlugin, ASecondObjectIsRefusedAndItsEndLeavesTheFirstWorking)
{
    WavoraTest::LogCapture log;
    PluginScene scene;
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    OutputTextures textures(nx, ny);
    // One more reference keeps the module (and its process-wide state) loaded throughout.
    ASSERT_TRUE(Wavora::FFTOpenCL::LoadDLL(scene.scene->loader));

    bool firstUp = false;
    ProxyPtr first = scene.Proxy(nx, ny, &firstUp);
    ASSERT_TRUE(firstUp) << log.Text();
    ASSERT_TRUE(first->SetOutputTextures(textures.names[0], textures.names[1]));

    log.Clear();
    bool secondUp = true;
    ProxyPtr second = scene.Proxy(nx, ny, &secondUp);
    EXPECT_FALSE(secondUp);
    EXPECT_TRUE(log.Contains("IFFTOpenCL::Setup failed.")) << log.Text();
    // Ending the refused object must not take the transform library from under the first one.
    second.reset();

    const std::size_t texels = static_cast<std::size_t>(nx) * ny;
    for (const float t : {1.0f, 2.0f}) {
        ASSERT_TRUE(model.UpdateSimulation(t));
        ASSERT_TRUE(EndToEnd(*first, model, t, t == 1.0f ? 0.0f : 1.0f, t == 1.0f)) << log.Text();
        std::vector<float> heights(texels);
        for (std::size_t p = 0; p < texels; ++p) {
            heights[p] = first->SampleHeight((static_cast<float>(p % nx) + 0.5f) / nx,
                                             (static_cast<float>(p / nx) + 0.5f) / ny, false);
        }
        EXPECT_TRUE(FieldsClose("height after the refused object", heights.data(), 1,
                                model.heightField, 1, texels, 1e-3));
    }

    // Once the first object is gone the platform is free again, in the same loaded module.
    first.reset();
    EXPECT_TRUE(Wavora::FFTOpenCL::GetDLLModule().HasModule());
    bool thirdUp = false;
    ProxyPtr third = scene.Proxy(nx, ny, &thirdUp);
    EXPECT_TRUE(thirdUp) << log.Text();
    third.reset();
    Wavora::FFTOpenCL::GetDLLModule().Release();
}

TEST_F(OpenCLPlugin, TexturesMustExistAndFitTheGrid)
{
    WavoraTest::LogCapture log;
    PluginScene scene;
    bool setUp = false;
    ProxyPtr proxy = scene.Proxy(32, 16, &setUp);
    ASSERT_TRUE(setUp) << log.Text();
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    ASSERT_TRUE(model.UpdateSimulation(1.0));

    // No textures yet: the frame cannot be written anywhere.
    EXPECT_FALSE(EndToEnd(*proxy, model, 1.0f, 0.0f, true));
    EXPECT_TRUE(log.Contains("IFFTOpenCL::TransformEndToEnd failed."));

    // Textures smaller than the grid would have the kernel write outside them.
    OutputTextures small(16, 16);
    EXPECT_FALSE(proxy->SetOutputTextures(small.names[0], small.names[1]));
    EXPECT_TRUE(log.Contains("IFFTOpenCL::SetOutputTextures failed."));
    EXPECT_FALSE(proxy->SetOutputTextures(0u, 0u));

    OutputTextures fitting(32, 16);
    EXPECT_TRUE(proxy->SetOutputTextures(fitting.names[0], fitting.names[1]));
    EXPECT_TRUE(EndToEnd(*proxy, model, 1.0f, 0.0f, true));
}

TEST_F(OpenCLPlugin, ExportWithANullAllocatorAndDirect3D9Parameters)
{
    WavoraTest::LogCapture log;
    PluginScene scene;
    ASSERT_TRUE(Wavora::FFTOpenCL::LoadDLL(scene.scene->loader));
    Wavora::GetIFFTOpenCLFunction factory =
        Wavora::FFTOpenCL::GetDLLModule().GetFunction<Wavora::GetIFFTOpenCLFunction>(
            "GetIFFTOpenCL");
    ASSERT_NE(factory, nullptr);

    Wavora::FFTSetupParameters parameters;
    parameters.worldSizeX = 400.0f;
    parameters.worldSizeY = 240.0f;
    parameters.worldUnits = 1.0f;
    parameters.enableHeightReads = true;
    parameters.sprayThreshold = 1.0f;

    // Direct3D 9 surfaces need the media sharing extension, which this platform does not have.
    Wavora::IFFTOpenCL* d3d9 = factory(nullptr);
    ASSERT_NE(d3d9, nullptr);
    parameters.graphicsAPI = Wavora::FFT_DIRECT3D9;
    EXPECT_FALSE(d3d9->Setup(32, 16, 3, scene.scene->loader, &parameters));
    EXPECT_FALSE(d3d9->SetOutputTextures(static_cast<IDirect3DTexture9*>(nullptr), nullptr));
    EXPECT_TRUE(d3d9->D3D9DeviceLost());
    EXPECT_TRUE(d3d9->D3D9DeviceReset(nullptr));
    d3d9->Cleanup();
    delete d3d9;

    // An object from the plug-in's own heap works like any other, once the failed one is gone.
    Wavora::IFFTOpenCL* gl = factory(nullptr);
    ASSERT_NE(gl, nullptr);
    parameters.graphicsAPI = Wavora::FFT_OPENGL;
    EXPECT_TRUE(gl->Setup(32, 16, 3, scene.scene->loader, &parameters));
    EXPECT_TRUE(gl->UpdateOutputTextures());
    EXPECT_EQ(gl->SampleHeight(0.5f, 0.5f, true), 0.0f);
    EXPECT_TRUE(gl->GetSprays(true).empty());  // spray is off
    gl->Cleanup();
    delete gl;
    Wavora::FFTOpenCL::GetDLLModule().Release();
}

// ---------------------------------------------------------------------------------- teardown

TEST_F(OpenCLPlugin, TeardownReturnsEveryBlockAndUnloadsThePlugin)
{
    WavoraTest::LogCapture log;
    PluginScene scene;
    WavoraTest::FFTWaterModelProbe& model = scene.Model();
    const unsigned int nx = static_cast<unsigned int>(model.M());
    const unsigned int ny = static_cast<unsigned int>(model.N());
    OutputTextures textures(nx, ny);
    std::string modulePath;
    {
        FFTTest::RecordingAllocator allocator;
        bool setUp = false;
        ProxyPtr proxy = scene.Proxy(nx, ny, &setUp);
        ASSERT_TRUE(setUp) << log.Text();
        modulePath = scene.resources.PluginPath("WavoraOpenCL");
        EXPECT_TRUE(FFTTest::IsMapped(modulePath));
        ASSERT_TRUE(proxy->SetOutputTextures(textures.names[0], textures.names[1]));
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_TRUE(model.UpdateSimulation(0.5 * frame));
            ASSERT_TRUE(EndToEnd(*proxy, model, 0.5f * frame, 0.5f, frame == 0));
            proxy->GetSprays();
        }
        proxy.reset();

        // Every block the plug-in took from the library's allocator came back.
        std::vector<void*> live;
        for (const FFTTest::RecordingAllocator::Event& e : allocator.events) {
            if (!e.block) continue;
            if (e.allocate) {
                live.push_back(e.block);
            } else {
                auto it = std::find(live.begin(), live.end(), e.block);
                if (it != live.end()) live.erase(it);
            }
        }
        EXPECT_TRUE(live.empty()) << live.size() << " blocks still allocated";
        EXPECT_GE(allocator.events.size(), 2u);  // at least the object and the spray storage
    }
    EXPECT_FALSE(Wavora::FFTOpenCL::GetDLLModule().HasModule());
    EXPECT_FALSE(FFTTest::IsMapped(modulePath));
}

} // namespace
