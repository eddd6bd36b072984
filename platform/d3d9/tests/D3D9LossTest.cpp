// Device loss: operational -> lost -> not reset -> reset, with the objects that block a reset.
#include "D3D9TestSupport.h"

#include <functional>

using namespace D3D9Test;
using WavoraStandIn::D3D9DeviceState;
using WavoraStandIn::ScopedLogCapture;

namespace {

class LossTest : public DeviceTest {
protected:
    // Draws a full-screen quad in `colour` through the effect and presents; returns Present's result.
    HRESULT DrawFrame(ID3DXEffect* effect, IDirect3DVertexBuffer9* vb, const D3DXVECTOR4& colour)
    {
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vb, 0, 12);
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0);
        effect->SetVector("colour", &colour);
        effect->Begin(nullptr, 0);
        effect->BeginPass(0);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        effect->EndPass();
        effect->End();
        device->EndScene();
        return device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    void SetUp() override
    {
        DeviceTest::SetUp();
        if (!device) return;
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    }
    void TearDown() override
    {
        if (declaration) declaration->Release();
        DeviceTest::TearDown();
    }

    IDirect3DVertexDeclaration9* declaration = nullptr;
};

const float kFullScreen[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};

TEST_F(LossTest, LostDeviceDropsDrawsResetsAndDrawsAgain)
{
    ID3DXEffect* effect = MakeEffect(kColourEffect);
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    effect->SetMatrix("worldViewProj", &identity);
    IDirect3DVertexBuffer9* managed = MakeVertexBuffer(kFullScreen, sizeof(kFullScreen));
    IDirect3DVertexBuffer9* scratch = MakeVertexBuffer(kFullScreen, sizeof(kFullScreen), D3DPOOL_DEFAULT);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<std::uint8_t*>(locked.pBits)[locked.Pitch + 5] = 0x5A;
    texture->UnlockRect(0);

    ASSERT_EQ(DrawFrame(effect, managed, D3DXVECTOR4(1, 0, 0, 1)), D3D_OK);
    ExpectNear(At(WavoraStandIn::D3D9LastFrame(device), 32, 32), {255, 0, 0, 255}, 1, "before the loss");
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    // Lost: Present and TestCooperativeLevel say so, draws are dropped, the last frame stays.
    WavoraStandIn::SetD3D9DeviceState(device, D3D9DeviceState::Lost);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(DrawFrame(effect, managed, D3DXVECTOR4(0, 1, 0, 1)), D3DERR_DEVICELOST);
    EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).dropped, 1u);
    EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).executed, 1u);
    ExpectNear(At(WavoraStandIn::D3D9LastFrame(device), 32, 32), {255, 0, 0, 255}, 1, "while lost");
    EXPECT_EQ(device->Reset(&params), D3DERR_DEVICELOST);
    // Managed resources still lock while the device is lost.
    void* p = nullptr;
    EXPECT_EQ(managed->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    managed->Unlock();

    WavoraStandIn::SetD3D9DeviceState(device, D3D9DeviceState::NotReset);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);

    // Each live object that must go first blocks Reset, with a log line naming it.
    struct Blocker {
        const char* log;
        std::function<void()> remove;
    };
    const Blocker blockers[] = {
        {"default-pool resource", [&] { scratch->Release(); }},
        {"state block", [&] { block->Release(); }},
        {"missed OnLostDevice", [&] { effect->OnLostDevice(); }},
    };
    for (const Blocker& b : blockers) {
        ScopedLogCapture log;
        EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL) << b.log;
        EXPECT_TRUE(log.Contains(b.log)) << log.Text();
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        b.remove();
    }
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    ASSERT_EQ(effect->OnResetDevice(), D3D_OK);

    // Reset put the states back to their defaults; the managed buffer and the effect draw again.
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    ASSERT_EQ(DrawFrame(effect, managed, D3DXVECTOR4(0, 0, 1, 1)), D3D_OK);
    ExpectNear(At(WavoraStandIn::D3D9LastFrame(device), 32, 32), {0, 0, 255, 255}, 1, "after the reset");
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const std::uint8_t*>(locked.pBits)[locked.Pitch + 5], 0x5A);  // managed contents survive
    texture->UnlockRect(0);
    texture->Release();
    managed->Release();
    effect->Release();
}

TEST_F(LossTest, DefaultPoolCreationWhileLostFollowsTheSetting)
{
    WavoraStandIn::SetD3D9DeviceState(device, D3D9DeviceState::Lost);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    vb->Release();
    WavoraStandIn::SetD3D9CreateWhileLost(device, false);
    EXPECT_EQ(device->CreateVertexBuffer(16, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(vb, nullptr);
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    vb->Release();
    WavoraStandIn::SetD3D9DeviceState(device, D3D9DeviceState::NotReset);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
}

// The present hook sees every Present with its result and the frame it kept, and may lose the
// device from inside: the way a harness simulates a screen lock at a chosen frame.
TEST_F(LossTest, PresentHookSeesEachPresentAndMayLoseTheDevice)
{
    ID3DXEffect* effect = MakeEffect(kColourEffect);
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    effect->SetMatrix("worldViewProj", &identity);
    IDirect3DVertexBuffer9* managed = MakeVertexBuffer(kFullScreen, sizeof(kFullScreen));

    struct Seen {
        std::vector<HRESULT> results;
        std::vector<std::uint8_t> firstRed;  // the centre pixel of each successful present
        IDirect3DDevice9* device = nullptr;
    } seen;
    WavoraStandIn::SetD3D9PresentHook(
        [](IDirect3DDevice9* presented, HRESULT result, void* user) {
            Seen& s = *static_cast<Seen*>(user);
            s.device = presented;
            s.results.push_back(result);
            if (SUCCEEDED(result)) s.firstRed.push_back(At(WavoraStandIn::D3D9LastFrame(presented), 32, 32)[0]);
            if (s.results.size() == 1) WavoraStandIn::SetD3D9DeviceState(presented, D3D9DeviceState::Lost);
        },
        &seen);
    EXPECT_EQ(DrawFrame(effect, managed, D3DXVECTOR4(1, 0, 0, 1)), D3D_OK);
    EXPECT_EQ(DrawFrame(effect, managed, D3DXVECTOR4(0, 1, 0, 1)), D3DERR_DEVICELOST);
    WavoraStandIn::SetD3D9PresentHook(nullptr, nullptr);
    EXPECT_EQ(DrawFrame(effect, managed, D3DXVECTOR4(0, 1, 0, 1)), D3DERR_DEVICELOST);

    EXPECT_EQ(seen.device, device);
    EXPECT_EQ(seen.results, (std::vector<HRESULT>{D3D_OK, D3DERR_DEVICELOST}));
    EXPECT_EQ(seen.firstRed, (std::vector<std::uint8_t>{255}));
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    managed->Release();
    effect->Release();
    WavoraStandIn::SetD3D9DeviceState(device, D3D9DeviceState::NotReset);
}

} // namespace
