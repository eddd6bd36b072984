// FFT back-end selection with fake plug-ins: the order of the kinds, the configuration keys, the
// compatibility tests, the runtime probes, missing and broken plug-in files, the fallbacks and the
// module holders' counts.
#include "FFT.h"

#include "FFTCPU.h"
#include "FFTCUDA.h"
#include "FFTComputeShader.h"
#include "FFTIPP.h"
#include "FFTOpenCL.h"
#include "Ocean.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Wavora;
using FFTTest::RuntimeScope;

namespace {

const char* const kCPUName = "CPU-based FFTSS library";
const char* const kIPPName = "Intel Integrated Performance Primitives";
const char* const kCUDAName = "NVidia CUDA CUFFT";
const char* const kOpenCLName = "OpenCL clAMDFFT";
const char* const kComputeName = "DirectX11 Compute Shader";
const char* const kCPULastResort =
    "Using FFTCPU, which really shouldn't happen. Did you move Wavora's FFT DLL's out of your "
    "resources folder?";

// A Direct3D 11 device as far as the library looks at it: its feature level.
struct FakeD3D11Device {
    int featureLevel;
};

int QueryFeatureLevel(ID3D11Device* device)
{
    return reinterpret_cast<FakeD3D11Device*>(device)->featureLevel;
}

char g_d3d9Device;

// The reference counts of the four module holders.
struct Counts {
    int cuda, compute, openCL, ipp;

    static Counts Now()
    {
        return Counts{FFTCUDA::GetDLLModule().GetReferenceCount(),
                      FFTComputeShader::GetDLLModule().GetReferenceCount(),
                      FFTOpenCL::GetDLLModule().GetReferenceCount(),
                      FFTIPP::GetDLLModule().GetReferenceCount()};
    }
    Counts operator-(const Counts& o) const
    {
        return Counts{cuda - o.cuda, compute - o.compute, openCL - o.openCL, ipp - o.ipp};
    }
    bool operator==(const Counts& o) const
    {
        return cuda == o.cuda && compute == o.compute && openCL == o.openCL && ipp == o.ipp;
    }
};

std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << "{cuda " << c.cuda << ", compute " << c.compute << ", openCL " << c.openCL
               << ", ipp " << c.ipp << "}";
}

class FFTSelection : public testing::Test {
protected:
    void SetUp() override { FFTComputeShader::SetFeatureLevelQuery(&QueryFeatureLevel); }
    void TearDown() override { FFTComputeShader::SetFeatureLevelQuery(nullptr); }
};

// What the FFT water model does with FFT::Create: set the back end up, and after a failure fall
// back to the IPP plug-in and then to the CPU FFT.
FFT* CreateAndSetUp(Environment* environment, unsigned nx, unsigned ny)
{
    FFT* fft = FFT::Create(environment, false);
    if (!fft) return nullptr;
    if (fft->Setup(nx, ny, 3, environment, true)) return fft;
    delete fft;
    FFTIPP::LoadDLL(environment->GetResourceLoader());
    fft = new FFTIPP();
    if (fft && fft->Setup(nx, ny, 3, environment, true)) return fft;
    delete fft;
    fft = new FFTCPU();
    if (fft && fft->Setup(nx, ny, 3, environment, true)) return fft;
    delete fft;
    return nullptr;
}

} // namespace

TEST_F(FFTSelection, FollowsTheOrderTheKeysTheProbesAndTheCompatibilityTests)
{
    struct Case {
        const char* label;
        const char* config;
        Renderer renderer;
        int featureLevel;  // Direct3D 11 device (-1: none)
        bool noGPGPU;
        const char* cudaFake;  // installed as WavoraCUDA (null: none)
        bool openCL, compute, ipp;
        RuntimeScope::Kind runtimes;
        const char* name;
        std::vector<std::string> lines;  // in this order
        Counts delta;                    // holder counts after FFT::Create
    };
    const std::string disableCUDA = "(INFO) CUDA explicitly disabled via disable-cuda setting.";
    const Case cases[] = {
        {"first choice", "", NO_RENDERER, -1, false, "FakeWavoraCUDA", true, true, true,
         RuntimeScope::ALL, kCUDAName, {"(INFO) Using FFTCUDA."}, {1, 0, 0, 0}},
        {"CUDA before DirectCompute", "", DIRECT3D11, 0xb000, false, "FakeWavoraCUDA", true, true,
         true, RuntimeScope::ALL, kCUDAName, {"(INFO) Using FFTCUDA."}, {1, 0, 0, 0}},
        {"forced CPU: nothing loaded, nothing probed", "fft-force-cpu = yes\n", NO_RENDERER, -1,
         false, "FakeWavoraCUDA", true, true, true, RuntimeScope::NONE, kCPUName,
         {"(INFO) CPU-based FFT forced by fft-force-cpu setting."}, {0, 0, 0, 0}},
        {"CUDA disabled but loaded", "disable-cuda = yes\n", NO_RENDERER, -1, false,
         "FakeWavoraCUDA", true, true, true, RuntimeScope::ALL, kOpenCLName,
         {disableCUDA, "(INFO) Using FFTOpenCL."}, {1, 0, 1, 0}},
        {"CUDA incompatible", "", NO_RENDERER, -1, false, "FakeWavoraCUDAIncompatible", true, true,
         true, RuntimeScope::ALL, kOpenCLName,
         {"(INFO) CUDA compatibility test failed.", "(INFO) Using FFTOpenCL."}, {1, 0, 1, 0}},
        {"DirectCompute at 11_0", "disable-cuda = yes\n", DIRECT3D11, 0xb000, false,
         "FakeWavoraCUDA", true, true, true, RuntimeScope::ALL, kComputeName,
         {disableCUDA, "(INFO) Using FFTComputeShader."}, {1, 1, 0, 0}},
        {"DirectCompute at 10_0", "disable-cuda = yes\n", DIRECT3D11, 0xa000, false,
         "FakeWavoraCUDA", true, true, true, RuntimeScope::ALL, kIPPName,
         {disableCUDA, "(INFO) Compatibility test for compute shader failed.", "(INFO) Using FFTIPP."},
         {1, 1, 1, 1}},
        {"DirectCompute disabled", "disable-cuda = yes\ndisable-compute-shader = yes\n", DIRECT3D11,
         0xb000, false, "FakeWavoraCUDA", true, true, true, RuntimeScope::ALL, kIPPName,
         {disableCUDA, "(INFO) Compute shader explicitly disabled with disable-compute-shader.",
          "(INFO) Using FFTIPP."},
         {1, 1, 1, 1}},
        {"Direct3D 11 without a device", "disable-cuda = yes\n", DIRECT3D11, -1, false,
         "FakeWavoraCUDA", true, true, true, RuntimeScope::ALL, kIPPName,
         {disableCUDA, "Null device passed to FFTComputeShader::IsCompatible", "(INFO) Using FFTIPP."},
         {1, 1, 1, 1}},
        {"Direct3D 9 never reaches DirectCompute", "disable-cuda = yes\n", DIRECT3D9, -1, false,
         "FakeWavoraCUDA", true, true, true, RuntimeScope::ALL, kOpenCLName,
         {disableCUDA, "(INFO) Using FFTOpenCL."}, {1, 0, 1, 0}},
        {"OpenGL never reaches DirectCompute", "disable-cuda = yes\n", OPENGL_CORE_B, -1, false,
         "FakeWavoraCUDA", true, true, true, RuntimeScope::ALL, kOpenCLName,
         {disableCUDA, "(INFO) Using FFTOpenCL."}, {1, 0, 1, 0}},
        {"OpenCL disabled", "disable-cuda = yes\ndisable-opencl = yes\n", NO_RENDERER, -1, false,
         "FakeWavoraCUDA", true, true, true, RuntimeScope::ALL, kIPPName,
         {disableCUDA, "(INFO) OpenCL explicitly disabled with disable-opencl setting.",
          "(INFO) Using FFTIPP."},
         {1, 0, 1, 1}},
        {"everything disabled", "disable-cuda = yes\ndisable-opencl = yes\ndisable-ipp = yes\n",
         NO_RENDERER, -1, false, "FakeWavoraCUDA", true, true, true, RuntimeScope::ALL, kCPUName,
         {disableCUDA, "(INFO) OpenCL explicitly disabled with disable-opencl setting.",
          "(INFO) FFTIPP explicitly disabled with disable-ipp setting.", kCPULastResort},
         {1, 0, 1, 1}},
        {"no GPU back ends", "", DIRECT3D11, 0xb000, true, "FakeWavoraCUDA", true, true, true,
         RuntimeScope::ALL, kIPPName, {"(INFO) Using FFTIPP."}, {0, 0, 0, 1}},
        {"no CUDA runtime", "", NO_RENDERER, -1, false, "FakeWavoraCUDA", true, true, true,
         RuntimeScope::NO_CUDA_RUNTIME, kOpenCLName,
         {"(INFO) CUDA runtime DLL not found; FFTCUDA::LoadDLL fails.", "(INFO) Using FFTOpenCL."},
         {0, 0, 1, 0}},
        {"no cuFFT", "", NO_RENDERER, -1, false, "FakeWavoraCUDA", true, true, true,
         RuntimeScope::NO_CUFFT, kOpenCLName,
         {"(INFO) CUDA CUFFT DLL not found; FFTCUDA::LoadDLL fails.", "(INFO) Using FFTOpenCL."},
         {0, 0, 1, 0}},
        {"no OpenCL", "", NO_RENDERER, -1, false, "FakeWavoraCUDAIncompatible", true, true, true,
         RuntimeScope::NO_OPENCL, kIPPName,
         {"(INFO) OpenCL library not found; FFTOpenCL::LoadDLL fails.", "(INFO) Using FFTIPP."},
         {1, 0, 0, 1}},
        {"OpenCL older than 1.2", "disable-cuda = yes\n", NO_RENDERER, -1, false, "FakeWavoraCUDA",
         true, true, true, RuntimeScope::OPENCL_11, kIPPName,
         {disableCUDA, "(INFO) OpenCL 1.2 not present; FFTOpenCL::LoadDLL fails.",
          "(INFO) Using FFTIPP."},
         {1, 0, 0, 1}},
        {"no OpenCL FFT", "disable-cuda = yes\n", NO_RENDERER, -1, false, "FakeWavoraCUDA", true,
         true, true, RuntimeScope::NO_CLFFT, kIPPName,
         {disableCUDA, "(INFO) clAmdFft.Runtime library not found; FFTOpenCL::LoadDLL fails.",
          "(INFO) Using FFTIPP."},
         {1, 0, 0, 1}},
        {"no plug-ins at all", "", NO_RENDERER, -1, false, nullptr, false, false, false,
         RuntimeScope::ALL, kCPUName,
         {"(INFO) Failed to load the WavoraCUDA dll.", "(INFO) Failed to load the WavoraOpenCL dll.",
          "(INFO) Failed to load the WavoraIPP dll.", kCPULastResort},
         {1, 0, 1, 1}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FFTTest::Resources resources(c.config);
        if (c.cudaFake) resources.Install("WavoraCUDA", c.cudaFake);
        if (c.openCL) resources.Install("WavoraOpenCL", "FakeWavoraOpenCL");
        if (c.compute) resources.Install("WavoraComputeShader", "FakeWavoraComputeShader");
        if (c.ipp) resources.Install("WavoraIPP", "FakeWavoraIPP");
        RuntimeScope runtimes(c.runtimes);

        FakeD3D11Device d3d11 = {c.featureLevel};
        void* device = nullptr;
        if (c.renderer == DIRECT3D11 && c.featureLevel >= 0) device = &d3d11;
        if (c.renderer == DIRECT3D9) device = &g_d3d9Device;
        FFTTest::Scene scene(resources, c.renderer, device);

        const Counts before = Counts::Now();
        WavoraTest::LogCapture log;
        FFT* fft = FFT::Create(scene.environment, c.noGPGPU);
        ASSERT_NE(fft, nullptr);
        const std::vector<std::string> messages = FFTTest::Messages(log);
        EXPECT_STREQ(fft->GetName(), c.name);
        EXPECT_EQ(fft->GetEnvironment(), scene.environment);
        EXPECT_TRUE(FFTTest::InOrder(messages, c.lines)) << FFTTest::Join(messages);
        const Counts delta = Counts::Now() - before;
        EXPECT_EQ(delta, c.delta);
        if (c.runtimes == RuntimeScope::NONE || c.noGPGPU) {
            EXPECT_EQ(messages, c.lines) << "nothing else may be probed or logged";
        }

        // The chosen back end sets up, and its deletion gives back its own reference only.
        EXPECT_TRUE(fft->Setup(64, 32, 3, scene.environment, true));
        Counts after = delta;
        if (std::string(c.name) == kCUDAName) after.cuda -= 1;
        if (std::string(c.name) == kComputeName) after.compute -= 1;
        if (std::string(c.name) == kOpenCLName) after.openCL -= 1;
        if (std::string(c.name) == kIPPName) after.ipp -= 1;
        delete fft;
        EXPECT_EQ(Counts::Now() - before, after);
    }
}

TEST_F(FFTSelection, AMissingPlugInLogsFourLinesAndTheCPUFFTTakesOver)
{
    FFTTest::Resources resources;
    RuntimeScope runtimes;
    FFTTest::Scene scene(resources);

    WavoraTest::LogCapture log;
    FFT* fft = FFT::Create(scene.environment, true);
    ASSERT_NE(fft, nullptr);
    EXPECT_STREQ(fft->GetName(), kCPUName);
    const std::vector<std::string> messages = FFTTest::Messages(log);
    ASSERT_EQ(messages.size(), 5u) << FFTTest::Join(messages);
    EXPECT_EQ(messages[0], "(INFO) Failed to load the WavoraIPP dll.");
    EXPECT_NE(messages[1].find("libWavoraIPP.so"), std::string::npos) << messages[1];
    EXPECT_EQ(messages[2], "The DLL path we attempted to load was:");
    EXPECT_EQ(messages[3], resources.PluginPath("WavoraIPP"));
    EXPECT_EQ(messages[4], kCPULastResort);
    EXPECT_TRUE(fft->Setup(32, 32, 1, scene.environment, false));
    delete fft;
}

// The first bytes of an ELF shared object: identification, type ET_DYN, machine and version in the
// file's byte order, then zeros (no program headers: nothing a loader could map).
std::string ElfModuleHeader(unsigned char elfClass, unsigned char byteOrder, unsigned machine)
{
    std::string bytes(256, '\0');
    const unsigned char ident[8] = {0x7f, 'E', 'L', 'F', elfClass, byteOrder, 1, 0};
    for (int i = 0; i < 8; i++) bytes[static_cast<std::size_t>(i)] = static_cast<char>(ident[i]);
    auto put16 = [&bytes, byteOrder](std::size_t at, unsigned value) {
        const unsigned char low = static_cast<unsigned char>(value & 0xFF);
        const unsigned char high = static_cast<unsigned char>(value >> 8);
        bytes[at] = static_cast<char>(byteOrder == 1 ? low : high);
        bytes[at + 1] = static_cast<char>(byteOrder == 1 ? high : low);
    };
    put16(16, 3);       // ET_DYN
    put16(18, machine); // e_machine
    put16(20, 1);       // e_version (low half)
    return bytes;
}

#if defined(__x86_64__)
// A plug-in built for another architecture was reported with the loader's "No such file or
// directory" (a file for another machine) although the file is there: the log names the file and
// the real reason.
TEST_F(FFTSelection, APlugInBuiltForAnotherArchitectureIsReportedWithTheRealReason)
{
    struct Case {
        const char* label;
        std::string bytes;
        std::string reason; // after "<path>: "
    };
    const Case cases[] = {
        {"32-bit x86", ElfModuleHeader(1, 1, 3),
         "wrong ELF class: the module is 32-bit (ELFCLASS32), this program 64-bit (ELFCLASS64)"},
        {"64-bit ARM", ElfModuleHeader(2, 1, 183),
         "wrong ELF machine: the module is built for AArch64 (ELF machine 183), this program for "
         "x86-64 (ELF machine 62)"},
        {"64-bit big-endian PowerPC", ElfModuleHeader(2, 2, 21),
         "wrong ELF byte order: the module is big-endian, this program little-endian"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FFTTest::Resources resources;
        const std::string path = resources.InstallBytes("WavoraIPP", c.bytes);
        RuntimeScope runtimes;
        FFTTest::Scene scene(resources);

        WavoraTest::LogCapture log;
        FFT* fft = FFT::Create(scene.environment, true);
        ASSERT_NE(fft, nullptr);
        EXPECT_STREQ(fft->GetName(), kCPUName);
        const std::vector<std::string> messages = FFTTest::Messages(log);
        ASSERT_EQ(messages.size(), 5u) << FFTTest::Join(messages);
        EXPECT_EQ(messages[0], "(INFO) Failed to load the WavoraIPP dll.");
        EXPECT_EQ(messages[1], resources.PluginPath("WavoraIPP") + ": " + c.reason);
        EXPECT_EQ(messages[1].find("No such file"), std::string::npos);
        EXPECT_EQ(messages[3], resources.PluginPath("WavoraIPP"));
        delete fft;
    }

    // A damaged module for this very machine keeps the loader's own text.
    FFTTest::Resources resources;
    resources.InstallBytes("WavoraIPP", ElfModuleHeader(2, 1, 62));
    RuntimeScope runtimes;
    FFTTest::Scene scene(resources);
    WavoraTest::LogCapture log;
    delete FFT::Create(scene.environment, true);
    const std::vector<std::string> messages = FFTTest::Messages(log);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[1].find("wrong ELF"), std::string::npos) << messages[1];
    EXPECT_NE(messages[1].find(resources.PluginPath("WavoraIPP")), std::string::npos) << messages[1];
}
#endif

// Ocean::Create probes the vendor runtimes before loading a GPU plug-in. Loading and unloading
// them each time leaked what cuFFT never gives back (about 72 KB per ocean): each runtime is now
// loaded once in the process and kept.
TEST_F(FFTSelection, RepeatedOceanCreatesLoadEachRuntimeOnce)
{
    FFTTest::Resources resources("fft-grid-dimension-x = 16\nfft-grid-dimension-y = 16\n");
    RuntimeScope runtimes;
    FFTTest::Scene scene(resources);
    WavoraTest::LogCapture quiet;

    Ocean* first = Ocean::Create(scene.environment, FFT_JONSWAP, false, false);
    ASSERT_NE(first, nullptr);
    delete first;
    const long runtimeLoads = FFTTest::FakeRuntimeLoads();
    const long openCLLoads = FFTTest::FakeRuntimeLoads(true);
    EXPECT_GE(runtimeLoads, 1);
    EXPECT_GE(openCLLoads, 1);
    EXPECT_TRUE(FFTTest::IsMapped(FFTTest::FakePath("FakeRuntime")));

    for (int i = 0; i < 25; i++) {
        Ocean* ocean = Ocean::Create(scene.environment, FFT_JONSWAP, false, false);
        ASSERT_NE(ocean, nullptr);
        delete ocean;
    }
    EXPECT_EQ(FFTTest::FakeRuntimeLoads(), runtimeLoads);
    EXPECT_EQ(FFTTest::FakeRuntimeLoads(true), openCLLoads);
}

TEST_F(FFTSelection, BrokenPlugInFilesAreLoggedAndNeverCrash)
{
    enum Content { NO_EXPORTS, WRONG_EXPORTS, TEXT, EMPTY, DIRECTORY };
    struct Case {
        const char* label;
        const char* baseName;
        Content content;
        Renderer renderer;
        const char* line;
    };
    const Case cases[] = {
        {"CUDA without exports", "WavoraCUDA", NO_EXPORTS, NO_RENDERER,
         "FFTCUDA::IsCompatible failed because no DLL interface was present."},
        {"CUDA with other exports", "WavoraCUDA", WRONG_EXPORTS, NO_RENDERER,
         "FFTCUDA::IsCompatible failed because no DLL interface was present."},
        {"CUDA as text", "WavoraCUDA", TEXT, NO_RENDERER, "(INFO) Failed to load the WavoraCUDA dll."},
        {"CUDA empty", "WavoraCUDA", EMPTY, NO_RENDERER, "(INFO) Failed to load the WavoraCUDA dll."},
        {"CUDA a folder", "WavoraCUDA", DIRECTORY, NO_RENDERER,
         "(INFO) Failed to load the WavoraCUDA dll."},
        {"OpenCL without exports", "WavoraOpenCL", NO_EXPORTS, NO_RENDERER,
         "No DLL interface present in FFTOpenCL::IsCompatible"},
        {"OpenCL as text", "WavoraOpenCL", TEXT, NO_RENDERER,
         "(INFO) Failed to load the WavoraOpenCL dll."},
        {"DirectCompute without exports", "WavoraComputeShader", NO_EXPORTS, DIRECT3D11,
         "No IFFTComputeShader present in FFTComputeShader::Setup"},
        {"DirectCompute as text", "WavoraComputeShader", TEXT, DIRECT3D11,
         "(INFO) Failed to load the WavoraComputeShader dll."},
        {"IPP without exports", "WavoraIPP", NO_EXPORTS, NO_RENDERER,
         "No DLL interface present in FFTIPP::Setup"},
        {"IPP with other exports", "WavoraIPP", WRONG_EXPORTS, NO_RENDERER,
         "No DLL interface present in FFTIPP::Setup"},
        {"IPP as text", "WavoraIPP", TEXT, NO_RENDERER, "(INFO) Failed to load the WavoraIPP dll."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FFTTest::Resources resources;
        switch (c.content) {
        case NO_EXPORTS: resources.Install(c.baseName, "FakeNoExports"); break;
        case WRONG_EXPORTS: resources.Install(c.baseName, "FakeWrongExports"); break;
        case TEXT: resources.InstallBytes(c.baseName, "This is not a shared object.\n"); break;
        case EMPTY: resources.InstallBytes(c.baseName, ""); break;
        case DIRECTORY:
            // A folder where the plug-in file should be: ".../libWavoraCUDA.so/inside.so".
            resources.InstallBytes(std::string(c.baseName) + ".so/inside", "");
            ASSERT_EQ(Platform::GetFileKind(resources.PluginPath(c.baseName).c_str()),
                      Platform::FILE_DIRECTORY);
            break;
        }
        RuntimeScope runtimes;
        FakeD3D11Device d3d11 = {0xb000};
        FFTTest::Scene scene(resources, c.renderer, c.renderer == DIRECT3D11 ? &d3d11 : nullptr);

        WavoraTest::LogCapture log;
        FFT* fft = CreateAndSetUp(scene.environment, 64, 64);
        ASSERT_NE(fft, nullptr);
        EXPECT_STREQ(fft->GetName(), kCPUName);
        EXPECT_TRUE(log.Contains(FFTTest::Line(c.line))) << FFTTest::Join(FFTTest::Messages(log));
        delete fft;
    }
}

TEST_F(FFTSelection, TheIPPFallbackHonoursDisableIPP)
{
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disable-ipp = yes" : "IPP allowed");
        FFTTest::Resources resources(disabled ? "disable-ipp = yes\n" : "");
        resources.Install("WavoraIPP", "FakeWavoraIPP");
        FFTTest::Scene scene(resources);

        // The water model's fallback after a failed GPU set-up: load the IPP plug-in and set it up
        // without going through FFT::Create.
        const int before = FFTIPP::GetDLLModule().GetReferenceCount();
        WavoraTest::LogCapture log;
        ASSERT_TRUE(FFTIPP::LoadDLL(scene.loader));
        FFTIPP* ipp = new FFTIPP();
        ASSERT_NE(ipp, nullptr);
        EXPECT_EQ(ipp->Setup(64, 64, 3, scene.environment, true), !disabled);
        EXPECT_EQ(ipp->GetInterface() != nullptr, !disabled);
        EXPECT_EQ(log.Contains("(INFO) FFTIPP explicitly disabled with disable-ipp setting."), disabled);
        delete ipp;
        EXPECT_EQ(FFTIPP::GetDLLModule().GetReferenceCount(), before);
    }

    // The whole chain with a disabled IPP plug-in present ends at the CPU FFT.
    FFTTest::Resources resources("disable-cuda = yes\ndisable-ipp = yes\n");
    resources.Install("WavoraCUDA", "FakeWavoraCUDA");
    resources.Install("WavoraOpenCL", "FakeWavoraOpenCL");
    resources.Install("WavoraIPP", "FakeWavoraIPP");
    RuntimeScope runtimes;
    FFTTest::Scene scene(resources);
    // 48 is not a power of two: the fake GPU plug-in refuses it.
    FFT* fft = CreateAndSetUp(scene.environment, 48, 48);
    ASSERT_NE(fft, nullptr);
    EXPECT_STREQ(fft->GetName(), kCPUName);
    delete fft;
}

TEST_F(FFTSelection, NullEnvironmentAndAllocationFailuresGiveNull)
{
    {
        WavoraTest::LogCapture log;
        EXPECT_EQ(FFT::Create(nullptr, false), nullptr);
        EXPECT_EQ(FFTTest::Messages(log),
                  std::vector<std::string>{"Null environment received in FFT::Create"});
    }
    struct Case {
        const char* config;
        const char* chosen;
        int cudaDelta;
    };
    const Case cases[] = {
        {"fft-force-cpu = yes\n", "(INFO) CPU-based FFT forced by fft-force-cpu setting.", 0},
        {"", "(INFO) Using FFTCUDA.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        FFTTest::Resources resources(c.config);
        resources.Install("WavoraCUDA", "FakeWavoraCUDA");
        RuntimeScope runtimes;
        FFTTest::Scene scene(resources);
        const int before = FFTCUDA::GetDLLModule().GetReferenceCount();

        FFTTest::RecordingAllocator allocator;
        allocator.FailNext(1);
        WavoraTest::LogCapture log;
        EXPECT_EQ(FFT::Create(scene.environment, false), nullptr);
        EXPECT_EQ(FFTTest::Messages(log),
                  (std::vector<std::string>{c.chosen, "No FFT implementation could be created!"}));
        EXPECT_EQ(FFTCUDA::GetDLLModule().GetReferenceCount() - before, c.cudaDelta);
    }
}

TEST_F(FFTSelection, ProxiesShareTheirModuleUntilTheLastOneGoes)
{
    struct Case {
        const char* label;
        const char* config;
        Renderer renderer;
        bool noGPGPU;
        const char* name;
        const char* baseName;
        DLLModule& (*holder)();
    };
    const Case cases[] = {
        {"CUDA", "", NO_RENDERER, false, kCUDAName, "WavoraCUDA", &FFTCUDA::GetDLLModule},
        {"DirectCompute", "disable-cuda = yes\n", DIRECT3D11, false, kComputeName,
         "WavoraComputeShader", &FFTComputeShader::GetDLLModule},
        {"OpenCL", "disable-cuda = yes\n", NO_RENDERER, false, kOpenCLName, "WavoraOpenCL",
         &FFTOpenCL::GetDLLModule},
        {"IPP", "", NO_RENDERER, true, kIPPName, "WavoraIPP", &FFTIPP::GetDLLModule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FFTTest::Resources resources(c.config);
        resources.Install("WavoraCUDA", "FakeWavoraCUDA");
        const std::string path = resources.Install(c.baseName, std::string("Fake") + c.baseName);
        RuntimeScope runtimes;
        FakeD3D11Device d3d11 = {0xb000};
        FFTTest::Scene scene(resources, c.renderer, c.renderer == DIRECT3D11 ? &d3d11 : nullptr);

        DLLModule& holder = c.holder();
        const int before = holder.GetReferenceCount();
        WavoraTest::LogCapture quiet;
        FFT* first = FFT::Create(scene.environment, c.noGPGPU);
        FFT* second = FFT::Create(scene.environment, c.noGPGPU);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_STREQ(first->GetName(), c.name);
        ASSERT_STREQ(second->GetName(), c.name);
        ASSERT_TRUE(first->Setup(32, 32, 1, scene.environment, true));
        ASSERT_TRUE(second->Setup(32, 32, 1, scene.environment, true));
        EXPECT_EQ(holder.GetReferenceCount(), before + 2);
        EXPECT_TRUE(FFTTest::IsMapped(path));

        delete first;
        EXPECT_EQ(holder.GetReferenceCount(), before + 1);
        EXPECT_TRUE(FFTTest::IsMapped(path));
        // The survivor still runs the module's code.
        std::vector<float> spectrum(2 * 32 * 17, 0.0f), output(32 * 32, 0.0f);
        spectrum[0] = 4.0f;
        const float* in = spectrum.data();
        float* out = output.data();
        if (second->IsEndToEnd()) {
            EXPECT_FLOAT_EQ(second->SampleHeight(0.5f, 0.25f, false), 1.0f + 50.0f + 2.5f);
            EXPECT_EQ(second->GetSprays().size(), 11u);
        } else {
            EXPECT_TRUE(second->InverseTransform2D(&in, &out, 1));
            EXPECT_EQ(output[100], 4.0f);
        }

        delete second;
        EXPECT_EQ(holder.GetReferenceCount(), before);
        if (before == 0) {
            EXPECT_FALSE(holder.HasModule());
            EXPECT_FALSE(FFTTest::IsMapped(path));
        }
        if (std::string(c.name) == kCUDAName && before == 0) {
            EXPECT_EQ(FFTCUDA::GetFactory(), nullptr);
        }
    }
}
