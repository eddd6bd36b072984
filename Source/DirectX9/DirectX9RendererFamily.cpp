#include "DirectX9RendererFamily.h"

#include "ProjectedGridDirectX9.h"

namespace Wavora {

namespace {

ProjectedGrid* CreateProjectedGridDirectX9(bool breakingWaves, UserShaderList*)
{
    return new ProjectedGridDirectX9(breakingWaves);
}

const RendererFamily kDirectX9Family = {
    CreateProjectedGridDirectX9, // projected grid
    nullptr,                     // wake manager
    nullptr,                     // spray manager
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
