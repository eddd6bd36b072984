// Stand-in for <d3dcompiler.h>: D3DCompile for plain shaders (vs/ps/gs/cs profiles) and the
// compile flags. Compiled shaders are the stand-in's own bytecode, accepted by the stand-in
// device's Create*Shader and CreateInputLayout.
#ifndef WAVORA_STANDIN_D3DCOMPILER_H
#define WAVORA_STANDIN_D3DCOMPILER_H

#include "d3d11.h"

#define D3DCOMPILE_DEBUG (1 << 0)
#define D3DCOMPILE_SKIP_VALIDATION (1 << 1)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1 << 2)
#define D3DCOMPILE_PACK_MATRIX_ROW_MAJOR (1 << 3)
#define D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR (1 << 4)
#define D3DCOMPILE_PARTIAL_PRECISION (1 << 5)
#define D3DCOMPILE_NO_PRESHADER (1 << 8)
#define D3DCOMPILE_AVOID_FLOW_CONTROL (1 << 9)
#define D3DCOMPILE_PREFER_FLOW_CONTROL (1 << 10)
#define D3DCOMPILE_ENABLE_STRICTNESS (1 << 11)
#define D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY (1 << 12)
#define D3DCOMPILE_IEEE_STRICTNESS (1 << 13)
#define D3DCOMPILE_OPTIMIZATION_LEVEL0 (1 << 14)
#define D3DCOMPILE_OPTIMIZATION_LEVEL1 0
#define D3DCOMPILE_OPTIMIZATION_LEVEL2 ((1 << 14) | (1 << 15))
#define D3DCOMPILE_OPTIMIZATION_LEVEL3 (1 << 15)
#define D3DCOMPILE_WARNINGS_ARE_ERRORS (1 << 18)

#define D3D10_SHADER_DEBUG D3DCOMPILE_DEBUG
#define D3D10_SHADER_ENABLE_STRICTNESS D3DCOMPILE_ENABLE_STRICTNESS
#define D3D10_SHADER_OPTIMIZATION_LEVEL3 D3DCOMPILE_OPTIMIZATION_LEVEL3

extern "C" {
HRESULT WINAPI D3DCompile(LPCVOID source, SIZE_T sourceSize, LPCSTR sourceName, const D3D_SHADER_MACRO* defines,
                          ID3DInclude* include, LPCSTR entryPoint, LPCSTR target, UINT flags1, UINT flags2,
                          ID3DBlob** code, ID3DBlob** errors);
HRESULT WINAPI D3DCreateBlob(SIZE_T size, ID3DBlob** blob);
}

#endif
