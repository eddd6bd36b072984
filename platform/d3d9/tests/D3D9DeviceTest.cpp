// The Direct3D 9 stand-in: adapter, device state, state blocks, buffers, textures, draw checks.
#include "D3D9TestSupport.h"

#include "standin/FaultInjection.h"
#include "standin/LiveObjects.h"

#include <cmath>

using namespace D3D9Test;
using WavoraStandIn::ScopedLogCapture;

namespace {

DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

TEST(Direct3D9Test, CreationCapsAndAdapterIdentifier)
{
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION + 1), nullptr);
    {
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("Direct3DCreate9", 1));
        EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    }
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_GE(caps.VertexShaderVersion, 0xFFFE0300u);
    EXPECT_GE(caps.PixelShaderVersion, 0xFFFF0300u);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    WavoraStandIn::D3D9Adapter().pixelShaderVersion = D3DPS_VERSION(2, 0);
    ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0200u);
    WavoraStandIn::D3D9Adapter() = WavoraStandIn::D3D9AdapterConfig();

    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Wavora stand-in adapter");
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);

    D3DPRESENT_PARAMETERS pp{};
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    ScopedLogCapture log;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    EXPECT_TRUE(log.Contains("vertex-processing"));
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(DeviceTest, DefaultStatesAreReadable)
{
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const Case cases[] = {{D3DRS_ZENABLE, D3DZB_TRUE}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                          {D3DRS_LIGHTING, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                          {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF}, {D3DRS_COLORWRITEENABLE, 0xF},
                          {D3DRS_POINTSIZE_MAX, Bits(64)}, {D3DRS_FOGEND, Bits(1)}, {D3DRS_ALPHABLENDENABLE, FALSE}};
    for (const Case& c : cases) {
        DWORD value = 0xDEAD;
        ASSERT_EQ(device->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.value) << "state " << c.state;
    }
    DWORD v = 0;
    ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_COLOROP, &v), D3D_OK);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE));
    ASSERT_EQ(device->GetTextureStageState(3, D3DTSS_COLOROP, &v), D3D_OK);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_DISABLE));
    ASSERT_EQ(device->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX, &v), D3D_OK);
    EXPECT_EQ(v, 5u);
    ASSERT_EQ(device->GetSamplerState(2, D3DSAMP_ADDRESSU, &v), D3D_OK);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_WRAP));
    D3DVIEWPORT9 vp;
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.Width, kSize);
    EXPECT_EQ(vp.Height, kSize);
    D3DMATRIX m;
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &m), D3D_OK);
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_EQ(m._41, 0.0f);
    // Out-of-range state indices are refused without touching anything.
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(300, D3DSAMP_ADDRESSU, 1), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, StateBlockRestoresEveryStateItCaptured)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);

    // Every kind of state takes a value of its own...
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_WRAP12, 3);
    for (DWORD stage = 0; stage < 8; ++stage) device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, stage + 10);
    device->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTexture(1, texture);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_TEXTURE3, &world);
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(2, vb, 8, 12);
    device->SetIndices(ib);
    const D3DVIEWPORT9 viewport{1, 2, 30, 40, 0.25f, 0.75f};
    device->SetViewport(&viewport);
    const WavoraStandIn::D3D9StateSnapshot captured = WavoraStandIn::SnapshotD3D9State(device);

    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);

    // ...then everything changes...
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_WRAP12, 0);
    for (DWORD stage = 0; stage < 8; ++stage) device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, 0);
    device->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTexture(1, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_TEXTURE3, &identity);
    device->SetFVF(D3DFVF_XYZ);
    device->SetStreamSource(2, nullptr, 0, 0);
    device->SetIndices(nullptr);
    const D3DVIEWPORT9 other{0, 0, 64, 64, 0, 1};
    device->SetViewport(&other);
    ASSERT_NE(WavoraStandIn::SnapshotD3D9State(device), captured);

    // ...and Apply brings back every one.
    ASSERT_EQ(block->Apply(), D3D_OK);
    EXPECT_EQ(WavoraStandIn::SnapshotD3D9State(device), captured);
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CW));

    // Capture takes the state of now.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(block->Capture(), D3D_OK);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    block->Apply();
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));

    block->Release();
    declaration->Release();
    texture->Release();
    ib->Release();
    vb->Release();
}

TEST_F(DeviceTest, BufferLocksStayInRangeAndDoNotNest)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(32, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(8, 16, &p, 0), D3D_OK);
    std::memset(p, 0xAB, 16);
    {
        ScopedLogCapture log;
        void* q = nullptr;
        EXPECT_EQ(vb->Lock(0, 4, &q, 0), D3DERR_INVALIDCALL);
        EXPECT_EQ(q, nullptr);
        EXPECT_TRUE(log.Contains("already locked"));
    }
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    {
        ScopedLogCapture log;
        EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
        struct Range {
            UINT offset, size;
        };
        for (const Range r : {Range{24, 16}, Range{33, 0}, Range{0, 33}, Range{0xFFFFFFF0u, 0x20}}) {
            void* q = nullptr;
            EXPECT_EQ(vb->Lock(r.offset, r.size, &q, 0), D3DERR_INVALIDCALL) << r.offset << "+" << r.size;
        }
        EXPECT_TRUE(log.Contains("outside the 32-byte buffer"));
    }
    // The failed calls changed nothing: the buffer still locks, and holds what was written.
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(p);
    EXPECT_EQ(bytes[7], WavoraStandIn::kD3D9FreshBufferByte);
    EXPECT_EQ(bytes[8], 0xAB);
    EXPECT_EQ(bytes[23], 0xAB);
    EXPECT_EQ(bytes[24], WavoraStandIn::kD3D9FreshBufferByte);
    vb->Unlock();
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 32u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    vb->Release();

    {
        // An injected failure reaches the caller, and no object is made.
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("CreateVertexBuffer", 1, E_OUTOFMEMORY));
        const std::size_t before = WavoraStandIn::LiveObjectCount("IDirect3DVertexBuffer9");
        EXPECT_EQ(device->CreateVertexBuffer(32, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), E_OUTOFMEMORY);
        EXPECT_EQ(WavoraStandIn::LiveObjectCount("IDirect3DVertexBuffer9"), before);
        EXPECT_EQ(fault.Hits(), 1u);
    }
    IDirect3DIndexBuffer9* ib = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(ib, nullptr);
}

TEST_F(DeviceTest, NewBuffersHoldNoZerosInAnyPool)
{
    // The runtime leaves a new buffer's contents undefined: code that relies on zeros it never
    // wrote must not pass here.
    for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM}) {
        SCOPED_TRACE(pool);
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(48, 0, 0, pool, &vb, nullptr), D3D_OK);
        ASSERT_EQ(device->CreateIndexBuffer(24, 0, D3DFMT_INDEX16, pool, &ib, nullptr), D3D_OK);
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
        std::vector<std::uint8_t> vertexBytes(static_cast<std::uint8_t*>(p), static_cast<std::uint8_t*>(p) + 48);
        vb->Unlock();
        ASSERT_EQ(ib->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
        std::vector<std::uint8_t> indexBytes(static_cast<std::uint8_t*>(p), static_cast<std::uint8_t*>(p) + 24);
        ib->Unlock();
        for (std::uint8_t b : vertexBytes) EXPECT_EQ(b, WavoraStandIn::kD3D9FreshBufferByte);
        for (std::uint8_t b : indexBytes) EXPECT_EQ(b, WavoraStandIn::kD3D9FreshBufferByte);
        vb->Release();
        ib->Release();
    }
}

TEST_F(DeviceTest, TextureLocksHaveAPaddedPitchAndAreRefusedWhereTheApiRefusesThem)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(5, 3, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 3u);  // 5x3, 2x1, 1x1
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(1, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_GT(locked.Pitch, 5 * 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint8_t* t = static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
            t[0] = static_cast<std::uint8_t>(x);
            t[1] = static_cast<std::uint8_t>(y);
            t[2] = 7;
            t[3] = 255;
        }
    {
        ScopedLogCapture log;
        D3DLOCKED_RECT again;
        EXPECT_EQ(texture->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL);
        EXPECT_TRUE(log.Contains("already locked"));
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // A sub-rectangle points into the same padded rows.
    const RECT r{2, 1, 4, 3};
    ASSERT_EQ(texture->LockRect(0, &locked, &r, D3DLOCK_READONLY), D3D_OK);
    const std::uint8_t* t = static_cast<const std::uint8_t*>(locked.pBits);
    EXPECT_EQ(t[0], 2);
    EXPECT_EQ(t[1], 1);
    EXPECT_EQ(t[locked.Pitch + 4], 3);
    EXPECT_EQ(t[locked.Pitch + 5], 2);
    texture->UnlockRect(0);
    {
        ScopedLogCapture log;
        const RECT outside{4, 0, 6, 1};
        EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
        EXPECT_EQ(texture->LockRect(3, &locked, nullptr, 0), D3DERR_INVALIDCALL);
        EXPECT_EQ(texture->UnlockRect(1), D3DERR_INVALIDCALL);
        EXPECT_EQ(log.Lines().size(), 3u);
    }
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 5u);
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const std::uint8_t*>(locked.pBits)[locked.Pitch * 2 + 4 * 4], 4);
    surface->UnlockRect();
    surface->Release();
    texture->Release();

    struct Refused {
        DWORD usage;
        D3DPOOL pool;
    };
    for (const Refused c : {Refused{0, D3DPOOL_DEFAULT}, Refused{D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT}}) {
        ASSERT_EQ(device->CreateTexture(4, 4, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, &texture, nullptr), D3D_OK);
        ScopedLogCapture log;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
        EXPECT_EQ(log.Lines().size(), 1u);
        texture->Release();
    }
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_R32F, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    texture->Release();
    ASSERT_EQ(device->CreateTexture(8, 8, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    EXPECT_EQ(texture->SetAutoGenFilterType(D3DTEXF_LINEAR), D3D_OK);
    texture->GenerateMipSubLevels();
    texture->Release();
    // Managed render targets and unknown formats are refused.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, RenderTargetDataReachesASystemMemorySurface)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 20, 30), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(level, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const std::uint8_t* t = static_cast<const std::uint8_t*>(locked.pBits) + 3 * locked.Pitch + 5 * 4;
    EXPECT_EQ(t[0], 30);  // B, G, R, A in memory
    EXPECT_EQ(t[1], 20);
    EXPECT_EQ(t[2], 10);
    copy->UnlockRect();
    EXPECT_EQ(device->GetRenderTargetData(copy, level), D3DERR_INVALIDCALL);
    back->Release();
    copy->Release();
    level->Release();
    target->Release();
}

class DrawTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (!device) return;
        effect = MakeEffect(kColourEffect);
        ASSERT_NE(effect, nullptr);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        effect->SetMatrix("worldViewProj", &identity);
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        // A clockwise quad over the left half of the target.
        const float quad[] = {-1, 1, 0.5f, 0, 1, 0.5f, -1, -1, 0.5f, 0, -1, 0.5f};
        vb = MakeVertexBuffer(quad, sizeof(quad));
        ib = MakeIndexBuffer({0, 1, 2, 1, 3, 2});
    }
    void TearDown() override
    {
        if (ib) ib->Release();
        if (vb) vb->Release();
        if (declaration) declaration->Release();
        if (effect) effect->Release();
        DeviceTest::TearDown();
    }
    void Bind()
    {
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vb, 0, 12);
        device->SetIndices(ib);
    }

    ID3DXEffect* effect = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
};

TEST_F(DrawTest, IndexedQuadIsDrawnThroughAnEffect)
{
    Bind();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 255), 1.0f, 0),
              D3D_OK);
    const D3DXVECTOR4 yellow(1, 1, 0, 1);
    ASSERT_EQ(effect->SetVector("colour", &yellow), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 1u);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    ASSERT_EQ(effect->EndPass(), D3D_OK);
    ASSERT_EQ(effect->End(), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const auto frame = WavoraStandIn::D3D9LastFrame(device);
    ASSERT_EQ(frame.size(), kSize * kSize * 4);
    ExpectNear(At(frame, 10, 32), {255, 255, 0, 255}, 1, "left half");
    ExpectNear(At(frame, 50, 32), {0, 0, 255, 255}, 1, "right half");
    EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).executed, 1u);
    // End put the shaders back as they were before Begin.
    IDirect3DVertexShader9* vs = reinterpret_cast<IDirect3DVertexShader9*>(1);
    device->GetVertexShader(&vs);
    EXPECT_EQ(vs, nullptr);
}

TEST_F(DrawTest, DrawsAreCheckedAgainstTheBoundData)
{
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    struct Case {
        const char* what;
        bool inScene;
        bool bind;
        INT base;
        UINT minVertex, numVertices, startIndex, primitives;
        const char* log;
    };
    const Case cases[] = {
        {"nothing bound", true, false, 0, 0, 4, 0, 2, "no index buffer"},
        {"outside a scene", false, true, 0, 0, 4, 0, 2, "outside BeginScene"},
        {"past the indices", true, true, 0, 0, 4, 3, 2, "past the 6 in the index buffer"},
        {"index above NumVertices", true, true, 0, 0, 3, 0, 2, "outside MinVertexIndex"},
        {"past the bound vertices", true, true, 1, 0, 4, 0, 2, "past the 48-byte buffer"},
        {"no primitives", true, true, 0, 0, 4, 0, 0, "bad primitive"},
    };
    // The draw hook sees every call with its arguments, refused ones too.
    std::vector<WavoraStandIn::D3D9IndexedDraw> seen;
    WavoraStandIn::SetD3D9IndexedDrawHook(
        [](IDirect3DDevice9*, const WavoraStandIn::D3D9IndexedDraw& draw, void* user) {
            static_cast<std::vector<WavoraStandIn::D3D9IndexedDraw>*>(user)->push_back(draw);
        },
        &seen);
    for (const Case& c : cases) {
        if (c.bind) Bind();
        if (c.inScene) device->BeginScene();
        ScopedLogCapture log;
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, c.minVertex, c.numVertices, c.startIndex,
                                               c.primitives),
                  D3DERR_INVALIDCALL)
            << c.what;
        EXPECT_TRUE(log.Contains(c.log)) << c.what << ": " << log.Text();
        if (c.inScene) device->EndScene();
    }
    WavoraStandIn::SetD3D9IndexedDrawHook(nullptr, nullptr);
    ASSERT_EQ(seen.size(), sizeof cases / sizeof cases[0]);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].type, D3DPT_TRIANGLELIST) << cases[i].what;
        EXPECT_EQ(seen[i].baseVertex, cases[i].base) << cases[i].what;
        EXPECT_EQ(seen[i].numVertices, cases[i].numVertices) << cases[i].what;
        EXPECT_EQ(seen[i].startIndex, cases[i].startIndex) << cases[i].what;
        EXPECT_EQ(seen[i].primitives, cases[i].primitives) << cases[i].what;
    }
    device->BeginScene();
    ScopedLogCapture log;
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);       // vertices 0..3 of 4
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);  // 1..4
    EXPECT_TRUE(log.Contains("vertex 4 of stream 0"));
    device->EndScene();
    EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).executed, 1u);
    effect->EndPass();
    effect->End();
}

} // namespace
