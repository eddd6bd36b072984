// The plug-in's entry point.
//
// Windows: DllMain does nothing on any notification and reports success.
// Elsewhere a shared object needs no entry point; a plug-in that runs OpenMP loops pins the OpenMP
// runtime when it is loaded instead. The runtime parks its idle worker threads in its own code
// between parallel loops, so it must stay mapped when the library unloads the plug-in (the last
// user of the runtime in most hosts): unmapping it under those threads ends the process.
#if defined(_WIN32)
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
#elif defined(WAVORA_PLUGIN_PARALLEL)
#include <dlfcn.h>
#include <omp.h>

#include <cstring>

namespace {

__attribute__((constructor)) void KeepOpenMPRuntimeLoaded()
{
    int (*function)() = &omp_get_max_threads;
    void* address = nullptr;
    std::memcpy(&address, &function, sizeof(address));
    Dl_info info;
    if (dladdr(address, &info) && info.dli_fname) {
        // A handle that is never closed, on a runtime that can no longer be unloaded.
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

} // namespace
#endif
