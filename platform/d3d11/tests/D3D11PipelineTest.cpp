// Stages beyond vertex and pixel shaders: points expanded by an effect's geometry shader (as the
// particle effects draw), and compute shaders writing buffers and textures through
// unordered-access views (as the DirectCompute plug-in does).
#include "D3D11TestSupport.h"

#include <d3dcompiler.h>
#include <d3dx11.h>
#include <d3dx11effect.h>

#include <cstring>

namespace {

const char kPointEffect[] = R"(
float halfSize = 0.25;
float4 colour = float4(0, 1, 0, 1);
struct VSIn { float4 pos : POSITION; };
struct GSIn { float4 pos : SV_Position; };
struct PSIn { float4 pos : SV_Position; };
GSIn VS(VSIn i) { GSIn o; o.pos = i.pos; return o; }
[maxvertexcount(4)]
void GS(point GSIn p[1], inout TriangleStream<PSIn> quad)
{
    const float2 corners[4] = { float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1) };
    for (int i = 0; i < 4; ++i) {
        PSIn o;
        o.pos = p[0].pos + float4(corners[i] * halfSize, 0, 0);
        quad.Append(o);
    }
}
float4 PS(PSIn i) : SV_Target { return colour; }
RasterizerState noCull { CullMode = NONE; };
technique11 ColorTech
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(CompileShader(gs_5_0, GS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetRasterizerState(noCull);
    }
}
)";

class D3D11PipelineTest : public D3D11Test {};

TEST_F(D3D11PipelineTest, PointsAreExpandedByTheEffectsGeometryShader)
{
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    ASSERT_EQ(S_OK, D3DX11CompileFromMemory(kPointEffect, sizeof(kPointEffect), "points.fx", nullptr, nullptr, "",
                                            "fx_5_0", D3DCOMPILE_ENABLE_STRICTNESS, 0, nullptr, &code, &errors, nullptr))
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    ID3DX11Effect* effect = nullptr;
    ASSERT_EQ(S_OK, D3DX11CreateEffectFromMemory(code->GetBufferPointer(), code->GetBufferSize(), 0, device, &effect));
    code->Release();
    owned.push_back(effect);
    ID3DX11EffectPass* pass = effect->GetTechniqueByName("ColorTech")->GetPassByIndex(0);
    D3DX11_PASS_DESC pd{};
    ASSERT_EQ(S_OK, pass->GetDesc(&pd));
    const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                          D3D11_INPUT_PER_VERTEX_DATA, 0};
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(S_OK, device->CreateInputLayout(&element, 1, pd.pIAInputSignature, pd.IAInputSignatureSize, &layout));
    owned.push_back(layout);
    const float points[] = {-0.5f, 0.5f, 0.5f, 1, 0.5f, -0.5f, 0.5f, 1};
    ID3D11Buffer* vb = MakeBuffer(sizeof(points), D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, points);
    BindBackBuffer(false);
    const FLOAT black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(backBufferView, black);
    const UINT stride = 16, offset = 0;
    context->IASetInputLayout(layout);
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    ASSERT_EQ(S_OK, pass->Apply(0, context));
    EXPECT_FALSE(WavoraStandIn::CaptureState(context).Value("GS.shader").empty());
    context->Draw(2, 0);
    ASSERT_EQ(S_OK, swapChain->Present(0, 0));
    // Point centres at (16, 16) and (48, 48); quads 8 pixels across each way.
    EXPECT_EQ(255, PresentedPixel(16, 16)[1]);
    EXPECT_EQ(255, PresentedPixel(48, 48)[1]);
    EXPECT_EQ(255, PresentedPixel(21, 11)[1]);
    EXPECT_EQ(0, PresentedPixel(48, 16)[1]);
    EXPECT_EQ(0, PresentedPixel(32, 32)[1]);
}

const char kCompute[] = R"(
RWStructuredBuffer<float> values : register(u0);
RWTexture2D<float4> image : register(u1);
[numthreads(4, 4, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    uint i = id.y * 8 + id.x;
    values[i] = values[i] * 2 + 1;
    image[id.xy] = float4(id.x, id.y, 0, 1);
}
)";

TEST_F(D3D11PipelineTest, ComputeShadersWriteBuffersAndTexturesThroughUnorderedAccessViews)
{
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    ASSERT_EQ(S_OK, D3DCompile(kCompute, sizeof(kCompute), "compute.hlsl", nullptr, nullptr, "CS", "cs_5_0",
                               D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &errors))
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    owned.push_back(code);
    ID3D11ComputeShader* shader = nullptr;
    ASSERT_EQ(S_OK, device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader));
    owned.push_back(shader);

    std::vector<float> initial(64);
    for (std::size_t i = 0; i < initial.size(); ++i) initial[i] = static_cast<float>(i);
    D3D11_BUFFER_DESC bd{256, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE, 0,
                         D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 4};
    D3D11_SUBRESOURCE_DATA init{initial.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(S_OK, device->CreateBuffer(&bd, &init, &buffer));
    owned.push_back(buffer);
    ID3D11UnorderedAccessView* views[2] = {};
    ASSERT_EQ(S_OK, device->CreateUnorderedAccessView(buffer, nullptr, &views[0]));
    owned.push_back(views[0]);
    ID3D11Texture2D* texture = MakeTexture(8, 8, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DEFAULT,
                                           D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE);
    ASSERT_EQ(S_OK, device->CreateUnorderedAccessView(texture, nullptr, &views[1]));
    owned.push_back(views[1]);

    context->CSSetShader(shader, nullptr, 0);
    context->CSSetUnorderedAccessViews(0, 2, views, nullptr);
    context->Dispatch(2, 2, 1);

    // Read back through a staging copy, as the plug-in does.
    ID3D11Buffer* staging = MakeBuffer(256, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
    context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE m{};
    ASSERT_EQ(S_OK, context->Map(staging, 0, D3D11_MAP_READ, 0, &m));
    const float* values = static_cast<const float*>(m.pData);
    EXPECT_EQ(1.0f, values[0]);
    EXPECT_EQ(127.0f, values[63]);
    context->Unmap(staging, 0);
    const std::vector<std::uint8_t> texels = WavoraStandIn::ReadSubresource(texture, 0);
    float texel[4];
    std::memcpy(texel, texels.data() + (6 * 8 + 5) * 16, 16);
    EXPECT_EQ(5.0f, texel[0]);
    EXPECT_EQ(6.0f, texel[1]);
}

} // namespace
