#include "FFTIPP.h"

#include "Allocator.h"
#include "Configuration.h"
#include "DLLModule.h"
#include "DebugMessage.h"
#include "Environment.h"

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
    if (iface) {
        iface->Cleanup();
        delete iface;
        iface = nullptr;
    }
    DLLModule& holder = GetDLLModule();
    if (holder.HasModule()) holder.Release();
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
        DLLModule& holder = GetDLLModule();
        if (holder.HasModule()) {
            GetIFFTIPPFunction factory =
                holder.GetFunction<GetIFFTIPPFunction>(WAVORA_EXPORT_GET_IFFT_IPP);
            if (factory) {
                iface = factory(GetCurrentAllocator());
                if (iface) DebugMessage("(INFO) WavoraIPP dll successfully loaded.");
            }
        }
    }

    if (!iface) {
        DebugMessage("No DLL interface present in FFTIPP::Setup");
        return false;
    }
    if (iface->Setup(sizeX, sizeY, count, env->GetResourceLoader())) return true;
    DebugMessage("IFFTIPP::Setup failed.");
    return false;
}

bool FFTIPP::InverseTransform2D(const float* const* spectra, float* const* outputs,
                                unsigned int count)
{
    if (!iface) {
        DebugMessage("No DLL interface present in FFTIPP::InverseTransform2D");
        return false;
    }
    if (iface->InverseTransform2D(spectra, outputs, count)) return true;
    DebugMessage("IFFTIPP::InverseTransform2D failed.");
    return false;
}

const char* FFTIPP::GetName()
{
    return "Intel Integrated Performance Primitives";
}

} // namespace Wavora
