#include "DirectX11RendererFamily.h"

#include "FFTWaterModelDirectX11.h"
#include "GerstnerWaterModelDirectX11.h"
#include "OceanLightingModelDirectX11.h"
#include "ProjectedGridDirectX11.h"
#include "FFTComputeShader.h"

namespace Wavora {

namespace {

ProjectedGrid* CreateProjectedGridDirectX11(bool breakingWaves, UserShaderList*)
{
    return new ProjectedGridDirectX11(breakingWaves);
}

WaterModel* CreateGerstnerWaterModelDirectX11(Environment* environment)
{
    return new GerstnerWaterModelDirectX11(environment);
}

WaterModel* CreateFFTWaterModelDirectX11(Environment* environment, WaterModelType type)
{
    return new FFTWaterModelDirectX11(environment, type);
}

OceanLightingModel* CreateOceanLightingModelDirectX11(Environment* environment)
{
    return new OceanLightingModelDirectX11(environment);
}

const RendererFamily kDirectX11Family = {
    CreateProjectedGridDirectX11, // projected grid
    nullptr,                      // wake manager
    nullptr,                      // spray manager
    CreateGerstnerWaterModelDirectX11, // Gerstner water model
    CreateFFTWaterModelDirectX11,      // FFT water model
    CreateOceanLightingModelDirectX11, // lighting model
};

} // namespace

// The device's feature level, for the DirectCompute back end's compatibility test (the core has no
// Direct3D header to read it with).
static int ReadFeatureLevel(ID3D11Device* device)
{
    return device ? static_cast<int>(device->GetFeatureLevel()) : 0;
}

const RendererFamily& GetDirectX11RendererFamily()
{
    // Whoever takes this table gets Direct3D 11 oceans; FFT::Create may then choose DirectCompute.
    FFTComputeShader::SetFeatureLevelQuery(&ReadFeatureLevel);
    return kDirectX11Family;
}

} // namespace Wavora
