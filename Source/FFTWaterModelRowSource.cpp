// The CPU back end's rows of one frame's spectra, formed from h(k, t) as its row pass asks for
// them (see EvolvedRows in FFTWaterModelInternal.h).
#include "FFTWaterModelInternal.h"

#include <cstddef>
#include <cstdint>

namespace Wavora {
namespace FFTWaterModelInternal {

void EvolvedRows::FillRow(unsigned int field, unsigned int row, unsigned int first,
                          unsigned int length, double* target) const
{
    const std::size_t start = M * row + first;
    const FFTWaterModel::Complex* cells = h + start;
    const SpectrumKind kind = kinds[field];
    // The real factor d of i d h along the row: per column (kx, and the directions) or one
    // for the row (ky).
    const float* factors = kind == SpectrumKind::kSlopeX    ? columnKx + first
                           : kind == SpectrumKind::kChoppyX ? dirX + start
                           : kind == SpectrumKind::kChoppyY ? dirY + start
                                                            : nullptr;
    const float ky = rowKy[row];
    std::size_t n = 0;
#if defined(WAVORA_HAS_SSE2)
    // Four cells at a time, kept interleaved: i d h = (-d h.im, d h.re) is h with its halves
    // swapped times (-d, d).
    const __m128 alternate = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
    const __m128 kyLanes = _mm_set1_ps(ky);
    for (; n + 4 <= length; n += 4) {
        __m128 a = _mm_loadu_ps(&cells[n].re);
        __m128 b = _mm_loadu_ps(&cells[n + 2].re);
        if (kind != SpectrumKind::kHeight) {
            const __m128 d = factors ? _mm_loadu_ps(factors + n) : kyLanes;
            const __m128 d01 = _mm_xor_ps(_mm_unpacklo_ps(d, d), alternate);
            const __m128 d23 = _mm_xor_ps(_mm_unpackhi_ps(d, d), alternate);
            a = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)), d01);
            b = _mm_mul_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1)), d23);
        }
        double* out = target + 2 * n;
        _mm_storeu_pd(out, _mm_cvtps_pd(a));
        _mm_storeu_pd(out + 2, _mm_cvtps_pd(_mm_movehl_ps(a, a)));
        _mm_storeu_pd(out + 4, _mm_cvtps_pd(b));
        _mm_storeu_pd(out + 6, _mm_cvtps_pd(_mm_movehl_ps(b, b)));
    }
#endif
    for (; n < length; ++n) {
        const FFTWaterModel::Complex c = cells[n];
        float re = c.re;
        float im = c.im;
        if (kind != SpectrumKind::kHeight) {
            const float d = factors ? factors[n] : ky;
            re = -d * c.im;
            im = d * c.re;
        }
        target[2 * n] = static_cast<double>(re);
        target[2 * n + 1] = static_cast<double>(im);
    }
}

} // namespace FFTWaterModelInternal
} // namespace Wavora
