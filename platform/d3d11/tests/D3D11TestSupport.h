// Shared fixture of the Direct3D 11 stand-in tests: a device (with a swap chain) at a chosen
// feature level, skipped where no GL 4.5 context can be made (a failure in CI).
#ifndef WAVORA_D3D11_TEST_SUPPORT_H
#define WAVORA_D3D11_TEST_SUPPORT_H

#include <d3d11.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "standin/D3D11StandIn.h"

class D3D11Test : public ::testing::Test {
protected:
    static constexpr UINT kWidth = 64;
    static constexpr UINT kHeight = 64;

    void SetUp() override;
    void TearDown() override;
    // Replaces the device with one at another feature level.
    void Recreate(D3D_FEATURE_LEVEL level);
    // A render target the size of the back buffer with its view bound, a viewport, and a depth
    // buffer (when asked).
    void BindBackBuffer(bool depth);

    ID3D11Buffer* MakeBuffer(UINT size, UINT bind, D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0,
                             const void* data = nullptr);
    ID3D11Texture2D* MakeTexture(UINT width, UINT height, UINT mips, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind,
                                 UINT cpu = 0, UINT misc = 0, const void* data = nullptr);
    // The pixel (RGBA8) at x, y of the frame last presented.
    std::array<int, 4> PresentedPixel(UINT x, UINT y);

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11RenderTargetView* backBufferView = nullptr;
    ID3D11DepthStencilView* depthView = nullptr;
    std::vector<IUnknown*> owned;  // released at TearDown

private:
    void Create(D3D_FEATURE_LEVEL level);
    void Destroy();
};

#endif
