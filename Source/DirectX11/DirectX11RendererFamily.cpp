#include "DirectX11RendererFamily.h"

#include "FFTWaterModelDirectX11.h"
#include "GerstnerWaterModelDirectX11.h"
#include "OceanLightingModelDirectX11.h"
#include "ProjectedGridDirectX11.h"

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

const RendererFamily& GetDirectX11RendererFamily()
{
    return kDirectX11Family;
}

} // namespace Wavora
