// The CUDA plug-in's three kernels. Every thread handles the sample given by its global thread
// index; the per-sample work lives in FFTWaterModelKernels.h so that the host can run it as well.
//
// - ProcessWater evolves the initial spectrum H0 to the current time and derives the two
//   horizontal displacement spectra (half-complex, ready for complex-to-real transforms);
// - flipSignsKernel applies (-1)^(x + y) to a transformed field;
// - CreateTextures builds the displacement and slope-foam texels and the foam field.
//
// Built without fast-math: the time evolution needs the accurate sine and cosine.
#include "FFTWaterModelKernels.h"
#include "FFTWaterModelLaunch.h"

#include <cuda_runtime.h>

namespace WavoraCUDAKernels {

__global__ void ProcessWater(const float* H0, const float* omega, float* H, float* chopX,
                             float* chopZ, float time, uint2 inDim, uint2 outDim, float2 size)
{
    const unsigned int x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned int y = blockIdx.y * blockDim.y + threadIdx.y;
    ProcessWaterSample(x, y, H0, omega, H, chopX, chopZ, time, inDim.x, inDim.y, outDim.x,
                       outDim.y, size.x, size.y);
}

__global__ void flipSignsKernel(float* h, unsigned int width, unsigned int height)
{
    const unsigned int x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned int y = blockIdx.y * blockDim.y + threadIdx.y;
    FlipSignSample(x, y, h, width, height);
}

// dt is part of the kernel's parameter list but not used.
__global__ void CreateTextures(const float* H, const float* chopX, const float* chopZ,
                               float* displacement, float* slopeFoam, float* foam, uint2 dim,
                               float2 twoCellsSize, float chopScale, float /*dt*/)
{
    const unsigned int x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned int y = blockIdx.y * blockDim.y + threadIdx.y;
    CreateTexturesSample(x, y, H, chopX, chopZ, displacement, slopeFoam, foam, dim.x, dim.y,
                         twoCellsSize.x, twoCellsSize.y, chopScale);
}

cudaError_t LaunchProcessWater(const float* h0, const float* omega, float* H, float* chopX,
                               float* chopZ, float time, unsigned int nx, unsigned int ny,
                               float sizeX, float sizeY)
{
    const uint2 inDim = make_uint2(nx, ny);
    const uint2 outDim = make_uint2(nx / 2 + 1, ny);
    const dim3 block(WAVORA_KERNEL_BLOCK, WAVORA_KERNEL_BLOCK);
    const dim3 grid(BlocksFor(outDim.x), BlocksFor(outDim.y));
    ProcessWater<<<grid, block>>>(h0, omega, H, chopX, chopZ, time, inDim, outDim,
                                  make_float2(sizeX, sizeY));
    return cudaGetLastError();
}

cudaError_t LaunchFlipSigns(float* field, unsigned int width, unsigned int height)
{
    const dim3 block(WAVORA_KERNEL_BLOCK, WAVORA_KERNEL_BLOCK);
    const dim3 grid(BlocksFor(width), BlocksFor(height));
    flipSignsKernel<<<grid, block>>>(field, width, height);
    return cudaGetLastError();
}

cudaError_t LaunchCreateTextures(const float* H, const float* chopX, const float* chopZ,
                                 float* displacement, float* slopeFoam, float* foam,
                                 unsigned int nx, unsigned int ny, float twoCellsX,
                                 float twoCellsY, float chopScale)
{
    const dim3 block(WAVORA_KERNEL_BLOCK, WAVORA_KERNEL_BLOCK);
    const dim3 grid(BlocksFor(nx), BlocksFor(ny));
    CreateTextures<<<grid, block>>>(H, chopX, chopZ, displacement, slopeFoam, foam,
                                    make_uint2(nx, ny), make_float2(twoCellsX, twoCellsY),
                                    chopScale, 0.0f);
    return cudaGetLastError();
}

} // namespace WavoraCUDAKernels
