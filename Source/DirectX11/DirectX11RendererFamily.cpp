#include "DirectX11RendererFamily.h"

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

const RendererFamily kDirectX11Family = {
    CreateProjectedGridDirectX11, // projected grid
    CreateWakeManagerDirectX11,   // wake manager
    CreateSprayManagerDirectX11,  // spray manager
    nullptr,                      // Gerstner water model
    nullptr,                      // FFT water model
    nullptr,                      // lighting model
};

} // namespace

const RendererFamily& GetDirectX11RendererFamily()
{
    return kDirectX11Family;
}

} // namespace Wavora
