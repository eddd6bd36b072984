#include "DLLModule.h"

#include <map>
#include <mutex>

#include "DebugMessage.h"
#include "ResourceLoader.h"

// Shared-object names of the vendor runtimes, found when the library was configured.
#if !defined(_WIN32)
#ifndef WAVORA_CUDART_SONAME
#define WAVORA_CUDART_SONAME "libcudart.so"
#endif
#ifndef WAVORA_CUFFT_SONAME
#define WAVORA_CUFFT_SONAME "libcufft.so"
#endif
#ifndef WAVORA_OPENCL_SONAME
#define WAVORA_OPENCL_SONAME "libOpenCL.so.1"
#endif
#ifndef WAVORA_CLFFT_SONAME
#define WAVORA_CLFFT_SONAME "libclFFT.so.2"
#endif
#endif

namespace Wavora {

DLLModule::DLLModule() : module(nullptr), refs(0) {}

DLLModule::~DLLModule() {}

bool DLLModule::Load(const char* fileName)
{
    ++refs;
    Platform::ModuleHandle loaded = Platform::LoadModule(fileName);
    if (!loaded) {
        errorText = Platform::LastModuleError();
        // The holder forgets a module it held; the loader keeps that module mapped (its system
        // reference is never returned), so objects made from it stay safe.
        module = nullptr;
        return false;
    }
    errorText.clear();
    if (module == loaded) {
        // The same file again: the loader counted one more reference, but this holder keeps one
        // system reference for all of its own, so that the count alone decides the unload.
        Platform::ReleaseModule(loaded);
    }
    // A different file (another resources folder) replaces the held one; the old module stays
    // mapped because objects made from it may still be alive.
    module = loaded;
    return true;
}

int DLLModule::Release()
{
    --refs;
    if (refs > 0) return refs;
    refs = 0;
    if (!module) return 0;
    Platform::ReleaseModule(module);
    module = nullptr;
    return 1;
}

void DLLModule::ReleaseAtExit()
{
    if (--refs < 0) refs = 0;
}

void* DLLModule::GetProcAddress(const char* name) const
{
    if (!module) return nullptr;
    return Platform::GetModuleSymbol(module, name);
}

std::string DLLModule::GetErrorText() const
{
    return errorText;
}

std::string GetDLLFolder()
{
    return std::string(Platform::ModuleFolder()) + Platform::ModuleArchitectureFolder();
}

std::string GetDLLSuffix()
{
#if defined(_WIN32)
    return "-MT-DLL";
#else
    return std::string();
#endif
}

std::string GetDLLExtension()
{
    return Platform::ModuleExtension();
}

std::string GetPluginPath(ResourceLoader* loader, const char* baseName)
{
    if (!loader || !baseName) return std::string();
    const char* resourcePath = loader->GetResourcePath();
    if (!resourcePath || !*resourcePath) return std::string();
    std::string path = resourcePath;
    path += GetDLLFolder();
    path += Platform::ModulePrefix();
    path += baseName;
    path += GetDLLSuffix();
    path += GetDLLExtension();
    // Plug-ins are always loaded by absolute path, never through the loader's search path.
    return Platform::FullPath(Platform::NormalizePath(path.c_str()).c_str());
}

void LogPluginLoadFailure(const char* message, const std::string& errorText,
                          const std::string& path)
{
    DebugMessage(message);
    DebugMessage(errorText.c_str());
    DebugMessage("The DLL path we attempted to load was:");
    DebugMessage(path.c_str());
}

namespace {

// The runtimes found so far, by the name they were probed under, kept loaded until the process
// ends. Some vendor libraries (cuFFT) do not give their memory back when unloaded, so loading and
// unloading them on every Ocean::Create grew the process each time.
struct ProbedRuntimes {
    std::mutex mutex;
    std::map<std::string, Platform::ModuleHandle> loaded;
};

ProbedRuntimes& GetProbedRuntimes()
{
    // Never destroyed: a probe may run during another object's destruction at exit, and the
    // loader keeps the modules mapped anyway.
    static ProbedRuntimes* runtimes = new ProbedRuntimes();
    return *runtimes;
}

} // namespace

bool ProbeRuntimeLibrary(const char* name, const char* symbol, bool* symbolFound,
                         std::string* errorText)
{
    if (symbolFound) *symbolFound = false;
    if (!name) return false;

    ProbedRuntimes& runtimes = GetProbedRuntimes();
    std::lock_guard<std::mutex> lock(runtimes.mutex);
    Platform::ModuleHandle module = nullptr;
    const std::map<std::string, Platform::ModuleHandle>::const_iterator found = runtimes.loaded.find(name);
    if (found != runtimes.loaded.end()) {
        module = found->second;
    } else {
        // A missing library is looked for again next time (it costs nothing and may be installed
        // meanwhile); a present one is loaded once and kept.
        module = Platform::LoadModule(name);
        if (!module) {
            if (errorText) *errorText = Platform::LastModuleError();
            return false;
        }
        runtimes.loaded[name] = module;
    }
    if (symbolFound) *symbolFound = symbol && Platform::GetModuleSymbol(module, symbol) != nullptr;
    return true;
}

int GetProbedRuntimeCount()
{
    ProbedRuntimes& runtimes = GetProbedRuntimes();
    std::lock_guard<std::mutex> lock(runtimes.mutex);
    return static_cast<int>(runtimes.loaded.size());
}

namespace {

RuntimeLibraryNames DefaultNames()
{
    RuntimeLibraryNames names;
#if defined(_WIN32)
    names.cudaRuntime = "cudart32_42_9.dll";
    names.cudaFFT = "cufft32_42_9.dll";
    names.openCL = "OpenCL.dll";
    names.openCLFFT = "clAmdFft.Runtime.dll";
#else
    names.cudaRuntime = WAVORA_CUDART_SONAME;
    names.cudaFFT = WAVORA_CUFFT_SONAME;
    names.openCL = WAVORA_OPENCL_SONAME;
    names.openCLFFT = WAVORA_CLFFT_SONAME;
#endif
    return names;
}

RuntimeLibraryNames& CurrentNames()
{
    static RuntimeLibraryNames names = DefaultNames();
    return names;
}

} // namespace

const RuntimeLibraryNames& GetRuntimeLibraryNames()
{
    return CurrentNames();
}

void SetRuntimeLibraryNames(const RuntimeLibraryNames& names)
{
    CurrentNames() = names;
}

RuntimeLibraryNames GetDefaultRuntimeLibraryNames()
{
    return DefaultNames();
}

} // namespace Wavora
