// Library-side back end for the DirectCompute plug-in: an end-to-end, full-complex back end for
// the Direct3D 11 renderer that forwards to the plug-in's IFFTComputeShader object, turning
// failures into log lines and safe defaults.
//
// The plug-in module is held by a reference-counted holder like the other kinds, so that deleting
// one proxy never unloads the code of another proxy's live interface object.
#ifndef WAVORA_FFT_COMPUTE_SHADER_H
#define WAVORA_FFT_COMPUTE_SHADER_H

#include "FFT.h"

namespace Wavora {

class DLLModule;
class ResourceLoader;

class FFTComputeShader : public FFT {
public:
    // Direct3D feature level 11_0 (D3D_FEATURE_LEVEL_11_0), the level the back end requires.
    static const int kFeatureLevel11_0 = 0xb000;

    // Reads the feature level of a Direct3D 11 device (ID3D11Device::GetFeatureLevel). The core
    // has no Direct3D header, so the Direct3D 11 renderer installs this query; without one the
    // feature level is unknown and the compatibility test fails.
    typedef int (*FeatureLevelQuery)(ID3D11Device* device);
    static void SetFeatureLevelQuery(FeatureLevelQuery query);
    static FeatureLevelQuery GetFeatureLevelQuery();

    FFTComputeShader();
    // Ends the interface object (Cleanup, then the current Allocator's Free: the interface has no
    // destructor slot), then releases the DirectCompute module holder once.
    ~FFTComputeShader() override;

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
    // Passes the two records themselves. The Direct3D 9 and OpenGL overloads and the device
    // notifications keep the base behaviour (true, nothing forwarded).
    using FFT::SetOutputTextures;
    bool SetOutputTextures(D3D11TextureRecord* displacement, D3D11TextureRecord* slopeFoam) override;

    // Loads the plug-in "WavoraComputeShader" into the DirectCompute holder.
    static bool LoadDLL(ResourceLoader* loader);
    // A non-null device, "disable-compute-shader" unset and feature level 11_0 or above.
    static bool IsCompatible(ID3D11Device* device);
    // The process-wide DirectCompute module holder.
    static DLLModule& GetDLLModule();

    IFFTComputeShader* GetInterface() const { return iface; }

protected:
    IFFTComputeShader* iface;
};

} // namespace Wavora

#endif
