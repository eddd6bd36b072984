// The example of README.md ("Using the library without a renderer"), compiled and run, so that
// the documentation keeps working. RunOcean below is the README's code, word for word.
#include <gtest/gtest.h>

#include <cmath>

#include "TempDir.h"

// ---- README example begins ----------------------------------------------------------------
#include <cmath>

#include <Wavora/Environment.h>
#include <Wavora/Ocean.h>
#include <Wavora/ResourceLoader.h>
#include <Wavora/WindFetch.h>

// Simulates a sea without drawing it and asks for the water height under a moving point.
// Returns false when something could not be set up.
bool RunOcean(const char* resourcesPath, int frames, float& lastHeight)
{
    using namespace Wavora;

    // The resources folder holds "Wavora.config" (and, for drawing hosts, shaders and textures).
    ResourceLoader* loader = new ResourceLoader(resourcesPath);

    // A flat world with z up and no graphics API: no device is needed.
    Environment* environment = new Environment();
    if (environment->Initialize(FLAT_Z_UP, NO_RENDERER, loader, nullptr, false) != 0) {
        delete environment;
        delete loader;
        return false;
    }

    // A 10 m/s wind; directions are in radians.
    WindFetch wind;
    wind.SetWind(10.0, 0.8);
    environment->AddWindFetch(wind);

    // An FFT sea with the JONSWAP spectrum, without GPU height read-back or breaking waves.
    Ocean* ocean = Ocean::Create(environment, FFT_JONSWAP, false, false);
    if (!ocean) {
        delete environment;
        delete loader;
        return false;
    }

    // A perspective projection (60 degrees, 16:9, near 1, far 10000). Matrices are sixteen
    // doubles, row by row, acting on row vectors: the translation sits in elements 12 to 14.
    const double f = 1.0 / std::tan(0.5 * 60.0 * 3.14159265358979 / 180.0);
    const double nearZ = 1.0;
    const double farZ = 10000.0;
    const double projection[16] = {f / (16.0 / 9.0), 0, 0, 0,
                                   0, f, 0, 0,
                                   0, 0, (farZ + nearZ) / (nearZ - farZ), -1,
                                   0, 0, 2.0 * farZ * nearZ / (nearZ - farZ), 0};
    environment->SetProjectionMatrix(projection);

    bool ok = true;
    for (int frame = 1; frame <= frames; ++frame) {
        // Each frame: the camera (world to view), then the simulation time in seconds. A host
        // that calls UpdateSimulation drives the simulation itself.
        const double time = frame / 60.0;
        const double x = 5.0 * time;
        const double view[16] = {1, 0, 0, 0,
                                 0, 1, 0, 0,
                                 0, 0, 1, 0,
                                 -x, 0, -20.0, 1};
        environment->SetCameraMatrix(view);
        ocean->UpdateSimulation(time);

        // The water height and normal below a point 100 m ahead of the camera. The ray is cast
        // from above, straight down; heights fade to 0 far from the camera when fade is set.
        Vector3 normal;
        const Vector3 point(x + 100.0, 0.0, 50.0);
        const Vector3 down(0.0, 0.0, -1.0);
        ok = ocean->GetHeight(point, down, lastHeight, normal, true, true, false, true) && ok;
    }

    // Delete the ocean first, then the environment, then the loader.
    delete ocean;
    delete environment;
    delete loader;
    return ok;
}
// ---- README example ends ------------------------------------------------------------------

TEST(ReadmeExample, ANoRendererHostSimulatesAndQueriesTheSea)
{
    WavoraTest::TempDir resources;
    resources.Write("Wavora.config", "fft-force-cpu = yes\n"
                                     "fft-grid-dimension-x = 64\n"
                                     "fft-grid-dimension-y = 64\n");
    float height = 0.0f;
    ASSERT_TRUE(RunOcean(resources.Path().c_str(), 30, height));
    EXPECT_TRUE(std::isfinite(height));
    EXPECT_NE(height, 0.0f);
    EXPECT_LT(std::fabs(height), 10.0f);

    // Without a configuration file there is no ocean.
    WavoraTest::TempDir empty;
    EXPECT_FALSE(RunOcean(empty.Path().c_str(), 1, height));
}
