// A Direct3D 9 stand-in device for tests: 64x64, windowed, with a depth buffer. Tests skip when
// no OpenGL 4.5 context can be made, except in CI (CI=true), where they fail.
#ifndef WAVORA_D3D9_TEST_SUPPORT_H
#define WAVORA_D3D9_TEST_SUPPORT_H

#include <d3d9.h>
#include <d3dx9.h>

#include "standin/D3D9StandIn.h"
#include "standin/Log.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DirectX9DeviceTestSupport.h"

namespace D3D9Test {

constexpr UINT kSize = 64;

using Pixel = std::array<int, 4>;

inline Pixel At(const std::vector<std::uint8_t>& image, UINT x, UINT y)
{
    const std::uint8_t* p = &image[(static_cast<std::size_t>(y) * kSize + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

inline void ExpectNear(const Pixel& actual, const Pixel& expected, int tolerance, const std::string& where)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], tolerance)
            << where << " channel " << i;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DirectX9Test::CreateFactoryAndDevice(kSize, kSize, d3d, device, params, D3DPRESENT_INTERVAL_IMMEDIATE);
    }

    void TearDown() override
    {
        DirectX9Test::ReleaseDeviceAndFactory(device, d3d);
    }

    IDirect3DVertexBuffer9* MakeVertexBuffer(const void* data, UINT bytes, D3DPOOL pool = D3DPOOL_MANAGED)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, pool, &vb, nullptr), D3D_OK);
        if (!vb) return nullptr;
        void* p = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, data, bytes);
        EXPECT_EQ(vb->Unlock(), D3D_OK);
        return vb;
    }

    IDirect3DIndexBuffer9* MakeIndexBuffer(const std::vector<WORD>& indices)
    {
        IDirect3DIndexBuffer9* ib = nullptr;
        const UINT bytes = static_cast<UINT>(indices.size() * sizeof(WORD));
        EXPECT_EQ(device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
                  D3D_OK);
        if (!ib) return nullptr;
        void* p = nullptr;
        EXPECT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, indices.data(), bytes);
        EXPECT_EQ(ib->Unlock(), D3D_OK);
        return ib;
    }

    ID3DXEffect* MakeEffect(const char* source, const D3DXMACRO* macros = nullptr)
    {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffect(device, source, static_cast<UINT>(std::strlen(source)), macros, nullptr,
                                            D3DXSHADER_PREFER_FLOW_CONTROL, nullptr, &effect, &errors);
        EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        return effect;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
};

// A position-only effect: colour from a parameter, positions taken as clip space.
inline constexpr const char* kColourEffect = R"(
float4 colour = {1, 1, 1, 1};
float4x4 worldViewProj;
float4 VS(float3 pos : POSITION) : POSITION { return mul(float4(pos, 1), worldViewProj); }
float4 PS() : COLOR { return colour; }
technique Colour
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PS();
    }
}
)";

} // namespace D3D9Test

#endif
