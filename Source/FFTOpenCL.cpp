#include "FFTOpenCL.h"

#include "Allocator.h"
#include "Configuration.h"
#include "DLLModule.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "WavoraTypes.h"

namespace Wavora {

DLLModule& FFTOpenCL::GetDLLModule()
{
    static ProcessModuleHolder holder;
    return holder.module;
}

FFTOpenCL::FFTOpenCL() : iface(nullptr) {}

FFTOpenCL::~FFTOpenCL()
{
    // The interface object ends before its module may go.
    if (iface) {
        iface->Cleanup();
        delete iface;
        iface = nullptr;
    }
    DLLModule& holder = GetDLLModule();
    if (holder.HasModule()) holder.Release();
}

bool FFTOpenCL::LoadDLL(ResourceLoader* loader)
{
    if (!loader) {
        DebugMessage("Null ResourceLoader passed into FFTOpenCL::LoadDLL.");
        return false;
    }

    const RuntimeLibraryNames& runtimes = GetRuntimeLibraryNames();
    bool hasGLSharing = false;
    if (!ProbeRuntimeLibrary(runtimes.openCL, "clCreateFromGLTexture", &hasGLSharing, nullptr)) {
        DebugMessage("(INFO) OpenCL library not found; FFTOpenCL::LoadDLL fails.");
        return false;
    }
    if (!hasGLSharing) {
        // clCreateFromGLTexture arrived with OpenCL 1.2.
        DebugMessage("(INFO) OpenCL 1.2 not present; FFTOpenCL::LoadDLL fails.");
        return false;
    }
    if (!ProbeRuntimeLibrary(runtimes.openCLFFT, nullptr, nullptr, nullptr)) {
        DebugMessage("(INFO) clAmdFft.Runtime library not found; FFTOpenCL::LoadDLL fails.");
        return false;
    }

    const std::string path = GetPluginPath(loader, "WavoraOpenCL");
    DLLModule& holder = GetDLLModule();
    if (holder.Load(path.c_str())) return true;
    LogPluginLoadFailure("(INFO) Failed to load the WavoraOpenCL dll.", holder.GetErrorText(),
                         path);
    return false;
}

bool FFTOpenCL::IsCompatible(int renderer)
{
    bool disabled = false;
    Configuration::GetBoolValue("disable-opencl", disabled);
    if (disabled) {
        DebugMessage("(INFO) OpenCL explicitly disabled with disable-opencl setting.");
        return false;
    }

    IsCompatibleOpenCLFunction isCompatible =
        GetDLLModule().GetFunction<IsCompatibleOpenCLFunction>(WAVORA_EXPORT_IS_COMPATIBLE_OPENCL);
    if (!isCompatible) {
        DebugMessage("No DLL interface present in FFTOpenCL::IsCompatible");
        return false;
    }
    return isCompatible(renderer);
}

bool FFTOpenCL::Setup(unsigned int sizeX, unsigned int sizeY, int count, Environment* env,
                      bool enableHeightReads)
{
    nx = sizeX;
    ny = sizeY;

    if (!env) {
        DebugMessage("Null environment passed into FFTOpenCL::Setup");
        return false;
    }

    if (!iface) {
        DLLModule& holder = GetDLLModule();
        if (holder.HasModule()) {
            GetIFFTOpenCLFunction factory =
                holder.GetFunction<GetIFFTOpenCLFunction>(WAVORA_EXPORT_GET_IFFT_OPENCL);
            if (factory) {
                iface = factory(GetCurrentAllocator());
                if (iface) DebugMessage("(INFO) WavoraOpenCL DLL successfully loaded.");
            }
        }
    }
    if (!iface) {
        DebugMessage("No DLL interface present in FFTOpenCL::Setup");
        return false;
    }

    // The plug-in has no multi-GPU path and no Direct3D 11 interop: those fields stay at their
    // cleared values.
    parameters = FFTSetupParameters();
    FillPatchParameters(env, enableHeightReads, parameters);

    // A Direct3D 11 renderer gets its API value but no device: the plug-in only accepts OpenGL.
    if (!FillGraphicsParameters(env, false, parameters)) {
        DebugMessage("Invalid renderer present in FFTOpenCL::Setup");
        return false;
    }

    if (iface->Setup(sizeX, sizeY, count, env->GetResourceLoader(), &parameters)) return true;
    DebugMessage("IFFTOpenCL::Setup failed.");
    return false;
}

const char* FFTOpenCL::GetName()
{
    return "OpenCL clAMDFFT";
}

bool FFTOpenCL::TransformEndToEnd(const float* h0, float time, float dt, float choppiness,
                                  float depth, float loopPeriod, bool h0Changed)
{
    if (!iface) {
        DebugMessage("No DLL interface present in FFTOpenCL::TransformEndToEnd");
        return false;
    }
    if (iface->TransformEndToEnd(h0, time, dt, choppiness, depth, loopPeriod, h0Changed)) return true;
    DebugMessage("IFFTOpenCL::TransformEndToEnd failed.");
    return false;
}

bool FFTOpenCL::UpdateOutputTextures()
{
    if (!iface) return false;
    return iface->UpdateOutputTextures();
}

float FFTOpenCL::SampleHeight(float u, float v, bool interpolate)
{
    if (!iface) return 0.0f;
    return iface->SampleHeight(u, v, interpolate);
}

void FFTOpenCL::SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate)
{
    if (!iface) {
        if (dx) *dx = 0.0f;
        if (dy) *dy = 0.0f;
        return;
    }
    iface->SampleDisplacement(u, v, dx, dy, interpolate);
}

const SprayVector& FFTOpenCL::GetSprays()
{
    static const SprayVector empty;
    if (iface && environment) return iface->GetSprays(environment->GetParallelLoops());
    return empty;
}

bool FFTOpenCL::SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam)
{
    if (!iface) {
        DebugMessage("No DLL interface present in FFTOpenCL::SetOutputTextures for DX9.");
        return false;
    }
    if (iface->SetOutputTextures(displacement, slopeFoam)) return true;
    DebugMessage("iFFTOpenCL::SetOutputTextures failed for DX9.");
    return false;
}

bool FFTOpenCL::SetOutputTextures(unsigned int displacement, unsigned int slopeFoam)
{
    if (!iface) {
        DebugMessage("No DLL interface present in FFTOpenCL::SetOutputTextures");
        return false;
    }
    if (iface->SetOutputTextures(displacement, slopeFoam)) return true;
    DebugMessage("IFFTOpenCL::SetOutputTextures failed.");
    return false;
}

bool FFTOpenCL::D3D9DeviceLost()
{
    if (!iface) {
        DebugMessage("No DLL interface present in FFTOpenCL::D3D9DeviceLost.");
        return false;
    }
    if (iface->D3D9DeviceLost()) return true;
    DebugMessage("IFFTOpenCL::D3D9DeviceLost failed.");
    return false;
}

bool FFTOpenCL::D3D9DeviceReset()
{
    if (!iface) {
        DebugMessage("No DLL interface present in FFTOpenCL::D3D9DeviceReset.");
        return false;
    }
    if (iface->D3D9DeviceReset(parameters.d3d9Device)) return true;
    DebugMessage("IFFTOpenCL::D3D9DeviceReset failed.");
    return false;
}

} // namespace Wavora
