#include "DirectX11RendererFamily.h"

#include "ProjectedGridDirectX11.h"

namespace Wavora {

namespace {

ProjectedGrid* CreateProjectedGridDirectX11(bool breakingWaves, UserShaderList*)
{
    return new ProjectedGridDirectX11(breakingWaves);
}

const RendererFamily kDirectX11Family = {
    CreateProjectedGridDirectX11, // projected grid
    nullptr,                      // wake manager
    nullptr,                      // spray manager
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
