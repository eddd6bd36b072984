#include "FFTIPP.h"

#include "Allocator.h"
#include "Configuration.h"
#include "DLLModule.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFTPluginProxy.h"

namespace Wavora {

DLLModule& FFTIPP::GetDLLModule()
{
    static ProcessModuleHolder holder;
    return holder.module;
}

FFTIPP::FFTIPP() : iface(nullptr) {}

FFTIPP::~FFTIPP()
{
    // The interface object ends before its module may go.
    PluginProxy::ReleaseInterface(iface, GetDLLModule());
}

bool FFTIPP::LoadDLL(ResourceLoader* loader)
{
    const std::string path = GetPluginPath(loader, "WavoraIPP");
    DLLModule& holder = GetDLLModule();
    if (holder.Load(path.c_str())) return true;
    LogPluginLoadFailure("(INFO) Failed to load the WavoraIPP dll.", holder.GetErrorText(), path);
    return false;
}

bool FFTIPP::IsCompatible()
{
    bool disabled = false;
    Configuration::GetBoolValue("disable-ipp", disabled);
    if (disabled) {
        DebugMessage("(INFO) FFTIPP explicitly disabled with disable-ipp setting.");
        return false;
    }
    return true;
}

bool FFTIPP::Setup(unsigned int sizeX, unsigned int sizeY, int count, Environment* env, bool)
{
    nx = sizeX;
    ny = sizeY;

    if (!env) {
        DebugMessage("Null environment passed into FFTIPP::Setup");
        return false;
    }
    // The water model's fallback reaches here without FFT::Create's compatibility test.
    if (!IsCompatible()) return false;

    if (!iface) {
        iface = PluginProxy::CreateInterface<GetIFFTIPPFunction>(
            GetDLLModule(), WAVORA_EXPORT_GET_IFFT_IPP,
            "(INFO) WavoraIPP dll successfully loaded.");
    }

    return PluginProxy::Forward(
        iface != nullptr, "No DLL interface present in FFTIPP::Setup", "IFFTIPP::Setup failed.",
        [&] { return iface->Setup(sizeX, sizeY, count, env->GetResourceLoader()); });
}

bool FFTIPP::InverseTransform2D(const float* const* spectra, float* const* outputs,
                                unsigned int count)
{
    return PluginProxy::Forward(iface != nullptr,
                                "No DLL interface present in FFTIPP::InverseTransform2D",
                                "IFFTIPP::InverseTransform2D failed.",
                                [&] { return iface->InverseTransform2D(spectra, outputs, count); });
}

const char* FFTIPP::GetName()
{
    return "Intel Integrated Performance Primitives";
}

} // namespace Wavora
