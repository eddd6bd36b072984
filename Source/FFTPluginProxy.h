// The forwarding shared by the four plug-in proxies (FFTCUDA, FFTOpenCL, FFTComputeShader,
// FFTIPP): making and ending the plug-in's interface object, and passing calls on to it with the
// proxy's texts when the interface is missing or the call fails. The plug-in interfaces have no
// common base, so the helpers are templates over the interface type.
#ifndef WAVORA_FFT_PLUGIN_PROXY_H
#define WAVORA_FFT_PLUGIN_PROXY_H

#include <type_traits>

#include "Allocator.h"
#include "DLLModule.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFTPluginInterface.h"

namespace Wavora {
namespace PluginProxy {

// The interface object made by the module's factory export, or null when the module is not loaded,
// lacks the export or the factory fails. loadedMessage is logged when an object is made.
template <class Factory, class Interface = typename std::remove_pointer<
                             typename std::invoke_result<Factory, Allocator*>::type>::type>
Interface* CreateInterface(DLLModule& holder, const char* exportName, const char* loadedMessage)
{
    if (!holder.HasModule()) return nullptr;
    Factory factory = holder.GetFunction<Factory>(exportName);
    if (!factory) return nullptr;
    Interface* iface = factory(GetCurrentAllocator());
    if (iface) DebugMessage(loadedMessage);
    return iface;
}

// Ends the interface object (Cleanup, then delete) before the proxy's reference to its module goes.
template <class Interface>
void ReleaseInterface(Interface*& iface, DLLModule& holder)
{
    if (iface) {
        iface->Cleanup();
        delete iface;
        iface = nullptr;
    }
    if (holder.HasModule()) holder.Release();
}

// A call with a success result: without an interface logs missing and fails; a failing call logs
// failed.
template <class Call>
bool Forward(bool hasInterface, const char* missing, const char* failed, Call call)
{
    if (!hasInterface) {
        DebugMessage(missing);
        return false;
    }
    if (call()) return true;
    DebugMessage(failed);
    return false;
}

// The queries: without an interface, no update, height 0, displacement 0 and no sprays.
template <class Interface>
bool UpdateOutputTextures(Interface* iface)
{
    return iface ? iface->UpdateOutputTextures() : false;
}

template <class Interface>
float SampleHeight(Interface* iface, float u, float v, bool interpolate)
{
    return iface ? iface->SampleHeight(u, v, interpolate) : 0.0f;
}

template <class Interface>
void SampleDisplacement(Interface* iface, float u, float v, float* dx, float* dy, bool interpolate)
{
    if (!iface) {
        if (dx) *dx = 0.0f;
        if (dy) *dy = 0.0f;
        return;
    }
    iface->SampleDisplacement(u, v, dx, dy, interpolate);
}

template <class Interface>
const SprayVector& GetSprays(Interface* iface, Environment* environment)
{
    static const SprayVector empty;
    if (iface && environment) return iface->GetSprays(environment->GetParallelLoops());
    return empty;
}

} // namespace PluginProxy
} // namespace Wavora

#endif
