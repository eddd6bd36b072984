#include "FFTCPU.h"

#include "Allocator.h"
#include "DebugMessage.h"

#include <fftw3.h>

#include <climits>
#include <cstdint>

namespace Wavora {

namespace {

// A buffer of count complex doubles from the current Allocator, or null (also when the byte size
// exceeds what the allocator can be asked for).
double* AllocateComplexBuffer(std::uint64_t count)
{
    const std::uint64_t bytes = count * 2u * sizeof(double);
    if (bytes / (2u * sizeof(double)) != count || bytes > UINT_MAX) return nullptr;
    return static_cast<double*>(GetCurrentAllocator()->Allocate(static_cast<unsigned int>(bytes)));
}

} // namespace

FFTCPU::FFTCPU() : inBuffer(nullptr), outBuffer(nullptr), plan(nullptr) {}

FFTCPU::~FFTCPU()
{
    if (plan) fftw_destroy_plan(plan);
    plan = nullptr;
    if (inBuffer) GetCurrentAllocator()->Free(inBuffer);
    if (outBuffer) GetCurrentAllocator()->Free(outBuffer);
    inBuffer = nullptr;
    outBuffer = nullptr;
}

namespace {
// Grids of at least this many samples get a measured FFTW plan.
const std::uint64_t kMeasuredPlanSamples = 256u * 256u;
} // namespace

bool FFTCPU::Setup(unsigned int sizeX, unsigned int sizeY, int count, Environment*, bool)
{
    nx = sizeX;
    ny = sizeY;
    transformCount = count;

    // A repeated set-up starts afresh.
    if (plan) fftw_destroy_plan(plan);
    plan = nullptr;
    if (inBuffer) GetCurrentAllocator()->Free(inBuffer);
    if (outBuffer) GetCurrentAllocator()->Free(outBuffer);

    const std::uint64_t samples = static_cast<std::uint64_t>(nx) * ny;
    inBuffer = AllocateComplexBuffer(samples);
    if (!inBuffer) DebugMessage("Unable to allocate memory for FFTCPU input buffer.");
    outBuffer = AllocateComplexBuffer(samples);
    if (!outBuffer) DebugMessage("Unable to allocate memory for FFTCPU output buffer.");

    if (inBuffer && outBuffer) {
        // Rows are the slow dimension: ny rows of nx samples. Backward = exponent +1,
        // unnormalised. Small grids run as fast with an estimated plan, which plans in well under
        // a millisecond; from 256 x 256 on, a measured plan runs several times faster every frame
        // and is worth its one-off planning time here. Measuring overwrites the buffers, which
        // hold nothing yet. Buffered plans would allocate scratch memory on every execution, so
        // they are ruled out; the input buffer is scratch and may be destroyed.
        const unsigned planFlags = samples >= kMeasuredPlanSamples
                                       ? (FFTW_MEASURE | FFTW_DESTROY_INPUT | FFTW_NO_BUFFERING)
                                       : FFTW_ESTIMATE;
        if (nx > 0 && ny > 0 && nx <= static_cast<unsigned int>(INT_MAX) &&
            ny <= static_cast<unsigned int>(INT_MAX)) {
            plan = fftw_plan_dft_2d(static_cast<int>(ny), static_cast<int>(nx),
                                    reinterpret_cast<fftw_complex*>(inBuffer),
                                    reinterpret_cast<fftw_complex*>(outBuffer), FFTW_BACKWARD,
                                    planFlags);
        }
        if (!plan) DebugMessage("Unable to create FFTSS plan in FFTCPU::Setup.");
    }

    return inBuffer && outBuffer && plan;
}

bool FFTCPU::InverseTransform2D(const float* const* spectra, float* const* outputs,
                                unsigned int count)
{
    if (count == 0) return true;
    if (!plan || !spectra || !outputs) return false;

    const std::size_t samples = static_cast<std::size_t>(nx) * ny;
    for (unsigned int i = 0; i < count; ++i) {
        const float* in = spectra[i];
        float* out = outputs[i];
        if (!in || !out) return false;

        for (std::size_t k = 0; k < 2 * samples; ++k) inBuffer[k] = static_cast<double>(in[k]);

        fftw_execute(plan);

        // Keep the real part and undo the centring of the spectrum: (-1)^(x + y).
        std::size_t index = 0;
        for (std::uint32_t y = 0; y < ny; ++y) {
            for (std::uint32_t x = 0; x < nx; ++x, ++index) {
                const float value = static_cast<float>(outBuffer[2 * index]);
                out[index] = ((x + y) & 1u) ? -value : value;
            }
        }
    }
    return true;
}

const char* FFTCPU::GetName()
{
    return "CPU-based FFTSS library";
}

} // namespace Wavora
