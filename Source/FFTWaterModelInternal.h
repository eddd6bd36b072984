// What the translation units of FFTWaterModel share (a private header of the library): the SSE2
// switch, the array allocation, and the row source through which the CPU back end reads one
// frame's spectra.
#ifndef WAVORA_FFT_WATER_MODEL_INTERNAL_H
#define WAVORA_FFT_WATER_MODEL_INTERNAL_H

#include "FFTCPU.h"
#include "FFTWaterModel.h"

#include <cstddef>
#include <new>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define WAVORA_HAS_SSE2 1
#endif

namespace Wavora {
namespace FFTWaterModelInternal {

// Allocates a zeroed array with the runtime's plain new; null when memory is exhausted.
template <class T>
T* NewZeroedArray(std::size_t count)
{
    return new (std::nothrow) T[count]();
}

// The spectra of one frame on the faster path of the CPU back end.
enum class SpectrumKind { kHeight, kSlopeX, kSlopeY, kChoppyX, kChoppyY };

// The rows of the five spectra made from h(k, t) as the back end's row pass asks for them, in
// double precision: h itself, the slopes i kx h and i ky h, and the choppy spectra i (k / |k|) h
// (0 at k = 0). Each value is formed in single precision exactly as the stored spectra of the
// other back ends are (the same products of the same floats), then widened, so both paths give
// the same fields. A row of h is read once per spectrum while the cache still holds it; the
// derived spectra never reach memory.
class EvolvedRows : public FFTCPU::RowSource {
public:
    EvolvedRows(const FFTWaterModel::Complex* heights, const float* kxOfColumn, const float* kyOfRow,
                const float* directionX, const float* directionY, int width,
                const SpectrumKind* fieldKinds)
        : h(heights), columnKx(kxOfColumn), rowKy(kyOfRow), dirX(directionX), dirY(directionY),
          M(static_cast<std::size_t>(width)), kinds(fieldKinds)
    {
    }

    void FillRow(unsigned int field, unsigned int row, unsigned int first, unsigned int length,
                 double* target) const override;

private:
    const FFTWaterModel::Complex* h;
    const float* columnKx;
    const float* rowKy;
    const float* dirX;
    const float* dirY;
    std::size_t M;
    const SpectrumKind* kinds;
};

} // namespace FFTWaterModelInternal
} // namespace Wavora

#endif
