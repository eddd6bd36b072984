#include "DirectX9RendererFamily.h"

#include "FFTWaterModelDirectX9.h"
#include "GerstnerWaterModelDirectX9.h"
#include "OceanLightingModelDirectX9.h"
#include "ProjectedGridDirectX9.h"
#include "SprayManagerDirectX9.h"
#include "WakeManagerDirectX9.h"

namespace Wavora {

namespace {

ProjectedGrid* CreateProjectedGridDirectX9(bool breakingWaves, UserShaderList*)
{
    return new ProjectedGridDirectX9(breakingWaves);
}

WakeManager* CreateWakeManagerDirectX9(double worldUnits, ParticleSystemManager* particleSystems,
                                       UserShaderList*)
{
    return new WakeManagerDirectX9(worldUnits, particleSystems);
}

SprayManager* CreateSprayManagerDirectX9(Environment* environment, UserShaderList*)
{
    return new SprayManagerDirectX9(environment);
}

WaterModel* CreateGerstnerWaterModelDirectX9(Environment* environment)
{
    return new GerstnerWaterModelDirectX9(environment);
}

WaterModel* CreateFFTWaterModelDirectX9(Environment* environment, WaterModelType type)
{
    return new FFTWaterModelDirectX9(environment, type);
}

OceanLightingModel* CreateOceanLightingModelDirectX9(Environment* environment)
{
    return new OceanLightingModelDirectX9(environment);
}

const RendererFamily kDirectX9Family = {
    CreateProjectedGridDirectX9, // projected grid
    CreateWakeManagerDirectX9,   // wake manager
    CreateSprayManagerDirectX9,  // spray manager
    CreateGerstnerWaterModelDirectX9, // Gerstner water model
    CreateFFTWaterModelDirectX9,      // FFT water model
    CreateOceanLightingModelDirectX9, // lighting model
};

} // namespace

const RendererFamily& GetDirectX9RendererFamily()
{
    return kDirectX9Family;
}

} // namespace Wavora
