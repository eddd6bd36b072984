// Texture storage, formats and the effect bindings of the Direct3D 9 stand-in.
#include "D3D9Internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace WavoraStandIn {
namespace d3d9 {

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

bool ToGpuFormat(D3DFORMAT format, gpu::Format& out)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: out = gpu::Format::BGRA8; return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: out = gpu::Format::RGBA8; return true;
    case D3DFMT_A8: out = gpu::Format::A8; return true;
    case D3DFMT_L8: out = gpu::Format::L8; return true;
    case D3DFMT_R16F: out = gpu::Format::R16F; return true;
    case D3DFMT_G16R16F: out = gpu::Format::RG16F; return true;
    case D3DFMT_A16B16G16R16F: out = gpu::Format::RGBA16F; return true;
    case D3DFMT_R32F: out = gpu::Format::R32F; return true;
    case D3DFMT_G32R32F: out = gpu::Format::RG32F; return true;
    case D3DFMT_A32B32G32R32F: out = gpu::Format::RGBA32F; return true;
    case D3DFMT_D16: out = gpu::Format::D16; return true;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8: out = gpu::Format::D24S8; return true;
    case D3DFMT_D32: out = gpu::Format::D32F; return true;
    default: return false;
    }
}

std::size_t FormatBytesPerPixel(D3DFORMAT format)
{
    gpu::Format f;
    return ToGpuFormat(format, f) ? gpu::BytesPerPixel(f) : 0;
}

const char* FormatName(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: return "D3DFMT_A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "D3DFMT_X8R8G8B8";
    case D3DFMT_A8B8G8R8: return "D3DFMT_A8B8G8R8";
    case D3DFMT_L8: return "D3DFMT_L8";
    case D3DFMT_A8: return "D3DFMT_A8";
    case D3DFMT_R32F: return "D3DFMT_R32F";
    case D3DFMT_A32B32G32R32F: return "D3DFMT_A32B32G32R32F";
    case D3DFMT_A16B16G16R16F: return "D3DFMT_A16B16G16R16F";
    case D3DFMT_INDEX16: return "D3DFMT_INDEX16";
    case D3DFMT_INDEX32: return "D3DFMT_INDEX32";
    default: return "a format";
    }
}

std::shared_ptr<TextureCore> TextureCore::Create(std::shared_ptr<DeviceCore> core, UINT width, UINT height,
                                                 UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                 bool cube, HRESULT& result)
{
    gpu::Format gpuFormat;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !ToGpuFormat(format, gpuFormat) ||
        pool > D3DPOOL_SCRATCH) {
        Log("Direct3D 9: texture " + std::to_string(width) + "x" + std::to_string(height) + " of format " +
            std::to_string(static_cast<int>(format)) + " refused (D3DERR_INVALIDCALL)");
        result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) && pool != D3DPOOL_DEFAULT) {
        Log("Direct3D 9: render-target and dynamic textures must be in D3DPOOL_DEFAULT (D3DERR_INVALIDCALL)");
        result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    UINT full = 1;
    while ((std::max(width, height) >> full) > 0) ++full;
    if (levels == 0 || levels > full) levels = full;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = full;  // the chain exists; one level is visible
    auto texture = std::make_shared<TextureCore>();
    texture->core = core;
    texture->width = width;
    texture->height = height;
    texture->levels = levels;
    texture->usage = usage;
    texture->format = format;
    texture->pool = pool;
    texture->cube = cube;
    const UINT faces = cube ? 6 : 1;
    texture->host_.resize(faces * levels);
    texture->locks_.resize(faces * levels);
    for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < levels; ++l)
            texture->Host(f, l).assign(texture->LevelWidth(l) * texture->LevelHeight(l) * gpu::BytesPerPixel(gpuFormat), 0);
    if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) {
        gpu::TextureDesc desc;
        desc.width = static_cast<int>(width);
        desc.height = static_cast<int>(height);
        desc.mipLevels = static_cast<int>(levels);
        desc.format = gpuFormat;
        desc.cube = cube;
        desc.renderTarget = (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
        std::string error;
        texture->gpuTexture = core->gpu->CreateTexture(desc, error);
        if (!texture->gpuTexture) {
            Log("Direct3D 9: texture creation failed: " + error + " (D3DERR_OUTOFVIDEOMEMORY)");
            result = D3DERR_OUTOFVIDEOMEMORY;
            return nullptr;
        }
        texture->gpuRaw = texture->gpuTexture.get();
        for (UINT f = 0; f < faces; ++f)
            for (UINT l = 0; l < levels; ++l)
                core->gpu->UpdateTexture(*texture->gpuRaw, static_cast<int>(f), static_cast<int>(l),
                                         texture->Host(f, l).data(), 0);
    }
    result = D3D_OK;
    return texture;
}

std::shared_ptr<TextureCore> TextureCore::ForBackBuffer(std::shared_ptr<DeviceCore> core)
{
    auto texture = std::make_shared<TextureCore>();
    texture->gpuRaw = &core->gpu->BackBuffer();
    texture->width = static_cast<UINT>(texture->gpuRaw->Desc().width);
    texture->height = static_cast<UINT>(texture->gpuRaw->Desc().height);
    texture->usage = D3DUSAGE_RENDERTARGET;
    texture->format = D3DFMT_A8R8G8B8;
    texture->pool = D3DPOOL_DEFAULT;
    texture->backBuffer = true;
    texture->core = std::move(core);
    texture->host_.resize(1);
    texture->locks_.resize(1);
    return texture;
}

UINT TextureCore::Pitch(UINT level) const
{
    // Rows are padded past their bytes, as drivers do: code that assumes a tight pitch fails.
    const UINT row = LevelWidth(level) * static_cast<UINT>(FormatBytesPerPixel(format));
    return (row + 63) / 64 * 64 + 64;
}

HRESULT TextureCore::LockRect(const char* call, UINT face, UINT level, D3DLOCKED_RECT* locked,
                              const RECT* rect, DWORD flags)
{
    auto refuse = [&](const std::string& why) {
        Log(std::string(call) + ": " + why + " (D3DERR_INVALIDCALL)");
        return D3DERR_INVALIDCALL;
    };
    if (!locked) return refuse("no D3DLOCKED_RECT");
    if (level >= levels || (usage & D3DUSAGE_AUTOGENMIPMAP && level > 0) || face >= (cube ? 6u : 1u))
        return refuse("level " + std::to_string(level) + " does not exist");
    if (backBuffer || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return refuse("render targets cannot be locked");
    if (pool == D3DPOOL_DEFAULT && !(usage & D3DUSAGE_DYNAMIC))
        return refuse("a default-pool texture without D3DUSAGE_DYNAMIC cannot be locked");
    Lock& lock = locks_[face * levels + level];
    if (lock.active) return refuse("level " + std::to_string(level) + " is already locked");
    const UINT w = LevelWidth(level), h = LevelHeight(level);
    RECT whole{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    const RECT r = rect ? *rect : whole;
    if (r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(w) || r.bottom > static_cast<LONG>(h) ||
        r.left >= r.right || r.top >= r.bottom)
        return refuse("rectangle outside level " + std::to_string(level));
    const std::size_t bpp = FormatBytesPerPixel(format);
    const UINT pitch = Pitch(level);
    lock.padded.assign(static_cast<std::size_t>(pitch) * h, 0xCD);
    const std::vector<std::uint8_t>& src = Host(face, level);
    for (UINT y = 0; y < h; ++y) std::memcpy(&lock.padded[y * pitch], &src[y * w * bpp], w * bpp);
    lock.active = true;
    lock.readOnly = (flags & D3DLOCK_READONLY) != 0;
    locked->Pitch = static_cast<INT>(pitch);
    locked->pBits = &lock.padded[static_cast<std::size_t>(r.top) * pitch + static_cast<std::size_t>(r.left) * bpp];
    return D3D_OK;
}

HRESULT TextureCore::UnlockRect(const char* call, UINT face, UINT level)
{
    if (level >= levels || face >= (cube ? 6u : 1u) || !locks_[face * levels + level].active) {
        Log(std::string(call) + ": level " + std::to_string(level) + " is not locked (D3DERR_INVALIDCALL)");
        return D3DERR_INVALIDCALL;
    }
    Lock& lock = locks_[face * levels + level];
    lock.active = false;
    if (!lock.readOnly) {
        const UINT w = LevelWidth(level), h = LevelHeight(level);
        const std::size_t bpp = FormatBytesPerPixel(format);
        const UINT pitch = Pitch(level);
        std::vector<std::uint8_t>& dst = Host(face, level);
        for (UINT y = 0; y < h; ++y) std::memcpy(&dst[y * w * bpp], &lock.padded[y * pitch], w * bpp);
        if (gpuRaw) {
            core->gpu->UpdateTexture(*gpuRaw, static_cast<int>(face), static_cast<int>(level), dst.data(), 0);
            if (level == 0 && (usage & D3DUSAGE_AUTOGENMIPMAP)) GenerateMips();
        }
    }
    std::vector<std::uint8_t>().swap(lock.padded);
    return D3D_OK;
}

void TextureCore::Upload(UINT face, UINT level, const void* data)
{
    std::vector<std::uint8_t>& dst = Host(face, level);
    std::memcpy(dst.data(), data, dst.size());
    if (gpuRaw) core->gpu->UpdateTexture(*gpuRaw, static_cast<int>(face), static_cast<int>(level), dst.data(), 0);
}

HRESULT TextureCore::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc, D3DRESOURCETYPE type) const
{
    if (!desc || level >= levels) {
        Log("GetLevelDesc: level " + std::to_string(level) + " does not exist (D3DERR_INVALIDCALL)");
        return D3DERR_INVALIDCALL;
    }
    desc->Format = format;
    desc->Type = type;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = LevelWidth(level);
    desc->Height = LevelHeight(level);
    return D3D_OK;
}

void TextureCore::GenerateMips()
{
    if (gpuRaw && levels > 1) core->gpu->GenerateMips(*gpuRaw);
}

// ---- effect bindings ----

EffectBindings::EffectBindings(std::shared_ptr<DeviceCore> deviceCore, std::shared_ptr<const hlsl::Effect> compiled)
    : core(std::move(deviceCore)), effect(std::move(compiled))
{
    constants = std::make_unique<gpu::ConstantSet>(*core->gpu, effect);
    // Samplers from the sampler_state blocks.
    for (const hlsl::Variable& v : effect->variables) {
        if (v.kind != hlsl::VariableClass::Sampler) continue;
        gpu::SamplerDesc desc;
        desc.minFilter = desc.magFilter = gpu::Filter::Point;
        desc.mipmaps = false;
        desc.u = desc.v = desc.w = gpu::Address::Wrap;
        auto filter = [](std::string value, gpu::Filter& f, bool* none) {
            std::transform(value.begin(), value.end(), value.begin(), ::toupper);
            if (value == "LINEAR") f = gpu::Filter::Linear;
            else if (value == "ANISOTROPIC") f = gpu::Filter::Anisotropic;
            else if (value == "NONE" && none) *none = true;
            else f = gpu::Filter::Point;
        };
        auto address = [](std::string value) {
            std::transform(value.begin(), value.end(), value.begin(), ::toupper);
            if (value == "CLAMP") return gpu::Address::Clamp;
            if (value == "MIRROR") return gpu::Address::Mirror;
            if (value == "BORDER") return gpu::Address::Border;
            if (value == "MIRRORONCE") return gpu::Address::MirrorOnce;
            return gpu::Address::Wrap;
        };
        for (const hlsl::StateAssignment& s : v.states) {
            std::string name = s.name;
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            if (name == "MINFILTER") filter(s.value, desc.minFilter, nullptr);
            else if (name == "MAGFILTER") filter(s.value, desc.magFilter, nullptr);
            else if (name == "MIPFILTER") {
                bool none = false;
                filter(s.value, desc.mipFilter, &none);
                desc.mipmaps = !none;
            } else if (name == "ADDRESSU") desc.u = address(s.value);
            else if (name == "ADDRESSV") desc.v = address(s.value);
            else if (name == "ADDRESSW") desc.w = address(s.value);
        }
        samplers_[v.name] = core->gpu->CreateSampler(desc);
    }
}

EffectBindings::~EffectBindings()
{
    ReleaseTextures();
}

void EffectBindings::ReleaseTextures()
{
    for (auto& entry : textures_)
        if (entry.second) entry.second->Release();
    textures_.clear();
}

std::shared_ptr<gpu::ShaderProgram> EffectBindings::Program(int technique, int pass, bool pointSprites,
                                                            std::string& error)
{
    const std::vector<int> key{technique, pass, pointSprites ? 1 : 0};
    auto found = programs_.find(key);
    if (found != programs_.end()) return found->second;
    const hlsl::Pass& p = effect->techniques.at(static_cast<std::size_t>(technique)).passes.at(static_cast<std::size_t>(pass));
    auto program = core->gpu->CreateProgram(*effect, p, error, pointSprites);
    if (program) programs_[key] = program;
    return program;
}

void EffectBindings::SetTexture(const std::string& name, IDirect3DBaseTexture9* texture)
{
    IDirect3DBaseTexture9*& slot = textures_[name];
    if (texture) texture->AddRef();
    if (slot) slot->Release();
    slot = texture;
}

IDirect3DBaseTexture9* EffectBindings::Texture(const std::string& name) const
{
    auto found = textures_.find(name);
    return found == textures_.end() ? nullptr : found->second;
}

std::map<std::string, IDirect3DBaseTexture9*> EffectBindings::TakeTextures()
{
    std::map<std::string, IDirect3DBaseTexture9*> taken;
    taken.swap(textures_);
    return taken;
}

void EffectBindings::Bind()
{
    constants->Commit();
    for (const hlsl::Variable& v : effect->variables) {
        if (v.kind == hlsl::VariableClass::Texture) {
            std::shared_ptr<TextureCore> t = TextureCoreOf(Texture(v.name));
            core->gpu->SetTexture(v.name, t ? t->gpuRaw : nullptr);
        }
    }
    for (auto& s : samplers_) core->gpu->SetSampler(s.first, s.second.get());
}

} // namespace d3d9
} // namespace WavoraStandIn
