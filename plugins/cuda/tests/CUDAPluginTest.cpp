// The built CUDA plug-in on a machine without a usable GPU: loaded by path, its exports called
// directly, and chosen (or passed over) by FFT::Create through the library. Nothing here can run on
// a GPU: the CUDA runtime reports no driver (or no device), so every set-up must fail cleanly,
// return every block to the allocator and leave the library falling back to another back end.
#include "FFTCUDA.h"
#include "FFTPluginInterface.h"
#include "FFTTestSupport.h"
#include "GLTestContext.h"
#include "LogCapture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#ifndef WAVORA_CUDA_PLUGIN_PATH
#error "WAVORA_CUDA_PLUGIN_PATH must name the built plug-in"
#endif

// The CUDA runtime and cuFFT keep process-wide state of their own that they never return (and that
// would be lost if they were unloaded before the leak check). They are the vendor's; leaks in the
// plug-in or the library are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcudart.so\nleak:libcufft.so\nleak:libcuda.so\n";
}

namespace {

using FFTTest::InOrder;
using FFTTest::Join;
using FFTTest::Messages;
using FFTTest::RecordingAllocator;
using FFTTest::Resources;
using FFTTest::Scene;

// The build's own copy of a vendor library (a toolkit installed into the build folder is linked
// into the staged resources folder's "dll" subfolder), else the one the loader finds.
void* OpenVendorLibrary(const char* name, int flags)
{
    const std::string staged = std::string(WAVORA_RESOURCES_DIR) + "dll/" + name;
    if (std::filesystem::exists(staged)) return dlopen(staged.c_str(), flags);
    return dlopen(name, flags);
}

// Keeps the vendor libraries mapped until the process ends, so that the leak check can still
// attribute their blocks (see the suppressions above).
class KeepVendorLibrariesLoaded : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char* name : {WAVORA_CUDART_SONAME, WAVORA_CUFFT_SONAME}) {
            OpenVendorLibrary(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        }
    }
};
::testing::Environment* const g_keepLoaded =
    ::testing::AddGlobalTestEnvironment(new KeepVendorLibrariesLoaded);

// Whether the CUDA runtime sees no device here (no driver, or a driver without a device). The
// failure paths below are what such a machine runs; a machine with a GPU skips them.
bool NoUsableGPU()
{
    void* runtime = OpenVendorLibrary(WAVORA_CUDART_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!runtime) return true;
    typedef int (*DeviceCountFunction)(int*);
    DeviceCountFunction deviceCount =
        reinterpret_cast<DeviceCountFunction>(dlsym(runtime, "cudaGetDeviceCount"));
    int count = 0;
    const bool none = !deviceCount || deviceCount(&count) != 0 || count < 1;
    dlclose(runtime);
    return none;
}

#define SKIP_WITH_A_GPU()                                                                      \
    if (!NoUsableGPU()) GTEST_SKIP() << "a CUDA device is present; these are the no-GPU paths"

// The plug-in, opened the way the library opens it.
class Plugin {
public:
    Plugin() : handle(dlopen(WAVORA_CUDA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle) {
            factory = reinterpret_cast<Wavora::GetIFFTCUDAFunction>(dlsym(handle, "GetIFFTCUDA"));
            isCompatible =
                reinterpret_cast<Wavora::IsCompatibleCUDAFunction>(dlsym(handle, "IsCompatible"));
        }
    }
    ~Plugin()
    {
        if (handle) dlclose(handle);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void* handle;
    Wavora::GetIFFTCUDAFunction factory = nullptr;
    Wavora::IsCompatibleCUDAFunction isCompatible = nullptr;
};

// Blocks allocated and not yet freed, from a recording allocator's events.
std::map<void*, unsigned int> Outstanding(const RecordingAllocator& allocator)
{
    std::map<void*, unsigned int> live;
    for (const RecordingAllocator::Event& e : allocator.events) {
        if (!e.block) continue;
        if (e.allocate) {
            live[e.block] = e.size;
        } else {
            live.erase(e.block);
        }
    }
    return live;
}

Wavora::FFTSetupParameters Parameters(int graphicsAPI, bool heightReads, bool spray)
{
    Wavora::FFTSetupParameters p;
    p.worldSizeX = 1024.0f;
    p.worldSizeY = 512.0f;
    p.worldUnits = 1.0f;
    p.enableHeightReads = heightReads;
    p.enableSpray = spray;
    p.sprayThreshold = 1.0f;
    p.graphicsAPI = graphicsAPI;
    return p;
}

// What an object whose set-up failed answers.
void ExpectInert(Wavora::IFFTCUDA* object)
{
    std::vector<float> h0(129 * 129 * 2, 0.5f);
    EXPECT_FALSE(object->TransformEndToEnd(h0.data(), 1.0f, 0.016f, 0.5f, 1000.0f, 0.0f, true));
    EXPECT_FALSE(object->UpdateOutputTextures());
    EXPECT_FALSE(object->SetOutputTextures(1u, 2u));
    EXPECT_EQ(object->SampleHeight(0.5f, 0.5f, true), 0.0f);
    float dx = -1.0f, dy = -1.0f;
    object->SampleDisplacement(0.25f, 0.75f, &dx, &dy, false);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);
    EXPECT_TRUE(object->GetSprays(true).empty());
    EXPECT_TRUE(object->GetSprays(false).empty());
}

TEST(CUDAPlugin, LoadsByPathWithItsExportsUnmangled)
{
    Plugin plugin;
    ASSERT_NE(plugin.handle, nullptr) << dlerror();
    EXPECT_NE(plugin.factory, nullptr);
    EXPECT_NE(plugin.isCompatible, nullptr);
    // Nothing else of the plug-in is visible: its allocator copies stay its own.
    EXPECT_EQ(dlsym(plugin.handle, "_ZN6Wavora19GetCurrentAllocatorEv"), nullptr);
}

TEST(CUDAPlugin, TheRuntimeReportsNoDeviceAndCuFFTCannotPlan)
{
    SKIP_WITH_A_GPU();
    void* cufft = OpenVendorLibrary(WAVORA_CUFFT_SONAME, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(cufft, nullptr) << dlerror();
    typedef int (*Plan2DFunction)(int*, int, int, int);
    Plan2DFunction plan2D = reinterpret_cast<Plan2DFunction>(dlsym(cufft, "cufftPlan2d"));
    ASSERT_NE(plan2D, nullptr);
    int plan = 0;
    EXPECT_NE(plan2D(&plan, 64, 128, 0x2c /* complex to real */), 0);
    dlclose(cufft);
}

TEST(CUDAPlugin, IsNotCompatibleWithoutAnNVIDIAGPU)
{
    SKIP_WITH_A_GPU();
    Plugin plugin;
    ASSERT_NE(plugin.isCompatible, nullptr);
    // No current context (and no Direct3D in this build): no vendor to ask.
    WavoraTest::GLTestContext::ReleaseCurrent();
    EXPECT_FALSE(plugin.isCompatible());
    // A current Mesa context names another vendor.
    if (WavoraTest::GLTestContext::Acquire(WavoraTest::GLTestContext::Profile::Compatibility)) {
        EXPECT_FALSE(plugin.isCompatible());
        WavoraTest::GLTestContext::ReleaseCurrent();
    }
}

TEST(CUDAPlugin, SetupFailsCleanlyForEveryGraphicsAPIAndReturnsEveryBlock)
{
    SKIP_WITH_A_GPU();
    Plugin plugin;
    ASSERT_NE(plugin.factory, nullptr);
    struct Case {
        const char* name;
        int graphicsAPI;
        bool heightReads;
        bool spray;
    };
    const Case cases[] = {
        {"OpenGL", Wavora::FFT_OPENGL, true, true},
        {"OpenGL without copies", Wavora::FFT_OPENGL, false, false},
        {"no graphics API", Wavora::FFT_NO_API, true, false},
        {"Direct3D 9", Wavora::FFT_DIRECT3D9, true, true},
        {"Direct3D 11", Wavora::FFT_DIRECT3D11, false, true},
        {"unknown API", 9, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAllocator allocator;
        Wavora::IFFTCUDA* object = plugin.factory(&allocator);
        ASSERT_NE(object, nullptr);
        // The object itself came from the host's allocator.
        EXPECT_EQ(allocator.IndexOf(true, object), 0);

        const Wavora::FFTSetupParameters parameters = Parameters(c.graphicsAPI, c.heightReads, c.spray);
        EXPECT_FALSE(object->Setup(128, 64, 3, nullptr, &parameters));
        ExpectInert(object);
        EXPECT_FALSE(object->D3D9DeviceReset(nullptr));
        EXPECT_FALSE(object->SetOutputTextures(static_cast<IDirect3DTexture9*>(nullptr),
                                               static_cast<IDirect3DTexture9*>(nullptr)));

        // A second set-up fails the same way: the failure took no device from the counter.
        const Wavora::FFTSetupParameters again = Parameters(Wavora::FFT_OPENGL, true, true);
        EXPECT_FALSE(object->Setup(128, 64, 3, nullptr, &again));

        object->Cleanup();
        delete object;
        EXPECT_TRUE(Outstanding(allocator).empty());
        EXPECT_GE(allocator.IndexOf(false, object), 1);
    }
}

TEST(CUDAPlugin, AFactoryWithoutAllocatorStillGivesAWorkingObject)
{
    SKIP_WITH_A_GPU();
    Plugin plugin;
    ASSERT_NE(plugin.factory, nullptr);
    Wavora::IFFTCUDA* object = plugin.factory(nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->Setup(16, 16, 3, nullptr, nullptr));
    const Wavora::FFTSetupParameters parameters = Parameters(Wavora::FFT_OPENGL, true, false);
    EXPECT_FALSE(object->Setup(0, 16, 3, nullptr, &parameters));
    EXPECT_FALSE(object->Setup(16, 16, 3, nullptr, &parameters));
    ExpectInert(object);
    object->Cleanup();
    delete object;
}

TEST(CUDAPlugin, AnObjectNeverSetUpCleansUp)
{
    Plugin plugin;
    ASSERT_NE(plugin.factory, nullptr);
    RecordingAllocator allocator;
    Wavora::IFFTCUDA* object = plugin.factory(&allocator);
    ASSERT_NE(object, nullptr);
    ExpectInert(object);
    object->Cleanup();
    object->Cleanup();
    delete object;
    EXPECT_TRUE(Outstanding(allocator).empty());
}

// ------------------------------------------------------------------------ through the library

// A resources folder holding the real plug-in where FFT::Create looks for it.
class CUDAThroughTheLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string bytes = FFTTest::ReadFile(WAVORA_CUDA_PLUGIN_PATH);
        ASSERT_FALSE(bytes.empty());
        resources.InstallBytes("WavoraCUDA", bytes);
        // The runtimes the build put beside its staged resources go beside these as well.
        for (const char* name : {WAVORA_CUDART_SONAME, WAVORA_CUFFT_SONAME}) {
            const std::filesystem::path staged = std::string(WAVORA_RESOURCES_DIR) + "dll/" + name;
            if (!std::filesystem::exists(staged)) continue;
            const std::filesystem::path folder = resources.Path() + "dll";
            std::filesystem::create_directories(folder);
            std::filesystem::create_symlink(std::filesystem::canonical(staged), folder / name);
        }
    }

    Resources resources;
};

TEST_F(CUDAThroughTheLibrary, FFTCreatePassesOverCUDAAndFallsBack)
{
    SKIP_WITH_A_GPU();
    WavoraTest::GLTestContext::ReleaseCurrent();
    Scene scene(resources);
    ASSERT_EQ(scene.initializeResult, 0);
    WavoraTest::LogCapture log;
    Wavora::FFT* fft = Wavora::FFT::Create(scene.environment, false);
    ASSERT_NE(fft, nullptr);
    const std::vector<std::string> lines = Messages(log);
    // The runtimes are present and the plug-in loads; its compatibility test turns it down.
    EXPECT_TRUE(InOrder(lines, {"(INFO) CUDA compatibility test failed.",
                                "Using FFTCPU, which really shouldn't happen. Did you move "
                                "Wavora's FFT DLL's out of your resources folder?"}))
        << Join(lines);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("CUDA runtime DLL not found"), std::string::npos) << line;
        EXPECT_EQ(line.find("CUDA CUFFT DLL not found"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed to load the WavoraCUDA dll"), std::string::npos) << line;
        EXPECT_NE(line, "(INFO) Using FFTCUDA.");
    }
    EXPECT_STREQ(fft->GetName(), "CPU-based FFTSS library");
    delete fft;
}

TEST_F(CUDAThroughTheLibrary, TheProxysSetupFailsWithoutAMessageOfItsOwnAndReleasesThePlugin)
{
    SKIP_WITH_A_GPU();
    Scene scene(resources);
    ASSERT_EQ(scene.initializeResult, 0);
    WavoraTest::LogCapture log;
    ASSERT_TRUE(Wavora::FFTCUDA::LoadDLL(scene.loader));
    ASSERT_NE(Wavora::FFTCUDA::GetFactory(), nullptr);
    {
        RecordingAllocator allocator;
        Wavora::FFTCUDA* proxy = new Wavora::FFTCUDA();
        proxy->SetEnvironment(scene.environment);
        EXPECT_FALSE(proxy->Setup(128, 128, 3, scene.environment, true));
        EXPECT_EQ(proxy->SampleHeight(0.5f, 0.5f, true), 0.0f);
        EXPECT_TRUE(proxy->GetSprays().empty());
        EXPECT_FALSE(proxy->TransformEndToEnd(nullptr, 0.0f, 0.0f, 0.2f, 1000.0f, 0.0f, true));
        delete proxy;
        EXPECT_TRUE(Outstanding(allocator).empty());
    }
    const std::vector<std::string> lines = Messages(log);
    EXPECT_TRUE(InOrder(lines, {"(INFO) FFTCUDA DLL successfully loaded.",
                                "IFFTCUDA::TransformEndToEnd failed."}))
        << Join(lines);
    EXPECT_FALSE(InOrder(lines, {"No valid DLL interface present in FFTCUDA::Setup"}));
}

} // namespace
