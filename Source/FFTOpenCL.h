// Library-side back end for the OpenCL plug-in: an end-to-end, full-complex back end that forwards
// every operation to the plug-in's IFFTOpenCL object, turning failures into log lines and safe
// defaults. The plug-in has no Direct3D 11 path.
#ifndef WAVORA_FFT_OPENCL_H
#define WAVORA_FFT_OPENCL_H

#include "FFT.h"

namespace Wavora {

class DLLModule;
class ResourceLoader;

class FFTOpenCL : public FFT {
public:
    FFTOpenCL();
    // Ends the interface object (Cleanup, then its deleting destructor), then releases the OpenCL
    // module holder once.
    ~FFTOpenCL() override;

    bool Setup(unsigned int nx, unsigned int ny, int transformCount, Environment* environment,
               bool enableHeightReads) override;
    bool IsHalfComplex() override { return false; }
    const char* GetName() override;
    bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness, float depth,
                           float loopPeriod, bool h0Changed) override;
    bool UpdateOutputTextures() override;
    bool IsEndToEnd() override { return true; }
    float SampleHeight(float u, float v, bool interpolate) override;
    void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate) override;
    const SprayVector& GetSprays() override;
    // The Direct3D 11 overload keeps the base behaviour (true, nothing forwarded).
    using FFT::SetOutputTextures;
    bool SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam) override;
    bool SetOutputTextures(unsigned int displacement, unsigned int slopeFoam) override;
    bool D3D9DeviceLost() override;
    // Passes the Direct3D 9 device of the parameter block.
    bool D3D9DeviceReset() override;

    // Probes the OpenCL loader (which must export clCreateFromGLTexture) and the OpenCL FFT
    // library, then loads the plug-in "WavoraOpenCL" into the OpenCL holder.
    static bool LoadDLL(ResourceLoader* loader);
    // "disable-opencl", then the plug-in's "IsCompatibleOpenCL" export for the renderer value.
    static bool IsCompatible(int renderer);
    // The process-wide OpenCL module holder.
    static DLLModule& GetDLLModule();

    IFFTOpenCL* GetInterface() const { return iface; }
    const FFTSetupParameters& GetParameters() const { return parameters; }

protected:
    IFFTOpenCL* iface;
    FFTSetupParameters parameters;
};

} // namespace Wavora

#endif
