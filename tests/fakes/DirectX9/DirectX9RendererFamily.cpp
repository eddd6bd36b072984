#include "DirectX9RendererFamily.h"

namespace {

FakeDirectX9Family::Counts counts = {0, 0, 0};

Wavora::ProjectedGrid* CreateGrid(bool breakingWaves, Wavora::UserShaderList* userShaders)
{
    ++counts.grids;
    return Wavora::GetBaseRendererFamily().CreateProjectedGrid(breakingWaves, userShaders);
}

Wavora::WakeManager* CreateWakeManager(double worldUnits,
                                       Wavora::ParticleSystemManager* particleSystems,
                                       Wavora::UserShaderList* userShaders)
{
    ++counts.wakeManagers;
    return Wavora::GetBaseRendererFamily().CreateWakeManager(worldUnits, particleSystems,
                                                             userShaders);
}

Wavora::WaterModel* CreateGerstner(Wavora::Environment* environment)
{
    return Wavora::GetBaseRendererFamily().CreateGerstnerWaterModel(environment);
}

Wavora::WaterModel* CreateFFT(Wavora::Environment* environment, Wavora::WaterModelType type)
{
    ++counts.fftModels;
    return Wavora::GetBaseRendererFamily().CreateFFTWaterModel(environment, type);
}

const Wavora::RendererFamily kFamily = {
    CreateGrid, CreateWakeManager, nullptr, CreateGerstner, CreateFFT, nullptr,
};

} // namespace

namespace Wavora {

const RendererFamily& GetDirectX9RendererFamily()
{
    return kFamily;
}

} // namespace Wavora

namespace FakeDirectX9Family {

Counts GetCounts()
{
    return counts;
}

} // namespace FakeDirectX9Family
