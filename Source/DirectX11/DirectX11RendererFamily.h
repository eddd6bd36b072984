// The Direct3D 11 renderer family: the factories Ocean::Create uses for the renderer DIRECT3D11.
// RendererFamily.cpp installs this table at start-up.
#ifndef WAVORA_DIRECTX11_RENDERER_FAMILY_H
#define WAVORA_DIRECTX11_RENDERER_FAMILY_H

#include "RendererFamily.h"

namespace Wavora {

// The Direct3D 11 family's table. A row whose class is not part of the library yet is null, and an
// ocean on DIRECT3D11 then reports that component as missing.
const RendererFamily& GetDirectX11RendererFamily();

} // namespace Wavora

#endif
