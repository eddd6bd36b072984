// Stand-in for <d3dx9core.h>: ID3DXBuffer.
#ifndef WAVORA_STANDIN_D3DX9CORE_H
#define WAVORA_STANDIN_D3DX9CORE_H

#include <d3d9.h>

struct ID3DXBuffer;
WAVORA_STANDIN_INTERFACE_ID(ID3DXBuffer, IUnknown, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98,
                            0x9c, 0x3a, 0x01, 0x02);
struct ID3DXBuffer : public IUnknown {
    virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
    virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);

#endif
