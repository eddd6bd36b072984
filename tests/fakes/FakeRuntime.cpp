// Stand-ins for the vendor runtimes that the library probes before loading a GPU plug-in. Only
// their presence matters; FAKE_OPENCL_12 adds the export that marks an OpenCL 1.2 loader.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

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
