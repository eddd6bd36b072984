#include "DirectX11RendererFamily.h"

#include "FFTWaterModelDirectX11.h"
#include "GerstnerWaterModelDirectX11.h"
#include "OceanLightingModelDirectX11.h"
#include "ProjectedGridDirectX11.h"
#include "SprayManagerDirectX11.h"
#include "WakeManagerDirectX11.h"

namespace Wavora {

namespace {

ProjectedGrid* CreateProjectedGridDirectX11(bool breakingWaves, UserShaderList*)
{
    return new ProjectedGridDirectX11(breakingWaves);
}

WakeManager* CreateWakeManagerDirectX11(double worldUnits, ParticleSystemManager* particleSystems,
                                        UserShaderList*)
{
    return new WakeManagerDirectX11(worldUnits, particleSystems);
}

SprayManager* CreateSprayManagerDirectX11(Environment* environment, UserShaderList*)
{
    return new SprayManagerDirectX11(environment);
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
    CreateWakeManagerDirectX11,   // wake manager
    CreateSprayManagerDirectX11,  // spray manager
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
