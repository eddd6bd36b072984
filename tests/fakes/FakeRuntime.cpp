// Stand-ins for the vendor runtimes that the library probes before loading a GPU plug-in. Only
// their presence matters; FAKE_OPENCL_12 adds the export that marks an OpenCL 1.2 loader.
//
// Every time the loader maps one of them it adds one to an environment variable of the process
// (WAVORA_FAKE_RUNTIME_LOADS, or WAVORA_FAKE_OPENCL_RUNTIME_LOADS), so tests can count how often a
// runtime was really loaded: unloading and loading it again runs this constructor again.
#include <cstdio>
#include <cstdlib>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#if defined(FAKE_OPENCL_12)
const char* const kLoadCounter = "WAVORA_FAKE_OPENCL_RUNTIME_LOADS";
#else
const char* const kLoadCounter = "WAVORA_FAKE_RUNTIME_LOADS";
#endif

__attribute__((constructor)) void CountLoad()
{
    const char* previous = std::getenv(kLoadCounter);
    const long loads = (previous ? std::strtol(previous, nullptr, 10) : 0) + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%ld", loads);
    setenv(kLoadCounter, text, 1);
}

} // namespace

FAKE_EXPORT int FakeRuntimeVersion()
{
    return 1;
}

#if defined(FAKE_OPENCL_12)
FAKE_EXPORT int clCreateFromGLTexture()
{
    return -59;
}
#endif
