// State translation to the GPU executor, default states, resource slots, the stand-in's bytecode
// and signatures, and the compile entry points (D3DCompile, D3DX11CompileFromMemory).
#include <d3dcompiler.h>
#include <d3dx11.h>

#include "D3D11Internal.h"

#include <cstring>
#include <sstream>

#include "EffectSerializer.h"
#include "HLSLCompiler.h"

namespace d3d11standin {

namespace {

gpu::Blend ToGpu(D3D11_BLEND b)
{
    switch (b) {
    case D3D11_BLEND_ZERO: return gpu::Blend::Zero;
    case D3D11_BLEND_ONE: return gpu::Blend::One;
    case D3D11_BLEND_SRC_COLOR: return gpu::Blend::SrcColor;
    case D3D11_BLEND_INV_SRC_COLOR: return gpu::Blend::InvSrcColor;
    case D3D11_BLEND_SRC_ALPHA: return gpu::Blend::SrcAlpha;
    case D3D11_BLEND_INV_SRC_ALPHA: return gpu::Blend::InvSrcAlpha;
    case D3D11_BLEND_DEST_ALPHA: return gpu::Blend::DestAlpha;
    case D3D11_BLEND_INV_DEST_ALPHA: return gpu::Blend::InvDestAlpha;
    case D3D11_BLEND_DEST_COLOR: return gpu::Blend::DestColor;
    case D3D11_BLEND_INV_DEST_COLOR: return gpu::Blend::InvDestColor;
    case D3D11_BLEND_SRC_ALPHA_SAT: return gpu::Blend::SrcAlphaSat;
    case D3D11_BLEND_BLEND_FACTOR: return gpu::Blend::BlendFactor;
    case D3D11_BLEND_INV_BLEND_FACTOR: return gpu::Blend::InvBlendFactor;
    }
    return gpu::Blend::One;
}

gpu::BlendOp ToGpu(D3D11_BLEND_OP op)
{
    switch (op) {
    case D3D11_BLEND_OP_ADD: return gpu::BlendOp::Add;
    case D3D11_BLEND_OP_SUBTRACT: return gpu::BlendOp::Subtract;
    case D3D11_BLEND_OP_REV_SUBTRACT: return gpu::BlendOp::RevSubtract;
    case D3D11_BLEND_OP_MIN: return gpu::BlendOp::Min;
    case D3D11_BLEND_OP_MAX: return gpu::BlendOp::Max;
    }
    return gpu::BlendOp::Add;
}

gpu::Comparison ToGpu(D3D11_COMPARISON_FUNC f)
{
    switch (f) {
    case D3D11_COMPARISON_NEVER: return gpu::Comparison::Never;
    case D3D11_COMPARISON_LESS: return gpu::Comparison::Less;
    case D3D11_COMPARISON_EQUAL: return gpu::Comparison::Equal;
    case D3D11_COMPARISON_LESS_EQUAL: return gpu::Comparison::LessEqual;
    case D3D11_COMPARISON_GREATER: return gpu::Comparison::Greater;
    case D3D11_COMPARISON_NOT_EQUAL: return gpu::Comparison::NotEqual;
    case D3D11_COMPARISON_GREATER_EQUAL: return gpu::Comparison::GreaterEqual;
    case D3D11_COMPARISON_ALWAYS: return gpu::Comparison::Always;
    }
    return gpu::Comparison::Always;
}

gpu::StencilOp ToGpu(D3D11_STENCIL_OP op)
{
    switch (op) {
    case D3D11_STENCIL_OP_KEEP: return gpu::StencilOp::Keep;
    case D3D11_STENCIL_OP_ZERO: return gpu::StencilOp::Zero;
    case D3D11_STENCIL_OP_REPLACE: return gpu::StencilOp::Replace;
    case D3D11_STENCIL_OP_INCR_SAT: return gpu::StencilOp::IncrSat;
    case D3D11_STENCIL_OP_DECR_SAT: return gpu::StencilOp::DecrSat;
    case D3D11_STENCIL_OP_INVERT: return gpu::StencilOp::Invert;
    case D3D11_STENCIL_OP_INCR: return gpu::StencilOp::Incr;
    case D3D11_STENCIL_OP_DECR: return gpu::StencilOp::Decr;
    }
    return gpu::StencilOp::Keep;
}

gpu::StencilFace ToGpu(const D3D11_DEPTH_STENCILOP_DESC& d)
{
    gpu::StencilFace f;
    f.fail = ToGpu(d.StencilFailOp);
    f.depthFail = ToGpu(d.StencilDepthFailOp);
    f.pass = ToGpu(d.StencilPassOp);
    f.func = ToGpu(d.StencilFunc);
    return f;
}

gpu::Address ToGpu(D3D11_TEXTURE_ADDRESS_MODE m)
{
    switch (m) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return gpu::Address::Wrap;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return gpu::Address::Mirror;
    case D3D11_TEXTURE_ADDRESS_CLAMP: return gpu::Address::Clamp;
    case D3D11_TEXTURE_ADDRESS_BORDER: return gpu::Address::Border;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: return gpu::Address::MirrorOnce;
    }
    return gpu::Address::Clamp;
}

} // namespace

gpu::BlendDesc ToGpu(const D3D11_BLEND_DESC& desc)
{
    const D3D11_RENDER_TARGET_BLEND_DESC& t = desc.RenderTarget[0];
    gpu::BlendDesc b;
    b.enable = t.BlendEnable != FALSE;
    b.srcColor = ToGpu(t.SrcBlend);
    b.destColor = ToGpu(t.DestBlend);
    b.colorOp = ToGpu(t.BlendOp);
    b.srcAlpha = ToGpu(t.SrcBlendAlpha);
    b.destAlpha = ToGpu(t.DestBlendAlpha);
    b.alphaOp = ToGpu(t.BlendOpAlpha);
    b.writeMask = t.RenderTargetWriteMask;
    return b;
}

gpu::DepthStencilDesc ToGpu(const D3D11_DEPTH_STENCIL_DESC& desc)
{
    gpu::DepthStencilDesc d;
    d.depthEnable = desc.DepthEnable != FALSE;
    d.depthWrite = desc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
    d.depthFunc = ToGpu(desc.DepthFunc);
    d.stencilEnable = desc.StencilEnable != FALSE;
    d.readMask = desc.StencilReadMask;
    d.writeMask = desc.StencilWriteMask;
    d.front = ToGpu(desc.FrontFace);
    d.back = ToGpu(desc.BackFace);
    return d;
}

gpu::RasterizerDesc ToGpu(const D3D11_RASTERIZER_DESC& desc)
{
    gpu::RasterizerDesc r;
    r.fill = desc.FillMode == D3D11_FILL_WIREFRAME ? gpu::Fill::Wireframe : gpu::Fill::Solid;
    r.cull = desc.CullMode == D3D11_CULL_NONE ? gpu::Cull::None
             : desc.CullMode == D3D11_CULL_FRONT ? gpu::Cull::Front
                                                  : gpu::Cull::Back;
    r.frontCounterClockwise = desc.FrontCounterClockwise != FALSE;
    r.depthBias = static_cast<float>(desc.DepthBias);
    r.slopeScaledDepthBias = desc.SlopeScaledDepthBias;
    r.depthClip = desc.DepthClipEnable != FALSE;
    r.scissor = desc.ScissorEnable != FALSE;
    return r;
}

gpu::SamplerDesc ToGpu(const D3D11_SAMPLER_DESC& desc)
{
    gpu::SamplerDesc s;
    const unsigned f = static_cast<unsigned>(desc.Filter);
    if ((f & 0x55) == 0x55 && (f & 0x40)) {
        s.minFilter = s.magFilter = s.mipFilter = gpu::Filter::Anisotropic;
        s.maxAnisotropy = static_cast<int>(desc.MaxAnisotropy);
    } else {
        s.mipFilter = (f & 0x1) ? gpu::Filter::Linear : gpu::Filter::Point;
        s.magFilter = (f & 0x4) ? gpu::Filter::Linear : gpu::Filter::Point;
        s.minFilter = (f & 0x10) ? gpu::Filter::Linear : gpu::Filter::Point;
    }
    s.u = ToGpu(desc.AddressU);
    s.v = ToGpu(desc.AddressV);
    s.w = ToGpu(desc.AddressW);
    for (int i = 0; i < 4; ++i) s.border[i] = desc.BorderColor[i];
    s.lodBias = desc.MipLODBias;
    s.minLod = desc.MinLOD;
    s.maxLod = desc.MaxLOD;
    return s;
}

D3D11_BLEND_DESC DefaultBlendDesc()
{
    D3D11_BLEND_DESC d{};
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget) {
        t.BlendEnable = FALSE;
        t.SrcBlend = D3D11_BLEND_ONE;
        t.DestBlend = D3D11_BLEND_ZERO;
        t.BlendOp = D3D11_BLEND_OP_ADD;
        t.SrcBlendAlpha = D3D11_BLEND_ONE;
        t.DestBlendAlpha = D3D11_BLEND_ZERO;
        t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
    return d;
}

D3D11_DEPTH_STENCIL_DESC DefaultDepthStencilDesc()
{
    D3D11_DEPTH_STENCIL_DESC d{};
    d.DepthEnable = TRUE;
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    d.DepthFunc = D3D11_COMPARISON_LESS;
    d.StencilEnable = FALSE;
    d.StencilReadMask = 0xff;
    d.StencilWriteMask = 0xff;
    d.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    d.BackFace = d.FrontFace;
    return d;
}

D3D11_RASTERIZER_DESC DefaultRasterizerDesc()
{
    D3D11_RASTERIZER_DESC d{};
    d.FillMode = D3D11_FILL_SOLID;
    d.CullMode = D3D11_CULL_BACK;
    d.DepthClipEnable = TRUE;
    return d;
}

D3D11_SAMPLER_DESC DefaultSamplerDesc()
{
    D3D11_SAMPLER_DESC d{};
    d.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    d.MaxAnisotropy = 1;
    d.ComparisonFunc = D3D11_COMPARISON_NEVER;
    d.BorderColor[0] = d.BorderColor[1] = d.BorderColor[2] = d.BorderColor[3] = 1.0f;
    d.MinLOD = -D3D11_FLOAT32_MAX;
    d.MaxLOD = D3D11_FLOAT32_MAX;
    return d;
}

ResourceSlots AssignSlots(const hlsl::Effect& effect)
{
    ResourceSlots slots;
    auto assign = [](std::map<std::string, int>& map, const hlsl::Variable& v, char letter) {
        int slot = -1;
        if (v.registerName.size() > 1 && (v.registerName[0] == letter || v.registerName[0] == letter - 32))
            slot = std::atoi(v.registerName.c_str() + 1);
        if (slot < 0) {
            std::vector<bool> used(256, false);
            for (const auto& entry : map)
                if (entry.second >= 0 && entry.second < 256) used[static_cast<std::size_t>(entry.second)] = true;
            slot = 0;
            while (used[static_cast<std::size_t>(slot)]) ++slot;
        }
        map[v.name] = slot;
    };
    // Explicit registers first so that numbered ones do not take their slots.
    for (int pass = 0; pass < 2; ++pass) {
        for (const hlsl::Variable& v : effect.variables) {
            const bool explicitRegister = !v.registerName.empty();
            if ((pass == 0) != explicitRegister) continue;
            if (v.kind == hlsl::VariableClass::Texture) assign(slots.textures, v, 't');
            else if (v.kind == hlsl::VariableClass::Sampler) assign(slots.samplers, v, 's');
            else if (v.kind == hlsl::VariableClass::RWResource) assign(slots.unordered, v, 'u');
        }
    }
    return slots;
}

// ---------------------------------------------------------------- bytecode

static const char kCodeKey[] = "wavora-d3d11-bytecode";
static const char kSignatureMagic[] = "WSIG1\n";

std::string SerializeCode(const hlsl::Effect& effect) { return hlsl::SerializeEffect(kCodeKey, effect); }

std::shared_ptr<const hlsl::Effect> DeserializeCode(const void* data, std::size_t size)
{
    if (!data || size == 0) return nullptr;
    return hlsl::DeserializeEffect(kCodeKey, std::string(static_cast<const char*>(data), size));
}

std::string SerializeSignature(const std::vector<hlsl::StageInput>& inputs)
{
    std::ostringstream s;
    s << kSignatureMagic;
    for (const hlsl::StageInput& i : inputs) s << i.semantic << ' ' << i.components << ' ' << static_cast<int>(i.scalar) << '\n';
    return s.str();
}

bool ParseSignature(const void* data, std::size_t size, std::vector<hlsl::StageInput>& inputs)
{
    const std::size_t magic = sizeof(kSignatureMagic) - 1;
    if (!data || size < magic || std::memcmp(data, kSignatureMagic, magic) != 0) return false;
    std::istringstream s(std::string(static_cast<const char*>(data) + magic, size - magic));
    inputs.clear();
    hlsl::StageInput input;
    int scalar = 0;
    while (s >> input.semantic >> input.components >> scalar) {
        input.scalar = static_cast<hlsl::ScalarType>(scalar);
        inputs.push_back(input);
    }
    return true;
}

HRESULT CompileToBlob(const char* source, std::size_t size, const char* fileName, const D3D_SHADER_MACRO* defines,
                      ID3DInclude* include, const char* entry, const char* profile, UINT flags, ID3DBlob** code,
                      ID3DBlob** errors, const char* caller)
{
    HRESULT hr = WavoraStandIn::EnterCall(nullptr, caller,
                                          std::string(fileName ? fileName : "") + " " + (entry ? entry : "") + " " +
                                              (profile ? profile : ""));
    if (code) *code = nullptr;
    if (errors) *errors = nullptr;
    if (FAILED(hr)) return hr;
    if (!source || !profile || !code) return Fail(caller, "no source, profile or output");
    (void)include;  // #include is refused by the compiler; handlers are never called
    std::vector<hlsl::Macro> macros;
    for (const D3D_SHADER_MACRO* m = defines; m && m->Name; ++m)
        macros.push_back({m->Name, m->Definition ? m->Definition : ""});
    const std::string file = fileName ? fileName : "";
    const std::string target = profile;
    hlsl::CompileResult result;
    if (target.rfind("fx_", 0) == 0) {
        if (target != "fx_5_0" && target != "fx_4_0" && target != "fx_4_1")
            return Fail(caller, "unsupported effect profile " + target);
        result = hlsl::Compiler::Shared().CompileEffect(source, size, file, macros, hlsl::Dialect::Effects5, flags);
    } else {
        if (!entry || !*entry) return Fail(caller, "a shader profile needs an entry point");
        result = hlsl::Compiler::Shared().CompileShader(source, size, file, macros, entry, target, flags);
    }
    if (!result.effect) {
        WavoraStandIn::Log(std::string(caller) + ": compilation failed: " + result.errors);
        if (errors) *errors = new Blob(result.errors + std::string(1, '\0'));
        return Fail(caller, "compilation failed", E_FAIL);
    }
    if (errors && !result.errors.empty()) *errors = new Blob(result.errors + std::string(1, '\0'));
    *code = new Blob(SerializeCode(*result.effect));
    return S_OK;
}

} // namespace d3d11standin

using namespace d3d11standin;

extern "C" HRESULT WINAPI D3DCompile(LPCVOID source, SIZE_T sourceSize, LPCSTR sourceName,
                                     const D3D_SHADER_MACRO* defines, ID3DInclude* include, LPCSTR entryPoint,
                                     LPCSTR target, UINT flags, UINT, ID3DBlob** code, ID3DBlob** errors)
{
    if (target && std::string(target).rfind("fx_", 0) == 0) {
        if (code) *code = nullptr;
        if (errors) *errors = nullptr;
        return Fail("D3DCompile", "effects are compiled with D3DX11CompileFromMemory");
    }
    return CompileToBlob(static_cast<const char*>(source), sourceSize, sourceName, defines, include, entryPoint, target,
                         flags, code, errors, "D3DCompile");
}

extern "C" HRESULT WINAPI D3DCreateBlob(SIZE_T size, ID3DBlob** blob)
{
    if (!blob) return E_INVALIDARG;
    *blob = new Blob(std::string(size, '\0'));
    return S_OK;
}

extern "C" HRESULT WINAPI D3DX11CompileFromMemory(LPCSTR srcData, SIZE_T srcDataLen, LPCSTR fileName,
                                                  const D3D10_SHADER_MACRO* defines, LPD3D10INCLUDE include,
                                                  LPCSTR functionName, LPCSTR profile, UINT flags, UINT,
                                                  ID3DX11ThreadPump* pump, ID3D10Blob** shader,
                                                  ID3D10Blob** errorMsgs, HRESULT* result)
{
    HRESULT hr = E_INVALIDARG;
    if (pump) {
        if (shader) *shader = nullptr;
        if (errorMsgs) *errorMsgs = nullptr;
        hr = Fail("D3DX11CompileFromMemory", "thread pumps are not supported", E_NOTIMPL);
    } else {
        hr = CompileToBlob(srcData, srcDataLen, fileName, defines, include, functionName, profile, flags, shader, errorMsgs,
                           "D3DX11CompileFromMemory");
    }
    if (result) *result = hr;
    return hr;
}
