// Test helpers for the FFT back ends: a temporary resources folder with a "Wavora.config" and
// fake plug-ins under the names the library looks for, an initialised Environment on it, an
// allocator that records (and can refuse) allocations, and log-line matching.
#ifndef WAVORA_TEST_FFT_TEST_SUPPORT_H
#define WAVORA_TEST_FFT_TEST_SUPPORT_H

#include "Allocator.h"
#include "DLLModule.h"
#include "Environment.h"
#include "LogCapture.h"
#include "ResourceLoader.h"
#include "TempDir.h"
#include "TestScene.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace FFTTest {

using WavoraTest::InOrder;
using WavoraTest::Join;
using WavoraTest::Line;
using WavoraTest::Message;
using WavoraTest::Messages;
using WavoraTest::ReadFile;

#ifdef WAVORA_FAKE_PLUGIN_DIR
// A fake module built by tests/fakes.
inline std::string FakePath(const std::string& fakeName)
{
    return std::string(WAVORA_FAKE_PLUGIN_DIR) + fakeName + ".so";
}
#endif

// Whether the loader still has the file mapped (without loading it).
inline bool IsMapped(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

// How often the fake runtimes were mapped by the loader in this process (see FakeRuntime.cpp).
inline long FakeRuntimeLoads(bool openCL = false)
{
    const char* count =
        std::getenv(openCL ? "WAVORA_FAKE_OPENCL_RUNTIME_LOADS" : "WAVORA_FAKE_RUNTIME_LOADS");
    return count ? std::strtol(count, nullptr, 10) : 0;
}

// A temporary resources folder.
class Resources {
public:
    explicit Resources(const std::string& config = std::string()) { WriteConfig(config); }

    const std::string& Path() const { return dir.Path(); }

    void WriteConfig(const std::string& config) const { dir.Write("Wavora.config", config); }

    // Where the library looks for the plug-in with this base name ("WavoraCUDA" ...).
    std::string PluginPath(const std::string& baseName) const
    {
        return dir.Path() + Wavora::GetDLLFolder() + Wavora::Platform::ModulePrefix() + baseName +
               Wavora::GetDLLSuffix() + Wavora::GetDLLExtension();
    }

    // Puts a file with these bytes where the plug-in is looked for.
    std::string InstallBytes(const std::string& baseName, const std::string& bytes) const
    {
        const std::string relative = PluginPath(baseName).substr(dir.Path().size());
        return dir.Write(relative, bytes);
    }

#ifdef WAVORA_FAKE_PLUGIN_DIR
    // Copies a fake module where the plug-in is looked for.
    std::string Install(const std::string& baseName, const std::string& fakeName) const
    {
        const std::string bytes = ReadFile(FakePath(fakeName));
        if (bytes.empty()) throw std::runtime_error("missing fake module " + fakeName);
        return InstallBytes(baseName, bytes);
    }
#endif

private:
    WavoraTest::TempDir dir;
};

// The shared test scene on a resources folder of fake plug-ins.
class Scene : public WavoraTest::TestScene {
public:
    Scene(const Resources& resources, Wavora::Renderer renderer = Wavora::NO_RENDERER,
          void* device = nullptr, double worldUnits = 1.0)
        : WavoraTest::TestScene(SceneOptions(resources, renderer, device, worldUnits))
    {
    }

private:
    static Options SceneOptions(const Resources& resources, Wavora::Renderer renderer,
                                void* device, double worldUnits)
    {
        Options options;
        options.resourcesPath = resources.Path();
        options.renderer = renderer;
        options.device = device;
        options.worldUnits = worldUnits;
        return options;
    }
};

// Installs itself as the current allocator for its lifetime. Forwards to the default allocator and
// records every call; FailNext makes the next allocations return null.
class RecordingAllocator : public Wavora::Allocator {
public:
    struct Event {
        bool allocate;
        unsigned int size;
        void* block;
    };

    RecordingAllocator() : failures(0) { previous = Wavora::SetCurrentAllocator(this); }
    ~RecordingAllocator() override { Wavora::SetCurrentAllocator(previous); }
    RecordingAllocator(const RecordingAllocator&) = delete;
    RecordingAllocator& operator=(const RecordingAllocator&) = delete;

    void* Allocate(unsigned int size) override
    {
        void* block = nullptr;
        if (failures > 0) {
            --failures;
        } else {
            block = Wavora::GetDefaultAllocator()->Allocate(size);
        }
        events.push_back(Event{true, size, block});
        return block;
    }

    void Free(void* block) override
    {
        events.push_back(Event{false, 0, block});
        Wavora::GetDefaultAllocator()->Free(block);
    }

    void FailNext(int count) { failures = count; }

    int CountAllocations(unsigned int size) const
    {
        int n = 0;
        for (const Event& e : events) n += (e.allocate && e.block && e.size == size) ? 1 : 0;
        return n;
    }

    // Index of the first allocation/free event for the block after index 'from', or -1.
    int IndexOf(bool allocate, const void* block, int from = 0) const
    {
        for (int i = from; i < static_cast<int>(events.size()); ++i) {
            if (events[i].allocate == allocate && events[i].block == block) return i;
        }
        return -1;
    }

    std::vector<Event> events;

private:
    Wavora::Allocator* previous;
    int failures;
};

#ifdef WAVORA_FAKE_PLUGIN_DIR
// Points the runtime probes at the fake runtimes (or at missing files) for its lifetime.
class RuntimeScope {
public:
    enum Kind { ALL, NO_CUDA_RUNTIME, NO_CUFFT, OPENCL_11, NO_OPENCL, NO_CLFFT, NONE };

    explicit RuntimeScope(Kind kind = ALL)
        : previous(Wavora::GetRuntimeLibraryNames()),
          runtime(FakePath("FakeRuntime")),
          openCL(FakePath("FakeOpenCLRuntime")),
          missing(std::string(WAVORA_FAKE_PLUGIN_DIR) + "does-not-exist.so")
    {
        Wavora::RuntimeLibraryNames names;
        names.cudaRuntime = runtime.c_str();
        names.cudaFFT = runtime.c_str();
        names.openCL = openCL.c_str();
        names.openCLFFT = runtime.c_str();
        if (kind == NO_CUDA_RUNTIME || kind == NONE) names.cudaRuntime = missing.c_str();
        if (kind == NO_CUFFT) names.cudaFFT = missing.c_str();
        if (kind == OPENCL_11) names.openCL = runtime.c_str();
        if (kind == NO_OPENCL || kind == NONE) names.openCL = missing.c_str();
        if (kind == NO_CLFFT) names.openCLFFT = missing.c_str();
        Wavora::SetRuntimeLibraryNames(names);
    }

    ~RuntimeScope() { Wavora::SetRuntimeLibraryNames(previous); }
    RuntimeScope(const RuntimeScope&) = delete;
    RuntimeScope& operator=(const RuntimeScope&) = delete;

private:
    Wavora::RuntimeLibraryNames previous;
    std::string runtime;
    std::string openCL;
    std::string missing;
};
#endif

} // namespace FFTTest

#endif
