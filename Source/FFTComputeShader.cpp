#include "FFTComputeShader.h"

#include "Allocator.h"
#include "Configuration.h"
#include "DLLModule.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFTPluginProxy.h"

namespace Wavora {

namespace {

FFTComputeShader::FeatureLevelQuery g_featureLevelQuery = nullptr;

} // namespace

void FFTComputeShader::SetFeatureLevelQuery(FeatureLevelQuery query)
{
    g_featureLevelQuery = query;
}

FFTComputeShader::FeatureLevelQuery FFTComputeShader::GetFeatureLevelQuery()
{
    return g_featureLevelQuery;
}

DLLModule& FFTComputeShader::GetDLLModule()
{
    // A counted holder like those of the other kinds, so that one proxy's destruction cannot
    // unload the module under another proxy.
    static ProcessModuleHolder holder;
    return holder.module;
}

FFTComputeShader::FFTComputeShader() : iface(nullptr) {}

FFTComputeShader::~FFTComputeShader()
{
    // The interface has no destructor slot: Cleanup releases what it holds and the memory goes
    // back to the allocator it came from. It ends before its module may go.
    if (iface) {
        iface->Cleanup();
        GetCurrentAllocator()->Free(iface);
        iface = nullptr;
    }
    DLLModule& holder = GetDLLModule();
    if (holder.HasModule()) holder.Release();
}

bool FFTComputeShader::LoadDLL(ResourceLoader* loader)
{
    const std::string path = GetPluginPath(loader, "WavoraComputeShader");
    DLLModule& holder = GetDLLModule();
    if (holder.Load(path.c_str())) return true;
    LogPluginLoadFailure("(INFO) Failed to load the WavoraComputeShader dll.",
                         holder.GetErrorText(), path);
    return false;
}

bool FFTComputeShader::IsCompatible(ID3D11Device* device)
{
    if (!device) {
        DebugMessage("Null device passed to FFTComputeShader::IsCompatible");
        return false;
    }
    bool disabled = false;
    Configuration::GetBoolValue("disable-compute-shader", disabled);
    if (disabled) {
        DebugMessage("(INFO) Compute shader explicitly disabled with disable-compute-shader.");
        return false;
    }
    const int featureLevel = g_featureLevelQuery ? g_featureLevelQuery(device) : 0;
    if (featureLevel < kFeatureLevel11_0) {
        DebugMessage("(INFO) Compatibility test for compute shader failed.");
        return false;
    }
    return true;
}

bool FFTComputeShader::Setup(unsigned int sizeX, unsigned int sizeY, int count, Environment* env,
                             bool enableHeightReads)
{
    nx = sizeX;
    ny = sizeY;

    if (!env) {
        DebugMessage("Null environment passed to FFTComputeShader::Setup");
        return false;
    }

    if (!iface) {
        iface = PluginProxy::CreateInterface<GetIFFTComputeShaderFunction>(
            GetDLLModule(), WAVORA_EXPORT_GET_IFFT_COMPUTE_SHADER,
            "(INFO) Compute Shader DLL loaded.");
    }
    if (!iface) {
        DebugMessage("No IFFTComputeShader present in FFTComputeShader::Setup");
        return false;
    }

    FFTSetupParameters parameters;
    FillPatchParameters(env, enableHeightReads, parameters);
    parameters.graphicsAPI = FFT_DIRECT3D11;
    parameters.d3d11Device = static_cast<ID3D11Device*>(env->GetDevice());

    const bool ok = iface->Setup(sizeX, sizeY, count, env->GetResourceLoader(), &parameters);
    if (!ok) DebugMessage("IFFTComputeShader::Setup failed.");
    return ok;
}

const char* FFTComputeShader::GetName()
{
    return "DirectX11 Compute Shader";
}

bool FFTComputeShader::TransformEndToEnd(const float* h0, float time, float dt, float choppiness,
                                         float depth, float loopPeriod, bool h0Changed)
{
    return PluginProxy::Forward(
        iface != nullptr, "No IFFTComputeShader present in FFTComputeShader::TransformEndtoEnd",
        "IFFTComputeShader::TransformEndToEnd failed.", [&] {
            return iface->TransformEndToEnd(h0, time, dt, choppiness, depth, loopPeriod, h0Changed);
        });
}

bool FFTComputeShader::UpdateOutputTextures()
{
    return PluginProxy::UpdateOutputTextures(iface);
}

float FFTComputeShader::SampleHeight(float u, float v, bool interpolate)
{
    return PluginProxy::SampleHeight(iface, u, v, interpolate);
}

void FFTComputeShader::SampleDisplacement(float u, float v, float* dx, float* dy,
                                          bool interpolate)
{
    PluginProxy::SampleDisplacement(iface, u, v, dx, dy, interpolate);
}

const SprayVector& FFTComputeShader::GetSprays()
{
    return PluginProxy::GetSprays(iface, environment);
}

bool FFTComputeShader::SetOutputTextures(D3D11TextureRecord* displacement,
                                         D3D11TextureRecord* slopeFoam)
{
    return PluginProxy::Forward(
        iface != nullptr, "No IFFTComputeShader present in FFTComputeShader::SetOutputTextures.",
        "IFFTComputeShader::SetOutputTextures failed.",
        [&] { return iface->SetOutputTextures(displacement, slopeFoam); });
}

} // namespace Wavora
