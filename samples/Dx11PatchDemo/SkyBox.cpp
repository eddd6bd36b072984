// The sample's sky box (see SkyBox.h).
#include "SkyBox.h"
#include "SkyShaderSource.h"

#include <d3dx11.h>
#include <d3dx9.h>

#include <cfloat>
#include <cstring>

namespace {

// The eight corners of the unit cube and its twelve triangles (culling is off: any winding).
const float kSkyVertices[24] = {
    1.0f, 1.0f, -1.0f,  -1.0f, 1.0f, -1.0f,  -1.0f, -1.0f, -1.0f,  1.0f, -1.0f, -1.0f,
    1.0f, 1.0f, 1.0f,   -1.0f, 1.0f, 1.0f,   -1.0f, -1.0f, 1.0f,   1.0f, -1.0f, 1.0f};

const unsigned short kSkyIndices[36] = {
    0, 1, 3,  1, 2, 3,  0, 4, 1,  1, 4, 5,  5, 4, 7,  5, 7, 6,
    1, 5, 6,  1, 6, 2,  0, 3, 7,  0, 7, 4,  2, 6, 7,  2, 7, 3};

template <typename T>
void SafeRelease(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Compiles one entry point of the sky shader; when that fails, the compiler's message goes to the
// debugger output.
ID3D10Blob* CompileSkyShader(const char* entryPoint, const char* profile)
{
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT hr = D3DX11CompileFromMemory(kSkyShaderSource, sizeof(kSkyShaderSource) - 1, nullptr, nullptr,
                                               nullptr, entryPoint, profile, D3D10_SHADER_ENABLE_STRICTNESS, 0,
                                               nullptr, &code, &errors, nullptr);
    if (FAILED(hr) && errors) {
        // The blob is not guaranteed to end in a null character: print exactly its bytes.
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        const SIZE_T size = errors->GetBufferSize();
        char chunk[257];
        for (SIZE_T at = 0; at < size; at += 256) {
            const SIZE_T n = size - at < 256 ? size - at : 256;
            std::memcpy(chunk, text + at, n);
            chunk[n] = '\0';
            OutputDebugStringA(chunk);
        }
    }
    SafeRelease(errors);
    if (FAILED(hr)) {
        SafeRelease(code);
        return nullptr;
    }
    return code;
}

} // namespace

void InitDefaultSamplerDesc(D3D11_SAMPLER_DESC& desc)
{
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MipLODBias = 0.0f;
    desc.MaxAnisotropy = 1;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    for (int i = 0; i < 4; ++i) desc.BorderColor[i] = 1.0f;
    desc.MinLOD = -FLT_MAX;
    desc.MaxLOD = FLT_MAX;
}

SkyBox::SkyBox(ID3D11Device* owningDevice)
    : vertexBuffer(nullptr), indexBuffer(nullptr), constantBuffer(nullptr), device(owningDevice),
      vertexShader(nullptr), pixelShader(nullptr), inputLayout(nullptr), depthStencilState(nullptr),
      rasterizerState(nullptr), samplerState(nullptr), cubeMapView(nullptr)
{
}

SkyBox::~SkyBox()
{
    Release();
}

bool SkyBox::Initialize()
{
    return CreateBuffers() && LoadCubeMap() && CreateShaders() && CreateStates();
}

bool SkyBox::CreateBuffers()
{
    if (!device) return false;
    D3D11_BUFFER_DESC desc = {};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.ByteWidth = sizeof(kSkyVertices);  // 96
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA data = {};
    data.pSysMem = kSkyVertices;
    if (FAILED(device->CreateBuffer(&desc, &data, &vertexBuffer))) return false;

    desc.ByteWidth = sizeof(kSkyIndices);  // 72
    desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
    data.pSysMem = kSkyIndices;
    return SUCCEEDED(device->CreateBuffer(&desc, &data, &indexBuffer));
}

bool SkyBox::LoadCubeMap()
{
    if (!device) return false;
    D3DX11_IMAGE_LOAD_INFO loadInfo;
    loadInfo.Width = D3DX11_DEFAULT;
    loadInfo.Height = D3DX11_DEFAULT;
    loadInfo.Depth = D3DX11_DEFAULT;
    loadInfo.FirstMipLevel = D3DX11_DEFAULT;
    loadInfo.MipLevels = D3DX11_DEFAULT;
    loadInfo.Usage = static_cast<D3D11_USAGE>(D3DX11_DEFAULT);
    loadInfo.BindFlags = D3DX11_DEFAULT;
    loadInfo.CpuAccessFlags = D3DX11_DEFAULT;
    loadInfo.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    loadInfo.Format = DXGI_FORMAT_FROM_FILE;
    loadInfo.Filter = D3DX11_DEFAULT;
    loadInfo.MipFilter = D3DX11_DEFAULT;
    loadInfo.pSrcInfo = nullptr;

    ID3D11Resource* resource = nullptr;
    if (FAILED(D3DX11CreateTextureFromFileW(device, L"..\\skybox.dds", &loadInfo, nullptr, &resource, nullptr)) ||
        !resource)
        return false;

    ID3D11Texture2D* texture = nullptr;
    HRESULT hr = resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture));
    resource->Release();
    if (FAILED(hr) || !texture) return false;

    D3D11_TEXTURE2D_DESC textureDesc;
    texture->GetDesc(&textureDesc);
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
    viewDesc.Format = textureDesc.Format;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    viewDesc.TextureCube.MostDetailedMip = 0;
    viewDesc.TextureCube.MipLevels = textureDesc.MipLevels;
    hr = device->CreateShaderResourceView(texture, &viewDesc, &cubeMapView);
    texture->Release();
    return SUCCEEDED(hr);
}

bool SkyBox::CreateShaders()
{
    if (!device) return false;
    ID3D10Blob* vertexCode = CompileSkyShader("VS_Sky", "vs_4_0");
    if (!vertexCode) return false;
    HRESULT hr = device->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr,
                                            &vertexShader);
    if (SUCCEEDED(hr)) {
        const D3D11_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                                  D3D11_INPUT_PER_VERTEX_DATA, 0};
        hr = device->CreateInputLayout(&element, 1, vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                       &inputLayout);
    }
    vertexCode->Release();
    if (FAILED(hr)) return false;

    ID3D10Blob* pixelCode = CompileSkyShader("PS_Sky", "ps_4_0");
    if (!pixelCode) return false;
    hr = device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr, &pixelShader);
    pixelCode->Release();
    if (FAILED(hr)) return false;

    D3D11_BUFFER_DESC bufferDesc = {};
    bufferDesc.Usage = D3D11_USAGE_DYNAMIC;
    bufferDesc.ByteWidth = 64;
    bufferDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    bufferDesc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateBuffer(&bufferDesc, nullptr, &constantBuffer))) return false;

    D3D11_SAMPLER_DESC samplerDesc;
    InitDefaultSamplerDesc(samplerDesc);
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    samplerDesc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    return SUCCEEDED(device->CreateSamplerState(&samplerDesc, &samplerState));
}

bool SkyBox::CreateStates()
{
    if (!device) return false;
    D3D11_RASTERIZER_DESC rasterizerDesc = {};
    rasterizerDesc.FillMode = D3D11_FILL_SOLID;
    rasterizerDesc.CullMode = D3D11_CULL_NONE;
    if (FAILED(device->CreateRasterizerState(&rasterizerDesc, &rasterizerState))) return false;

    D3D11_DEPTH_STENCIL_DESC depthDesc = {};
    depthDesc.DepthEnable = TRUE;
    depthDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depthDesc.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    depthDesc.StencilEnable = FALSE;
    return SUCCEEDED(device->CreateDepthStencilState(&depthDesc, &depthStencilState));
}

bool SkyBox::Draw(const float viewProjection[16])
{
    if (!device || !constantBuffer) return false;
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    if (!context) return false;

    D3D11_MAPPED_SUBRESOURCE mapped;
    if (FAILED(context->Map(constantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
        context->Release();
        return false;
    }
    // The shader's matrices are column-major: the transpose goes in.
    const D3DXMATRIX matrix(viewProjection);
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &matrix);
    std::memcpy(mapped.pData, static_cast<const float*>(transposed), 16 * sizeof(float));
    context->Unmap(constantBuffer, 0);

    context->VSSetConstantBuffers(0, 1, &constantBuffer);
    const UINT stride = 12;
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->IASetInputLayout(inputLayout);
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    context->OMSetDepthStencilState(depthStencilState, 0);
    context->RSSetState(rasterizerState);
    context->PSSetSamplers(0, 1, &samplerState);
    context->PSSetShaderResources(0, 1, &cubeMapView);

    context->DrawIndexed(36, 0, 0);

    context->VSSetShader(nullptr, nullptr, 0);
    context->PSSetShader(nullptr, nullptr, 0);
    context->OMSetDepthStencilState(nullptr, 0);
    context->RSSetState(nullptr);
    context->Release();
    return true;
}

void SkyBox::Release()
{
    SafeRelease(vertexBuffer);
    SafeRelease(indexBuffer);
    SafeRelease(vertexShader);
    SafeRelease(pixelShader);
    SafeRelease(inputLayout);
    SafeRelease(constantBuffer);
    SafeRelease(depthStencilState);
    SafeRelease(rasterizerState);
    SafeRelease(samplerState);
    SafeRelease(cubeMapView);
}
