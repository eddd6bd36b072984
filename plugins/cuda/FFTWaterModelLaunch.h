// Host-side launchers of the CUDA plug-in's kernels (FFTWaterModel.cu). Each one launches its
// kernel on the current device's default stream with 16 x 16 blocks covering its field and
// returns the launch's error code; the work itself runs asynchronously.
#ifndef WAVORA_CUDA_FFT_WATER_MODEL_LAUNCH_H
#define WAVORA_CUDA_FFT_WATER_MODEL_LAUNCH_H

#include <cuda_runtime_api.h>

namespace WavoraCUDAKernels {

// ProcessWater: evolves h0 ((ny + 1) x (nx + 1) complex) with the dispersion table omega
// (nx x ny) to 'time' into the half-complex spectra H, chopX and chopZ (ny rows of nx / 2 + 1
// complex values). sizeX and sizeY are the patch size.
cudaError_t LaunchProcessWater(const float* h0, const float* omega, float* H, float* chopX,
                               float* chopZ, float time, unsigned int nx, unsigned int ny,
                               float sizeX, float sizeY);

// flipSignsKernel over a width x height field.
cudaError_t LaunchFlipSigns(float* field, unsigned int width, unsigned int height);

// CreateTextures: the displacement and slope-foam texels (nx x ny, four floats each) and the foam
// field (nx x ny floats) from the three transformed fields.
cudaError_t LaunchCreateTextures(const float* H, const float* chopX, const float* chopZ,
                                 float* displacement, float* slopeFoam, float* foam,
                                 unsigned int nx, unsigned int ny, float twoCellsX,
                                 float twoCellsY, float chopScale);

} // namespace WavoraCUDAKernels

#endif
