// Compiled by the Windows cross-build only: the project's D3DX11, Effects11 and D3DCSX headers
// against the real Direct3D 11 headers, with the calls the renderer and samples make.
#include <d3d11.h>
#include <d3dcompiler.h>
#include <d3dcsx.h>
#include <d3dx11.h>
#include <d3dx11effect.h>

HRESULT WavoraD3DX11HeaderCheck(ID3D11Device* device, ID3D11DeviceContext* context);

HRESULT WavoraD3DX11HeaderCheck(ID3D11Device* device, ID3D11DeviceContext* context)
{
    const D3D10_SHADER_MACRO macros[] = {{"DX11", "1"}, {nullptr, nullptr}};
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromMemory("", 1, "a.fx", macros, nullptr, "", "fx_5_0",
                                         D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_PREFER_FLOW_CONTROL, 0, nullptr,
                                         &code, &errors, nullptr);
    if (FAILED(hr)) return hr;
    ID3DX11Effect* effect = nullptr;
    hr = D3DX11CreateEffectFromMemory(code->GetBufferPointer(), code->GetBufferSize(), 0, device, &effect);
    if (FAILED(hr)) return hr;
    ID3DX11EffectVariable* v = effect->GetVariableByName("waves")->GetElement(0)->GetMemberByName("k");
    v->AsScalar()->SetFloat(1.0f);
    const float m[16] = {};
    effect->GetVariableByName("modelview")->AsMatrix()->SetMatrix(m);
    effect->GetVariableByName("cameraPos")->AsVector()->SetFloatVector(m);
    effect->GetVariableByName("heightMap")->AsShaderResource()->SetResource(nullptr);
    D3DX11_PASS_DESC pass;
    effect->GetTechniqueByName("ColorTech")->GetPassByIndex(0)->GetDesc(&pass);
    effect->GetTechniqueByName("ColorTech")->GetPassByIndex(0)->Apply(0, context);
    effect->Release();

    D3DX11_IMAGE_LOAD_INFO info;
    info.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    info.Format = DXGI_FORMAT_FROM_FILE;
    ID3D11Resource* texture = nullptr;
    D3DX11CreateTextureFromFileW(device, L"..\\skybox.dds", &info, nullptr, &texture, nullptr);
    D3DX11CreateTextureFromMemory(device, m, sizeof(m), nullptr, nullptr, &texture, nullptr);

    D3DX11_FFT_DESC desc = {};
    desc.NumDimensions = 3;
    desc.ElementLengths[0] = 64;
    desc.DimensionMask = D3DX11_FFT_DIM_MASK_2D;
    desc.Type = D3DX11_FFT_DATA_TYPE_COMPLEX;
    D3DX11_FFT_BUFFER_INFO buffers = {};
    ID3DX11FFT* fft = nullptr;
    hr = D3DX11CreateFFT(context, &desc, 0, &buffers, &fft);
    if (SUCCEEDED(hr)) {
        fft->SetInverseScale(1.0f);
        fft->InverseTransform(nullptr, nullptr);
        fft->Release();
    }
    return D3DCompile("", 1, "a.hlsl", nullptr, nullptr, "CS", "cs_5_0", D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &errors);
}
