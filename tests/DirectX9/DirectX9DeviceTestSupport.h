// The Direct3D 9 device every Direct3D 9 test draws on: windowed, one A8R8G8B8 back buffer and a
// D24S8 depth buffer, hardware vertex processing. On the stand-in the device needs an OpenGL 4.5
// context; where none can be made, creation gives D3DERR_NOTAVAILABLE and the test skips, except in
// CI (CI=true), where it fails.
#ifndef WAVORA_TEST_DIRECTX9_DEVICE_TEST_SUPPORT_H
#define WAVORA_TEST_DIRECTX9_DEVICE_TEST_SUPPORT_H

#include <d3d9.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace DirectX9Test {

// The present parameters of a test device of width x height.
inline D3DPRESENT_PARAMETERS WindowedParameters(UINT width, UINT height,
                                                UINT presentationInterval = D3DPRESENT_INTERVAL_DEFAULT)
{
    D3DPRESENT_PARAMETERS params;
    std::memset(&params, 0, sizeof(params));
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    params.PresentationInterval = presentationInterval;
    return params;
}

// A device of the factory with the given parameters (which the device may fill in further).
inline HRESULT CreateDevice(IDirect3D9* d3d, D3DPRESENT_PARAMETERS& params, IDirect3DDevice9** device)
{
    return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                             &params, device);
}

inline bool InCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// For a fixture's SetUp: the factory and a test device of width x height. Skips the test when the
// stand-in has no context (fails in CI) and fails it on any other error; the caller checks
// HasFatalFailure() or IsSkipped() before going on.
inline void CreateFactoryAndDevice(UINT width, UINT height, IDirect3D9*& d3d, IDirect3DDevice9*& device,
                                   D3DPRESENT_PARAMETERS& params,
                                   UINT presentationInterval = D3DPRESENT_INTERVAL_DEFAULT)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    params = WindowedParameters(width, height, presentationInterval);
    const HRESULT hr = CreateDevice(d3d, params, &device);
    if (hr == D3DERR_NOTAVAILABLE) {
        if (InCI()) FAIL() << "no OpenGL 4.5 context in CI";
        GTEST_SKIP() << "no OpenGL 4.5 context";
    }
    ASSERT_EQ(hr, D3D_OK);
}

// For a function that draws one picture: the factory and a device of width x height, or false and
// in skip why there is none (the stand-in without a context; any other error fails the test too).
inline bool CreateFactoryAndDeviceOrSay(UINT width, UINT height, IDirect3D9*& d3d, IDirect3DDevice9*& device,
                                        std::string& skip)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    EXPECT_NE(d3d, nullptr);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS params = WindowedParameters(width, height);
    device = nullptr;
    const HRESULT hr = CreateDevice(d3d, params, &device);
    if (hr != D3D_OK || !device) {
        skip = "no Direct3D 9 device on the stand-in";
        EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
        d3d->Release();
        d3d = nullptr;
        return false;
    }
    return true;
}

// For a fixture's TearDown: releases the device, then the factory; each must be its last
// reference, so nothing the test made (or the library made for it) still holds either.
inline void ReleaseDeviceAndFactory(IDirect3DDevice9*& device, IDirect3D9*& d3d)
{
    if (device) {
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
    }
    if (d3d) {
        EXPECT_EQ(d3d->Release(), 0u);
        d3d = nullptr;
    }
}

} // namespace DirectX9Test

#endif
