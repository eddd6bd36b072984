// The same whole ocean (FFT waves under a fresh breeze, the library's own lighting, foam and
// detail textures) made by Ocean::Create for OpenGL and for Direct3D 9 and drawn at the same time
// under the same camera and sun: the horizon lies on the same row and the sea's mean colour agrees.
#include <gtest/gtest.h>

#include "SeaPicture.h"

#ifdef WAVORA_RENDERER_OPENGL

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <d3d9.h>
#include <d3dx9.h>

#include "standin/D3D9StandIn.h"

#include "DirectX9/DirectX9RendererFamily.h"
#include "DirectX9DeviceTestSupport.h"
#include "DirectX9FamilyTestSupport.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "RendererFamily.h"
#include "SprayManager.h"
#include "TestScene.h"
#include "WakeManager.h"

namespace {

using Wavora::Vector3;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
const double kPi = 3.14159265358979323846;
const double kTime = 2.0;

const char* const kConfig = "default-grid-resolution = 128\n"
                            "fft-grid-dimension-x = 64\n"
                            "fft-grid-dimension-y = 64\n"
                            "fft-grid-size-x = 256\n"
                            "fft-grid-size-y = 256\n"
                            "fft-force-cpu = yes\n"
                            "default-fog-color-above-r = 0.62\n"
                            "default-fog-color-above-g = 0.72\n"
                            "default-fog-color-above-b = 0.85\n"
                            "default-visibility-above = 6000\n";

const std::vector<std::string> kTextures = {"foam.tga", "wash-half.tga", "perlin.tga", "spray.tga",
                                            "wake-interference-normal-height.tga"};

// A quiet wake manager and a plain spray manager for a family that has none of its own yet.
class QuietWakes : public Wavora::WakeManager {
public:
    QuietWakes(double worldUnits, Wavora::ParticleSystemManager* particles) : WakeManager(worldUnits, particles) {}
    bool PrepShaders(Wavora::Environment*) override { return true; }
    bool PrepPatchShaders(Wavora::Environment*) override { return true; }
};

Wavora::WakeManager* MakeQuietWakes(double worldUnits, Wavora::ParticleSystemManager* particles,
                                    Wavora::UserShaderList*)
{
    return new QuietWakes(worldUnits, particles);
}

Wavora::SprayManager* MakeBaseSpray(Wavora::Environment* env, Wavora::UserShaderList*)
{
    return new Wavora::SprayManager(env);
}

// The Direct3D 9 family with the API-neutral wake and spray managers where it has none of its own.
Wavora::RendererFamily PatchedFamily()
{
    Wavora::RendererFamily family = Wavora::GetDirectX9RendererFamily();
    if (!family.CreateWakeManager) family.CreateWakeManager = MakeQuietWakes;
    if (!family.CreateSprayManager) family.CreateSprayManager = MakeBaseSpray;
    return family;
}

// A camera 20 m above a flat z-up sea looking north, 8 degrees down, a sun low ahead and to the
// right; the projection maps depth to -1..1 for OpenGL and 0..1 for Direct3D.
void SetFrame(Wavora::Environment* env, bool direct3d)
{
    const double pitch = -8.0 * kPi / 180.0;
    const Vector3 eye(0.0, 0.0, 20.0), forward(0.0, std::cos(pitch), std::sin(pitch)), up(0.0, 0.0, 1.0);
    Vector3 r = forward.Cross(up);
    r.Normalize();
    const Vector3 u = r.Cross(forward);
    const Wavora::Matrix4 camera(r.x, u.x, -forward.x, 0.0, r.y, u.y, -forward.y, 0.0, r.z, u.z, -forward.z, 0.0,
                                 -r.Dot(eye), -u.Dot(eye), forward.Dot(eye), 1.0);
    env->SetCameraMatrix(camera.m);
    const double zn = 1.0, zf = 50000.0, t = 1.0 / std::tan(25.0 * kPi / 180.0);
    const double a = direct3d ? zf / (zn - zf) : (zf + zn) / (zn - zf);
    const double b = direct3d ? zn * zf / (zn - zf) : 2.0 * zf * zn / (zn - zf);
    const double projection[16] = {t * kHeight / kWidth, 0, 0, 0, 0, t, 0, 0, 0, 0, a, -1, 0, 0, b, 0};
    env->SetProjectionMatrix(projection);
    Vector3 toSun = forward * 0.9 + up * 0.25 + r * 0.15;
    toSun.Normalize();
    env->SetDirectionalLight(toSun, Vector3(1.0, 0.95, 0.85));
    env->SetAmbientLight(Vector3(0.45, 0.55, 0.7));
}

WavoraTest::TestScene::Options SceneOptions(Wavora::Renderer renderer, void* device,
                                            const std::vector<std::string>& shaders)
{
    WavoraTest::TestScene::Options options;
    options.renderer = renderer;
    options.device = device;
    options.config = kConfig;
    options.stagedCopies = shaders;
    options.stagedCopies.insert(options.stagedCopies.end(), kTextures.begin(), kTextures.end());
    options.windSpeed = 10.0;
    return options;
}

bool DrawOpenGL(WavoraTest::SeaPicture& picture, std::string& skip)
{
    WavoraTest::GLTestContext* gl =
        WavoraTest::GLTestContext::Acquire(WavoraTest::GLTestContext::Profile::Core, kWidth, kHeight);
    if (!gl) {
        skip = WavoraTest::GLTestContext::UnavailableReason();
        return false;
    }
    WavoraTest::TestScene scene(SceneOptions(
        Wavora::OPENGL_CORE_B, nullptr,
        {"projgrid-flat-fft.glsl", "projgrid-flat-fft-patch.glsl", "ocean-frag-flat-fft.glsl",
         "ocean-frag-flat-fft-patch.glsl", "particle.glsl", "particle-frag.glsl", "user-functions.glsl"}));
    EXPECT_EQ(scene.initializeResult, 0);
    SetFrame(scene.environment, false);
    WavoraTest::LogCapture log;
    Wavora::Ocean* ocean = Wavora::Ocean::Create(scene.environment, Wavora::FFT_PHILLIPS, true, false);
    EXPECT_NE(ocean, nullptr) << log.Text();
    if (!ocean) return false;
    gl->BindFramebuffer();
    gl->Clear(1.0f, 0.0f, 1.0f, 1.0f);
    ocean->Draw(kTime, true, true, false);
    picture.FromRGBA(gl->ReadPixels(), kWidth, kHeight, true);
    delete ocean;
    return true;
}

bool DrawDirect3D9(WavoraTest::SeaPicture& picture, std::string& skip)
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    if (!DirectX9Test::CreateFactoryAndDeviceOrSay(kWidth, kHeight, d3d, device, skip)) return false;
    bool drawn = false;
    {
        DirectX9Test::FamilyRegistration family(PatchedFamily());
        WavoraTest::TestScene scene(
            SceneOptions(Wavora::DIRECT3D9, device, {"flat-fft.fx", "flat-fft-patch.fx", "particle.fx"}));
        EXPECT_EQ(scene.initializeResult, 0);
        SetFrame(scene.environment, true);
        WavoraTest::LogCapture log;
        Wavora::Ocean* ocean = Wavora::Ocean::Create(scene.environment, Wavora::FFT_PHILLIPS, true, false);
        EXPECT_NE(ocean, nullptr) << log.Text();
        if (ocean) {
            EXPECT_EQ(device->BeginScene(), D3D_OK);
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 255, 0, 255), 1.0f, 0);
            ocean->Draw(kTime, true, true, false);
            EXPECT_EQ(device->EndScene(), D3D_OK);
            picture.FromRGBA(WavoraStandIn::D3D9ReadBackBuffer(device), kWidth, kHeight, false);
            delete ocean;
            drawn = true;
        }
    }
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    return drawn;
}

TEST(OceanDirectX9VersusOpenGL, TheSameWholeOceanOnTheSameRowsInTheSameColours)
{
    const char* ci = std::getenv("CI");
    const bool mustRun = ci && std::string(ci) == "true";
    WavoraTest::SeaPicture gl, d3d;
    std::string skip;
    if (!DrawOpenGL(gl, skip)) {
        if (mustRun || skip.empty()) FAIL() << skip;
        GTEST_SKIP() << skip;
    }
    if (!DrawDirect3D9(d3d, skip)) {
        if (mustRun || skip.empty()) FAIL() << skip;
        GTEST_SKIP() << skip;
    }
    // The renderers' shininess presets differ (5 for OpenGL, 80 for Direct3D): the OpenGL sun path is
    // broader and brighter, which leaves the Direct3D 9 sea about 6 levels darker on average.
    WavoraTest::ExpectSameSea(gl, d3d, "Direct3D 9", 8.0, "dx9-ocean-versus-opengl", "dx9");
}

} // namespace

#endif
