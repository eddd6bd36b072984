// The Effects11 interfaces the Direct3D 11 renderer uses, declared by the project for both builds:
// effects created from compiled fx_5_0 bytes, their variables (by name, semantic, element and
// member, with typed setters), techniques and passes. A lookup of a missing name returns an
// invalid object (IsValid false), never null; setters on an invalid object fail and change
// nothing.
#ifndef WAVORA_D3DX11EFFECT_H
#define WAVORA_D3DX11EFFECT_H

// On Windows this stands where the SDK's header would, and is treated as one (COM interfaces
// derive from the SDK's IUnknown, whose destructor is not virtual).
#if defined(_WIN32) && defined(__GNUC__)
#pragma GCC system_header
#endif

#include <d3d11.h>

struct ID3DX11EffectScalarVariable;
struct ID3DX11EffectVectorVariable;
struct ID3DX11EffectMatrixVariable;
struct ID3DX11EffectStringVariable;
struct ID3DX11EffectShaderResourceVariable;
struct ID3DX11EffectUnorderedAccessViewVariable;
struct ID3DX11EffectRenderTargetViewVariable;
struct ID3DX11EffectDepthStencilViewVariable;
struct ID3DX11EffectConstantBuffer;
struct ID3DX11EffectShaderVariable;
struct ID3DX11EffectBlendVariable;
struct ID3DX11EffectDepthStencilVariable;
struct ID3DX11EffectRasterizerVariable;
struct ID3DX11EffectSamplerVariable;

#define D3DX11_EFFECT_VARIABLE_ANNOTATION (1 << 1)
#define D3DX11_EFFECT_VARIABLE_EXPLICIT_BIND_POINT (1 << 2)

struct D3DX11_EFFECT_DESC {
    UINT ConstantBuffers;
    UINT GlobalVariables;
    UINT InterfaceVariables;
    UINT Techniques;
    UINT Groups;
};

struct D3DX11_EFFECT_VARIABLE_DESC {
    LPCSTR Name;
    LPCSTR Semantic;
    UINT Flags;
    UINT Annotations;
    UINT BufferOffset;
    UINT ExplicitBindPoint;
};

struct D3DX11_TECHNIQUE_DESC {
    LPCSTR Name;
    UINT Passes;
    UINT Annotations;
};

struct D3DX11_PASS_DESC {
    LPCSTR Name;
    UINT Annotations;
    BYTE* pIAInputSignature;
    SIZE_T IAInputSignatureSize;
    UINT StencilRef;
    UINT SampleMask;
    FLOAT BlendFactor[4];
};

struct ID3DX11EffectVariable {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_VARIABLE_DESC* desc) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR name) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberByIndex(UINT index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberByName(LPCSTR name) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberBySemantic(LPCSTR semantic) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetElement(UINT index) = 0;
    virtual ID3DX11EffectScalarVariable* STDMETHODCALLTYPE AsScalar() = 0;
    virtual ID3DX11EffectVectorVariable* STDMETHODCALLTYPE AsVector() = 0;
    virtual ID3DX11EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() = 0;
    virtual ID3DX11EffectShaderResourceVariable* STDMETHODCALLTYPE AsShaderResource() = 0;
    virtual ID3DX11EffectUnorderedAccessViewVariable* STDMETHODCALLTYPE AsUnorderedAccessView() = 0;
    virtual ID3DX11EffectSamplerVariable* STDMETHODCALLTYPE AsSampler() = 0;
    virtual ID3DX11EffectBlendVariable* STDMETHODCALLTYPE AsBlend() = 0;
    virtual ID3DX11EffectDepthStencilVariable* STDMETHODCALLTYPE AsDepthStencil() = 0;
    virtual ID3DX11EffectRasterizerVariable* STDMETHODCALLTYPE AsRasterizer() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRawValue(const void* data, UINT byteOffset, UINT byteCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRawValue(void* data, UINT byteOffset, UINT byteCount) = 0;

protected:
    virtual ~ID3DX11EffectVariable() = default;
};

struct ID3DX11EffectScalarVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetFloat(const float value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloat(float* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloatArray(const float* data, UINT offset, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloatArray(float* data, UINT offset, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInt(const int value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntArray(const int* data, UINT offset, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIntArray(int* data, UINT offset, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBool(const BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBool(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoolArray(const BOOL* data, UINT offset, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoolArray(BOOL* data, UINT offset, UINT count) = 0;
};

struct ID3DX11EffectVectorVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetBoolVector(const BOOL* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntVector(const int* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloatVector(const float* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoolVector(BOOL* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIntVector(int* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloatVector(float* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloatVectorArray(const float* data, UINT offset, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloatVectorArray(float* data, UINT offset, UINT count) = 0;
};

struct ID3DX11EffectMatrixVariable : public ID3DX11EffectVariable {
    // 16 floats, row by row (element [r][c] at r * 4 + c).
    virtual HRESULT STDMETHODCALLTYPE SetMatrix(const float* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrix(float* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixArray(const float* data, UINT offset, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixArray(float* data, UINT offset, UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTranspose(const float* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTranspose(float* data) = 0;
};

struct ID3DX11EffectShaderResourceVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetResource(ID3D11ShaderResourceView* resource) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResource(ID3D11ShaderResourceView** resource) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetResourceArray(ID3D11ShaderResourceView** resources, UINT offset,
                                                       UINT count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResourceArray(ID3D11ShaderResourceView** resources, UINT offset,
                                                       UINT count) = 0;
};

struct ID3DX11EffectUnorderedAccessViewVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetUnorderedAccessView(ID3D11UnorderedAccessView* resource) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUnorderedAccessView(ID3D11UnorderedAccessView** resource) = 0;
};

struct ID3DX11EffectSamplerVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetSampler(UINT index, ID3D11SamplerState** sampler) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampler(UINT index, ID3D11SamplerState* sampler) = 0;
};

struct ID3DX11EffectBlendVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetBlendState(UINT index, ID3D11BlendState** state) = 0;
};
struct ID3DX11EffectDepthStencilVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetDepthStencilState(UINT index, ID3D11DepthStencilState** state) = 0;
};
struct ID3DX11EffectRasterizerVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetRasterizerState(UINT index, ID3D11RasterizerState** state) = 0;
};

struct ID3DX11EffectPass {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_PASS_DESC* desc) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR name) = 0;
    // Binds the pass's shaders, state objects, constant buffers, resources and samplers.
    virtual HRESULT STDMETHODCALLTYPE Apply(UINT flags, ID3D11DeviceContext* context) = 0;

protected:
    virtual ~ID3DX11EffectPass() = default;
};

struct ID3DX11EffectTechnique {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_TECHNIQUE_DESC* desc) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR name) = 0;
    virtual ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT index) = 0;
    virtual ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByName(LPCSTR name) = 0;

protected:
    virtual ~ID3DX11EffectTechnique() = default;
};

#ifndef _WIN32
WAVORA_STANDIN_INTERFACE_ID(ID3DX11Effect, IUnknown, 0x57a0d0fe, 0x3d11, 0x4a00, 0x80, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x01);
#endif
struct ID3DX11Effect : public IUnknown {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevice(ID3D11Device** device) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_DESC* desc) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableBySemantic(LPCSTR semantic) = 0;
    virtual ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT index) = 0;
    virtual ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) = 0;
};

// Creates an effect from the bytes D3DX11CompileFromMemory produced with the "fx_5_0" profile.
HRESULT WINAPI D3DX11CreateEffectFromMemory(const void* data, SIZE_T dataLength, UINT fxFlags,
                                            ID3D11Device* device, ID3DX11Effect** effect);

#endif
