// Library-side back end for the CUDA plug-in: an end-to-end, half-complex back end that forwards
// every operation to the plug-in's IFFTCUDA object, turning failures into log lines and safe
// defaults.
#ifndef WAVORA_FFT_CUDA_H
#define WAVORA_FFT_CUDA_H

#include "FFT.h"

namespace Wavora {

class DLLModule;
class ResourceLoader;

class FFTCUDA : public FFT {
public:
    FFTCUDA();
    // Ends the interface object (Cleanup, then its deleting destructor), then releases the CUDA
    // module holder once.
    ~FFTCUDA() override;

    bool Setup(unsigned int nx, unsigned int ny, int transformCount, Environment* environment,
               bool enableHeightReads) override;
    bool IsHalfComplex() override { return true; }
    const char* GetName() override;
    bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness, float depth,
                           float loopPeriod, bool h0Changed) override;
    bool UpdateOutputTextures() override;
    bool IsEndToEnd() override { return true; }
    float SampleHeight(float u, float v, bool interpolate) override;
    void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate) override;
    const SprayVector& GetSprays() override;
    // Passes the texture of each record.
    bool SetOutputTextures(D3D11TextureRecord* displacement, D3D11TextureRecord* slopeFoam) override;
    bool SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam) override;
    bool SetOutputTextures(unsigned int displacement, unsigned int slopeFoam) override;
    bool D3D9DeviceLost() override;
    // Passes the Direct3D 9 device of the parameter block.
    bool D3D9DeviceReset() override;

    // Probes the CUDA runtime and cuFFT, then loads the plug-in "WavoraCUDA" into the CUDA holder
    // and keeps its "GetIFFTCUDA" export as the CUDA factory.
    static bool LoadDLL(ResourceLoader* loader);
    // "disable-cuda", then the plug-in's own "IsCompatible" export.
    static bool IsCompatible();
    // The process-wide CUDA module holder.
    static DLLModule& GetDLLModule();
    // The factory kept by the last successful LoadDLL (null once its module has been unloaded).
    static GetIFFTCUDAFunction GetFactory();

    IFFTCUDA* GetInterface() const { return iface; }
    const FFTSetupParameters& GetParameters() const { return parameters; }

protected:
    IFFTCUDA* iface;
    FFTSetupParameters parameters;
};

} // namespace Wavora

#endif
