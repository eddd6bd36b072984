// A reference-counted holder of one plug-in module, and the file naming and runtime probes that the
// FFT plug-in proxies share.
//
// Each plug-in kind has one process-wide holder. Every load attempt adds a reference (whether it
// succeeded or not), every proxy destruction drops one, and the module is unloaded when the count
// reaches zero; each holder is released once more at process exit. A repeated load of the file
// already held does not take a second system reference, so the count alone decides when the
// module goes.
#ifndef WAVORA_DLL_MODULE_H
#define WAVORA_DLL_MODULE_H

#include "Platform/Platform.h"

#include <cstring>
#include <string>

namespace Wavora {

class ResourceLoader;

class DLLModule {
public:
    DLLModule();
    ~DLLModule();
    DLLModule(const DLLModule&) = delete;
    DLLModule& operator=(const DLLModule&) = delete;

    // Adds a reference, then loads the module at fileName (an absolute path for plug-ins, a bare
    // library name for runtime probes) and holds it. True when a module came back. A failed load
    // holds no module afterwards and records the loader's error text; a module held before stays
    // mapped for the objects made from it.
    bool Load(const char* fileName);

    // Drops a reference. While references remain it returns their number and keeps the module;
    // otherwise it unloads a held module and returns 1 (0 when there was nothing to unload), and
    // the count is reset to 0.
    int Release();
    // The release at process exit: drops a reference like Release, but leaves the module mapped
    // (the system unmaps it when the process ends). A host may still end its last interface
    // objects from its own exit handlers, after this one has run; the Release of their proxies
    // then unloads the module as usual.
    void ReleaseAtExit();

    // An exported symbol, or null when no module is held or the export is missing.
    void* GetProcAddress(const char* name) const;

    // The same, as a function pointer of the given type.
    template <class Function>
    Function GetFunction(const char* name) const
    {
        void* symbol = GetProcAddress(name);
        Function function = nullptr;
        static_assert(sizeof(function) == sizeof(symbol), "function and data pointers differ");
        if (symbol) std::memcpy(&function, &symbol, sizeof(function));
        return function;
    }

    // The loader's text for the last failed Load, or empty after a successful one.
    std::string GetErrorText() const;

    Platform::ModuleHandle GetModule() const { return module; }
    bool HasModule() const { return module != nullptr; }
    int GetReferenceCount() const { return refs; }

private:
    Platform::ModuleHandle module;
    int refs;
    std::string errorText;
};

// The process-wide holder of one plug-in kind (a function-level static of the kind's proxy): the
// holder is released once more when the process exits, without unloading the module.
struct ProcessModuleHolder {
    DLLModule module;
    ~ProcessModuleHolder() { module.ReleaseAtExit(); }
};

// Plug-in file naming: resources path + GetDLLFolder() + base name + GetDLLSuffix() +
// GetDLLExtension(). On Linux the folder is "linux/<machine>/" and the file carries the "lib"
// prefix (libWavoraCUDA.so); on Windows it is "vc10\\win32\\WavoraCUDA-MT-DLL.dll".
std::string GetDLLFolder();
std::string GetDLLSuffix();
std::string GetDLLExtension();
// The absolute path of a plug-in below the loader's resources path. Empty when the loader is null
// or has no resources path.
std::string GetPluginPath(ResourceLoader* loader, const char* baseName);

// Logs a failed plug-in load as four lines: the message, the loader's error text,
// "The DLL path we attempted to load was:" and the path.
void LogPluginLoadFailure(const char* message, const std::string& errorText,
                          const std::string& path);

// Tells whether a vendor runtime library can be loaded. A library that loads is kept loaded for
// the rest of the process and later probes of the same name reuse it, so repeated probes (one
// per Ocean::Create) load nothing more; a missing one is looked for again on the next probe. When
// symbol is given, *symbolFound tells whether the library exports it. errorText (optional)
// receives the loader's text when the library is missing. Safe from several threads.
bool ProbeRuntimeLibrary(const char* name, const char* symbol, bool* symbolFound,
                         std::string* errorText);
// The number of runtime libraries kept loaded by the probes.
int GetProbedRuntimeCount();

// Names of the vendor runtimes that are probed before a GPU plug-in is loaded. The defaults are the
// shared-object names found when the library was configured (the DLL names on Windows). A host (or
// a test) may replace them, for example with absolute paths; the texts must outlive their use.
struct RuntimeLibraryNames {
    const char* cudaRuntime;  // the CUDA runtime
    const char* cudaFFT;      // cuFFT
    const char* openCL;       // the OpenCL loader; must export clCreateFromGLTexture (OpenCL 1.2)
    const char* openCLFFT;    // the OpenCL FFT library
};
const RuntimeLibraryNames& GetRuntimeLibraryNames();
void SetRuntimeLibraryNames(const RuntimeLibraryNames& names);
// The built-in names, to restore after SetRuntimeLibraryNames.
RuntimeLibraryNames GetDefaultRuntimeLibraryNames();

} // namespace Wavora

#endif
