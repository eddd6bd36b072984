// Particle systems: flight times, the ring of batches, the shared emission steps, the time base,
// the camera split, the draw values, and the manager that draws the systems still in flight.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Environment.h"
#include "ParticleSystem.h"
#include "ParticleSystemManager.h"
#include "WakeTestSupport.h"

using Wavora::Matrix4;
using Wavora::ParticlePositionList;
using Wavora::ParticleRecord;
using Wavora::ParticleSystem;
using Wavora::ParticleSystemManager;
using Wavora::Vector3;
using WakeTesting::RecordingParticleSystem;
using WakeTesting::Scene;
using WakeTesting::ScriptedRandom;

namespace {

class ParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ParticleSystem::ResetTimeBase(); }
    void TearDown() override { ParticleSystem::ResetTimeBase(); }
};

ParticlePositionList Positions(int count)
{
    ParticlePositionList list;
    for (int i = 0; i < count; ++i) list.push_back(Vector3(i, 0.0, 0.0));
    return list;
}

void ExpectRecord(const ParticleRecord& r, const Vector3& position, const Vector3& velocity,
                  float size, float startTime)
{
    EXPECT_NEAR(position.x, r.initialPosition[0], 1e-3);
    EXPECT_NEAR(position.y, r.initialPosition[1], 1e-3);
    EXPECT_NEAR(position.z, r.initialPosition[2], 1e-3);
    EXPECT_NEAR(velocity.x, r.initialVelocity[0], 1e-5);
    EXPECT_NEAR(velocity.y, r.initialVelocity[1], 1e-5);
    EXPECT_NEAR(velocity.z, r.initialVelocity[2], 1e-5);
    EXPECT_FLOAT_EQ(size, r.size);
    EXPECT_FLOAT_EQ(startTime, r.startTime);
}

TEST_F(ParticleSystemTest, EndTimeIsTheBallisticFlightTime)
{
    RecordingParticleSystem plain(nullptr); // no environment: 1 world unit per metre
    plain.ComputeEndTime(10.0, 0.0, 9.81);
    EXPECT_DOUBLE_EQ(10.0, plain.GetStartTime());
    EXPECT_NEAR(12.0, plain.GetEndTime(), 1e-12); // up and down again in 2 s

    // Dropped from 10 m without upward speed: t = sqrt(2 h / g).
    plain.ComputeEndTime(0.0, 10.0, 0.0);
    EXPECT_NEAR(std::sqrt(20.0 / 9.81), plain.GetEndTime(), 1e-12);

    // Launched from 10 m below its landing level too slowly to reach it: never lands there.
    plain.ComputeEndTime(3.0, -10.0, 1.0);
    EXPECT_EQ(0.0, plain.GetEndTime());
    EXPECT_EQ(3.0, plain.GetStartTime());

    // Gravity is 9.81 / world units: with 2 units per metre the same launch flies twice as long.
    Scene scene(Wavora::FLAT_Z_UP, "", 2.0);
    ASSERT_TRUE(scene.Ready());
    RecordingParticleSystem scaled(scene.Env());
    scaled.SetGravity(1.0f); // the gravity field does not enter the estimate
    scaled.ComputeEndTime(10.0, 0.0, 9.81);
    EXPECT_NEAR(14.0, scaled.GetEndTime(), 1e-12);
}

TEST_F(ParticleSystemTest, BatchesFillTheRingAndDropWhatDoesNotFit)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    RecordingParticleSystem system(scene.Env());
    system.Initialize(nullptr, nullptr, 8, scene.Grid());
    const Vector3 up(0, 0, 1);

    // 5 into 8 from slot 0: slots 0-4, cursor 5.
    ParticlePositionList five = Positions(5);
    system.EmitBatch(1.0, &five, &up, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(5, system.GetNextParticle());
    EXPECT_EQ(0, system.batches.back().firstSlot);
    EXPECT_EQ(5, system.batches.back().written);

    // The next 5 reach the end: only slots 5 and 6 are written (the first two positions), the
    // last slot stays untouched and the cursor wraps.
    system.EmitBatch(2.0, &five, &up, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(0, system.GetNextParticle());
    EXPECT_EQ(5, system.batches.back().firstSlot);
    EXPECT_EQ(2, system.batches.back().written);
    EXPECT_NEAR(0.0, system.buffer[5].initialPosition[0], 1e-6);
    EXPECT_NEAR(1.0, system.buffer[6].initialPosition[0], 1e-6);
    EXPECT_FALSE(system.written[7]);

    // An empty batch writes nothing and keeps the cursor.
    ParticlePositionList none;
    system.EmitBatch(3.0, &five, &up, 0, 0, 0, 0, 1, 0); // cursor 5
    system.EmitBatch(4.0, &none, &up, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(5, system.GetNextParticle());
    EXPECT_EQ(0, system.batches.back().written);
    EXPECT_EQ(4.0, system.GetStartTime());

    // A batch that exactly fills the rest (k + n = M) also wraps, writing M - k - 1.
    ParticlePositionList three = Positions(3);
    system.EmitBatch(5.0, &three, &up, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(2, system.batches.back().written);
    EXPECT_EQ(0, system.GetNextParticle());

    // A system without capacity (its initialisation failed) writes nothing.
    RecordingParticleSystem empty(scene.Env());
    empty.EmitBatch(1.0, &five, &up, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(0, empty.batches.back().written);
}

TEST_F(ParticleSystemTest, EmissionDrawsInTheSharedOrderAndFlattensOnlyBursts)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    ScriptedRandom random;
    // offset x, y, z; direction x, y, z; speed; size: each a fraction of its range.
    random.doubles = {0.75, 0.25, 1.0, 0.5, 1.0, 0.0, 1.0, 0.0};
    scene.Env()->SetRandomNumberGenerator(&random);

    RecordingParticleSystem system(scene.Env());
    system.Initialize(nullptr, nullptr, 2, scene.Grid());
    const Vector3 position(10, 20, 30);
    const Vector3 direction(0, 0, 1);
    system.Emit(7.0, &direction, 0.5f, 4.0f, 1.0f, &position, 2.0f, 3.0f, 0.5f);

    // offset (1, -1, 2) loses its up part; direction (0, 0.5, 0.5) normalised; speed 4 + 1;
    // size 3 - 0.5. The first emission sets the time base, so the start time is 0.
    const double s = 5.0 / std::sqrt(2.0);
    ExpectRecord(system.buffer[0], Vector3(11, 19, 30), Vector3(0, s, s), 2.5f, 0.0f);
    // The burst's flight: launched at speed + variation from positionVariation above landing.
    EXPECT_NEAR(7.0 + (5.0 + std::sqrt(25.0 + 2 * 9.81 * 2.0)) / 9.81, system.GetEndTime(), 1e-9);

    // A batch particle keeps its full scatter (a burst rewrites the whole buffer, here 2 slots,
    // so the script has run through twice).
    EXPECT_EQ(16, random.doubleCalls);
    random.doubleCalls = 0;
    ParticlePositionList one;
    one.push_back(position);
    system.EmitBatch(9.0, &one, &direction, 0.5f, 4.0f, 1.0f, 2.0f, 3.0f, 0.5f);
    EXPECT_EQ(8, random.doubleCalls);
    ExpectRecord(system.buffer[0], Vector3(11, 19, 32), Vector3(0, s, s), 2.5f, 2.0f);
    scene.Env()->SetRandomNumberGenerator(nullptr);
}

TEST_F(ParticleSystemTest, CurvedWorldParticlesAreStoredNearTheCameraOrigin)
{
    Scene scene(Wavora::ELLIPSOID_Z_UP);
    ASSERT_TRUE(scene.Ready());
    const Vector3 camera(120000.0, 0.0, -70000.0);
    const Matrix4 view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -camera.x, -camera.y, -camera.z, 1);
    scene.Env()->SetCameraMatrix(view.m);

    RecordingParticleSystem system(scene.Env());
    Vector3 origin(-1, -1, -1), offset(-1, -1, -1);
    system.SplitCameraPosition(origin, offset);
    EXPECT_EQ(Vector3(100000.0, 0.0, 0.0), origin);
    EXPECT_EQ(Vector3(20000.0, 0.0, -70000.0), offset);

    system.Initialize(nullptr, nullptr, 2, scene.Grid());
    ParticlePositionList points;
    points.push_back(Vector3(120010.5, 5.0, -70001.0));
    const Vector3 dir(1, 0, 0);
    system.EmitBatch(1.0, &points, &dir, 0, 2.0f, 0, 0, 1.0f, 0);
    EXPECT_NEAR(20010.5, system.buffer[0].initialPosition[0], 1e-2);
    EXPECT_NEAR(5.0, system.buffer[0].initialPosition[1], 1e-3);
    EXPECT_NEAR(-70001.0, system.buffer[0].initialPosition[2], 1e-2);
}

TEST_F(ParticleSystemTest, SplitCameraPositionTable)
{
    struct Case {
        Wavora::CoordinateSystem cs;
        Vector3 camera, origin, offset;
    } cases[] = {
        {Wavora::ELLIPSOID_Z_UP, Vector3(120000, 0, -70000), Vector3(100000, 0, 0), Vector3(20000, 0, -70000)},
        {Wavora::SPHERE_Y_UP, Vector3(-160000, 49999, 6371000), Vector3(-100000, 0, 6400000), Vector3(-60000, 49999, -29000)},
        {Wavora::FLAT_Z_UP, Vector3(120000, 0, -70000), Vector3(0, 0, 0), Vector3(120000, 0, -70000)},
        {Wavora::FLAT_Y_UP, Vector3(3, 4, 5), Vector3(0, 0, 0), Vector3(3, 4, 5)},
    };
    for (const Case& c : cases) {
        Scene scene(c.cs);
        ASSERT_TRUE(scene.Ready());
        const Matrix4 view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -c.camera.x, -c.camera.y,
                           -c.camera.z, 1);
        scene.Env()->SetCameraMatrix(view.m);
        RecordingParticleSystem system(scene.Env());
        Vector3 origin, offset;
        system.SplitCameraPosition(origin, offset);
        EXPECT_EQ(c.origin, origin) << "system " << c.cs;
        EXPECT_EQ(c.offset, offset) << "system " << c.cs;
    }

    // Without an environment both outputs are left alone.
    RecordingParticleSystem detached(nullptr);
    Vector3 origin(1, 2, 3), offset(4, 5, 6);
    detached.SplitCameraPosition(origin, offset);
    EXPECT_EQ(Vector3(1, 2, 3), origin);
    EXPECT_EQ(Vector3(4, 5, 6), offset);
}

TEST_F(ParticleSystemTest, TheTimeBaseIsSetByTheFirstNonZeroEmission)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    RecordingParticleSystem first(scene.Env()), second(scene.Env());
    first.Initialize(nullptr, nullptr, 1, scene.Grid());
    second.Initialize(nullptr, nullptr, 4, scene.Grid());
    const Vector3 up(0, 0, 1), at(0, 0, 0);

    first.Emit(0.0, &up, 0, 1, 0, &at, 0, 1, 0);
    EXPECT_EQ(0.0, ParticleSystem::GetTimeBase());

    ParticlePositionList one = Positions(1);
    second.EmitBatch(5.0, &one, &up, 0, 1, 0, 0, 1, 0);
    EXPECT_EQ(5.0, ParticleSystem::GetTimeBase());
    EXPECT_FLOAT_EQ(0.0f, second.buffer[0].startTime);

    // Shared by every system, and never moved again.
    first.Emit(9.0, &up, 0, 1, 0, &at, 0, 1, 0);
    EXPECT_EQ(5.0, ParticleSystem::GetTimeBase());
    EXPECT_FLOAT_EQ(4.0f, first.buffer[0].startTime);

    // Long-running clocks keep their precision relative to the base.
    ParticleSystem::ResetTimeBase();
    second.EmitBatch(1.0e7, &one, &up, 0, 1, 0, 0, 1, 0);
    second.EmitBatch(1.0e7 + 0.125, &one, &up, 0, 1, 0, 0, 1, 0);
    EXPECT_FLOAT_EQ(0.125f, second.buffer[2].startTime);
}

TEST_F(ParticleSystemTest, NothingIsWrittenWithoutAnEnvironment)
{
    RecordingParticleSystem system(nullptr);
    system.Initialize(nullptr, nullptr, 3, nullptr);
    const Vector3 up(0, 0, 1), at(1, 1, 1);
    system.Emit(2.0, &up, 0, 1, 0, &at, 0, 1, 0);
    EXPECT_FALSE(system.written[0]);
    Wavora::ParticleDrawValues values;
    EXPECT_FALSE(system.GetDrawValues(2.0, values));
}

TEST_F(ParticleSystemTest, DrawValuesFollowTheEnvironment)
{
    Scene scene(Wavora::FLAT_Y_UP, "", 2.0);
    ASSERT_TRUE(scene.Ready());
    scene.Look(Vector3(10, 50, 20), Vector3(0, -1, -1), Vector3(0, 1, 0));
    scene.Env()->SetAmbientLight(Vector3(0.1, 0.2, 0.3));

    RecordingParticleSystem system(scene.Env());
    system.SetTransparency(0.25f);
    system.SetGravity(4.0f);
    const Vector3 up(0, 1, 0), at(0, 0, 0);
    system.Initialize(nullptr, nullptr, 1, scene.Grid());
    system.Emit(100.0, &up, 0, 1, 0, &at, 0, 1, 0);

    Wavora::ParticleDrawValues values;
    ASSERT_TRUE(system.GetDrawValues(103.5, values));
    const Matrix4& camera = scene.Env()->GetCameraMatrix();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(camera.m[i], values.modelView.m[i]) << i;
    EXPECT_EQ(0.0, values.modelView.m[12]);
    EXPECT_EQ(0.0, values.modelView.m[13]);
    EXPECT_EQ(0.0, values.modelView.m[14]);
    EXPECT_EQ(1.0, values.modelView.m[15]);
    const Matrix4 mvp = values.modelView * scene.Env()->GetProjectionMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mvp.m[i], values.modelViewProjection.m[i]) << i;
    EXPECT_FLOAT_EQ(3.5f, values.time);
    EXPECT_NEAR(0.0, values.gravity.x, 1e-12);
    EXPECT_NEAR(-2.0, values.gravity.y, 1e-6); // -4 / 2 world units along up
    EXPECT_NEAR(10.0, values.cameraPosition.x, 1e-9);
    EXPECT_NEAR(50.0, values.cameraPosition.y, 1e-9);
    EXPECT_FLOAT_EQ(0.2f, values.lightColor[1]);
    EXPECT_FLOAT_EQ(1.0f, values.lightColor[3]);
    EXPECT_FLOAT_EQ(0.25f, values.transparency);
    EXPECT_NEAR(20.0, values.referenceOffset.z, 1e-9); // flat worlds: the camera itself
    EXPECT_FALSE(values.hasHeightMap);

    Matrix4 heightMapMatrix;
    heightMapMatrix.m[12] = 7.0;
    int texture = 0;
    scene.Env()->SetHeightMap(&texture, heightMapMatrix);
    ASSERT_TRUE(system.GetDrawValues(103.5, values));
    EXPECT_TRUE(values.hasHeightMap);
    EXPECT_EQ(static_cast<void*>(&texture), values.heightMap);
    EXPECT_EQ(7.0, values.heightMapMatrix.m[12]);
    scene.Env()->SetHeightMap(nullptr, Matrix4());
}

TEST_F(ParticleSystemTest, ConstructorReadsTheBlendKeys)
{
    {
        Scene scene(Wavora::FLAT_Z_UP);
        RecordingParticleSystem system(scene.Env());
        EXPECT_FALSE(system.GetPureAdditiveBlend());
        EXPECT_FALSE(system.GetAlphaMask());
        EXPECT_EQ(1.0f, system.GetTransparency());
        EXPECT_FLOAT_EQ(9.81f, system.GetGravity());
        EXPECT_EQ(0.0, system.GetEndTime());
    }
    Scene scene(Wavora::FLAT_Z_UP, "particles-pure-additive-blend=yes\nalpha-mask=true\n");
    RecordingParticleSystem system(scene.Env());
    EXPECT_TRUE(system.GetPureAdditiveBlend());
    EXPECT_TRUE(system.GetAlphaMask());
}

TEST_F(ParticleSystemTest, ManagerDrawsOnlySystemsStillInFlightWithoutOwningThem)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    int destroyed = 0;
    std::vector<int> order;
    std::unique_ptr<RecordingParticleSystem> a(new RecordingParticleSystem(scene.Env(), &destroyed, &order, 1));
    std::unique_ptr<RecordingParticleSystem> b(new RecordingParticleSystem(scene.Env(), &destroyed, &order, 2));
    std::unique_ptr<RecordingParticleSystem> c(new RecordingParticleSystem(scene.Env(), &destroyed, &order, 3));
    std::unique_ptr<RecordingParticleSystem> never(new RecordingParticleSystem(scene.Env(), &destroyed, &order, 4));

    ParticleSystemManager* manager = new ParticleSystemManager();
    manager->AddParticleSystem(c.get());
    manager->AddParticleSystem(never.get());
    manager->AddParticleSystem(a.get());
    manager->AddParticleSystem(b.get());

    a->ComputeEndTime(0.0, 0.0, 9.81);  // lands at 2
    b->ComputeEndTime(0.0, 0.0, 19.62); // lands at 4
    c->ComputeEndTime(0.0, 0.0, 9.81);  // lands at 2

    manager->Draw(1.0);
    EXPECT_EQ((std::vector<int>{3, 1, 2}), order); // list order, the never-emitted one skipped
    order.clear();
    manager->Draw(2.0); // exactly at the landing time: not drawn
    EXPECT_EQ((std::vector<int>{2}), order);
    order.clear();
    manager->Draw(4.5);
    EXPECT_TRUE(order.empty());

    delete manager;
    EXPECT_EQ(0, destroyed);
}

} // namespace
