// The Direct3D 9 stand-in: Direct3DCreate9, the device with its readable state, resources, state
// blocks, device loss, and draws executed on the GPU executor.
#include "D3D9Internal.h"

#include "standin/CallTrace.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace WavoraStandIn {

D3D9AdapterConfig& D3D9Adapter()
{
    static D3D9AdapterConfig config;
    return config;
}

namespace d3d9 {
namespace {

constexpr int kRenderStates = 256;
constexpr int kStages = 8;
constexpr int kStageStates = 33;
constexpr int kSamplers = 20;  // 16 pixel samplers and 4 vertex samplers
constexpr int kSamplerStates = 14;
constexpr int kTextureSlots = 20;
constexpr int kStreams = 16;

HRESULT Refuse(const std::string& call, const std::string& why, HRESULT result = D3DERR_INVALIDCALL)
{
    Log(call + ": " + why + (result == D3DERR_INVALIDCALL ? " (D3DERR_INVALIDCALL)" : ""));
    SetLastTraceResult(result);
    return result;
}

DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float BitsFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

int SamplerSlot(DWORD sampler)
{
    if (sampler < 16) return static_cast<int>(sampler);
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + 4)
        return 16 + static_cast<int>(sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}

D3DMATRIX IdentityMatrix()
{
    D3DMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

// ---- the device state ----

struct State {
    DWORD renderStates[kRenderStates];
    DWORD stageStates[kStages][kStageStates];
    DWORD samplerStates[kSamplers][kSamplerStates];
    IDirect3DBaseTexture9* textures[kTextureSlots];
    std::map<DWORD, D3DMATRIX> transforms;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    IDirect3DVertexDeclaration9* declaration;
    DWORD fvf;
    struct Stream {
        IDirect3DVertexBuffer9* buffer;
        UINT offset;
        UINT stride;
    } streams[kStreams];
    IDirect3DIndexBuffer9* indices;
    D3DVIEWPORT9 viewport;
};

template <class T> void Hold(T* object)
{
    if (object) object->AddRef();
}
template <class T> void Drop(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

void HoldAll(State& s)
{
    for (auto* t : s.textures) Hold(t);
    Hold(s.vertexShader);
    Hold(s.pixelShader);
    Hold(s.declaration);
    for (auto& st : s.streams) Hold(st.buffer);
    Hold(s.indices);
}

void DropAll(State& s)
{
    for (auto*& t : s.textures) Drop(t);
    Drop(s.vertexShader);
    Drop(s.pixelShader);
    Drop(s.declaration);
    for (auto& st : s.streams) Drop(st.buffer);
    Drop(s.indices);
}

// Copies src into dst, holding the new objects and releasing the old ones.
void AssignState(State& dst, const State& src)
{
    if (&dst == &src) return;
    State old = dst;
    dst = src;
    HoldAll(dst);
    DropAll(old);
}

void DefaultState(State& s, bool depth, UINT width, UINT height)
{
    std::memset(s.renderStates, 0, sizeof(s.renderStates));
    DWORD* rs = s.renderStates;
    rs[D3DRS_ZENABLE] = depth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatBits(1);
    rs[D3DRS_FOGDENSITY] = FloatBits(1);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = FloatBits(1);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1);
    rs[D3DRS_POINTSCALE_A] = FloatBits(1);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_DEBUGMONITORTOKEN] = 0xBAADCAFE;
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64);
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
    rs[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
    rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1);
    rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1);
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (int stage = 0; stage < kStages; ++stage) {
        DWORD* t = s.stageStates[stage];
        std::memset(t, 0, sizeof(s.stageStates[stage]));
        t[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (int sampler = 0; sampler < kSamplers; ++sampler) {
        DWORD* t = s.samplerStates[sampler];
        std::memset(t, 0, sizeof(s.samplerStates[sampler]));
        t[D3DSAMP_ADDRESSU] = t[D3DSAMP_ADDRESSV] = t[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DSAMP_MAGFILTER] = t[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        t[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        t[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (auto*& t : s.textures) t = nullptr;
    s.transforms.clear();
    s.vertexShader = nullptr;
    s.pixelShader = nullptr;
    s.declaration = nullptr;
    s.fvf = 0;
    for (auto& st : s.streams) st = State::Stream{nullptr, 0, 0};
    s.indices = nullptr;
    s.viewport = D3DVIEWPORT9{0, 0, width, height, 0.0f, 1.0f};
}

// ---- objects ----

struct ResourceLink {
    std::shared_ptr<DeviceCore> core;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD usage = 0;

    void Register(const ComObjectBase* self)
    {
        if (pool == D3DPOOL_DEFAULT) core->defaultPool.insert(self);
    }
    void Unregister(const ComObjectBase* self) { core->defaultPool.erase(self); }
    HRESULT GetDevice(IDirect3DDevice9** device) const
    {
        if (!device) return D3DERR_INVALIDCALL;
        *device = core->device;
        if (!*device) return D3DERR_INVALIDCALL;
        (*device)->AddRef();
        return D3D_OK;
    }
};

template <class Interface> class BufferObject : public ComObject<Interface> {
public:
    BufferObject(const char* type, std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, D3DPOOL pool)
        : ComObject<Interface>(type), length_(length), data_(length, kD3D9FreshBufferByte)
    {
        link_.core = std::move(core);
        link_.pool = pool;
        link_.usage = usage;
        link_.Register(this);
        gpu_ = link_.core->gpu->CreateBuffer(length, data_.data(), false);
    }

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return link_.GetDevice(device); }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        const std::string call = this->TypeName() + "::Lock";
        HRESULT hr = EnterCall(this, call, std::to_string(offset) + "+" + std::to_string(size));
        if (FAILED(hr)) return hr;
        if (!data) return Refuse(call, "no output pointer");
        if (locked_) return Refuse(call, "the buffer is already locked");
        if (size == 0) size = offset <= length_ ? length_ - offset : 0;
        if (offset > length_ || size > length_ - offset || size == 0)
            return Refuse(call, "range " + std::to_string(offset) + "+" + std::to_string(size) +
                                    " outside the " + std::to_string(length_) + "-byte buffer");
        locked_ = true;
        lockOffset_ = offset;
        lockSize_ = size;
        lockReadOnly_ = (flags & D3DLOCK_READONLY) != 0;
        *data = data_.data() + offset;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock() override
    {
        const std::string call = this->TypeName() + "::Unlock";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        if (!locked_) return Refuse(call, "the buffer is not locked");
        locked_ = false;
        if (!lockReadOnly_) link_.core->gpu->UpdateBuffer(*gpu_, lockOffset_, data_.data() + lockOffset_, lockSize_);
        return D3D_OK;
    }

    const std::vector<std::uint8_t>& Data() const { return data_; }
    gpu::Buffer* Gpu() const { return gpu_.get(); }
    UINT Length() const { return length_; }

protected:
    void FinalRelease() override { link_.Unregister(this); }

    ResourceLink link_;
    UINT length_;
    std::vector<std::uint8_t> data_;
    std::shared_ptr<gpu::Buffer> gpu_;
    bool locked_ = false;
    bool lockReadOnly_ = false;
    UINT lockOffset_ = 0, lockSize_ = 0;
};

class VertexBuffer : public BufferObject<IDirect3DVertexBuffer9> {
public:
    VertexBuffer(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : BufferObject("IDirect3DVertexBuffer9", std::move(core), length, usage, pool), fvf_(fvf)
    {
    }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override
    {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = D3DVERTEXBUFFER_DESC{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, link_.usage, link_.pool, length_, fvf_};
        return D3D_OK;
    }

private:
    DWORD fvf_;
};

class IndexBuffer : public BufferObject<IDirect3DIndexBuffer9> {
public:
    IndexBuffer(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : BufferObject("IDirect3DIndexBuffer9", std::move(core), length, usage, pool), format_(format)
    {
    }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) override
    {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = D3DINDEXBUFFER_DESC{format_, D3DRTYPE_INDEXBUFFER, link_.usage, link_.pool, length_};
        return D3D_OK;
    }
    bool ThirtyTwoBit() const { return format_ == D3DFMT_INDEX32; }
    UINT IndexCount() const { return length_ / (ThirtyTwoBit() ? 4 : 2); }
    std::uint32_t Index(UINT i) const
    {
        if (ThirtyTwoBit()) {
            std::uint32_t v;
            std::memcpy(&v, &data_[i * 4], 4);
            return v;
        }
        std::uint16_t v;
        std::memcpy(&v, &data_[i * 2], 2);
        return v;
    }

private:
    D3DFORMAT format_;
};

class TextureHolder {
public:
    virtual ~TextureHolder() = default;
    std::shared_ptr<TextureCore> storage;
};

class Surface : public ComObject<IDirect3DSurface9>, public TextureHolder {
public:
    // A level of a texture (container held) or a surface of its own (container null).
    Surface(std::shared_ptr<TextureCore> texture, IUnknown* container, UINT face, UINT level)
        : ComObject("IDirect3DSurface9"), container_(container), face_(face), level_(level)
    {
        storage = std::move(texture);
        if (container_) container_->AddRef();
        else if (storage->pool == D3DPOOL_DEFAULT) storage->core->defaultPool.insert(this);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        ResourceLink link{storage->core, storage->pool, storage->usage};
        return link.GetDevice(device);
    }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID iid, void** out) override
    {
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        if (!container_) return E_NOINTERFACE;
        return container_->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override
    {
        return storage->GetLevelDesc(level_, desc, D3DRTYPE_SURFACE);
    }
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DSurface9::LockRect");
        if (FAILED(hr)) return hr;
        return storage->LockRect("IDirect3DSurface9::LockRect", face_, level_, locked, rect, flags);
    }
    HRESULT STDMETHODCALLTYPE UnlockRect() override
    {
        HRESULT hr = EnterCall(this, "IDirect3DSurface9::UnlockRect");
        if (FAILED(hr)) return hr;
        return storage->UnlockRect("IDirect3DSurface9::UnlockRect", face_, level_);
    }
    UINT Face() const { return face_; }
    UINT Level() const { return level_; }

protected:
    void FinalRelease() override
    {
        storage->core->defaultPool.erase(this);
        if (container_) container_->Release();
        container_ = nullptr;
    }

private:
    IUnknown* container_;
    UINT face_, level_;
};

class Texture : public ComObject<IDirect3DTexture9>, public TextureHolder {
public:
    explicit Texture(std::shared_ptr<TextureCore> texture) : ComObject("IDirect3DTexture9")
    {
        storage = std::move(texture);
        if (storage->pool == D3DPOOL_DEFAULT) storage->core->defaultPool.insert(this);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        ResourceLink link{storage->core, storage->pool, storage->usage};
        return link.GetDevice(device);
    }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override
    {
        return storage->usage & D3DUSAGE_AUTOGENMIPMAP ? 1 : storage->levels;
    }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) override
    {
        if (!(storage->usage & D3DUSAGE_AUTOGENMIPMAP) || type == D3DTEXF_NONE)
            return Refuse("IDirect3DTexture9::SetAutoGenFilterType", "not an automatic mip-map texture");
        storage->autoGenFilter = type;
        return D3D_OK;
    }
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return storage->autoGenFilter; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override { storage->GenerateMips(); }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        return storage->GetLevelDesc(level, desc, D3DRTYPE_SURFACE);
    }
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DTexture9::GetSurfaceLevel", std::to_string(level));
        if (FAILED(hr)) return hr;
        if (!surface || level >= GetLevelCount())
            return Refuse("IDirect3DTexture9::GetSurfaceLevel", "level " + std::to_string(level) + " does not exist");
        *surface = new Surface(storage, static_cast<IDirect3DTexture9*>(this), 0, level);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DTexture9::LockRect", std::to_string(level));
        if (FAILED(hr)) return hr;
        return storage->LockRect("IDirect3DTexture9::LockRect", 0, level, locked, rect, flags);
    }
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DTexture9::UnlockRect", std::to_string(level));
        if (FAILED(hr)) return hr;
        return storage->UnlockRect("IDirect3DTexture9::UnlockRect", 0, level);
    }

protected:
    void FinalRelease() override { storage->core->defaultPool.erase(this); }
};

class CubeTexture : public ComObject<IDirect3DCubeTexture9>, public TextureHolder {
public:
    explicit CubeTexture(std::shared_ptr<TextureCore> texture) : ComObject("IDirect3DCubeTexture9")
    {
        storage = std::move(texture);
        if (storage->pool == D3DPOOL_DEFAULT) storage->core->defaultPool.insert(this);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        ResourceLink link{storage->core, storage->pool, storage->usage};
        return link.GetDevice(device);
    }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override
    {
        return storage->usage & D3DUSAGE_AUTOGENMIPMAP ? 1 : storage->levels;
    }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) override
    {
        if (!(storage->usage & D3DUSAGE_AUTOGENMIPMAP) || type == D3DTEXF_NONE)
            return Refuse("IDirect3DCubeTexture9::SetAutoGenFilterType", "not an automatic mip-map texture");
        storage->autoGenFilter = type;
        return D3D_OK;
    }
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return storage->autoGenFilter; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override { storage->GenerateMips(); }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        return storage->GetLevelDesc(level, desc, D3DRTYPE_SURFACE);
    }
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override
    {
        if (!surface || level >= GetLevelCount() || static_cast<UINT>(face) >= 6)
            return Refuse("IDirect3DCubeTexture9::GetCubeMapSurface", "no such face or level");
        *surface = new Surface(storage, static_cast<IDirect3DCubeTexture9*>(this), static_cast<UINT>(face), level);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DCubeTexture9::LockRect", std::to_string(level));
        if (FAILED(hr)) return hr;
        return storage->LockRect("IDirect3DCubeTexture9::LockRect", static_cast<UINT>(face), level, locked, rect,
                                 flags);
    }
    HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DCubeTexture9::UnlockRect", std::to_string(level));
        if (FAILED(hr)) return hr;
        return storage->UnlockRect("IDirect3DCubeTexture9::UnlockRect", static_cast<UINT>(face), level);
    }

protected:
    void FinalRelease() override { storage->core->defaultPool.erase(this); }
};

class VertexDeclaration : public ComObject<IDirect3DVertexDeclaration9> {
public:
    VertexDeclaration(std::shared_ptr<DeviceCore> core, std::vector<D3DVERTEXELEMENT9> elements,
                      std::vector<gpu::InputElement> layout)
        : ComObject("IDirect3DVertexDeclaration9"), core_(std::move(core)), elements_(std::move(elements)),
          layout_(std::move(layout))
    {
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        ResourceLink link{core_, D3DPOOL_MANAGED, 0};
        return link.GetDevice(device);
    }
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override
    {
        if (!count) return D3DERR_INVALIDCALL;
        const UINT n = static_cast<UINT>(elements_.size());  // the end marker included
        if (elements) {
            if (*count < n) return D3DERR_INVALIDCALL;
            std::copy(elements_.begin(), elements_.end(), elements);
        }
        *count = n;
        return D3D_OK;
    }
    const std::vector<gpu::InputElement>& Layout() const { return layout_; }

private:
    std::shared_ptr<DeviceCore> core_;
    std::vector<D3DVERTEXELEMENT9> elements_;
    std::vector<gpu::InputElement> layout_;
};

bool ElementSize(BYTE type, gpu::VertexFormat& format, UINT& size)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: format = gpu::VertexFormat::Float1; size = 4; return true;
    case D3DDECLTYPE_FLOAT2: format = gpu::VertexFormat::Float2; size = 8; return true;
    case D3DDECLTYPE_FLOAT3: format = gpu::VertexFormat::Float3; size = 12; return true;
    case D3DDECLTYPE_FLOAT4: format = gpu::VertexFormat::Float4; size = 16; return true;
    case D3DDECLTYPE_D3DCOLOR: format = gpu::VertexFormat::BGRA8N; size = 4; return true;
    case D3DDECLTYPE_UBYTE4N: format = gpu::VertexFormat::UByte4N; size = 4; return true;
    default: return false;
    }
}

const char* UsageSemantic(BYTE usage)
{
    static const char* names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                  "TEXCOORD", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT",
                                  "COLOR", "FOG", "DEPTH", "SAMPLE"};
    return usage < 14 ? names[usage] : nullptr;
}

// The declaration an FVF code stands for (one stream), or false for codes the stand-in lacks.
bool FvfLayout(DWORD fvf, std::vector<gpu::InputElement>& layout, UINT& end)
{
    layout.clear();
    UINT offset = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ) {
        layout.push_back({"POSITION", 0, gpu::VertexFormat::Float3, 0, offset});
        offset += 12;
    } else if (position == D3DFVF_XYZRHW || position == D3DFVF_XYZW) {
        layout.push_back({"POSITION", 0, gpu::VertexFormat::Float4, 0, offset});
        offset += 16;
    } else {
        return false;
    }
    if (fvf & D3DFVF_NORMAL) {
        layout.push_back({"NORMAL", 0, gpu::VertexFormat::Float3, 0, offset});
        offset += 12;
    }
    if (fvf & D3DFVF_PSIZE) {
        layout.push_back({"PSIZE", 0, gpu::VertexFormat::Float1, 0, offset});
        offset += 4;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        layout.push_back({"COLOR", 0, gpu::VertexFormat::BGRA8N, 0, offset});
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout.push_back({"COLOR", 1, gpu::VertexFormat::BGRA8N, 0, offset});
        offset += 4;
    }
    const int texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    for (int i = 0; i < texCount; ++i) {
        layout.push_back({"TEXCOORD", i, gpu::VertexFormat::Float2, 0, offset});
        offset += 8;
    }
    end = offset;
    return true;
}

UINT ElementBytes(gpu::VertexFormat format)
{
    switch (format) {
    case gpu::VertexFormat::Float1: return 4;
    case gpu::VertexFormat::Float2: return 8;
    case gpu::VertexFormat::Float3: return 12;
    case gpu::VertexFormat::Float4: return 16;
    default: return 4;
    }
}

class PassVertexShader : public ComObject<IDirect3DVertexShader9> {
public:
    PassVertexShader(std::shared_ptr<EffectBindings> bindings, int technique, int pass)
        : ComObject("IDirect3DVertexShader9"), bindings_(std::move(bindings)), technique_(technique), pass_(pass)
    {
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        ResourceLink link{bindings_->core, D3DPOOL_MANAGED, 0};
        return link.GetDevice(device);
    }
    std::shared_ptr<gpu::ShaderProgram> Program(bool sprites, std::string& error)
    {
        return bindings_->Program(technique_, pass_, sprites, error);
    }
    EffectBindings& Bindings() { return *bindings_; }

private:
    std::shared_ptr<EffectBindings> bindings_;
    int technique_, pass_;
};

class PassPixelShader : public ComObject<IDirect3DPixelShader9> {
public:
    PassPixelShader(std::shared_ptr<EffectBindings> bindings, int technique, int pass)
        : ComObject("IDirect3DPixelShader9"), bindings_(std::move(bindings)), technique_(technique), pass_(pass)
    {
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        ResourceLink link{bindings_->core, D3DPOOL_MANAGED, 0};
        return link.GetDevice(device);
    }

private:
    std::shared_ptr<EffectBindings> bindings_;
    int technique_, pass_;
};

class StateBlock;

gpu::Blend ToBlend(DWORD b)
{
    switch (b) {
    case D3DBLEND_ZERO: return gpu::Blend::Zero;
    case D3DBLEND_SRCCOLOR: return gpu::Blend::SrcColor;
    case D3DBLEND_INVSRCCOLOR: return gpu::Blend::InvSrcColor;
    case D3DBLEND_SRCALPHA: return gpu::Blend::SrcAlpha;
    case D3DBLEND_INVSRCALPHA: return gpu::Blend::InvSrcAlpha;
    case D3DBLEND_DESTALPHA: return gpu::Blend::DestAlpha;
    case D3DBLEND_INVDESTALPHA: return gpu::Blend::InvDestAlpha;
    case D3DBLEND_DESTCOLOR: return gpu::Blend::DestColor;
    case D3DBLEND_INVDESTCOLOR: return gpu::Blend::InvDestColor;
    case D3DBLEND_SRCALPHASAT: return gpu::Blend::SrcAlphaSat;
    case D3DBLEND_BLENDFACTOR: return gpu::Blend::BlendFactor;
    case D3DBLEND_INVBLENDFACTOR: return gpu::Blend::InvBlendFactor;
    default: return gpu::Blend::One;
    }
}

gpu::BlendOp ToBlendOp(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return gpu::BlendOp::Subtract;
    case D3DBLENDOP_REVSUBTRACT: return gpu::BlendOp::RevSubtract;
    case D3DBLENDOP_MIN: return gpu::BlendOp::Min;
    case D3DBLENDOP_MAX: return gpu::BlendOp::Max;
    default: return gpu::BlendOp::Add;
    }
}

gpu::Comparison ToComparison(DWORD c)
{
    switch (c) {
    case D3DCMP_NEVER: return gpu::Comparison::Never;
    case D3DCMP_LESS: return gpu::Comparison::Less;
    case D3DCMP_EQUAL: return gpu::Comparison::Equal;
    case D3DCMP_LESSEQUAL: return gpu::Comparison::LessEqual;
    case D3DCMP_GREATER: return gpu::Comparison::Greater;
    case D3DCMP_NOTEQUAL: return gpu::Comparison::NotEqual;
    case D3DCMP_GREATEREQUAL: return gpu::Comparison::GreaterEqual;
    default: return gpu::Comparison::Always;
    }
}

gpu::StencilOp ToStencilOp(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return gpu::StencilOp::Zero;
    case D3DSTENCILOP_REPLACE: return gpu::StencilOp::Replace;
    case D3DSTENCILOP_INCRSAT: return gpu::StencilOp::IncrSat;
    case D3DSTENCILOP_DECRSAT: return gpu::StencilOp::DecrSat;
    case D3DSTENCILOP_INVERT: return gpu::StencilOp::Invert;
    case D3DSTENCILOP_INCR: return gpu::StencilOp::Incr;
    case D3DSTENCILOP_DECR: return gpu::StencilOp::Decr;
    default: return gpu::StencilOp::Keep;
    }
}

bool VertexCount(D3DPRIMITIVETYPE type, UINT primitives, UINT& vertices, gpu::Topology& topology)
{
    switch (type) {
    case D3DPT_POINTLIST: vertices = primitives; topology = gpu::Topology::PointList; return true;
    case D3DPT_LINELIST: vertices = primitives * 2; topology = gpu::Topology::LineList; return true;
    case D3DPT_LINESTRIP: vertices = primitives + 1; topology = gpu::Topology::LineStrip; return true;
    case D3DPT_TRIANGLELIST: vertices = primitives * 3; topology = gpu::Topology::TriangleList; return true;
    case D3DPT_TRIANGLESTRIP: vertices = primitives + 2; topology = gpu::Topology::TriangleStrip; return true;
    case D3DPT_TRIANGLEFAN: vertices = primitives + 2; topology = gpu::Topology::TriangleFan; return true;
    default: return false;
    }
}

} // namespace

// ---- the device ----

struct PresentHookSlot {
    D3D9PresentHook hook = nullptr;
    void* user = nullptr;
};
std::mutex& PresentHookMutex()
{
    static std::mutex mutex;
    return mutex;
}
PresentHookSlot& PresentHookStorage()
{
    static PresentHookSlot slot;
    return slot;
}
PresentHookSlot PresentHook()
{
    std::lock_guard<std::mutex> lock(PresentHookMutex());
    return PresentHookStorage();
}

struct IndexedDrawHookSlot {
    D3D9IndexedDrawHook hook = nullptr;
    void* user = nullptr;
};
IndexedDrawHookSlot& IndexedDrawHookStorage()
{
    static IndexedDrawHookSlot slot;
    return slot;
}
IndexedDrawHookSlot IndexedDrawHook()
{
    std::lock_guard<std::mutex> lock(PresentHookMutex());
    return IndexedDrawHookStorage();
}

class DeviceImpl : public ComObject<IDirect3DDevice9> {
public:
    DeviceImpl(IDirect3D9* parent, std::shared_ptr<DeviceCore> core, const D3DPRESENT_PARAMETERS& params,
               const D3DDEVICE_CREATION_PARAMETERS& creation)
        : ComObject("IDirect3DDevice9"), parent_(parent), core_(std::move(core)), params_(params),
          creation_(creation)
    {
        parent_->AddRef();
        core_->device = this;
        DefaultState(state_, params_.EnableAutoDepthStencil != FALSE, params_.BackBufferWidth,
                     params_.BackBufferHeight);
        backBuffer_ = TextureCore::ForBackBuffer(core_);
    }

    // --- state access for state blocks and hooks ---
    State& CurrentState() { return state_; }
    DeviceCore& Core() { return *core_; }
    std::shared_ptr<DeviceCore> SharedCore() { return core_; }
    D3D9DrawCounts counts;
    std::vector<std::uint8_t> lastFrame;

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        HRESULT hr = D3D_OK;
        if (core_->state == D3D9DeviceState::Lost) hr = D3DERR_DEVICELOST;
        if (core_->state == D3D9DeviceState::NotReset) hr = D3DERR_DEVICENOTRESET;
        TraceCall(this, "IDirect3DDevice9::TestCooperativeLevel", "", hr);
        return hr;
    }
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return 512u << 20; }
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d) override
    {
        if (!d3d) return D3DERR_INVALIDCALL;
        *d3d = parent_;
        parent_->AddRef();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::GetDeviceCaps");
        if (FAILED(hr)) return hr;
        return parent_->GetDeviceCaps(creation_.AdapterOrdinal, creation_.DeviceType, caps);
    }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override
    {
        if (!parameters) return D3DERR_INVALIDCALL;
        *parameters = creation_;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* params) override
    {
        const char* call = "IDirect3DDevice9::Reset";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        if (!params) return Refuse(call, "no D3DPRESENT_PARAMETERS");
        if (core_->state == D3D9DeviceState::Lost) return Refuse(call, "the device is still lost", D3DERR_DEVICELOST);
        std::string alive;
        if (!core_->defaultPool.empty())
            alive += std::to_string(core_->defaultPool.size()) + " default-pool resource(s) alive; ";
        if (!core_->stateBlocks.empty())
            alive += std::to_string(core_->stateBlocks.size()) + " state block(s) alive; ";
        for (const ResetParticipant* effect : core_->effects)
            if (!effect->ReadyForReset()) alive += effect->Describe() + " missed OnLostDevice; ";
        if (!alive.empty()) {
            core_->state = D3D9DeviceState::NotReset;
            return Refuse(call, "cannot reset: " + alive.substr(0, alive.size() - 2));
        }
        if ((params->BackBufferWidth && params->BackBufferWidth != params_.BackBufferWidth) ||
            (params->BackBufferHeight && params->BackBufferHeight != params_.BackBufferHeight))
            Log("IDirect3DDevice9::Reset: the back buffer keeps its size " + std::to_string(params_.BackBufferWidth) +
                "x" + std::to_string(params_.BackBufferHeight));
        params->BackBufferWidth = params_.BackBufferWidth;
        params->BackBufferHeight = params_.BackBufferHeight;
        const UINT w = params_.BackBufferWidth, h = params_.BackBufferHeight;
        params_ = *params;
        ReleaseRenderTarget();
        DropAll(state_);
        DefaultState(state_, params_.EnableAutoDepthStencil != FALSE, w, h);
        inScene_ = false;
        core_->state = D3D9DeviceState::Operational;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* destination, HWND window,
                                      const RGNDATA* dirty) override
    {
        const HRESULT hr = PresentFrame(source, destination, window, dirty);
        PresentHookSlot hook = PresentHook();
        if (hook.hook) hook.hook(this, hr, hook.user);
        return hr;
    }
    HRESULT PresentFrame(const RECT*, const RECT*, HWND, const RGNDATA*)
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::Present");
        if (FAILED(hr)) return hr;
        if (core_->state != D3D9DeviceState::Operational) {
            SetLastTraceResult(D3DERR_DEVICELOST);
            return D3DERR_DEVICELOST;
        }
        if (inScene_) return Refuse("IDirect3DDevice9::Present", "called inside BeginScene/EndScene");
        lastFrame = core_->gpu->ReadBackBuffer();
        ++counts.presented;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                                            IDirect3DSurface9** surface) override
    {
        if (!surface || swapChain != 0 || index != 0)
            return Refuse("IDirect3DDevice9::GetBackBuffer", "only back buffer 0 of swap chain 0 exists");
        *surface = new Surface(backBuffer_, nullptr, 0, 0);
        return D3D_OK;
    }

    bool MayCreate(const char* call, D3DPOOL pool, HRESULT& hr)
    {
        hr = D3D_OK;
        if (pool == D3DPOOL_DEFAULT && core_->state != D3D9DeviceState::Operational && !core_->createWhileLost) {
            hr = Refuse(call, "default-pool creation while the device is lost", D3DERR_DEVICELOST);
            return false;
        }
        return true;
    }

    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override
    {
        const char* call = "IDirect3DDevice9::CreateTexture";
        HRESULT hr = EnterCall(this, call, std::to_string(width) + "x" + std::to_string(height) + " " +
                                              FormatName(format) + " pool " + std::to_string(pool));
        if (FAILED(hr)) return hr;
        if (!texture || shared) return Refuse(call, "bad output or shared handle");
        *texture = nullptr;
        if (!MayCreate(call, pool, hr)) return hr;
        auto storage = TextureCore::Create(core_, width, height, levels, usage, format, pool, false, hr);
        if (!storage) {
            SetLastTraceResult(hr);
            return hr;
        }
        *texture = new Texture(storage);
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** texture, HANDLE* shared) override
    {
        const char* call = "IDirect3DDevice9::CreateCubeTexture";
        HRESULT hr = EnterCall(this, call, std::to_string(edge) + " " + FormatName(format));
        if (FAILED(hr)) return hr;
        if (!texture || shared) return Refuse(call, "bad output or shared handle");
        *texture = nullptr;
        if (!MayCreate(call, pool, hr)) return hr;
        auto storage = TextureCore::Create(core_, edge, edge, levels, usage, format, pool, true, hr);
        if (!storage) {
            SetLastTraceResult(hr);
            return hr;
        }
        *texture = new CubeTexture(storage);
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** buffer, HANDLE* shared) override
    {
        const char* call = "IDirect3DDevice9::CreateVertexBuffer";
        HRESULT hr = EnterCall(this, call, std::to_string(length) + " bytes pool " + std::to_string(pool));
        if (FAILED(hr)) return hr;
        if (!buffer || shared) return Refuse(call, "bad output or shared handle");
        *buffer = nullptr;
        if (length == 0) return Refuse(call, "zero length");
        if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return Refuse(call, "dynamic managed buffer");
        if (!MayCreate(call, pool, hr)) return hr;
        *buffer = new VertexBuffer(core_, length, usage, fvf, pool);
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** buffer, HANDLE* shared) override
    {
        const char* call = "IDirect3DDevice9::CreateIndexBuffer";
        HRESULT hr = EnterCall(this, call, std::to_string(length) + " bytes " + FormatName(format) + " pool " +
                                                std::to_string(pool));
        if (FAILED(hr)) return hr;
        if (!buffer || shared) return Refuse(call, "bad output or shared handle");
        *buffer = nullptr;
        if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return Refuse(call, "not an index format");
        if (length == 0) return Refuse(call, "zero length");
        if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return Refuse(call, "dynamic managed buffer");
        if (!MayCreate(call, pool, hr)) return hr;
        *buffer = new IndexBuffer(core_, length, usage, format, pool);
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination) override
    {
        const char* call = "IDirect3DDevice9::GetRenderTargetData";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        auto* src = dynamic_cast<Surface*>(ComObjectBase::FromInterface(target));
        auto* dst = dynamic_cast<Surface*>(ComObjectBase::FromInterface(destination));
        if (!src || !dst || !(src->storage->usage & D3DUSAGE_RENDERTARGET) || dst->storage->pool != D3DPOOL_SYSTEMMEM)
            return Refuse(call, "needs a render target and a system-memory surface");
        if (src->storage->LevelWidth(src->Level()) != dst->storage->width ||
            src->storage->LevelHeight(src->Level()) != dst->storage->height || src->storage->format != dst->storage->format)
            return Refuse(call, "the surfaces differ in size or format");
        if (core_->state != D3D9DeviceState::Operational) return Refuse(call, "device lost", D3DERR_DEVICELOST);
        std::vector<std::uint8_t> bytes = core_->gpu->ReadTexture(*src->storage->gpuRaw, static_cast<int>(src->Face()),
                                                                 static_cast<int>(src->Level()));
        if (bytes.size() != dst->storage->Host(0, 0).size()) return Refuse(call, "read-back size mismatch");
        dst->storage->Upload(0, 0, bytes.data());
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared) override
    {
        const char* call = "IDirect3DDevice9::CreateOffscreenPlainSurface";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        if (!surface || shared || pool == D3DPOOL_MANAGED) return Refuse(call, "bad output, handle or pool");
        *surface = nullptr;
        if (!MayCreate(call, pool, hr)) return hr;
        // A plain default-pool surface is lockable, as the API allows.
        auto storage = TextureCore::Create(core_, width, height, 1, pool == D3DPOOL_DEFAULT ? D3DUSAGE_DYNAMIC : 0,
                                           format, pool, false, hr);
        if (!storage) {
            SetLastTraceResult(hr);
            return hr;
        }
        storage->usage = 0;
        if (pool == D3DPOOL_DEFAULT) storage->usage = D3DUSAGE_DYNAMIC;
        *surface = new Surface(storage, nullptr, 0, 0);
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* target) override
    {
        const char* call = "IDirect3DDevice9::SetRenderTarget";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        if (index != 0) return Refuse(call, "only render target 0 is supported");
        auto* surface = dynamic_cast<Surface*>(ComObjectBase::FromInterface(target));
        if (!surface || !(surface->storage->usage & D3DUSAGE_RENDERTARGET))
            return Refuse(call, "not a render-target surface");
        target->AddRef();
        ReleaseRenderTarget();
        renderTarget_ = surface;
        if (surface->storage->backBuffer) core_->gpu->SetRenderTargets({}, nullptr);
        else core_->gpu->SetRenderTargets({surface->storage->gpuRaw}, nullptr);
        const UINT w = surface->storage->LevelWidth(surface->Level()), h = surface->storage->LevelHeight(surface->Level());
        state_.viewport = D3DVIEWPORT9{0, 0, w, h, 0, 1};
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** target) override
    {
        if (!target || index != 0) return Refuse("IDirect3DDevice9::GetRenderTarget", "only render target 0 exists");
        if (renderTarget_) {
            renderTarget_->AddRef();
            *target = renderTarget_;
        } else {
            *target = new Surface(backBuffer_, nullptr, 0, 0);
        }
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE BeginScene() override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::BeginScene");
        if (FAILED(hr)) return hr;
        if (inScene_) return Refuse("IDirect3DDevice9::BeginScene", "already inside a scene");
        inScene_ = true;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE EndScene() override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::EndScene");
        if (FAILED(hr)) return hr;
        if (!inScene_) return Refuse("IDirect3DDevice9::EndScene", "no BeginScene");
        inScene_ = false;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                                    DWORD stencil) override
    {
        const char* call = "IDirect3DDevice9::Clear";
        HRESULT hr = EnterCall(this, call, Hex(flags) + " " + Hex(colour));
        if (FAILED(hr)) return hr;
        if ((count && !rects) || (!count && rects)) return Refuse(call, "rectangle count and list disagree");
        if (flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return Refuse(call, "unknown flags");
        if (core_->state != D3D9DeviceState::Operational) return D3D_OK;
        if (count) Log("IDirect3DDevice9::Clear: rectangles are not supported; the whole target is cleared");
        gpu::Texture* target = renderTarget_ && !renderTarget_->storage->backBuffer ? renderTarget_->storage->gpuRaw : nullptr;
        if (flags & D3DCLEAR_TARGET) {
            const float rgba[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                                   (colour & 0xFF) / 255.0f, ((colour >> 24) & 0xFF) / 255.0f};
            core_->gpu->ClearRenderTarget(target, rgba);
        }
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !target)
            core_->gpu->ClearDepthStencil(nullptr, (flags & D3DCLEAR_ZBUFFER) != 0, z, (flags & D3DCLEAR_STENCIL) != 0,
                                          static_cast<std::uint8_t>(stencil));
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetTransform", std::to_string(type));
        if (FAILED(hr)) return hr;
        if (!matrix || !ValidTransform(type)) return Refuse("IDirect3DDevice9::SetTransform", "bad transform or matrix");
        state_.transforms[static_cast<DWORD>(type)] = *matrix;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override
    {
        if (!matrix || !ValidTransform(type)) return Refuse("IDirect3DDevice9::GetTransform", "bad transform or matrix");
        auto found = state_.transforms.find(static_cast<DWORD>(type));
        *matrix = found == state_.transforms.end() ? IdentityMatrix() : found->second;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetViewport");
        if (FAILED(hr)) return hr;
        if (!viewport || viewport->Width == 0 || viewport->Height == 0 || viewport->MinZ < 0 || viewport->MaxZ > 1 ||
            viewport->MinZ > viewport->MaxZ)
            return Refuse("IDirect3DDevice9::SetViewport", "bad viewport");
        state_.viewport = *viewport;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override
    {
        if (!viewport) return Refuse("IDirect3DDevice9::GetViewport", "no output");
        *viewport = state_.viewport;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE type, DWORD value) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetRenderState", std::to_string(type) + "=" + Hex(value));
        if (FAILED(hr)) return hr;
        if (type < 0 || type >= kRenderStates) return Refuse("IDirect3DDevice9::SetRenderState", "unknown state");
        state_.renderStates[type] = value;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) override
    {
        if (!value || type < 0 || type >= kRenderStates)
            return Refuse("IDirect3DDevice9::GetRenderState", "unknown state or no output");
        *value = state_.renderStates[type];
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;

    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override
    {
        const int slot = SamplerSlot(stage);
        if (!texture || slot < 0) return Refuse("IDirect3DDevice9::GetTexture", "bad stage");
        *texture = state_.textures[slot];
        if (*texture) (*texture)->AddRef();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetTexture", std::to_string(stage));
        if (FAILED(hr)) return hr;
        const int slot = SamplerSlot(stage);
        if (slot < 0) return Refuse("IDirect3DDevice9::SetTexture", "bad stage");
        Hold(texture);
        Drop(state_.textures[slot]);
        state_.textures[slot] = texture;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override
    {
        if (!value || stage >= kStages || type < 0 || type >= kStageStates)
            return Refuse("IDirect3DDevice9::GetTextureStageState", "bad stage or state");
        *value = state_.stageStates[stage][type];
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetTextureStageState");
        if (FAILED(hr)) return hr;
        if (stage >= kStages || type < 0 || type >= kStageStates)
            return Refuse("IDirect3DDevice9::SetTextureStageState", "bad stage or state");
        state_.stageStates[stage][type] = value;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override
    {
        const int slot = SamplerSlot(sampler);
        if (!value || slot < 0 || type <= 0 || type >= kSamplerStates)
            return Refuse("IDirect3DDevice9::GetSamplerState", "bad sampler or state");
        *value = state_.samplerStates[slot][type];
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetSamplerState");
        if (FAILED(hr)) return hr;
        const int slot = SamplerSlot(sampler);
        if (slot < 0 || type <= 0 || type >= kSamplerStates)
            return Refuse("IDirect3DDevice9::SetSamplerState", "bad sampler or state");
        state_.samplerStates[slot][type] = value;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives) override
    {
        const char* call = "IDirect3DDevice9::DrawPrimitive";
        HRESULT hr = EnterCall(this, call, std::to_string(type) + " " + std::to_string(startVertex) + " " +
                                              std::to_string(primitives));
        if (FAILED(hr)) return hr;
        UINT vertices = 0;
        gpu::Topology topology;
        if (!VertexCount(type, primitives, vertices, topology) || primitives == 0)
            return Refuse(call, "bad primitive type or count");
        std::vector<gpu::InputElement> layout;
        hr = CheckStreams(call, layout, static_cast<std::int64_t>(startVertex),
                          static_cast<std::int64_t>(startVertex) + vertices - 1);
        if (FAILED(hr)) return hr;
        if (!Prepare(call, layout)) return D3D_OK;
        if (!core_->gpu->Draw(topology, vertices, startVertex))
            return Refuse(call, "the executor failed: " + core_->gpu->LastError(), D3DERR_DRIVERINTERNALERROR);
        ++counts.executed;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minVertex,
                                                   UINT numVertices, UINT startIndex, UINT primitives) override
    {
        const char* call = "IDirect3DDevice9::DrawIndexedPrimitive";
        HRESULT hr = EnterCall(this, call, std::to_string(type) + " " + std::to_string(baseVertex) + " " +
                                              std::to_string(minVertex) + " " + std::to_string(numVertices) + " " +
                                              std::to_string(startIndex) + " " + std::to_string(primitives));
        if (FAILED(hr)) return hr;
        IndexedDrawHookSlot hook = IndexedDrawHook();
        if (hook.hook)
            hook.hook(this, D3D9IndexedDraw{type, baseVertex, minVertex, numVertices, startIndex, primitives}, hook.user);
        UINT indices = 0;
        gpu::Topology topology;
        if (!VertexCount(type, primitives, indices, topology) || primitives == 0 || numVertices == 0)
            return Refuse(call, "bad primitive type or count");
        auto* ib = dynamic_cast<IndexBuffer*>(ComObjectBase::FromInterface(state_.indices));
        if (!ib) return Refuse(call, "no index buffer set");
        if (static_cast<std::uint64_t>(startIndex) + indices > ib->IndexCount())
            return Refuse(call, "indices " + std::to_string(startIndex) + "+" + std::to_string(indices) +
                                    " past the " + std::to_string(ib->IndexCount()) + " in the index buffer");
        for (UINT i = startIndex; i < startIndex + indices; ++i) {
            const std::uint32_t index = ib->Index(i);
            if (index < minVertex || index >= static_cast<std::uint64_t>(minVertex) + numVertices)
                return Refuse(call, "index " + std::to_string(index) + " at " + std::to_string(i) +
                                        " outside MinVertexIndex " + std::to_string(minVertex) + " + NumVertices " +
                                        std::to_string(numVertices));
        }
        std::vector<gpu::InputElement> layout;
        hr = CheckStreams(call, layout, static_cast<std::int64_t>(baseVertex) + minVertex,
                          static_cast<std::int64_t>(baseVertex) + minVertex + numVertices - 1);
        if (FAILED(hr)) return hr;
        if (!Prepare(call, layout)) return D3D_OK;
        core_->gpu->SetIndexBuffer(ib->Gpu(), ib->ThirtyTwoBit(), 0);
        if (!core_->gpu->DrawIndexed(topology, indices, startIndex, baseVertex))
            return Refuse(call, "the executor failed: " + core_->gpu->LastError(), D3DERR_DRIVERINTERNALERROR);
        ++counts.executed;
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** declaration) override
    {
        const char* call = "IDirect3DDevice9::CreateVertexDeclaration";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        if (!elements || !declaration) return Refuse(call, "no elements or output");
        *declaration = nullptr;
        std::vector<D3DVERTEXELEMENT9> list;
        std::vector<gpu::InputElement> layout;
        for (int i = 0;; ++i) {
            if (i >= MAXD3DDECLLENGTH) return Refuse(call, "no D3DDECL_END within 64 elements");
            const D3DVERTEXELEMENT9& e = elements[i];
            list.push_back(e);
            if (e.Stream == 0xFF) break;
            gpu::VertexFormat format;
            UINT size;
            const char* semantic = UsageSemantic(e.Usage);
            if (!ElementSize(e.Type, format, size) || !semantic || e.Stream >= kStreams)
                return Refuse(call, "element " + std::to_string(i) + " has an unsupported type, usage or stream");
            for (const gpu::InputElement& other : layout)
                if (other.semantic == semantic && other.index == e.UsageIndex)
                    return Refuse(call, std::string("usage ") + semantic + std::to_string(e.UsageIndex) + " twice");
            layout.push_back({semantic, e.UsageIndex, format, e.Stream, e.Offset});
        }
        *declaration = new VertexDeclaration(core_, std::move(list), std::move(layout));
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetVertexDeclaration");
        if (FAILED(hr)) return hr;
        Hold(declaration);
        Drop(state_.declaration);
        state_.declaration = declaration;
        state_.fvf = 0;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override
    {
        if (!declaration) return D3DERR_INVALIDCALL;
        *declaration = state_.declaration;
        Hold(*declaration);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetFVF", Hex(fvf));
        if (FAILED(hr)) return hr;
        std::vector<gpu::InputElement> layout;
        UINT end;
        if (fvf != 0 && !FvfLayout(fvf, layout, end)) return Refuse("IDirect3DDevice9::SetFVF", "unsupported FVF " + Hex(fvf));
        state_.fvf = fvf;
        Drop(state_.declaration);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override
    {
        if (!fvf) return D3DERR_INVALIDCALL;
        *fvf = state_.fvf;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetVertexShader");
        if (FAILED(hr)) return hr;
        Hold(shader);
        Drop(state_.vertexShader);
        state_.vertexShader = shader;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) override
    {
        if (!shader) return D3DERR_INVALIDCALL;
        *shader = state_.vertexShader;
        Hold(*shader);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                              UINT stride) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetStreamSource",
                               std::to_string(stream) + " " + std::to_string(offset) + " " + std::to_string(stride));
        if (FAILED(hr)) return hr;
        if (stream >= kStreams) return Refuse("IDirect3DDevice9::SetStreamSource", "bad stream");
        Hold(buffer);
        Drop(state_.streams[stream].buffer);
        state_.streams[stream] = State::Stream{buffer, offset, stride};
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                              UINT* stride) override
    {
        if (stream >= kStreams || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
        *buffer = state_.streams[stream].buffer;
        Hold(*buffer);
        *offset = state_.streams[stream].offset;
        *stride = state_.streams[stream].stride;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indices) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetIndices");
        if (FAILED(hr)) return hr;
        Hold(indices);
        Drop(state_.indices);
        state_.indices = indices;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indices) override
    {
        if (!indices) return D3DERR_INVALIDCALL;
        *indices = state_.indices;
        Hold(*indices);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override
    {
        HRESULT hr = EnterCall(this, "IDirect3DDevice9::SetPixelShader");
        if (FAILED(hr)) return hr;
        Hold(shader);
        Drop(state_.pixelShader);
        state_.pixelShader = shader;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) override
    {
        if (!shader) return D3DERR_INVALIDCALL;
        *shader = state_.pixelShader;
        Hold(*shader);
        return D3D_OK;
    }

protected:
    void FinalRelease() override
    {
        ReleaseRenderTarget();
        DropAll(state_);
        core_->device = nullptr;
        parent_->Release();
    }

private:
    static bool ValidTransform(D3DTRANSFORMSTATETYPE type)
    {
        const DWORD t = static_cast<DWORD>(type);
        return t == D3DTS_VIEW || t == D3DTS_PROJECTION || (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) ||
               (t >= 256 && t < 512);
    }

    void ReleaseRenderTarget()
    {
        if (renderTarget_) renderTarget_->Release();
        renderTarget_ = nullptr;
        core_->gpu->SetRenderTargets({}, nullptr);
    }

    // Checks that every stream the layout reads holds vertices first..last.
    HRESULT CheckStreams(const char* call, std::vector<gpu::InputElement>& layout, std::int64_t first,
                         std::int64_t last)
    {
        if (!inScene_) return Refuse(call, "draw outside BeginScene/EndScene");
        if (auto* declaration = dynamic_cast<VertexDeclaration*>(ComObjectBase::FromInterface(state_.declaration))) {
            layout = declaration->Layout();
        } else if (state_.fvf) {
            UINT end;
            FvfLayout(state_.fvf, layout, end);
        } else {
            return Refuse(call, "no vertex declaration or FVF set");
        }
        if (first < 0) return Refuse(call, "negative vertex index");
        std::map<int, UINT> ends;
        for (const gpu::InputElement& e : layout)
            ends[e.slot] = std::max(ends[e.slot], e.offset + ElementBytes(e.format));
        for (const auto& entry : ends) {
            const State::Stream& stream = state_.streams[entry.first];
            auto* vb = dynamic_cast<VertexBuffer*>(ComObjectBase::FromInterface(stream.buffer));
            if (!vb) return Refuse(call, "stream " + std::to_string(entry.first) + " has no vertex buffer");
            const std::uint64_t needed = stream.offset + static_cast<std::uint64_t>(last) * stream.stride + entry.second;
            if (needed > vb->Length())
                return Refuse(call, "vertex " + std::to_string(last) + " of stream " + std::to_string(entry.first) +
                                        " ends at byte " + std::to_string(needed) + ", past the " +
                                        std::to_string(vb->Length()) + "-byte buffer");
        }
        return D3D_OK;
    }

    // Sets the executor up for a draw; false when the draw is dropped (device lost or no shader).
    bool Prepare(const char* call, const std::vector<gpu::InputElement>& layout)
    {
        if (core_->state != D3D9DeviceState::Operational) {
            ++counts.dropped;
            return false;
        }
        auto* vs = dynamic_cast<PassVertexShader*>(ComObjectBase::FromInterface(state_.vertexShader));
        if (!vs) {
            Log(std::string(call) + ": the fixed-function pipeline is not executed; draw dropped");
            ++counts.dropped;
            return false;
        }
        const DWORD* rs = state_.renderStates;
        const bool sprites = rs[D3DRS_POINTSPRITEENABLE] != 0;
        std::string error;
        auto program = vs->Program(sprites, error);
        if (!program) {
            Log(std::string(call) + ": the pass does not link: " + error);
            ++counts.dropped;
            return false;
        }
        gpu::Device& g = *core_->gpu;
        g.SetProgram(program);
        vs->Bindings().Bind();
        gpu::BlendDesc blend;
        blend.enable = rs[D3DRS_ALPHABLENDENABLE] != 0;
        blend.srcColor = ToBlend(rs[D3DRS_SRCBLEND]);
        blend.destColor = ToBlend(rs[D3DRS_DESTBLEND]);
        blend.colorOp = ToBlendOp(rs[D3DRS_BLENDOP]);
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            blend.srcAlpha = ToBlend(rs[D3DRS_SRCBLENDALPHA]);
            blend.destAlpha = ToBlend(rs[D3DRS_DESTBLENDALPHA]);
            blend.alphaOp = ToBlendOp(rs[D3DRS_BLENDOPALPHA]);
        } else {
            blend.srcAlpha = blend.srcColor;
            blend.destAlpha = blend.destColor;
            blend.alphaOp = blend.colorOp;
        }
        blend.writeMask = static_cast<std::uint8_t>(rs[D3DRS_COLORWRITEENABLE] & 0xF);
        const DWORD f = rs[D3DRS_BLENDFACTOR];
        blend.factor[0] = ((f >> 16) & 0xFF) / 255.0f;
        blend.factor[1] = ((f >> 8) & 0xFF) / 255.0f;
        blend.factor[2] = (f & 0xFF) / 255.0f;
        blend.factor[3] = ((f >> 24) & 0xFF) / 255.0f;
        g.SetBlendState(blend);
        gpu::DepthStencilDesc depth;
        depth.depthEnable = rs[D3DRS_ZENABLE] != D3DZB_FALSE;
        depth.depthWrite = rs[D3DRS_ZWRITEENABLE] != 0;
        depth.depthFunc = ToComparison(rs[D3DRS_ZFUNC]);
        depth.stencilEnable = rs[D3DRS_STENCILENABLE] != 0;
        depth.readMask = static_cast<std::uint8_t>(rs[D3DRS_STENCILMASK]);
        depth.writeMask = static_cast<std::uint8_t>(rs[D3DRS_STENCILWRITEMASK]);
        depth.reference = rs[D3DRS_STENCILREF];
        depth.front = {ToStencilOp(rs[D3DRS_STENCILFAIL]), ToStencilOp(rs[D3DRS_STENCILZFAIL]),
                       ToStencilOp(rs[D3DRS_STENCILPASS]), ToComparison(rs[D3DRS_STENCILFUNC])};
        depth.back = rs[D3DRS_TWOSIDEDSTENCILMODE]
                         ? gpu::StencilFace{ToStencilOp(rs[D3DRS_CCW_STENCILFAIL]), ToStencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                                            ToStencilOp(rs[D3DRS_CCW_STENCILPASS]), ToComparison(rs[D3DRS_CCW_STENCILFUNC])}
                         : depth.front;
        g.SetDepthStencilState(depth);
        gpu::RasterizerDesc raster;
        raster.fill = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? gpu::Fill::Wireframe : gpu::Fill::Solid;
        // Direct3D 9 names the winding that is culled; clockwise triangles face the viewer.
        raster.cull = rs[D3DRS_CULLMODE] == D3DCULL_CW    ? gpu::Cull::Front
                      : rs[D3DRS_CULLMODE] == D3DCULL_CCW ? gpu::Cull::Back
                                                          : gpu::Cull::None;
        raster.scissor = false;
        g.SetRasterizerState(raster);
        const D3DVIEWPORT9& v = state_.viewport;
        g.SetViewport(gpu::Viewport{static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Width),
                                    static_cast<float>(v.Height), v.MinZ, v.MaxZ});
        g.SetPointSize(BitsFloat(rs[D3DRS_POINTSIZE]));
        g.SetInputLayout(layout);
        for (int s = 0; s < kStreams; ++s) {
            auto* vb = dynamic_cast<VertexBuffer*>(ComObjectBase::FromInterface(state_.streams[s].buffer));
            g.SetVertexBuffer(s, vb ? vb->Gpu() : nullptr, state_.streams[s].stride, state_.streams[s].offset);
        }
        return true;
    }

    IDirect3D9* parent_;
    std::shared_ptr<DeviceCore> core_;
    D3DPRESENT_PARAMETERS params_;
    D3DDEVICE_CREATION_PARAMETERS creation_;
    State state_;
    bool inScene_ = false;
    std::shared_ptr<TextureCore> backBuffer_;
    Surface* renderTarget_ = nullptr;
};

namespace {

class StateBlock : public ComObject<IDirect3DStateBlock9> {
public:
    StateBlock(DeviceImpl* device, D3DSTATEBLOCKTYPE type)
        : ComObject("IDirect3DStateBlock9"), device_(device), core_(&device->Core()), type_(type), state_()
    {
        device_->AddRef();
        core_->stateBlocks.insert(this);
        Capture();
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        if (!device) return D3DERR_INVALIDCALL;
        *device = device_;
        device_->AddRef();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Capture() override
    {
        HRESULT hr = EnterCall(this, "IDirect3DStateBlock9::Capture");
        if (FAILED(hr)) return hr;
        AssignState(state_, device_->CurrentState());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Apply() override
    {
        HRESULT hr = EnterCall(this, "IDirect3DStateBlock9::Apply");
        if (FAILED(hr)) return hr;
        AssignState(device_->CurrentState(), state_);
        return D3D_OK;
    }

protected:
    void FinalRelease() override
    {
        DropAll(state_);
        core_->stateBlocks.erase(this);
        device_->Release();
    }

private:
    DeviceImpl* device_;
    DeviceCore* core_;
    D3DSTATEBLOCKTYPE type_;
    State state_;
};

} // namespace

HRESULT STDMETHODCALLTYPE DeviceImpl::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block)
{
    HRESULT hr = EnterCall(this, "IDirect3DDevice9::CreateStateBlock", std::to_string(type));
    if (FAILED(hr)) return hr;
    if (!block) return Refuse("IDirect3DDevice9::CreateStateBlock", "no output");
    *block = nullptr;
    if (type != D3DSBT_ALL)
        return Refuse("IDirect3DDevice9::CreateStateBlock", "only D3DSBT_ALL blocks are supported");
    *block = new StateBlock(this, type);
    return D3D_OK;
}

namespace {

class Direct3D9 : public ComObject<IDirect3D9> {
public:
    Direct3D9() : ComObject("IDirect3D9") {}
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return D3DERR_NOTAVAILABLE; }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override
    {
        HRESULT hr = EnterCall(this, "IDirect3D9::GetAdapterIdentifier");
        if (FAILED(hr)) return hr;
        if (!id || adapter != 0) return Refuse("IDirect3D9::GetAdapterIdentifier", "bad adapter or output");
        std::memset(id, 0, sizeof(*id));
        std::snprintf(id->Driver, sizeof(id->Driver), "%s", "wavora-standin-d3d9");
        std::snprintf(id->Description, sizeof(id->Description), "%s", D3D9Adapter().description.c_str());
        std::snprintf(id->DeviceName, sizeof(id->DeviceName), "%s", "\\\\.\\DISPLAY1");
        id->VendorId = 0x10005;
        id->DeviceId = 1;
        return D3D_OK;
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT, D3DFORMAT) override { return 1; }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (!mode || adapter != 0) return D3DERR_INVALIDCALL;
        *mode = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override
    {
        return adapter == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE,
                                                D3DFORMAT format) override
    {
        gpu::Format f;
        if (adapter != 0) return D3DERR_INVALIDCALL;
        return ToGpuFormat(format, f) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        HRESULT hr = EnterCall(this, "IDirect3D9::GetDeviceCaps");
        if (FAILED(hr)) return hr;
        if (!caps || adapter != 0) return Refuse("IDirect3D9::GetDeviceCaps", "bad adapter or output");
        std::memset(caps, 0, sizeof(*caps));
        const D3D9AdapterConfig& config = D3D9Adapter();
        caps->DeviceType = type;
        caps->DevCaps = config.devCaps;
        caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
        caps->TextureCaps = D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP;
        caps->MaxTextureWidth = caps->MaxTextureHeight = 16384;
        caps->MaxAnisotropy = 16;
        caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = 8;
        caps->MaxPointSize = 256;
        caps->MaxPrimitiveCount = 0x00FFFFFF;
        caps->MaxVertexIndex = config.maxVertexIndex;
        caps->MaxStreams = 16;
        caps->MaxStreamStride = 255;
        caps->VertexShaderVersion = config.vertexShaderVersion;
        caps->MaxVertexShaderConst = 256;
        caps->PixelShaderVersion = config.pixelShaderVersion;
        caps->NumberOfAdaptersInGroup = 1;
        caps->NumSimultaneousRTs = 1;
        caps->MaxVertexShader30InstructionSlots = caps->MaxPixelShader30InstructionSlots = 32768;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override
    {
        const char* call = "IDirect3D9::CreateDevice";
        HRESULT hr = EnterCall(this, call, Hex(flags));
        if (FAILED(hr)) return hr;
        if (!device || !params) return Refuse(call, "no output or D3DPRESENT_PARAMETERS");
        *device = nullptr;
        if (adapter != 0 || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF)) return Refuse(call, "bad adapter or type");
        const DWORD processing = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                          D3DCREATE_MIXED_VERTEXPROCESSING);
        if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            processing != D3DCREATE_MIXED_VERTEXPROCESSING)
            return Refuse(call, "exactly one vertex-processing flag is needed");
        if (params->BackBufferCount > 3 || params->SwapEffect < D3DSWAPEFFECT_DISCARD ||
            params->SwapEffect > D3DSWAPEFFECT_COPY)
            return Refuse(call, "bad present parameters");
        if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) {
            RECT client{0, 0, 800, 600};
            HWND window = params->hDeviceWindow ? params->hDeviceWindow : focus;
            if (window && GetClientRect(window, &client) && client.right > client.left && client.bottom > client.top) {
            } else {
                client = RECT{0, 0, 800, 600};
            }
            if (params->BackBufferWidth == 0) params->BackBufferWidth = static_cast<UINT>(client.right - client.left);
            if (params->BackBufferHeight == 0) params->BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
        }
        if (params->BackBufferCount == 0) params->BackBufferCount = 1;
        if (params->BackBufferFormat == D3DFMT_UNKNOWN) params->BackBufferFormat = D3DFMT_X8R8G8B8;
        auto core = std::make_shared<DeviceCore>();
        std::string error;
        core->gpu = gpu::Device::Create(static_cast<int>(params->BackBufferWidth),
                                        static_cast<int>(params->BackBufferHeight), error);
        if (!core->gpu) return Refuse(call, "no OpenGL 4.5 context: " + error, D3DERR_NOTAVAILABLE);
        D3DDEVICE_CREATION_PARAMETERS creation{adapter, type, focus, flags};
        *device = new DeviceImpl(this, core, *params, creation);
        return D3D_OK;
    }
};

DeviceImpl* Impl(IDirect3DDevice9* device)
{
    return dynamic_cast<DeviceImpl*>(ComObjectBase::FromInterface(device));
}

void Snapshot(const State& s, D3D9StateSnapshot& out)
{
    out.renderStates.assign(s.renderStates, s.renderStates + kRenderStates);
    out.stageStates.clear();
    for (const auto& stage : s.stageStates) out.stageStates.emplace_back(stage, stage + kStageStates);
    out.samplerStates.clear();
    for (const auto& sampler : s.samplerStates) out.samplerStates.emplace_back(sampler, sampler + kSamplerStates);
    out.textures.assign(s.textures, s.textures + kTextureSlots);
    out.transforms.clear();
    for (const auto& t : s.transforms) out.transforms[t.first] = std::vector<float>(&t.second.m[0][0], &t.second.m[0][0] + 16);
    out.vertexShader = s.vertexShader;
    out.pixelShader = s.pixelShader;
    out.vertexDeclaration = s.declaration;
    out.fvf = s.fvf;
    out.streams.clear();
    for (const auto& st : s.streams) out.streams.push_back({st.buffer, st.offset, st.stride});
    out.indices = s.indices;
    out.viewport = s.viewport;
}

} // namespace

std::shared_ptr<DeviceCore> CoreOf(IDirect3DDevice9* device)
{
    DeviceImpl* impl = Impl(device);
    return impl ? impl->SharedCore() : nullptr;
}

std::shared_ptr<TextureCore> TextureCoreOf(IUnknown* object)
{
    auto* holder = dynamic_cast<TextureHolder*>(ComObjectBase::FromInterface(object));
    return holder ? holder->storage : nullptr;
}

IDirect3DVertexShader9* CreatePassVertexShader(std::shared_ptr<EffectBindings> bindings, int technique, int pass)
{
    return new PassVertexShader(std::move(bindings), technique, pass);
}

IDirect3DPixelShader9* CreatePassPixelShader(std::shared_ptr<EffectBindings> bindings, int technique, int pass)
{
    return new PassPixelShader(std::move(bindings), technique, pass);
}

} // namespace d3d9

void SetD3D9DeviceState(IDirect3DDevice9* device, D3D9DeviceState state)
{
    if (d3d9::DeviceImpl* impl = d3d9::Impl(device)) impl->Core().state = state;
}

void SetD3D9PresentHook(D3D9PresentHook hook, void* user)
{
    std::lock_guard<std::mutex> lock(d3d9::PresentHookMutex());
    d3d9::PresentHookStorage() = d3d9::PresentHookSlot{hook, user};
}

void SetD3D9IndexedDrawHook(D3D9IndexedDrawHook hook, void* user)
{
    std::lock_guard<std::mutex> lock(d3d9::PresentHookMutex());
    d3d9::IndexedDrawHookStorage() = d3d9::IndexedDrawHookSlot{hook, user};
}

D3D9DeviceState GetD3D9DeviceState(IDirect3DDevice9* device)
{
    d3d9::DeviceImpl* impl = d3d9::Impl(device);
    return impl ? impl->Core().state : D3D9DeviceState::Lost;
}

void SetD3D9CreateWhileLost(IDirect3DDevice9* device, bool allowed)
{
    if (d3d9::DeviceImpl* impl = d3d9::Impl(device)) impl->Core().createWhileLost = allowed;
}

bool D3D9StateSnapshot::operator==(const D3D9StateSnapshot& o) const
{
    return renderStates == o.renderStates && stageStates == o.stageStates && samplerStates == o.samplerStates &&
           textures == o.textures && transforms == o.transforms && vertexShader == o.vertexShader &&
           pixelShader == o.pixelShader && vertexDeclaration == o.vertexDeclaration && fvf == o.fvf &&
           streams == o.streams && indices == o.indices && viewport.X == o.viewport.X && viewport.Y == o.viewport.Y &&
           viewport.Width == o.viewport.Width && viewport.Height == o.viewport.Height &&
           viewport.MinZ == o.viewport.MinZ && viewport.MaxZ == o.viewport.MaxZ;
}

D3D9StateSnapshot SnapshotD3D9State(IDirect3DDevice9* device)
{
    D3D9StateSnapshot out;
    if (d3d9::DeviceImpl* impl = d3d9::Impl(device)) d3d9::Snapshot(impl->CurrentState(), out);
    return out;
}

D3D9DrawCounts GetD3D9DrawCounts(IDirect3DDevice9* device)
{
    d3d9::DeviceImpl* impl = d3d9::Impl(device);
    return impl ? impl->counts : D3D9DrawCounts{};
}

std::vector<std::uint8_t> D3D9LastFrame(IDirect3DDevice9* device, UINT* width, UINT* height)
{
    d3d9::DeviceImpl* impl = d3d9::Impl(device);
    if (!impl) return {};
    if (width) *width = static_cast<UINT>(impl->Core().gpu->BackBuffer().Desc().width);
    if (height) *height = static_cast<UINT>(impl->Core().gpu->BackBuffer().Desc().height);
    return impl->lastFrame;
}

std::vector<std::uint8_t> D3D9ReadBackBuffer(IDirect3DDevice9* device)
{
    d3d9::DeviceImpl* impl = d3d9::Impl(device);
    return impl ? impl->Core().gpu->ReadBackBuffer() : std::vector<std::uint8_t>{};
}

gpu::Device* D3D9Executor(IDirect3DDevice9* device)
{
    d3d9::DeviceImpl* impl = d3d9::Impl(device);
    return impl ? impl->Core().gpu.get() : nullptr;
}

} // namespace WavoraStandIn

IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion)
{
    using namespace WavoraStandIn;
    HRESULT hr = EnterCall(nullptr, "Direct3DCreate9", std::to_string(sdkVersion));
    if (FAILED(hr)) return nullptr;
    if (sdkVersion != D3D_SDK_VERSION) {
        Log("Direct3DCreate9: SDK version " + std::to_string(sdkVersion) + " is not D3D_SDK_VERSION");
        SetLastTraceResult(E_FAIL);
        return nullptr;
    }
    return new d3d9::Direct3D9();
}
