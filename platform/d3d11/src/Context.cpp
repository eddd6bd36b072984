// The Direct3D 11 stand-in's immediate context: the full pipeline state with the real API's
// reference rules, draws and dispatches through the GPU executor, Map/Unmap, copies and clears.
#include "D3D11Internal.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "standin/D3D11StandIn.h"

namespace d3d11standin {

using WavoraStandIn::EnterCall;
using WavoraStandIn::Log;
using WavoraStandIn::TraceCall;

Context::Context(std::shared_ptr<DeviceCore> core) : Child("ID3D11DeviceContext", std::move(core)) {}

// ---------------------------------------------------------------- stages

static bool SlotRange(const char* call, UINT start, UINT count, std::size_t size)
{
    if (start > size || count > size - start) {
        Log(std::string("ID3D11DeviceContext::") + call + ": slots " + std::to_string(start) + "+" +
            std::to_string(count) + " out of range; the call is ignored");
        return false;
    }
    return true;
}

void Context::SetViews(int stage, const char* call, UINT start, UINT count, ID3D11ShaderResourceView* const* views)
{
    TraceCall(this, std::string("ID3D11DeviceContext::") + call, std::to_string(start) + "+" + std::to_string(count), S_OK);
    auto& slots = state_.stages[stage].views;
    if (!SlotRange(call, start, count, slots.size())) return;
    for (UINT i = 0; i < count; ++i) Assign(slots[start + i], views ? views[i] : nullptr);
}

void Context::SetSamplers(int stage, const char* call, UINT start, UINT count, ID3D11SamplerState* const* samplers)
{
    TraceCall(this, std::string("ID3D11DeviceContext::") + call, std::to_string(start) + "+" + std::to_string(count), S_OK);
    auto& slots = state_.stages[stage].samplers;
    if (!SlotRange(call, start, count, slots.size())) return;
    for (UINT i = 0; i < count; ++i) Assign(slots[start + i], samplers ? samplers[i] : nullptr);
}

void Context::SetConstantBuffers(int stage, const char* call, UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    TraceCall(this, std::string("ID3D11DeviceContext::") + call, std::to_string(start) + "+" + std::to_string(count), S_OK);
    auto& slots = state_.stages[stage].constantBuffers;
    if (!SlotRange(call, start, count, slots.size())) return;
    for (UINT i = 0; i < count; ++i) {
        ID3D11Buffer* b = buffers ? buffers[i] : nullptr;
        Buffer* buffer = ToBuffer(b);
        if (b && (!buffer || !(buffer->desc_.BindFlags & D3D11_BIND_CONSTANT_BUFFER))) {
            Log(std::string("ID3D11DeviceContext::") + call + ": a buffer without BIND_CONSTANT_BUFFER is bound as null");
            b = nullptr;
        }
        Assign(slots[start + i], b);
    }
}

void Context::SetShader(int stage, const char* call, ID3D11DeviceChild* shader, ID3D11ClassInstance* const* instances,
                        UINT count)
{
    TraceCall(this, std::string("ID3D11DeviceContext::") + call, "", S_OK);
    StageState& s = state_.stages[stage];
    Assign(s.shader, shader);
    for (ID3D11ClassInstance*& i : s.instances) SafeRelease(i);
    s.instances.clear();
    for (UINT i = 0; instances && i < count; ++i) {
        s.instances.push_back(nullptr);
        Assign(s.instances.back(), instances[i]);
    }
}

void Context::GetShader(int stage, ID3D11DeviceChild** shader, ID3D11ClassInstance** instances, UINT* count)
{
    StageState& s = state_.stages[stage];
    *shader = s.shader;
    SafeAddRef(s.shader);
    if (count) {
        if (instances) {
            const UINT n = std::min<UINT>(*count, static_cast<UINT>(s.instances.size()));
            for (UINT i = 0; i < n; ++i) {
                instances[i] = s.instances[i];
                SafeAddRef(instances[i]);
            }
        }
        *count = static_cast<UINT>(s.instances.size());
    }
}

void Context::CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views, const UINT*)
{
    TraceCall(this, "ID3D11DeviceContext::CSSetUnorderedAccessViews", std::to_string(start) + "+" + std::to_string(count), S_OK);
    if (!SlotRange("CSSetUnorderedAccessViews", start, count, state_.csUavs.size())) return;
    for (UINT i = 0; i < count; ++i) Assign(state_.csUavs[start + i], views ? views[i] : nullptr);
}

// ---------------------------------------------------------------- input assembler

void Context::IASetInputLayout(ID3D11InputLayout* layout)
{
    TraceCall(this, "ID3D11DeviceContext::IASetInputLayout", "", S_OK);
    Assign(state_.inputLayout, layout);
}
void Context::IAGetInputLayout(ID3D11InputLayout** layout)
{
    if (!layout) return;
    *layout = state_.inputLayout;
    SafeAddRef(*layout);
}

void Context::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                 const UINT* offsets)
{
    TraceCall(this, "ID3D11DeviceContext::IASetVertexBuffers", std::to_string(start) + "+" + std::to_string(count), S_OK);
    if (!SlotRange("IASetVertexBuffers", start, count, state_.vertexBuffers.size())) return;
    for (UINT i = 0; i < count; ++i) {
        Assign(state_.vertexBuffers[start + i], buffers ? buffers[i] : nullptr);
        state_.strides[start + i] = strides ? strides[i] : 0;
        state_.offsets[start + i] = offsets ? offsets[i] : 0;
    }
}
void Context::IAGetVertexBuffers(UINT start, UINT count, ID3D11Buffer** buffers, UINT* strides, UINT* offsets)
{
    for (UINT i = 0; i < count; ++i) {
        const bool in = start + i < state_.vertexBuffers.size();
        if (buffers) {
            buffers[i] = in ? state_.vertexBuffers[start + i] : nullptr;
            SafeAddRef(buffers[i]);
        }
        if (strides) strides[i] = in ? state_.strides[start + i] : 0;
        if (offsets) offsets[i] = in ? state_.offsets[start + i] : 0;
    }
}

void Context::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset)
{
    TraceCall(this, "ID3D11DeviceContext::IASetIndexBuffer", std::to_string(format), S_OK);
    if (buffer && format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT) {
        Log("ID3D11DeviceContext::IASetIndexBuffer: the format must be R16_UINT or R32_UINT; the call is ignored");
        return;
    }
    Assign(state_.indexBuffer, buffer);
    state_.indexFormat = buffer ? format : DXGI_FORMAT_UNKNOWN;
    state_.indexOffset = buffer ? offset : 0;
}
void Context::IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, UINT* offset)
{
    if (buffer) {
        *buffer = state_.indexBuffer;
        SafeAddRef(*buffer);
    }
    if (format) *format = state_.indexFormat;
    if (offset) *offset = state_.indexOffset;
}

void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    TraceCall(this, "ID3D11DeviceContext::IASetPrimitiveTopology", std::to_string(topology), S_OK);
    state_.topology = topology;
}
void Context::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology)
{
    if (topology) *topology = state_.topology;
}

// ---------------------------------------------------------------- rasterizer

void Context::RSSetState(ID3D11RasterizerState* state)
{
    TraceCall(this, "ID3D11DeviceContext::RSSetState", "", S_OK);
    Assign(state_.rasterizer, state);
}
void Context::RSGetState(ID3D11RasterizerState** state)
{
    if (!state) return;
    *state = state_.rasterizer;
    SafeAddRef(*state);
}

void Context::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports)
{
    TraceCall(this, "ID3D11DeviceContext::RSSetViewports", std::to_string(count), S_OK);
    if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (count && !viewports)) {
        Log("ID3D11DeviceContext::RSSetViewports: bad count; the call is ignored");
        return;
    }
    state_.viewports.assign(viewports, viewports + count);
}
void Context::RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports)
{
    if (!count) return;
    const UINT bound = static_cast<UINT>(state_.viewports.size());
    if (!viewports) {
        *count = bound;
        return;
    }
    for (UINT i = 0; i < *count; ++i) viewports[i] = i < bound ? state_.viewports[i] : D3D11_VIEWPORT{};
    *count = bound;
}

void Context::RSSetScissorRects(UINT count, const D3D11_RECT* rects)
{
    TraceCall(this, "ID3D11DeviceContext::RSSetScissorRects", std::to_string(count), S_OK);
    if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (count && !rects)) {
        Log("ID3D11DeviceContext::RSSetScissorRects: bad count; the call is ignored");
        return;
    }
    state_.scissors.assign(rects, rects + count);
}
void Context::RSGetScissorRects(UINT* count, D3D11_RECT* rects)
{
    if (!count) return;
    const UINT bound = static_cast<UINT>(state_.scissors.size());
    if (!rects) {
        *count = bound;
        return;
    }
    for (UINT i = 0; i < *count; ++i) rects[i] = i < bound ? state_.scissors[i] : D3D11_RECT{};
    *count = bound;
}

// ---------------------------------------------------------------- output merger

void Context::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthStencil)
{
    OMSetRenderTargetsAndUnorderedAccessViews(count, views, depthStencil, 0, D3D11_KEEP_UNORDERED_ACCESS_VIEWS, nullptr,
                                              nullptr);
}

void Context::OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depthStencil)
{
    OMGetRenderTargetsAndUnorderedAccessViews(count, views, depthStencil, 0, 0, nullptr);
}

void Context::OMSetRenderTargetsAndUnorderedAccessViews(UINT rtvCount, ID3D11RenderTargetView* const* views,
                                                        ID3D11DepthStencilView* depthStencil, UINT uavStart,
                                                        UINT uavCount, ID3D11UnorderedAccessView* const* uavs,
                                                        const UINT*)
{
    TraceCall(this, "ID3D11DeviceContext::OMSetRenderTargets", std::to_string(rtvCount), S_OK);
    if (rtvCount != D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL) {
        if (rtvCount > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) {
            Log("ID3D11DeviceContext::OMSetRenderTargets: more than 8 render targets; the call is ignored");
            return;
        }
        // Targets must share one size.
        UINT width = 0, height = 0;
        for (UINT i = 0; i < rtvCount; ++i) {
            auto* view = dynamic_cast<RenderTargetView*>(views ? views[i] : nullptr);
            Texture2D* t = view ? view->Texture() : nullptr;
            if (!t) continue;
            if (width && (t->desc_.Width != width || t->desc_.Height != height)) {
                Log("ID3D11DeviceContext::OMSetRenderTargets: render targets of different sizes; the call is ignored");
                return;
            }
            width = t->desc_.Width;
            height = t->desc_.Height;
        }
        for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
            Assign(state_.renderTargets[i], i < rtvCount && views ? views[i] : nullptr);
        Assign(state_.depthStencilView, depthStencil);
    }
    if (uavCount != D3D11_KEEP_UNORDERED_ACCESS_VIEWS) {
        if (!SlotRange("OMSetRenderTargetsAndUnorderedAccessViews", uavStart, uavCount, state_.omUavs.size())) return;
        for (UINT i = 0; i < state_.omUavs.size(); ++i) {
            ID3D11UnorderedAccessView* v = nullptr;
            if (i >= uavStart && i < uavStart + uavCount && uavs) v = uavs[i - uavStart];
            Assign(state_.omUavs[i], v);
        }
    }
}

void Context::OMGetRenderTargetsAndUnorderedAccessViews(UINT rtvCount, ID3D11RenderTargetView** views,
                                                        ID3D11DepthStencilView** depthStencil, UINT uavStart,
                                                        UINT uavCount, ID3D11UnorderedAccessView** uavs)
{
    if (views) GetSlots(state_.renderTargets.data(), state_.renderTargets.size(), 0, rtvCount, views);
    if (depthStencil) {
        *depthStencil = state_.depthStencilView;
        SafeAddRef(*depthStencil);
    }
    if (uavs) GetSlots(state_.omUavs.data(), state_.omUavs.size(), uavStart, uavCount, uavs);
}

void Context::OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask)
{
    TraceCall(this, "ID3D11DeviceContext::OMSetBlendState", "", S_OK);
    Assign(state_.blend, state);
    for (int i = 0; i < 4; ++i) state_.blendFactor[i] = factor ? factor[i] : 1.0f;
    state_.sampleMask = mask;
}
void Context::OMGetBlendState(ID3D11BlendState** state, FLOAT factor[4], UINT* mask)
{
    if (state) {
        *state = state_.blend;
        SafeAddRef(*state);
    }
    if (factor)
        for (int i = 0; i < 4; ++i) factor[i] = state_.blendFactor[i];
    if (mask) *mask = state_.sampleMask;
}

void Context::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT ref)
{
    TraceCall(this, "ID3D11DeviceContext::OMSetDepthStencilState", std::to_string(ref), S_OK);
    Assign(state_.depthStencil, state);
    state_.stencilRef = ref;
}
void Context::OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* ref)
{
    if (state) {
        *state = state_.depthStencil;
        SafeAddRef(*state);
    }
    if (ref) *ref = state_.stencilRef;
}

void Context::SOSetTargets(UINT count, ID3D11Buffer* const* targets, const UINT* offsets)
{
    TraceCall(this, "ID3D11DeviceContext::SOSetTargets", std::to_string(count), S_OK);
    if (!SlotRange("SOSetTargets", 0, count, state_.soTargets.size())) return;
    for (UINT i = 0; i < state_.soTargets.size(); ++i) {
        Assign(state_.soTargets[i], i < count && targets ? targets[i] : nullptr);
        state_.soOffsets[i] = i < count && offsets ? offsets[i] : 0;
    }
}
void Context::SOGetTargets(UINT count, ID3D11Buffer** targets)
{
    GetSlots(state_.soTargets.data(), state_.soTargets.size(), 0, count, targets);
}

void Context::ClearState()
{
    TraceCall(this, "ID3D11DeviceContext::ClearState", "", S_OK);
    for (StageState& s : state_.stages) {
        SafeRelease(s.shader);
        for (ID3D11ClassInstance*& i : s.instances) SafeRelease(i);
        for (auto*& b : s.constantBuffers) SafeRelease(b);
        for (auto*& b : s.samplers) SafeRelease(b);
        for (auto*& b : s.views) SafeRelease(b);
    }
    for (auto*& v : state_.csUavs) SafeRelease(v);
    SafeRelease(state_.inputLayout);
    for (auto*& b : state_.vertexBuffers) SafeRelease(b);
    SafeRelease(state_.indexBuffer);
    SafeRelease(state_.rasterizer);
    for (auto*& v : state_.renderTargets) SafeRelease(v);
    SafeRelease(state_.depthStencilView);
    for (auto*& v : state_.omUavs) SafeRelease(v);
    SafeRelease(state_.blend);
    SafeRelease(state_.depthStencil);
    for (auto*& b : state_.soTargets) SafeRelease(b);
    state_ = PipelineState();
    programs_.clear();
    computePrograms_.clear();
}

void Context::Flush() { TraceCall(this, "ID3D11DeviceContext::Flush", "", S_OK); }

// ---------------------------------------------------------------- drawing

static gpu::Topology ToGpu(D3D11_PRIMITIVE_TOPOLOGY t, bool& ok)
{
    ok = true;
    switch (t) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return gpu::Topology::PointList;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return gpu::Topology::LineList;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return gpu::Topology::LineStrip;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: return gpu::Topology::TriangleList;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return gpu::Topology::TriangleStrip;
    default: ok = false; return gpu::Topology::TriangleList;
    }
}

std::shared_ptr<gpu::ShaderProgram> Context::LinkProgram(const char* call)
{
    const ShaderCode* vs = CodeOf(state_.stages[kVS].shader);
    const ShaderCode* gs = CodeOf(state_.stages[kGS].shader);
    const ShaderCode* ps = CodeOf(state_.stages[kPS].shader);
    if (!vs) {
        Log(std::string(call) + ": no vertex shader is bound; nothing is drawn");
        return nullptr;
    }
    if (state_.stages[kHS].shader || state_.stages[kDS].shader) {
        Log(std::string(call) + ": tessellation stages are not executed; nothing is drawn");
        return nullptr;
    }
    const std::array<std::uint64_t, 3> key = {
        WavoraStandIn::ComObjectBase::FromInterface(state_.stages[kVS].shader)->ObjectId(),
        gs ? WavoraStandIn::ComObjectBase::FromInterface(state_.stages[kGS].shader)->ObjectId() : 0,
        ps ? WavoraStandIn::ComObjectBase::FromInterface(state_.stages[kPS].shader)->ObjectId() : 0};
    auto found = programs_.find(key);
    if (found != programs_.end()) return found->second;
    std::string error;
    std::shared_ptr<gpu::ShaderProgram> program = core_->gpu->CreateProgram(
        &vs->Program(), gs ? &gs->Program() : nullptr, ps ? &ps->Program() : nullptr, error);
    if (!program) {
        Log(std::string(call) + ": the shaders do not link: " + error);
        return nullptr;
    }
    programs_[key] = program;
    return program;
}

// Binds what a program reads: constant buffers by index, textures and samplers by the slots
// their shaders give them, storage buffers and images by their unordered-access slots.
void Context::BindProgramResources(const gpu::ShaderProgram& program, const int* stages, int stageCount)
{
    gpu::Device& g = *core_->gpu;
    // Each binding comes from the stage whose shader reads it (stages share GL bindings).
    auto readsBuffer = [](const ShaderCode* code, int cb) {
        const std::vector<int>& used = code->Program().constantBuffers;
        return std::find(used.begin(), used.end(), cb) != used.end();
    };
    auto readsTexture = [](const ShaderCode* code, const std::string& name) {
        for (const hlsl::SamplerBinding& b : code->Program().samplers)
            if (b.texture == name) return true;
        for (const hlsl::ResourceBinding& r : code->Program().resources)
            if (r.name == name) return true;
        return false;
    };
    for (int cb : program.ConstantBuffers()) {
        Buffer* bound = nullptr;
        for (int i = 0; i < stageCount && !bound; ++i) {
            const StageState& s = state_.stages[stages[i]];
            const ShaderCode* code = CodeOf(s.shader);
            if (code && readsBuffer(code, cb) && cb >= 0 && cb < static_cast<int>(s.constantBuffers.size()))
                bound = ToBuffer(s.constantBuffers[static_cast<std::size_t>(cb)]);
        }
        g.SetConstantBuffer(cb, bound ? bound->gpu.get() : nullptr);
    }
    for (const hlsl::SamplerBinding& b : program.Samplers()) {
        gpu::Texture* texture = nullptr;
        gpu::Sampler* sampler = nullptr;
        for (int i = 0; i < stageCount; ++i) {
            const StageState& s = state_.stages[stages[i]];
            const ShaderCode* code = CodeOf(s.shader);
            if (!code || !readsTexture(code, b.texture)) continue;
            auto t = code->slots->textures.find(b.texture);
            if (!texture && t != code->slots->textures.end() && t->second < static_cast<int>(s.views.size())) {
                auto* view = dynamic_cast<ShaderResourceView*>(s.views[static_cast<std::size_t>(t->second)]);
                if (view && view->Texture()) texture = view->Texture()->gpu.get();
            }
            auto sm = code->slots->samplers.find(b.sampler);
            if (!sampler && sm != code->slots->samplers.end() && sm->second < static_cast<int>(s.samplers.size())) {
                auto* state = dynamic_cast<SamplerState*>(s.samplers[static_cast<std::size_t>(sm->second)]);
                if (state) sampler = state->gpu.get();
            }
        }
        g.SetTexture(b.texture, texture);
        if (!b.sampler.empty()) g.SetSampler(b.sampler, sampler);
    }
    for (const hlsl::ResourceBinding& r : program.Resources()) {
        gpu::Buffer* buffer = nullptr;
        gpu::Texture* image = nullptr;
        for (int i = 0; i < stageCount; ++i) {
            const StageState& s = state_.stages[stages[i]];
            const ShaderCode* code = CodeOf(s.shader);
            if (!code || !readsTexture(code, r.name)) continue;
            auto u = code->slots->unordered.find(r.name);
            if (u != code->slots->unordered.end() && stages[i] == kCS && u->second < static_cast<int>(state_.csUavs.size())) {
                auto* view = dynamic_cast<UnorderedAccessView*>(state_.csUavs[static_cast<std::size_t>(u->second)]);
                if (view && view->AsBuffer()) {
                    buffer = view->AsBuffer()->gpu.get();
                    view->AsBuffer()->gpuWritten = true;
                }
                if (view && view->Texture()) image = view->Texture()->gpu.get();
            }
            auto t = code->slots->textures.find(r.name);
            if (!buffer && t != code->slots->textures.end() && t->second < static_cast<int>(s.views.size())) {
                auto* view = dynamic_cast<ShaderResourceView*>(s.views[static_cast<std::size_t>(t->second)]);
                if (view && view->AsBuffer()) buffer = view->AsBuffer()->gpu.get();
            }
        }
        if (r.image) g.SetStorageTexture(r.name, image);
        else g.SetStorageBuffer(r.name, buffer);
    }
}

bool Context::PrepareDraw(const char* call)
{
    if (!core_->device) {
        Log(std::string(call) + ": the device is gone");
        return false;
    }
    std::shared_ptr<gpu::ShaderProgram> program = LinkProgram(call);
    if (!program) return false;
    if (state_.viewports.empty()) {
        Log(std::string(call) + ": no viewport is set; nothing is drawn");
        return false;
    }
    gpu::Device& g = *core_->gpu;
    g.SetProgram(program);
    const int stages[] = {kVS, kGS, kPS};
    BindProgramResources(*program, stages, 3);

    auto* layout = dynamic_cast<InputLayout*>(state_.inputLayout);
    g.SetInputLayout(layout ? layout->Elements() : std::vector<gpu::InputElement>());
    for (std::size_t i = 0; i < state_.vertexBuffers.size(); ++i) {
        Buffer* b = ToBuffer(state_.vertexBuffers[i]);
        g.SetVertexBuffer(static_cast<int>(i), b ? b->gpu.get() : nullptr, state_.strides[i], state_.offsets[i]);
    }
    Buffer* indices = ToBuffer(state_.indexBuffer);
    g.SetIndexBuffer(indices ? indices->gpu.get() : nullptr, state_.indexFormat == DXGI_FORMAT_R32_UINT,
                     state_.indexOffset);

    auto* rs = dynamic_cast<RasterizerState*>(state_.rasterizer);
    const D3D11_RASTERIZER_DESC rd = rs ? rs->StateDesc() : DefaultRasterizerDesc();
    g.SetRasterizerState(ToGpu(rd));
    auto* bs = dynamic_cast<BlendState*>(state_.blend);
    gpu::BlendDesc bd = ToGpu(bs ? bs->StateDesc() : DefaultBlendDesc());
    for (int i = 0; i < 4; ++i) bd.factor[i] = state_.blendFactor[i];
    g.SetBlendState(bd);
    auto* ds = dynamic_cast<DepthStencilState*>(state_.depthStencil);
    gpu::DepthStencilDesc dd = ToGpu(ds ? ds->StateDesc() : DefaultDepthStencilDesc());
    dd.reference = state_.stencilRef;
    if (!state_.depthStencilView) {
        dd.depthEnable = false;
        dd.depthWrite = false;
        dd.stencilEnable = false;
    }
    g.SetDepthStencilState(dd);

    const D3D11_VIEWPORT& v = state_.viewports[0];
    g.SetViewport({v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth});
    if (rd.ScissorEnable) {
        if (state_.scissors.empty()) g.SetScissor(0, 0, 0, 0);
        else g.SetScissor(state_.scissors[0].left, state_.scissors[0].top, state_.scissors[0].right,
                          state_.scissors[0].bottom);
    }

    std::vector<gpu::Texture*> colours;
    for (ID3D11RenderTargetView* rtv : state_.renderTargets) {
        auto* view = dynamic_cast<RenderTargetView*>(rtv);
        if (view && view->Texture()) colours.push_back(view->Texture()->gpu.get());
    }
    auto* dsv = dynamic_cast<DepthStencilView*>(state_.depthStencilView);
    gpu::Texture* depth = dsv && dsv->Texture() ? dsv->Texture()->gpu.get() : nullptr;
    if (colours.empty() && !depth) {
        Log(std::string(call) + ": no render target is bound; nothing is drawn");
        return false;
    }
    g.SetRenderTargets(colours, depth);
    return true;
}

void Context::Draw(UINT vertexCount, UINT startVertex)
{
    TraceCall(this, "ID3D11DeviceContext::Draw", std::to_string(vertexCount) + " " + std::to_string(startVertex), S_OK);
    bool ok = false;
    const gpu::Topology topology = ToGpu(state_.topology, ok);
    if (!ok) {
        Log("ID3D11DeviceContext::Draw: no primitive topology is set; nothing is drawn");
        return;
    }
    if (vertexCount == 0 || !PrepareDraw("ID3D11DeviceContext::Draw")) return;
    if (!core_->gpu->Draw(topology, vertexCount, startVertex))
        Log("ID3D11DeviceContext::Draw: " + core_->gpu->LastError());
}

void Context::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex)
{
    TraceCall(this, "ID3D11DeviceContext::DrawIndexed",
              std::to_string(indexCount) + " " + std::to_string(startIndex) + " " + std::to_string(baseVertex), S_OK);
    bool ok = false;
    const gpu::Topology topology = ToGpu(state_.topology, ok);
    if (!ok) {
        Log("ID3D11DeviceContext::DrawIndexed: no primitive topology is set; nothing is drawn");
        return;
    }
    if (!state_.indexBuffer) {
        Log("ID3D11DeviceContext::DrawIndexed: no index buffer is bound; nothing is drawn");
        return;
    }
    if (indexCount == 0 || !PrepareDraw("ID3D11DeviceContext::DrawIndexed")) return;
    if (!core_->gpu->DrawIndexed(topology, indexCount, startIndex, baseVertex))
        Log("ID3D11DeviceContext::DrawIndexed: " + core_->gpu->LastError());
}

void Context::Dispatch(UINT x, UINT y, UINT z)
{
    static const char* call = "ID3D11DeviceContext::Dispatch";
    TraceCall(this, call, std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z), S_OK);
    const ShaderCode* cs = CodeOf(state_.stages[kCS].shader);
    if (!cs) {
        Log(std::string(call) + ": no compute shader is bound; nothing runs");
        return;
    }
    const std::uint64_t id = WavoraStandIn::ComObjectBase::FromInterface(state_.stages[kCS].shader)->ObjectId();
    std::shared_ptr<gpu::ShaderProgram>& program = computePrograms_[id];
    if (!program) {
        std::string error;
        program = core_->gpu->CreateProgram(&cs->Program(), nullptr, nullptr, error);
        if (!program) {
            computePrograms_.erase(id);
            Log(std::string(call) + ": the compute shader does not link: " + error);
            return;
        }
    }
    gpu::Device& g = *core_->gpu;
    g.SetProgram(program);
    const int stages[] = {kCS};
    BindProgramResources(*program, stages, 1);
    if (!g.Dispatch(x, y, z)) Log(std::string(call) + ": " + g.LastError());
}

void Context::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4])
{
    TraceCall(this, "ID3D11DeviceContext::ClearRenderTargetView", "", S_OK);
    auto* v = dynamic_cast<RenderTargetView*>(view);
    if (!v || !v->Texture() || !rgba) {
        Log("ID3D11DeviceContext::ClearRenderTargetView: no view or colour; the call is ignored");
        return;
    }
    core_->gpu->ClearRenderTarget(v->Texture()->gpu.get(), rgba);
}

void Context::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil)
{
    TraceCall(this, "ID3D11DeviceContext::ClearDepthStencilView", std::to_string(flags), S_OK);
    auto* v = dynamic_cast<DepthStencilView*>(view);
    if (!v || !v->Texture()) {
        Log("ID3D11DeviceContext::ClearDepthStencilView: no view; the call is ignored");
        return;
    }
    core_->gpu->ClearDepthStencil(v->Texture()->gpu.get(), (flags & D3D11_CLEAR_DEPTH) != 0, depth,
                                  (flags & D3D11_CLEAR_STENCIL) != 0, stencil);
}

// ---------------------------------------------------------------- resources

static const UINT kPitchAlignment = 256;
static const std::size_t kGuardBytes = 64;
static const std::uint8_t kGuard = 0xCD;

HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped)
{
    static const char* call = "ID3D11DeviceContext::Map";
    HRESULT hr = EnterCall(this, call, "sub=" + std::to_string(subresource) + " type=" + std::to_string(type));
    if (mapped) *mapped = D3D11_MAPPED_SUBRESOURCE{};
    if (FAILED(hr)) return hr;
    if (!resource || !mapped) return Fail(call, "no resource or output");
    (void)flags;
    D3D11_USAGE usage;
    UINT cpu;
    if (Buffer* b = ToBuffer(resource)) {
        usage = b->desc_.Usage;
        cpu = b->desc_.CPUAccessFlags;
    } else if (Texture2D* t = ToTexture(resource)) {
        usage = t->desc_.Usage;
        cpu = t->desc_.CPUAccessFlags;
    } else {
        return Fail(call, "not a resource of this device");
    }
    const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
    const bool writes = type != D3D11_MAP_READ;
    if (type < D3D11_MAP_READ || type > D3D11_MAP_WRITE_NO_OVERWRITE) return Fail(call, "unknown map type");
    if (usage == D3D11_USAGE_DEFAULT || usage == D3D11_USAGE_IMMUTABLE)
        return Fail(call, "default and immutable resources cannot be mapped");
    if (usage == D3D11_USAGE_DYNAMIC && type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE)
        return Fail(call, "dynamic resources are mapped with WRITE_DISCARD or WRITE_NO_OVERWRITE");
    if (usage == D3D11_USAGE_STAGING &&
        (type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE))
        return Fail(call, "staging resources are mapped with READ, WRITE or READ_WRITE");
    if ((reads && !(cpu & D3D11_CPU_ACCESS_READ)) || (writes && !(cpu & D3D11_CPU_ACCESS_WRITE)))
        return Fail(call, "the map type needs CPU access the resource does not have");

    if (Buffer* b = ToBuffer(resource)) {
        if (subresource != 0) return Fail(call, "a buffer has one subresource");
        if (b->mapped) return Fail(call, "the buffer is already mapped");
        if (usage == D3D11_USAGE_STAGING && b->gpu) b->Contents();
        if (type == D3D11_MAP_WRITE_DISCARD) std::fill(b->bytes.begin(), b->bytes.end(), std::uint8_t(0));
        b->mapped = true;
        mapped->pData = b->bytes.data();
        mapped->RowPitch = mapped->DepthPitch = b->desc_.ByteWidth;
        return S_OK;
    }
    Texture2D* t = ToTexture(resource);
    if (subresource >= t->Subresources()) return Fail(call, "subresource out of range");
    Texture2D::Mapping& m = t->mappings[subresource];
    if (m.mapped) return Fail(call, "the subresource is already mapped");
    const UINT level = subresource % t->desc_.MipLevels;
    const std::size_t row = t->RowBytes(level);
    m.rowPitch = static_cast<UINT>((row + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment);
    const std::size_t rows = t->LevelHeight(level);
    m.bytes.assign(m.rowPitch * rows + kGuardBytes, kGuard);
    if (type != D3D11_MAP_WRITE_DISCARD) {
        const std::vector<std::uint8_t> current = t->Read(subresource);
        for (std::size_t y = 0; y < rows && (y + 1) * row <= current.size(); ++y)
            std::memcpy(m.bytes.data() + y * m.rowPitch, current.data() + y * row, row);
    }
    m.mapped = true;
    m.type = type;
    mapped->pData = m.bytes.data();
    mapped->RowPitch = m.rowPitch;
    mapped->DepthPitch = static_cast<UINT>(m.rowPitch * rows);
    return S_OK;
}

void Context::Unmap(ID3D11Resource* resource, UINT subresource)
{
    static const char* call = "ID3D11DeviceContext::Unmap";
    TraceCall(this, call, "sub=" + std::to_string(subresource), S_OK);
    if (Buffer* b = ToBuffer(resource)) {
        if (!b->mapped || subresource != 0) {
            Log(std::string(call) + ": the buffer is not mapped");
            return;
        }
        b->mapped = false;
        if (b->gpu) core_->gpu->UpdateBuffer(*b->gpu, 0, b->bytes.data(), b->bytes.size());
        return;
    }
    Texture2D* t = ToTexture(resource);
    if (!t || subresource >= t->Subresources() || !t->mappings[subresource].mapped) {
        Log(std::string(call) + ": the subresource is not mapped");
        return;
    }
    Texture2D::Mapping& m = t->mappings[subresource];
    m.mapped = false;
    for (std::size_t i = m.bytes.size() - kGuardBytes; i < m.bytes.size(); ++i)
        if (m.bytes[i] != kGuard) {
            Log(std::string(call) + ": bytes were written past the end of the mapped subresource");
            break;
        }
    if (m.type != D3D11_MAP_READ) t->Write(subresource, m.bytes.data(), m.rowPitch);
    m.bytes.clear();
    m.bytes.shrink_to_fit();
}

void Context::UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                                UINT rowPitch, UINT)
{
    static const char* call = "ID3D11DeviceContext::UpdateSubresource";
    TraceCall(this, call, "sub=" + std::to_string(subresource), S_OK);
    if (!data) {
        Log(std::string(call) + ": no data; the call is ignored");
        return;
    }
    if (Buffer* b = ToBuffer(resource)) {
        if (b->desc_.Usage != D3D11_USAGE_DEFAULT) {
            Log(std::string(call) + ": only default-usage resources are updated this way; the call is ignored");
            return;
        }
        if ((b->desc_.BindFlags & D3D11_BIND_CONSTANT_BUFFER) && box) {
            Log(std::string(call) + ": a constant buffer is updated whole; the call is ignored");
            return;
        }
        const UINT left = box ? box->left : 0, right = box ? box->right : b->desc_.ByteWidth;
        if (subresource != 0 || left >= right || right > b->desc_.ByteWidth) {
            Log(std::string(call) + ": the box is outside the buffer; the call is ignored");
            return;
        }
        b->Write(left, data, right - left);
        return;
    }
    Texture2D* t = ToTexture(resource);
    if (!t || t->desc_.Usage != D3D11_USAGE_DEFAULT || subresource >= t->Subresources()) {
        Log(std::string(call) + ": not a default-usage texture subresource; the call is ignored");
        return;
    }
    const UINT level = subresource % t->desc_.MipLevels;
    const std::size_t row = t->RowBytes(level);
    if (!box) {
        t->Write(subresource, data, rowPitch ? rowPitch : row);
        return;
    }
    if (box->left >= box->right || box->top >= box->bottom || box->right > t->LevelWidth(level) ||
        box->bottom > t->LevelHeight(level)) {
        Log(std::string(call) + ": the box is outside the subresource; the call is ignored");
        return;
    }
    std::vector<std::uint8_t> bytes = t->Read(subresource);
    const std::size_t width = (box->right - box->left) * t->bytesPerPixel;
    const std::size_t pitch = rowPitch ? rowPitch : width;
    for (UINT y = box->top; y < box->bottom; ++y)
        std::memcpy(bytes.data() + y * row + box->left * t->bytesPerPixel,
                    static_cast<const std::uint8_t*>(data) + (y - box->top) * pitch, width);
    t->Write(subresource, bytes.data(), row);
}

static bool SameBytesPerPixel(Texture2D* a, Texture2D* b) { return a->bytesPerPixel == b->bytesPerPixel; }

void Context::CopyResource(ID3D11Resource* destination, ID3D11Resource* source)
{
    static const char* call = "ID3D11DeviceContext::CopyResource";
    TraceCall(this, call, "", S_OK);
    if (!destination || !source || destination == source) {
        Log(std::string(call) + ": a missing or identical resource; nothing is copied");
        return;
    }
    Buffer* db = ToBuffer(destination);
    Buffer* sb = ToBuffer(source);
    if (db && sb) {
        if (db->desc_.ByteWidth != sb->desc_.ByteWidth || db->desc_.Usage == D3D11_USAGE_IMMUTABLE || db->mapped ||
            sb->mapped) {
            Log(std::string(call) + ": buffers of different sizes, an immutable or a mapped one; nothing is copied");
            return;
        }
        const std::vector<std::uint8_t> bytes = sb->Contents();
        db->Write(0, bytes.data(), bytes.size());
        return;
    }
    Texture2D* dt = ToTexture(destination);
    Texture2D* st = ToTexture(source);
    if (!dt || !st || dt->desc_.Width != st->desc_.Width || dt->desc_.Height != st->desc_.Height ||
        dt->desc_.MipLevels != st->desc_.MipLevels || dt->desc_.ArraySize != st->desc_.ArraySize ||
        !SameBytesPerPixel(dt, st) || dt->desc_.Usage == D3D11_USAGE_IMMUTABLE) {
        Log(std::string(call) +
            ": the resources differ in kind, size, mip levels, array size or format class; nothing is copied");
        return;
    }
    for (UINT s = 0; s < dt->Subresources(); ++s)
        if (dt->mappings[s].mapped || st->mappings[s].mapped) {
            Log(std::string(call) + ": a subresource is mapped; nothing is copied");
            return;
        }
    if (dt->gpu && st->gpu && dt->desc_.Format == st->desc_.Format) {
        core_->gpu->CopyTexture(*dt->gpu, *st->gpu);
        return;
    }
    for (UINT s = 0; s < dt->Subresources(); ++s) {
        const std::vector<std::uint8_t> bytes = st->Read(s);
        dt->Write(s, bytes.data(), 0);
    }
}

void Context::CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                                    ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box)
{
    static const char* call = "ID3D11DeviceContext::CopySubresourceRegion";
    TraceCall(this, call, "", S_OK);
    Buffer* db = ToBuffer(destination);
    Buffer* sb = ToBuffer(source);
    if (db && sb) {
        const UINT left = box ? box->left : 0, right = box ? box->right : sb->desc_.ByteWidth;
        if (destinationSubresource || sourceSubresource || y || z || left >= right || right > sb->desc_.ByteWidth ||
            x > db->desc_.ByteWidth || right - left > db->desc_.ByteWidth - x || db->mapped || sb->mapped ||
            db->desc_.Usage == D3D11_USAGE_IMMUTABLE) {
            Log(std::string(call) + ": the region is outside a buffer, or a buffer is mapped; nothing is copied");
            return;
        }
        const std::vector<std::uint8_t> bytes = sb->Contents();
        db->Write(x, bytes.data() + left, right - left);
        return;
    }
    Texture2D* dt = ToTexture(destination);
    Texture2D* st = ToTexture(source);
    if (!dt || !st || destinationSubresource >= dt->Subresources() || sourceSubresource >= st->Subresources() ||
        !SameBytesPerPixel(dt, st) || z != 0) {
        Log(std::string(call) + ": resources of different kinds or format classes; nothing is copied");
        return;
    }
    const UINT sl = sourceSubresource % st->desc_.MipLevels, dl = destinationSubresource % dt->desc_.MipLevels;
    D3D11_BOX b = box ? *box : D3D11_BOX{0, 0, 0, st->LevelWidth(sl), st->LevelHeight(sl), 1};
    if (b.left >= b.right || b.top >= b.bottom || b.right > st->LevelWidth(sl) || b.bottom > st->LevelHeight(sl) ||
        x + (b.right - b.left) > dt->LevelWidth(dl) || y + (b.bottom - b.top) > dt->LevelHeight(dl)) {
        Log(std::string(call) + ": the region is outside a subresource; nothing is copied");
        return;
    }
    const std::vector<std::uint8_t> from = st->Read(sourceSubresource);
    std::vector<std::uint8_t> to = dt->Read(destinationSubresource);
    const std::size_t bpp = st->bytesPerPixel, srow = st->RowBytes(sl), drow = dt->RowBytes(dl);
    for (UINT r = 0; r < b.bottom - b.top; ++r)
        std::memcpy(to.data() + (y + r) * drow + x * bpp, from.data() + (b.top + r) * srow + b.left * bpp,
                    (b.right - b.left) * bpp);
    dt->Write(destinationSubresource, to.data(), drow);
}

void Context::GenerateMips(ID3D11ShaderResourceView* view)
{
    static const char* call = "ID3D11DeviceContext::GenerateMips";
    TraceCall(this, call, "", S_OK);
    auto* v = dynamic_cast<ShaderResourceView*>(view);
    Texture2D* t = v ? v->Texture() : nullptr;
    if (!t || !(t->desc_.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) || !t->gpu) {
        Log(std::string(call) + ": the view's texture was not created with GENERATE_MIPS; the call is ignored");
        return;
    }
    core_->gpu->GenerateMips(*t->gpu);
}

} // namespace d3d11standin
