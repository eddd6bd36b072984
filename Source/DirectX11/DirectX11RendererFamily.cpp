#include "DirectX11RendererFamily.h"

#include "ProjectedGridDirectX11.h"

namespace Wavora {

namespace {

ProjectedGrid* CreateProjectedGridDirectX11(bool breakingWaves, UserShaderList*)
{
    return new ProjectedGridDirectX11(breakingWaves);
}

// The wake manager, spray manager, water models and lighting model of Direct3D 11 are not part of
// the library yet: their rows stay null.
const RendererFamily kDirectX11Family = {
    CreateProjectedGridDirectX11, nullptr, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

const RendererFamily& GetDirectX11RendererFamily()
{
    return kDirectX11Family;
}

} // namespace Wavora
