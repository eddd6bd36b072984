// The sample's sky: a cube-mapped box drawn at the far plane around the camera, with shaders
// compiled at start-up from an embedded HLSL source. The cube map is "..\skybox.dds", relative to
// the working directory.
#ifndef DX11SAMPLE_SKY_BOX_H
#define DX11SAMPLE_SKY_BOX_H

#include <d3d11.h>

// Direct3D 11's documented sampler defaults: trilinear filtering, clamp on U, V and W, no LOD
// bias, anisotropy 1, comparison NEVER, a white border and the whole LOD range.
void InitDefaultSamplerDesc(D3D11_SAMPLER_DESC& desc);

class SkyBox {
public:
    // The device is borrowed: the sky box never releases it.
    explicit SkyBox(ID3D11Device* device);
    ~SkyBox();

    // CreateBuffers, LoadCubeMap, CreateShaders and CreateStates in this order; stops at the first
    // that fails.
    bool Initialize();
    bool CreateBuffers();
    bool LoadCubeMap();
    bool CreateShaders();
    bool CreateStates();

    // Draws the box on the device's immediate context with a view-projection matrix (row-vector
    // convention, as D3DX builds it) that holds no translation. Leaves the vertex shader, the pixel
    // shader, the depth-stencil state and the rasterizer state unbound. False, drawing nothing,
    // when the constant buffer cannot be written.
    bool Draw(const float viewProjection[16]);

    // Releases every object the sky box created (not the device); safe to call twice.
    void Release();

    // The cube map's view (the library's environment map), or null before LoadCubeMap.
    ID3D11ShaderResourceView* GetCubeMapView() const { return cubeMapView; }

private:
    SkyBox(const SkyBox&) = delete;
    SkyBox& operator=(const SkyBox&) = delete;

    ID3D11Buffer* vertexBuffer;
    ID3D11Buffer* indexBuffer;
    ID3D11Buffer* constantBuffer;
    ID3D11Device* device;
    ID3D11VertexShader* vertexShader;
    ID3D11PixelShader* pixelShader;
    ID3D11InputLayout* inputLayout;
    ID3D11DepthStencilState* depthStencilState;
    ID3D11RasterizerState* rasterizerState;
    ID3D11SamplerState* samplerState;
    ID3D11ShaderResourceView* cubeMapView;
};

#endif
