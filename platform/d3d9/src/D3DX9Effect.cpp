// ID3DXEffect and ID3DXBuffer over the HLSL effect compiler: parameters by handle, typed setters,
// passes that set their shaders and render states, and the lost/reset protocol.
#include "D3D9Internal.h"

#include <d3dx9.h>

#include "HLSLCompiler.h"
#include "standin/CallTrace.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_set>

namespace WavoraStandIn {
namespace d3d9 {
namespace {

HRESULT Fail(const std::string& call, const std::string& why, HRESULT result = D3DERR_INVALIDCALL)
{
    Log(call + ": " + why + (result == D3DERR_INVALIDCALL ? " (D3DERR_INVALIDCALL)" : ""));
    SetLastTraceResult(result);
    return result;
}

class Buffer : public ComObject<ID3DXBuffer> {
public:
    explicit Buffer(std::size_t size) : ComObject("ID3DXBuffer"), bytes_(size, 0) {}
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

private:
    std::vector<std::uint8_t> bytes_;
};

ID3DXBuffer* TextBuffer(const std::string& text)
{
    auto* buffer = new Buffer(text.size() + 1);
    std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
    return buffer;
}

struct Param {
    std::string name;
    std::string path;
    const hlsl::Variable* variable = nullptr;
    bool element = false;  // one element of an array (or not an array)
    int Elements() const { return element ? 0 : variable->arraySize; }
};

// Render states a pass may assign, with their values by name.
bool RenderStateByName(std::string name, D3DRENDERSTATETYPE& state)
{
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    static const std::map<std::string, D3DRENDERSTATETYPE> states = {
        {"ZENABLE", D3DRS_ZENABLE}, {"FILLMODE", D3DRS_FILLMODE}, {"ZWRITEENABLE", D3DRS_ZWRITEENABLE},
        {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE}, {"SRCBLEND", D3DRS_SRCBLEND}, {"DESTBLEND", D3DRS_DESTBLEND},
        {"CULLMODE", D3DRS_CULLMODE}, {"ZFUNC", D3DRS_ZFUNC}, {"ALPHAREF", D3DRS_ALPHAREF},
        {"ALPHAFUNC", D3DRS_ALPHAFUNC}, {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE},
        {"STENCILENABLE", D3DRS_STENCILENABLE}, {"LIGHTING", D3DRS_LIGHTING},
        {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE}, {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE},
        {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE}, {"BLENDOP", D3DRS_BLENDOP},
        {"SEPARATEALPHABLENDENABLE", D3DRS_SEPARATEALPHABLENDENABLE}, {"SRCBLENDALPHA", D3DRS_SRCBLENDALPHA},
        {"DESTBLENDALPHA", D3DRS_DESTBLENDALPHA}, {"FOGENABLE", D3DRS_FOGENABLE},
        {"SCISSORTESTENABLE", D3DRS_SCISSORTESTENABLE}};
    auto found = states.find(name);
    if (found == states.end()) return false;
    state = found->second;
    return true;
}

bool StateValue(std::string value, D3DRENDERSTATETYPE state, DWORD& out)
{
    std::transform(value.begin(), value.end(), value.begin(), ::toupper);
    if (value == "TRUE") return out = TRUE, true;
    if (value == "FALSE") return out = FALSE, true;
    char* end = nullptr;
    const unsigned long number = std::strtoul(value.c_str(), &end, 0);
    if (end && *end == '\0' && !value.empty()) return out = static_cast<DWORD>(number), true;
    static const std::map<std::string, DWORD> blends = {
        {"ZERO", D3DBLEND_ZERO}, {"ONE", D3DBLEND_ONE}, {"SRCCOLOR", D3DBLEND_SRCCOLOR},
        {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR}, {"SRCALPHA", D3DBLEND_SRCALPHA}, {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
        {"DESTALPHA", D3DBLEND_DESTALPHA}, {"INVDESTALPHA", D3DBLEND_INVDESTALPHA}, {"DESTCOLOR", D3DBLEND_DESTCOLOR},
        {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR}};
    static const std::map<std::string, DWORD> comparisons = {
        {"NEVER", D3DCMP_NEVER}, {"LESS", D3DCMP_LESS}, {"EQUAL", D3DCMP_EQUAL}, {"LESSEQUAL", D3DCMP_LESSEQUAL},
        {"GREATER", D3DCMP_GREATER}, {"NOTEQUAL", D3DCMP_NOTEQUAL}, {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
        {"ALWAYS", D3DCMP_ALWAYS}};
    static const std::map<std::string, DWORD> others = {
        {"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}, {"SOLID", D3DFILL_SOLID},
        {"WIREFRAME", D3DFILL_WIREFRAME}, {"POINT", D3DFILL_POINT}, {"ADD", D3DBLENDOP_ADD},
        {"SUBTRACT", D3DBLENDOP_SUBTRACT}, {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT}, {"MIN", D3DBLENDOP_MIN},
        {"MAX", D3DBLENDOP_MAX}};
    const std::map<std::string, DWORD>* table = &others;
    if (state == D3DRS_SRCBLEND || state == D3DRS_DESTBLEND || state == D3DRS_SRCBLENDALPHA ||
        state == D3DRS_DESTBLENDALPHA)
        table = &blends;
    if (state == D3DRS_ZFUNC || state == D3DRS_ALPHAFUNC) table = &comparisons;
    auto found = table->find(value);
    if (found == table->end()) return false;
    out = found->second;
    return true;
}

class Effect : public ComObject<ID3DXEffect>, public ResetParticipant {
public:
    Effect(IDirect3DDevice9* device, std::shared_ptr<EffectBindings> bindings)
        : ComObject("ID3DXEffect"), device_(device), bindings_(std::move(bindings))
    {
        device_->AddRef();
        bindings_->core->effects.insert(this);
        const hlsl::Effect& fx = *bindings_->effect;
        for (const hlsl::Variable& v : fx.variables) Add(v.name, v.name, &v, v.arraySize == 0);
        for (std::size_t t = 0; t < fx.techniques.size(); ++t) {
            techniqueNames_.push_back(fx.techniques[t].name);
            for (std::size_t p = 0; p < fx.techniques[t].passes.size(); ++p) {
                vertexShaders_.push_back(CreatePassVertexShader(bindings_, static_cast<int>(t), static_cast<int>(p)));
                pixelShaders_.push_back(CreatePassPixelShader(bindings_, static_cast<int>(t), static_cast<int>(p)));
            }
        }
    }

    // ResetParticipant
    bool ReadyForReset() const override { return lost_; }
    std::string Describe() const override { return "an effect (" + bindings_->effect->fileName + ")"; }

    HRESULT STDMETHODCALLTYPE GetDesc(D3DXEFFECT_DESC* desc) override
    {
        if (!desc) return D3DERR_INVALIDCALL;
        const hlsl::Effect& fx = *bindings_->effect;
        *desc = D3DXEFFECT_DESC{"Wavora stand-in", static_cast<UINT>(fx.variables.size()),
                                static_cast<UINT>(fx.techniques.size()), static_cast<UINT>(fx.functions.size())};
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override
    {
        const Param* p = Find(handle);
        if (!p || !desc) return Fail("ID3DXEffect::GetParameterDesc", "bad handle or output");
        const hlsl::Variable& v = *p->variable;
        std::memset(desc, 0, sizeof(*desc));
        desc->Name = p->name.c_str();
        desc->Semantic = v.semantic.empty() ? nullptr : v.semantic.c_str();
        desc->Class = ClassOf(v);
        desc->Type = TypeOf(v);
        desc->Rows = static_cast<UINT>(v.rows);
        desc->Columns = static_cast<UINT>(v.columns);
        desc->Elements = static_cast<UINT>(p->Elements());
        desc->Annotations = static_cast<UINT>(v.annotations.size());
        desc->StructMembers = static_cast<UINT>(v.members.size());
        desc->Bytes = p->Elements() ? v.size : v.elementSize;
        return D3D_OK;
    }

    D3DXHANDLE STDMETHODCALLTYPE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        if (!parent) {
            const auto& vars = bindings_->effect->variables;
            return index < vars.size() ? GetParameterByName(nullptr, vars[index].name.c_str()) : nullptr;
        }
        const Param* p = Find(parent);
        if (!p || p->Elements() || index >= p->variable->members.size()) return nullptr;
        return GetParameterByName(parent, p->variable->members[index].name.c_str());
    }

    D3DXHANDLE STDMETHODCALLTYPE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override
    {
        if (!name) return nullptr;
        if (!parent) {
            auto found = byPath_.find(name);
            return found == byPath_.end() ? nullptr : Handle(found->second);
        }
        const Param* p = Find(parent);
        if (!p || p->Elements() || p->variable->kind != hlsl::VariableClass::Struct) return nullptr;
        for (const hlsl::Variable& member : p->variable->members) {
            if (member.name != name) continue;
            const std::string path = p->path + "." + member.name;
            auto found = byPath_.find(path);
            if (found != byPath_.end()) return Handle(found->second);
            return Handle(Add(member.name, path, &member, member.arraySize == 0));
        }
        return nullptr;
    }

    D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override
    {
        if (parent || !semantic) return nullptr;
        for (const hlsl::Variable& v : bindings_->effect->variables)
            if (!v.semantic.empty() && strcasecmp(v.semantic.c_str(), semantic) == 0)
                return GetParameterByName(nullptr, v.name.c_str());
        return nullptr;
    }

    D3DXHANDLE STDMETHODCALLTYPE GetParameterElement(D3DXHANDLE handle, UINT index) override
    {
        const Param* p = Find(handle);
        if (!p) return nullptr;
        if (!p->Elements() || index >= static_cast<UINT>(p->Elements())) {
            Log("ID3DXEffect::GetParameterElement: \"" + p->path + "\" has no element " + std::to_string(index));
            return nullptr;
        }
        const std::string path = p->path + "[" + std::to_string(index) + "]";
        auto found = byPath_.find(path);
        if (found != byPath_.end()) return Handle(found->second);
        return Handle(Add(p->name + "[" + std::to_string(index) + "]", path, p->variable, true));
    }

    D3DXHANDLE STDMETHODCALLTYPE GetTechnique(UINT index) override
    {
        return index < techniqueNames_.size() ? techniqueNames_[index].c_str() : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override
    {
        if (!name) return nullptr;
        for (const std::string& t : techniqueNames_)
            if (t == name) return t.c_str();
        return nullptr;
    }

    HRESULT STDMETHODCALLTYPE SetBool(D3DXHANDLE h, BOOL b) override { return SetScalar("SetBool", h, b ? 1.0 : 0.0); }
    HRESULT STDMETHODCALLTYPE SetInt(D3DXHANDLE h, INT n) override { return SetScalar("SetInt", h, n); }
    HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE h, FLOAT f) override { return SetScalar("SetFloat", h, f); }
    HRESULT STDMETHODCALLTYPE GetBool(D3DXHANDLE h, BOOL* b) override
    {
        float f = 0;
        HRESULT hr = GetFloat(h, &f);
        if (SUCCEEDED(hr) && b) *b = f != 0;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetInt(D3DXHANDLE h, INT* n) override
    {
        float f = 0;
        HRESULT hr = GetFloat(h, &f);
        if (SUCCEEDED(hr) && n) *n = hlsl::FloatToInt32(f);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetFloat(D3DXHANDLE h, FLOAT* f) override
    {
        const Param* p = Find(h);
        if (!p || !f || !IsNumeric(*p)) return Fail("ID3DXEffect::GetFloat", "bad handle or output");
        *f = Value(*p, 0);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFloatArray(D3DXHANDLE h, const FLOAT* values, UINT count) override
    {
        const std::string call = "ID3DXEffect::SetFloatArray";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        const Param* p = Find(h);
        if (!p || !values) return Fail(call, "unknown parameter handle or no values");
        if (!IsNumeric(*p) || p->variable->kind == hlsl::VariableClass::Struct)
            return Fail(call, "\"" + p->path + "\" is not a numeric parameter");
        const std::size_t components = static_cast<std::size_t>(p->variable->rows * p->variable->columns) *
                                       static_cast<std::size_t>(std::max(1, p->Elements()));
        if (count > components) return Fail(call, "\"" + p->path + "\" holds " + std::to_string(components) + " values");
        return Write(call, *p, std::vector<float>(values, values + count));
    }
    HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE h, const D3DXVECTOR4* vector) override
    {
        const std::string call = "ID3DXEffect::SetVector";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        const Param* p = Find(h);
        if (!p || !vector) return Fail(call, "unknown parameter handle or no vector");
        const hlsl::Variable& v = *p->variable;
        if (p->Elements() || (v.kind != hlsl::VariableClass::Vector && v.kind != hlsl::VariableClass::Scalar))
            return Fail(call, "\"" + p->path + "\" is not a vector");
        const float all[4] = {vector->x, vector->y, vector->z, vector->w};
        return Write(call, *p, std::vector<float>(all, all + v.columns));
    }
    HRESULT STDMETHODCALLTYPE GetVector(D3DXHANDLE h, D3DXVECTOR4* vector) override
    {
        const Param* p = Find(h);
        if (!p || !vector || !IsNumeric(*p)) return Fail("ID3DXEffect::GetVector", "bad handle or output");
        *vector = D3DXVECTOR4(Value(*p, 0), Value(*p, 1), Value(*p, 2), Value(*p, 3));
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE h, const D3DXMATRIX* matrix) override
    {
        const std::string call = "ID3DXEffect::SetMatrix";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        const Param* p = Find(h);
        if (!p || !matrix) return Fail(call, "unknown parameter handle or no matrix");
        if (p->Elements() || p->variable->kind != hlsl::VariableClass::Matrix)
            return Fail(call, "\"" + p->path + "\" is not a matrix");
        const float* rows = &matrix->m[0][0];
        std::vector<float> values(rows, rows + 16);
        values_[p->path] = values;
        const std::string path = p->path;
        pending_.push_back([path, values](gpu::ConstantSet& set) { return set.SetMatrix(path, values.data()); });
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMatrix(D3DXHANDLE h, D3DXMATRIX* matrix) override
    {
        const Param* p = Find(h);
        if (!p || !matrix || p->variable->kind != hlsl::VariableClass::Matrix)
            return Fail("ID3DXEffect::GetMatrix", "bad handle or output");
        for (int i = 0; i < 16; ++i) (&matrix->m[0][0])[i] = Value(*p, static_cast<std::size_t>(i));
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* matrix) override
    {
        if (!matrix) return Fail("ID3DXEffect::SetMatrixTranspose", "no matrix");
        D3DXMATRIX t;
        D3DXMatrixTranspose(&t, matrix);
        return SetMatrix(h, &t);
    }
    HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9 texture) override
    {
        const std::string call = "ID3DXEffect::SetTexture";
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        const Param* p = Find(h);
        if (!p) return Fail(call, "unknown parameter handle");
        if (p->variable->kind != hlsl::VariableClass::Texture) return Fail(call, "\"" + p->path + "\" is not a texture");
        if (texture && !TextureCoreOf(texture)) return Fail(call, "not a texture of this device");
        // Like the values, a texture reaches the pass at the next BeginPass or CommitChanges.
        if (texture) texture->AddRef();
        auto pending = pendingTextures_.find(p->path);
        if (pending != pendingTextures_.end()) {
            if (pending->second) pending->second->Release();
            pending->second = texture;
        } else {
            pendingTextures_[p->path] = texture;
        }
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9* texture) override
    {
        const Param* p = Find(h);
        if (!p || !texture || p->variable->kind != hlsl::VariableClass::Texture)
            return Fail("ID3DXEffect::GetTexture", "bad handle or output");
        auto pending = pendingTextures_.find(p->path);
        *texture = pending != pendingTextures_.end() ? pending->second : bindings_->Texture(p->path);
        if (*texture) (*texture)->AddRef();
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE SetTechnique(D3DXHANDLE technique) override
    {
        for (std::size_t i = 0; i < techniqueNames_.size(); ++i)
            if (technique && (technique == techniqueNames_[i].c_str() || techniqueNames_[i] == technique)) {
                if (begun_) return Fail("ID3DXEffect::SetTechnique", "inside Begin/End");
                technique_ = static_cast<int>(i);
                return D3D_OK;
            }
        return Fail("ID3DXEffect::SetTechnique", "unknown technique");
    }
    D3DXHANDLE STDMETHODCALLTYPE GetCurrentTechnique() override
    {
        return techniqueNames_.empty() ? nullptr : techniqueNames_[static_cast<std::size_t>(technique_)].c_str();
    }

    HRESULT STDMETHODCALLTYPE Begin(UINT* passes, DWORD flags) override
    {
        HRESULT hr = EnterCall(this, "ID3DXEffect::Begin");
        if (FAILED(hr)) return hr;
        if (begun_) return Fail("ID3DXEffect::Begin", "Begin called twice without End");
        if (techniqueNames_.empty()) return Fail("ID3DXEffect::Begin", "the effect has no technique");
        if (!(flags & D3DXFX_DONOTSAVESTATE)) {
            hr = device_->CreateStateBlock(D3DSBT_ALL, &saved_);
            if (FAILED(hr)) return Fail("ID3DXEffect::Begin", "cannot save the device state", hr);
        }
        begun_ = true;
        if (passes) *passes = static_cast<UINT>(PassCount());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginPass(UINT pass) override
    {
        const char* call = "ID3DXEffect::BeginPass";
        HRESULT hr = EnterCall(this, call, std::to_string(pass));
        if (FAILED(hr)) return hr;
        if (!begun_) return Fail(call, "no Begin");
        if (inPass_) return Fail(call, "a pass is already active");
        if (pass >= static_cast<UINT>(PassCount())) return Fail(call, "no pass " + std::to_string(pass));
        const hlsl::Pass& p = bindings_->effect->techniques[static_cast<std::size_t>(technique_)].passes[pass];
        for (const hlsl::StateAssignment& s : p.states) {
            D3DRENDERSTATETYPE state;
            DWORD value;
            if (RenderStateByName(s.name, state) && StateValue(s.value, state, value)) device_->SetRenderState(state, value);
        }
        const std::size_t index = FirstPass() + pass;
        device_->SetVertexShader(vertexShaders_[index]);
        device_->SetPixelShader(pixelShaders_[index]);
        inPass_ = true;
        Commit();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CommitChanges() override
    {
        HRESULT hr = EnterCall(this, "ID3DXEffect::CommitChanges");
        if (FAILED(hr)) return hr;
        if (!inPass_) return Fail("ID3DXEffect::CommitChanges", "outside BeginPass/EndPass");
        Commit();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE EndPass() override
    {
        HRESULT hr = EnterCall(this, "ID3DXEffect::EndPass");
        if (FAILED(hr)) return hr;
        if (!inPass_) return Fail("ID3DXEffect::EndPass", "no active pass");
        inPass_ = false;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE End() override
    {
        HRESULT hr = EnterCall(this, "ID3DXEffect::End");
        if (FAILED(hr)) return hr;
        if (!begun_) return Fail("ID3DXEffect::End", "no Begin");
        inPass_ = false;
        begun_ = false;
        // The pass's texture bindings end with the effect, as a device's do when End restores
        // its state: the effect alone keeps the textures (for the next pass), so that setting a
        // parameter to null or releasing the effect lets go of its texture at once.
        for (auto& bound : bindings_->TakeTextures()) {
            auto pending = pendingTextures_.find(bound.first);
            if (pending == pendingTextures_.end()) {
                pendingTextures_[bound.first] = bound.second;
            } else if (bound.second) {
                bound.second->Release();
            }
        }
        if (saved_) {
            saved_->Apply();
            saved_->Release();
            saved_ = nullptr;
        }
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPDIRECT3DDEVICE9* device) override
    {
        if (!device) return D3DERR_INVALIDCALL;
        *device = device_;
        device_->AddRef();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE OnLostDevice() override
    {
        EnterCall(this, "ID3DXEffect::OnLostDevice");
        if (saved_) {  // the saved state block is a device object that Reset must not find
            saved_->Release();
            saved_ = nullptr;
        }
        lost_ = true;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE OnResetDevice() override
    {
        EnterCall(this, "ID3DXEffect::OnResetDevice");
        lost_ = false;
        return D3D_OK;
    }

protected:
    void FinalRelease() override
    {
        if (saved_) saved_->Release();
        saved_ = nullptr;
        for (auto& texture : pendingTextures_)
            if (texture.second) texture.second->Release();
        pendingTextures_.clear();
        for (auto* vs : vertexShaders_) vs->Release();
        for (auto* ps : pixelShaders_) ps->Release();
        bindings_->ReleaseTextures();
        bindings_->core->effects.erase(this);
        device_->Release();
    }

private:
    static D3DXPARAMETER_CLASS ClassOf(const hlsl::Variable& v)
    {
        switch (v.kind) {
        case hlsl::VariableClass::Scalar: return D3DXPC_SCALAR;
        case hlsl::VariableClass::Vector: return D3DXPC_VECTOR;
        case hlsl::VariableClass::Matrix: return v.rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS;
        case hlsl::VariableClass::Struct: return D3DXPC_STRUCT;
        default: return D3DXPC_OBJECT;
        }
    }
    static D3DXPARAMETER_TYPE TypeOf(const hlsl::Variable& v)
    {
        switch (v.kind) {
        case hlsl::VariableClass::Texture: return D3DXPT_TEXTURE;
        case hlsl::VariableClass::Sampler: return D3DXPT_SAMPLER;
        case hlsl::VariableClass::Struct: return D3DXPT_VOID;
        case hlsl::VariableClass::String: return D3DXPT_STRING;
        default: break;
        }
        if (!v.IsNumeric()) return D3DXPT_UNSUPPORTED;
        switch (v.scalar) {
        case hlsl::ScalarType::Bool: return D3DXPT_BOOL;
        case hlsl::ScalarType::Int:
        case hlsl::ScalarType::UInt: return D3DXPT_INT;
        default: return D3DXPT_FLOAT;
        }
    }
    static bool IsNumeric(const Param& p)
    {
        return p.variable->kind == hlsl::VariableClass::Scalar || p.variable->kind == hlsl::VariableClass::Vector ||
               p.variable->kind == hlsl::VariableClass::Matrix || p.variable->kind == hlsl::VariableClass::Struct;
    }

    Param* Add(const std::string& name, const std::string& path, const hlsl::Variable* variable, bool element)
    {
        params_.push_back(Param{name, path, variable, element});
        Param* p = &params_.back();
        byPath_[path] = p;
        handles_.insert(reinterpret_cast<const char*>(p));
        return p;
    }
    static D3DXHANDLE Handle(const Param* p) { return reinterpret_cast<D3DXHANDLE>(p); }
    // A handle of this effect, or (as D3DX allows) a top-level parameter's name.
    const Param* Find(D3DXHANDLE handle) const
    {
        if (!handle) return nullptr;
        if (handles_.count(handle)) return reinterpret_cast<const Param*>(handle);
        auto found = byPath_.find(handle);
        return found == byPath_.end() ? nullptr : found->second;
    }

    HRESULT SetScalar(const char* method, D3DXHANDLE h, double value)
    {
        const std::string call = std::string("ID3DXEffect::") + method;
        HRESULT hr = EnterCall(this, call);
        if (FAILED(hr)) return hr;
        const Param* p = Find(h);
        if (!p) return Fail(call, "unknown parameter handle");
        if (p->Elements() || p->variable->kind != hlsl::VariableClass::Scalar)
            return Fail(call, "\"" + p->path + "\" is not a scalar");
        return Write(call, *p, {static_cast<float>(value)});
    }

    HRESULT Write(const std::string& call, const Param& p, std::vector<float> values)
    {
        if (values.empty()) return D3D_OK;
        const std::string path = p.path;
        std::vector<float>& shadow = values_[path];
        if (shadow.size() < values.size()) shadow.resize(values.size());
        std::copy(values.begin(), values.end(), shadow.begin());
        if (p.variable->scalar == hlsl::ScalarType::Float) {
            pending_.push_back([path, values](gpu::ConstantSet& set) { return set.SetFloats(path, values.data(), values.size()); });
        } else {
            std::vector<std::int32_t> ints;
            for (float v : values)
                ints.push_back(p.variable->scalar == hlsl::ScalarType::Bool ? (v != 0 ? 1 : 0) : hlsl::FloatToInt32(v));
            pending_.push_back([path, ints](gpu::ConstantSet& set) { return set.SetInts(path, ints.data(), ints.size()); });
        }
        (void)call;
        return D3D_OK;
    }

    float Value(const Param& p, std::size_t i) const
    {
        auto found = values_.find(p.path);
        if (found != values_.end() && i < found->second.size()) return found->second[i];
        if (!p.element || p.variable->arraySize == 0)
            if (i < p.variable->defaultValues.size()) return static_cast<float>(p.variable->defaultValues[i]);
        return 0;
    }

    void Commit()
    {
        for (auto& write : pending_)
            if (!write(*bindings_->constants)) Log("ID3DXEffect: a value did not fit its parameter");
        pending_.clear();
        for (auto& texture : pendingTextures_) {
            bindings_->SetTexture(texture.first, texture.second);
            if (texture.second) texture.second->Release();
        }
        pendingTextures_.clear();
        bindings_->Bind();
    }

    int PassCount() const
    {
        return static_cast<int>(bindings_->effect->techniques[static_cast<std::size_t>(technique_)].passes.size());
    }
    std::size_t FirstPass() const
    {
        std::size_t first = 0;
        for (int t = 0; t < technique_; ++t) first += bindings_->effect->techniques[static_cast<std::size_t>(t)].passes.size();
        return first;
    }

    IDirect3DDevice9* device_;
    std::shared_ptr<EffectBindings> bindings_;
    std::deque<Param> params_;
    std::map<std::string, Param*> byPath_;
    std::unordered_set<const char*> handles_;
    std::map<std::string, std::vector<float>> values_;
    std::vector<std::function<bool(gpu::ConstantSet&)>> pending_;
    std::map<std::string, IDirect3DBaseTexture9*> pendingTextures_;  // each holds a reference
    std::vector<std::string> techniqueNames_;
    std::vector<IDirect3DVertexShader9*> vertexShaders_;
    std::vector<IDirect3DPixelShader9*> pixelShaders_;
    int technique_ = 0;
    bool begun_ = false;
    bool inPass_ = false;
    bool lost_ = false;
    IDirect3DStateBlock9* saved_ = nullptr;
};

} // namespace
} // namespace d3d9
} // namespace WavoraStandIn

HRESULT WINAPI D3DXCreateBuffer(DWORD bytes, LPD3DXBUFFER* buffer)
{
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = new WavoraStandIn::d3d9::Buffer(bytes);
    return D3D_OK;
}

HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE9 device, LPCVOID source, UINT length, const D3DXMACRO* defines,
                                LPD3DXINCLUDE, DWORD flags, LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* effect,
                                LPD3DXBUFFER* errors)
{
    using namespace WavoraStandIn;
    const char* call = "D3DXCreateEffect";
    if (errors) *errors = nullptr;
    HRESULT hr = EnterCall(nullptr, call, "flags " + d3d9::Hex(flags));
    if (FAILED(hr)) return hr;
    if (effect) *effect = nullptr;
    std::shared_ptr<d3d9::DeviceCore> core = d3d9::CoreOf(device);
    if (!core || !source || length == 0 || !effect) return d3d9::Fail(call, "no device, source or output");
    if (pool) return d3d9::Fail(call, "effect pools are not supported");
    std::vector<hlsl::Macro> macros;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) macros.push_back({m->Name, m->Definition ? m->Definition : ""});
    hlsl::CompileResult result = hlsl::Compiler::Shared().CompileEffect(static_cast<const char*>(source), length,
                                                                        "memory", macros, hlsl::Dialect::ShaderModel3,
                                                                        static_cast<unsigned>(flags));
    if (!result.effect) {
        const std::string firstLine = result.errors.substr(0, result.errors.find('\n'));
        Log(std::string(call) + ": the effect does not compile: " + firstLine);
        if (errors) *errors = d3d9::TextBuffer(result.errors);
        SetLastTraceResult(E_FAIL);
        return E_FAIL;
    }
    auto bindings = std::make_shared<d3d9::EffectBindings>(core, result.effect);
    *effect = new d3d9::Effect(device, bindings);
    return D3D_OK;
}
