// The CUDA plug-in's implementation of IFFTCUDA: each frame it evolves the spectrum on the GPU,
// runs three complex-to-real inverse transforms with cuFFT (height, x and y displacement), corrects
// their signs and fills the renderer's two output textures through graphics interop. Host copies of
// the results, one frame old, serve height queries and spray collection.
//
// Direct3D 9 and 11 interop is compiled where the Direct3D headers and CUDA's Direct3D interop
// headers exist (WAVORA_CUDA_D3D_INTEROP); elsewhere those paths fail.
#ifndef WAVORA_CUDA_FFT_CUDA_IMPL_H
#define WAVORA_CUDA_FFT_CUDA_IMPL_H

#include "PluginFrame.h"

#include <cuda_runtime_api.h>
#include <cufft.h>

struct cudaGraphicsResource;

namespace Wavora {

class FFTCUDAImpl : public IFFTCUDA {
public:
    FFTCUDAImpl();
    ~FFTCUDAImpl() override;

    void Cleanup() override;
    bool Setup(unsigned int nx, unsigned int ny, int transformCount, ResourceLoader* loader,
               const FFTSetupParameters* parameters) override;
    bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness, float depth,
                           float loopPeriod, bool h0Changed) override;
    bool SetOutputTextures(ID3D11Texture2D* displacement, ID3D11Texture2D* slopeFoam) override;
    bool SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam) override;
    bool SetOutputTextures(unsigned int displacement, unsigned int slopeFoam) override;
    bool UpdateOutputTextures() override;
    bool D3D9DeviceLost() override;
    bool D3D9DeviceReset(IDirect3DDevice9* device) override;
    float SampleHeight(float u, float v, bool interpolate) override;
    void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate) override;
    const SprayVector& GetSprays(bool parallel) override;

    // The process-wide device counter: the device the next set-up takes.
    static int GetDeviceCounter();

private:
    FFTCUDAImpl(const FFTCUDAImpl&);
    FFTCUDAImpl& operator=(const FFTCUDAImpl&);

    bool AllocateBuffers();
    bool FreeBuffers();
    bool UpdateTexturesGL();
    bool UpdateTexturesD3D();
    // Releases the OpenGL pixel buffers and their registrations.
    void ReleasePixelBuffers();
    // Waits for the copies into the host arrays started by the last TransformEndToEnd.
    void WaitForCopies();

    unsigned int nx, ny;
    cufftHandle planA, planB, planC;
    bool planAValid, planBValid, planCValid;
    float* spectrumH;
    float* spectrumX;
    float* spectrumZ;
    float* h0;
    float* spectrumXOnB;
    float* spectrumZOnC;
    float* fieldH;
    float* fieldX;
    float* fieldZ;
    float* omega;
    float* foam;
    float* stagingDisplacement;
    float* stagingSlopeFoam;
    PluginFrame::DispersionTable omegaHost;
    float* copyH;
    float* copyX;
    float* copyZ;
    float* copyFoam;
    cudaGraphicsResource* resourceDisplacement;
    cudaGraphicsResource* resourceSlopeFoam;
    unsigned int dims[2];
    float twoCells[2];
    float sizes[2];
    float choppiness;
    unsigned int glDisplacementTexture, glSlopeFoamTexture;
    unsigned int pboDisplacement, pboSlopeFoam;
    int graphicsAPI;
    float g, sprayThreshold;
    bool enableHeightReads, enableSpray, enableMultiGPU;
    bool copiesValid;
    bool frameComputed;
    SprayVector sprays;
    int deviceA, deviceB, deviceC;

    // Set by AllocateBuffers: fresh device buffers hold no H0 yet, so the next frame uploads the
    // H0 it is given even when the caller says it did not change (after a device reset).
    bool h0NeedsUpload;
    // Whether AllocateBuffers took a device from the counter (Cleanup gives it back).
    bool countedDevice;
    // Events recorded after the copies into the host arrays, one per device in use.
    cudaEvent_t copiesDone[3];
    bool copiesPending;
};

} // namespace Wavora

#endif
