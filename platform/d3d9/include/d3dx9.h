// Stand-in for <d3dx9.h>: the D3DX9 helper library (math, effects, textures) over the Direct3D 9
// stand-in.
#ifndef WAVORA_STANDIN_D3DX9_H
#define WAVORA_STANDIN_D3DX9_H

#include <d3d9.h>

#include <climits>

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DX_PI ((FLOAT)3.141592654f)

#define _FACDD 0x876
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)
#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_DDHRESULT(2900)
#define D3DXERR_INVALIDDATA MAKE_DDHRESULT(2905)

#include "d3dx9math.h"
#include "d3dx9core.h"
#include "d3dx9effect.h"
#include "d3dx9tex.h"

#endif
