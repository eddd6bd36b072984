// The preprocessor macros the Direct3D 11 ocean effects are compiled with: the feature-level macro
// ("DX11", "DX10" or "DX10LEVEL9"), "PS30", the three wake-array lengths and the optional
// features.
#ifndef WAVORA_SHADER_MACROS_DX11_H
#define WAVORA_SHADER_MACROS_DX11_H

#include <d3d11.h>
#include <d3dx11.h>

namespace Wavora {

// The macro list for device (its feature level is read), ended by a pair of null pointers. hdr is
// the Environment's HDR flag, breakingWaves the grid's. The list lives in process-wide storage that
// every call rebuilds: use it before the next call, and build lists from one thread at a time.
const D3D10_SHADER_MACRO* GetShaderMacrosDX11(ID3D11Device* device, bool hdr, bool breakingWaves);

} // namespace Wavora

#endif
