// The reference-counted module holder, plug-in paths, runtime probes, and what crosses the plug-in
// boundary (exports, allocators) with real shared objects.
#include "DLLModule.h"

#include "FFTPluginInterface.h"
#include "FFTTestSupport.h"
#include "FakePluginEcho.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Wavora;

TEST(DLLModule, CountsEveryLoadAndUnloadsWhenTheLastReferenceGoes)
{
    FFTTest::Resources resources;
    const std::string plugin = resources.Install("WavoraCUDA", "FakeWavoraCUDA");
    const std::string missing = resources.Path() + "missing.so";

    DLLModule holder;
    EXPECT_EQ(holder.GetReferenceCount(), 0);
    EXPECT_FALSE(holder.HasModule());
    EXPECT_EQ(holder.GetProcAddress("GetIFFTCUDA"), nullptr);

    // A failed load counts too and leaves the loader's text.
    EXPECT_FALSE(holder.Load(missing.c_str()));
    EXPECT_EQ(holder.GetReferenceCount(), 1);
    EXPECT_FALSE(holder.HasModule());
    EXPECT_NE(holder.GetErrorText().find("missing.so"), std::string::npos) << holder.GetErrorText();

    // Three loads of the same file hold it once.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(holder.Load(plugin.c_str()));
    EXPECT_EQ(holder.GetReferenceCount(), 4);
    EXPECT_TRUE(holder.GetErrorText().empty());
    EXPECT_TRUE(FFTTest::IsMapped(plugin));
    EXPECT_NE(holder.GetProcAddress("GetIFFTCUDA"), nullptr);
    EXPECT_EQ(holder.GetProcAddress("NoSuchExport"), nullptr);
    IsCompatibleCUDAFunction isCompatible = holder.GetFunction<IsCompatibleCUDAFunction>("IsCompatible");
    ASSERT_NE(isCompatible, nullptr);
    EXPECT_TRUE(isCompatible());

    for (int expected = 3; expected >= 1; --expected) {
        EXPECT_EQ(holder.Release(), expected);
        EXPECT_TRUE(FFTTest::IsMapped(plugin));
    }
    EXPECT_EQ(holder.Release(), 1);  // unloaded
    EXPECT_EQ(holder.GetReferenceCount(), 0);
    EXPECT_FALSE(holder.HasModule());
    EXPECT_FALSE(FFTTest::IsMapped(plugin));

    // A failed reload leaves the holder without a module, but the module stays mapped for the
    // objects made from it.
    EXPECT_TRUE(holder.Load(plugin.c_str()));
    EXPECT_FALSE(holder.Load(missing.c_str()));
    EXPECT_EQ(holder.GetReferenceCount(), 2);
    EXPECT_FALSE(holder.HasModule());
    EXPECT_FALSE(holder.GetErrorText().empty());
    EXPECT_TRUE(FFTTest::IsMapped(plugin));
    EXPECT_EQ(holder.Release(), 1);
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_TRUE(FFTTest::IsMapped(plugin));

    // Releasing with nothing held returns 0 and keeps the count at 0.
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(holder.GetReferenceCount(), 0);
}

TEST(DLLModule, ReleaseAtExitDropsAReferenceButKeepsTheModuleMapped)
{
    FFTTest::Resources resources;
    const std::string plugin = resources.Install("WavoraIPP", "FakeWavoraIPP");
    DLLModule holder;
    ASSERT_TRUE(holder.Load(plugin.c_str()));
    ASSERT_TRUE(holder.Load(plugin.c_str()));
    holder.ReleaseAtExit();
    EXPECT_EQ(holder.GetReferenceCount(), 1);
    holder.ReleaseAtExit();
    EXPECT_EQ(holder.GetReferenceCount(), 0);
    holder.ReleaseAtExit();
    EXPECT_EQ(holder.GetReferenceCount(), 0);
    // Objects made from the module still run: the module stays until a proxy's own release.
    EXPECT_TRUE(holder.HasModule());
    EXPECT_TRUE(FFTTest::IsMapped(plugin));
    EXPECT_NE(holder.GetProcAddress("GetIFFTIPP"), nullptr);
    EXPECT_EQ(holder.Release(), 1);
    EXPECT_FALSE(holder.HasModule());
    EXPECT_FALSE(FFTTest::IsMapped(plugin));
}

TEST(DLLModule, PluginPathsAreAbsoluteAndFollowThePlatformNaming)
{
    FFTTest::Resources resources;
    ResourceLoader loader(resources.Path().c_str());
    EXPECT_EQ(GetDLLFolder(), std::string("linux/") + Platform::ModuleArchitectureFolder());
    EXPECT_EQ(GetDLLSuffix(), "");
    EXPECT_EQ(GetDLLExtension(), ".so");
    EXPECT_EQ(GetPluginPath(&loader, "WavoraCUDA"),
              resources.Path() + "linux/" + Platform::ModuleArchitectureFolder() + "libWavoraCUDA.so");

    // A relative resources path is resolved against the working directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ResourceLoader relative("some//resources\\");
    EXPECT_EQ(GetPluginPath(&relative, "WavoraIPP"),
              std::string(cwd) + "/some/resources/linux/" + Platform::ModuleArchitectureFolder() +
                  "libWavoraIPP.so");

    EXPECT_EQ(GetPluginPath(nullptr, "WavoraIPP"), "");
    WavoraTest::LogCapture quiet;
    ResourceLoader pathless(nullptr);
    EXPECT_EQ(GetPluginPath(&pathless, "WavoraIPP"), "");
}

TEST(DLLModule, RuntimeProbesLoadEachLibraryOnceAndKeepIt)
{
    const std::string runtime = FFTTest::FakePath("FakeRuntime");
    const std::string openCL = FFTTest::FakePath("FakeOpenCLRuntime");
    struct Case {
        std::string name;
        const char* symbol;
        bool present;
        bool symbolFound;
    };
    const Case cases[] = {
        {runtime, nullptr, true, false},
        {openCL, "clCreateFromGLTexture", true, true},
        {runtime, "clCreateFromGLTexture", true, false},
        {std::string(WAVORA_FAKE_PLUGIN_DIR) + "absent.so", "clCreateFromGLTexture", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool symbolFound = !c.symbolFound;
        std::string error;
        EXPECT_EQ(ProbeRuntimeLibrary(c.name.c_str(), c.symbol, &symbolFound, &error), c.present);
        EXPECT_EQ(symbolFound, c.symbolFound);
        EXPECT_EQ(error.empty(), c.present);
        // A runtime that was found stays loaded: loading and unloading it on every probe leaked
        // the memory of runtimes that do not give it back.
        EXPECT_EQ(FFTTest::IsMapped(c.name), c.present);
    }

    // Later probes reuse what was loaded: the loader maps each fake once in the process.
    const long runtimeLoads = FFTTest::FakeRuntimeLoads();
    const long openCLLoads = FFTTest::FakeRuntimeLoads(true);
    EXPECT_GE(runtimeLoads, 1);
    EXPECT_GE(openCLLoads, 1);
    const int kept = GetProbedRuntimeCount();
    for (int i = 0; i < 100; i++) {
        bool symbolFound = false;
        EXPECT_TRUE(ProbeRuntimeLibrary(runtime.c_str(), nullptr, nullptr, nullptr));
        EXPECT_TRUE(ProbeRuntimeLibrary(openCL.c_str(), "clCreateFromGLTexture", &symbolFound, nullptr));
        EXPECT_TRUE(symbolFound);
    }
    EXPECT_EQ(FFTTest::FakeRuntimeLoads(), runtimeLoads);
    EXPECT_EQ(FFTTest::FakeRuntimeLoads(true), openCLLoads);
    EXPECT_EQ(GetProbedRuntimeCount(), kept);
    EXPECT_FALSE(ProbeRuntimeLibrary(nullptr, nullptr, nullptr, nullptr));

    // The built-in names are the configured shared-object names.
    const RuntimeLibraryNames defaults = GetDefaultRuntimeLibraryNames();
    EXPECT_NE(std::string(defaults.cudaRuntime).find("libcudart.so"), std::string::npos);
    EXPECT_NE(std::string(defaults.cudaFFT).find("libcufft.so"), std::string::npos);
    EXPECT_NE(std::string(defaults.openCL).find("libOpenCL.so"), std::string::npos);
    EXPECT_NE(std::string(defaults.openCLFFT).find("libclFFT.so"), std::string::npos);
}

TEST(PluginBoundary, PlugInsExportOnlyTheirCFunctions)
{
    struct Case {
        const char* fake;
        std::vector<const char*> exported;
    };
    const Case cases[] = {
        {"FakeWavoraCUDA", {"GetIFFTCUDA", "IsCompatible"}},
        {"FakeWavoraOpenCL", {"GetIFFTOpenCL", "IsCompatibleOpenCL"}},
        {"FakeWavoraComputeShader", {"GetIFFTComputeShader"}},
        {"FakeWavoraIPP", {"GetIFFTIPP"}},
    };
    // The plug-ins' private copies of the allocator frame must not be visible (or interposable).
    const char* hidden[] = {"_ZN6Wavora19GetCurrentAllocatorEv", "_ZN6Wavora19SetCurrentAllocatorEPNS_9AllocatorE",
                            "_ZN6Wavora9MemObjectnwEm", "_ZN6Wavora8Platform12HeapAllocateEm"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fake);
        DLLModule module;
        ASSERT_TRUE(module.Load(FFTTest::FakePath(c.fake).c_str())) << module.GetErrorText();
        for (const char* name : c.exported) EXPECT_NE(module.GetProcAddress(name), nullptr) << name;
        for (const char* name : hidden) EXPECT_EQ(module.GetProcAddress(name), nullptr) << name;
        module.Release();
    }
}

TEST(PluginBoundary, FactoriesAllocateFromTheAllocatorTheyAreGiven)
{
    DLLModule module;
    ASSERT_TRUE(module.Load(FFTTest::FakePath("FakeWavoraIPP").c_str()));
    GetIFFTIPPFunction factory = module.GetFunction<GetIFFTIPPFunction>("GetIFFTIPP");
    ASSERT_NE(factory, nullptr);

    std::vector<float> spectrum(2 * 4 * 3, 0.0f), output(4 * 4, 0.0f);
    spectrum[0] = 2.5f;
    const float* in = spectrum.data();
    float* out = output.data();

    {
        // The host's allocator: the object, its buffers and their return all go through it, and
        // Cleanup comes before the deleting destructor.
        FFTTest::RecordingAllocator allocator;
        IFFTIPP* iface = factory(&allocator);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(allocator.IndexOf(true, iface), 0);
        ASSERT_TRUE(iface->Setup(4, 4, 1, nullptr));
        ASSERT_EQ(allocator.CountAllocations(FakePlugin::SCRATCH_BYTES), 1);
        void* scratch = allocator.events.back().block;
        EXPECT_TRUE(iface->InverseTransform2D(&in, &out, 1));
        EXPECT_EQ(output[15], 2.5f);
        EXPECT_FALSE(iface->InverseTransform2D(&in, &out, 2));
        iface->Cleanup();
        const int cleanupFree = allocator.IndexOf(false, scratch);
        EXPECT_GT(cleanupFree, 0);
        delete iface;
        EXPECT_GT(allocator.IndexOf(false, iface), cleanupFree);
    }
    {
        // A null allocator: the plug-in falls back on its own heap; the host sees nothing.
        FFTTest::RecordingAllocator allocator;
        IFFTIPP* iface = factory(nullptr);
        ASSERT_NE(iface, nullptr);
        ASSERT_TRUE(iface->Setup(4, 4, 1, nullptr));
        EXPECT_TRUE(iface->InverseTransform2D(&in, &out, 1));
        iface->Cleanup();
        delete iface;
        EXPECT_TRUE(allocator.events.empty());
    }
    {
        // An allocator that refuses: the factory answers null instead of constructing.
        FFTTest::RecordingAllocator allocator;
        allocator.FailNext(1);
        EXPECT_EQ(factory(&allocator), nullptr);
    }
    module.Release();
}

TEST(PluginBoundary, SprayListsAndDirectComputeObjectsCrossIntact)
{
    DLLModule module;
    ASSERT_TRUE(module.Load(FFTTest::FakePath("FakeWavoraComputeShader").c_str()));
    auto factory = module.GetFunction<GetIFFTComputeShaderFunction>("GetIFFTComputeShader");
    ASSERT_NE(factory, nullptr);

    FFTTest::RecordingAllocator allocator;
    IFFTComputeShader* iface = factory(&allocator);
    ASSERT_NE(iface, nullptr);
    FFTSetupParameters parameters;
    parameters.worldSizeX = 512.0f;
    parameters.worldSizeY = 256.0f;
    parameters.worldUnits = 2.0f;
    parameters.enableSpray = true;
    parameters.sprayThreshold = 0.75f;
    parameters.graphicsAPI = FFT_DIRECT3D11;
    EXPECT_TRUE(iface->Setup(32, 16, 3, nullptr, &parameters));
    EXPECT_FALSE(iface->IsCompatible(nullptr));

    // The vector was built by the plug-in with the host's allocator and is read here in place.
    const SprayVector& sprays = iface->GetSprays(true);
    ASSERT_EQ(sprays.size(), static_cast<std::size_t>(FakePlugin::ECHO_COUNT));
    EXPECT_EQ(sprays[FakePlugin::ECHO_SIZES].x, 32.0);
    EXPECT_EQ(sprays[FakePlugin::ECHO_SIZES].z, 3.0);
    EXPECT_EQ(sprays[FakePlugin::ECHO_WORLD].y, 256.0);
    EXPECT_EQ(sprays[FakePlugin::ECHO_FLAGS].y, 1.0);
    EXPECT_EQ(sprays[FakePlugin::ECHO_SPRAY].x, 0.75);
    EXPECT_EQ(sprays[FakePlugin::ECHO_SPRAY].y, 2.0);
    EXPECT_EQ(sprays[FakePlugin::ECHO_SPRAY].z, 1.0);
    EXPECT_GE(allocator.IndexOf(true, sprays.data()), 0);

    // No destructor slot: Cleanup, then the host's Free, exactly once.
    iface->Cleanup();
    allocator.Free(iface);
    int frees = 0;
    for (const auto& e : allocator.events) frees += (!e.allocate && e.block == iface) ? 1 : 0;
    EXPECT_EQ(frees, 1);
    int allocations = 0, released = 0;
    for (const auto& e : allocator.events) {
        if (e.block) (e.allocate ? allocations : released)++;
    }
    EXPECT_EQ(allocations, released);
    module.Release();
}
