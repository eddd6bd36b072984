#include "D3D11TestSupport.h"

#include <cstdlib>

void D3D11Test::SetUp()
{
    std::string reason;
    if (!WavoraStandIn::D3D11Available(reason)) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "no OpenGL 4.5 context in CI: " << reason;
        GTEST_SKIP() << "no OpenGL 4.5 context: " << reason;
    }
    Create(D3D_FEATURE_LEVEL_11_0);
}

void D3D11Test::TearDown() { Destroy(); }

void D3D11Test::Recreate(D3D_FEATURE_LEVEL level)
{
    Destroy();
    Create(level);
}

void D3D11Test::Create(D3D_FEATURE_LEVEL level)
{
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = kWidth;
    desc.BufferDesc.Height = kHeight;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferDesc.RefreshRate = {60, 1};
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    D3D_FEATURE_LEVEL got{};
    ASSERT_EQ(S_OK, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                  D3D11_SDK_VERSION, &desc, &swapChain, &device, &got, &context));
    ASSERT_EQ(level, got);
}

void D3D11Test::Destroy()
{
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
    owned.clear();
    if (backBufferView) backBufferView->Release();
    if (depthView) depthView->Release();
    backBufferView = nullptr;
    depthView = nullptr;
    if (context) context->ClearState();
    if (swapChain) swapChain->Release();
    if (context) context->Release();
    if (device) device->Release();
    swapChain = nullptr;
    context = nullptr;
    device = nullptr;
}

void D3D11Test::BindBackBuffer(bool depth)
{
    ID3D11Texture2D* back = nullptr;
    ASSERT_EQ(S_OK, swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back)));
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(back, nullptr, &backBufferView));
    back->Release();
    if (depth) {
        ID3D11Texture2D* d = MakeTexture(kWidth, kHeight, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_USAGE_DEFAULT,
                                         D3D11_BIND_DEPTH_STENCIL);
        ASSERT_NE(nullptr, d);
        ASSERT_EQ(S_OK, device->CreateDepthStencilView(d, nullptr, &depthView));
        context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    }
    context->OMSetRenderTargets(1, &backBufferView, depthView);
    D3D11_VIEWPORT vp{0, 0, static_cast<FLOAT>(kWidth), static_cast<FLOAT>(kHeight), 0, 1};
    context->RSSetViewports(1, &vp);
}

ID3D11Buffer* D3D11Test::MakeBuffer(UINT size, UINT bind, D3D11_USAGE usage, UINT cpu, const void* data)
{
    D3D11_BUFFER_DESC d{size, usage, bind, cpu, 0, 0};
    D3D11_SUBRESOURCE_DATA init{data, 0, 0};
    ID3D11Buffer* b = nullptr;
    EXPECT_EQ(S_OK, device->CreateBuffer(&d, data ? &init : nullptr, &b));
    if (b) owned.push_back(b);
    return b;
}

ID3D11Texture2D* D3D11Test::MakeTexture(UINT width, UINT height, UINT mips, DXGI_FORMAT format, D3D11_USAGE usage,
                                        UINT bind, UINT cpu, UINT misc, const void* data)
{
    D3D11_TEXTURE2D_DESC d{};
    d.Width = width;
    d.Height = height;
    d.MipLevels = mips;
    d.ArraySize = (misc & D3D11_RESOURCE_MISC_TEXTURECUBE) ? 6 : 1;
    d.Format = format;
    d.SampleDesc.Count = 1;
    d.Usage = usage;
    d.BindFlags = bind;
    d.CPUAccessFlags = cpu;
    d.MiscFlags = misc;
    D3D11_SUBRESOURCE_DATA init{data, 0, 0};
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(S_OK, device->CreateTexture2D(&d, data ? &init : nullptr, &t));
    if (t) owned.push_back(t);
    return t;
}

std::array<int, 4> D3D11Test::PresentedPixel(UINT x, UINT y)
{
    std::vector<std::uint8_t> rgba;
    UINT w = 0, h = 0;
    if (!WavoraStandIn::ReadPresentedFrame(swapChain, rgba, w, h) || x >= w || y >= h) return {-1, -1, -1, -1};
    const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}
