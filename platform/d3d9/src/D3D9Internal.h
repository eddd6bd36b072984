// Internals shared by the Direct3D 9 and D3DX9 stand-ins: the device core that resources and
// effects keep alive, texture storage, and the shader objects effect passes bind.
#ifndef WAVORA_STANDIN_D3D9_INTERNAL_H
#define WAVORA_STANDIN_D3D9_INTERNAL_H

#include <d3d9.h>

#include "GPUDevice.h"
#include "HLSLEffect.h"
#include "standin/ComObject.h"
#include "standin/D3D9StandIn.h"
#include "standin/FaultInjection.h"
#include "standin/Log.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace WavoraStandIn {
namespace d3d9 {

// An effect as the device sees it for Reset.
class ResetParticipant {
public:
    virtual bool ReadyForReset() const = 0;
    virtual std::string Describe() const = 0;

protected:
    ~ResetParticipant() = default;
};

// What outlives the device object: the executor and the registries Reset looks at.
struct DeviceCore {
    std::shared_ptr<gpu::Device> gpu;
    IDirect3DDevice9* device = nullptr;  // null once the device is gone
    D3D9DeviceState state = D3D9DeviceState::Operational;
    bool createWhileLost = true;
    std::set<const ComObjectBase*> defaultPool;
    std::set<const ComObjectBase*> stateBlocks;
    std::set<const ResetParticipant*> effects;
};

std::size_t FormatBytesPerPixel(D3DFORMAT format);
bool ToGpuFormat(D3DFORMAT format, gpu::Format& out);
const char* FormatName(D3DFORMAT format);
std::string Hex(std::uint32_t value);

// The storage of a texture, a cube texture or a plain surface: one host copy per face and level,
// the GPU texture, and the lock state.
class TextureCore {
public:
    static std::shared_ptr<TextureCore> Create(std::shared_ptr<DeviceCore> core, UINT width, UINT height,
                                               UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               bool cube, HRESULT& result);
    // The back buffer of a device (no host copy).
    static std::shared_ptr<TextureCore> ForBackBuffer(std::shared_ptr<DeviceCore> core);

    HRESULT LockRect(const char* call, UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags);
    HRESULT UnlockRect(const char* call, UINT face, UINT level);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc, D3DRESOURCETYPE type) const;
    void GenerateMips();
    // Replaces a face and level's contents (rows top first, tightly packed).
    void Upload(UINT face, UINT level, const void* data);

    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<gpu::Texture> gpuTexture;
    gpu::Texture* gpuRaw = nullptr;
    UINT width = 0, height = 0, levels = 1;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    bool cube = false;
    bool backBuffer = false;
    D3DTEXTUREFILTERTYPE autoGenFilter = D3DTEXF_LINEAR;

    UINT LevelWidth(UINT level) const { return width >> level ? width >> level : 1; }
    UINT LevelHeight(UINT level) const { return height >> level ? height >> level : 1; }
    UINT Pitch(UINT level) const;
    std::vector<std::uint8_t>& Host(UINT face, UINT level) { return host_[face * levels + level]; }

private:
    struct Lock {
        bool active = false;
        bool readOnly = false;
        std::vector<std::uint8_t> padded;
    };
    std::vector<std::vector<std::uint8_t>> host_;
    std::vector<Lock> locks_;
};

// The texture storage behind any stand-in texture or surface interface (null for others).
std::shared_ptr<TextureCore> TextureCoreOf(IUnknown* object);

// What an effect pass binds for its draws: compiled programs by pass, constants, textures and
// samplers by variable name. Shared by the effect and the shader objects its passes set.
class EffectBindings {
public:
    EffectBindings(std::shared_ptr<DeviceCore> deviceCore, std::shared_ptr<const hlsl::Effect> compiled);
    ~EffectBindings();
    EffectBindings(const EffectBindings&) = delete;
    EffectBindings& operator=(const EffectBindings&) = delete;

    std::shared_ptr<gpu::ShaderProgram> Program(int technique, int pass, bool pointSprites, std::string& error);
    // Holds a reference to the texture (null unbinds).
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    IDirect3DBaseTexture9* Texture(const std::string& name) const;
    // Hands the bound textures over with their references and unbinds them all.
    std::map<std::string, IDirect3DBaseTexture9*> TakeTextures();
    // Drops every texture reference (the effect has died: a dead object stays in the quarantine,
    // and with it these bindings, but what it held must not stay alive).
    void ReleaseTextures();
    // Binds constants, textures and samplers for a draw.
    void Bind();

    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<const hlsl::Effect> effect;
    std::unique_ptr<gpu::ConstantSet> constants;

private:
    std::map<std::string, IDirect3DBaseTexture9*> textures_;
    std::map<std::string, std::shared_ptr<gpu::Sampler>> samplers_;
    std::map<std::vector<int>, std::shared_ptr<gpu::ShaderProgram>> programs_;
};

// Creates the shader objects of one effect pass.
IDirect3DVertexShader9* CreatePassVertexShader(std::shared_ptr<EffectBindings> bindings, int technique, int pass);
IDirect3DPixelShader9* CreatePassPixelShader(std::shared_ptr<EffectBindings> bindings, int technique, int pass);

std::shared_ptr<DeviceCore> CoreOf(IDirect3DDevice9* device);

} // namespace d3d9
} // namespace WavoraStandIn

#endif
