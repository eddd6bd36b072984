// The DirectCompute plug-in's implementation of IFFTComputeShader: the whole per-frame update of
// the FFT water model on Direct3D 11. Three compute shaders compiled at set-up from the resource
// "FFTWaterModel.hlsl" evolve H0 ("ProcessWater"), take the sign-corrected real parts of the
// batched inverse transform of D3DCSX ("FlipSigns") and write the Direct3D 11 renderer's two
// textures and the foam field through unordered-access views ("ComputeTextures"). Staging copies
// of the fields serve height reads and spray.
//
// The library ends the object with Cleanup and then returns its memory to the allocator it came
// from: no destructor runs, so Cleanup releases everything, host storage included.
#ifndef WAVORA_COMPUTESHADER_FFT_COMPUTE_SHADER_IMPL_H
#define WAVORA_COMPUTESHADER_FFT_COMPUTE_SHADER_IMPL_H

#include "PluginFrame.h"
#include "ShaderBuffer.h"

#include <d3d11.h>
#include <d3dcsx.h>

#include <cstddef>
#include <cstdint>

namespace Wavora {

class FFTComputeShaderImpl : public IFFTComputeShader {
public:
    FFTComputeShaderImpl();

    void Cleanup() override;
    bool IsCompatible(ID3D11Device* device) override;
    bool Setup(unsigned int nx, unsigned int ny, int transformCount, ResourceLoader* loader,
               const FFTSetupParameters* parameters) override;
    bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness, float depth,
                           float loopPeriod, bool h0Changed) override;
    bool UpdateOutputTextures() override;
    bool SetOutputTextures(D3D11TextureRecord* displacement,
                           D3D11TextureRecord* slopeFoam) override;
    float SampleHeight(float u, float v, bool interpolate) override;
    void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate) override;
    const SprayVector& GetSprays(bool parallel) override;

    // Compiles one entry point of "FFTWaterModel.hlsl" (target "cs_5_0") and creates its compute
    // shader; null on any failure, with the compiler's text sent to the debugger output.
    ID3D11ComputeShader* CompileShader(ResourceLoader* loader, const char* entryPoint);

    // The values of the 48-byte constant buffer bound at slot 0 of every dispatch; the offsets
    // are those "FFTWaterModel.hlsl" declares.
    struct Constants {
        float time;
        std::uint32_t nx;
        std::uint32_t ny;
        float depth;
        float sizeX;
        float sizeY;
        float twoCellsX;
        float twoCellsY;
        float choppiness;
        float dt;
        std::uint32_t reserved[2];
    };

    // How often the dispersion table has been uploaded since set-up.
    unsigned int GetDispersionUploads() const { return dispersionUploads; }
    bool HasPlanesStaging() const { return planesStaging != nullptr; }
    bool HasFoamStaging() const { return foamStaging != nullptr; }

protected:
    // Never called by the library (see the header comment); Cleanup does the work.
    ~FFTComputeShaderImpl() {}

private:
    // One dispatch over (ceil(nx / 16), ceil(ny / 16), 1) groups with these views bound; the
    // first four shader-resource and unordered-access slots are cleared afterwards.
    void Dispatch(ID3D11ComputeShader* shader, ID3D11ShaderResourceView* const* views,
                  unsigned int viewCount, ID3D11UnorderedAccessView* const* accessViews,
                  unsigned int accessCount);
    void Unbind();
    // A staging copy of a GPU-only buffer (same description, staging usage, CPU read), filled
    // with zeros so that reads before the first frame see a flat sea.
    ID3D11Buffer* CreateStaging(ShaderBuffer* source);
    bool WriteConstants();

    unsigned int nx;
    unsigned int ny;
    ID3D11Device* device;                // not owned
    ID3D11DeviceContext* deviceContext;  // the device's immediate context
    ID3DX11FFT* fft;
    ShaderBufferRaw* tempBuffers[D3DX11_FFT_MAX_TEMP_BUFFERS];
    ShaderBufferRaw* precomputeBuffers[D3DX11_FFT_MAX_PRECOMPUTE_BUFFERS];
    ShaderBufferComplex* h0Buffer;  // (ny + 1) * (nx + 1) complex values
    ShaderBufferRaw* spectra;       // three planes of nx * ny complex values: the transform input
    ShaderBufferRaw* transformed;   // the transform output
    ShaderBufferReal* planes;       // 3 * nx * ny: height, x and y displacement after the signs
    ShaderBufferReal* foamField;    // nx * ny
    ShaderBufferReal* omegaBuffer;  // nx * ny, CPU-writable: the dispersion table
    PluginFrame::DispersionTable omegaHost;  // with the cached depth and loop period
    ID3D11Buffer* constants;
    ID3D11Buffer* planesStaging;  // height reads or spray
    ID3D11Buffer* foamStaging;    // spray
    ID3D11ComputeShader* processWaterShader;
    ID3D11ComputeShader* flipSignsShader;
    ID3D11ComputeShader* computeTexturesShader;
    Constants mirror;
    ID3D11UnorderedAccessView* displacementUAV;  // from the renderer's records; not owned
    ID3D11UnorderedAccessView* slopeFoamUAV;
    float g;
    float sprayThreshold;
    float worldSizeX;
    float worldSizeY;
    bool enableHeightReads;
    bool enableSpray;
    unsigned int dispersionUploads;
    SprayVector sprays;
};

static_assert(sizeof(FFTComputeShaderImpl::Constants) == 48, "the constant buffer is 48 bytes");
static_assert(offsetof(FFTComputeShaderImpl::Constants, nx) == 4, "constant buffer layout");
static_assert(offsetof(FFTComputeShaderImpl::Constants, ny) == 8, "constant buffer layout");
static_assert(offsetof(FFTComputeShaderImpl::Constants, depth) == 12, "constant buffer layout");
static_assert(offsetof(FFTComputeShaderImpl::Constants, sizeX) == 16, "constant buffer layout");
static_assert(offsetof(FFTComputeShaderImpl::Constants, twoCellsX) == 24, "constant buffer layout");
static_assert(offsetof(FFTComputeShaderImpl::Constants, choppiness) == 32, "constant buffer layout");
static_assert(offsetof(FFTComputeShaderImpl::Constants, dt) == 36, "constant buffer layout");

} // namespace Wavora

#endif
