// The OpenCL plug-in's implementation of IFFTOpenCL: the whole per-frame update of the FFT water
// model on an OpenCL device. It evolves H0 ("ProcessWater"), runs the batched backward transform
// of the transform library, takes the sign-corrected real parts (the embedded "flipSigns") and
// writes the renderer's two textures and the foam field ("CreateTextures"), keeping host copies
// for height reads and spray. Only one object per process can be set up.
#ifndef WAVORA_OPENCL_FFT_OPENCL_IMPL_H
#define WAVORA_OPENCL_FFT_OPENCL_IMPL_H

#include "ClAmdFft.h"
#include "OpenCLGLTextures.h"
#include "PluginFrame.h"

namespace Wavora {

class FFTOpenCLImpl : public IFFTOpenCL {
public:
    FFTOpenCLImpl();
    // Releases whatever Cleanup has not, then the spray vector's storage.
    ~FFTOpenCLImpl() override;

    void Cleanup() override;
    bool Setup(unsigned int nx, unsigned int ny, int transformCount, ResourceLoader* loader,
               const FFTSetupParameters* parameters) override;
    bool TransformEndToEnd(const float* h0, float time, float dt, float choppiness, float depth,
                           float loopPeriod, bool h0Changed) override;
    bool UpdateOutputTextures() override;
    bool SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam) override;
    bool SetOutputTextures(unsigned int displacement, unsigned int slopeFoam) override;
    bool D3D9DeviceLost() override;
    bool D3D9DeviceReset(IDirect3DDevice9* device) override;
    float SampleHeight(float u, float v, bool interpolate) override;
    void SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate) override;
    const SprayVector& GetSprays(bool parallel) override;

    // The process-wide platform claim: how many objects hold the OpenCL platform.
    static int GetPlatformClaim();

private:
    bool CreateContext(const FFTSetupParameters& parameters);
    bool CreateBuffers();
    bool CreatePlan();
    bool BuildFlipSigns();
    bool BuildWaterKernels(ResourceLoader* loader);
    cl_program BuildProgram(const char* source, std::size_t length, bool logFailure);
    bool AcquireImages();
    bool ReleaseImages();

    unsigned int nx;
    unsigned int ny;
    float Lx;
    float Ly;
    float* hostPlanes;  // 3 * nx * ny: height, x and y displacement (height reads or spray)
    PluginFrame::DispersionTable omegaHost;  // with the cached depth and loop period
    float* hostFoam;    // nx * ny, previous frame's foam (spray)
    float g;
    float sprayThreshold;
    bool keepCopies;
    bool enableSpray;
    cl_context context;
    cl_command_queue queue;
    cl_mem spectra;
    cl_mem planes;
    cl_mem h0Buffer;
    cl_mem omegaBuffer;
    cl_mem foamBuffer;
    GLTextureImage displacementImage;
    GLTextureImage slopeFoamImage;
    cl_mem tmpBuffer;
    clAmdFftPlanHandle fftPlan;
    cl_kernel flipKernel;
    cl_kernel processWaterKernel;
    cl_kernel createTexturesKernel;
    bool useD3D9;
    SprayVector sprays;

    cl_platform_id platform;
    cl_device_id device;
    bool claimed;        // this object holds the platform claim
    bool fftSetUp;       // this object set the transform library up
    bool planCreated;
    bool glSharing;      // the platform shares textures with OpenGL
};

} // namespace Wavora

#endif
