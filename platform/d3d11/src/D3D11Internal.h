// The Direct3D 11 stand-in's objects: the device, its immediate context, resources, views,
// shaders and state objects, executed by the GPU executor (platform/gpu).
#ifndef WAVORA_STANDIN_D3D11_INTERNAL_H
#define WAVORA_STANDIN_D3D11_INTERNAL_H

#include <d3d11.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GPUDevice.h"
#include "HLSLEffect.h"
#include "standin/CallTrace.h"
#include "standin/ComObject.h"
#include "standin/FaultInjection.h"
#include "standin/Log.h"

namespace d3d11standin {

class Device;
class Context;

template <class T> inline void SafeAddRef(T* object)
{
    if (object) object->AddRef();
}
template <class T> inline void SafeRelease(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}
// Binds `value` into `slot`: takes a reference to the new object, releases the old one.
template <class T> inline void Assign(T*& slot, T* value)
{
    if (slot == value) return;
    SafeAddRef(value);
    T* old = slot;
    slot = value;
    if (old) old->Release();
}

// What the device owns that its children share (they outlive the device's COM object).
struct DeviceCore {
    std::shared_ptr<gpu::Device> gpu;
    D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;
    Device* device = nullptr;  // null once the device object is gone
};

// The base of every device child: GetDevice.
template <class I> class Child : public WavoraStandIn::ComObject<I> {
public:
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;
    const std::shared_ptr<DeviceCore>& Core() const { return core_; }

protected:
    Child(const char* type, std::shared_ptr<DeviceCore> core)
        : WavoraStandIn::ComObject<I>(type), core_(std::move(core)) {}
    std::shared_ptr<DeviceCore> core_;
};

// --- format helpers ---
bool FormatInfo(DXGI_FORMAT format, gpu::Format& gpuFormat, std::size_t& bytesPerPixel);
bool VertexFormatOf(DXGI_FORMAT format, gpu::VertexFormat& out, std::uint32_t& bytes);
std::string FormatName(DXGI_FORMAT format);

// --- resources ---
class Buffer : public Child<ID3D11Buffer> {
public:
    Buffer(std::shared_ptr<DeviceCore> core, const D3D11_BUFFER_DESC& desc);
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override
    {
        if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) override
    {
        if (desc) *desc = desc_;
    }
    const D3D11_BUFFER_DESC& Desc() const { return desc_; }
    // The current contents (read from the GPU when it may have written them).
    std::vector<std::uint8_t> Contents();
    void Write(std::size_t offset, const void* data, std::size_t size);

    D3D11_BUFFER_DESC desc_;
    std::shared_ptr<gpu::Buffer> gpu;  // null for staging buffers
    std::vector<std::uint8_t> bytes;   // host copy: authoritative for staging, mirror otherwise
    bool mapped = false;
    bool gpuWritten = false;           // a UAV or stream output may have changed the GPU copy

protected:
    void FinalRelease() override { gpu.reset(); }
};

class Texture2D : public Child<ID3D11Texture2D> {
public:
    Texture2D(std::shared_ptr<DeviceCore> core, const D3D11_TEXTURE2D_DESC& desc);
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override
    {
        if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override
    {
        if (desc) *desc = desc_;
    }
    UINT Subresources() const { return desc_.MipLevels * desc_.ArraySize; }
    UINT LevelWidth(UINT level) const;
    UINT LevelHeight(UINT level) const;
    std::size_t RowBytes(UINT level) const { return LevelWidth(level) * bytesPerPixel; }
    // Tightly packed bytes of a subresource (GPU or host copy).
    std::vector<std::uint8_t> Read(UINT subresource);
    void Write(UINT subresource, const void* data, std::size_t rowPitch);

    D3D11_TEXTURE2D_DESC desc_;
    gpu::Format gpuFormat = gpu::Format::RGBA8;
    std::size_t bytesPerPixel = 4;
    std::shared_ptr<gpu::Texture> gpu;              // null for staging textures
    std::vector<std::vector<std::uint8_t>> host;    // staging: the bytes of each subresource
    struct Mapping {
        bool mapped = false;
        D3D11_MAP type = D3D11_MAP_READ;
        UINT rowPitch = 0;
        std::vector<std::uint8_t> bytes;  // padded rows plus guard bytes
    };
    std::vector<Mapping> mappings;

protected:
    void FinalRelease() override { gpu.reset(); }
};

ID3D11Resource* AsResource(IUnknown* object);
Buffer* ToBuffer(ID3D11Resource* resource);
Texture2D* ToTexture(ID3D11Resource* resource);

// --- views ---
template <class I, class Desc> class View : public Child<I> {
public:
    View(const char* type, std::shared_ptr<DeviceCore> core, ID3D11Resource* resource, const Desc& desc)
        : Child<I>(type, std::move(core)), resource_(resource), desc_(desc)
    {
        resource_->AddRef();
    }
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override
    {
        if (!resource) return;
        *resource = resource_;
        SafeAddRef(resource_);
    }
    void STDMETHODCALLTYPE GetDesc(Desc* desc) override
    {
        if (desc) *desc = desc_;
    }
    ID3D11Resource* Resource() const { return resource_; }
    Texture2D* Texture() const { return ToTexture(resource_); }
    Buffer* AsBuffer() const { return ToBuffer(resource_); }
    const Desc& ViewDesc() const { return desc_; }

protected:
    void FinalRelease() override { SafeRelease(resource_); }
    ID3D11Resource* resource_;
    Desc desc_;
};

class ShaderResourceView : public View<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC> {
public:
    using View::View;
};
class RenderTargetView : public View<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC> {
public:
    using View::View;
};
class DepthStencilView : public View<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC> {
public:
    using View::View;
};
class UnorderedAccessView : public View<ID3D11UnorderedAccessView, D3D11_UNORDERED_ACCESS_VIEW_DESC> {
public:
    using View::View;
};

// --- state objects ---
template <class I, class Desc> class StateObject : public Child<I> {
public:
    StateObject(const char* type, std::shared_ptr<DeviceCore> core, const Desc& desc)
        : Child<I>(type, std::move(core)), desc_(desc) {}
    void STDMETHODCALLTYPE GetDesc(Desc* desc) override
    {
        if (desc) *desc = desc_;
    }
    const Desc& StateDesc() const { return desc_; }

protected:
    Desc desc_;
};
using BlendState = StateObject<ID3D11BlendState, D3D11_BLEND_DESC>;
using DepthStencilState = StateObject<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using RasterizerState = StateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;

class SamplerState : public StateObject<ID3D11SamplerState, D3D11_SAMPLER_DESC> {
public:
    SamplerState(std::shared_ptr<DeviceCore> core, const D3D11_SAMPLER_DESC& desc);
    std::shared_ptr<gpu::Sampler> gpu;

protected:
    void FinalRelease() override { gpu.reset(); }
};

gpu::BlendDesc ToGpu(const D3D11_BLEND_DESC& desc);
gpu::DepthStencilDesc ToGpu(const D3D11_DEPTH_STENCIL_DESC& desc);
gpu::RasterizerDesc ToGpu(const D3D11_RASTERIZER_DESC& desc);
gpu::SamplerDesc ToGpu(const D3D11_SAMPLER_DESC& desc);
D3D11_BLEND_DESC DefaultBlendDesc();
D3D11_DEPTH_STENCIL_DESC DefaultDepthStencilDesc();
D3D11_RASTERIZER_DESC DefaultRasterizerDesc();
D3D11_SAMPLER_DESC DefaultSamplerDesc();

// Register slots of an effect's or a shader's textures (t), samplers (s) and read-write resources
// (u): an explicit register() wins, the others are numbered in declaration order.
struct ResourceSlots {
    std::map<std::string, int> textures;
    std::map<std::string, int> samplers;
    std::map<std::string, int> unordered;
};
ResourceSlots AssignSlots(const hlsl::Effect& effect);

// --- shaders ---
struct ShaderCode {
    std::shared_ptr<const hlsl::Effect> effect;
    int program = -1;
    std::shared_ptr<const ResourceSlots> slots;
    const hlsl::Program& Program() const { return effect->programs.at(static_cast<std::size_t>(program)); }
};

template <class I> class Shader : public Child<I> {
public:
    Shader(const char* type, std::shared_ptr<DeviceCore> core, ShaderCode code)
        : Child<I>(type, std::move(core)), code_(std::move(code)) {}
    const ShaderCode& Code() const { return code_; }

private:
    ShaderCode code_;
};
using VertexShader = Shader<ID3D11VertexShader>;
using PixelShader = Shader<ID3D11PixelShader>;
using GeometryShader = Shader<ID3D11GeometryShader>;
using HullShader = Shader<ID3D11HullShader>;
using DomainShader = Shader<ID3D11DomainShader>;
using ComputeShader = Shader<ID3D11ComputeShader>;

// The code behind any shader object of the stand-in (null for others).
const ShaderCode* CodeOf(ID3D11DeviceChild* shader);

class InputLayout : public Child<ID3D11InputLayout> {
public:
    InputLayout(std::shared_ptr<DeviceCore> core, std::vector<gpu::InputElement> elements)
        : Child("ID3D11InputLayout", std::move(core)), elements_(std::move(elements)) {}
    const std::vector<gpu::InputElement>& Elements() const { return elements_; }

private:
    std::vector<gpu::InputElement> elements_;
};

class ClassLinkage;
class ClassInstance : public Child<ID3D11ClassInstance> {
public:
    ClassInstance(std::shared_ptr<DeviceCore> core, ID3D11ClassLinkage* linkage)
        : Child("ID3D11ClassInstance", std::move(core)), linkage_(linkage) { linkage_->AddRef(); }
    void STDMETHODCALLTYPE GetClassLinkage(ID3D11ClassLinkage** linkage) override
    {
        if (!linkage) return;
        *linkage = linkage_;
        SafeAddRef(linkage_);
    }

protected:
    void FinalRelease() override { SafeRelease(linkage_); }

private:
    ID3D11ClassLinkage* linkage_;
};

class ClassLinkage : public Child<ID3D11ClassLinkage> {
public:
    explicit ClassLinkage(std::shared_ptr<DeviceCore> core) : Child("ID3D11ClassLinkage", std::move(core)) {}
    HRESULT STDMETHODCALLTYPE CreateClassInstance(LPCSTR, UINT, UINT, UINT, UINT, ID3D11ClassInstance** instance) override
    {
        if (!instance) return E_INVALIDARG;
        *instance = new ClassInstance(core_, this);
        return S_OK;
    }
};

// --- bytecode ---
// The stand-in's compiled forms: a shader or effect (a serialised hlsl::Effect) and an input
// signature (semantics with their component counts).
std::string SerializeCode(const hlsl::Effect& effect);
std::shared_ptr<const hlsl::Effect> DeserializeCode(const void* data, std::size_t size);
std::string SerializeSignature(const std::vector<hlsl::StageInput>& inputs);
bool ParseSignature(const void* data, std::size_t size, std::vector<hlsl::StageInput>& inputs);

// --- the blob ---
class Blob : public WavoraStandIn::ComObject<ID3D10Blob> {
public:
    explicit Blob(std::string bytes) : ComObject("ID3D10Blob"), bytes_(std::move(bytes)) {}
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.empty() ? nullptr : &bytes_[0]; }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

private:
    std::string bytes_;
};

// Compiles HLSL source into the stand-in's bytecode (entry "" with an fx_ profile: an effect).
HRESULT CompileToBlob(const char* source, std::size_t size, const char* fileName, const D3D_SHADER_MACRO* defines,
                      ID3DInclude* include, const char* entry, const char* profile, UINT flags, ID3DBlob** code,
                      ID3DBlob** errors, const char* caller);

// --- device ---
class Device : public WavoraStandIn::ComObject<ID3D11Device> {
public:
    Device(std::shared_ptr<gpu::Device> gpu, D3D_FEATURE_LEVEL level);
    ~Device() override;

    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Buffer** buffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                              ID3D11Texture2D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                       ID3D11ShaderResourceView** view) override;
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* resource,
                                                        const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                        ID3D11UnorderedAccessView** view) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                     ID3D11RenderTargetView** view) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                     ID3D11DepthStencilView** view) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                                const void* signature, SIZE_T signatureSize,
                                                ID3D11InputLayout** layout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                 ID3D11VertexShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                   ID3D11GeometryShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                ID3D11PixelShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateHullShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                               ID3D11HullShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateDomainShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                 ID3D11DomainShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                  ID3D11ComputeShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** linkage) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                      ID3D11DepthStencilState** state) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                    ID3D11RasterizerState** state) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return core_->featureLevel; }
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override;

    const std::shared_ptr<DeviceCore>& Core() const { return core_; }
    Context* ImmediateContext() const { return context_; }
    // A shader object of the stage's kind for code already compiled (effects).
    ID3D11DeviceChild* MakeShader(const ShaderCode& code);
    // Why the device's feature level cannot run a program ("" when it can): below 10_0 only the
    // vertex and pixel stages exist, and only as level 9 programs (vs/ps_4_0_level_9_x) of a level
    // the device reaches; below 11_0 there is no tessellation, below 10_0 no compute.
    std::string RefusesProgram(const hlsl::Program& program) const;

protected:
    void FinalRelease() override;

private:
    template <class S, class I>
    HRESULT CreateShaderOf(const char* call, hlsl::Stage stage, const void* code, SIZE_T size, I** shader);

    std::shared_ptr<DeviceCore> core_;
    Context* context_ = nullptr;
};

// Fails a call: logs "call: why" and returns hr.
HRESULT Fail(const char* call, const std::string& why, HRESULT hr = E_INVALIDARG);

// --- context ---
struct StageState {
    ID3D11DeviceChild* shader = nullptr;
    std::vector<ID3D11ClassInstance*> instances;
    std::array<ID3D11Buffer*, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT> constantBuffers{};
    std::array<ID3D11SamplerState*, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT> samplers{};
    std::array<ID3D11ShaderResourceView*, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT> views{};
};

enum StageIndex { kVS, kPS, kGS, kHS, kDS, kCS, kStageCount };

struct PipelineState {
    StageState stages[kStageCount];
    std::array<ID3D11UnorderedAccessView*, D3D11_PS_CS_UAV_REGISTER_COUNT> csUavs{};
    ID3D11InputLayout* inputLayout = nullptr;
    std::array<ID3D11Buffer*, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> vertexBuffers{};
    std::array<UINT, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> strides{};
    std::array<UINT, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> offsets{};
    ID3D11Buffer* indexBuffer = nullptr;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ID3D11RasterizerState* rasterizer = nullptr;
    std::vector<D3D11_VIEWPORT> viewports;
    std::vector<D3D11_RECT> scissors;
    std::array<ID3D11RenderTargetView*, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> renderTargets{};
    ID3D11DepthStencilView* depthStencilView = nullptr;
    std::array<ID3D11UnorderedAccessView*, D3D11_PS_CS_UAV_REGISTER_COUNT> omUavs{};
    ID3D11BlendState* blend = nullptr;
    FLOAT blendFactor[4] = {1, 1, 1, 1};
    UINT sampleMask = 0xffffffff;
    ID3D11DepthStencilState* depthStencil = nullptr;
    UINT stencilRef = 0;
    std::array<ID3D11Buffer*, D3D11_SO_BUFFER_SLOT_COUNT> soTargets{};
    std::array<UINT, D3D11_SO_BUFFER_SLOT_COUNT> soOffsets{};
};

class Context : public Child<ID3D11DeviceContext> {
public:
    explicit Context(std::shared_ptr<DeviceCore> core);

#define WAVORA_D3D11_STAGE_OVERRIDES(P, S)                                                               \
    void STDMETHODCALLTYPE P##SetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override \
    {                                                                                                     \
        SetViews(k##P, #P "SetShaderResources", start, count, views);                                      \
    }                                                                                                     \
    void STDMETHODCALLTYPE P##SetShader(S* shader, ID3D11ClassInstance* const* instances, UINT n) override \
    {                                                                                                     \
        SetShader(k##P, #P "SetShader", shader, instances, n);                                              \
    }                                                                                                     \
    void STDMETHODCALLTYPE P##SetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override \
    {                                                                                                     \
        SetSamplers(k##P, #P "SetSamplers", start, count, samplers);                                        \
    }                                                                                                     \
    void STDMETHODCALLTYPE P##SetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override \
    {                                                                                                     \
        SetConstantBuffers(k##P, #P "SetConstantBuffers", start, count, buffers);                           \
    }                                                                                                     \
    void STDMETHODCALLTYPE P##GetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView** views) override \
    {                                                                                                     \
        GetSlots(state_.stages[k##P].views.data(), state_.stages[k##P].views.size(), start, count, views); \
    }                                                                                                     \
    void STDMETHODCALLTYPE P##GetShader(S** shader, ID3D11ClassInstance** instances, UINT* n) override     \
    {                                                                                                     \
        ID3D11DeviceChild* child = nullptr;                                                               \
        GetShader(k##P, &child, instances, n);                                                            \
        if (shader) *shader = static_cast<S*>(child);                                                     \
        else SafeRelease(child);                                                                          \
    }                                                                                                     \
    void STDMETHODCALLTYPE P##GetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) override  \
    {                                                                                                     \
        GetSlots(state_.stages[k##P].samplers.data(), state_.stages[k##P].samplers.size(), start, count, samplers); \
    }                                                                                                     \
    void STDMETHODCALLTYPE P##GetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) override  \
    {                                                                                                     \
        GetSlots(state_.stages[k##P].constantBuffers.data(), state_.stages[k##P].constantBuffers.size(), start, \
                 count, buffers);                                                                         \
    }

    WAVORA_D3D11_STAGE_OVERRIDES(VS, ID3D11VertexShader)
    WAVORA_D3D11_STAGE_OVERRIDES(PS, ID3D11PixelShader)
    WAVORA_D3D11_STAGE_OVERRIDES(GS, ID3D11GeometryShader)
    WAVORA_D3D11_STAGE_OVERRIDES(HS, ID3D11HullShader)
    WAVORA_D3D11_STAGE_OVERRIDES(DS, ID3D11DomainShader)
    WAVORA_D3D11_STAGE_OVERRIDES(CS, ID3D11ComputeShader)
#undef WAVORA_D3D11_STAGE_OVERRIDES

    void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                                     const UINT* initialCounts) override;
    void STDMETHODCALLTYPE CSGetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView** views) override
    {
        GetSlots(state_.csUavs.data(), state_.csUavs.size(), start, count, views);
    }
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) override;
    void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout** layout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                              const UINT* offsets) override;
    void STDMETHODCALLTYPE IAGetVertexBuffers(UINT start, UINT count, ID3D11Buffer** buffers, UINT* strides,
                                              UINT* offsets) override;
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
    void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, UINT* offset) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
    void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) override;
    void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* state) override;
    void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState** state) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D11_RECT* rects) override;
    void STDMETHODCALLTYPE RSGetScissorRects(UINT* count, D3D11_RECT* rects) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                              ID3D11DepthStencilView* depthStencil) override;
    void STDMETHODCALLTYPE OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views,
                                              ID3D11DepthStencilView** depthStencil) override;
    void STDMETHODCALLTYPE OMSetRenderTargetsAndUnorderedAccessViews(UINT rtvCount, ID3D11RenderTargetView* const* views,
                                                                     ID3D11DepthStencilView* depthStencil, UINT uavStart,
                                                                     UINT uavCount, ID3D11UnorderedAccessView* const* uavs,
                                                                     const UINT* initialCounts) override;
    void STDMETHODCALLTYPE OMGetRenderTargetsAndUnorderedAccessViews(UINT rtvCount, ID3D11RenderTargetView** views,
                                                                     ID3D11DepthStencilView** depthStencil, UINT uavStart,
                                                                     UINT uavCount,
                                                                     ID3D11UnorderedAccessView** uavs) override;
    void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask) override;
    void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState** state, FLOAT factor[4], UINT* mask) override;
    void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT ref) override;
    void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* ref) override;
    void STDMETHODCALLTYPE SOSetTargets(UINT count, ID3D11Buffer* const* targets, const UINT* offsets) override;
    void STDMETHODCALLTYPE SOGetTargets(UINT count, ID3D11Buffer** targets) override;
    void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertex) override;
    void STDMETHODCALLTYPE DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
    void STDMETHODCALLTYPE Dispatch(UINT x, UINT y, UINT z) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                  D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                             const void* data, UINT rowPitch, UINT depthPitch) override;
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x,
                                                 UINT y, UINT z, ID3D11Resource* source, UINT sourceSubresource,
                                                 const D3D11_BOX* box) override;
    void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* view) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                 UINT8 stencil) override;
    void STDMETHODCALLTYPE ClearState() override;
    void STDMETHODCALLTYPE Flush() override;

    const PipelineState& State() const { return state_; }

protected:
    void FinalRelease() override { ClearState(); }

private:
    void SetViews(int stage, const char* call, UINT start, UINT count, ID3D11ShaderResourceView* const* views);
    void SetShader(int stage, const char* call, ID3D11DeviceChild* shader, ID3D11ClassInstance* const* instances,
                   UINT count);
    void SetSamplers(int stage, const char* call, UINT start, UINT count, ID3D11SamplerState* const* samplers);
    void SetConstantBuffers(int stage, const char* call, UINT start, UINT count, ID3D11Buffer* const* buffers);
    void GetShader(int stage, ID3D11DeviceChild** shader, ID3D11ClassInstance** instances, UINT* count);
    template <class T> void GetSlots(T* const* slots, std::size_t size, UINT start, UINT count, T** out)
    {
        if (!out) return;
        for (UINT i = 0; i < count; ++i) {
            out[i] = start + i < size ? slots[start + i] : nullptr;
            SafeAddRef(out[i]);
        }
    }
    bool PrepareDraw(const char* call);
    std::shared_ptr<gpu::ShaderProgram> LinkProgram(const char* call);
    void BindProgramResources(const gpu::ShaderProgram& program, const int* stages, int stageCount);

    PipelineState state_;
    std::map<std::array<std::uint64_t, 3>, std::shared_ptr<gpu::ShaderProgram>> programs_;
    std::map<std::uint64_t, std::shared_ptr<gpu::ShaderProgram>> computePrograms_;
};

template <class I> void STDMETHODCALLTYPE Child<I>::GetDevice(ID3D11Device** device)
{
    if (!device) return;
    *device = core_->device;
    SafeAddRef(*device);
}

} // namespace d3d11standin

#endif
