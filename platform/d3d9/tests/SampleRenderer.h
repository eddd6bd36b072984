// A small Direct3D 9 renderer written as the samples write theirs: device creation from the caps,
// an effect-drawn indexed mesh with a camera, and the lost-device loop. It is real Windows code:
// the tests run it on the stand-in, and the Windows cross-build compiles it against the real
// <d3d9.h> and <d3dx9.h>.
#ifndef WAVORA_D3D9_SAMPLE_RENDERER_H
#define WAVORA_D3D9_SAMPLE_RENDERER_H

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <string>

class SampleRenderer {
public:
    SampleRenderer() = default;
    ~SampleRenderer();
    SampleRenderer(const SampleRenderer&) = delete;
    SampleRenderer& operator=(const SampleRenderer&) = delete;

    // Creates the device (hardware vertex processing when the caps offer it), the mesh and the
    // effect. False with `error` set on failure.
    bool Initialize(HWND window, UINT width, UINT height, std::string& error);
    // One frame; resets the device first when it was lost and can be reset now.
    bool RenderFrame(float seconds, D3DCOLOR clearColour, const D3DXVECTOR4& meshColour);
    void Cleanup();

    IDirect3DDevice9* Device() const { return device_; }
    bool Lost() const { return lost_; }
    int Resets() const { return resets_; }

private:
    bool ResetDevice();

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DVertexBuffer9* vertices_ = nullptr;
    IDirect3DIndexBuffer9* indices_ = nullptr;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    ID3DXEffect* effect_ = nullptr;
    D3DXHANDLE worldViewProj_ = nullptr;
    D3DXHANDLE colour_ = nullptr;
    D3DPRESENT_PARAMETERS params_{};
    bool lost_ = false;
    int resets_ = 0;
};

#endif
