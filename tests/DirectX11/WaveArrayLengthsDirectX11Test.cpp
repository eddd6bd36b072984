// Wave-array lengths a Direct3D 11 device cannot hold, per feature level: the ocean is not
// created, and before the grid's own failure lines the log names each key too large with the
// largest value that fits; that value does create the ocean and one more does not. Negative
// lengths are refused by key, 0 (none) is taken. The shipped configuration creates the ocean at
// every level.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OceanDirectX11TestSupport.h"
#include "WaveArrayLengthsTestSupport.h"

namespace {

using namespace OceanDX11Test;

const char* const kCompileFailure = "Failed to compile DX11 grid shader:";
const char* const kCreateFailure = "Failed to create DX11 grid effect";

std::string ShippedConfig()
{
    return WavoraTest::ShippedConfigText() + "\n";
}

struct LengthCase {
    const char* name;
    D3D_FEATURE_LEVEL level;
    Case sea;
    const char* config;
    // The keys the log must name as too large, as "<key> = <value>"; none: the ocean is created.
    std::vector<std::string> over;
    // The failure is a negative length: this line instead of the search.
    const char* refusal;
};

class WaveArrayLengthsDirectX11Test : public ::testing::TestWithParam<LengthCase> {};

TEST_P(WaveArrayLengthsDirectX11Test, TheOceanIsCreatedOnlyWithLengthsTheDeviceHoldsAndTheLogNamesTheKey)
{
    const LengthCase& c = GetParam();
    const auto make = [&c](const std::string& extra) {
        return std::unique_ptr<OceanDirectX11>(new OceanDirectX11(c.sea, ShippedConfig() + extra, 14.0, c.level));
    };
    WavoraTest::LogCapture log;
    std::unique_ptr<OceanDirectX11> f = make(c.config);
    SKIP_WITHOUT_DEVICE(*f);
    ASSERT_EQ(c.level, f->host.device->GetFeatureLevel());
    WavoraTest::ExpectWaveArrayLengthsVerdict(
        log.Lines(), log.Text(), f->ocean != nullptr, {kCompileFailure, kCreateFailure}, true, c.over, c.refusal,
        [&](const std::string& key, int value) {
            f.reset();
            f = make(std::string(c.config) + key + " = " + std::to_string(value) + "\n");
            return f->ocean != nullptr;
        });
}

const Case kFFTFlat{Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP};
const Case kFFTEllipsoid{Wavora::FFT_JONSWAP, Wavora::ELLIPSOID_Z_UP};
const Case kGerstnerFlat{Wavora::GERSTNER, Wavora::FLAT_Z_UP};
const char* const kEveryOption = "wake-propeller-backwash = yes\nwake-kelvin-wakes = yes\n";

INSTANTIATE_TEST_SUITE_P(
    Levels, WaveArrayLengthsDirectX11Test,
    ::testing::Values(
        LengthCase{"ShippedLevel11", D3D_FEATURE_LEVEL_11_0, kFFTEllipsoid, kEveryOption, {}, nullptr},
        LengthCase{"ShippedLevel10", D3D_FEATURE_LEVEL_10_0, kFFTFlat, kEveryOption, {}, nullptr},
        LengthCase{"ShippedLevel9", D3D_FEATURE_LEVEL_9_3, kFFTEllipsoid, kEveryOption, {}, nullptr},
        // Level 9: the shader-model-2-class programs' registers. With all three far over, the
        // circular waves are named, with their largest value beside the other two as configured.
        LengthCase{"AllOverLevel9", D3D_FEATURE_LEVEL_9_3, kGerstnerFlat,
                   "wake-propeller-backwash = yes\nwake-kelvin-wakes = yes\nmax-wake-waves-dx11 = 100\n"
                   "max-circular-waves-dx11 = 100\nmax-prop-wash-dx11 = 100\n",
                   {"max-circular-waves-dx11 = 100"}, nullptr},
        LengthCase{"CircularWavesOverLevel9", D3D_FEATURE_LEVEL_9_3, kFFTFlat, "max-circular-waves-dx11 = 100\n",
                   {"max-circular-waves-dx11 = 100"}, nullptr},
        // Levels 10 and 11: a constant buffer's 4096 vectors.
        LengthCase{"CircularWavesOverLevel11", D3D_FEATURE_LEVEL_11_0, kGerstnerFlat,
                   "max-circular-waves-dx11 = 5000\n", {"max-circular-waves-dx11 = 5000"}, nullptr},
        LengthCase{"KelvinWakesOverLevel10", D3D_FEATURE_LEVEL_10_0, kFFTFlat,
                   "wake-kelvin-wakes = yes\nmax-wake-waves-dx11 = 5000\n", {"max-wake-waves-dx11 = 5000"}, nullptr},
        // 0: none of that kind (the shaders keep one unused element); below 0 is refused by key.
        LengthCase{"NoWashesLevel11", D3D_FEATURE_LEVEL_11_0, kGerstnerFlat,
                   "wake-propeller-backwash = yes\nmax-prop-wash-dx11 = 0\n", {}, nullptr},
        LengthCase{"NegativeKelvinWakesLevel9", D3D_FEATURE_LEVEL_9_3, kFFTFlat, "max-wake-waves-dx11 = -1\n", {},
                   "WAVORA: max-wake-waves-dx11 = -1 is not an array length; it must be 0 or more."}),
    [](const ::testing::TestParamInfo<LengthCase>& param) { return std::string(param.param.name); });

} // namespace
