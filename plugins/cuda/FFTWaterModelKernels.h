// Per-sample bodies of the CUDA plug-in's three kernels (FFTWaterModel.cu). Each kernel only works
// out its thread's sample (x, y) and calls the body here, so that the same code also compiles for
// the host: the tests run the bodies on the CPU against the library's own water model.
//
// Layouts (nx samples per row, ny rows, sample (x, y) at x + nx * y unless stated otherwise):
// - H0: (ny + 1) rows of (nx + 1) complex values (float pairs: real, imaginary);
// - omega: nx * ny floats, the dispersion of each centred wave number;
// - the evolved spectra H, chopX, chopZ: ny rows of nx / 2 + 1 complex values (half-complex, the
//   input of a complex-to-real inverse transform), sample (x, y) at x + (nx / 2 + 1) * y;
// - the transformed fields: nx * ny floats;
// - the two textures: nx * ny texels of four floats.
// All arithmetic is single precision.
#ifndef WAVORA_CUDA_FFT_WATER_MODEL_KERNELS_H
#define WAVORA_CUDA_FFT_WATER_MODEL_KERNELS_H

#if defined(__CUDACC__)
#define WAVORA_KERNEL_BODY __host__ __device__ inline
#else
#include <math.h>
#define WAVORA_KERNEL_BODY inline
#endif

namespace WavoraCUDAKernels {

// 2 pi in single precision, as the wave numbers use it.
#define WAVORA_KERNEL_TWO_PI 6.2831855f

// Threads per block along x and y for all three kernels.
#define WAVORA_KERNEL_BLOCK 16

// ProcessWater for sample (x, y) of the half-complex output (outWidth = nx / 2 + 1 columns,
// outHeight = ny rows): evolves H0 to 'time' and derives the two horizontal displacement spectra.
// Samples outside the output do nothing.
WAVORA_KERNEL_BODY void ProcessWaterSample(unsigned int x, unsigned int y, const float* H0,
                                           const float* omega, float* H, float* chopX,
                                           float* chopZ, float time, unsigned int nx,
                                           unsigned int ny, unsigned int outWidth,
                                           unsigned int outHeight, float sizeX, float sizeY)
{
    if (x >= outWidth || y >= outHeight) return;

    // h0(k) and the conjugate of h0(-k): the partner of (x, y) is (nx - x, ny - y).
    const unsigned int h0Index = y * (nx + 1) + x;
    const unsigned int partnerIndex = (ny - y) * (nx + 1) + (nx - x);
    const float h0Re = H0[2 * h0Index];
    const float h0Im = H0[2 * h0Index + 1];
    const float mRe = H0[2 * partnerIndex];
    const float mIm = -H0[2 * partnerIndex + 1];

    const float kx = (static_cast<float>(static_cast<int>(x) - static_cast<int>(nx / 2)) *
                      WAVORA_KERNEL_TWO_PI) / sizeX;
    const float ky = (static_cast<float>(static_cast<int>(y) - static_cast<int>(ny / 2)) *
                      WAVORA_KERNEL_TWO_PI) / sizeY;

    const float w = omega[x + nx * y];
    const float phase = w * time;
    const float c = cosf(phase);
    const float s = sinf(phase);

    // H = h0 (c + i s) + m (c - i s)
    const float hRe = (h0Re * c - h0Im * s) + (mRe * c + mIm * s);
    const float hIm = (h0Re * s + h0Im * c) + (mIm * c - mRe * s);

    const unsigned int out = x + outWidth * y;
    H[2 * out] = hRe;
    H[2 * out + 1] = hIm;

    const float k2 = kx * kx + ky * ky;
    if (k2 > 0.0f) {
        const float k = sqrtf(k2);
        const float dirX = kx / k;
        const float dirY = ky / k;
        // i (k / |k|) H
        chopX[2 * out] = -dirX * hIm;
        chopX[2 * out + 1] = dirX * hRe;
        chopZ[2 * out] = -dirY * hIm;
        chopZ[2 * out + 1] = dirY * hRe;
    } else {
        chopX[2 * out] = 0.0f;
        chopX[2 * out + 1] = 0.0f;
        chopZ[2 * out] = 0.0f;
        chopZ[2 * out + 1] = 0.0f;
    }
}

// flipSignsKernel for sample (x, y): multiplies by (-1)^(x + y), which moves the centred
// spectrum's transform back to the origin.
WAVORA_KERNEL_BODY void FlipSignSample(unsigned int x, unsigned int y, float* h, unsigned int width,
                                       unsigned int height)
{
    if (x >= width || y >= height) return;
    if ((x + y) & 1u) {
        const unsigned int i = x + width * y;
        h[i] = -h[i];
    }
}

// CreateTextures for sample (x, y): the displacement texel (scaled x and y displacement, height,
// 1), the slope-foam texel (slope along x, slope along y, foam, 1) and the foam field. Neighbours
// wrap around the patch. twoCellsX / twoCellsY are the widths of two cells, 2 * Lx / nx and
// 2 * Ly / ny.
WAVORA_KERNEL_BODY void CreateTexturesSample(unsigned int x, unsigned int y, const float* H,
                                             const float* chopX, const float* chopZ,
                                             float* displacement, float* slopeFoam, float* foam,
                                             unsigned int nx, unsigned int ny, float twoCellsX,
                                             float twoCellsY, float chopScale)
{
    if (x >= nx || y >= ny) return;

    const unsigned int xm = x == 0 ? nx - 1 : x - 1;
    const unsigned int xp = x == nx - 1 ? 0 : x + 1;
    const unsigned int ym = y == 0 ? ny - 1 : y - 1;
    const unsigned int yp = y == ny - 1 ? 0 : y + 1;

    const unsigned int i = x + nx * y;
    const unsigned int left = xm + nx * y;
    const unsigned int right = xp + nx * y;
    const unsigned int down = x + nx * ym;
    const unsigned int up = x + nx * yp;

    const float s = chopScale;
    displacement[4 * i] = s * chopX[i];
    displacement[4 * i + 1] = s * chopZ[i];
    displacement[4 * i + 2] = H[i];
    displacement[4 * i + 3] = 1.0f;

    // Widths of two cells after displacement (the displacements unscaled).
    const float X = twoCellsX + chopX[right] - chopX[left];
    const float Y = twoCellsY + chopZ[up] - chopZ[down];

    const float slopeX = (H[right] - H[left]) / X;
    const float slopeY = (H[up] - H[down]) / Y;

    const float jxx = (chopX[right] - chopX[left]) / X;
    const float jzx = (chopZ[right] - chopZ[left]) / X;
    const float jxz = (chopX[up] - chopX[down]) / Y;
    const float jzz = (chopZ[up] - chopZ[down]) / Y;

    // The cross derivatives pair with 1 + ..., as on the CPU path of the water model.
    const float J = (1.0f + s * jxz) * (1.0f + s * jzx) - (s * jxx) * (s * jzz);
    const float f = 1.0f - J;

    slopeFoam[4 * i] = slopeX;
    slopeFoam[4 * i + 1] = slopeY;
    slopeFoam[4 * i + 2] = f;
    slopeFoam[4 * i + 3] = 1.0f;
    foam[i] = f;
}

// Number of blocks covering 'count' samples.
WAVORA_KERNEL_BODY unsigned int BlocksFor(unsigned int count)
{
    return (count + WAVORA_KERNEL_BLOCK - 1) / WAVORA_KERNEL_BLOCK;
}

} // namespace WavoraCUDAKernels

#endif
