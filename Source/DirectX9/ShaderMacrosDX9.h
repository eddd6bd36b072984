// The macro list every Direct3D 9 effect of the library is compiled with: the API and shader
// models, the wake and breaking-wave features, and the lengths of the wake arrays.
#ifndef WAVORA_SHADER_MACROS_DX9_H
#define WAVORA_SHADER_MACROS_DX9_H

#include <d3d9.h>
#include <d3dx9.h>

namespace Wavora {

// Builds the list for the device and returns it, terminated by a pair of null pointers. The list
// lives in process-wide storage rebuilt by every call: use it at once (pass it straight to
// D3DXCreateEffect). Null for a null device, when the capabilities cannot be read, or when the
// device lacks vertex shader model 3.0 (logged). hdr adds "HDR"; breakingWaves adds
// "BREAKING_WAVES" where pixel shader model 3.0 is present.
const D3DXMACRO* GetShaderMacrosDX9(IDirect3DDevice9* device, bool hdr, bool breakingWaves);

} // namespace Wavora

#endif
