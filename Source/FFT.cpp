#include "FFT.h"

#include <cmath>

#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFTCPU.h"
#include "FFTCUDA.h"
#include "FFTComputeShader.h"
#include "FFTIPP.h"
#include "FFTOpenCL.h"
#include "WavoraTypes.h"

namespace Wavora {

FFT::FFT()
    : nx(0),
      ny(0),
      transformCount(0),
      slopeReady(false),
      invNx(0.0f),
      invNy(0.0f),
      slopeDivisorX(0.0f),
      slopeDivisorY(0.0f),
      environment(nullptr)
{
}

FFT::~FFT() {}

FFT* FFT::Create(Environment* env, bool noGPGPU)
{
    if (!env) {
        DebugMessage("Null environment received in FFT::Create");
        return nullptr;
    }

    FFT* fft = nullptr;
    bool forceCPU = false;
    Configuration::GetBoolValue("fft-force-cpu", forceCPU);

    if (forceCPU) {
        DebugMessage("(INFO) CPU-based FFT forced by fft-force-cpu setting.");
        fft = new FFTCPU();
    } else {
        ResourceLoader* loader = env->GetResourceLoader();
        bool chosen = false;

        // Each kind is loaded before its compatibility test, so a kind that the configuration
        // disables is still loaded (and counted) before it is passed over.
        if (!noGPGPU) {
            if (FFTCUDA::LoadDLL(loader) && FFTCUDA::IsCompatible()) {
                DebugMessage("(INFO) Using FFTCUDA.");
                fft = new FFTCUDA();
                chosen = true;
            } else if (env->GetRenderer() == DIRECT3D11 && FFTComputeShader::LoadDLL(loader) &&
                       FFTComputeShader::IsCompatible(static_cast<ID3D11Device*>(env->GetDevice()))) {
                DebugMessage("(INFO) Using FFTComputeShader.");
                fft = new FFTComputeShader();
                chosen = true;
            } else if (FFTOpenCL::LoadDLL(loader) &&
                       FFTOpenCL::IsCompatible(static_cast<int>(env->GetRenderer()))) {
                DebugMessage("(INFO) Using FFTOpenCL.");
                fft = new FFTOpenCL();
                chosen = true;
            }
        }

        if (!chosen) {
            if (FFTIPP::LoadDLL(loader) && FFTIPP::IsCompatible()) {
                DebugMessage("(INFO) Using FFTIPP.");
                fft = new FFTIPP();
            } else {
                DebugMessage("Using FFTCPU, which really shouldn't happen. Did you move Wavora's FFT "
                             "DLL's out of your resources folder?");
                fft = new FFTCPU();
            }
        }
    }

    if (!fft) {
        DebugMessage("No FFT implementation could be created!");
        return nullptr;
    }

    fft->environment = env;
    return fft;
}

bool FFT::InverseTransform2D(const float* const*, float* const*, unsigned int)
{
    return false;
}

bool FFT::TransformEndToEnd(const float*, float, float, float, float, float, bool)
{
    return false;
}

bool FFT::UpdateOutputTextures()
{
    return true;
}

bool FFT::IsEndToEnd()
{
    return false;
}

float FFT::SampleHeight(float, float, bool)
{
    return 0.0f;
}

void FFT::SampleDisplacement(float, float, float* dx, float* dy, bool)
{
    if (dx) *dx = 0.0f;
    if (dy) *dy = 0.0f;
}

const SprayVector& FFT::GetSprays()
{
    static const SprayVector empty;
    return empty;
}

void FFT::GetSlope(float u, float v, float* slopeX, float* slopeY, Environment* env,
                   bool interpolate)
{
    if (!env) return;

    if (nx == 0 || ny == 0) {
        // Not set up: there is no grid to difference over.
        if (slopeX) *slopeX = 0.0f;
        if (slopeY) *slopeY = 0.0f;
        return;
    }

    if (!slopeReady) {
        // Computed once for the life of the back end.
        float sizeX = 1024.0f;
        float sizeY = 1024.0f;
        // Sizes that are not positive were logged by the water model; both use the preset then.
        Configuration::GetPositiveFloatValue("fft-grid-size-x", sizeX, false);
        Configuration::GetPositiveFloatValue("fft-grid-size-y", sizeY, false);
        const float worldUnits = static_cast<float>(env->GetWorldUnits());
        sizeX /= worldUnits;
        sizeY /= worldUnits;

        invNx = 1.0f / static_cast<float>(nx);
        invNy = 1.0f / static_cast<float>(ny);
        slopeDivisorX = 2.0f * sizeX / static_cast<float>(nx);
        slopeDivisorY = 2.0f * sizeY / static_cast<float>(ny);
        slopeReady = true;
    }

    // One sample on either side, wrapped around the periodic patch. Patch coordinates lie in
    // [0, 1): a neighbour at exactly 1 is the sample at 0, as for every other column.
    float xm = u - invNx;
    if (xm < 0.0f) xm += 1.0f;
    float xp = u + invNx;
    if (xp >= 1.0f) xp -= 1.0f;
    float ym = v - invNy;
    if (ym < 0.0f) ym += 1.0f;
    float yp = v + invNy;
    if (yp >= 1.0f) yp -= 1.0f;

    const float sx = (SampleHeight(xp, v, interpolate) - SampleHeight(xm, v, interpolate)) /
                     slopeDivisorX;
    const float sy = (SampleHeight(u, yp, interpolate) - SampleHeight(u, ym, interpolate)) /
                     slopeDivisorY;
    if (slopeX) *slopeX = sx;
    if (slopeY) *slopeY = sy;
}

bool FFT::SetOutputTextures(D3D11TextureRecord*, D3D11TextureRecord*)
{
    return true;
}

bool FFT::SetOutputTextures(IDirect3DTexture9*, IDirect3DTexture9*)
{
    return true;
}

bool FFT::SetOutputTextures(unsigned int, unsigned int)
{
    return true;
}

bool FFT::D3D9DeviceLost()
{
    return true;
}

bool FFT::D3D9DeviceReset()
{
    return true;
}

void FFT::FillPatchParameters(Environment* env, bool enableHeightReads,
                              FFTSetupParameters& parameters)
{
    const float worldUnits = static_cast<float>(env->GetWorldUnits());
    float sizeX = 1024.0f;
    float sizeY = 1024.0f;
    // Sizes that are not positive were logged by the water model; both use the preset then.
    Configuration::GetPositiveFloatValue("fft-grid-size-x", sizeX, false);
    Configuration::GetPositiveFloatValue("fft-grid-size-y", sizeY, false);
    bool enableSpray = false;
    Configuration::GetBoolValue("fft-enable-spray", enableSpray);
    float sprayThreshold = 1.0f;
    Configuration::GetFloatValue("fft-spray-threshold", sprayThreshold);

    parameters.worldSizeX = sizeX / worldUnits;
    parameters.worldSizeY = sizeY / worldUnits;
    parameters.worldUnits = worldUnits;
    parameters.enableHeightReads = enableHeightReads;
    parameters.enableSpray = enableSpray;
    parameters.sprayThreshold = sprayThreshold;
}

bool FFT::FillGraphicsParameters(Environment* env, bool passDirect3D11Device,
                                 FFTSetupParameters& parameters)
{
    const int renderer = static_cast<int>(env->GetRenderer());
    if (renderer > static_cast<int>(NO_RENDERER)) return false;

    if (renderer == static_cast<int>(NO_RENDERER)) {
        parameters.graphicsAPI = FFT_NO_API;
    } else if (renderer == static_cast<int>(DIRECT3D11)) {
        parameters.graphicsAPI = FFT_DIRECT3D11;
        if (passDirect3D11Device) {
            parameters.d3d11Device = static_cast<ID3D11Device*>(env->GetDevice());
        }
    } else if (renderer >= static_cast<int>(DIRECT3D9)) {
        parameters.graphicsAPI = FFT_DIRECT3D9;
        parameters.d3d9Device = static_cast<IDirect3DDevice9*>(env->GetDevice());
    } else {
        parameters.graphicsAPI = FFT_OPENGL;
    }
    return true;
}

} // namespace Wavora
