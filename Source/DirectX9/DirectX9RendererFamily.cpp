#include "DirectX9RendererFamily.h"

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

const RendererFamily kDirectX9Family = {
    CreateProjectedGridDirectX9, // projected grid
    CreateWakeManagerDirectX9,   // wake manager
    CreateSprayManagerDirectX9,  // spray manager
    nullptr,                     // Gerstner water model
    nullptr,                     // FFT water model
    nullptr,                     // lighting model
};

} // namespace

const RendererFamily& GetDirectX9RendererFamily()
{
    return kDirectX9Family;
}

} // namespace Wavora
