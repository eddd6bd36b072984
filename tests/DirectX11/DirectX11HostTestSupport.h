// The host program of the Direct3D 11 tests: a device at one feature level, its immediate context, a
// windowed swap chain, a view of its back buffer and a depth buffer, the frame cleared, presented
// and read back. On the stand-in the device needs an OpenGL 4.5 context; where none can be made the
// tests skip, except in CI (CI=true), where they fail.
#ifndef WAVORA_TEST_DIRECTX11_HOST_TEST_SUPPORT_H
#define WAVORA_TEST_DIRECTX11_HOST_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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

// A frame read back from the swap chain, rows top first.
struct Image {
    std::vector<std::uint8_t> rgba;
    UINT width = 0;
    UINT height = 0;

    int Channel(UINT x, UINT y, int c) const
    {
        return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + static_cast<std::size_t>(c)];
    }
    std::array<int, 3> At(UINT x, UINT y) const { return {Channel(x, y, 0), Channel(x, y, 1), Channel(x, y, 2)}; }
    int Sum(UINT x, UINT y) const { return Channel(x, y, 0) + Channel(x, y, 1) + Channel(x, y, 2); }
    // Magenta, the clear colour of the tests: never a sea colour.
    bool IsClear(UINT x, UINT y) const
    {
        return Channel(x, y, 0) == 255 && Channel(x, y, 1) == 0 && Channel(x, y, 2) == 255;
    }
    std::size_t ClearPixels(UINT y0, UINT y1) const
    {
        std::size_t n = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = 0; x < width; ++x) n += IsClear(x, y) ? 1 : 0;
        return n;
    }
    // Mean absolute channel difference over rows [y0, y1).
    double Difference(const Image& other, UINT y0, UINT y1) const
    {
        double sum = 0.0;
        std::size_t n = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) sum += std::abs(Channel(x, y, c) - other.Channel(x, y, c));
                ++n;
            }
        return n ? sum / static_cast<double>(n) : 0.0;
    }
    // The share of pixels of rows [y0, y1) whose largest channel difference exceeds levels.
    double ShareDifferingBy(const Image& other, UINT y0, UINT y1, int levels) const
    {
        std::size_t differing = 0;
        std::size_t n = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = 0; x < width; ++x) {
                int largest = 0;
                for (int c = 0; c < 3; ++c)
                    largest = std::max(largest, std::abs(Channel(x, y, c) - other.Channel(x, y, c)));
                differing += largest > levels ? 1 : 0;
                ++n;
            }
        return n ? static_cast<double>(differing) / static_cast<double>(n) : 0.0;
    }
    // The mean colour over rows [y0, y1).
    std::array<double, 3> Mean(UINT y0, UINT y1) const
    {
        std::array<double, 3> m{0, 0, 0};
        int n = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = 0; x < width; ++x) {
                const auto p = At(x, y);
                for (int c = 0; c < 3; ++c) m[c] += p[c];
                ++n;
            }
        for (double& v : m) v /= n ? n : 1;
        return m;
    }
    // Writes the frame as a PPM file into the tests' output folder.
    void Write(const std::string& name) const
    {
        std::ofstream out(std::string(WAVORA_TEST_OUTPUT_DIR) + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (std::size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
    }
};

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

    // Presents the frame and reads it back.
    Image Present()
    {
        Image image;
        EXPECT_EQ(S_OK, swapChain->Present(0, 0));
        EXPECT_TRUE(WavoraStandIn::ReadPresentedFrame(swapChain, image.rgba, image.width, image.height));
        return image;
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
