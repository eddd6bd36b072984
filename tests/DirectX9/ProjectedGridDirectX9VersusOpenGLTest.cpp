// The same calm sea under the same camera and light, drawn by the OpenGL grid and by the Direct3D 9
// grid: the horizon lies on the same row (within two pixels) and the sea's mean colour agrees.
#include <gtest/gtest.h>

#include "SeaPicture.h"

#ifdef WAVORA_RENDERER_OPENGL

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <d3d9.h>
#include <d3dx9.h>

#include "standin/D3D9StandIn.h"

#include "../OpenGL/ProjectedGridOpenGLTestSupport.h"
#include "DirectX9DeviceTestSupport.h"
#include "DirectX9/ProjectedGridDirectX9.h"

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
const double kEyeHeight = 10.0;
const double kPitch = 0.15;
const double kFovY = 1.0471975511965976;  // 60 degrees

// The light both renderers get: the OpenGL tests' sky lighting without its cube map (a low sun
// ahead and to the right), repeated for Direct3D 9.
const float kSun[3] = {0.319385f, 0.912529f, 0.255508f};
const float kLightColor[3] = {1.0f, 0.95f, 0.85f};
const float kAmbient[3] = {0.39f, 0.6f, 0.61f};
const float kRefract[3] = {0.0f, 0.2f, 0.3f};

// Camera at (0, 0, kEyeHeight) over a flat z-up sea, looking north, pitched down.
void SetCamera(Wavora::Environment* env, bool direct3d)
{
    const double c = std::cos(kPitch), s = std::sin(kPitch);
    const double view[16] = {1, 0, 0, 0, 0, s, -c, 0, 0, c, s, 0, 0, -kEyeHeight * c, -kEyeHeight * s, 1};
    env->SetCameraMatrix(view);
    const double zn = 1.0, zf = 30000.0, f = 1.0 / std::tan(0.5 * kFovY);
    const double fx = f * kHeight / kWidth;
    if (direct3d) {
        const double p[16] = {fx, 0, 0, 0, 0, f, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
        env->SetProjectionMatrix(p);
    } else {
        const double p[16] = {fx, 0, 0, 0, 0, f, 0, 0, 0, 0, (zf + zn) / (zn - zf), -1, 0, 0, 2 * zf * zn / (zn - zf), 0};
        env->SetProjectionMatrix(p);
    }
}

// Calm water: no Gerstner waves, height 0 everywhere.
class Calm : public Wavora::WaterModel {
public:
    explicit Calm(Wavora::Environment* env) : WaterModel(env) {}
    float GetHeight(const Wavora::Vector3&, Wavora::ProjectedGrid*, Wavora::Vector3& normal, bool) override
    {
        normal = Wavora::Vector3(0.0, 0.0, 1.0);
        return 0.0f;
    }
};

class CalmGL : public Calm {
public:
    CalmGL(Wavora::Environment* env, Wavora::ShaderHandle grid) : Calm(env), program(GridTest::ProgramOf(grid)) {}
    bool PrepShaders(double) override
    {
        glUseProgram(program);
        GridTest::SetInt(program, "numWaves", 0);
        return true;
    }
    bool PrepPatchShaders(double) override { return true; }
    GLuint program;
};

class FixedLightDX9 : public Wavora::OceanLightingModel {
public:
    explicit FixedLightDX9(Wavora::Environment* env) : OceanLightingModel(env) {}
    ~FixedLightDX9() override
    {
        if (noise) noise->Release();
    }
    bool PrepShaders() override
    {
        ID3DXEffect* fx = static_cast<ID3DXEffect*>(GetShader());
        if (!fx) return false;
        // The staged detail-noise texture, as the OpenGL lighting binds it: the calm sea's small
        // slopes and the sun's glitter on them come from it.
        if (!noise) {
            IDirect3DDevice9* device = nullptr;
            if (FAILED(fx->GetDevice(&device)) || !device) return false;
            const std::string data = WavoraTest::ReadFile(std::string(WAVORA_RESOURCES_DIR) + "perlin.tga");
            const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
                device, data.data(), static_cast<UINT>(data.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &noise);
            device->Release();
            if (FAILED(hr) || !noise) return false;
        }
        fx->SetTexture("noiseTex", noise);
        auto vec = [&](const char* name, const float* v) {
            const D3DXVECTOR4 f(v[0], v[1], v[2], 1.0f);
            fx->SetVector(name, &f);
        };
        vec("L", kSun);
        vec("lightColor", kLightColor);
        vec("ambientColor", kAmbient);
        vec("refractColor", kRefract);
        fx->SetFloat("shininess", 5.0f);
        fx->SetFloat("foamScale", 16.0f);
        fx->SetFloat("foamBlend", 0.5f);
        fx->SetBool("hasEnvMap", FALSE);
        fx->SetBool("hasPlanarReflectionMap", FALSE);
        return true;
    }
    bool PrepPatchShaders() override { return true; }
    IDirect3DTexture9* noise = nullptr;
};

class QuietWakesDX9 : public Wavora::WakeManager {
public:
    QuietWakesDX9() : WakeManager(1.0, nullptr) {}
    bool PrepShaders(Wavora::Environment*) override { return true; }
    bool PrepPatchShaders(Wavora::Environment*) override { return true; }
};

// Rows top first, RGB.
using Picture = WavoraTest::SeaPicture;

bool DrawOpenGL(Picture& picture, std::string& skip)
{
    WavoraTest::GLTestContext* gl =
        WavoraTest::GLTestContext::Acquire(WavoraTest::GLTestContext::Profile::Core, kWidth, kHeight);
    if (!gl) {
        skip = WavoraTest::GLTestContext::UnavailableReason();
        return false;
    }
    GridTest::Scene::Options options;
    options.renderer = Wavora::OPENGL_CORE_B;
    GridTest::Scene scene(options);
    EXPECT_EQ(0, scene.initializeResult);
    SetCamera(scene.environment, false);
    Wavora::ProjectedGridOpenGL grid(false, Wavora::ProjectedGrid::UserShaderList());
    EXPECT_TRUE(grid.Initialize(scene.environment, Wavora::GERSTNER, 128));
    grid.SetWaterModel(new CalmGL(scene.environment, grid.GetShader()));
    GridTest::SkyLighting* light = new GridTest::SkyLighting(scene.environment, grid.GetShader(), grid.GetPatchShader(),
                                                             Wavora::Vector3(0.0, 0.0, 1.0), false);
    grid.SetLightingModel(light);
    GridTest::QuietWakes wakes;
    grid.SetWakeManager(&wakes);
    gl->Clear(1.0f, 0.0f, 1.0f, 1.0f);
    grid.PushState();
    grid.SetDefaultState();
    grid.Draw(0.0, true, true);
    grid.PopState();
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
    picture.FromRGBA(gl->ReadPixels(), kWidth, kHeight, true);
    return true;
}

bool DrawDirect3D9(Picture& picture, std::string& skip)
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    if (!DirectX9Test::CreateFactoryAndDeviceOrSay(kWidth, kHeight, d3d, device, skip)) return false;
    {
        WavoraTest::TestScene::Options options;
        options.renderer = Wavora::DIRECT3D9;
        options.device = device;
        options.stagedCopies = {"flat-gerstner.fx"};
        WavoraTest::TestScene scene(options);
        EXPECT_EQ(0, scene.initializeResult);
        SetCamera(scene.environment, true);
        Wavora::ProjectedGridDirectX9 grid(false);
        EXPECT_TRUE(grid.Initialize(scene.environment, Wavora::GERSTNER, 128));
        grid.SetWaterModel(new Calm(scene.environment));
        FixedLightDX9* light = new FixedLightDX9(scene.environment);
        light->Initialize(grid.GetShader(), grid.GetPatchShader());
        grid.SetLightingModel(light);
        QuietWakesDX9 wakes;
        grid.SetWakeManager(&wakes);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 255, 0, 255), 1.0f, 0);
        EXPECT_TRUE(grid.PushState());
        EXPECT_TRUE(grid.SetDefaultState());
        grid.Draw(0.0, true, true);
        EXPECT_TRUE(grid.PopState());
        EXPECT_EQ(device->EndScene(), D3D_OK);
        picture.FromRGBA(WavoraStandIn::D3D9ReadBackBuffer(device), kWidth, kHeight, false);
    }
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    return true;
}

TEST(ProjectedGridDirectX9VersusOpenGL, TheSameSeaOnTheSameRows)
{
    const char* ci = std::getenv("CI");
    const bool mustRun = ci && std::string(ci) == "true";
    Picture gl, d3d;
    std::string skip;
    if (!DrawOpenGL(gl, skip)) {
        if (mustRun) FAIL() << skip;
        GTEST_SKIP() << skip;
    }
    if (!DrawDirect3D9(d3d, skip)) {
        if (mustRun) FAIL() << skip;
        GTEST_SKIP() << skip;
    }
    // Both lightings bind the detail-noise texture, which the calm sea's shading samples for its
    // small slopes and the sun's glitter on them.
    WavoraTest::ExpectSameSea(gl, d3d, "Direct3D 9", 8.0, "dx9-versus-opengl", "dx9");
}

} // namespace

#endif
