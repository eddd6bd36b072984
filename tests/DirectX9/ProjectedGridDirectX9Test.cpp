// The Direct3D 9 projected grid drawn on the stand-in device: the sea below the horizon and the
// sky colour above it through the ocean effect, the 16-bit chunks without gaps, the host's state
// given back after a draw, the frame drawn again after a lost device and a reset, the macro list
// and the parameter rules.
#include <d3d9.h>
#include <d3dx9.h>

#include "standin/CallTrace.h"
#include "standin/D3D9StandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DirectX9/ProjectedGridDirectX9.h"
#include "DirectX9DeviceTestSupport.h"
#include "DirectX9FamilyTestSupport.h"
#include "FFTWaterModel.h"
#include "DirectX9/DirectX9RendererFamily.h"
#include "RendererFamily.h"
#include "DirectX9/ShaderMacrosDX9.h"
#include "Environment.h"
#include "GerstnerWaterModel.h"
#include "LogCapture.h"
#include "OceanLightingModel.h"
#include "TestScene.h"
#include "WakeManager.h"

namespace {

using Wavora::ProjectedGridDirectX9;

constexpr UINT kSize = 96;
const D3DCOLOR kSky = D3DCOLOR_ARGB(255, 255, 0, 255);  // a colour the sea never takes

// Uploads a sun, ambient light and water colour into the grid effect, as the lighting model does.
class TestLighting : public Wavora::OceanLightingModel {
public:
    explicit TestLighting(Wavora::Environment* env) : OceanLightingModel(env) {}
    bool PrepShaders() override
    {
        ID3DXEffect* fx = static_cast<ID3DXEffect*>(GetShader());
        if (!fx) return false;
        // The sun behind the camera (south, 37 degrees up): the checks of the water's colour
        // look at the sea ahead, clear of the sun's glint, which would whiten it there.
        const D3DXVECTOR4 light(0.0f, -0.8f, 0.6f, 1.0f), lightColor(1.0f, 1.0f, 0.95f, 1.0f),
            ambient(0.45f, 0.5f, 0.55f, 1.0f), refract(0.05f, 0.2f, 0.25f, 1.0f);
        fx->SetVector("L", &light);
        fx->SetVector("lightColor", &lightColor);
        fx->SetVector("ambientColor", &ambient);
        fx->SetVector("refractColor", &refract);
        fx->SetFloat("shininess", 20.0f);
        fx->SetFloat("foamScale", 10.0f);
        fx->SetFloat("foamBlend", 0.5f);
        return true;
    }
    bool PrepPatchShaders() override { return true; }
};

// A wake manager without wakes; prepFailures makes the next preparations fail.
class TestWakes : public Wavora::WakeManager {
public:
    TestWakes() : WakeManager(1.0, nullptr) {}
    bool PrepShaders(Wavora::Environment*) override { return prepFailures-- <= 0; }
    bool PrepPatchShaders(Wavora::Environment*) override { return true; }
    int prepFailures = 0;
};

typedef std::vector<std::uint8_t> Image;

bool IsSky(const Image& image, UINT x, UINT y)
{
    const std::uint8_t* p = &image[(static_cast<std::size_t>(y) * kSize + x) * 4];
    return p[0] == 255 && p[1] == 0 && p[2] == 255;
}

class ProjectedGridDirectX9Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        DirectX9Test::CreateFactoryAndDevice(kSize, kSize, d3d, device, params);
    }

    void TearDown() override
    {
        DeleteGrid();
        scene.reset();
        DirectX9Test::ReleaseDeviceAndFactory(device, d3d);
    }

    void MakeScene(Wavora::Renderer renderer, const std::string& config = "",
                   Wavora::CoordinateSystem coordinates = Wavora::FLAT_Z_UP)
    {
        WavoraTest::TestScene::Options options;
        options.renderer = renderer;
        options.coordinates = coordinates;
        options.device = device;
        options.config = config;
        options.stagedCopies = {"flat-gerstner.fx", "ellipsoid-gerstner.fx", "flat-fft.fx", "flat-fft-patch.fx"};
        scene.reset(new WavoraTest::TestScene(options));
        SetCamera(10.0);
    }

    // A camera at the given height looking north along the horizon (x east, y up, z south in eye
    // space), with a Direct3D projection (depth 0 to 1) of 60 degrees.
    void SetCamera(double height)
    {
        const double view[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -height, 0, 1};
        const double zn = 1.0, zf = 20000.0, s = 1.0 / std::tan(0.5 * 1.0471976);
        const double projection[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
        scene->environment->SetCameraMatrix(view);
        scene->environment->SetProjectionMatrix(projection);
    }

    bool MakeGrid(int resolution, Wavora::WaterModelType type = Wavora::GERSTNER)
    {
        grid = new ProjectedGridDirectX9(false);
        if (!grid->Initialize(scene->environment, type, resolution)) return false;
        if (type == Wavora::GERSTNER)
            grid->SetWaterModel(new Wavora::GerstnerWaterModel(scene->environment));
        else
            grid->SetWaterModel(new Wavora::FFTWaterModel(scene->environment, type));
        lighting = new TestLighting(scene->environment);
        lighting->Initialize(grid->GetShader(), grid->GetPatchShader());
        grid->SetLightingModel(lighting);
        grid->SetWakeManager(&wakes);
        return true;
    }

    void DeleteGrid()
    {
        delete grid;
        grid = nullptr;
    }

    // One frame as the Ocean draws it inside the host's scene; the back buffer after it.
    Image DrawFrame()
    {
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kSky, 1.0f, 0);
        EXPECT_TRUE(grid->PushState());
        EXPECT_TRUE(grid->SetDefaultState());
        grid->Draw(0.0, true, true);
        EXPECT_TRUE(grid->PopState());
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return WavoraStandIn::D3D9ReadBackBuffer(device);
    }

    // Rows wholly sky and rows wholly sea of a frame.
    static void CountRows(const Image& image, int& skyRows, int& seaRows, int& mixedRows)
    {
        skyRows = seaRows = mixedRows = 0;
        for (UINT y = 0; y < kSize; ++y) {
            int sky = 0;
            for (UINT x = 0; x < kSize; ++x) sky += IsSky(image, x, y) ? 1 : 0;
            if (sky == static_cast<int>(kSize)) ++skyRows;
            else if (sky == 0) ++seaRows;
            else ++mixedRows;
        }
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    std::unique_ptr<WavoraTest::TestScene> scene;
    ProjectedGridDirectX9* grid = nullptr;
    TestLighting* lighting = nullptr;
    TestWakes wakes;
};

// --- Drawing ---------------------------------------------------------------------------------

struct ChunkCase {
    int resolution;
    unsigned int chunks, chunkVertices, chunkIndices;
};

TEST_F(ProjectedGridDirectX9Test, SkyAboveTheHorizonAndSeaBelowAtEveryChunking)
{
    MakeScene(Wavora::DIRECT3D9);
    // One chunk, two chunks, several, and the library's default resolution in 18 chunks.
    for (const ChunkCase& c : {ChunkCase{64, 1, 16128, 32630}, ChunkCase{128, 2, 16256, 32508},
                               ChunkCase{300, 6, 16200, 31906}, ChunkCase{512, 18, 15872, 30780}}) {
        SCOPED_TRACE(c.resolution);
        ASSERT_TRUE(MakeGrid(c.resolution));
        EXPECT_EQ(grid->GetChunkCount(), c.chunks);
        EXPECT_EQ(grid->GetChunkVertexCount(), c.chunkVertices);
        EXPECT_EQ(grid->GetChunkIndexCount(), c.chunkIndices);
        const Image image = DrawFrame();
        int sky = 0, sea = 0, mixed = 0;
        CountRows(image, sky, sea, mixed);
        // The camera looks along the horizon: the upper half is sky, the lower half sea without a
        // single sky pixel between the chunks.
        EXPECT_GE(sky, static_cast<int>(kSize / 2) - 2);
        EXPECT_GE(sea, static_cast<int>(kSize / 2) - 2);
        EXPECT_LE(mixed, 2);
        for (UINT y = 0; y < kSize / 2 - 2; ++y) EXPECT_TRUE(IsSky(image, kSize / 2, y)) << "row " << y;
        for (UINT y = kSize / 2 + 2; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x) ASSERT_FALSE(IsSky(image, x, y)) << "gap at " << x << ", " << y;
        // Water colour: blue-green, darker than the sky colour's red.
        const std::uint8_t* p = &image[(static_cast<std::size_t>(kSize - 4) * kSize + kSize / 2) * 4];
        EXPECT_GT(p[2], p[0]);
        DeleteGrid();
    }
    EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).dropped, 0u);
}

// What the grid's indexed draws read, seen from the device at each call: the triangles of the
// strips with their vertices' positions in the grid's square, -1 to 1 on both axes.
struct GridDraws {
    struct Triangle {
        float x[3], y[3];
    };
    std::vector<Triangle> triangles;
    std::vector<HRESULT> refusals;  // Lock failures while reading
    unsigned calls = 0;

    static void Record(IDirect3DDevice9* device, const WavoraStandIn::D3D9IndexedDraw& draw, void* user)
    {
        GridDraws& self = *static_cast<GridDraws*>(user);
        ++self.calls;
        if (draw.type != D3DPT_TRIANGLESTRIP) return;
        IDirect3DVertexBuffer9* vb = nullptr;
        UINT offset = 0, stride = 0;
        IDirect3DIndexBuffer9* ib = nullptr;
        device->GetStreamSource(0, &vb, &offset, &stride);
        device->GetIndices(&ib);
        if (vb && ib) self.Read(vb, offset, stride, ib, draw);
        if (vb) vb->Release();
        if (ib) ib->Release();
    }

    void Read(IDirect3DVertexBuffer9* vb, UINT offset, UINT stride, IDirect3DIndexBuffer9* ib,
              const WavoraStandIn::D3D9IndexedDraw& draw)
    {
        D3DVERTEXBUFFER_DESC vd{};
        D3DINDEXBUFFER_DESC id{};
        vb->GetDesc(&vd);
        ib->GetDesc(&id);
        void* vertexBytes = nullptr;
        void* indexBytes = nullptr;
        HRESULT hr = vb->Lock(0, 0, &vertexBytes, D3DLOCK_READONLY);
        if (FAILED(hr)) {
            refusals.push_back(hr);
            return;
        }
        hr = ib->Lock(0, 0, &indexBytes, D3DLOCK_READONLY);
        if (FAILED(hr)) {
            refusals.push_back(hr);
            vb->Unlock();
            return;
        }
        const bool wide = id.Format == D3DFMT_INDEX32;
        const UINT indexCount = id.Size / (wide ? 4u : 2u);
        auto index = [&](UINT i) -> std::uint32_t {
            return wide ? static_cast<const std::uint32_t*>(indexBytes)[i]
                        : static_cast<const std::uint16_t*>(indexBytes)[i];
        };
        // Positions past the buffer's end come out as NaN: such a triangle lies nowhere.
        auto position = [&](std::uint32_t v, float& x, float& y) {
            const std::uint64_t at = offset + (static_cast<std::uint64_t>(draw.baseVertex) + v) * stride;
            x = y = std::nanf("");
            if (at + 8 <= vd.Size) {
                std::memcpy(&x, static_cast<const std::uint8_t*>(vertexBytes) + at, 4);
                std::memcpy(&y, static_cast<const std::uint8_t*>(vertexBytes) + at + 4, 4);
            }
        };
        for (UINT t = 0; t < draw.primitives; ++t) {
            const UINT first = draw.startIndex + t;
            if (first + 2 >= indexCount) {
                triangles.push_back({{std::nanf(""), 0, 0}, {0, 0, 0}});
                continue;
            }
            const std::uint32_t v[3] = {index(first), index(first + 1), index(first + 2)};
            if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;  // a strip's join
            Triangle triangle;
            for (int k = 0; k < 3; ++k) position(v[k], triangle.x[k], triangle.y[k]);
            triangles.push_back(triangle);
        }
        ib->Unlock();
        vb->Unlock();
    }
};

TEST_F(ProjectedGridDirectX9Test, TheChunksDrawEveryCellOfTheGridOnceAndNothingPastIt)
{
    MakeScene(Wavora::DIRECT3D9);
    // One chunk; a last chunk of few row pairs (300, 512: one pair); chunks that fill the grid
    // exactly (220: three of 73 pairs).
    for (int n : {64, 128, 220, 300, 512}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(MakeGrid(n));
        GridDraws draws;
        WavoraStandIn::SetD3D9IndexedDrawHook(&GridDraws::Record, &draws);
        WavoraTest::LogCapture log;
        DrawFrame();
        WavoraStandIn::SetD3D9IndexedDrawHook(nullptr, nullptr);
        EXPECT_EQ(draws.calls, grid->GetChunkCount());
        EXPECT_TRUE(draws.refusals.empty());
        EXPECT_FALSE(log.Contains("DrawIndexedPrimitive")) << log.Text();

        // Each triangle spans one row pair and one column pair of the n x n grid; every one of
        // the (n - 1)^2 cells is drawn as two triangles, and no triangle reaches past the grid.
        const double step = 2.0 / (n - 1);
        std::vector<int> perCell(static_cast<std::size_t>((n - 1) * (n - 1)), 0);
        int outside = 0;
        for (const GridDraws::Triangle& t : draws.triangles) {
            double low[2] = {1e9, 1e9}, high[2] = {-1e9, -1e9};
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                const double p[2] = {t.x[k], t.y[k]};
                for (int a = 0; a < 2; ++a) {
                    if (!(p[a] >= -1.0 - 1e-5 && p[a] <= 1.0 + 1e-5)) inside = false;
                    low[a] = std::min(low[a], p[a]);
                    high[a] = std::max(high[a], p[a]);
                }
            }
            const long column = std::lround((low[0] + 1.0) / step), row = std::lround((low[1] + 1.0) / step);
            if (!inside || std::fabs(high[0] - low[0] - step) > 1e-4 || std::fabs(high[1] - low[1] - step) > 1e-4 ||
                column < 0 || row < 0 || column >= n - 1 || row >= n - 1) {
                if (outside++ == 0) {
                    ADD_FAILURE() << "a triangle past the grid or across several cells: (" << t.x[0] << ", " << t.y[0]
                                  << ") (" << t.x[1] << ", " << t.y[1] << ") (" << t.x[2] << ", " << t.y[2] << ")";
                }
                continue;
            }
            ++perCell[static_cast<std::size_t>(row * (n - 1) + column)];
        }
        EXPECT_EQ(outside, 0) << "triangles outside the grid";
        int wrong = 0;
        for (std::size_t c = 0; c < perCell.size(); ++c) {
            if (perCell[c] == 2) continue;
            if (wrong++ == 0) {
                ADD_FAILURE() << "cell row " << c / (n - 1) << ", column " << c % (n - 1) << " drawn as " << perCell[c]
                              << " triangles";
            }
        }
        EXPECT_EQ(wrong, 0) << "cells not drawn exactly once";
        DeleteGrid();
    }
}

TEST_F(ProjectedGridDirectX9Test, ResolutionsOutsideTheSixteenBitChunkingFailToInitialize)
{
    MakeScene(Wavora::DIRECT3D9);
    WavoraTest::LogCapture log;
    for (int n : {-4, 0, 1, 8191}) {
        ProjectedGridDirectX9 bad(false);
        EXPECT_FALSE(bad.Initialize(scene->environment, Wavora::GERSTNER, n)) << n;
    }
    EXPECT_TRUE(log.Contains("Grid resolution out of range for the DX9 projected grid."));
    ProjectedGridDirectX9 largest(false);
    EXPECT_TRUE(largest.Initialize(scene->environment, Wavora::GERSTNER, ProjectedGridDirectX9::kMaxResolution));
    EXPECT_EQ(largest.GetChunkVertexCount() / ProjectedGridDirectX9::kMaxResolution, 2u);
}

TEST_F(ProjectedGridDirectX9Test, AnOversizedNearMeshFailsToInitialize)
{
    // 65537 * 65537 wraps the 32-bit vertex count to 131073: refused before any buffer is filled.
    MakeScene(Wavora::DIRECT3D9, "mesh-grid-resolution = 65537\n");
    WavoraTest::LogCapture log;
    ProjectedGridDirectX9 grid9(false);
    EXPECT_FALSE(grid9.Initialize(scene->environment, Wavora::GERSTNER, 64));
    EXPECT_TRUE(log.Contains("Mesh resolution out of range for the DX9 projected grid.")) << log.Text();
}

TEST_F(ProjectedGridDirectX9Test, AFailedPreparationEndsTheEffectAndTheNextFrameDraws)
{
    MakeScene(Wavora::DIRECT3D9);
    ASSERT_TRUE(MakeGrid(128));
    wakes.prepFailures = 1;
    int sky = 0, sea = 0, mixed = 0;
    CountRows(DrawFrame(), sky, sea, mixed);
    EXPECT_EQ(sky, static_cast<int>(kSize));  // nothing drawn
    CountRows(DrawFrame(), sky, sea, mixed);
    EXPECT_GE(sea, static_cast<int>(kSize / 2) - 2);
}

TEST_F(ProjectedGridDirectX9Test, AnEffectThatDoesNotCompileFailsInitializeWithTheCompilersText)
{
    WavoraTest::TestScene::Options options;
    options.renderer = Wavora::DIRECT3D9;
    options.device = device;
    options.files = {{"flat-gerstner.fx", "float4 broken(\n"}};
    scene.reset(new WavoraTest::TestScene(options));
    WavoraTest::LogCapture log;
    ProjectedGridDirectX9 broken(false);
    EXPECT_FALSE(broken.Initialize(scene->environment, Wavora::GERSTNER, 16));
    EXPECT_TRUE(log.Contains("Failed to compile DX9 grid shader:"));
    EXPECT_EQ(broken.GetShader(), nullptr);
}

TEST_F(ProjectedGridDirectX9Test, GerstnerHasNoPatchEffect)
{
    MakeScene(Wavora::DIRECT3D9);
    ASSERT_TRUE(MakeGrid(32));
    EXPECT_NE(grid->GetShader(), nullptr);
    EXPECT_EQ(grid->GetPatchShader(), nullptr);
    const Wavora::Matrix4 identity;
    EXPECT_FALSE(grid->SetPatchShader(0.0, 12, 0, false, &identity, true));
    EXPECT_TRUE(grid->UnsetPatchShader());
}

TEST_F(ProjectedGridDirectX9Test, TheNearMeshDrawsTheSeaThroughThePatchEffectBelowTheSwitchAltitude)
{
    MakeScene(Wavora::DIRECT3D9, "use-mesh = yes\nmesh-switch-altitude = 100\nmesh-size = 5000\n");
    ASSERT_TRUE(MakeGrid(64, Wavora::FFT_PHILLIPS));
    ASSERT_NE(grid->GetPatchShader(), nullptr);
    ASSERT_TRUE(grid->ShouldUseMesh());
    const WavoraStandIn::D3D9DrawCounts before = WavoraStandIn::GetD3D9DrawCounts(device);
    const WavoraStandIn::D3D9StateSnapshot state = WavoraStandIn::SnapshotD3D9State(device);
    const Image image = DrawFrame();
    EXPECT_EQ(WavoraStandIn::GetD3D9DrawCounts(device).executed, before.executed + 1);  // one mesh draw
    EXPECT_TRUE(WavoraStandIn::SnapshotD3D9State(device) == state);
    for (UINT y = 0; y < kSize / 2 - 2; ++y) EXPECT_TRUE(IsSky(image, kSize / 2, y)) << "row " << y;
    int seaPixels = 0;
    for (UINT y = kSize / 2 + 2; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) seaPixels += IsSky(image, x, y) ? 0 : 1;
    EXPECT_GT(seaPixels, static_cast<int>(kSize * (kSize / 2 - 2)) * 9 / 10);
}

TEST_F(ProjectedGridDirectX9Test, GerstnerKeepsTheGridBelowTheMeshSwitchAltitude)
{
    // Without a patch effect there is no near mesh to switch to: the grid goes on drawing.
    MakeScene(Wavora::DIRECT3D9, "use-mesh = yes\nmesh-switch-altitude = 100\n");
    ASSERT_TRUE(MakeGrid(64));
    ASSERT_TRUE(grid->ShouldUseMesh());
    int sky = 0, sea = 0, mixed = 0;
    CountRows(DrawFrame(), sky, sea, mixed);
    EXPECT_GE(sea, static_cast<int>(kSize / 2) - 2);
}

TEST_F(ProjectedGridDirectX9Test, TheFamilyTableMakesTheDirect3D9GridForBothRenderers)
{
    // On the stand-in the family is a library of its own that the program registers; on Windows
    // the library installs it itself.
    DirectX9Test::FamilyRegistration registered;
    for (Wavora::Renderer renderer : {Wavora::DIRECT3D9, Wavora::DIRECT3D9_DEFAULT_POOL}) {
        const Wavora::RendererFamily* family = Wavora::GetRendererFamily(renderer);
        ASSERT_NE(family, nullptr);
        ASSERT_NE(family->CreateProjectedGrid, nullptr);
        std::unique_ptr<Wavora::ProjectedGrid> made(family->CreateProjectedGrid(true, nullptr));
        EXPECT_NE(dynamic_cast<ProjectedGridDirectX9*>(made.get()), nullptr);
        EXPECT_TRUE(made->GetBreakingWaves());
    }
}

// --- State -----------------------------------------------------------------------------------

TEST_F(ProjectedGridDirectX9Test, AfterADrawEveryStateIsTheHostsAgain)
{
    MakeScene(Wavora::DIRECT3D9);
    ASSERT_TRUE(MakeGrid(128));
    // A host state far from the defaults and from what the grid sets.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    device->SetRenderState(D3DRS_STENCILWRITEMASK, 0x0F);
    device->SetRenderState(D3DRS_FOGEND, 0x40000000);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x3);
    device->SetRenderState(D3DRS_AMBIENT, 0x00112233);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(5, D3DTSS_TEXCOORDINDEX, 3);
    const WavoraStandIn::D3D9StateSnapshot before = WavoraStandIn::SnapshotD3D9State(device);

    int sky = 0, sea = 0, mixed = 0;
    CountRows(DrawFrame(), sky, sea, mixed);
    EXPECT_GE(sea, static_cast<int>(kSize / 2) - 2);
    const WavoraStandIn::D3D9StateSnapshot after = WavoraStandIn::SnapshotD3D9State(device);
    EXPECT_TRUE(after.renderStates == before.renderStates);
    EXPECT_TRUE(after.samplerStates == before.samplerStates);
    EXPECT_TRUE(after.stageStates == before.stageStates);
    EXPECT_TRUE(after == before);
    EXPECT_EQ(grid->GetStateDepth(), 0u);
}

TEST_F(ProjectedGridDirectX9Test, TheDefaultStateHasItsTableValuesAndLeavesOthersAlone)
{
    MakeScene(Wavora::DIRECT3D9);
    ASSERT_TRUE(MakeGrid(16));
    device->SetRenderState(D3DRS_AMBIENT, 0x00112233);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 3);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    ASSERT_TRUE(grid->SetDefaultState());
    struct Expected {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const float one = 1.0f, sixtyFour = 64.0f;
    DWORD oneBits, sixtyFourBits;
    std::memcpy(&oneBits, &one, 4);
    std::memcpy(&sixtyFourBits, &sixtyFour, 4);
    for (const Expected& e : {Expected{D3DRS_CULLMODE, D3DCULL_CCW}, Expected{D3DRS_STENCILWRITEMASK, 0x00FFFFFF},
                              Expected{D3DRS_FOGEND, oneBits}, Expected{D3DRS_POINTSIZE_MAX, sixtyFourBits},
                              Expected{D3DRS_LIGHTING, TRUE}, Expected{D3DRS_COLORWRITEENABLE, 0xF},
                              Expected{D3DRS_COLORWRITEENABLE3, 0xF}, Expected{D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                              Expected{D3DRS_AMBIENT, 0x00112233}, Expected{D3DRS_STENCILPASS, D3DSTENCILOP_INCR}}) {
        DWORD value = 0;
        device->GetRenderState(e.state, &value);
        EXPECT_EQ(value, e.value) << "render state " << e.state;
    }
    for (DWORD stage = 0; stage < 8; ++stage) {
        DWORD op = 0, arg = 0;
        device->GetTextureStageState(stage, D3DTSS_COLOROP, &op);
        device->GetTextureStageState(stage, D3DTSS_ALPHAARG1, &arg);
        EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_DISABLE));
        EXPECT_EQ(arg, static_cast<DWORD>(D3DTA_DIFFUSE));
    }
    DWORD index = 0, filter = 0;
    device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &index);
    device->GetSamplerState(0, D3DSAMP_MAGFILTER, &filter);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_POINT));
}

DWORD Bits(float f)
{
    DWORD bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

TEST_F(ProjectedGridDirectX9Test, TheDefaultStateSetsEveryRenderAndStageStateOfItsTable)
{
    MakeScene(Wavora::DIRECT3D9);
    ASSERT_TRUE(MakeGrid(16));
    struct Expected {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const std::vector<Expected> table = {
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_LASTPIXEL, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_FOGCOLOR, 0},
        {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
        {D3DRS_FOGSTART, Bits(0.0f)},
        {D3DRS_FOGEND, Bits(1.0f)},
        {D3DRS_FOGDENSITY, Bits(1.0f)},
        {D3DRS_RANGEFOGENABLE, FALSE},
        {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILREF, 0},
        {D3DRS_STENCILMASK, 0xFFFFFFFF},
        {D3DRS_STENCILWRITEMASK, 0x00FFFFFF},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_WRAP0, 0},
        {D3DRS_WRAP1, 0},
        {D3DRS_WRAP2, 0},
        {D3DRS_WRAP3, 0},
        {D3DRS_WRAP4, 0},
        {D3DRS_WRAP5, 0},
        {D3DRS_WRAP6, 0},
        {D3DRS_WRAP7, 0},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_LOCALVIEWER, TRUE},
        {D3DRS_NORMALIZENORMALS, FALSE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
        {D3DRS_CLIPPLANEENABLE, 0},
        {D3DRS_POINTSIZE_MIN, Bits(1.0f)},
        {D3DRS_POINTSPRITEENABLE, FALSE},
        {D3DRS_POINTSCALEENABLE, FALSE},
        {D3DRS_POINTSCALE_A, Bits(1.0f)},
        {D3DRS_POINTSCALE_B, Bits(0.0f)},
        {D3DRS_POINTSCALE_C, Bits(0.0f)},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
        {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
        {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
        {D3DRS_POINTSIZE_MAX, Bits(64.0f)},
        {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_TWEENFACTOR, Bits(0.0f)},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
        {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR},
        {D3DRS_SCISSORTESTENABLE, FALSE},
        {D3DRS_SLOPESCALEDEPTHBIAS, 0},
        {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
        {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
        {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
        {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_COLORWRITEENABLE1, 0xF},
        {D3DRS_COLORWRITEENABLE2, 0xF},
        {D3DRS_COLORWRITEENABLE3, 0xF},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
        {D3DRS_SRGBWRITEENABLE, 0},
        {D3DRS_DEPTHBIAS, 0},
        {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
        {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
    };
    ASSERT_EQ(table.size(), 84u);
    struct ExpectedStage {
        D3DTEXTURESTAGESTATETYPE state;
        DWORD value;
    };
    const std::vector<ExpectedStage> stageTable = {
        {D3DTSS_COLOROP, D3DTOP_DISABLE},        {D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {D3DTSS_COLORARG2, D3DTA_CURRENT},       {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},       {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
        {D3DTSS_BUMPENVMAT00, 0},                {D3DTSS_BUMPENVMAT01, 0},
        {D3DTSS_BUMPENVMAT10, 0},                {D3DTSS_BUMPENVMAT11, 0},
        {D3DTSS_BUMPENVLSCALE, 0},               {D3DTSS_BUMPENVLOFFSET, 0},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
        {D3DTSS_COLORARG0, D3DTA_CURRENT},       {D3DTSS_ALPHAARG0, D3DTA_CURRENT},
        {D3DTSS_RESULTARG, D3DTA_CURRENT},
    };
    // A host that left every one of them somewhere else.
    for (const Expected& e : table) ASSERT_EQ(device->SetRenderState(e.state, ~e.value), D3D_OK) << e.state;
    for (DWORD stage = 0; stage < 8; ++stage)
        for (const ExpectedStage& e : stageTable)
            ASSERT_EQ(device->SetTextureStageState(stage, e.state, ~e.value), D3D_OK) << e.state;
    D3DMATRIX skewed;
    std::memset(&skewed, 0, sizeof(skewed));
    skewed._11 = 2.0f;
    skewed._22 = skewed._33 = skewed._44 = 1.0f;
    skewed._41 = 5.0f;
    device->SetTransform(D3DTS_WORLD, &skewed);

    ASSERT_TRUE(grid->SetDefaultState());
    for (const Expected& e : table) {
        DWORD value = 0;
        ASSERT_EQ(device->GetRenderState(e.state, &value), D3D_OK);
        EXPECT_EQ(value, e.value) << "render state " << e.state;
    }
    for (DWORD stage = 0; stage < 8; ++stage)
        for (const ExpectedStage& e : stageTable) {
            DWORD value = 0;
            ASSERT_EQ(device->GetTextureStageState(stage, e.state, &value), D3D_OK);
            EXPECT_EQ(value, e.value) << "stage " << stage << " state " << e.state;
        }
    D3DMATRIX world;
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &world), D3D_OK);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(world.m[i / 4][i % 4], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(ProjectedGridDirectX9Test, StateBlocksNestAndADestroyedGridLeavesNoneAlive)
{
    MakeScene(Wavora::DIRECT3D9);
    ASSERT_TRUE(MakeGrid(16));
    EXPECT_TRUE(grid->PopState());  // empty stack
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_TRUE(grid->PushState());
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    ASSERT_TRUE(grid->PushState());
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    DWORD cull = 0;
    EXPECT_TRUE(grid->PopState());
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CW));
    EXPECT_TRUE(grid->PopState());
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));

    // Blocks left on the stack die with the grid: a reset (refused while a block lives) succeeds.
    ASSERT_TRUE(grid->PushState());
    ASSERT_TRUE(grid->PushState());
    grid->D3D9DeviceLost();
    DeleteGrid();
    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
    EXPECT_EQ(device->Reset(&params), D3D_OK);
}

// --- Device loss -----------------------------------------------------------------------------

TEST_F(ProjectedGridDirectX9Test, ALostDeviceAndAResetLeaveAGridThatDrawsTheSameFrame)
{
    MakeScene(Wavora::DIRECT3D9);
    ASSERT_TRUE(MakeGrid(256));
    const Image first = DrawFrame();

    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::Lost);
    DrawFrame();  // dropped while lost
    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
    // The effect has not been told: the device refuses the reset.
    EXPECT_NE(device->Reset(&params), D3D_OK);
    grid->D3D9DeviceLost();
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    grid->D3D9DeviceReset();

    const Image second = DrawFrame();
    ASSERT_EQ(first.size(), second.size());
    int differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i) differing += first[i] != second[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
    int sky = 0, sea = 0, mixed = 0;
    CountRows(second, sky, sea, mixed);
    EXPECT_GE(sea, static_cast<int>(kSize / 2) - 2);
}

TEST_F(ProjectedGridDirectX9Test, TheDefaultPoolRendererLeavesDeviceLossToTheHost)
{
    MakeScene(Wavora::DIRECT3D9_DEFAULT_POOL);
    ASSERT_TRUE(MakeGrid(128));
    int sky = 0, sea = 0, mixed = 0;
    CountRows(DrawFrame(), sky, sea, mixed);
    EXPECT_GE(sea, static_cast<int>(kSize / 2) - 2);
    WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
    grid->D3D9DeviceLost();  // does nothing: the grid buffers live in the default pool
    EXPECT_NE(device->Reset(&params), D3D_OK);
    DeleteGrid();
    EXPECT_EQ(device->Reset(&params), D3D_OK);
    // A new grid after the reset draws again.
    ASSERT_TRUE(MakeGrid(128));
    CountRows(DrawFrame(), sky, sea, mixed);
    EXPECT_GE(sea, static_cast<int>(kSize / 2) - 2);
}

// The pool named by a creation call's trace entry ("... pool 1"), or -1.
int TracedPool(const WavoraStandIn::TraceEntry& entry)
{
    const std::string::size_type at = entry.detail.find(" pool ");
    return at == std::string::npos ? -1 : std::atoi(entry.detail.c_str() + at + 6);
}

TEST_F(ProjectedGridDirectX9Test, GridBuffersFollowTheRenderersPoolAndTheNearMeshStaysManaged)
{
    for (Wavora::Renderer renderer : {Wavora::DIRECT3D9, Wavora::DIRECT3D9_DEFAULT_POOL}) {
        const bool defaultPool = renderer == Wavora::DIRECT3D9_DEFAULT_POOL;
        SCOPED_TRACE(defaultPool ? "default pool" : "managed");
        MakeScene(renderer);
        WavoraStandIn::ClearCallTrace();
        ASSERT_TRUE(MakeGrid(128));
        // Two chunks of 128 x 127 float2 vertices and one 16-bit index buffer; the near mesh's
        // float4 vertices and 32-bit indices.
        int chunkBuffers = 0, gridIndexBuffers = 0, meshBuffers = 0;
        for (const WavoraStandIn::TraceEntry& e : WavoraStandIn::CallTrace()) {
            if (e.call == "IDirect3DDevice9::CreateVertexBuffer") {
                const bool chunk = e.detail.find("130048 bytes") == 0;
                (chunk ? chunkBuffers : meshBuffers) += 1;
                EXPECT_EQ(TracedPool(e), static_cast<int>(chunk && defaultPool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED))
                    << e.detail;
            } else if (e.call == "IDirect3DDevice9::CreateIndexBuffer") {
                const bool sixteen = e.detail.find("INDEX16") != std::string::npos;
                (sixteen ? gridIndexBuffers : meshBuffers) += 1;
                EXPECT_EQ(TracedPool(e), static_cast<int>(sixteen && defaultPool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED))
                    << e.detail;
            }
        }
        EXPECT_EQ(chunkBuffers, 2);
        EXPECT_EQ(gridIndexBuffers, 1);
        EXPECT_EQ(meshBuffers, 2);

        // With its effects told of the loss, only the grid's own buffers can hold the reset up:
        // those of the default pool do, the managed ones do not.
        for (ID3DXEffect* fx : {static_cast<ID3DXEffect*>(grid->GetShader()), static_cast<ID3DXEffect*>(grid->GetPatchShader())}) {
            if (fx) {
                ASSERT_EQ(fx->OnLostDevice(), D3D_OK);
            }
        }
        WavoraStandIn::SetD3D9DeviceState(device, WavoraStandIn::D3D9DeviceState::NotReset);
        if (defaultPool) {
            EXPECT_NE(device->Reset(&params), D3D_OK) << "the grid's buffers are not in the default pool";
            DeleteGrid();
            EXPECT_EQ(device->Reset(&params), D3D_OK);
        } else {
            EXPECT_EQ(device->Reset(&params), D3D_OK) << "something of the managed grid is in the default pool";
            grid->D3D9DeviceReset();
            int sky = 0, sea = 0, mixed = 0;
            CountRows(DrawFrame(), sky, sea, mixed);
            EXPECT_GE(sea, static_cast<int>(kSize / 2) - 2);
            DeleteGrid();
        }
        scene.reset();
    }
}

// --- Shader models ---------------------------------------------------------------------------

TEST_F(ProjectedGridDirectX9Test, ADeviceWithPixelShader2DrawsTheSeaWithTheSimpleShader)
{
    WavoraStandIn::D3D9AdapterConfig& adapter = WavoraStandIn::D3D9Adapter();
    const WavoraStandIn::D3D9AdapterConfig saved = adapter;
    std::vector<Image> frames;
    for (DWORD ps : {D3DPS_VERSION(2, 0), D3DPS_VERSION(3, 0)}) {
        SCOPED_TRACE(ps == D3DPS_VERSION(2, 0) ? "ps 2.0" : "ps 3.0");
        adapter.pixelShaderVersion = ps;
        MakeScene(Wavora::DIRECT3D9);
        WavoraTest::LogCapture log;
        const bool made = MakeGrid(128);
        adapter = saved;
        ASSERT_TRUE(made) << log.Text();
        frames.push_back(DrawFrame());
        const Image& image = frames.back();
        int sky = 0, sea = 0, mixed = 0;
        CountRows(image, sky, sea, mixed);
        EXPECT_GE(sky, static_cast<int>(kSize / 2) - 2);
        EXPECT_GE(sea, static_cast<int>(kSize / 2) - 2);
        // Lit water: blue-green, neither black nor the sky colour, darker towards the camera
        // where less of the sky is reflected.
        const std::uint8_t* near = &image[(static_cast<std::size_t>(kSize - 2) * kSize + kSize / 2) * 4];
        const std::uint8_t* far = &image[(static_cast<std::size_t>(kSize / 2 + 4) * kSize + kSize / 2) * 4];
        EXPECT_GT(near[2], near[0]);
        EXPECT_GT(near[0] + near[1] + near[2], 40);
        EXPECT_GT(far[0] + far[1] + far[2], near[0] + near[1] + near[2]);
        EXPECT_FALSE(log.Contains("ailed")) << log.Text();
        DeleteGrid();
        scene.reset();
    }
    // The shader model 2 picture is the simple shader's own: no sky gradient, glint or floor.
    double difference = 0.0;
    int n = 0;
    for (UINT y = kSize / 2 + 2; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const std::size_t i = (static_cast<std::size_t>(y) * kSize + x) * 4 + static_cast<std::size_t>(c);
                difference += std::abs(static_cast<int>(frames[0][i]) - static_cast<int>(frames[1][i]));
            }
    EXPECT_GT(difference / n, 2.0);
}

// --- Parameters ------------------------------------------------------------------------------

TEST_F(ProjectedGridDirectX9Test, FlatPlaneKeepsTheCameraTranslationAndMovesOffACameraAtSeaLevel)
{
    MakeScene(Wavora::DIRECT3D9);
    ASSERT_TRUE(MakeGrid(32));
    ID3DXEffect* fx = static_cast<ID3DXEffect*>(grid->GetShader());
    DrawFrame();
    D3DXVECTOR4 plane;
    ASSERT_EQ(fx->GetVector("plane", &plane), D3D_OK);
    EXPECT_FLOAT_EQ(plane.z, 1.0f);
    EXPECT_FLOAT_EQ(plane.w, 0.0f);
    D3DXMATRIX modelview;
    ASSERT_EQ(fx->GetMatrix("modelview", &modelview), D3D_OK);
    EXPECT_FLOAT_EQ(modelview._42, -10.0f);
    float size = 0.0f;
    ASSERT_EQ(fx->GetFloat("gridSize", &size), D3D_OK);
    EXPECT_FLOAT_EQ(size, 32.0f);

    SetCamera(0.0);
    DrawFrame();
    ASSERT_EQ(fx->GetVector("plane", &plane), D3D_OK);
    EXPECT_FLOAT_EQ(plane.w, -0.01f);
}

TEST_F(ProjectedGridDirectX9Test, EllipsoidPlaneIsTangentBelowTheCameraAndTheReferenceWraps)
{
    MakeScene(Wavora::DIRECT3D9, "", Wavora::ELLIPSOID_Z_UP);
    ASSERT_TRUE(MakeGrid(32));
    const double polar = grid->GetRadii().z;
    ASSERT_GT(polar, 6.0e6);
    // Ten units above the north pole, looking along the horizon.
    const double height = polar + 10.0;
    const double view[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -height, 0, 1};
    scene->environment->SetCameraMatrix(view);
    DrawFrame();
    ID3DXEffect* fx = static_cast<ID3DXEffect*>(grid->GetShader());
    D3DXVECTOR4 plane, reference, radii;
    ASSERT_EQ(fx->GetVector("plane", &plane), D3D_OK);
    EXPECT_NEAR(plane.z, 1.0f, 1e-6f);
    EXPECT_NEAR(plane.w, 10.0f, 0.01f);
    ASSERT_EQ(fx->GetVector("referenceLocation", &reference), D3D_OK);
    EXPECT_NEAR(reference.x, 50000.0f, 0.01f);
    EXPECT_NEAR(reference.z, static_cast<float>(std::fmod(height + 50000.0, 100000.0)), 0.05f);
    EXPECT_EQ(reference.w, 1.0f);
    ASSERT_EQ(fx->GetVector("radii", &radii), D3D_OK);
    EXPECT_NEAR(radii.z, static_cast<float>(polar), 1.0f);
    // Curved worlds draw camera-relative: no translation in the camera matrix.
    D3DXMATRIX modelview;
    ASSERT_EQ(fx->GetMatrix("modelview", &modelview), D3D_OK);
    EXPECT_EQ(modelview._42, 0.0f);
}

TEST_F(ProjectedGridDirectX9Test, ConversionsPadMatricesAndGiveVectorsAUnitW)
{
    const Wavora::Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const D3DXMATRIX* padded = ProjectedGridDirectX9::ToFloatMatrix3(m);
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(padded->m[i / 4][i % 4], expected[i]) << i;
    const D3DXVECTOR4* v = ProjectedGridDirectX9::ToFloatVector3(Wavora::Vector3(1.5, -2, 3));
    EXPECT_EQ(v->x, 1.5f);
    EXPECT_EQ(v->w, 1.0f);
}

// --- Macros ----------------------------------------------------------------------------------

std::vector<std::string> MacroList(const D3DXMACRO* macros)
{
    std::vector<std::string> out;
    for (; macros && macros->Name; ++macros) out.push_back(std::string(macros->Name) + "=" + macros->Definition);
    return out;
}

TEST_F(ProjectedGridDirectX9Test, TheMacroListFollowsTheShaderModelsAndTheOptions)
{
    MakeScene(Wavora::DIRECT3D9, "wake-propeller-backwash = yes\nwake-kelvin-wakes = yes\nmax-circular-waves-dx9 = 8\n");
    WavoraStandIn::D3D9AdapterConfig& adapter = WavoraStandIn::D3D9Adapter();
    const WavoraStandIn::D3D9AdapterConfig saved = adapter;

    struct Case {
        DWORD vs, ps;
        bool hdr, breakers;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), true, true,
         {"DX9=1", "VS30=1", "KELVIN_WAKES=1", "HDR=1", "MAX_KELVIN_WAKES=25", "MAX_CIRCULAR_WAVES=8",
          "MAX_PROP_WASHES=25"}},
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), true, true,
         {"DX9=1", "PS30=1", "VS30=1", "PROPELLER_WASH=1", "KELVIN_WAKES=1", "HDR=1", "BREAKING_WAVES=1",
          "MAX_KELVIN_WAKES=25", "MAX_CIRCULAR_WAVES=8", "MAX_PROP_WASHES=25"}},
        // After a longer list: exactly this call's macros.
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), false, false,
         {"DX9=1", "PS30=1", "VS30=1", "PROPELLER_WASH=1", "KELVIN_WAKES=1", "MAX_KELVIN_WAKES=25",
          "MAX_CIRCULAR_WAVES=8", "MAX_PROP_WASHES=25"}},
    };
    for (const Case& c : cases) {
        adapter.vertexShaderVersion = c.vs;
        adapter.pixelShaderVersion = c.ps;
        EXPECT_EQ(MacroList(Wavora::GetShaderMacrosDX9(device, c.hdr, c.breakers)), c.expected);
    }
    WavoraTest::LogCapture log;
    adapter.vertexShaderVersion = D3DVS_VERSION(2, 0);
    EXPECT_EQ(Wavora::GetShaderMacrosDX9(device, false, false), nullptr);
    EXPECT_TRUE(log.Contains("Vertex Shader Model 3.0 is required and was not detected."));
    // Without vertex shader 3.0 the grid cannot compile its effect.
    ProjectedGridDirectX9 old(false);
    EXPECT_FALSE(old.Initialize(scene->environment, Wavora::GERSTNER, 16));
    EXPECT_EQ(Wavora::GetShaderMacrosDX9(nullptr, false, false), nullptr);
    adapter = saved;
}

} // namespace
