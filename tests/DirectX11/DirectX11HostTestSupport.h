// The host program of the Direct3D 11 tests: a device at one feature level, its immediate context, a
// windowed swap chain, a view of its back buffer and a depth buffer, the frame cleared, presented
// and read back. On the stand-in the device needs an OpenGL 4.5 context; where none can be made the
// tests skip, except in CI (CI=true), where they fail.
#ifndef WAVORA_TEST_DIRECTX11_HOST_TEST_SUPPORT_H
#define WAVORA_TEST_DIRECTX11_HOST_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <d3d11.h>
#include <standin/D3D11StandIn.h>

namespace DirectX11Test {

inline bool InCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// For a fixture's SetUp: skips the test when the stand-in cannot make a device (fails it in CI);
// the caller checks IsSkipped() or HasFatalFailure() before going on.
inline void SkipWithoutDirect3D11()
{
    std::string reason;
    if (!WavoraStandIn::D3D11Available(reason)) {
        if (InCI()) FAIL() << "no OpenGL 4.5 context in CI: " << reason;
        GTEST_SKIP() << "no OpenGL 4.5 context: " << reason;
    }
}

class Host {
public:
    Host() = default;
    ~Host() { ReleaseHost(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The device and its targets, width x height with a D24S8 depth buffer. Returns what failed,
    // empty when all was made.
    std::string CreateHost(UINT width, UINT height, D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0)
    {
        hostWidth = width;
        hostHeight = height;
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Width = width;
        desc.BufferDesc.Height = height;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.BufferDesc.RefreshRate = {60, 1};
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        D3D_FEATURE_LEVEL got{};
        if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                 D3D11_SDK_VERSION, &desc, &swapChain, &device, &got, &context)))
            return "D3D11CreateDeviceAndSwapChain failed";
        ID3D11Texture2D* back = nullptr;
        if (FAILED(swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back))) || !back)
            return "no back buffer";
        const HRESULT viewResult = device->CreateRenderTargetView(back, nullptr, &backBufferView);
        back->Release();
        if (FAILED(viewResult)) return "CreateRenderTargetView failed";
        D3D11_TEXTURE2D_DESC depthDesc{};
        depthDesc.Width = width;
        depthDesc.Height = height;
        depthDesc.MipLevels = 1;
        depthDesc.ArraySize = 1;
        depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        depthDesc.SampleDesc.Count = 1;
        depthDesc.Usage = D3D11_USAGE_DEFAULT;
        depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        ID3D11Texture2D* depth = nullptr;
        if (FAILED(device->CreateTexture2D(&depthDesc, nullptr, &depth)) || !depth) return "no depth buffer";
        const HRESULT depthResult = device->CreateDepthStencilView(depth, nullptr, &depthView);
        depth->Release();
        if (FAILED(depthResult)) return "CreateDepthStencilView failed";
        return "";
    }

    // Lets go of everything, the state bound to the context first.
    void ReleaseHost()
    {
        if (context) context->ClearState();
        for (IUnknown** object : {reinterpret_cast<IUnknown**>(&backBufferView), reinterpret_cast<IUnknown**>(&depthView),
                                  reinterpret_cast<IUnknown**>(&swapChain), reinterpret_cast<IUnknown**>(&context),
                                  reinterpret_cast<IUnknown**>(&device)}) {
            if (*object) (*object)->Release();
            *object = nullptr;
        }
    }

    // The host's frame: its targets and a full-window viewport, cleared to the colour.
    void BindAndClear(const float clear[4])
    {
        context->OMSetRenderTargets(1, &backBufferView, depthView);
        const D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(hostWidth), static_cast<FLOAT>(hostHeight), 0, 1};
        context->RSSetViewports(1, &viewport);
        context->ClearRenderTargetView(backBufferView, clear);
        context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    }

    // Presents the frame and reads it back, rows top first.
    void PresentAndRead(std::vector<std::uint8_t>& rgba, UINT& width, UINT& height)
    {
        EXPECT_EQ(S_OK, swapChain->Present(0, 0));
        EXPECT_TRUE(WavoraStandIn::ReadPresentedFrame(swapChain, rgba, width, height));
    }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11RenderTargetView* backBufferView = nullptr;
    ID3D11DepthStencilView* depthView = nullptr;

private:
    UINT hostWidth = 0;
    UINT hostHeight = 0;
};

} // namespace DirectX11Test

#endif
