// Everything bindable of a Direct3D 11 immediate context, as captured by the Direct3D 11 grid
// before the ocean draws into the host's frame. Every interface pointer holds the reference its
// getter added; the grid releases each one when it binds the record back or drops it.
#ifndef WAVORA_PIPELINE_STATE_RECORD_H
#define WAVORA_PIPELINE_STATE_RECORD_H

#include <d3d11.h>

namespace Wavora {

struct PipelineStateRecord {
    static const UINT kClassInstances = 10;
    static const UINT kConstantBuffers = 14;
    static const UINT kSamplers = 16;
    static const UINT kShaderResources = 128;
    static const UINT kVertexBuffers = 16;
    static const UINT kRenderTargets = 8;
    static const UINT kOutputMergerViews = 8;
    static const UINT kComputeViews = 8;
    static const UINT kRectangles = 16;
    static const UINT kStreamOutputTargets = 4;

    // One programmable stage: its shader, class instances, constant buffers, samplers and
    // shader-resource views.
    template <class Shader>
    struct Stage {
        Shader* shader;
        ID3D11ClassInstance* classInstances[kClassInstances];
        UINT classInstanceCount;
        ID3D11Buffer* constantBuffers[kConstantBuffers];
        ID3D11SamplerState* samplers[kSamplers];
        ID3D11ShaderResourceView* shaderResources[kShaderResources];
    };

    ID3D11RasterizerState* rasterizerState;
    ID3D11BlendState* blendState;
    ID3D11DepthStencilState* depthStencilState;
    ID3D11InputLayout* inputLayout;
    ID3D11Buffer* indexBuffer;
    DXGI_FORMAT indexFormat;
    UINT indexOffset;
    D3D11_PRIMITIVE_TOPOLOGY topology;
    ID3D11Buffer* vertexBuffers[kVertexBuffers];
    UINT vertexStrides[kVertexBuffers];
    UINT vertexOffsets[kVertexBuffers];
    ID3D11RenderTargetView* renderTargets[kRenderTargets];
    ID3D11DepthStencilView* depthStencilView;
    ID3D11UnorderedAccessView* outputMergerViews[kOutputMergerViews];
    UINT scissorCount;
    D3D11_RECT scissors[kRectangles];
    UINT viewportCount;
    D3D11_VIEWPORT viewports[kRectangles];
    ID3D11Buffer* streamOutputTargets[kStreamOutputTargets];
    Stage<ID3D11ComputeShader> compute;
    ID3D11UnorderedAccessView* computeViews[kComputeViews];
    Stage<ID3D11DomainShader> domain;
    Stage<ID3D11GeometryShader> geometry;
    Stage<ID3D11HullShader> hull;
    Stage<ID3D11PixelShader> pixel;
    Stage<ID3D11VertexShader> vertex;
    // Kept so that the host gets them back as it set them.
    UINT stencilReference;
    FLOAT blendFactor[4];
    UINT sampleMask;
};

} // namespace Wavora

#endif
