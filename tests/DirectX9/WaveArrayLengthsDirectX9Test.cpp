// Wave-array lengths a Direct3D 9 device cannot hold: the ocean is not created, and before the
// grid's own failure lines the log names each key too large with the largest value that fits;
// that value does create the ocean and one more does not. Negative lengths are refused by key, 0
// (none) is taken. The shipped configuration creates the ocean on both pixel shader models.
#include <d3d9.h>
#include <d3dx9.h>

#include "standin/D3D9StandIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DirectX9DeviceTestSupport.h"
#include "DirectX9FamilyTestSupport.h"
#include "Environment.h"
#include "LogCapture.h"
#include "Ocean.h"
#include "TestScene.h"
#include "WaveArrayLengthsTestSupport.h"

namespace {

const char* const kCompileFailure = "Failed to compile DX9 grid shader:";

struct Case {
    const char* name;
    Wavora::WaterModelType type;
    Wavora::CoordinateSystem coordinates;
    bool ps30;  // pixel shader 3.0, else 2.0
    const char* config;
    // The keys the log must name as too large, as "<key> = <value>"; none: the ocean is created.
    std::vector<std::string> over;
    // The failure is a negative length: this line instead of the search.
    const char* refusal;
};

class WaveArrayLengthsDirectX9Test : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        saved = WavoraStandIn::D3D9Adapter();
        DirectX9Test::CreateFactoryAndDevice(64, 48, d3d, device, params);
    }

    void TearDown() override
    {
        delete ocean;
        ocean = nullptr;
        scene.reset();
        DirectX9Test::ReleaseDeviceAndFactory(device, d3d);
        WavoraStandIn::D3D9Adapter() = saved;
    }

    // A scene on the shipped configuration with `extra` after it (a later line wins), and an ocean.
    bool Create(const Case& c, const std::string& extra)
    {
        delete ocean;
        ocean = nullptr;
        scene.reset();
        WavoraStandIn::D3D9Adapter().pixelShaderVersion = c.ps30 ? D3DPS_VERSION(3, 0) : D3DPS_VERSION(2, 0);
        WavoraTest::TestScene::Options options;
        options.renderer = Wavora::DIRECT3D9;
        options.coordinates = c.coordinates;
        options.device = device;
        options.config = WavoraTest::ShippedConfigText() + "\ndefault-grid-resolution = 64\nfft-grid-dimension-x = 32\n"
                                           "fft-grid-dimension-y = 32\nfft-force-cpu = yes\n" + extra;
        options.stagedCopies = {"flat-gerstner.fx", "ellipsoid-gerstner.fx", "flat-fft.fx",   "flat-fft-patch.fx",
                                "ellipsoid-fft.fx", "ellipsoid-fft-patch.fx", "particle.fx", "foam.tga",
                                "wash-half.tga",    "perlin.tga",             "spray.tga",
                                "wake-interference-normal-height.tga"};
        scene.reset(new WavoraTest::TestScene(options));
        if (scene->initializeResult != 0) return false;
        ocean = Wavora::Ocean::Create(scene->environment, c.type, true, false);
        return ocean != nullptr;
    }

    WavoraStandIn::D3D9AdapterConfig saved;
    DirectX9Test::FamilyRegistration family;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    std::unique_ptr<WavoraTest::TestScene> scene;
    Wavora::Ocean* ocean = nullptr;
};

TEST_P(WaveArrayLengthsDirectX9Test, TheOceanIsCreatedOnlyWithLengthsTheDeviceHoldsAndTheLogNamesTheKey)
{
    const Case& c = GetParam();
    if (!device) return;  // skipped by the fixture
    WavoraTest::LogCapture log;
    const bool created = Create(c, c.config);
    ASSERT_EQ(0, scene->initializeResult);
    WavoraTest::ExpectWaveArrayLengthsVerdict(
        log.Lines(), log.Text(), created, {kCompileFailure}, true, c.over, c.refusal,
        [&](const std::string& key, int value) {
            return Create(c, std::string(c.config) + "\n" + key + " = " + std::to_string(value) + "\n");
        });
}

const Wavora::CoordinateSystem kFlat = Wavora::FLAT_Z_UP;
const Wavora::CoordinateSystem kEllipsoid = Wavora::ELLIPSOID_Z_UP;

INSTANTIATE_TEST_SUITE_P(
    Configurations, WaveArrayLengthsDirectX9Test,
    ::testing::Values(
        Case{"ShippedFFTFlat", Wavora::FFT_JONSWAP, kFlat, true, "", {}, nullptr},
        Case{"ShippedFFTEllipsoidEveryOption", Wavora::FFT_JONSWAP, kEllipsoid, true,
             "wake-propeller-backwash = yes\nwake-kelvin-wakes = yes\n", {}, nullptr},
        Case{"ShippedGerstnerPixelShader2", Wavora::GERSTNER, kFlat, false,
             "wake-propeller-backwash = yes\nwake-kelvin-wakes = yes\n", {}, nullptr},
        // The pixel program's registers: the propeller washes.
        Case{"PropWashOverFFTFlat", Wavora::FFT_JONSWAP, kFlat, true, "max-prop-wash-dx9 = 40\n",
             {"max-prop-wash-dx9 = 40"}, nullptr},
        // The vertex program's registers: the circular waves and the Kelvin wakes.
        Case{"CircularWavesOverFFTEllipsoid", Wavora::FFT_JONSWAP, kEllipsoid, true,
             "max-circular-waves-dx9 = 60\n", {"max-circular-waves-dx9 = 60"}, nullptr},
        Case{"KelvinWakesOverGerstnerFlat", Wavora::GERSTNER, kFlat, true,
             "wake-kelvin-wakes = yes\nmax-wake-waves-dx9 = 60\n", {"max-wake-waves-dx9 = 60"}, nullptr},
        // Two far over in the one vertex program: each named, found with the other at the preset.
        Case{"KelvinAndCircularOverGerstnerEllipsoid", Wavora::GERSTNER, kEllipsoid, true,
             "wake-kelvin-wakes = yes\nmax-wake-waves-dx9 = 100\nmax-circular-waves-dx9 = 100\n",
             {"max-wake-waves-dx9 = 100", "max-circular-waves-dx9 = 100"}, nullptr},
        // 0: none of that kind (the shaders keep one unused element); below 0 is refused by key.
        Case{"NoKelvinWakes", Wavora::GERSTNER, kFlat, true, "wake-kelvin-wakes = yes\nmax-wake-waves-dx9 = 0\n", {},
             nullptr},
        Case{"NegativeCircularWaves", Wavora::FFT_JONSWAP, kFlat, false, "max-circular-waves-dx9 = -5\n", {},
             "WAVORA: max-circular-waves-dx9 = -5 is not an array length; it must be 0 or more."}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace
