// The sample's cube-mapped sky: a unit cube drawn around the camera with an embedded D3DX effect,
// textured with the cube map "..\skybox.dds".
#ifndef DX9SAMPLE_SKY_BOX_H
#define DX9SAMPLE_SKY_BOX_H

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

class SkyBox {
public:
    // The device is not owned; the other objects are made by Initialize.
    explicit SkyBox(IDirect3DDevice9* device);

    // Creates the cube's buffers, loads the cube map and compiles the effect. A failure shows its
    // message box and returns false; the sky is then not drawn.
    bool Initialize();

    // Draws the sky behind everything: the view-projection and the world matrix of the camera.
    // Depth writes stay off afterwards.
    void Draw(const D3DXMATRIX& viewProjection, const D3DXMATRIX& world);

    // The effect's part of a device reset: call OnLostDevice before IDirect3DDevice9::Reset and
    // OnResetDevice after it.
    void OnLostDevice();
    void OnResetDevice();

    // The cube map, for the water's reflections (null when it did not load).
    IDirect3DCubeTexture9* GetCubeTexture() const { return cubeTexture; }

    // Releases what the sky box made (not the device) and frees the sky box.
    void Release();

private:
    ~SkyBox() = default;
    SkyBox(const SkyBox&) = delete;
    SkyBox& operator=(const SkyBox&) = delete;

    IDirect3DDevice9* device;
    IDirect3DCubeTexture9* cubeTexture;
    IDirect3DVertexBuffer9* vertexBuffer;
    IDirect3DIndexBuffer9* indexBuffer;
    ID3DXEffect* effect;
};

#endif
