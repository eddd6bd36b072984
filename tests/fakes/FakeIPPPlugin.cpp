// A fake IPP plug-in: the real export and interface. Setup accepts powers of two only (as a
// radix-2 image FFT would); InverseTransform2D fills each output with the real part of the first
// spectrum value, and fails for more transforms than set up or for null arrays.
#define WAVORA_BUILDING_PLUGIN
#include "Allocator.h"
#include "FFTPluginInterface.h"
#include "FakePluginEcho.h"

#include <cstddef>

namespace {

class FakeIPP final : public Wavora::IFFTIPP {
public:
    FakeIPP() : nx(0), ny(0), transformCount(0), scratch(nullptr) {}
    ~FakeIPP() override { Release(); }

    void Cleanup() override { Release(); }

    bool Setup(unsigned int sizeX, unsigned int sizeY, int count, Wavora::ResourceLoader*) override
    {
        nx = sizeX;
        ny = sizeY;
        transformCount = count;
        Release();
        scratch = Wavora::GetCurrentAllocator()->Allocate(FakePlugin::SCRATCH_BYTES);
        return IsPowerOfTwo(nx) && IsPowerOfTwo(ny);
    }

    bool InverseTransform2D(const float* const* spectra, float* const* outputs,
                            unsigned int count) override
    {
        if (!spectra || !outputs || count > static_cast<unsigned int>(transformCount)) return false;
        const std::size_t samples = static_cast<std::size_t>(nx) * ny;
        for (unsigned int i = 0; i < count; ++i) {
            if (!spectra[i] || !outputs[i]) return false;
            for (std::size_t k = 0; k < samples; ++k) outputs[i][k] = spectra[i][0];
        }
        return true;
    }

private:
    static bool IsPowerOfTwo(unsigned int n) { return n >= 2 && (n & (n - 1)) == 0; }

    void Release()
    {
        if (scratch) Wavora::GetCurrentAllocator()->Free(scratch);
        scratch = nullptr;
    }

    unsigned int nx;
    unsigned int ny;
    int transformCount;
    void* scratch;
};

} // namespace

extern "C" Wavora::IFFTIPP* GetIFFTIPP(Wavora::Allocator* allocator)
{
    Wavora::SetCurrentAllocator(allocator);
    return new FakeIPP();
}
