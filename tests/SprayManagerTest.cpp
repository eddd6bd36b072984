// The sea spray: spray points of the FFT patch repeated over the tiles around the camera, culled,
// thinned, budgeted and emitted as particles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BoundingBox.h"
#include "Configuration.h"
#include "Environment.h"
#include "FFTWaterModel.h"
#include "SprayManager.h"
#include "WakeTestSupport.h"
#include "WindFetch.h"

using Wavora::BoundingBox;
using Wavora::Configuration;
using Wavora::Environment;
using Wavora::FFTWaterModel;
using Wavora::Matrix4;
using Wavora::PositiveModulo;
using Wavora::SprayManager;
using Wavora::Vector3;
using WakeTesting::RecordingParticleSystem;
using WakeTesting::Scene;
using WakeTesting::ScriptedRandom;

namespace {

// An FFT model whose spray texels the test chooses: a 4 x 4 grid over a 100 x 80 patch, so texel
// (row i, column j) lies at (25 j, 20 i) plus its displacement.
class SprayModel : public FFTWaterModel {
public:
    explicit SprayModel(Environment* env) : FFTWaterModel(env, Wavora::FFT_JONSWAP) {}
    void AddSpray(int row, int column, float dx, float dy, float height)
    {
        const std::size_t p = static_cast<std::size_t>(row * dimY + column);
        displacement[p * 3 + 0] = dx;
        displacement[p * 3 + 1] = dy;
        displacement[p * 3 + 2] = height;
        slopeFoam[p * 3 + 2] = 2.0f; // above the preset threshold 1
    }
    void SprayEverywhere()
    {
        for (int i = 0; i < dimX; ++i) {
            for (int j = 0; j < dimY; ++j) AddSpray(i, j, 0.0f, 0.0f, 0.0f);
        }
    }
};

// A water model that is not an FFT model.
class PlainModel : public Wavora::WaterModel {
public:
    explicit PlainModel(Environment* env) : Wavora::WaterModel(env) {}
    float GetHeight(const Vector3&, Wavora::ProjectedGrid*, Vector3& normal, bool) override
    {
        normal = Vector3(0, 0, 1);
        return 0.0f;
    }
};

// The API subclass as the renderers build it, with a recording particle system.
class TestSprayManager : public SprayManager {
public:
    explicit TestSprayManager(Environment* env) : SprayManager(env) {}
    bool Initialize(Wavora::ProjectedGrid* grid) override
    {
        if (!SprayManager::Initialize(grid)) return false;
        RecordingParticleSystem* system = new RecordingParticleSystem(GetEnvironment());
        system->Initialize(nullptr, nullptr, GetMaxSprays(), grid);
        SetParticleSystem(system);
        return true;
    }
    RecordingParticleSystem* System() { return static_cast<RecordingParticleSystem*>(GetParticleSystem()); }
};

const char kBaseConfig[] =
    "fft-enable-spray=true\n"
    "fft-grid-dimension-x=4\nfft-grid-dimension-y=4\n"
    "fft-grid-size-x=100\nfft-grid-size-y=80\n";

// A wide view straight down from the given eye, so that all nine tiles are in sight.
void LookDown(Environment* env, const Vector3& eye, const Vector3& down, const Vector3& upHint)
{
    const Matrix4 view = WakeTesting::LookAt(eye, down, upHint);
    const Matrix4 projection = WakeTesting::Perspective(170.0 * WakeTesting::kPi / 180.0, 1.0, 1.0, 5000.0);
    env->SetCameraMatrix(view.m);
    env->SetProjectionMatrix(projection.m);
}

class SprayManagerTest : public ::testing::Test {
protected:
    void TearDown() override { Wavora::ParticleSystem::ResetTimeBase(); }
};

TEST_F(SprayManagerTest, PositiveModuloAndInclusiveBoxes)
{
    EXPECT_EQ(7.0, PositiveModulo(-3.0, 10.0));
    EXPECT_EQ(3.0, PositiveModulo(13.0, 10.0));
    EXPECT_EQ(5.0, PositiveModulo(5.0, 0.0));
    EXPECT_EQ(0.0, PositiveModulo(-20.0, 10.0));

    const BoundingBox box(-1, -2, -3, 1, 2, 3);
    EXPECT_TRUE(box.Contains(Vector3(1, 0, 0)));  // on a face
    EXPECT_TRUE(box.Contains(Vector3(-1, -2, -3))); // a corner
    EXPECT_FALSE(box.Contains(Vector3(1.0000001, 0, 0)));
    EXPECT_FALSE(box.Contains(Vector3(0, 0, -3.5)));
}

TEST_F(SprayManagerTest, EachPointIsRepeatedOverTheNineTilesInScanOrder)
{
    Scene scene(Wavora::FLAT_Z_UP, std::string(kBaseConfig) + "fft-spray-sparsity=1\nfft-spray-budget=100\n");
    ASSERT_TRUE(scene.Ready());
    SprayModel* model = new SprayModel(scene.Env());
    scene.Grid()->SetWaterModel(model);
    model->AddSpray(1, 2, 0.5f, -0.25f, 0.3f); // patch point (50.5, 19.75, 0.3)
    scene.Env()->SetSeaLevel(2.0);
    LookDown(scene.Env(), Vector3(130, 100, 50), Vector3(0, 0, -1), Vector3(0, 1, 0));

    TestSprayManager spray(scene.Env());
    ASSERT_TRUE(spray.Initialize(scene.Grid()));
    ASSERT_TRUE(spray.Update(4.0, 0.0f, nullptr));

    // The camera's tile starts at (100, 80). Start points: tile corner + point, raised by the sea
    // level, lowered by the origin depth 0.8, led 0.5 along the wave direction (-1, 0, 0).
    ASSERT_EQ(1u, spray.System()->batches.size());
    const std::vector<Vector3>& kept = spray.System()->batches[0].positions;
    const int cells[9][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    ASSERT_EQ(9u, kept.size());
    for (int c = 0; c < 9; ++c) {
        const Vector3 expected(100.0 + cells[c][0] * 100.0 + 50.5 - 0.5,
                               80.0 + cells[c][1] * 80.0 + 19.75, 0.3 + 2.0 - 0.8);
        EXPECT_NEAR(expected.x, kept[c].x, 1e-5) << "cell " << c;
        EXPECT_NEAR(expected.y, kept[c].y, 1e-5) << "cell " << c;
        EXPECT_NEAR(expected.z, kept[c].z, 1e-5) << "cell " << c;
    }
    // Then the system is drawn.
    EXPECT_EQ((std::vector<double>{4.0}), spray.System()->draws);
}

TEST_F(SprayManagerTest, BudgetSparsityAndTheBoxLimitTheKeptPoints)
{
    Scene scene(Wavora::FLAT_Z_UP, kBaseConfig);
    ASSERT_TRUE(scene.Ready());
    SprayModel* model = new SprayModel(scene.Env());
    scene.Grid()->SetWaterModel(model);
    model->SprayEverywhere(); // 16 points
    LookDown(scene.Env(), Vector3(130, 100, 50), Vector3(0, 0, -1), Vector3(0, 1, 0));
    ScriptedRandom random;
    scene.Env()->SetRandomNumberGenerator(&random);

    TestSprayManager spray(scene.Env());
    ASSERT_TRUE(spray.Initialize(scene.Grid()));
    auto keptAfterUpdate = [&]() {
        random.intCalls = 0;
        spray.System()->batches.clear();
        EXPECT_TRUE(spray.Update(1.0, 0.0f, nullptr));
        return spray.System()->batches.empty() ? -1 : static_cast<int>(spray.System()->batches[0].positions.size());
    };

    // Sparsity 1 keeps every candidate; the budget (10) is checked after each point's nine
    // tiles, so the scan stops after the second point with 18.
    Configuration::Set("fft-spray-sparsity", "1");
    random.ints = {7, 3, 1};
    EXPECT_EQ(18, keptAfterUpdate());
    EXPECT_EQ(18, random.intCalls);

    // A sparsity below 1 counts as 1 instead of dividing by zero.
    for (const char* value : {"0", "-2"}) {
        Configuration::Set("fft-spray-sparsity", value);
        EXPECT_EQ(18, keptAfterUpdate()) << value;
    }

    // Sparsity 3 keeps the draws divisible by 3.
    Configuration::Set("fft-spray-sparsity", "3");
    random.ints = {0, 1, 2};
    EXPECT_EQ(12, keptAfterUpdate()); // 3 of 9 per point: the budget is passed after 4 points
    EXPECT_EQ(36, random.intCalls);

    // Budget 0: the scan stops after the first point that kept anything (here the second).
    Configuration::Set("fft-spray-sparsity", "2");
    Configuration::Set("fft-spray-budget", "0");
    random.ints = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(1, keptAfterUpdate());
    EXPECT_EQ(18, random.intCalls);

    // A box keeps only the candidates inside it, and only those are drawn for.
    Configuration::Set("fft-spray-sparsity", "1");
    Configuration::Set("fft-spray-budget", "1000");
    random.ints = {0};
    const BoundingBox box(100, 80, -10, 200, 160, 10); // the camera's own tile
    random.intCalls = 0;
    spray.System()->batches.clear();
    ASSERT_TRUE(spray.Update(1.0, 0.0f, &box));
    const std::vector<Vector3>& kept = spray.System()->batches[0].positions;
    EXPECT_EQ(static_cast<int>(kept.size()), random.intCalls);
    EXPECT_GT(kept.size(), 8u);
    for (const Vector3& p : kept) EXPECT_TRUE(box.Contains(Wavora::Vector3(p.x, p.y, p.z)));
    scene.Env()->SetRandomNumberGenerator(nullptr);
}

TEST_F(SprayManagerTest, CandidatesBeyondTheCullDistanceOrOutOfViewAreDropped)
{
    Scene scene(Wavora::FLAT_Z_UP, std::string(kBaseConfig) +
                                       "fft-spray-sparsity=1\nfft-spray-budget=1000\nfft-spray-cull-distance=120\n");
    ASSERT_TRUE(scene.Ready());
    SprayModel* model = new SprayModel(scene.Env());
    scene.Grid()->SetWaterModel(model);
    model->SprayEverywhere();
    LookDown(scene.Env(), Vector3(130, 100, 50), Vector3(0, 0, -1), Vector3(0, 1, 0));
    TestSprayManager spray(scene.Env());
    ASSERT_TRUE(spray.Initialize(scene.Grid()));
    ASSERT_TRUE(spray.Update(1.0, 0.0f, nullptr));
    const std::vector<Vector3> kept = spray.System()->batches[0].positions;
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), 144u);
    for (const Vector3& p : kept) {
        EXPECT_LE((p - Vector3(130, 100, 50)).SquaredLength(), 14400.0 * (1 + 1e-6));
    }

    // With a narrow view only the candidates in sight remain.
    scene.Env()->SetProjectionMatrix(WakeTesting::Perspective(0.2, 1.0, 1.0, 5000.0).m);
    spray.System()->batches.clear();
    ASSERT_TRUE(spray.Update(2.0, 0.0f, nullptr));
    const std::vector<Vector3>& narrow = spray.System()->batches[0].positions;
    EXPECT_LT(narrow.size(), kept.size());
    for (const Vector3& p : narrow) {
        EXPECT_FALSE(scene.Env()->CullSphere(p, 1.3));
    }
}

TEST_F(SprayManagerTest, CameraTooFarFromTheSeaGetsNoSpray)
{
    // Y-up at height 50 with the presets: 2500 <= 1000².
    {
        Scene scene(Wavora::FLAT_Y_UP, kBaseConfig);
        ASSERT_TRUE(scene.Ready());
        scene.Grid()->SetWaterModel(new SprayModel(scene.Env()));
        LookDown(scene.Env(), Vector3(0, 50, 0), Vector3(0, -1, 0), Vector3(0, 0, -1));
        TestSprayManager spray(scene.Env());
        ASSERT_TRUE(spray.Initialize(scene.Grid()));
        EXPECT_TRUE(spray.Update(1.0, 0.0f, nullptr));
        EXPECT_EQ(1u, spray.System()->batches.size());
        EXPECT_EQ(1u, spray.System()->draws.size());
    }
    // With 10 world units per metre the cull distance is 100: a camera 150 up gets nothing.
    Scene scene(Wavora::FLAT_Y_UP, kBaseConfig, 10.0);
    ASSERT_TRUE(scene.Ready());
    scene.Grid()->SetWaterModel(new SprayModel(scene.Env()));
    LookDown(scene.Env(), Vector3(0, 150, 0), Vector3(0, -1, 0), Vector3(0, 0, -1));
    TestSprayManager spray(scene.Env());
    ASSERT_TRUE(spray.Initialize(scene.Grid()));
    EXPECT_TRUE(spray.Update(1.0, 0.0f, nullptr));
    EXPECT_TRUE(spray.System()->batches.empty());
    EXPECT_TRUE(spray.System()->draws.empty());
}

TEST_F(SprayManagerTest, EmissionTakesTheWindAndTheWaveDirection)
{
    Scene scene(Wavora::FLAT_Y_UP, std::string(kBaseConfig) +
                                       "fft-spray-transparency=0.3\nfft-spray-gravity=5\n");
    ASSERT_TRUE(scene.Ready());
    scene.Grid()->SetWaterModel(new SprayModel(scene.Env()));
    Wavora::WindFetch wind;
    wind.SetWind(10.0, 0.0);
    scene.Env()->AddWindFetch(wind);
    LookDown(scene.Env(), Vector3(0, 50, 0), Vector3(0, -1, 0), Vector3(0, 0, -1));

    TestSprayManager spray(scene.Env());
    ASSERT_TRUE(spray.Initialize(scene.Grid()));
    EXPECT_FLOAT_EQ(0.3f, spray.System()->GetTransparency());
    EXPECT_FLOAT_EQ(5.0f, spray.System()->GetGravity());

    // Waves travelling along local north: the start direction is world -z on a Y-up world.
    ASSERT_TRUE(spray.Update(2.0, static_cast<float>(WakeTesting::kPi / 2.0), nullptr));
    const RecordingParticleSystem::BatchCall& call = spray.System()->batches.at(0);
    EXPECT_EQ(2.0, call.time);
    EXPECT_NEAR(0.0, call.direction.x, 1e-6);
    EXPECT_NEAR(0.0, call.direction.y, 1e-6);
    EXPECT_NEAR(-1.0, call.direction.z, 1e-6);
    EXPECT_EQ(static_cast<float>(0.7f * static_cast<float>(10.0)), call.velocity);
    EXPECT_FLOAT_EQ(0.2f, call.directionVariance);
    EXPECT_FLOAT_EQ(0.5f, call.velocityVariance);
    EXPECT_FLOAT_EQ(0.2f, call.positionVariance);
    EXPECT_FLOAT_EQ(1.3f, call.size);
    EXPECT_FLOAT_EQ(0.3f, call.sizeVariance);

    // Keys read every frame take effect at the next one; transparency and gravity reach the
    // particle system only once.
    Configuration::Set("fft-spray-particle-size", "2.5");
    Configuration::Set("fft-spray-transparency", "0.9");
    ASSERT_TRUE(spray.Update(3.0, 0.0f, nullptr));
    EXPECT_FLOAT_EQ(2.5f, spray.System()->batches.at(1).size);
    EXPECT_NEAR(-1.0, spray.System()->batches.at(1).direction.x, 1e-6); // theta 0: -east
    EXPECT_FLOAT_EQ(0.3f, spray.System()->GetTransparency());
}

TEST_F(SprayManagerTest, CurvedWorldsPlaceTheTilesOnTheSurfaceBelowTheCamera)
{
    Scene scene(Wavora::SPHERE_Z_UP, std::string(kBaseConfig) + "fft-spray-sparsity=1\nfft-spray-budget=100\n");
    ASSERT_TRUE(scene.Ready());
    SprayModel* model = new SprayModel(scene.Env());
    scene.Grid()->SetWaterModel(model);
    model->AddSpray(1, 2, 0.5f, -0.25f, 0.3f); // patch point (50.5, 19.75, 0.3)
    const double radius = 6371009.0;
    // On the equator, 50 above the sea: up is +x, east +y, north +z.
    LookDown(scene.Env(), Vector3(radius + 50.0, 0, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1));
    scene.Grid()->UpdateBasis();

    TestSprayManager spray(scene.Env());
    ASSERT_TRUE(spray.Initialize(scene.Grid()));
    ASSERT_TRUE(spray.Update(1.0, 0.0f, nullptr));
    const std::vector<Vector3>& kept = spray.System()->batches.at(0).positions;
    ASSERT_EQ(9u, kept.size());
    // The tiles repeat from the reference location, which puts the camera's tile corner on the
    // point below it here; local (east, north, up) = world (y, z, x - radius), led along -east.
    EXPECT_NEAR(radius + 0.3 - 0.8, kept[0].x, 1e-6);
    EXPECT_NEAR(50.5 - 0.5, kept[0].y, 1e-6);
    EXPECT_NEAR(19.75, kept[0].z, 1e-6);
    EXPECT_NEAR(50.0, kept[1].y, 1e-6); // the next tile north
    EXPECT_NEAR(19.75 + 80.0, kept[1].z, 1e-6);
}

TEST_F(SprayManagerTest, UpdateRefusesWithoutItsParts)
{
    // Spray switched off: nothing happens.
    {
        Scene scene(Wavora::FLAT_Z_UP, "fft-grid-dimension-x=4\nfft-grid-dimension-y=4\n");
        scene.Grid()->SetWaterModel(new SprayModel(scene.Env()));
        TestSprayManager spray(scene.Env());
        ASSERT_TRUE(spray.Initialize(scene.Grid()));
        EXPECT_FALSE(spray.IsEnabled());
        EXPECT_FALSE(spray.Update(1.0, 0.0f, nullptr));
        EXPECT_TRUE(spray.System()->draws.empty());
    }
    Scene scene(Wavora::FLAT_Z_UP, kBaseConfig);
    ASSERT_TRUE(scene.Ready());
    LookDown(scene.Env(), Vector3(0, 0, 50), Vector3(0, 0, -1), Vector3(0, 1, 0));

    // Without a grid or an environment there is nothing to initialise.
    TestSprayManager orphan(scene.Env());
    EXPECT_FALSE(orphan.Initialize(nullptr));
    TestSprayManager detached(nullptr);
    EXPECT_FALSE(detached.Initialize(scene.Grid()));

    // No water model, then one that is not an FFT model.
    TestSprayManager spray(scene.Env());
    ASSERT_TRUE(spray.Initialize(scene.Grid()));
    EXPECT_FALSE(spray.Update(1.0, 0.0f, nullptr));
    scene.Grid()->SetWaterModel(new PlainModel(scene.Env()));
    EXPECT_FALSE(spray.Update(1.0, 0.0f, nullptr));
    EXPECT_TRUE(spray.System()->batches.empty());

    // The base class makes no particle system.
    SprayManager base(scene.Env());
    ASSERT_TRUE(base.Initialize(scene.Grid()));
    EXPECT_EQ(nullptr, base.GetParticleSystem());
    EXPECT_FALSE(base.Update(1.0, 0.0f, nullptr));
    EXPECT_EQ(nullptr, base.GetParticleShader());

    // Switching spray off takes effect one frame late: the frame that reads it still runs.
    Wavora::WaterModel* plain = scene.Grid()->GetWaterModel();
    scene.Grid()->SetWaterModel(new SprayModel(scene.Env()));
    delete plain;
    Configuration::Set("fft-enable-spray", "false");
    EXPECT_TRUE(spray.Update(1.0, 0.0f, nullptr));
    EXPECT_FALSE(spray.Update(2.0, 0.0f, nullptr));
}

} // namespace
