// The abstract FFT back end of the FFT water model. It turns the model's spectra into height,
// displacement and slope fields in one of two modes:
//  - transform mode: the water model evolves the spectra on the CPU and asks for 2-D inverse
//    transforms (InverseTransform2D). FFTCPU and FFTIPP work this way.
//  - end-to-end mode (IsEndToEnd): the back end takes the initial spectrum H0 and does the whole
//    per-frame update itself on the GPU, writing the renderer's two output textures, and answers
//    height and displacement queries from copies it reads back. FFTCUDA, FFTOpenCL and
//    FFTComputeShader work this way.
//
// Array conventions shared by every back end:
//  - a spectrum array holds complex values as (real, imaginary) float pairs, row after row: ny rows
//    of nx values, or of nx / 2 + 1 values for half-complex back ends (IsHalfComplex);
//  - an output array holds ny rows of nx floats; sample (x, y) lies at x + nx * y;
//  - every output sample (x, y) is multiplied by (-1)^(x + y): the water model stores its spectrum
//    with the zero wave number at (nx / 2, ny / 2) and the sign pattern moves the result back to
//    the origin;
//  - transforms are unnormalised;
//  - patch coordinates (u, v) are a position divided by the patch size, in [0, 1).
//
// FFT::Create picks and constructs the back end; the water model calls Setup once, owns the back
// end and deletes it through the virtual destructor.
#ifndef WAVORA_FFT_H
#define WAVORA_FFT_H

#include "FFTPluginInterface.h"
#include "MemObject.h"

#include <cstdint>

namespace Wavora {

class Environment;

class FFT : public MemObject {
public:
    FFT();

    // Chooses and constructs the back end for a new FFT water model: the CPU FFT when
    // "fft-force-cpu" is set; otherwise (unless noGPGPU) CUDA, DirectCompute (Direct3D 11 only) and
    // OpenCL, then IPP, then the CPU FFT, each subject to its plug-in being loadable and
    // compatible. Null for a null environment or when the allocation fails.
    static FFT* Create(Environment* environment, bool noGPGPU);

    // Virtual operations, in this order.
    virtual ~FFT();
    // Prepares nx x ny transforms (nx samples per row, ny rows), transformCount per call.
    virtual bool Setup(unsigned int nx, unsigned int ny, int transformCount,
                       Environment* environment, bool enableHeightReads) = 0;
    // Transforms spectra[i] into outputs[i] for every i below count. Base: false.
    virtual bool InverseTransform2D(const float* const* spectra, float* const* outputs,
                                    unsigned int count);
    // Whether spectrum rows hold nx / 2 + 1 values instead of nx.
    virtual bool IsHalfComplex() = 0;
    // The back end's name, for the host's display.
    virtual const char* GetName() = 0;
    // End-to-end update from H0 ((ny + 1) rows of (nx + 1) complex values). h0Changed is true when
    // H0 differs from the last call (always on the first). Base: false.
    virtual bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness,
                                   float depth, float loopPeriod, bool h0Changed);
    // Writes the renderer's output textures from the last end-to-end update. Base: true.
    virtual bool UpdateOutputTextures();
    // Whether the back end works end to end. Base: false.
    virtual bool IsEndToEnd();
    // Height at patch coordinates (u, v) from the read-back copy. Base: 0.
    virtual float SampleHeight(float u, float v, bool interpolate);
    // Horizontal displacement at (u, v). Base: writes 0 to both outputs.
    virtual void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate);
    // Spray points of the last update. Base: an empty list, never a null reference.
    virtual const SprayVector& GetSprays();
    // Slopes at (u, v) by central differences of SampleHeight over one sample on either side,
    // wrapping around the patch. Shared by every back end; writes nothing for a null environment.
    virtual void GetSlope(float u, float v, float* slopeX, float* slopeY, Environment* environment,
                          bool interpolate);
    // The renderer's output textures. Base: true, nothing kept.
    virtual bool SetOutputTextures(D3D11TextureRecord* displacement, D3D11TextureRecord* slopeFoam);
    virtual bool SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam);
    // OpenGL texture names.
    virtual bool SetOutputTextures(unsigned int displacement, unsigned int slopeFoam);
    // Direct3D 9 device-loss notifications. Base: true.
    virtual bool D3D9DeviceLost();
    virtual bool D3D9DeviceReset();

    unsigned int GetNx() const { return nx; }
    unsigned int GetNy() const { return ny; }
    int GetTransformCount() const { return transformCount; }
    // The environment given to FFT::Create (not owned).
    Environment* GetEnvironment() const { return environment; }
    void SetEnvironment(Environment* env) { environment = env; }

    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

protected:
    // Fills the patch part of a plug-in parameter block from the configuration and the
    // environment: the patch sizes ("fft-grid-size-x", "fft-grid-size-y", preset 1024, divided by
    // the world-units scale as a float), the world units, the height-read flag, "fft-enable-spray"
    // (preset false) and "fft-spray-threshold" (preset 1.0). The environment must not be null.
    static void FillPatchParameters(Environment* environment, bool enableHeightReads,
                                    FFTSetupParameters& parameters);

    // Sets the graphics API of a plug-in parameter block from the environment's renderer:
    // renderers 0 to 3 FFT_OPENGL; 4 and 5 FFT_DIRECT3D9 with the device as d3d9Device; 6
    // FFT_DIRECT3D11, with the device as d3d11Device when passDirect3D11Device is set; 7
    // FFT_NO_API. False, with the block unchanged, for a renderer value above 7. The environment
    // must not be null.
    static bool FillGraphicsParameters(Environment* environment, bool passDirect3D11Device,
                                       FFTSetupParameters& parameters);

    std::uint32_t nx;        // samples per row, the fastest-varying index (patch x)
    std::uint32_t ny;        // number of rows (patch y)
    std::int32_t transformCount;  // transforms per call (stored by FFTCPU)
    bool slopeReady;         // the four slope constants below have been computed
    float invNx;             // 1 / nx: one sample in patch coordinates along x
    float invNy;             // 1 / ny
    float slopeDivisorX;     // 2 * Lx / nx: width of two samples along x in world units
    float slopeDivisorY;     // 2 * Ly / ny
    Environment* environment;  // set by FFT::Create; read by the proxies' GetSprays
};

} // namespace Wavora

#endif
