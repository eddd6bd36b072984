// Whole oceans of the Direct3D 11 family on the stand-in device, for the family's tests: the host
// (device, swap chain, depth buffer), a camera over a flat or curved sea, the frames read back.
#ifndef WAVORA_TEST_OCEAN_DIRECTX11_TEST_SUPPORT_H
#define WAVORA_TEST_OCEAN_DIRECTX11_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <d3d11.h>
#include <standin/D3D11StandIn.h>

#include "DirectX11/DirectX11RendererFamily.h"
#include "DirectX11HostTestSupport.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "ProjectedGrid.h"
#include "RendererFamily.h"
#include "TestScene.h"

namespace OceanDX11Test {

constexpr UINT kWidth = 160;
constexpr UINT kHeight = 120;
inline const float kClear[4] = {1.0f, 0.0f, 1.0f, 1.0f};  // magenta: never a sea colour
const double kPi = 3.14159265358979323846;

inline bool MustRun()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Installs the Direct3D 11 family for the program.
inline void RegisterFamily()
{
    Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11, Wavora::GetDirectX11RendererFamily());
}

inline std::vector<std::string> EffectFiles()
{
    return {"flat-fft.fx",       "flat-fft-patch.fx",       "flat-gerstner.fx",
            "ellipsoid-fft.fx",  "ellipsoid-fft-patch.fx",  "ellipsoid-gerstner.fx",
            "foam.bmp",          "perlin.bmp",              "wash-half.bmp",
            // The wake and spray managers' files.
            "particle.fx",       "spray.bmp",               "wake-interference-normal-height.png"};
}

inline std::string SmallOceanConfig()
{
    return "default-grid-resolution = 128\n"
           "fft-grid-dimension-x = 64\n"
           "fft-grid-dimension-y = 64\n"
           "fft-grid-size-x = 256\n"
           "fft-grid-size-y = 256\n"
           "default-fog-color-above-r = 0.62\n"
           "default-fog-color-above-g = 0.72\n"
           "default-fog-color-above-b = 0.85\n"
           "default-visibility-above = 6000\n"
           // A fresh breeze over choppy waves with foam from the slope field.
           "fft-exact-normals = no\n"
           "fft-choppiness = 0.8\n";
}

using DirectX11Test::Image;

// The host: a device at a feature level, its swap chain, a depth buffer.
struct Host : DirectX11Test::Host {
    bool Create(D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0) { return CreateHost(kWidth, kHeight, level).empty(); }

    void BeginFrame() { BindAndClear(kClear); }
};

// Camera height metres above the sea looking north, pitched down; the sun low ahead and to the
// right. Flat worlds: the camera above the origin (z-up: east x, north y; y-up: east x, north -z).
// Curved worlds: the camera above the equator on the x axis (z-up: east y, north z; y-up: east -z,
// north y). Returns the horizon's row.
inline double SetFrame(Wavora::Environment* env, Wavora::CoordinateSystem coordinates, double height, double pitch,
                       bool direct3d, double aspect)
{
    typedef std::array<double, 3> V;
    V east{1, 0, 0}, north{0, 1, 0}, up{0, 0, 1};
    switch (coordinates) {
    case Wavora::ELLIPSOID_Z_UP: east = {0, 1, 0}, north = {0, 0, 1}, up = {1, 0, 0}; break;
    case Wavora::ELLIPSOID_Y_UP: east = {0, 0, -1}, north = {0, 1, 0}, up = {1, 0, 0}; break;
    case Wavora::FLAT_Y_UP: east = {1, 0, 0}, north = {0, 0, -1}, up = {0, 1, 0}; break;
    default: break;
    }
    const bool curved = coordinates < Wavora::FLAT_Z_UP;
    const double c = std::cos(pitch), s = std::sin(pitch);
    const double distance = curved ? 6378137.0 + height : height;
    // Points as row vectors: world east goes to eye x, north to (0, s, -c), up to (0, c, s).
    const V eastEye{1, 0, 0}, northEye{0, s, -c}, upEye{0, c, s};
    double view[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) view[i * 4 + j] = east[i] * eastEye[j] + north[i] * northEye[j] + up[i] * upEye[j];
    for (int j = 0; j < 3; ++j) view[12 + j] = -distance * upEye[j];
    const double zn = 1.0, zf = 30000.0, f = 1.0 / std::tan(0.5 * 50.0 * kPi / 180.0);
    env->SetCameraMatrix(view);
    if (direct3d) {
        const double p[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
        env->SetProjectionMatrix(p);
    } else {
        const double p[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (zf + zn) / (zn - zf), -1,
                              0, 0, 2 * zf * zn / (zn - zf), 0};
        env->SetProjectionMatrix(p);
    }
    // The sun ahead, a little right and up.
    const V toSun{0.15, 0.9, 0.25};
    const double length = std::sqrt(toSun[0] * toSun[0] + toSun[1] * toSun[1] + toSun[2] * toSun[2]);
    V world{0, 0, 0};
    for (int i = 0; i < 3; ++i) world[i] = (east[i] * toSun[0] + north[i] * toSun[1] + up[i] * toSun[2]) / length;
    env->SetDirectionalLight(Wavora::Vector3(world[0], world[1], world[2]), Wavora::Vector3(1.0, 0.95, 0.85));
    env->SetAmbientLight(Wavora::Vector3(0.45, 0.55, 0.7));
    // The horizon: a far level point straight ahead, projected.
    const double eyeY = 1e6 * s, eyeZ = -1e6 * c;
    return (1.0 - f * eyeY / -eyeZ) * 0.5 * kHeight;
}

struct Case {
    Wavora::WaterModelType type;
    Wavora::CoordinateSystem coordinates;
};

inline std::string CaseName(const Case& c)
{
    std::string name = c.type == Wavora::GERSTNER ? "Gerstner" : "FFT";
    switch (c.coordinates) {
    case Wavora::FLAT_Z_UP: name += "Flat"; break;
    case Wavora::FLAT_Y_UP: name += "FlatYUp"; break;
    case Wavora::ELLIPSOID_Z_UP: name += "Ellipsoid"; break;
    case Wavora::ELLIPSOID_Y_UP: name += "EllipsoidYUp"; break;
    default: name += "Other"; break;
    }
    return name;
}

// One ocean on the stand-in device.
class OceanDirectX11 {
public:
    // files: written into the resources folder before the ocean is made (name, bytes).
    explicit OceanDirectX11(const Case& c, const std::string& extraConfig = "", double windSpeed = 14.0,
                            D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0,
                            const std::vector<std::pair<std::string, std::string>>& files = {},
                            bool breakingWaves = false)
    {
        if (!WavoraStandIn::D3D11Available(skip)) return;
        if (!host.Create(level)) {
            skip = "no device";
            return;
        }
        RegisterFamily();
        WavoraTest::TestScene::Options options;
        options.coordinates = c.coordinates;
        options.renderer = Wavora::DIRECT3D11;
        options.device = host.device;
        options.config = SmallOceanConfig() + extraConfig;
        options.stagedCopies = EffectFiles();
        options.files = files;
        options.windSpeed = windSpeed;
        scene.reset(new WavoraTest::TestScene(options));
        horizonRow = SetFrame(scene->environment, c.coordinates, 20.0, 8.0 * kPi / 180.0, true,
                              double(kWidth) / kHeight);
        ocean = Wavora::Ocean::Create(scene->environment, c.type, true, breakingWaves);
    }

    ~OceanDirectX11()
    {
        delete ocean;
        scene.reset();
    }

    bool Available() const { return skip.empty(); }

    Image Draw(double t)
    {
        host.BeginFrame();
        ocean->Draw(t, true, true, false);
        return host.Present();
    }

    Wavora::ProjectedGrid* Grid() const { return ocean->GetProjectedGrid(); }

    std::string skip;
    Host host;
    std::unique_ptr<WavoraTest::TestScene> scene;
    Wavora::Ocean* ocean = nullptr;
    double horizonRow = 0.0;
};

// The messages of a renderer component that failed (the FFT plug-in search logs its own lines).
inline bool RendererFailed(const WavoraTest::LogCapture& log)
{
    for (const char* text : {"DX11", "Failed to map", "failed to initialize", "Unable to create", "Height map"})
        if (log.Contains(text)) return true;
    return false;
}

#define SKIP_WITHOUT_DEVICE(f)                        \
    if (!(f).Available()) {                           \
        if (MustRun()) FAIL() << (f).skip;            \
        GTEST_SKIP() << (f).skip;                     \
    }

} // namespace OceanDX11Test

#endif
