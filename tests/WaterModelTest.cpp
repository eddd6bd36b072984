// The water model base: its configuration, its depth query and the base behaviour of its slots.
#include "WaterModel.h"

#include "FFTTestSupport.h"

#include <gtest/gtest.h>

using namespace Wavora;

namespace {

// The smallest concrete model: a flat sea.
class FlatWaterModel : public WaterModel {
public:
    explicit FlatWaterModel(Environment* env) : WaterModel(env) {}
    float GetHeight(const Vector3&, ProjectedGrid*, Vector3& normal, bool) override
    {
        normal = Vector3(0.0, 0.0, 1.0);
        return 0.0f;
    }
};

} // namespace

TEST(WaterModel, ReadsChoppinessAndDepthScaledByWorldUnits)
{
    struct Case {
        const char* config;
        double worldUnits;
        float choppiness;
        float depth;
        bool negativeLogged;
    };
    const Case cases[] = {
        {"", 1.0, 0.2f, 1000.0f, false},
        {"fft-depth = 1000\n", 0.3048, 0.2f, 3280.84f, false},
        {"fft-choppiness = 0.75\nfft-depth = 50\n", 2.0, 0.75f, 25.0f, false},
        {"fft-choppiness = -0.5\n", 1.0, -0.5f, 1000.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        FFTTest::Resources resources(c.config);
        FFTTest::Scene scene(resources, NO_RENDERER, nullptr, c.worldUnits);
        ASSERT_EQ(scene.initializeResult, 0);
        WavoraTest::LogCapture log;
        FlatWaterModel model(scene.environment);
        EXPECT_FLOAT_EQ(model.choppiness, c.choppiness);
        EXPECT_NEAR(model.depth, c.depth, 0.01f);
        EXPECT_EQ(log.Contains("Negative fft-choppiness specified"), c.negativeLogged);
        EXPECT_EQ(model.environment, scene.environment);
        EXPECT_EQ(model.floorSlope, 0.0f);
        EXPECT_EQ(model.floorSlopeDirection, 0.0f);
        EXPECT_EQ(model.loopPeriod, 0.0f);
        EXPECT_EQ(model.maxAmplitude, 0.0);
        EXPECT_EQ(model.waveDirection, 0.0f);
        EXPECT_EQ(model.floorNormal.y, 1.0);
    }

    // Without an environment the depth stays undivided.
    FFTTest::Resources resources("fft-depth = 40\n");
    FFTTest::Scene scene(resources, NO_RENDERER, nullptr, 4.0);
    WavoraTest::LogCapture log;
    FlatWaterModel model(nullptr);
    EXPECT_FLOAT_EQ(model.depth, 40.0f);
    EXPECT_EQ(FFTTest::Messages(log),
              std::vector<std::string>{"Null environment passed into WaterModel constructor"});
}

TEST(WaterModel, GetDepthFallsBackToTheUpVectorForAZeroFloorNormal)
{
    FFTTest::Resources resources;
    ResourceLoader loader(resources.Path().c_str());
    struct Case {
        CoordinateSystem system;
        double cameraZ;
        Vector3 up;
    };
    const Case cases[] = {
        {FLAT_Z_UP, 0.0, Vector3(0, 0, 1)},
        {FLAT_Y_UP, 0.0, Vector3(0, 1, 0)},
        {SPHERE_Z_UP, 6371009.0, Vector3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        Environment environment;
        ASSERT_EQ(environment.Initialize(c.system, NO_RENDERER, &loader, nullptr, false), 0);
        double camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -c.cameraZ, 1};
        environment.SetCameraMatrix(camera);

        FlatWaterModel model(&environment);
        model.floorNormal = Vector3(0, 0, 0);
        Vector3 normal(9, 9, 9);
        EXPECT_FLOAT_EQ(model.GetDepth(normal), 1000.0f);
        EXPECT_NEAR(normal.x, c.up.x, 1e-12);
        EXPECT_NEAR(normal.y, c.up.y, 1e-12);
        EXPECT_NEAR(normal.z, c.up.z, 1e-12);

        // A floor normal of its own is returned as it is.
        model.floorNormal = Vector3(0.6, 0.0, 0.8);
        model.depth = 12.5f;
        EXPECT_FLOAT_EQ(model.GetDepth(normal), 12.5f);
        EXPECT_EQ(normal.x, 0.6);
        EXPECT_EQ(normal.z, 0.8);
    }

    // Without an environment a zero floor normal falls back to y up instead of reading through null.
    FlatWaterModel orphan(nullptr);
    orphan.floorNormal = Vector3(0, 0, 0);
    Vector3 normal;
    orphan.GetDepth(normal);
    EXPECT_EQ(normal.y, 1.0);
}

TEST(WaterModel, BaseSlotsKeepTheirDefaults)
{
    FFTTest::Resources resources;
    FFTTest::Scene scene(resources);
    FlatWaterModel model(scene.environment);
    WaterModel& base = model;

    int shader = 0, patch = 0;
    EXPECT_TRUE(base.Initialize(&shader, &patch, true, true));
    EXPECT_EQ(base.shader, &shader);
    EXPECT_EQ(base.patchShader, &patch);
    EXPECT_TRUE(base.UpdateSimulation(1.0));
    EXPECT_TRUE(base.PrepShaders(1.0));
    EXPECT_TRUE(base.PrepPatchShaders(1.0));
    model.maxAmplitude = 3.5;
    EXPECT_EQ(base.GetMaxAmplitude(), 3.5);
    EXPECT_FALSE(base.D3D9DeviceLost());
    EXPECT_FALSE(base.D3D9DeviceReset());
    EXPECT_STREQ(base.GetFFTName(), "Not using FFT Water Model");
    EXPECT_EQ(base.GetFFT(), nullptr);

    // Heap instances come from the current allocator.
    FFTTest::RecordingAllocator allocator;
    WaterModel* heap = new FlatWaterModel(scene.environment);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(allocator.IndexOf(true, heap), 0);
    delete heap;
    EXPECT_GE(allocator.IndexOf(false, heap), 1);
}
