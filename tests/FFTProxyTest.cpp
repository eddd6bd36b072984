// The plug-in proxies: their set-up, the parameter block the plug-ins receive, every forwarded
// operation with a plug-in that succeeds, one that fails and no plug-in interface at all, and the
// order in which they end the interface object and the module.
#include "FFTCUDA.h"
#include "FFTComputeShader.h"
#include "FFTIPP.h"
#include "FFTOpenCL.h"

#include "FFTTestSupport.h"
#include "FakePluginEcho.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Wavora;
using FFTTest::RuntimeScope;

namespace {

struct FakeD3D11Device {
    int featureLevel;
};

int QueryFeatureLevel(ID3D11Device* device)
{
    return reinterpret_cast<FakeD3D11Device*>(device)->featureLevel;
}

char g_d3d9Device;
char g_textureA, g_textureB;

IDirect3DTexture9* D3D9Texture(char* token)
{
    return reinterpret_cast<IDirect3DTexture9*>(token);
}

ID3D11Texture2D* D3D11Texture(char* token)
{
    return reinterpret_cast<ID3D11Texture2D*>(token);
}

double Bits(const void* pointer)
{
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(pointer));
}

enum Kind { CUDA, OPENCL, COMPUTE, IPP };

const char* BaseName(Kind kind)
{
    switch (kind) {
    case CUDA: return "WavoraCUDA";
    case OPENCL: return "WavoraOpenCL";
    case COMPUTE: return "WavoraComputeShader";
    case IPP: return "WavoraIPP";
    }
    return "";
}

bool LoadDLL(Kind kind, ResourceLoader* loader)
{
    switch (kind) {
    case CUDA: return FFTCUDA::LoadDLL(loader);
    case OPENCL: return FFTOpenCL::LoadDLL(loader);
    case COMPUTE: return FFTComputeShader::LoadDLL(loader);
    case IPP: return FFTIPP::LoadDLL(loader);
    }
    return false;
}

FFT* NewProxy(Kind kind)
{
    switch (kind) {
    case CUDA: return new FFTCUDA();
    case OPENCL: return new FFTOpenCL();
    case COMPUTE: return new FFTComputeShader();
    case IPP: return new FFTIPP();
    }
    return nullptr;
}

DLLModule& Holder(Kind kind)
{
    switch (kind) {
    case CUDA: return FFTCUDA::GetDLLModule();
    case OPENCL: return FFTOpenCL::GetDLLModule();
    case COMPUTE: return FFTComputeShader::GetDLLModule();
    case IPP: return FFTIPP::GetDLLModule();
    }
    return FFTIPP::GetDLLModule();
}

const void* Interface(Kind kind, FFT* fft)
{
    switch (kind) {
    case CUDA: return static_cast<FFTCUDA*>(fft)->GetInterface();
    case OPENCL: return static_cast<FFTOpenCL*>(fft)->GetInterface();
    case COMPUTE: return static_cast<FFTComputeShader*>(fft)->GetInterface();
    case IPP: return static_cast<FFTIPP*>(fft)->GetInterface();
    }
    return nullptr;
}

// A resources folder with the kind's fake plug-in and an environment on it.
class ProxyScene {
public:
    ProxyScene(const std::string& config, Renderer renderer, void* device, double worldUnits = 1.0)
        : resources(config), runtimes(RuntimeScope::ALL)
    {
        for (Kind kind : {CUDA, OPENCL, COMPUTE, IPP}) {
            paths.push_back(resources.Install(BaseName(kind), std::string("Fake") + BaseName(kind)));
        }
        scene.reset(new FFTTest::Scene(resources, renderer, device, worldUnits));
    }

    Environment* Env() const { return scene->environment; }

    // Loads the kind's plug-in (as FFT::Create does) and makes its proxy.
    FFT* Make(Kind kind)
    {
        EXPECT_TRUE(LoadDLL(kind, scene->loader));
        FFT* fft = NewProxy(kind);
        if (fft) fft->SetEnvironment(Env());
        return fft;
    }

    FFTTest::Resources resources;
    RuntimeScope runtimes;
    std::vector<std::string> paths;
    std::unique_ptr<FFTTest::Scene> scene;
};

const SprayVector& Echo(FFT* fft)
{
    return fft->GetSprays();
}

// One forwarded operation: what it returns and what it logs.
struct Outcome {
    bool result;
    std::vector<std::string> lines;
};

Outcome RunLogged(const std::function<bool()>& operation)
{
    WavoraTest::LogCapture log;
    const bool result = operation();
    return Outcome{result, FFTTest::Messages(log)};
}

void ExpectOutcome(const std::function<bool()>& operation, bool result, const char* line,
                   const char* label)
{
    SCOPED_TRACE(label);
    const Outcome outcome = RunLogged(operation);
    EXPECT_EQ(outcome.result, result);
    if (line) {
        EXPECT_EQ(outcome.lines, std::vector<std::string>{line});
    } else {
        EXPECT_TRUE(outcome.lines.empty()) << FFTTest::Join(outcome.lines);
    }
}

} // namespace

class FFTProxy : public testing::Test {
protected:
    void SetUp() override { FFTComputeShader::SetFeatureLevelQuery(&QueryFeatureLevel); }
    void TearDown() override { FFTComputeShader::SetFeatureLevelQuery(nullptr); }
};

TEST_F(FFTProxy, WithoutAnInterfaceEveryOperationFailsSafely)
{
    // Proxies that never obtained an interface (no module loaded): logged failures and defaults.
    struct Case {
        Kind kind;
        const char* setup;
        const char* transform;
    };
    const Case cases[] = {
        {CUDA, "No valid DLL interface present in FFTCUDA::Setup",
         "No DLL interface present in FFTCUDA::TransformEndToEnd"},
        {OPENCL, "No DLL interface present in FFTOpenCL::Setup",
         "No DLL interface present in FFTOpenCL::TransformEndToEnd"},
        {COMPUTE, "No IFFTComputeShader present in FFTComputeShader::Setup",
         "No IFFTComputeShader present in FFTComputeShader::TransformEndtoEnd"},
        {IPP, "No DLL interface present in FFTIPP::Setup", nullptr},
    };
    FFTTest::Resources resources;
    FFTTest::Scene scene(resources);
    for (const Case& c : cases) {
        SCOPED_TRACE(BaseName(c.kind));
        ASSERT_FALSE(Holder(c.kind).HasModule());
        FFT* fft = NewProxy(c.kind);
        ASSERT_NE(fft, nullptr);
        fft->SetEnvironment(scene.environment);
        ExpectOutcome([&] { return fft->Setup(64, 64, 3, scene.environment, true); }, false, c.setup,
                      "Setup");
        EXPECT_EQ(fft->GetNx(), 64u);
        float h0[4] = {1, 2, 3, 4};
        if (c.transform) {
            ExpectOutcome([&] { return fft->TransformEndToEnd(h0, 1, 0.1f, 0.2f, 10, 0, true); },
                          false, c.transform, "TransformEndToEnd");
            ExpectOutcome([&] { return fft->UpdateOutputTextures(); }, false, nullptr,
                          "UpdateOutputTextures");
        } else {
            std::vector<float> spectrum(2 * 64 * 33), output(64 * 64);
            const float* in = spectrum.data();
            float* out = output.data();
            ExpectOutcome([&] { return fft->InverseTransform2D(&in, &out, 1); }, false,
                          "No DLL interface present in FFTIPP::InverseTransform2D",
                          "InverseTransform2D");
        }
        EXPECT_EQ(fft->SampleHeight(0.5f, 0.5f, true), 0.0f);
        float dx = 9.0f, dy = 9.0f;
        fft->SampleDisplacement(0.5f, 0.5f, &dx, &dy, true);
        EXPECT_EQ(dx, 0.0f);
        EXPECT_EQ(dy, 0.0f);
        EXPECT_TRUE(fft->GetSprays().empty());
        delete fft;
    }

    // The texture and device operations of the end-to-end proxies.
    FFTCUDA cuda;
    D3D11TextureRecord records[2] = {};
    ExpectOutcome([&] { return cuda.SetOutputTextures(&records[0], &records[1]); }, false,
                  "No DLL interface present in FFTCUDA::SetOutputTextures for DX11.", "CUDA DX11");
    ExpectOutcome([&] { return cuda.SetOutputTextures(D3D9Texture(&g_textureA), D3D9Texture(&g_textureB)); },
                  false, "No DLL interface present in FFTCUDA::SetOutputTextures for DX9.", "CUDA DX9");
    ExpectOutcome([&] { return cuda.SetOutputTextures(1u, 2u); }, false,
                  "No DLL interface present in FFTCUDA::SetOutputTextures for OpenGL", "CUDA GL");
    ExpectOutcome([&] { return cuda.D3D9DeviceLost(); }, false,
                  "No DLL interface present in FFTCUDA::D3D9DeviceLost.", "CUDA lost");
    ExpectOutcome([&] { return cuda.D3D9DeviceReset(); }, false,
                  "No DLL interface present in FFTCUDA::D3D9DeviceReset.", "CUDA reset");

    FFTOpenCL openCL;
    ExpectOutcome([&] { return openCL.SetOutputTextures(&records[0], &records[1]); }, true, nullptr,
                  "OpenCL DX11 keeps the base");
    ExpectOutcome([&] { return openCL.SetOutputTextures(D3D9Texture(&g_textureA), D3D9Texture(&g_textureB)); },
                  false, "No DLL interface present in FFTOpenCL::SetOutputTextures for DX9.", "OpenCL DX9");
    ExpectOutcome([&] { return openCL.SetOutputTextures(1u, 2u); }, false,
                  "No DLL interface present in FFTOpenCL::SetOutputTextures", "OpenCL GL");
    ExpectOutcome([&] { return openCL.D3D9DeviceLost(); }, false,
                  "No DLL interface present in FFTOpenCL::D3D9DeviceLost.", "OpenCL lost");
    ExpectOutcome([&] { return openCL.D3D9DeviceReset(); }, false,
                  "No DLL interface present in FFTOpenCL::D3D9DeviceReset.", "OpenCL reset");

    FFTComputeShader compute;
    ExpectOutcome([&] { return compute.SetOutputTextures(&records[0], &records[1]); }, false,
                  "No IFFTComputeShader present in FFTComputeShader::SetOutputTextures.", "DC DX11");
    ExpectOutcome([&] { return compute.SetOutputTextures(1u, 2u); }, true, nullptr, "DC GL keeps the base");
    ExpectOutcome([&] { return compute.D3D9DeviceLost(); }, true, nullptr, "DC lost keeps the base");

    // Null environments.
    ExpectOutcome([&] { return cuda.Setup(64, 64, 1, nullptr, false); }, false,
                  "Null environment passed in to FFTCUDA::Setup", "CUDA null environment");
    ExpectOutcome([&] { return openCL.Setup(64, 64, 1, nullptr, false); }, false,
                  "Null environment passed into FFTOpenCL::Setup", "OpenCL null environment");
    ExpectOutcome([&] { return compute.Setup(64, 64, 1, nullptr, false); }, false,
                  "Null environment passed to FFTComputeShader::Setup", "DC null environment");
    FFTIPP ipp;
    ExpectOutcome([&] { return ipp.Setup(64, 64, 1, nullptr, false); }, false,
                  "Null environment passed into FFTIPP::Setup", "IPP null environment");
}

TEST_F(FFTProxy, SetupMakesTheInterfaceAndReportsPlugInFailures)
{
    struct Case {
        Kind kind;
        const char* loaded;
        const char* failed;  // null: the proxy passes the failure on without a line of its own
        bool halfComplex, endToEnd;
        const char* name;
    };
    const Case cases[] = {
        {CUDA, "(INFO) FFTCUDA DLL successfully loaded.", nullptr, true, true, "NVidia CUDA CUFFT"},
        {OPENCL, "(INFO) WavoraOpenCL DLL successfully loaded.", "IFFTOpenCL::Setup failed.", false,
         true, "OpenCL clAMDFFT"},
        {COMPUTE, "(INFO) Compute Shader DLL loaded.", "IFFTComputeShader::Setup failed.", false, true,
         "DirectX11 Compute Shader"},
        {IPP, "(INFO) WavoraIPP dll successfully loaded.", "IFFTIPP::Setup failed.", true, false,
         "Intel Integrated Performance Primitives"},
    };
    FakeD3D11Device device = {0xb000};
    ProxyScene scene("", DIRECT3D11, &device);
    for (const Case& c : cases) {
        SCOPED_TRACE(BaseName(c.kind));
        const int before = Holder(c.kind).GetReferenceCount();
        for (bool succeed : {true, false}) {
            FFT* fft = scene.Make(c.kind);
            ASSERT_NE(fft, nullptr);
            // The fakes refuse sizes that are not powers of two.
            const unsigned nx = succeed ? 64 : 48;
            const Outcome outcome = RunLogged([&] { return fft->Setup(nx, 32, 3, scene.Env(), true); });
            EXPECT_EQ(outcome.result, succeed);
            std::vector<std::string> expected{c.loaded};
            if (!succeed && c.failed) expected.push_back(c.failed);
            EXPECT_EQ(outcome.lines, expected);
            EXPECT_NE(Interface(c.kind, fft), nullptr);
            EXPECT_EQ(fft->GetNx(), nx);
            EXPECT_EQ(fft->GetNy(), 32u);
            EXPECT_EQ(fft->IsHalfComplex(), c.halfComplex);
            EXPECT_EQ(fft->IsEndToEnd(), c.endToEnd);
            EXPECT_STREQ(fft->GetName(), c.name);
            if (c.endToEnd) {
                const SprayVector& echo = Echo(fft);
                ASSERT_EQ(echo.size(), static_cast<std::size_t>(FakePlugin::ECHO_COUNT));
                EXPECT_EQ(echo[FakePlugin::ECHO_SIZES].x, nx);
                EXPECT_EQ(echo[FakePlugin::ECHO_SIZES].y, 32.0);
                EXPECT_EQ(echo[FakePlugin::ECHO_SIZES].z, 3.0);
                EXPECT_EQ(echo[FakePlugin::ECHO_LOADER].x, 1.0) << "the environment's loader is passed";
            }
            // A failed set-up is deleted at once: the interface ends and the module reference goes.
            delete fft;
            EXPECT_EQ(Holder(c.kind).GetReferenceCount(), before);
        }
    }
}

TEST_F(FFTProxy, TheParameterBlockFollowsTheConfigurationAndTheRenderer)
{
    struct Case {
        const char* label;
        const char* config;
        double worldUnits;
        Renderer renderer;
        bool heightReads;
        float sizeX, sizeY, threshold;
        bool spray, multiGPU;
        int api;
    };
    const char* tuned =
        "fft-grid-size-x = 2048\nfft-grid-size-y = 512\nfft-enable-spray = yes\n"
        "fft-spray-threshold = 0.5\nfft-enable-multi-gpu = yes\n";
    const Case cases[] = {
        {"defaults, no renderer", "", 1.0, NO_RENDERER, true, 1024, 1024, 1.0f, false, false, 3},
        {"tuned, world units 2", tuned, 2.0, NO_RENDERER, false, 1024, 256, 0.5f, true, true, 3},
        {"OpenGL 2", "", 1.0, OPENGL_2, true, 1024, 1024, 1.0f, false, false, 0},
        {"OpenGL core", "", 0.5, OPENGL_CORE_C, true, 2048, 2048, 1.0f, false, false, 0},
        {"Direct3D 9", "", 1.0, DIRECT3D9, true, 1024, 1024, 1.0f, false, false, 1},
        {"Direct3D 9 default pool", tuned, 1.0, DIRECT3D9_DEFAULT_POOL, true, 2048, 512, 0.5f, true,
         true, 1},
        {"Direct3D 11", tuned, 4.0, DIRECT3D11, true, 512, 128, 0.5f, true, true, 2},
    };
    FakeD3D11Device d3d11 = {0xb000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        void* device = nullptr;
        if (c.renderer == DIRECT3D9 || c.renderer == DIRECT3D9_DEFAULT_POOL) device = &g_d3d9Device;
        if (c.renderer == DIRECT3D11) device = &d3d11;
        ProxyScene scene(c.config, c.renderer, device, c.worldUnits);
        for (Kind kind : {CUDA, OPENCL, COMPUTE}) {
            SCOPED_TRACE(BaseName(kind));
            FFT* fft = scene.Make(kind);
            ASSERT_NE(fft, nullptr);
            WavoraTest::LogCapture quiet;
            ASSERT_TRUE(fft->Setup(64, 64, 5, scene.Env(), c.heightReads));
            const SprayVector& echo = Echo(fft);
            ASSERT_EQ(echo.size(), static_cast<std::size_t>(FakePlugin::ECHO_COUNT));
            EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_WORLD].x, c.sizeX);
            EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_WORLD].y, c.sizeY);
            EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_WORLD].z, c.worldUnits);
            EXPECT_EQ(echo[FakePlugin::ECHO_FLAGS].x, c.heightReads ? 1.0 : 0.0);
            EXPECT_EQ(echo[FakePlugin::ECHO_FLAGS].y, c.spray ? 1.0 : 0.0);
            // Only the CUDA plug-in is told about further GPUs.
            EXPECT_EQ(echo[FakePlugin::ECHO_FLAGS].z, (kind == CUDA && c.multiGPU) ? 1.0 : 0.0);
            EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_SPRAY].x, c.threshold);
            // DirectCompute is always Direct3D 11 with the environment's device.
            const int api = kind == COMPUTE ? 2 : c.api;
            EXPECT_EQ(echo[FakePlugin::ECHO_SPRAY].y, api);
            const double d3d9 = api == 1 ? Bits(&g_d3d9Device) : 0.0;
            const double d3d11Bits = (api == 2 && kind != OPENCL) ? Bits(device) : 0.0;
            EXPECT_EQ(echo[FakePlugin::ECHO_DEVICES].x, d3d9);
            EXPECT_EQ(echo[FakePlugin::ECHO_DEVICES].y, d3d11Bits);
            EXPECT_EQ(echo[FakePlugin::ECHO_DEVICES].z, 0.0) << "the padding byte is cleared";
            // The environment's parallel-loops flag reaches GetSprays.
            EXPECT_EQ(echo[FakePlugin::ECHO_SPRAY].z, 1.0);
            if (kind == CUDA) {
                const FFTSetupParameters& p = static_cast<FFTCUDA*>(fft)->GetParameters();
                EXPECT_EQ(p.graphicsAPI, api);
                EXPECT_FLOAT_EQ(p.worldSizeX, c.sizeX);
            }
            delete fft;
        }
    }
}

TEST_F(FFTProxy, EndToEndOperationsForwardTheirArgumentsAndResults)
{
    for (Kind kind : {CUDA, OPENCL, COMPUTE}) {
        SCOPED_TRACE(BaseName(kind));
        FakeD3D11Device d3d11 = {0xb000};
        const bool d3d9 = kind != COMPUTE;
        ProxyScene scene("", d3d9 ? DIRECT3D9 : DIRECT3D11, d3d9 ? static_cast<void*>(&g_d3d9Device) : &d3d11);
        FFT* fft = scene.Make(kind);
        ASSERT_NE(fft, nullptr);
        {
            WavoraTest::LogCapture quiet;
            ASSERT_TRUE(fft->Setup(32, 32, 3, scene.Env(), true));
        }
        const std::string prefix = kind == CUDA ? "IFFTCUDA" : kind == OPENCL ? "IFFTOpenCL" : "IFFTComputeShader";

        // Transform: the seven arguments arrive unchanged; a failure is logged and passed on.
        float h0[4] = {0.25f, -0.5f, 0, 0};
        ExpectOutcome([&] { return fft->UpdateOutputTextures(); }, false, nullptr, "update before");
        ExpectOutcome([&] { return fft->TransformEndToEnd(h0, 12.5f, 0.04f, 1.25f, 30.0f, 8.0f, true); },
                      true, nullptr, "transform");
        ExpectOutcome([&] { return fft->UpdateOutputTextures(); }, true, nullptr, "update after");
        const SprayVector& echo = Echo(fft);
        EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_TIME].x, 12.5f);
        EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_TIME].y, 0.04f);
        EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_TIME].z, 1.25f);
        EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_DEPTH].x, 30.0f);
        EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_DEPTH].y, 8.0f);
        EXPECT_EQ(echo[FakePlugin::ECHO_DEPTH].z, 1.0);
        EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_H0].x, 0.25f);
        EXPECT_FLOAT_EQ(echo[FakePlugin::ECHO_H0].y, -0.5f);
        ExpectOutcome([&] { return fft->TransformEndToEnd(nullptr, 1, 1, 1, 1, 0, false); }, false,
                      (prefix + "::TransformEndToEnd failed.").c_str(), "failed transform");
        ExpectOutcome([&] { return fft->UpdateOutputTextures(); }, false, nullptr, "update fails silently");

        // Queries.
        EXPECT_FLOAT_EQ(fft->SampleHeight(0.25f, 0.5f, false), FakePlugin::Height(0.25f, 0.5f, false));
        EXPECT_FLOAT_EQ(fft->SampleHeight(0.25f, 0.5f, true), FakePlugin::Height(0.25f, 0.5f, true));
        float dx = 0.0f, dy = 0.0f;
        fft->SampleDisplacement(0.25f, 0.5f, &dx, &dy, true);
        EXPECT_FLOAT_EQ(dx, 0.5f);
        EXPECT_FLOAT_EQ(dy, 1.5f);
        // Without an environment the proxy keeps to its own empty list.
        fft->SetEnvironment(nullptr);
        EXPECT_TRUE(fft->GetSprays().empty());
        fft->SetEnvironment(scene.Env());
        EXPECT_FALSE(fft->GetSprays().empty());

        // Textures, by API.
        D3D11TextureRecord displacement = {D3D11Texture(&g_textureA), nullptr, nullptr, nullptr};
        D3D11TextureRecord slopeFoam = {D3D11Texture(&g_textureB), nullptr, nullptr, nullptr};
        D3D11TextureRecord empty = {nullptr, nullptr, nullptr, nullptr};
        if (kind == CUDA) {
            ExpectOutcome([&] { return fft->SetOutputTextures(&displacement, &slopeFoam); }, true, nullptr, "DX11");
            // CUDA receives the textures of the records.
            EXPECT_EQ(Echo(fft)[FakePlugin::ECHO_TEXTURES].x, Bits(&g_textureA));
            EXPECT_EQ(Echo(fft)[FakePlugin::ECHO_TEXTURES].y, Bits(&g_textureB));
            ExpectOutcome([&] { return fft->SetOutputTextures(&empty, &slopeFoam); }, false,
                          "IFFTCUDA::SetOutputTextures failed for DX11.", "DX11 failed");
        } else if (kind == COMPUTE) {
            ExpectOutcome([&] { return fft->SetOutputTextures(&displacement, &slopeFoam); }, true, nullptr, "DX11");
            // DirectCompute receives the records themselves.
            EXPECT_EQ(Echo(fft)[FakePlugin::ECHO_TEXTURES].x, Bits(&displacement));
            EXPECT_EQ(Echo(fft)[FakePlugin::ECHO_TEXTURES].y, Bits(&slopeFoam));
            ExpectOutcome([&] { return fft->SetOutputTextures(&empty, nullptr); }, false,
                          "IFFTComputeShader::SetOutputTextures failed.", "DX11 failed");
        } else {
            const double calls = Echo(fft)[FakePlugin::ECHO_TEXTURES].z;
            ExpectOutcome([&] { return fft->SetOutputTextures(&displacement, &slopeFoam); }, true, nullptr,
                          "OpenCL keeps the DX11 base");
            EXPECT_EQ(Echo(fft)[FakePlugin::ECHO_TEXTURES].z, calls) << "nothing forwarded";
        }
        if (kind != COMPUTE) {
            ExpectOutcome([&] { return fft->SetOutputTextures(7u, 9u); }, true, nullptr, "GL");
            EXPECT_EQ(Echo(fft)[FakePlugin::ECHO_TEXTURES].x, 7.0);
            EXPECT_EQ(Echo(fft)[FakePlugin::ECHO_TEXTURES].y, 9.0);
            ExpectOutcome([&] { return fft->SetOutputTextures(0u, 9u); }, false,
                          kind == CUDA ? "IFFTCUDA::SetOutputTextures failed for OpenGL."
                                       : "IFFTOpenCL::SetOutputTextures failed.",
                          "GL failed");

            // Direct3D 9: textures, then device lost (succeeds while textures are set) and reset
            // (with the device of the parameter block).
            ExpectOutcome([&] { return fft->D3D9DeviceLost(); }, false,
                          kind == CUDA ? "IFFTCUDA::D3D9DeviceLost failed." : "IFFTOpenCL::D3D9DeviceLost failed.",
                          "lost without textures");
            ExpectOutcome([&] { return fft->SetOutputTextures(D3D9Texture(&g_textureA), nullptr); }, false,
                          kind == CUDA ? "IFFTCUDA::SetOutputTextures failed for DX9."
                                       : "iFFTOpenCL::SetOutputTextures failed for DX9.",
                          "DX9 failed");
            ExpectOutcome([&] { return fft->SetOutputTextures(D3D9Texture(&g_textureA), D3D9Texture(&g_textureB)); },
                          true, nullptr, "DX9");
            ExpectOutcome([&] { return fft->D3D9DeviceLost(); }, true, nullptr, "lost");
            ExpectOutcome([&] { return fft->D3D9DeviceReset(); }, true, nullptr, "reset");
            EXPECT_EQ(Echo(fft)[FakePlugin::ECHO_DEVICE_CALLS].z, Bits(&g_d3d9Device));
        } else {
            const double calls = Echo(fft)[FakePlugin::ECHO_TEXTURES].z;
            ExpectOutcome([&] { return fft->SetOutputTextures(7u, 9u); }, true, nullptr, "DC keeps GL base");
            ExpectOutcome([&] { return fft->D3D9DeviceReset(); }, true, nullptr, "DC keeps reset base");
            EXPECT_EQ(Echo(fft)[FakePlugin::ECHO_TEXTURES].z, calls) << "nothing forwarded";
        }
        delete fft;
    }

    // A reset without a Direct3D 9 device in the parameter block fails in the plug-in.
    ProxyScene scene("", NO_RENDERER, nullptr);
    for (Kind kind : {CUDA, OPENCL}) {
        FFT* fft = scene.Make(kind);
        WavoraTest::LogCapture quiet;
        ASSERT_TRUE(fft->Setup(32, 32, 3, scene.Env(), true));
        ExpectOutcome([&] { return fft->D3D9DeviceReset(); }, false,
                      kind == CUDA ? "IFFTCUDA::D3D9DeviceReset failed." : "IFFTOpenCL::D3D9DeviceReset failed.",
                      "reset without a device");
        delete fft;
    }
}

TEST_F(FFTProxy, IPPForwardsItsTransforms)
{
    ProxyScene scene("", NO_RENDERER, nullptr);
    FFT* fft = scene.Make(IPP);
    ASSERT_NE(fft, nullptr);
    {
        WavoraTest::LogCapture quiet;
        ASSERT_TRUE(fft->Setup(16, 8, 2, scene.Env(), false));
    }
    std::vector<float> a(2 * 9 * 8, 0.0f), b(2 * 9 * 8, 0.0f), outA(16 * 8), outB(16 * 8);
    a[0] = 3.0f;
    b[0] = -1.0f;
    const float* in[2] = {a.data(), b.data()};
    float* out[2] = {outA.data(), outB.data()};
    ExpectOutcome([&] { return fft->InverseTransform2D(in, out, 2); }, true, nullptr, "two transforms");
    EXPECT_EQ(outA[127], 3.0f);
    EXPECT_EQ(outB[5], -1.0f);
    ExpectOutcome([&] { return fft->InverseTransform2D(in, out, 3); }, false,
                  "IFFTIPP::InverseTransform2D failed.", "more than set up");
    delete fft;
}

TEST_F(FFTProxy, DestructorsEndTheInterfaceBeforeTheModule)
{
    for (Kind kind : {CUDA, OPENCL, COMPUTE, IPP}) {
        SCOPED_TRACE(BaseName(kind));
        FakeD3D11Device d3d11 = {0xb000};
        ProxyScene scene("", DIRECT3D11, &d3d11);
        const std::string& path = scene.paths[kind];
        const int before = Holder(kind).GetReferenceCount();

        FFTTest::RecordingAllocator allocator;
        FFT* fft = scene.Make(kind);
        ASSERT_NE(fft, nullptr);
        {
            WavoraTest::LogCapture quiet;
            ASSERT_TRUE(fft->Setup(32, 32, 1, scene.Env(), false));
        }
        const void* iface = Interface(kind, fft);
        ASSERT_NE(iface, nullptr);
        // The interface object and its buffers came from the library's current allocator.
        ASSERT_GE(allocator.IndexOf(true, iface), 0);
        ASSERT_EQ(allocator.CountAllocations(FakePlugin::SCRATCH_BYTES), 1);
        void* scratch = nullptr;
        for (const auto& e : allocator.events) {
            if (e.allocate && e.size == FakePlugin::SCRATCH_BYTES) scratch = e.block;
        }
        EXPECT_TRUE(FFTTest::IsMapped(path));

        const std::size_t mark = allocator.events.size();
        delete fft;
        // Cleanup (which returns the scratch block) comes before the object's own release.
        const int cleanup = allocator.IndexOf(false, scratch, static_cast<int>(mark));
        const int object = allocator.IndexOf(false, iface, static_cast<int>(mark));
        EXPECT_GE(cleanup, 0);
        EXPECT_GT(object, cleanup);
        EXPECT_EQ(Holder(kind).GetReferenceCount(), before);
        if (before == 0) {
            EXPECT_FALSE(FFTTest::IsMapped(path));
        }

        int allocations = 0, frees = 0;
        for (const auto& e : allocator.events) {
            if (e.block && e.block != fft) (e.allocate ? allocations : frees)++;
        }
        EXPECT_EQ(allocations, frees) << "everything the plug-in took is returned";
    }
}
