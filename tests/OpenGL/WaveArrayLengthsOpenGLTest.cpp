// Wave-array lengths the GL implementation cannot hold in its uniform storage: the ocean is not
// created, and before the grid's link failure the log names each key too large with the largest
// value that fits; that value does create the ocean and one more does not. Negative lengths are
// refused by key, 0 (none) is taken. The shipped configuration creates the ocean on both profiles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "Ocean.h"
#include "OceanModelsTestSupport.h"
#include "WaveArrayLengthsTestSupport.h"

namespace {

using WavoraTest::GLTestContext;

const char* const kLinkFailure = "Failed to link shader program for OpenGL.";

std::string ShippedConfig()
{
    return WavoraTest::ShippedConfigText() + "\nfft-grid-dimension-x = 32\nfft-grid-dimension-y = 32\ndefault-grid-resolution = 64\n";
}

struct LengthCase {
    const char* name;
    Wavora::Renderer renderer;
    Wavora::WaterModelType type;
    Wavora::CoordinateSystem coordinates;
    const char* config;
    // The keys the log must name as too large, as "<key> = <value>"; none: the ocean is created.
    std::vector<std::string> over;
    // The failure is a negative length: this line instead of the search.
    const char* refusal;
};

class WaveArrayLengthsOpenGLTest : public ::testing::TestWithParam<LengthCase> {
protected:
    void TearDown() override { Release(); }

    void Release()
    {
        delete ocean;
        ocean = nullptr;
        scene.reset();
    }

    // A scene on the shipped configuration with `extra` after it (a later line wins), and an ocean.
    bool Create(const LengthCase& c, const std::string& extra)
    {
        Release();
        OceanModelsTest::Scene::Options options;
        options.renderer = c.renderer;
        options.coordinates = c.coordinates;
        options.config = ShippedConfig() + extra;
        options.copies = {"projgrid-flat-fft.glsl",         "projgrid-ellipsoid-fft.glsl",
                          "projgrid-flat-fft-patch.glsl",   "projgrid-ellipsoid-fft-patch.glsl",
                          "projgrid-flat-gerstner.glsl",    "projgrid-ellipsoid-gerstner.glsl",
                          "ocean-frag-flat-fft.glsl",       "ocean-frag-ellipsoid-fft.glsl",
                          "ocean-frag-flat-fft-patch.glsl", "ocean-frag-ellipsoid-fft-patch.glsl",
                          "ocean-frag-gerstner.glsl",       "particle.glsl",
                          "particle-frag.glsl",             "user-functions.glsl"};
        scene.reset(new OceanModelsTest::Scene(options));
        ocean = Wavora::Ocean::Create(scene->environment, c.type, true, false);
        return ocean != nullptr;
    }

    std::unique_ptr<OceanModelsTest::Scene> scene;
    Wavora::Ocean* ocean = nullptr;
};

TEST_P(WaveArrayLengthsOpenGLTest, TheOceanIsCreatedOnlyWithLengthsTheGLHoldsAndTheLogNamesTheKey)
{
    const LengthCase& c = GetParam();
    if (!GLTestContext::Acquire(OceanModelsTest::ProfileFor(c.renderer), 64, 48)) {
        GTEST_SKIP() << GLTestContext::UnavailableReason();
    }
    WavoraTest::LogCapture log;
    const bool created = Create(c, c.config);
    // A negative length is refused before any program is built: no link failure follows.
    WavoraTest::ExpectWaveArrayLengthsVerdict(
        log.Lines(), log.Text(), created, {kLinkFailure}, false, c.over, c.refusal,
        [&](const std::string& key, int value) {
            return Create(c, std::string(c.config) + key + " = " + std::to_string(value) + "\n");
        });
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, WaveArrayLengthsOpenGLTest,
    ::testing::Values(
        LengthCase{"ShippedOpenGL2FFT", Wavora::OPENGL_2, Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP,
                   "wake-propeller-backwash = yes\n", {}, nullptr},
        LengthCase{"ShippedCoreGerstnerEllipsoid", Wavora::OPENGL_CORE_A, Wavora::GERSTNER,
                   Wavora::ELLIPSOID_Z_UP, "wake-propeller-backwash = yes\n", {}, nullptr},
        LengthCase{"CircularWavesOverOpenGL2", Wavora::OPENGL_2, Wavora::GERSTNER, Wavora::FLAT_Z_UP,
                   "max-circular-waves-opengl = 20000\n", {"max-circular-waves-opengl = 20000"}, nullptr},
        LengthCase{"KelvinWakesOverCoreFFT", Wavora::OPENGL_CORE_A, Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP,
                   "max-wake-waves-opengl = 20000\n", {"max-wake-waves-opengl = 20000"}, nullptr},
        // 0: none of that kind (the shaders keep one unused element); below 0 is refused by key.
        LengthCase{"NoWashes", Wavora::OPENGL_2, Wavora::GERSTNER, Wavora::FLAT_Z_UP,
                   "wake-propeller-backwash = yes\nmax-prop-wash-opengl = 0\n", {}, nullptr},
        LengthCase{"NegativeCircularWaves", Wavora::OPENGL_CORE_A, Wavora::FFT_JONSWAP, Wavora::FLAT_Z_UP,
                   "max-circular-waves-opengl = -2\n", {},
                   "WAVORA: max-circular-waves-opengl = -2 is not an array length; it must be 0 or more."}),
    [](const ::testing::TestParamInfo<LengthCase>& param) { return std::string(param.param.name); });

} // namespace
