#include "FFTOpenCL.h"

#include "Allocator.h"
#include "Configuration.h"
#include "DLLModule.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFTPluginProxy.h"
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
    PluginProxy::ReleaseInterface(iface, GetDLLModule());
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
        iface = PluginProxy::CreateInterface<GetIFFTOpenCLFunction>(
            GetDLLModule(), WAVORA_EXPORT_GET_IFFT_OPENCL,
            "(INFO) WavoraOpenCL DLL successfully loaded.");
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
    return PluginProxy::Forward(
        iface != nullptr, "No DLL interface present in FFTOpenCL::TransformEndToEnd",
        "IFFTOpenCL::TransformEndToEnd failed.", [&] {
            return iface->TransformEndToEnd(h0, time, dt, choppiness, depth, loopPeriod, h0Changed);
        });
}

bool FFTOpenCL::UpdateOutputTextures()
{
    return PluginProxy::UpdateOutputTextures(iface);
}

float FFTOpenCL::SampleHeight(float u, float v, bool interpolate)
{
    return PluginProxy::SampleHeight(iface, u, v, interpolate);
}

void FFTOpenCL::SampleDisplacement(float u, float v, float* dx, float* dy, bool interpolate)
{
    PluginProxy::SampleDisplacement(iface, u, v, dx, dy, interpolate);
}

const SprayVector& FFTOpenCL::GetSprays()
{
    return PluginProxy::GetSprays(iface, environment);
}

bool FFTOpenCL::SetOutputTextures(IDirect3DTexture9* displacement, IDirect3DTexture9* slopeFoam)
{
    return PluginProxy::Forward(iface != nullptr,
                                "No DLL interface present in FFTOpenCL::SetOutputTextures for DX9.",
                                "iFFTOpenCL::SetOutputTextures failed for DX9.",
                                [&] { return iface->SetOutputTextures(displacement, slopeFoam); });
}

bool FFTOpenCL::SetOutputTextures(unsigned int displacement, unsigned int slopeFoam)
{
    return PluginProxy::Forward(iface != nullptr,
                                "No DLL interface present in FFTOpenCL::SetOutputTextures",
                                "IFFTOpenCL::SetOutputTextures failed.",
                                [&] { return iface->SetOutputTextures(displacement, slopeFoam); });
}

bool FFTOpenCL::D3D9DeviceLost()
{
    return PluginProxy::Forward(
        iface != nullptr, "No DLL interface present in FFTOpenCL::D3D9DeviceLost.",
        "IFFTOpenCL::D3D9DeviceLost failed.", [&] { return iface->D3D9DeviceLost(); });
}

bool FFTOpenCL::D3D9DeviceReset()
{
    return PluginProxy::Forward(iface != nullptr,
                                "No DLL interface present in FFTOpenCL::D3D9DeviceReset.",
                                "IFFTOpenCL::D3D9DeviceReset failed.",
                                [&] { return iface->D3D9DeviceReset(parameters.d3d9Device); });
}

} // namespace Wavora
