// Shared objects that are not usable plug-ins. Built with hidden visibility, so that without
// FAKE_WRONG_EXPORTS nothing at all is exported; with it, the exports carry names the library does
// not look for.
#if defined(FAKE_WRONG_EXPORTS)
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
FAKE_EXPORT void* GetIFFTCuda(void*) { return nullptr; }
FAKE_EXPORT bool IsCompatibleCUDA() { return true; }
FAKE_EXPORT void* GetIFFT(void*) { return nullptr; }
#else
int FakeBrokenPluginValue()
{
    return 42;
}
#endif
