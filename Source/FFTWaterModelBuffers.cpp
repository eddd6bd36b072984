// FFTWaterModel's buffers for the renderers: the displacement buffer (the horizontal
// displacements scaled by the choppiness, and the height) and the slope and foam buffer (the
// transformed slopes, or central differences of the heights with the foam of the surface's
// Jacobian), three floats per texel, filled from one frame's fields.
#include "FFTWaterModel.h"

#include "FFTWaterModelInternal.h"

#include <cstddef>

namespace Wavora {

namespace {

// Slopes and foam of texel p from its left, right, lower and upper neighbours: central
// differences over twice the cell size (dxs, dys), each stretched by the displacement between
// the two neighbours (X and Y unscaled).
inline void SlopeFoamTexel(const float* X, const float* Y, const float* h, float* out, float dxs,
                           float dys, float lambda, bool foam, std::size_t p, std::size_t pl,
                           std::size_t pr, std::size_t pd, std::size_t pu)
{
    float* sf = out + p * 3;
    // One division per axis; the differences are scaled by the reciprocals.
    const float invX1 = 1.0f / (dxs + X[pr] - X[pl]);
    const float invY1 = 1.0f / (dys + Y[pu] - Y[pd]);
    sf[0] = (h[pr] - h[pl]) * invX1;
    sf[1] = (h[pu] - h[pd]) * invY1;
    if (foam) {
        const float dXdy = (X[pu] - X[pd]) * invY1;
        const float dYdy = (Y[pu] - Y[pd]) * invY1;
        const float dYdx = (Y[pr] - Y[pl]) * invX1;
        const float dXdx = (X[pr] - X[pl]) * invX1;
        // The cross derivatives pair with 1 here (the GPU texture kernels use the same pairing,
        // so both paths foam alike).
        const float a = 1.0f + lambda * dYdx;
        const float b = 1.0f + lambda * dXdy;
        const float e = lambda * dXdx;
        const float f = lambda * dYdy;
        sf[2] = 1.0f - (a * b - e * f);
    }
}

#if defined(WAVORA_HAS_SSE2)
// Stores four texels of three channels (a, b, c), 12 floats from out on.
inline void StoreThreeChannels(float* out, __m128 a, __m128 b, __m128 c)
{
    const __m128 ab01 = _mm_unpacklo_ps(a, b);
    const __m128 ab23 = _mm_unpackhi_ps(a, b);
    const __m128 c0a1 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128 b1c1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 c2a3 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(3, 3, 2, 2));
    const __m128 b3c3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_storeu_ps(out, _mm_shuffle_ps(ab01, c0a1, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(b1c1, ab23, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(c2a3, b3c3, _MM_SHUFFLE(2, 0, 2, 0)));
}

// Channel 2 of four texels of three channels, 12 floats from in on.
inline __m128 LoadThirdChannel(const float* in)
{
    const __m128 o0 = _mm_loadu_ps(in);
    const __m128 o1 = _mm_loadu_ps(in + 4);
    const __m128 o2 = _mm_loadu_ps(in + 8);
    const __m128 f01 = _mm_shuffle_ps(o0, o1, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 f23 = _mm_shuffle_ps(o2, o2, _MM_SHUFFLE(3, 3, 0, 0));
    return _mm_shuffle_ps(f01, f23, _MM_SHUFFLE(2, 0, 2, 0));
}
#endif

} // namespace

void FFTWaterModel::FillBuffers()
{
    const int M = dimY;
    const int N = dimX;
    const std::size_t texels = static_cast<std::size_t>(N) * static_cast<std::size_t>(M);
    const float lambda = choppiness;
    const float* X = displacementFieldX;
    const float* Y = displacementFieldY;
    const float* h = heightField;

    std::size_t first = 0;
#if defined(WAVORA_HAS_SSE2)
    // Four texels at a time, the same products.
    const std::size_t fours = texels - texels % 4;
    const __m128 scale = _mm_set1_ps(lambda);
    if (enableChoppiness) {
        for (std::size_t p = 0; p < fours; p += 4) {
            StoreThreeChannels(displacement + p * 3, _mm_mul_ps(_mm_loadu_ps(X + p), scale),
                               _mm_mul_ps(_mm_loadu_ps(Y + p), scale), _mm_loadu_ps(h + p));
        }
    } else {
        for (std::size_t p = 0; p < fours; p += 4) {
            StoreThreeChannels(displacement + p * 3, _mm_setzero_ps(), _mm_setzero_ps(), _mm_loadu_ps(h + p));
        }
    }
    first = fours;
#endif
    if (enableChoppiness) {
        for (std::size_t p = first; p < texels; ++p) {
            displacement[p * 3 + 0] = X[p] * lambda;
            displacement[p * 3 + 1] = Y[p] * lambda;
            displacement[p * 3 + 2] = h[p];
        }
    } else {
        for (std::size_t p = first; p < texels; ++p) {
            displacement[p * 3 + 0] = 0.0f;
            displacement[p * 3 + 1] = 0.0f;
            displacement[p * 3 + 2] = h[p];
        }
    }

    if (exactNormals) {
        // The foam channel keeps its value (four texels at a time, it is read and stored back).
        std::size_t p = 0;
#if defined(WAVORA_HAS_SSE2)
        for (; p < fours; p += 4) {
            float* out = slopeFoam + p * 3;
            StoreThreeChannels(out, _mm_loadu_ps(slopeFieldX + p), _mm_loadu_ps(slopeFieldY + p),
                               LoadThirdChannel(out));
        }
#endif
        for (; p < texels; ++p) {
            slopeFoam[p * 3 + 0] = slopeFieldX[p];
            slopeFoam[p * 3 + 1] = slopeFieldY[p];
        }
        return;
    }

    // Central differences with wrap-around neighbours.
    const float dxs = 2.0f * sizeX / static_cast<float>(M);
    const float dys = 2.0f * sizeY / static_cast<float>(N);
    const bool foam = doFoam;
    float* const out = slopeFoam;
    for (int i = 0; i < N; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * M;
        const std::size_t up = static_cast<std::size_t>(i + 1 == N ? 0 : i + 1) * M;
        const std::size_t down = static_cast<std::size_t>(i == 0 ? N - 1 : i - 1) * M;
        const std::size_t last = static_cast<std::size_t>(M - 1);
        // The first and last columns wrap around; the columns between have both neighbours.
        SlopeFoamTexel(X, Y, h, out, dxs, dys, lambda, foam, row, row + last,
                       row + (M > 1 ? 1 : 0), down, up);
        for (std::size_t j = 1; j < last; ++j) {
            SlopeFoamTexel(X, Y, h, out, dxs, dys, lambda, foam, row + j, row + j - 1, row + j + 1,
                           down + j, up + j);
        }
        if (last > 0) {
            SlopeFoamTexel(X, Y, h, out, dxs, dys, lambda, foam, row + last, row + last - 1, row,
                           down + last, up + last);
        }
    }
}

} // namespace Wavora
