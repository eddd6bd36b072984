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

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace FFTTest {

// "WAVORA: " + message + "\n": a line as DebugMessage writes it.
inline std::string Line(const std::string& message)
{
    return "WAVORA: " + message + "\n";
}

// The message part of a captured line.
inline std::string Message(const std::string& line)
{
    std::string text = line;
    if (text.compare(0, 8, "WAVORA: ") == 0) text.erase(0, 8);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

inline std::vector<std::string> Messages(const WavoraTest::LogCapture& log)
{
    std::vector<std::string> out;
    for (const std::string& line : log.Lines()) out.push_back(Message(line));
    return out;
}

// Whether the expected messages occur in the log in this order (other lines may come between).
inline bool InOrder(const std::vector<std::string>& log, const std::vector<std::string>& expected)
{
    std::size_t next = 0;
    for (const std::string& line : log) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    return next == expected.size();
}

inline std::string Join(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) all += "  " + line + "\n";
    return all;
}

using WavoraTest::ReadFile;

#ifdef WAVORA_FAKE_PLUGIN_DIR
// A fake module built by tests/plugins.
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

// A ResourceLoader and an initialised Environment on a resources folder. The environment goes
// before the loader.
class Scene {
public:
    Scene(const Resources& resources, Wavora::Renderer renderer = Wavora::NO_RENDERER,
          void* device = nullptr, double worldUnits = 1.0)
        : loader(new Wavora::ResourceLoader(resources.Path().c_str())),
          environment(new Wavora::Environment())
    {
        environment->SetWorldUnits(worldUnits);
        initializeResult = environment->Initialize(Wavora::FLAT_Z_UP, renderer, loader, device, false);
    }

    ~Scene()
    {
        delete environment;
        delete loader;
    }

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Wavora::ResourceLoader* loader;
    Wavora::Environment* environment;
    int initializeResult;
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
