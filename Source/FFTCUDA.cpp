#include "FFTCUDA.h"

#include "Allocator.h"
#include "Configuration.h"
#include "DLLModule.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFTPluginProxy.h"
#include "WavoraTypes.h"

namespace Wavora {

namespace {

// The CUDA plug-in's factory, kept by the last successful LoadDLL. It points into the module held
// by the CUDA holder and is cleared when that module is unloaded.
GetIFFTCUDAFunction g_cudaFactory = nullptr;

// The CUDA module holder, released once more at process exit (the module stays mapped, and so
// the factory stays valid, for proxies that the host ends in its own exit handlers).
struct CUDAHolder {
    DLLModule module;
    ~CUDAHolder() { module.ReleaseAtExit(); }
};

} // namespace

DLLModule& FFTCUDA::GetDLLModule()
{
    static CUDAHolder holder;
    return holder.module;
}

GetIFFTCUDAFunction FFTCUDA::GetFactory()
{
    return g_cudaFactory;
}

FFTCUDA::FFTCUDA() : iface(nullptr) {}

FFTCUDA::~FFTCUDA()
{
    // The interface object ends before its module may go; the factory goes with the module.
    DLLModule& holder = GetDLLModule();
    const bool held = holder.HasModule();
    PluginProxy::ReleaseInterface(iface, holder);
    if (held && !holder.HasModule()) g_cudaFactory = nullptr;
}

bool FFTCUDA::LoadDLL(ResourceLoader* loader)
{
    if (!loader) {
        DebugMessage("Null ResourceLoader passed in to FFTCUDA::LoadDLL.");
        return false;
    }

    const RuntimeLibraryNames& runtimes = GetRuntimeLibraryNames();
    if (!ProbeRuntimeLibrary(runtimes.cudaRuntime, nullptr, nullptr, nullptr)) {
        DebugMessage("(INFO) CUDA runtime DLL not found; FFTCUDA::LoadDLL fails.");
        return false;
    }
    std::string probeError;
    if (!ProbeRuntimeLibrary(runtimes.cudaFFT, nullptr, nullptr, &probeError)) {
        DebugMessage("(INFO) CUDA CUFFT DLL not found; FFTCUDA::LoadDLL fails.");
        DebugMessage(probeError.c_str());
        return false;
    }

    const std::string path = GetPluginPath(loader, "WavoraCUDA");
    DLLModule& holder = GetDLLModule();
    if (holder.Load(path.c_str())) {
        g_cudaFactory = holder.GetFunction<GetIFFTCUDAFunction>(WAVORA_EXPORT_GET_IFFT_CUDA);
        return true;
    }
    LogPluginLoadFailure("(INFO) Failed to load the WavoraCUDA dll.", holder.GetErrorText(), path);
    return false;
}

bool FFTCUDA::IsCompatible()
{
    bool disabled = false;
    Configuration::GetBoolValue("disable-cuda", disabled);
    if (disabled) {
        DebugMessage("(INFO) CUDA explicitly disabled via disable-cuda setting.");
        return false;
    }

    IsCompatibleCUDAFunction isCompatible =
        GetDLLModule().GetFunction<IsCompatibleCUDAFunction>(WAVORA_EXPORT_IS_COMPATIBLE_CUDA);
    if (!isCompatible) {
        DebugMessage("FFTCUDA::IsCompatible failed because no DLL interface was present.");
        return false;
    }
    if (isCompatible()) return true;
    DebugMessage("(INFO) CUDA compatibility test failed.");
    return false;
}

bool FFTCUDA::Setup(unsigned int sizeX, unsigned int sizeY, int count, Environment* env,
                    bool enableHeightReads)
{
    nx = sizeX;
    ny = sizeY;

    if (!env) {
        DebugMessage("Null environment passed in to FFTCUDA::Setup");
        return false;
    }

    if (!iface && g_cudaFactory) {
        iface = g_cudaFactory(GetCurrentAllocator());
        if (iface) DebugMessage("(INFO) FFTCUDA DLL successfully loaded.");
    }
    if (!iface) {
        DebugMessage("No valid DLL interface present in FFTCUDA::Setup");
        return false;
    }

    parameters = FFTSetupParameters();
    FillPatchParameters(env, enableHeightReads, parameters);
    bool enableMultiGPU = false;
    Configuration::GetBoolValue("fft-enable-multi-gpu", enableMultiGPU);
    parameters.enableMultiGPU = enableMultiGPU;

    if (!FillGraphicsParameters(env, true, parameters)) {
        DebugMessage("Invalid renderer present in FFTCUDA::Setup");
        return false;
    }

    return iface->Setup(sizeX, sizeY, count, env->GetResourceLoader(), &parameters);
}

const char* FFTCUDA::GetName()
{
    return "NVidia CUDA CUFFT";
}

bool FFTCUDA::TransformEndToEnd(const float* h0, float time, float dt, float choppiness,
                                float depth, float loopPeriod, bool h0Changed)
{
    return PluginProxy::Forward(
        iface != nullptr, "No DLL interface present in FFTCUDA::TransformEndToEnd",
        "IFFTCUDA::TransformEndToEnd failed.", [&] {
            return iface->TransformEndToEnd(h0, time, dt, choppiness, depth, loopPeriod, h0Changed);
        });
}

bool FFTCUDA::UpdateOutputTextures()
{
    return PluginProxy::UpdateOutputTextures(iface);
}

float FFTCUDA::SampleHeight(float u, float v, bool interpolate)
{
    return PluginProxy::SampleHeight(iface, u, v, interpolate);
}

void FFTCUDA::SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate)
{
    PluginProxy::SampleDisplacement(iface, u, v, dx, dy, interpolate);
}

const SprayVector& FFTCUDA::GetSprays()
{
    return PluginProxy::GetSprays(iface, environment);
}

bool FFTCUDA::SetOutputTextures(D3D11TextureRecord* displacement, D3D11TextureRecord* slopeFoam)
{
    ID3D11Texture2D* displacementTexture = displacement ? displacement->texture : nullptr;
    ID3D11Texture2D* slopeFoamTexture = slopeFoam ? slopeFoam->texture : nullptr;
    return PluginProxy::Forward(
        iface != nullptr, "No DLL interface present in FFTCUDA::SetOutputTextures for DX11.",
        "IFFTCUDA::SetOutputTextures failed for DX11.",
        [&] { return iface->SetOutputTextures(displacementTexture, slopeFoamTexture); });
}

bool FFTCUDA::SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam)
{
    return PluginProxy::Forward(iface != nullptr,
                                "No DLL interface present in FFTCUDA::SetOutputTextures for DX9.",
                                "IFFTCUDA::SetOutputTextures failed for DX9.",
                                [&] { return iface->SetOutputTextures(displacement, slopeFoam); });
}

bool FFTCUDA::SetOutputTextures(unsigned int displacement, unsigned int slopeFoam)
{
    return PluginProxy::Forward(iface != nullptr,
                                "No DLL interface present in FFTCUDA::SetOutputTextures for OpenGL",
                                "IFFTCUDA::SetOutputTextures failed for OpenGL.",
                                [&] { return iface->SetOutputTextures(displacement, slopeFoam); });
}

bool FFTCUDA::D3D9DeviceLost()
{
    return PluginProxy::Forward(
        iface != nullptr, "No DLL interface present in FFTCUDA::D3D9DeviceLost.",
        "IFFTCUDA::D3D9DeviceLost failed.", [&] { return iface->D3D9DeviceLost(); });
}

bool FFTCUDA::D3D9DeviceReset()
{
    return PluginProxy::Forward(iface != nullptr,
                                "No DLL interface present in FFTCUDA::D3D9DeviceReset.",
                                "IFFTCUDA::D3D9DeviceReset failed.",
                                [&] { return iface->D3D9DeviceReset(parameters.d3d9Device); });
}

} // namespace Wavora
