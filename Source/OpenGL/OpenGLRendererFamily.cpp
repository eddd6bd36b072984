#include "OpenGLRendererFamily.h"

#include "FFTWaterModelOpenGL.h"
#include "GerstnerWaterModelOpenGL.h"
#include "OceanLightingModelOpenGL.h"
#include "ProjectedGridOpenGL.h"
#include "SprayManagerOpenGL.h"
#include "WakeManagerOpenGL.h"

namespace Wavora {

namespace {

ProjectedGrid* CreateProjectedGridOpenGL(bool breakingWaves, UserShaderList* userShaders)
{
    if (userShaders) return new ProjectedGridOpenGL(breakingWaves, *userShaders);
    return new ProjectedGridOpenGL(breakingWaves, UserShaderList());
}

SprayManager* CreateSprayManagerOpenGL(Environment* environment, UserShaderList* userShaders)
{
    if (userShaders) return new SprayManagerOpenGL(environment, *userShaders);
    return new SprayManagerOpenGL(environment, UserShaderList());
}

WakeManager* CreateWakeManagerOpenGL(double worldUnits, ParticleSystemManager* particleSystems,
                                     UserShaderList* userShaders)
{
    if (userShaders) return new WakeManagerOpenGL(worldUnits, particleSystems, *userShaders);
    return new WakeManagerOpenGL(worldUnits, particleSystems, UserShaderList());
}

WaterModel* CreateGerstnerWaterModelOpenGL(Environment* environment)
{
    return new GerstnerWaterModelOpenGL(environment);
}

WaterModel* CreateFFTWaterModelOpenGL(Environment* environment, WaterModelType type)
{
    return new FFTWaterModelOpenGL(environment, type);
}

OceanLightingModel* CreateOceanLightingModelOpenGL(Environment* environment)
{
    return new OceanLightingModelOpenGL(environment);
}

const RendererFamily kOpenGLFamily = {
    CreateProjectedGridOpenGL,
    CreateWakeManagerOpenGL,
    CreateSprayManagerOpenGL,
    CreateGerstnerWaterModelOpenGL,
    CreateFFTWaterModelOpenGL,
    CreateOceanLightingModelOpenGL,
};

} // namespace

const RendererFamily& GetOpenGLRendererFamily()
{
    return kOpenGLFamily;
}

} // namespace Wavora
