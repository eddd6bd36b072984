// The Direct3D 9 renderer family: the factories Ocean::Create uses for the renderers DIRECT3D9 and
// DIRECT3D9_DEFAULT_POOL. RendererFamily.cpp installs this table at start-up.
#ifndef WAVORA_DIRECTX9_RENDERER_FAMILY_H
#define WAVORA_DIRECTX9_RENDERER_FAMILY_H

#include "RendererFamily.h"

namespace Wavora {

// The Direct3D 9 family's table. A row whose class is not part of the library yet is null, and an
// ocean on a Direct3D 9 renderer then reports that component as missing.
const RendererFamily& GetDirectX9RendererFamily();

} // namespace Wavora

#endif
