// The Direct3D 11 projected grid on the stand-in device: the effect macros, the grid geometry, the
// pictures it draws (sky above the horizon, sea below, flat and curved worlds, grid, near mesh and
// the host's own patch), and the host's pipeline state found unchanged after the ocean drew.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <d3d11.h>
#include <d3dx11effect.h>
#include <standin/D3D11StandIn.h>
#include <standin/LiveObjects.h>
#include <standin/Log.h>

#include "BreakingWavesParameters.h"
#include "Configuration.h"
#include "DirectX11/DirectX11RendererFamily.h"
#include "DirectX11/ProjectedGridDirectX11.h"
#include "DirectX11/ShaderMacrosDX11.h"
#include "DirectX11HostTestSupport.h"
#include "DirectX11LightingTestSupport.h"
#include "GerstnerWaterModel.h"
#include "LogCapture.h"
#include "Matrix4.h"
#include "Ocean.h"
#include "OceanLightingModel.h"
#include "RendererFamily.h"
#include "TestScene.h"
#include "WakeManager.h"

namespace {

using Wavora::ProjectedGridDirectX11;

constexpr UINT kWidth = 128;
constexpr UINT kHeight = 128;
const float kClear[4] = {1.0f, 0.0f, 1.0f, 1.0f};  // magenta: never a sea colour

// A lighting model for the test's scenes: the base's values uploaded into the Direct3D 11 effect.
using TestLighting = DirectX11Test::EffectLighting;

// A wake manager without wakes whose uploads succeed.
class QuietWakes : public Wavora::WakeManager {
public:
    QuietWakes() : WakeManager(1.0, nullptr) {}
    bool PrepShaders(Wavora::Environment*) override { return true; }
    bool PrepPatchShaders(Wavora::Environment*) override { return true; }
};

using DirectX11Test::Image;

// The device, its swap chain, a depth buffer and a scene whose environment uses them.
class DirectX11GridTest : public ::testing::Test, protected DirectX11Test::Host {
protected:
    void SetUp() override
    {
        DirectX11Test::SkipWithoutDirect3D11();
        if (IsSkipped() || HasFatalFailure()) return;
        CreateDevice(D3D_FEATURE_LEVEL_11_0);
    }

    void TearDown() override
    {
        grid.reset();
        scene.reset();
        ReleaseDevice();
    }

    void CreateDevice(D3D_FEATURE_LEVEL level)
    {
        const std::string failure = CreateHost(kWidth, kHeight, level);
        ASSERT_TRUE(failure.empty()) << failure;
    }

    void ReleaseDevice() { ReleaseHost(); }

    // The host's frame: its targets, a full-window viewport, cleared to magenta.
    void BeginFrame() { BindAndClear(kClear); }

    // A scene on coordinates, a camera height above the sea looking along north, pitched down by
    // pitch radians, with a Direct3D projection (depth 0 to 1) of a 60 degree field of view.
    void MakeScene(Wavora::CoordinateSystem coordinates, const std::string& config, double height, double pitch)
    {
        WavoraTest::TestScene::Options options;
        options.coordinates = coordinates;
        options.renderer = Wavora::DIRECT3D11;
        options.device = device;
        options.config = config;
        options.stagedCopies = {"flat-fft.fx", "flat-fft-patch.fx", "flat-gerstner.fx", "ellipsoid-fft.fx",
                                "ellipsoid-fft-patch.fx", "ellipsoid-gerstner.fx"};
        scene.reset(new WavoraTest::TestScene(options));
        ASSERT_EQ(0, scene->initializeResult);
        // The sun high behind the camera (no glint in view) and a bluish sky light.
        scene->environment->SetDirectionalLight(Wavora::Vector3(0, -0.8, 0.6), Wavora::Vector3(1, 1, 0.95));
        scene->environment->SetAmbientLight(Wavora::Vector3(0.45, 0.5, 0.55));

        // View rows (points as row vectors): east becomes eye x, up eye y and north eye -z, the
        // whole turned down about the eye x axis. Flat worlds: east x, north y, up z. The curved
        // world (z the polar axis): the camera above the equator on the x axis, east y, north z.
        const double c = std::cos(pitch), s = std::sin(pitch);
        curved = coordinates < Wavora::FLAT_Z_UP;
        const double radius = 6378137.0;
        cameraUp = curved ? radius + height : height;
        const int eastAxis = curved ? 1 : 0, northAxis = curved ? 2 : 1, upAxis = curved ? 0 : 2;
        double view[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        const double eastRow[3] = {1, 0, 0}, northRow[3] = {0, s, -c}, upRow[3] = {0, c, s};
        for (int j = 0; j < 3; ++j) {
            view[eastAxis * 4 + j] = eastRow[j];
            view[northAxis * 4 + j] = northRow[j];
            view[upAxis * 4 + j] = upRow[j];
            view[12 + j] = -cameraUp * upRow[j];
        }
        const double zn = 1.0, zf = 30000.0, f = 1.0 / std::tan(0.5 * 1.0471975511965976);
        const double projection[16] = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
        scene->environment->SetCameraMatrix(view);
        scene->environment->SetProjectionMatrix(projection);
        // The horizon's row: a point far along the level view direction, projected. On the
        // curved world of the Earth's size the dip at these heights is far below a pixel.
        const double eyeY = 1e6 * s, eyeZ = -1e6 * c;  // the far level point (0, 1e6, cameraUp) in eye space
        const double clipY = f * eyeY, clipW = -eyeZ;
        horizonRow = (1.0 - clipY / clipW) * 0.5 * kHeight;
    }

    // A grid of the scene's kind with the test's components; false when Initialize fails.
    bool MakeGrid(Wavora::WaterModelType type, int resolution, bool withWakes = true, bool breakingWaves = false)
    {
        grid.reset(new ProjectedGridDirectX11(breakingWaves));
        if (!grid->Initialize(scene->environment, type, resolution)) return false;
        // A calm sea: the API-neutral Gerstner model uploads nothing, so the effects' waves stay
        // at rest (an FFT model without its transforms would refuse the frame).
        grid->SetWaterModel(new Wavora::GerstnerWaterModel(scene->environment));
        lighting = new TestLighting(scene->environment);
        lighting->Initialize(grid->GetShader(), grid->GetPatchShader());
        grid->SetLightingModel(lighting);
        if (withWakes) grid->SetWakeManager(&wakes);
        return true;
    }

    // What the Ocean does around its drawing.
    void DrawOcean(bool depthWrite = true)
    {
        ASSERT_TRUE(grid->PushState());
        ASSERT_TRUE(grid->SetDefaultState());
        grid->Draw(0.0, depthWrite, true);
        ASSERT_TRUE(grid->PopState());
    }

    // Sky above the horizon row, sea (drawn, bluish) below it; margin rows around the horizon
    // are left out.
    void ExpectSkyAndSea(const Image& image, const std::string& label)
    {
        const int horizon = static_cast<int>(std::lround(horizonRow));
        ASSERT_GT(horizon, 4);
        ASSERT_LT(horizon, static_cast<int>(kHeight) - 4);
        int sky = 0, seaRows = 0;
        for (UINT y = 0; y + 2 < static_cast<UINT>(horizon); ++y)
            for (UINT x = 0; x < kWidth; ++x) sky += image.IsClear(x, y) ? 0 : 1;
        EXPECT_EQ(0, sky) << label << ": sky pixels drawn over";
        for (UINT y = static_cast<UINT>(horizon) + 3; y < kHeight; ++y) {
            int sea = 0;
            for (UINT x = 0; x < kWidth; ++x) {
                const auto p = image.At(x, y);
                // Drawn, lit and blue-green rather than red.
                if (!image.IsClear(x, y) && p[0] + p[1] + p[2] > 40 && p[2] > p[0]) ++sea;
            }
            if (sea == static_cast<int>(kWidth)) ++seaRows;
        }
        EXPECT_EQ(static_cast<int>(kHeight) - horizon - 3, seaRows) << label << ": rows below the horizon not all sea";
        // The first row drawn lies within two pixels of the computed horizon.
        int firstSeaRow = -1;
        for (UINT y = 0; y < kHeight && firstSeaRow < 0; ++y)
            if (!image.IsClear(kWidth / 2, y)) firstSeaRow = static_cast<int>(y);
        EXPECT_NEAR(horizonRow, firstSeaRow, 2.0) << label;
    }

    std::unique_ptr<WavoraTest::TestScene> scene;
    std::unique_ptr<ProjectedGridDirectX11> grid;
    TestLighting* lighting = nullptr;  // owned by the grid
    QuietWakes wakes;
    bool curved = false;
    double cameraUp = 0.0;
    double horizonRow = 0.0;
};

// --- Macros -------------------------------------------------------------------------------------

std::vector<std::string> MacroList(const D3D10_SHADER_MACRO* macros)
{
    std::vector<std::string> out;
    for (; macros->Name; ++macros) out.push_back(std::string(macros->Name) + "=" + macros->Definition);
    return out;
}

TEST_F(DirectX11GridTest, MacrosFollowTheFeatureLevelTheSettingsAndTheFlags)
{
    MakeScene(Wavora::FLAT_Z_UP, "max-wake-waves-dx11 = 10\n", 10.0, 0.0);
    using List = std::vector<std::string>;
    EXPECT_EQ((List{"DX11=1", "PS30=1", "MAX_KELVIN_WAKES=10", "MAX_CIRCULAR_WAVES=25", "MAX_PROP_WASHES=25"}),
              MacroList(Wavora::GetShaderMacrosDX11(device, false, false)));
    EXPECT_EQ((List{"DX11=1", "PS30=1", "MAX_KELVIN_WAKES=10", "MAX_CIRCULAR_WAVES=25", "MAX_PROP_WASHES=25",
                    "HDR=1", "BREAKING_WAVES=1"}),
              MacroList(Wavora::GetShaderMacrosDX11(device, true, true)));
    // A shorter list after a longer one ends after its own last entry.
    EXPECT_EQ(5u, MacroList(Wavora::GetShaderMacrosDX11(device, false, false)).size());

    scene.reset();
    MakeScene(Wavora::FLAT_Z_UP, "wake-propeller-backwash = yes\nwake-kelvin-wakes = yes\n", 10.0, 0.0);
    EXPECT_EQ((List{"DX11=1", "PS30=1", "MAX_KELVIN_WAKES=25", "MAX_CIRCULAR_WAVES=25", "MAX_PROP_WASHES=25",
                    "PROPELLER_WASH=1", "KELVIN_WAKES=1", "HDR=1"}),
              MacroList(Wavora::GetShaderMacrosDX11(device, true, false)));

    struct Level {
        D3D_FEATURE_LEVEL level;
        const char* macro;
    };
    for (const Level& l : {Level{D3D_FEATURE_LEVEL_9_3, "DX10LEVEL9=1"}, Level{D3D_FEATURE_LEVEL_10_0, "DX10=1"},
                           Level{D3D_FEATURE_LEVEL_10_1, "DX10=1"}, Level{D3D_FEATURE_LEVEL_11_1, "DX11=1"}}) {
        scene.reset();
        ReleaseDevice();
        CreateDevice(l.level);
        EXPECT_EQ(l.macro, MacroList(Wavora::GetShaderMacrosDX11(device, false, false)).at(0));
    }
}

// --- Geometry and initialisation ------------------------------------------------------------------

TEST_F(DirectX11GridTest, GridAndMeshBuffersHoldTheStripsAndThePoints)
{
    MakeScene(Wavora::FLAT_Z_UP, "mesh-grid-resolution = 3\nmesh-size = 8\n", 10.0, 0.0);
    ASSERT_TRUE(MakeGrid(Wavora::FFT_PHILLIPS, 2));
    auto words = [](ID3D11Buffer* buffer) {
        const std::vector<std::uint8_t> bytes = WavoraStandIn::ReadBufferBytes(buffer);
        std::vector<std::uint32_t> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    };
    auto floats = [](ID3D11Buffer* buffer) {
        const std::vector<std::uint8_t> bytes = WavoraStandIn::ReadBufferBytes(buffer);
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    };
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 2, 1, 3, 3}), words(grid->GetGridIndexBuffer()));
    EXPECT_EQ((std::vector<float>{-1, -1, -1, 1, 1, -1, 1, 1}), floats(grid->GetGridVertexBuffer()));
    // Near mesh, 3 rings of 3 spokes: ring radii 0, 1 and 8 (t cubed times the size), flat.
    const std::vector<float> mesh = floats(grid->GetMeshVertexBuffer());
    ASSERT_EQ(36u, mesh.size());
    for (int ring = 0; ring < 3; ++ring)
        for (int spoke = 0; spoke < 3; ++spoke) {
            const float* v = &mesh[static_cast<std::size_t>((ring * 3 + spoke) * 4)];
            const float r = ring == 0 ? 0.0f : ring == 1 ? 1.0f : 8.0f;
            EXPECT_NEAR(r, std::hypot(v[0], v[1]), 1e-5f);
            EXPECT_EQ(0.0f, v[2]);
            EXPECT_EQ(1.0f, v[3]);
        }
    EXPECT_EQ(16u, grid->GetMeshIndexCount());
    EXPECT_NE(nullptr, grid->GetShader());
    EXPECT_NE(nullptr, grid->GetPatchShader());
}

TEST_F(DirectX11GridTest, CurvedMeshDropsWithTheSurfaceAndStatesFollowTheSettings)
{
    MakeScene(Wavora::ELLIPSOID_Z_UP, "mesh-grid-resolution = 3\nmesh-size = 100000\ngrid-double-sided = yes\n"
                                      "alpha-mask = yes\n", 10.0, 0.0);
    ASSERT_TRUE(MakeGrid(Wavora::GERSTNER, 4));
    const std::vector<std::uint8_t> bytes = WavoraStandIn::ReadBufferBytes(grid->GetMeshVertexBuffer());
    std::vector<float> mesh(bytes.size() / 4);
    std::memcpy(mesh.data(), bytes.data(), bytes.size());
    // The outer ring lies 100 km out: the Earth's surface there is sqrt(R^2 + r^2) - R lower.
    const double R = 6378137.0, r = 100000.0;
    EXPECT_NEAR(-(std::sqrt(R * R + r * r) - R), mesh[(2 * 3 + 1) * 4 + 2], 2.0);
    D3D11_RASTERIZER_DESC raster{};
    grid->GetSolidRasterizerState()->GetDesc(&raster);
    EXPECT_EQ(D3D11_CULL_NONE, raster.CullMode);
    EXPECT_FALSE(raster.FrontCounterClockwise);
    grid->GetSolidRasterizerStateCCW()->GetDesc(&raster);
    EXPECT_TRUE(raster.FrontCounterClockwise);
    D3D11_BLEND_DESC blend{};
    grid->GetBlendState()->GetDesc(&blend);
    EXPECT_EQ(7, blend.RenderTarget[0].RenderTargetWriteMask);
    // A Gerstner sea has no patch effect: the patch shader cannot be bound.
    EXPECT_EQ(nullptr, grid->GetPatchShader());
    EXPECT_FALSE(grid->SetPatchShader(0.0, 12, 0, false, nullptr, true));
}

TEST_F(DirectX11GridTest, EffectFailuresAreLoggedAndFailTheGrid)
{
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.0);
    {
        // A broken effect: the compiler's text follows the grid's message.
        std::ofstream(scene->dir.Path() + "/flat-gerstner.fx") << "#error the sea is out\n";
        WavoraTest::LogCapture log;
        grid.reset(new ProjectedGridDirectX11(false));
        EXPECT_FALSE(grid->Initialize(scene->environment, Wavora::GERSTNER, 8));
        const std::vector<std::string> messages = WavoraTest::Messages(log);
        ASSERT_TRUE(WavoraTest::InOrder(messages, {"Failed to compile DX11 grid shader:"})) << log.Text();
        EXPECT_TRUE(log.Contains("the sea is out")) << log.Text();
    }
    {
        std::remove((scene->dir.Path() + "/flat-gerstner.fx").c_str());
        WavoraTest::LogCapture log;
        grid.reset(new ProjectedGridDirectX11(false));
        EXPECT_FALSE(grid->Initialize(scene->environment, Wavora::GERSTNER, 8));
        EXPECT_TRUE(log.Contains("Failed to load DX11 grid shader.")) << log.Text();
    }
    {
        // An effect without the technique.
        std::ofstream(scene->dir.Path() + "/flat-gerstner.fx") << "float4x4 modelview;\n";
        WavoraTest::LogCapture log;
        grid.reset(new ProjectedGridDirectX11(false));
        EXPECT_FALSE(grid->Initialize(scene->environment, Wavora::GERSTNER, 8));
        EXPECT_FALSE(log.Text().empty());
    }
}

TEST_F(DirectX11GridTest, OversizedGridsAndMeshesAreRefusedBeforeAnyBufferIsFilled)
{
    // Sides whose vertex counts would wrap the 32-bit sizes (65537 * 65537 wraps to 131073).
    MakeScene(Wavora::FLAT_Z_UP, "mesh-grid-resolution = 65537\n", 10.0, 0.0);
    {
        WavoraTest::LogCapture log;
        grid.reset(new ProjectedGridDirectX11(false));
        EXPECT_FALSE(grid->Initialize(scene->environment, Wavora::GERSTNER, 8));
        EXPECT_TRUE(log.Contains("Mesh resolution out of range for the DX11 projected grid.")) << log.Text();
    }
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.0);
    {
        WavoraTest::LogCapture log;
        grid.reset(new ProjectedGridDirectX11(false));
        EXPECT_FALSE(grid->Initialize(scene->environment, Wavora::GERSTNER, 65537));
        EXPECT_TRUE(log.Contains("Grid resolution out of range for the DX11 projected grid.")) << log.Text();
    }
}

TEST_F(DirectX11GridTest, BreakingWavesStayOnOnlyWithTheirVariables)
{
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.0);
    grid.reset(new ProjectedGridDirectX11(true));
    ASSERT_TRUE(grid->Initialize(scene->environment, Wavora::GERSTNER, 8));
    EXPECT_TRUE(grid->GetBreakingWaves());
    // The same effect without the breakers' variables switches them off.
    std::string text;
    {
        std::ifstream in(std::string(WAVORA_RESOURCES_DIR) + "flat-gerstner.fx");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string::size_type at = text.find("float kexp;");
    ASSERT_NE(std::string::npos, at);
    text.replace(at, 11, "float kexq;");
    std::ofstream(scene->dir.Path() + "/flat-gerstner.fx") << text;
    grid.reset(new ProjectedGridDirectX11(true));
    const bool initialized = grid->Initialize(scene->environment, Wavora::GERSTNER, 8);
    if (initialized) {
        EXPECT_FALSE(grid->GetBreakingWaves());
    }
}

// --- Uploads ----------------------------------------------------------------------------------

std::array<float, 4> VectorOf(ID3DX11Effect* effect, const char* name)
{
    std::array<float, 4> v{-1, -1, -1, -1};
    effect->GetVariableByName(name)->AsVector()->GetFloatVector(v.data());
    return v;
}

float ScalarOf(ID3DX11Effect* effect, const char* name)
{
    float f = -1;
    effect->GetVariableByName(name)->AsScalar()->GetFloat(&f);
    return f;
}

TEST_F(DirectX11GridTest, SeaPlaneAndCurvedFrameFollowTheCamera)
{
    struct Case {
        const char* label;
        Wavora::CoordinateSystem coordinates;
        Wavora::Vector3 camera;
        bool aboveWater;
        std::array<float, 4> plane;  // NaN: not checked
        float referenceX;            // NaN: not checked
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        // A camera lying in the sea plane is nudged off it; one unit above is not.
        {"flat y-up at sea level", Wavora::FLAT_Y_UP, Wavora::Vector3(5, 0, 7), true, {0, 1, 0, -0.01f}, nan},
        {"flat y-up above", Wavora::FLAT_Y_UP, Wavora::Vector3(5, 1, 7), true, {0, 1, 0, 0}, nan},
        {"flat z-up at sea level", Wavora::FLAT_Z_UP, Wavora::Vector3(5, 7, 0), true, {0, 0, 1, -0.01f}, nan},
        // Inside the Earth: the tangent plane's distance is negative; the reference location
        // wraps at 100 km with an offset of 50 km.
        {"ellipsoid inside", Wavora::ELLIPSOID_Z_UP, Wavora::Vector3(123456, 0, 0), false,
         {1, 0, 0, -(6378137.0f - 123456.0f)}, 73456.0f},
        {"ellipsoid above", Wavora::ELLIPSOID_Z_UP, Wavora::Vector3(6378137.0 + 20.0, 0, 0), true,
         {1, 0, 0, 20}, 28157.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        scene.reset();
        grid.reset();
        MakeScene(c.coordinates, "", 10.0, 0.0);
        const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -c.camera.x, -c.camera.y, -c.camera.z, 1};
        scene->environment->SetCameraMatrix(view);
        ASSERT_TRUE(MakeGrid(Wavora::FFT_PHILLIPS, 8));
        ASSERT_TRUE(grid->SetShaderConstants(c.aboveWater));
        ID3DX11Effect* effect = static_cast<ID3DX11Effect*>(grid->GetShader());
        const std::array<float, 4> plane = VectorOf(effect, "plane");
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.plane[static_cast<std::size_t>(i)], plane[static_cast<std::size_t>(i)], 1e-5f);
        EXPECT_NEAR(c.plane[3], plane[3], std::fabs(c.plane[3]) * 1e-6f + 1e-4f);
        const bool curvedWorld = c.coordinates < Wavora::FLAT_Z_UP;
        if (curvedWorld) {
            EXPECT_NEAR(c.referenceX, VectorOf(effect, "referenceLocation")[0], 0.01f);
            EXPECT_NEAR(6378137.0f, VectorOf(effect, "radii")[0], 1.0f);
        } else {
            // Flat worlds leave the curved world's frame alone (the effect's initial zeros).
            EXPECT_EQ(0.0f, VectorOf(effect, "radii")[0]);
            EXPECT_EQ(0.0f, VectorOf(effect, "referenceLocation")[0]);
        }
        if (!c.aboveWater) {
            EXPECT_EQ(ScalarOf(effect, "fogDensity"), ScalarOf(effect, "fogDensityBelow"));
        }
        bool hasHeightMap = true;
        effect->GetVariableByName("hasHeightMap")->AsScalar()->GetBool(&hasHeightMap);
        EXPECT_FALSE(hasHeightMap);
        EXPECT_EQ(8.0f, ScalarOf(effect, "gridSize"));
        // The patch effect also gets the model matrix.
        const Wavora::Matrix4 model(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1);
        ASSERT_TRUE(grid->SetPatchShader(0.0, 12, 0, false, &model, c.aboveWater));
        float uploaded[16] = {};
        static_cast<ID3DX11Effect*>(grid->GetPatchShader())->GetVariableByName("modelMatrix")->AsMatrix()->GetMatrix(uploaded);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<float>(model.m[i]), uploaded[i]) << i;
    }
}

std::array<float, 16> MatrixOf(ID3DX11Effect* effect, const char* name)
{
    std::array<float, 16> m;
    m.fill(-1.0f);
    effect->GetVariableByName(name)->AsMatrix()->GetMatrix(m.data());
    return m;
}

// A boolean effect variable, through whichever boolean type the interface's getter takes.
template <class Variable, class Boolean>
bool ReadBool(Variable* variable, HRESULT (STDMETHODCALLTYPE Variable::*get)(Boolean*))
{
    Boolean value{};
    (variable->*get)(&value);
    return value != Boolean{};
}

bool BoolOf(ID3DX11Effect* effect, const char* name)
{
    ID3DX11EffectScalarVariable* variable = effect->GetVariableByName(name)->AsScalar();
    return ReadBool(variable, &ID3DX11EffectScalarVariable::GetBool);
}

ID3D11ShaderResourceView* ResourceOf(ID3DX11Effect* effect, const char* name)
{
    ID3D11ShaderResourceView* view = nullptr;
    effect->GetVariableByName(name)->AsShaderResource()->GetResource(&view);
    if (view) view->Release();  // the effect keeps its own reference
    return view;
}

TEST_F(DirectX11GridTest, TheHostsHeightMapAndBreakersReachBothEffectsAndShowTheFloor)
{
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.15);
    ASSERT_TRUE(MakeGrid(Wavora::FFT_PHILLIPS, 128, true, true));
    ASSERT_TRUE(grid->GetBreakingWaves());
    BeginFrame();
    DrawOcean();
    const Image deep = Present();

    // A sea floor one metre below the sea everywhere in view: world x and y to the middle of the map.
    const UINT side = 4;
    std::vector<float> heights(side * side, -1.0f);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = side;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R32_FLOAT;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA data{heights.data(), side * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, &data, &texture));
    ID3D11ShaderResourceView* heightMap = nullptr;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, &heightMap));
    texture->Release();
    const Wavora::Matrix4 toMap(1e-4, 0, 0, 0, 0, 1e-4, 0, 0, 0, 0, 1, 0, 0.5, 0.5, 0, 1);
    scene->environment->SetHeightMap(heightMap, toMap);

    // Breakers with a value of their own in every field.
    Wavora::BreakingWavesParameters breakers;
    breakers.steepness = 0.6f;
    breakers.wavelength = 37.0f;
    breakers.wavelengthVariance = 3.5f;
    breakers.direction = Wavora::Vector3(0.6, 0.8, 0.0);
    breakers.amplitude = 1.25f;
    breakers.surgeDepth = 4.5f;
    breakers.steepnessVariance = 0.3f;
    breakers.ComputeDerivedValues();
    scene->environment->SetBreakingWavesParameters(breakers);

    WavoraStandIn::ScopedLogCapture deviceLog;
    BeginFrame();
    DrawOcean();
    const Image shallow = Present();
    shallow.Write("dx11-grid-shallow-floor");
    EXPECT_EQ("", deviceLog.Text());
    const Wavora::Matrix4 model(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 0, 1);
    ASSERT_TRUE(grid->SetPatchShader(0.0, 16, 0, false, &model, true));

    for (ID3DX11Effect* effect : {static_cast<ID3DX11Effect*>(grid->GetShader()),
                                  static_cast<ID3DX11Effect*>(grid->GetPatchShader())}) {
        SCOPED_TRACE(effect == grid->GetShader() ? "grid effect" : "patch effect");
        EXPECT_EQ(heightMap, ResourceOf(effect, "heightMap"));
        EXPECT_TRUE(BoolOf(effect, "hasHeightMap"));
        const std::array<float, 16> matrix = MatrixOf(effect, "heightMapMatrix");
        for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<float>(toMap.m[i]), matrix[static_cast<std::size_t>(i)]) << i;
        struct Scalar {
            const char* name;
            float value;
        };
        for (const Scalar& v : {Scalar{"kexp", breakers.kexp}, Scalar{"breakerWavelength", breakers.wavelength},
                                Scalar{"breakerWavelengthVariance", breakers.wavelengthVariance},
                                Scalar{"breakerAmplitude", breakers.amplitude},
                                Scalar{"breakerPhaseConstant", breakers.phaseConstant},
                                Scalar{"surgeDepth", breakers.surgeDepth},
                                Scalar{"steepnessVariance", breakers.steepnessVariance}})
            EXPECT_EQ(v.value, ScalarOf(effect, v.name)) << v.name;
        const std::array<float, 4> direction = VectorOf(effect, "breakerDirection");
        EXPECT_EQ(0.6f, direction[0]);
        EXPECT_EQ(0.8f, direction[1]);
        EXPECT_EQ(0.0f, direction[2]);
    }
    EXPECT_TRUE(grid->UnsetPatchShader());

    // The floor a metre down shows through the water: the sea looks different from the deep one.
    const int horizon = static_cast<int>(std::lround(horizonRow));
    // (The breakers lift the near edge: the bottom rows are left out.)
    EXPECT_EQ(0u, shallow.ClearPixels(static_cast<UINT>(horizon) + 8, kHeight * 7 / 8));
    EXPECT_GT(shallow.Difference(deep, static_cast<UINT>(horizon) + 8, kHeight * 7 / 8), 8.0)
        << "the host's height map does not reach the sea";

    // Taking the map away switches it off again.
    scene->environment->SetHeightMap(nullptr, Wavora::Matrix4());
    BeginFrame();
    DrawOcean();
    Present();
    EXPECT_FALSE(BoolOf(static_cast<ID3DX11Effect*>(grid->GetShader()), "hasHeightMap"));
    heightMap->Release();
}

// --- Pictures -------------------------------------------------------------------------------------

struct SeaCase {
    const char* label;
    Wavora::CoordinateSystem coordinates;
    Wavora::WaterModelType type;
};

class DirectX11GridPictureTest : public DirectX11GridTest, public ::testing::WithParamInterface<SeaCase> {};

TEST_P(DirectX11GridPictureTest, SkyAboveTheHorizonSeaBelow)
{
    const SeaCase& c = GetParam();
    MakeScene(c.coordinates, "", 10.0, 0.15);
    ASSERT_TRUE(MakeGrid(c.type, 128));
    WavoraStandIn::ScopedLogCapture deviceLog;
    BeginFrame();
    DrawOcean();
    const Image image = Present();
    image.Write(std::string("dx11-grid-") + c.label);
    EXPECT_EQ("", deviceLog.Text());
    EXPECT_EQ(1, lighting->uploads);
    ExpectSkyAndSea(image, c.label);
}

INSTANTIATE_TEST_SUITE_P(Seas, DirectX11GridPictureTest,
                         ::testing::Values(SeaCase{"flat-gerstner", Wavora::FLAT_Z_UP, Wavora::GERSTNER},
                                           SeaCase{"flat-fft", Wavora::FLAT_Z_UP, Wavora::FFT_PHILLIPS},
                                           SeaCase{"ellipsoid-gerstner", Wavora::ELLIPSOID_Z_UP, Wavora::GERSTNER},
                                           SeaCase{"ellipsoid-fft", Wavora::ELLIPSOID_Z_UP,
                                                   Wavora::FFT_PHILLIPS}),
                         [](const ::testing::TestParamInfo<SeaCase>& param) {
                             std::string name = param.param.label;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST_F(DirectX11GridTest, WithoutAComponentNothingIsDrawn)
{
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.15);
    ASSERT_TRUE(MakeGrid(Wavora::GERSTNER, 64, false));
    BeginFrame();
    DrawOcean();
    const Image image = Present();
    for (UINT y = 0; y < kHeight; y += 5)
        for (UINT x = 0; x < kWidth; x += 5) ASSERT_TRUE(image.IsClear(x, y)) << x << ", " << y;
    EXPECT_EQ(0, lighting->uploads);
}

TEST_F(DirectX11GridTest, NearMeshDrawsTheSeaThroughThePatchEffect)
{
    MakeScene(Wavora::FLAT_Z_UP, "use-mesh = yes\nmesh-switch-altitude = 1000\nmesh-grid-resolution = 64\n", 10.0,
              0.15);
    ASSERT_TRUE(MakeGrid(Wavora::FFT_PHILLIPS, 64));
    BeginFrame();
    DrawOcean();
    const Image image = Present();
    image.Write("dx11-near-mesh");
    // The mesh reaches "mesh-size" (50 km): the sea below the horizon, the sky above.
    ExpectSkyAndSea(image, "near mesh");
    EXPECT_NE(nullptr, grid->GetPatchInputLayout());
}

TEST_F(DirectX11GridTest, NearMeshOfAGerstnerSeaIsNotDrawnWithoutItsEffect)
{
    MakeScene(Wavora::FLAT_Z_UP, "use-mesh = yes\nmesh-switch-altitude = 1000\nmesh-grid-resolution = 16\n", 10.0,
              0.15);
    ASSERT_TRUE(MakeGrid(Wavora::GERSTNER, 64));
    BeginFrame();
    // Shaders of the host's own still bound from an earlier draw must not draw the mesh.
    ASSERT_TRUE(grid->PushState());
    grid->Draw(0.0, true, true);
    ASSERT_TRUE(grid->PopState());
    const Image image = Present();
    for (UINT y = 0; y < kHeight; y += 3)
        for (UINT x = 0; x < kWidth; x += 3) ASSERT_TRUE(image.IsClear(x, y)) << x << ", " << y;
}

TEST_F(DirectX11GridTest, PatchShaderShadesTheHostsGeometry)
{
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.15);
    ASSERT_TRUE(MakeGrid(Wavora::FFT_PHILLIPS, 32));
    // The host's patch: a quad on the sea ahead of the camera, 20 km wide and 10 km deep, in
    // world coordinates, with a fourth float per vertex the patch effect does not read.
    const float vertices[] = {-10000, 1, 0, 7, 10000, 1, 0, 7, -10000, 10000, 0, 7, 10000, 10000, 0, 7};
    const std::uint32_t indices[] = {0, 2, 1, 1, 2, 3};
    D3D11_BUFFER_DESC vbDesc{sizeof(vertices), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_BUFFER_DESC ibDesc{sizeof(indices), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vbData{vertices, 0, 0}, ibData{indices, 0, 0};
    ID3D11Buffer* vb = nullptr;
    ID3D11Buffer* ib = nullptr;
    ASSERT_EQ(S_OK, device->CreateBuffer(&vbDesc, &vbData, &vb));
    ASSERT_EQ(S_OK, device->CreateBuffer(&ibDesc, &ibData, &ib));

    BeginFrame();
    const WavoraStandIn::D3D11StateSnapshot before = WavoraStandIn::CaptureState(context);
    ID3D11InputLayout* layout = nullptr;
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(grid->PushState());
        const Wavora::Matrix4 identity;
        ASSERT_TRUE(grid->SetPatchShader(0.0, 16, 0, false, &identity, true));
        // The same stride keeps the same layout.
        if (frame == 0) layout = grid->GetPatchInputLayout();
        EXPECT_EQ(layout, grid->GetPatchInputLayout());
        const UINT stride = 16, offset = 0;
        context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->IASetIndexBuffer(ib, DXGI_FORMAT_R32_UINT, 0);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->DrawIndexed(6, 0, 0);
        ASSERT_TRUE(grid->UnsetPatchShader());
        ASSERT_TRUE(grid->PopState());
    }
    const WavoraStandIn::D3D11StateSnapshot after = WavoraStandIn::CaptureState(context);
    EXPECT_EQ(before, after) << before.Difference(after);
    const Image image = Present();
    image.Write("dx11-patch");
    vb->Release();
    ib->Release();
    // The patch begins one unit ahead and reaches 10 km: sea from the horizon's neighbourhood
    // down to the bottom of the picture, sky above.
    ExpectSkyAndSea(image, "patch");
}

// --- The host's state ---------------------------------------------------------------------------

TEST_F(DirectX11GridTest, HostStateIsTheSameAfterTheOceanDrew)
{
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.15);
    ASSERT_TRUE(MakeGrid(Wavora::FFT_PHILLIPS, 64));
    BeginFrame();
    DrawOcean();  // whatever the ocean makes on its first frame exists before the host's objects
    const std::size_t liveAtStart = WavoraStandIn::LiveObjectCount();

    // A busy host: states with odd values, buffers and views in high slots, scissors and two
    // viewports, a geometry shader's resources, a stencil reference, blend factor and mask.
    std::vector<IUnknown*> owned;
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_SOLID;
    rd.CullMode = D3D11_CULL_FRONT;
    rd.ScissorEnable = TRUE;
    ID3D11RasterizerState* raster = nullptr;
    ASSERT_EQ(S_OK, device->CreateRasterizerState(&rd, &raster));
    owned.push_back(raster);
    D3D11_BLEND_DESC bd{};
    bd.RenderTarget[0].BlendEnable = TRUE;
    bd.RenderTarget[0].SrcBlend = D3D11_BLEND_BLEND_FACTOR;
    bd.RenderTarget[0].DestBlend = D3D11_BLEND_ZERO;
    bd.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    bd.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    bd.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    bd.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    bd.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    ID3D11BlendState* blend = nullptr;
    ASSERT_EQ(S_OK, device->CreateBlendState(&bd, &blend));
    owned.push_back(blend);
    D3D11_DEPTH_STENCIL_DESC dd{};
    dd.DepthEnable = TRUE;
    dd.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    dd.DepthFunc = D3D11_COMPARISON_GREATER;
    dd.StencilEnable = TRUE;
    dd.StencilReadMask = dd.StencilWriteMask = 0xFF;
    dd.FrontFace = dd.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_REPLACE,
                                  D3D11_COMPARISON_ALWAYS};
    ID3D11DepthStencilState* depthState = nullptr;
    ASSERT_EQ(S_OK, device->CreateDepthStencilState(&dd, &depthState));
    owned.push_back(depthState);
    D3D11_BUFFER_DESC cbDesc{256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer* constants = nullptr;
    ASSERT_EQ(S_OK, device->CreateBuffer(&cbDesc, nullptr, &constants));
    owned.push_back(constants);
    D3D11_BUFFER_DESC vbDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* vertices = nullptr;
    ASSERT_EQ(S_OK, device->CreateBuffer(&vbDesc, nullptr, &vertices));
    owned.push_back(vertices);
    D3D11_BUFFER_DESC ibDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* indices = nullptr;
    ASSERT_EQ(S_OK, device->CreateBuffer(&ibDesc, nullptr, &indices));
    owned.push_back(indices);
    D3D11_SAMPLER_DESC sd{};
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sd.MaxLOD = D3D11_FLOAT32_MAX;
    sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(S_OK, device->CreateSamplerState(&sd, &sampler));
    owned.push_back(sampler);
    D3D11_TEXTURE2D_DESC td{};
    td.Width = td.Height = 4;
    td.MipLevels = td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&td, nullptr, &texture));
    owned.push_back(texture);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, &view));
    owned.push_back(view);

    const FLOAT factor[4] = {1, 1, 1, 1};
    context->RSSetState(raster);
    context->OMSetBlendState(blend, factor, 0x0F);
    context->OMSetDepthStencilState(depthState, 5);
    context->VSSetConstantBuffers(13, 1, &constants);
    context->PSSetConstantBuffers(2, 1, &constants);
    context->GSSetConstantBuffers(0, 1, &constants);
    context->PSSetSamplers(15, 1, &sampler);
    context->PSSetShaderResources(127, 1, &view);
    context->GSSetShaderResources(3, 1, &view);
    const UINT stride = 12, offset = 4;
    context->IASetVertexBuffers(15, 1, &vertices, &stride, &offset);
    context->IASetIndexBuffer(indices, DXGI_FORMAT_R16_UINT, 2);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    const D3D11_RECT scissors[3] = {{0, 0, 10, 10}, {1, 2, 3, 4}, {5, 6, 7, 8}};
    context->RSSetScissorRects(3, scissors);
    const D3D11_VIEWPORT viewports[2] = {{0, 0, static_cast<FLOAT>(kWidth), static_cast<FLOAT>(kHeight), 0, 1},
                                         {1, 2, 3, 4, 0.25f, 0.75f}};
    context->RSSetViewports(2, viewports);

    const WavoraStandIn::D3D11StateSnapshot before = WavoraStandIn::CaptureState(context);
    const std::size_t liveBefore = WavoraStandIn::LiveObjectCount();
    // Two frames, the second bracketed twice: records come back in the reverse order.
    DrawOcean();
    ASSERT_TRUE(grid->PushState());
    DrawOcean();
    ASSERT_TRUE(grid->PopState());
    EXPECT_EQ(0u, grid->GetSavedStateCount());
    // Nothing pushed: nothing happens.
    EXPECT_TRUE(grid->PopState());
    const WavoraStandIn::D3D11StateSnapshot after = WavoraStandIn::CaptureState(context);
    EXPECT_EQ(before, after) << before.Difference(after);
    EXPECT_EQ(liveBefore, WavoraStandIn::LiveObjectCount());

    // Once the host lets go of its objects none stays alive: saving and restoring took no
    // reference it did not give back.
    context->ClearState();
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
    EXPECT_EQ(liveAtStart, WavoraStandIn::LiveObjectCount());
}

// A calm sea whose preparation runs a compute pass, as a GPU back end does: it leaves nothing
// bound to the compute stage.
class ComputingWaterModel : public Wavora::GerstnerWaterModel {
public:
    ComputingWaterModel(Wavora::Environment* env, ID3D11DeviceContext* context)
        : GerstnerWaterModel(env), context(context)
    {
    }
    bool PrepShaders(double time) override
    {
        ID3D11UnorderedAccessView* const none[8] = {};
        context->CSSetShader(nullptr, nullptr, 0);
        context->CSSetUnorderedAccessViews(0, 8, none, nullptr);
        ++passes;
        return GerstnerWaterModel::PrepShaders(time);
    }
    int passes = 0;

private:
    ID3D11DeviceContext* context;
};

TEST_F(DirectX11GridTest, TheHostsComputeViewsComeBackAfterAComputePassOnEveryLevelThatHasThem)
{
    for (const D3D_FEATURE_LEVEL level : {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_11_1}) {
        SCOPED_TRACE(level == D3D_FEATURE_LEVEL_11_0 ? "11_0" : "11_1");
        grid.reset();
        scene.reset();
        ReleaseDevice();
        CreateDevice(level);
        ASSERT_EQ(level, device->GetFeatureLevel());
        MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.15);
        ASSERT_TRUE(MakeGrid(Wavora::FFT_PHILLIPS, 16));
        ComputingWaterModel* model = new ComputingWaterModel(scene->environment, context);
        Wavora::WaterModel* calm = grid->GetWaterModel();
        grid->SetWaterModel(model);
        delete calm;

        // The host's own compute work: views of a texture in the first and the last slot.
        D3D11_TEXTURE2D_DESC td{};
        td.Width = td.Height = 4;
        td.MipLevels = td.ArraySize = 1;
        td.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
        td.SampleDesc.Count = 1;
        td.Usage = D3D11_USAGE_DEFAULT;
        td.BindFlags = D3D11_BIND_UNORDERED_ACCESS;
        ID3D11Texture2D* texture = nullptr;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&td, nullptr, &texture));
        ID3D11UnorderedAccessView* views[2] = {};
        ASSERT_EQ(S_OK, device->CreateUnorderedAccessView(texture, nullptr, &views[0]));
        ASSERT_EQ(S_OK, device->CreateUnorderedAccessView(texture, nullptr, &views[1]));
        BeginFrame();
        context->CSSetUnorderedAccessViews(0, 1, &views[0], nullptr);
        context->CSSetUnorderedAccessViews(7, 1, &views[1], nullptr);

        const WavoraStandIn::D3D11StateSnapshot before = WavoraStandIn::CaptureState(context);
        ASSERT_NE("", before.Value("CS.uav[0]"));
        ASSERT_NE("", before.Value("CS.uav[7]"));
        DrawOcean();
        EXPECT_EQ(1, model->passes) << "the frame ran no compute pass";
        const WavoraStandIn::D3D11StateSnapshot after = WavoraStandIn::CaptureState(context);
        EXPECT_EQ(before, after) << before.Difference(after);

        context->ClearState();
        views[0]->Release();
        views[1]->Release();
        texture->Release();
    }
}

TEST_F(DirectX11GridTest, CaptureReleasesEveryReferenceOnAFeatureLevel10Device)
{
    ReleaseDevice();
    CreateDevice(D3D_FEATURE_LEVEL_10_0);
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.15);
    ASSERT_TRUE(MakeGrid(Wavora::GERSTNER, 16));
    BeginFrame();
    const WavoraStandIn::D3D11StateSnapshot before = WavoraStandIn::CaptureState(context);
    DrawOcean();
    EXPECT_EQ(before, WavoraStandIn::CaptureState(context));
    // Without an environment device both calls fail.
    ProjectedGridDirectX11 unset(false);
    EXPECT_FALSE(unset.PushState());
    EXPECT_FALSE(unset.PopState());
}

// --- The family table ---------------------------------------------------------------------------

// Installs the Direct3D 11 family's table for the test's lifetime (on the stand-in the family is a
// library of its own that the program registers; on Windows the library installs it itself).
class RegisteredFamily {
public:
    RegisteredFamily()
        : previous(Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11,
                                                  Wavora::GetDirectX11RendererFamily()))
    {
    }
    ~RegisteredFamily() { Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11, previous); }

private:
    Wavora::RendererFamily previous;
};

TEST_F(DirectX11GridTest, TheFamilyRowMakesTheGridAndTheOceanReportsTheMissingModels)
{
    RegisteredFamily registered;
    const Wavora::RendererFamily* family = Wavora::GetRendererFamily(Wavora::DIRECT3D11);
    ASSERT_NE(nullptr, family);
    ASSERT_NE(nullptr, family->CreateProjectedGrid);
    std::unique_ptr<Wavora::ProjectedGrid> made(family->CreateProjectedGrid(false, nullptr));
    EXPECT_NE(nullptr, dynamic_cast<ProjectedGridDirectX11*>(made.get()));

    // The grid is built and initialised on the device, and the family's water model on its effect.
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.15);
    // The wake and spray managers' files, so that they set up as well.
    for (const char* name : {"spray.bmp", "wake-interference-normal-height.png", "particle.fx"}) scene->CopyStaged(name);
    WavoraTest::LogCapture log;
    std::unique_ptr<Wavora::Ocean> ocean(Wavora::Ocean::Create(scene->environment, Wavora::GERSTNER, false, false));
    ASSERT_NE(nullptr, ocean.get()) << log.Text();
    EXPECT_NE(nullptr, dynamic_cast<ProjectedGridDirectX11*>(ocean->GetProjectedGrid()));
    EXPECT_NE(nullptr, ocean->GetProjectedGrid()->GetWaterModel());
    EXPECT_FALSE(log.Contains("Unable to create grid and associated models.")) << log.Text();
    EXPECT_FALSE(log.Contains("Failed to initialize projected grid.")) << log.Text();
}

// --- Time of a frame ------------------------------------------------------------------------------

TEST_F(DirectX11GridTest, FrameOfA512GridIsRecorded)
{
    MakeScene(Wavora::FLAT_Z_UP, "", 10.0, 0.15);
    ASSERT_TRUE(MakeGrid(Wavora::GERSTNER, 512));
    BeginFrame();
    DrawOcean();
    Present();
    const int frames = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        BeginFrame();
        DrawOcean();
        Present();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
    RecordProperty("frame_ms", std::to_string(ms));
    std::printf("512 x 512 grid frame on the stand-in: %.2f ms\n", ms);
}

} // namespace
