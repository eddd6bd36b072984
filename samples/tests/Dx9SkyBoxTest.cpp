// The Direct3D 9 samples' sky box on the stand-in device: the sky it draws is the generated sky
// seen along each pixel's view ray, whatever way the camera turns; a missing cube map is reported
// once and draws nothing; the sky survives a device reset; and it releases only what it made.
// Run from a sample's output folder, where "..\skybox.dds" is the generated sky.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "SkyBox.h"
#include "DirectX9DeviceTestSupport.h"
#include "TextureGen.h"
#include "standin/D3D9StandIn.h"
#include "standin/LiveObjects.h"
#include "standin/Win32Script.h"

namespace {

constexpr UINT kWidth = 160;
constexpr UINT kHeight = 120;
constexpr double kPi = 3.14159265358979;

class SkyBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WavoraStandIn::Win32::ResetWin32();
        DirectX9Test::CreateFactoryAndDevice(kWidth, kHeight, d3d, device, params, D3DPRESENT_INTERVAL_IMMEDIATE);
        if (HasFatalFailure() || IsSkipped()) return;
        liveBefore = WavoraStandIn::LiveObjectCount();
    }
    void TearDown() override
    {
        DirectX9Test::ReleaseDeviceAndFactory(device, d3d);
    }

    // The camera of the samples (world = translation, view = world x RotationY x RotationX),
    // turned by yaw and pitch; draws the sky and returns the back buffer (RGBA, top row first).
    std::vector<std::uint8_t> DrawSky(SkyBox& sky, float yaw, float pitch, D3DXMATRIX& rotation)
    {
        D3DXMATRIX rotY, rotX, world, view, projection, viewProjection;
        D3DXMatrixRotationY(&rotY, yaw);
        D3DXMatrixRotationX(&rotX, pitch);
        D3DXMatrixMultiply(&rotation, &rotY, &rotX);
        D3DXMatrixTranslation(&world, 0.0f, -30.0f, 0.0f);
        D3DXMatrixMultiply(&view, &world, &rotation);
        D3DXMatrixPerspectiveFovRH(&projection, static_cast<float>(kPi / 4), static_cast<float>(kWidth) / kHeight,
                                   10.0f, 100000.0f);
        D3DXMatrixMultiply(&viewProjection, &view, &projection);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
        sky.Draw(viewProjection, world);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return WavoraStandIn::D3D9ReadBackBuffer(device);
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    std::size_t liveBefore = 0;
};

// Mean absolute difference (0..1) between the frame and the generated sky seen along each pixel's
// ray. The view-space ray (x, y, -1) reaches the world through the transpose of the rotation.
double DifferenceFromSky(const std::vector<std::uint8_t>& frame, const D3DXMATRIX& rotation)
{
    const double tanHalf = std::tan(kPi / 8);
    const double aspect = static_cast<double>(kWidth) / kHeight;
    double sum = 0.0;
    int count = 0;
    for (UINT row = 1; row < kHeight; row += 4) {
        for (UINT column = 1; column < kWidth; column += 4) {
            const double v[3] = {(2.0 * (column + 0.5) / kWidth - 1.0) * aspect * tanHalf,
                                 (1.0 - 2.0 * (row + 0.5) / kHeight) * tanHalf, -1.0};
            WavoraTextureGen::Direction d = {0.0, 0.0, 0.0};
            double* out[3] = {&d.x, &d.y, &d.z};
            for (int i = 0; i < 3; i++) {
                for (int k = 0; k < 3; k++) *out[i] += v[k] * rotation.m[i][k];
            }
            double expected[3];
            WavoraTextureGen::SkyColor(d, expected);
            const std::uint8_t* p = &frame[(static_cast<std::size_t>(row) * kWidth + column) * 4];
            for (int c = 0; c < 3; c++) sum += std::fabs(p[c] / 255.0 - expected[c]) / 3.0;
            count++;
        }
    }
    return count ? sum / count : 1.0;
}

TEST_F(SkyBoxTest, DrawsTheGeneratedSkyAlongEveryViewRay)
{
    const ULONG deviceRefs = device->AddRef() - 1;
    device->Release();
    SkyBox* sky = new SkyBox(device);
    ASSERT_TRUE(sky->Initialize());
    EXPECT_TRUE(WavoraStandIn::Win32::MessageBoxes().empty());

    struct View {
        const char* name;
        float yaw, pitch;
    };
    const View views[] = {
        {"the samples' camera, along -z", 0.0f, 0.0f},
        {"turned a quarter to the side", static_cast<float>(kPi / 2), 0.0f},
        {"looking up", 0.0f, 0.7f},
        {"looking back and down", static_cast<float>(kPi), -0.4f},
    };
    for (const View& view : views) {
        D3DXMATRIX rotation;
        const std::vector<std::uint8_t> frame = DrawSky(*sky, view.yaw, view.pitch, rotation);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(kWidth) * kHeight * 4);
        EXPECT_LT(DifferenceFromSky(frame, rotation), 0.03) << view.name;
    }

    // The sky leaves depth writes off and its culling on, as the programs rely on.
    DWORD zWrite = TRUE, cull = 0;
    device->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(zWrite, static_cast<DWORD>(FALSE));
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CW));

    // Release frees what the sky made and leaves the device it was given.
    sky->Release();
    EXPECT_EQ(WavoraStandIn::LiveObjectCount(), liveBefore) << WavoraStandIn::LeakReport();
    EXPECT_EQ(device->AddRef() - 1, deviceRefs);
    device->Release();
}

TEST_F(SkyBoxTest, SurvivesADeviceResetWhenToldOfIt)
{
    SkyBox* sky = new SkyBox(device);
    ASSERT_TRUE(sky->Initialize());
    D3DXMATRIX rotation;
    const std::vector<std::uint8_t> before = DrawSky(*sky, 0.3f, 0.1f, rotation);

    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
    sky->OnLostDevice();
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    sky->OnResetDevice();

    const std::vector<std::uint8_t> after = DrawSky(*sky, 0.3f, 0.1f, rotation);
    EXPECT_EQ(after, before);
    sky->Release();
}

// A folder whose parent holds no skybox.dds, made current for the test's length.
class WorkingFolder {
public:
    WorkingFolder()
    {
        char pattern[] = "/tmp/wavora-dx9-sky-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) return;
        root = made;
        inner = root + "/inner";
        if (mkdir(inner.c_str(), 0700) != 0) return;
        char buffer[4096];
        if (!getcwd(buffer, sizeof(buffer))) return;
        previous = buffer;
        ok = chdir(inner.c_str()) == 0;
    }
    ~WorkingFolder()
    {
        if (!previous.empty() && chdir(previous.c_str()) != 0) std::abort();
        rmdir(inner.c_str());
        rmdir(root.c_str());
    }
    bool ok = false;

private:
    std::string root, inner, previous;
};

TEST_F(SkyBoxTest, AMissingCubeMapIsReportedOnceAndDrawsNothing)
{
    WorkingFolder folder;
    ASSERT_TRUE(folder.ok);
    SkyBox* sky = new SkyBox(device);
    EXPECT_FALSE(sky->Initialize());
    const auto boxes = WavoraStandIn::Win32::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Failed to open skybox.dds");
    EXPECT_EQ(boxes[0].caption, L"Error");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(sky->GetCubeTexture(), nullptr);

    const unsigned executed = WavoraStandIn::GetD3D9DrawCounts(device).executed;
    D3DXMATRIX rotation;
    DrawSky(*sky, 0.0f, 0.0f, rotation);
    EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).executed, executed);
    EXPECT_EQ(WavoraStandIn::Win32::MessageBoxes().size(), 1u);

    // The buffers made before the failure go with the sky box.
    sky->Release();
    EXPECT_EQ(WavoraStandIn::LiveObjectCount(), liveBefore) << WavoraStandIn::LeakReport();
}

} // namespace
