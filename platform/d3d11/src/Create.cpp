// Device creation at a feature level, the one-buffer swap chain whose Present keeps the frame,
// and the test access of standin/D3D11StandIn.h.
#include "D3D11Internal.h"

#include <cstdio>
#include <mutex>
#include <sstream>

#include "standin/D3D11StandIn.h"

namespace d3d11standin {

using WavoraStandIn::EnterCall;
using WavoraStandIn::Log;

// The frame of the most recent Present in the process, kept after its swap chain is gone, so that
// a program's last picture can be read once the program has released everything.
struct LastFrame {
    std::mutex mutex;
    std::vector<std::uint8_t> rgba;
    UINT width = 0;
    UINT height = 0;
};
static LastFrame& LastPresentedFrame()
{
    static LastFrame* frame = new LastFrame;  // never destroyed: readable until the process ends
    return *frame;
}

class SwapChain : public WavoraStandIn::ComObject<IDXGISwapChain> {
public:
    SwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, Texture2D* backBuffer)
        : ComObject("IDXGISwapChain"), device_(device), desc_(desc), backBuffer_(backBuffer)
    {
        device_->AddRef();
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override
    {
        if (parent) *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override
    {
        return device_->QueryInterface(riid, device);
    }
    HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override
    {
        HRESULT hr = EnterCall(this, "IDXGISwapChain::Present", std::to_string(syncInterval) + " " + std::to_string(flags));
        if (FAILED(hr)) return hr;
        if (flags & DXGI_PRESENT_TEST) return S_OK;
        frame_ = backBuffer_->Read(0);
        ++presents_;
        LastFrame& last = LastPresentedFrame();
        std::lock_guard<std::mutex> lock(last.mutex);
        last.rgba = frame_;
        last.width = desc_.BufferDesc.Width;
        last.height = desc_.BufferDesc.Height;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) override
    {
        HRESULT hr = EnterCall(this, "IDXGISwapChain::GetBuffer", std::to_string(buffer));
        if (surface) *surface = nullptr;
        if (FAILED(hr)) return hr;
        if (buffer != 0 || !surface) return Fail("IDXGISwapChain::GetBuffer", "only buffer 0 exists", DXGI_ERROR_INVALID_CALL);
        return backBuffer_->QueryInterface(riid, surface);
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override
    {
        if (!desc) return E_INVALIDARG;
        *desc = desc_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT, UINT, UINT, DXGI_FORMAT, UINT) override
    {
        return Fail("IDXGISwapChain::ResizeBuffers", "not supported by the stand-in", DXGI_ERROR_INVALID_CALL);
    }

    const std::vector<std::uint8_t>& Frame() const { return frame_; }
    UINT Presents() const { return presents_; }
    const DXGI_SWAP_CHAIN_DESC& Desc() const { return desc_; }

protected:
    void FinalRelease() override
    {
        SafeRelease(backBuffer_);
        SafeRelease(device_);
    }

private:
    Device* device_;
    DXGI_SWAP_CHAIN_DESC desc_;
    Texture2D* backBuffer_;
    std::vector<std::uint8_t> frame_;
    UINT presents_ = 0;
};

static HRESULT CreateDevice(const char* call, D3D_DRIVER_TYPE driverType, const D3D_FEATURE_LEVEL* levels,
                            UINT levelCount, UINT sdkVersion, UINT width, UINT height, Device** out)
{
    *out = nullptr;
    if (sdkVersion != D3D11_SDK_VERSION) return Fail(call, "wrong SDK version");
    if (driverType != D3D_DRIVER_TYPE_HARDWARE && driverType != D3D_DRIVER_TYPE_WARP &&
        driverType != D3D_DRIVER_TYPE_REFERENCE && driverType != D3D_DRIVER_TYPE_NULL)
        return Fail(call, "unsupported driver type");
    static const D3D_FEATURE_LEVEL defaults[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                 D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3};
    if (levels && levelCount == 0) return Fail(call, "an empty feature-level list");
    if (!levels) {
        levels = defaults;
        levelCount = 4;
    }
    D3D_FEATURE_LEVEL chosen = D3D_FEATURE_LEVEL_9_1;
    bool found = false;
    for (UINT i = 0; i < levelCount && !found; ++i) {
        if (levels[i] >= D3D_FEATURE_LEVEL_9_3 && levels[i] <= D3D_FEATURE_LEVEL_11_1) {
            chosen = levels[i];
            found = true;
        }
    }
    if (!found) return Fail(call, "none of the feature levels is supported (9_3 to 11_1)");
    std::string error;
    std::shared_ptr<gpu::Device> g = gpu::Device::Create(static_cast<int>(width), static_cast<int>(height), error);
    if (!g) return Fail(call, "no OpenGL 4.5 context: " + error, DXGI_ERROR_UNSUPPORTED);
    *out = new Device(std::move(g), chosen);
    return S_OK;
}

} // namespace d3d11standin

using namespace d3d11standin;

extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE, UINT,
                                            const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                                            UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                            ID3D11DeviceContext** context)
{
    static const char* call = "D3D11CreateDevice";
    if (device) *device = nullptr;
    if (context) *context = nullptr;
    HRESULT hr = EnterCall(nullptr, call);
    if (FAILED(hr)) return hr;
    if (adapter && driverType != D3D_DRIVER_TYPE_UNKNOWN) return Fail(call, "an adapter needs D3D_DRIVER_TYPE_UNKNOWN");
    if (adapter) return Fail(call, "adapters are not supported", E_NOTIMPL);
    Device* created = nullptr;
    hr = CreateDevice(call, driverType, featureLevels, featureLevelCount, sdkVersion, 1, 1, &created);
    if (FAILED(hr)) return hr;
    if (featureLevel) *featureLevel = created->GetFeatureLevel();
    if (context) created->GetImmediateContext(context);
    if (device) *device = created;
    else created->Release();
    return S_OK;
}

extern "C" HRESULT WINAPI D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                                                        HMODULE, UINT, const D3D_FEATURE_LEVEL* featureLevels,
                                                        UINT featureLevelCount, UINT sdkVersion,
                                                        const DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                                        IDXGISwapChain** swapChain, ID3D11Device** device,
                                                        D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context)
{
    static const char* call = "D3D11CreateDeviceAndSwapChain";
    if (device) *device = nullptr;
    if (context) *context = nullptr;
    if (swapChain) *swapChain = nullptr;
    HRESULT hr = EnterCall(nullptr, call);
    if (FAILED(hr)) return hr;
    if (adapter) return Fail(call, "adapters are not supported", E_NOTIMPL);
    if (swapChain && !swapChainDesc) return Fail(call, "a swap chain needs a description");
    DXGI_SWAP_CHAIN_DESC desc{};
    if (swapChainDesc) {
        desc = *swapChainDesc;
        if (desc.BufferDesc.Width == 0) desc.BufferDesc.Width = 640;
        if (desc.BufferDesc.Height == 0) desc.BufferDesc.Height = 480;
        if (desc.BufferCount == 0) return Fail(call, "BufferCount is 0", DXGI_ERROR_INVALID_CALL);
        if (desc.BufferDesc.Format != DXGI_FORMAT_R8G8B8A8_UNORM &&
            desc.BufferDesc.Format != DXGI_FORMAT_B8G8R8A8_UNORM &&
            desc.BufferDesc.Format != DXGI_FORMAT_R8G8B8A8_UNORM_SRGB)
            return Fail(call, "unsupported back-buffer format", DXGI_ERROR_INVALID_CALL);
        if (desc.SampleDesc.Count != 1) return Fail(call, "multisampled back buffers are not supported", DXGI_ERROR_INVALID_CALL);
        if (!desc.Windowed) return Fail(call, "full-screen swap chains are not supported", DXGI_ERROR_UNSUPPORTED);
    }
    Device* created = nullptr;
    hr = CreateDevice(call, driverType, featureLevels, featureLevelCount, sdkVersion,
                      swapChainDesc ? desc.BufferDesc.Width : 1, swapChainDesc ? desc.BufferDesc.Height : 1, &created);
    if (FAILED(hr)) return hr;
    if (swapChain) {
        D3D11_TEXTURE2D_DESC t{};
        t.Width = desc.BufferDesc.Width;
        t.Height = desc.BufferDesc.Height;
        t.MipLevels = 1;
        t.ArraySize = 1;
        t.Format = desc.BufferDesc.Format;
        t.SampleDesc.Count = 1;
        t.Usage = D3D11_USAGE_DEFAULT;
        t.BindFlags = D3D11_BIND_RENDER_TARGET | ((desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) ? D3D11_BIND_SHADER_RESOURCE : 0);
        ID3D11Texture2D* back = nullptr;
        hr = created->CreateTexture2D(&t, nullptr, &back);
        if (FAILED(hr)) {
            created->Release();
            return Fail(call, "the back buffer could not be created", hr);
        }
        *swapChain = new SwapChain(created, desc, static_cast<Texture2D*>(back));
    }
    if (featureLevel) *featureLevel = created->GetFeatureLevel();
    if (context) created->GetImmediateContext(context);
    if (device) *device = created;
    else created->Release();
    return S_OK;
}

namespace WavoraStandIn {

std::string D3D11StateSnapshot::Value(const std::string& key) const
{
    for (const auto& e : entries)
        if (e.first == key) return e.second;
    return std::string();
}

std::string D3D11StateSnapshot::Difference(const D3D11StateSnapshot& other) const
{
    std::map<std::string, std::pair<std::string, std::string>> all;
    for (const auto& e : entries) all[e.first].first = e.second;
    for (const auto& e : other.entries) all[e.first].second = e.second;
    std::ostringstream s;
    for (const auto& a : all)
        if (a.second.first != a.second.second)
            s << a.first << ": " << (a.second.first.empty() ? "(default)" : a.second.first)
              << " != " << (a.second.second.empty() ? "(default)" : a.second.second) << "\n";
    return s.str();
}

static std::string Id(IUnknown* object)
{
    ComObjectBase* base = ComObjectBase::FromInterface(object);
    return base ? "#" + std::to_string(base->ObjectId()) : "(foreign)";
}

D3D11StateSnapshot CaptureState(ID3D11DeviceContext* context)
{
    D3D11StateSnapshot snap;
    auto* c = dynamic_cast<Context*>(context);
    if (!c) return snap;
    const PipelineState& s = c->State();
    auto add = [&snap](const std::string& key, const std::string& value) { snap.entries.emplace_back(key, value); };
    auto obj = [&](const std::string& key, IUnknown* object) {
        if (object) add(key, Id(object));
    };
    static const char* names[kStageCount] = {"VS", "PS", "GS", "HS", "DS", "CS"};
    for (int st = 0; st < kStageCount; ++st) {
        const StageState& stage = s.stages[st];
        const std::string p = names[st];
        obj(p + ".shader", stage.shader);
        for (std::size_t i = 0; i < stage.instances.size(); ++i)
            add(p + ".instance[" + std::to_string(i) + "]", stage.instances[i] ? Id(stage.instances[i]) : "null");
        for (std::size_t i = 0; i < stage.constantBuffers.size(); ++i)
            obj(p + ".cb[" + std::to_string(i) + "]", stage.constantBuffers[i]);
        for (std::size_t i = 0; i < stage.samplers.size(); ++i)
            obj(p + ".sampler[" + std::to_string(i) + "]", stage.samplers[i]);
        for (std::size_t i = 0; i < stage.views.size(); ++i) obj(p + ".srv[" + std::to_string(i) + "]", stage.views[i]);
    }
    for (std::size_t i = 0; i < s.csUavs.size(); ++i) obj("CS.uav[" + std::to_string(i) + "]", s.csUavs[i]);
    obj("IA.layout", s.inputLayout);
    for (std::size_t i = 0; i < s.vertexBuffers.size(); ++i)
        if (s.vertexBuffers[i] || s.strides[i] || s.offsets[i])
            add("IA.vb[" + std::to_string(i) + "]", (s.vertexBuffers[i] ? Id(s.vertexBuffers[i]) : "null") +
                                                        " stride " + std::to_string(s.strides[i]) + " offset " +
                                                        std::to_string(s.offsets[i]));
    if (s.indexBuffer)
        add("IA.ib", Id(s.indexBuffer) + " format " + std::to_string(s.indexFormat) + " offset " +
                         std::to_string(s.indexOffset));
    if (s.topology) add("IA.topology", std::to_string(s.topology));
    obj("RS.state", s.rasterizer);
    for (std::size_t i = 0; i < s.viewports.size(); ++i) {
        const D3D11_VIEWPORT& v = s.viewports[i];
        char text[160];
        std::snprintf(text, sizeof(text), "%g %g %g %g %g %g", v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth,
                      v.MaxDepth);
        add("RS.viewport[" + std::to_string(i) + "]", text);
    }
    for (std::size_t i = 0; i < s.scissors.size(); ++i) {
        const D3D11_RECT& r = s.scissors[i];
        add("RS.scissor[" + std::to_string(i) + "]", std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                                                         std::to_string(r.right) + " " + std::to_string(r.bottom));
    }
    for (std::size_t i = 0; i < s.renderTargets.size(); ++i) obj("OM.rtv[" + std::to_string(i) + "]", s.renderTargets[i]);
    obj("OM.dsv", s.depthStencilView);
    for (std::size_t i = 0; i < s.omUavs.size(); ++i) obj("OM.uav[" + std::to_string(i) + "]", s.omUavs[i]);
    obj("OM.blend", s.blend);
    if (s.blendFactor[0] != 1 || s.blendFactor[1] != 1 || s.blendFactor[2] != 1 || s.blendFactor[3] != 1) {
        char text[96];
        std::snprintf(text, sizeof(text), "%g %g %g %g", s.blendFactor[0], s.blendFactor[1], s.blendFactor[2],
                      s.blendFactor[3]);
        add("OM.blendFactor", text);
    }
    if (s.sampleMask != 0xffffffff) add("OM.sampleMask", std::to_string(s.sampleMask));
    obj("OM.depthStencil", s.depthStencil);
    if (s.stencilRef) add("OM.stencilRef", std::to_string(s.stencilRef));
    for (std::size_t i = 0; i < s.soTargets.size(); ++i)
        if (s.soTargets[i])
            add("SO.target[" + std::to_string(i) + "]", Id(s.soTargets[i]) + " offset " + std::to_string(s.soOffsets[i]));
    return snap;
}

bool ReadPresentedFrame(IDXGISwapChain* swapChain, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height)
{
    auto* s = dynamic_cast<SwapChain*>(swapChain);
    if (!s || s->Presents() == 0) return false;
    rgba = s->Frame();
    width = s->Desc().BufferDesc.Width;
    height = s->Desc().BufferDesc.Height;
    return true;
}

bool ReadLastPresentedFrame(std::vector<std::uint8_t>& rgba, UINT& width, UINT& height)
{
    LastFrame& last = LastPresentedFrame();
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.rgba.empty()) return false;
    rgba = last.rgba;
    width = last.width;
    height = last.height;
    return true;
}

void ForgetLastPresentedFrame()
{
    LastFrame& last = LastPresentedFrame();
    std::lock_guard<std::mutex> lock(last.mutex);
    last.rgba.clear();
    last.width = last.height = 0;
}

UINT PresentCount(IDXGISwapChain* swapChain)
{
    auto* s = dynamic_cast<SwapChain*>(swapChain);
    return s ? s->Presents() : 0;
}

std::vector<std::uint8_t> ReadSubresource(ID3D11Texture2D* texture, UINT subresource)
{
    auto* t = dynamic_cast<Texture2D*>(texture);
    return t ? t->Read(subresource) : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> ReadBufferBytes(ID3D11Buffer* buffer)
{
    auto* b = dynamic_cast<Buffer*>(buffer);
    if (!b) return {};
    if (b->gpu) b->gpuWritten = true;  // read what the GPU holds
    return b->Contents();
}

bool D3D11Available(std::string& reason)
{
    static std::once_flag once;
    static bool available = false;
    static std::string why;
    std::call_once(once, [] {
        std::shared_ptr<gpu::Device> g = gpu::Device::Create(1, 1, why);
        available = g != nullptr;
    });
    reason = why;
    return available;
}

} // namespace WavoraStandIn
