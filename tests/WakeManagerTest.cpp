// The wake manager: spray bursts, expiry, the thinned and sorted render list, wake heights and
// normals, and the upload arrays its API subclasses push.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "CircularWave.h"
#include "Configuration.h"
#include "Environment.h"
#include "KelvinWake.h"
#include "ParticleSystemManager.h"
#include "PropWashSegment.h"
#include "WakeManager.h"
#include "WakeSource.h"
#include "WakeTestSupport.h"

using Wavora::CircularWave;
using Wavora::Configuration;
using Wavora::Environment;
using Wavora::KelvinWake;
using Wavora::Matrix3;
using Wavora::ParticleSystemManager;
using Wavora::PropWashSegment;
using Wavora::Vector3;
using Wavora::WakeManager;
using Wavora::WakeSource;
using Wavora::WakeSpray;
using Wavora::WakeUploadData;
using Wavora::WaterDisturbance;
using WakeTesting::RecordingParticleSystem;
using WakeTesting::Scene;

namespace {

// An API subclass as the renderers build it: array lengths from its own settings, recording
// particle systems in the spray slots, and uploads that keep the CPU arrays.
class TestWakeManager : public WakeManager {
public:
    TestWakeManager(double worldUnits, ParticleSystemManager* manager, int circular = 25,
                    int kelvin = 25, int washes = 25, int* destroyedSystems = nullptr)
        : WakeManager(worldUnits, manager), circular_(circular), kelvin_(kelvin), washes_(washes),
          destroyedSystems_(destroyedSystems)
    {
    }

    bool Initialize(Wavora::ProjectedGrid* grid, const Matrix3* orientation,
                    Environment* env) override
    {
        if (!WakeManager::Initialize(grid, orientation, env)) return false;
        SetArrayLengths(circular_, kelvin_, washes_);
        for (int i = 0; i < GetMaxSprays(); ++i) {
            RecordingParticleSystem* system = new RecordingParticleSystem(env, destroyedSystems_);
            system->Initialize(nullptr, nullptr, sprayParticles, grid);
            SetSprayParticleSystem(i, system);
        }
        return true;
    }

    bool PrepShaders(Environment* env) override
    {
        if (!env) return false;
        return BuildUploadData(env, flavor, upload);
    }

    RecordingParticleSystem* Spray(int i)
    {
        return static_cast<RecordingParticleSystem*>(GetSprayParticleSystem(i));
    }

    using WakeManager::SetArrayLengths;

    UploadFlavor flavor = UPLOAD_DIRECT3D;
    WakeUploadData upload;

private:
    int circular_, kelvin_, washes_;
    int* destroyedSystems_;
};

// Counts destructions of the disturbances the manager owns.
class CountedWave : public CircularWave {
public:
    explicit CountedWave(int* destroyed) : destroyed_(destroyed) {}
    ~CountedWave() override { ++*destroyed_; }

private:
    int* destroyed_;
};

class WakeManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTuning(); }
    void TearDown() override { ResetTuning(); }
    static void ResetTuning()
    {
        CircularWave::amplitudeScale = 0.0;
        CircularWave::maximumAmplitude = 0.0;
        CircularWave::minimumAmplitude = 0.0;
        CircularWave::fadeInTime = 0.0;
        KelvinWake::amplitudeScale = 0.0;
        KelvinWake::maximumAmplitude = 0.0;
        KelvinWake::minimumAmplitude = 0.0;
        PropWashSegment::widthScale = 0.0;
    }
};

CircularWave* NewWave(const Vector3& centre, double radius, double wavelength, double amplitude,
                      WakeSource* source = nullptr)
{
    CircularWave* wave = new CircularWave();
    wave->position = centre;
    wave->radius = radius;
    wave->startRadius = radius;
    wave->wavelength = wavelength;
    wave->amplitude = amplitude;
    wave->source = source;
    return wave;
}

// Wash segments 0 .. count-1 of a source moving along +x: segment i lies at x = 10 i, was laid
// at distance 10 i and reaches back to the one before it.
void AddWashTrail(WakeManager& manager, WakeSource& source, int count)
{
    source.nextWashSequence = count;
    for (int i = 0; i < count; ++i) {
        PropWashSegment* segment = new PropWashSegment();
        segment->source = &source;
        segment->sequence = i;
        segment->position = Vector3(10.0 * i, 0.0, 0.0);
        segment->deltaPos = Vector3(-10.0, 0.0, 0.0);
        segment->startDistance = 10.0 * i;
        segment->washWidth = 2.0;
        segment->expiryDistance = 1.0e9;
        manager.AddDisturbance(segment);
    }
}

std::vector<const PropWashSegment*> WashesBySequence(const WakeManager& manager)
{
    std::vector<const PropWashSegment*> washes;
    for (const WaterDisturbance* d : manager.GetRenderList()) {
        if (d->type == Wavora::PROP_WASH) washes.push_back(static_cast<const PropWashSegment*>(d));
    }
    std::sort(washes.begin(), washes.end(),
              [](const PropWashSegment* a, const PropWashSegment* b) { return a->sequence < b->sequence; });
    return washes;
}

std::vector<int> Sequences(const std::vector<const PropWashSegment*>& washes)
{
    std::vector<int> out;
    for (const PropWashSegment* w : washes) out.push_back(w->sequence);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Render list: thinning, culling and order.

TEST_F(WakeManagerTest, ThinningKeepsFirstMultiplesAndNewestAndChainsTheCopies)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    TestWakeManager manager(1.0, nullptr);
    WakeSource source;
    AddWashTrail(manager, source, 10);

    // Interval 3 (thinning 3, no spacing): first 0, multiples 3 and 6, newest 8 and 9.
    EXPECT_EQ(5, manager.UpdateRenderList(Vector3(0, 0, 100), scene.Env(), 3));
    const std::vector<const PropWashSegment*> kept = WashesBySequence(manager);
    ASSERT_EQ((std::vector<int>{0, 3, 6, 8, 9}), Sequences(kept));

    // Each copy reaches back to the previous kept segment and starts where the segment right
    // after that one was laid.
    const double deltaX[] = {-10.0, -30.0, -30.0, -20.0, -10.0};
    const double start[] = {0.0, 10.0, 40.0, 70.0, 90.0};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(Vector3(deltaX[i], 0.0, 0.0), kept[i]->deltaPos) << "sequence " << kept[i]->sequence;
        EXPECT_EQ(start[i], kept[i]->startDistance) << "sequence " << kept[i]->sequence;
    }
    // The originals are untouched.
    for (const WaterDisturbance* d : manager.GetSources()) {
        const PropWashSegment* s = static_cast<const PropWashSegment*>(d);
        EXPECT_EQ(Vector3(-10.0, 0.0, 0.0), s->deltaPos);
        EXPECT_EQ(10.0 * s->sequence, s->startDistance);
    }

    // Interval 0 lets every segment through.
    EXPECT_EQ(10, manager.UpdateRenderList(Vector3(0, 0, 100), scene.Env(), 0));

    // With a spacing, the camera's distance adds to the interval: 250 / 100 -> 2.
    source.washSegmentSpacing = 100.0;
    source.position = Vector3(90.0, 0.0, 0.0);
    EXPECT_EQ(6, manager.UpdateRenderList(Vector3(90.0, 250.0, 0.0), scene.Env(), 0));
    EXPECT_EQ((std::vector<int>{0, 2, 4, 6, 8, 9}), Sequences(WashesBySequence(manager)));
}

TEST_F(WakeManagerTest, SourcelessWashIsDroppedAndInvisibleWashIsCulled)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    // Looking straight down on the origin from 100 up: about ±57 units are in view.
    scene.Look(Vector3(0, 0, 100), Vector3(0, 0, -1), Vector3(0, 1, 0));
    TestWakeManager manager(1.0, nullptr);
    WakeSource source;
    AddWashTrail(manager, source, 10); // x from 0 to 90
    PropWashSegment* orphan = new PropWashSegment();
    orphan->sequence = 3;
    manager.AddDisturbance(orphan);

    // Segments far to the right are culled; culled ones still pass the chain on, so the first
    // culled segment's successor is not treated as a source's first.
    const int count = manager.UpdateRenderList(Vector3(0, 0, 100), scene.Env(), 0);
    const std::vector<int> kept = Sequences(WashesBySequence(manager));
    EXPECT_EQ(static_cast<int>(kept.size()), count);
    EXPECT_GE(count, 5);
    EXPECT_LT(count, 10);
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(static_cast<int>(i), kept[i]);
}

TEST_F(WakeManagerTest, UpdateThinsUntilTheWashFitsOrGivesUpAfterNineSteps)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    ParticleSystemManager particles;

    // 20 segments into 6 slots: thinning 5 keeps 0, 5, 10, 15 and the newest 18, 19.
    TestWakeManager fits(1.0, &particles, 25, 25, 6);
    ASSERT_TRUE(fits.Initialize(scene.Grid(), nullptr, scene.Env()));
    WakeSource a;
    AddWashTrail(fits, a, 20);
    EXPECT_EQ(6, fits.Update(Vector3(0, 0, 100), 1.0, scene.Env()));
    EXPECT_EQ((std::vector<int>{0, 5, 10, 15, 18, 19}), Sequences(WashesBySequence(fits)));

    // Into 3 slots it never fits (thinning 9 still keeps 0, 9, 18, 19): the list stands and the
    // upload takes only the three nearest.
    TestWakeManager crowded(1.0, &particles, 25, 25, 3);
    ASSERT_TRUE(crowded.Initialize(scene.Grid(), nullptr, scene.Env()));
    WakeSource b;
    AddWashTrail(crowded, b, 20);
    EXPECT_EQ(4, crowded.Update(Vector3(200, 0, 0), 1.0, scene.Env()));
    ASSERT_TRUE(crowded.PrepShaders(scene.Env()));
    ASSERT_EQ(3, crowded.upload.propWashCount);
    // Nearest to a camera at x = 200: 19, 18, 9.
    EXPECT_FLOAT_EQ(190.0f, crowded.upload.propWashes[0].propPosition[0]);
    EXPECT_FLOAT_EQ(180.0f, crowded.upload.propWashes[1].propPosition[0]);
    EXPECT_FLOAT_EQ(90.0f, crowded.upload.propWashes[2].propPosition[0]);
}

TEST_F(WakeManagerTest, RenderListIsNearestFirstBySourceThenByOwnDistance)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    CircularWave::minimumAmplitude = -1.0; // the waves live through the updates
    TestWakeManager manager(1.0, nullptr);
    WakeSource nearShip, farShip;
    nearShip.position = Vector3(100, 0, 0);
    farShip.position = Vector3(300, 0, 0);

    // Tagged by wavelength. The far ship's waves lie close to the camera, but a source's
    // disturbances stand at the source's distance among other sources.
    manager.AddDisturbance(NewWave(Vector3(10, 0, 0), 1, 1.0, 0, &farShip));
    manager.AddDisturbance(NewWave(Vector3(150, 0, 0), 1, 2.0, 0, &nearShip));
    manager.AddDisturbance(NewWave(Vector3(120, 0, 0), 1, 3.0, 0, &nearShip));
    manager.AddDisturbance(NewWave(Vector3(200, 0, 0), 1, 4.0, 0)); // no source: its own place
    manager.AddDisturbance(NewWave(Vector3(5, 0, 0), 1, 5.0, 0, &farShip));
    manager.Update(Vector3(0, 0, 0), 0.0, scene.Env());

    std::vector<double> order;
    for (const WaterDisturbance* d : manager.GetRenderList()) {
        order.push_back(static_cast<const CircularWave*>(d)->wavelength);
    }
    EXPECT_EQ((std::vector<double>{3.0, 2.0, 4.0, 5.0, 1.0}), order);
}

TEST_F(WakeManagerTest, DistanceTiesKeepListOrderExceptBetweenWashSegments)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    TestWakeManager manager(1.0, nullptr);
    manager.Update(Vector3(0, 0, 0), 0.0, scene.Env()); // the sort camera at the origin

    WakeSource ship;
    PropWashSegment older, newer;
    older.source = newer.source = &ship;
    older.sequence = 4;
    newer.sequence = 5;
    older.position = Vector3(10.0, 0, 0);
    newer.position = Vector3(10.0, 0.00001, 0); // squared distances differ by far less than 0.001
    EXPECT_TRUE(WakeManager::CompareByDistanceToCamera(&older, &newer));
    EXPECT_FALSE(WakeManager::CompareByDistanceToCamera(&newer, &older));
    newer.position = Vector3(9.0, 0, 0); // clearly nearer now
    EXPECT_TRUE(WakeManager::CompareByDistanceToCamera(&newer, &older));

    CircularWave a, b;
    a.source = b.source = &ship;
    a.position = Vector3(10.0, 0, 0);
    b.position = Vector3(0, 10.00000001, 0);
    EXPECT_FALSE(WakeManager::CompareByDistanceToCamera(&a, &b));
    EXPECT_FALSE(WakeManager::CompareByDistanceToCamera(&b, &a));

    // Hundreds of disturbances within the tolerance of each other keep their list order.
    CircularWave::minimumAmplitude = -1.0;
    for (int i = 0; i < 600; ++i) {
        const double angle = i * 0.01;
        const double r = 10.0 + (i % 7) * 1.0e-6;
        manager.AddDisturbance(NewWave(Vector3(r * std::cos(angle), r * std::sin(angle), 0), 1,
                                       1.0 + i, 0, &ship));
    }
    manager.Update(Vector3(0, 0, 0), 0.0, scene.Env());
    ASSERT_EQ(600u, manager.GetRenderList().size());
    double expected = 1.0;
    for (const WaterDisturbance* d : manager.GetRenderList()) {
        EXPECT_EQ(expected, static_cast<const CircularWave*>(d)->wavelength);
        expected += 1.0;
    }

    // Squared distances 0.0004 apart: neighbours tie, but the ends of each run of seven do not,
    // so "ties" are not transitive and the order is no strict weak ordering. The sort must stay
    // sound, keep every element once, and still put clearly nearer ones first.
    WakeManager chained(1.0, nullptr);
    for (int i = 0; i < 700; ++i) {
        const double squared = 100.0 + (i % 7) * 0.0004 + (i % 3 == 0 ? 50.0 : 0.0);
        const double angle = i * 0.01;
        const double r = std::sqrt(squared);
        chained.AddDisturbance(NewWave(Vector3(r * std::cos(angle), r * std::sin(angle), 0), 1,
                                       1.0 + i, 0, &ship));
    }
    chained.Update(Vector3(0, 0, 0), 0.0, scene.Env());
    ASSERT_EQ(700u, chained.GetRenderList().size());
    std::vector<bool> seen(700, false);
    bool far = false;
    for (const WaterDisturbance* d : chained.GetRenderList()) {
        const int index = static_cast<int>(static_cast<const CircularWave*>(d)->wavelength) - 1;
        ASSERT_FALSE(seen[static_cast<std::size_t>(index)]);
        seen[static_cast<std::size_t>(index)] = true;
        const bool isFar = index % 3 == 0;
        EXPECT_FALSE(far && !isFar) << "a near wave after a far one";
        far = far || isFar;
    }
}

// ---------------------------------------------------------------------------------------------
// Frame step: expiry, ownership and spray.

TEST_F(WakeManagerTest, ExpiredDisturbancesAreDeletedAndTheRestWithTheManager)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    CircularWave::amplitudeScale = 1.0;
    CircularWave::maximumAmplitude = 10.0;
    CircularWave::minimumAmplitude = 0.1;

    int destroyed = 0;
    TestWakeManager* manager = new TestWakeManager(1.0, nullptr);
    for (int i = 0; i < 3; ++i) {
        CountedWave* wave = new CountedWave(&destroyed);
        wave->wavelength = 7.0;            // amplitude 1 / radius
        wave->startRadius = 1.0;
        wave->velocity = 1.0 + 2.0 * i;    // radius 1 + v t
        wave->decayExponent = 1.0;
        manager->AddDisturbance(wave);
    }
    // At t = 1: radii 2, 4, 6 -> all alive. At t = 3: radii 4, 10, 16 -> two below 0.1 and gone.
    manager->Update(Vector3(), 1.0, scene.Env());
    EXPECT_EQ(3u, manager->GetSources().size());
    EXPECT_EQ(3u, manager->GetRenderList().size());
    manager->Update(Vector3(), 3.0, scene.Env());
    EXPECT_EQ(1u, manager->GetSources().size());
    EXPECT_EQ(1u, manager->GetRenderList().size());
    EXPECT_EQ(2, destroyed);

    delete manager;
    EXPECT_EQ(3, destroyed);
}

TEST_F(WakeManagerTest, TeardownTouchesNeitherEnvironmentNorParticleManager)
{
    int destroyedSystems = 0;
    std::unique_ptr<Scene> scene(new Scene(Wavora::FLAT_Z_UP, "wake-max-sprays=3\n"));
    ASSERT_TRUE(scene->Ready());
    ParticleSystemManager* particles = new ParticleSystemManager();
    TestWakeManager* manager = new TestWakeManager(1.0, particles, 25, 25, 25, &destroyedSystems);
    ASSERT_TRUE(manager->Initialize(scene->Grid(), nullptr, scene->Env()));
    EXPECT_EQ(3u, particles->GetParticleSystems().size());
    manager->AddDisturbance(NewWave(Vector3(), 1, 1, 1));
    manager->Update(Vector3(), 0.0, scene->Env());

    // The Ocean deletes the particle-system manager first; the host may delete the environment
    // before the ocean.
    delete particles;
    scene.reset();
    delete manager;
    EXPECT_EQ(3, destroyedSystems);
}

TEST_F(WakeManagerTest, ReplacedSpraySystemsLeaveTheParticleManagersList)
{
    // A second set-up puts new systems into the slots: the ones they replace are deleted, so the
    // particle-system manager must no longer list them (its draw would reach deleted systems).
    int destroyedSystems = 0;
    Scene scene(Wavora::FLAT_Z_UP, "wake-max-sprays=3\nwake-cull-sprays=false\n");
    ASSERT_TRUE(scene.Ready());
    ParticleSystemManager particles;
    TestWakeManager manager(1.0, &particles, 25, 25, 25, &destroyedSystems);
    ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
    ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
    EXPECT_EQ(3, destroyedSystems);

    std::vector<const Wavora::ParticleSystem*> current;
    for (int i = 0; i < 3; ++i) current.push_back(manager.Spray(i));
    const ParticleSystemManager::SystemList& listed = particles.GetParticleSystems();
    ASSERT_EQ(3u, listed.size());
    for (const Wavora::ParticleSystem* system : listed) {
        EXPECT_NE(current.end(), std::find(current.begin(), current.end(), system));
    }

    // Every listed system is alive: a burst in flight is drawn without touching freed memory.
    WakeSpray burst;
    burst.position = Vector3(0, 0, 0);
    burst.velocity = 10.0;
    burst.emitTime = 1.0;
    burst.size = 1.0;
    manager.AddSpray(burst);
    manager.Update(Vector3(), 1.0, scene.Env());
    particles.Draw(1.5);
    EXPECT_EQ(1u, manager.Spray(0)->draws.size());
}

TEST_F(WakeManagerTest, SprayBurstsAreEmittedRoundRobinWithTheirArguments)
{
    Scene scene(Wavora::FLAT_Z_UP, "wake-max-sprays=3\nwake-spray-elevation=0.5\n");
    ASSERT_TRUE(scene.Ready());
    scene.Look(Vector3(0, 0, 100), Vector3(0, 0, -1), Vector3(0, 1, 0));
    ParticleSystemManager particles;
    TestWakeManager manager(1.0, &particles);
    ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
    EXPECT_EQ(0.5f, manager.Spray(0)->GetTransparency()); // "wake-spray-transparency"

    WakeSpray spray;
    spray.position = Vector3(1, 2, 0);
    spray.velocity = 4.0;
    spray.emitTime = 12.5;
    spray.size = 2.0;
    spray.scale = 1.5;
    spray.positionVariation = 0.4;
    spray.transparency = 0.75f;
    manager.AddSpray(spray);

    WakeSpray aimed = spray;
    aimed.hasDirection = true;
    aimed.direction = Vector3(1, 0, 0);
    WakeSpray outside = spray;
    outside.position = Vector3(5000, 0, 0);
    manager.AddSpray(outside); // culled: takes no system
    manager.AddSpray(aimed);
    manager.AddSpray(spray);
    manager.AddSpray(spray);
    manager.Update(Vector3(0, 0, 100), 13.0, scene.Env());
    EXPECT_TRUE(manager.GetSprayQueue().empty());

    // Systems 0, 1, 2, 0: the culled burst did not advance the index.
    ASSERT_EQ(2u, manager.Spray(0)->emits.size());
    ASSERT_EQ(1u, manager.Spray(1)->emits.size());
    ASSERT_EQ(1u, manager.Spray(2)->emits.size());
    EXPECT_EQ(Vector3(1, 0, 0), manager.Spray(1)->emits[0].direction);

    const RecordingParticleSystem::EmitCall& e = manager.Spray(0)->emits[0];
    EXPECT_EQ(12.5, e.time);
    EXPECT_EQ(Vector3(0, 0, 1), e.direction); // no direction: up
    EXPECT_FLOAT_EQ(0.2f, e.directionVariation);
    EXPECT_FLOAT_EQ(4.0f, e.speed);
    EXPECT_FLOAT_EQ(0.8f, e.speedVariation); // 0.2 of the speed
    // Lowered by half the scaled size (3), raised by the elevation.
    EXPECT_EQ(Vector3(1, 2, -1.0), e.position);
    EXPECT_FLOAT_EQ(0.6f, e.positionVariation); // 0.4 × 1.5
    EXPECT_FLOAT_EQ(3.0f, e.size);
    EXPECT_FLOAT_EQ(0.6f, e.sizeVariation); // 0.2 × 3
    EXPECT_EQ(0.75f, manager.Spray(0)->GetTransparency());
    // The registered systems are drawn while their bursts fly.
    EXPECT_GT(manager.Spray(0)->GetEndTime(), 12.5);
}

TEST_F(WakeManagerTest, SprayCullingCanBeSwitchedOffAndSpraysSwitchedOff)
{
    WakeSpray outside;
    outside.position = Vector3(5000, 0, 0);
    outside.size = 1.0;
    outside.velocity = 1.0;
    {
        Scene scene(Wavora::FLAT_Z_UP, "wake-max-sprays=2\nwake-cull-sprays=false\n");
        ASSERT_TRUE(scene.Ready());
        scene.Look(Vector3(0, 0, 100), Vector3(0, 0, -1), Vector3(0, 1, 0));
        TestWakeManager manager(1.0, nullptr);
        ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
        manager.AddSpray(outside);
        manager.Update(Vector3(0, 0, 100), 1.0, scene.Env());
        EXPECT_EQ(1u, manager.Spray(0)->emits.size());
    }
    for (const char* count : {"wake-max-sprays=0\n", "wake-max-sprays=-4\n"}) {
        Scene scene(Wavora::FLAT_Z_UP, count);
        ASSERT_TRUE(scene.Ready());
        TestWakeManager manager(1.0, nullptr);
        EXPECT_EQ(0, manager.GetMaxSprays()) << count;
        ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
        manager.AddSpray(outside);
        manager.Update(Vector3(0, 0, 100), 1.0, scene.Env());
        EXPECT_TRUE(manager.GetSprayQueue().empty());
        EXPECT_EQ(nullptr, manager.GetSprayParticleSystem(0));
    }
}

TEST_F(WakeManagerTest, AnUninitialisedManagerStaysSafe)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    ParticleSystemManager particles;
    // As with NO_RENDERER: constructed, never initialised, no spray systems.
    WakeManager manager(1.0, &particles);
    manager.AddDisturbance(NewWave(Vector3(), 5, 4, 1));
    WakeSpray spray;
    manager.AddSpray(spray);
    EXPECT_EQ(0, manager.Update(Vector3(0, 0, 10), 1.0, scene.Env()));
    EXPECT_EQ(0, manager.Update(Vector3(0, 0, 10), 2.0, nullptr));
    EXPECT_TRUE(manager.GetSprayQueue().empty());

    Vector3 normal(7, 7, 7);
    EXPECT_EQ(0.0f, manager.GetHeight(Vector3(5, 0, 0), scene.Grid(), &normal));
    EXPECT_EQ(Vector3(7, 7, 7), normal);
    EXPECT_FALSE(manager.PrepShaders(scene.Env()));
    EXPECT_FALSE(manager.PrepPatchShaders(scene.Env()));
}

// ---------------------------------------------------------------------------------------------
// Heights and normals.

TEST_F(WakeManagerTest, CircularWaveHeightAroundItsRing)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    TestWakeManager manager(1.0, nullptr);
    ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
    const Vector3 centre(100, 50, 0);
    manager.AddDisturbance(NewWave(centre, 10.0, 8.0, 0.5));

    // On the ring: the full amplitude, flat.
    Vector3 normal;
    EXPECT_FLOAT_EQ(0.5f, manager.GetHeight(centre + Vector3(10, 0, 0), scene.Grid(), &normal));
    EXPECT_NEAR(0.0, normal.x, 1e-7);
    EXPECT_NEAR(0.0, normal.y, 1e-7);
    EXPECT_NEAR(1.0, normal.z, 1e-7);

    // Within a quarter wavelength of the ring the profile is a cosine of the distance to it.
    for (double off : {-1.5, -0.5, 0.7, 1.9}) {
        const float h = manager.GetHeight(centre + Vector3(0, 10.0 + off, 0), scene.Grid(), &normal);
        EXPECT_NEAR(0.5 * std::cos(2.0 * WakeTesting::kPi * off / 8.0), h, 1e-5) << off;
    }

    // Outside the ring the surface falls away from the centre: the normal leans outwards.
    manager.GetHeight(centre + Vector3(0, 11, 0), scene.Grid(), &normal);
    EXPECT_NEAR(0.0, normal.x, 1e-9);
    EXPECT_GT(normal.y, 0.0);
    EXPECT_NEAR(1.0, normal.Length(), 1e-9);

    // Half a wavelength or more from the ring, and at the centre: nothing, normal untouched.
    for (const Vector3& p : {centre + Vector3(14, 0, 0), centre + Vector3(0, 6, 0), centre}) {
        Vector3 untouched(7, 7, 7);
        EXPECT_EQ(0.0f, manager.GetHeight(p, scene.Grid(), &untouched));
        EXPECT_EQ(Vector3(7, 7, 7), untouched);
    }

    // Two waves on the point add up.
    manager.AddDisturbance(NewWave(centre + Vector3(20, 0, 0), 10.0, 8.0, 0.25));
    EXPECT_FLOAT_EQ(0.75f, manager.GetHeight(centre + Vector3(10, 0, 0), scene.Grid(), &normal));

    // Without a grid the query answers 0.
    Vector3 untouched(7, 7, 7);
    EXPECT_EQ(0.0f, manager.GetHeight(centre + Vector3(10, 0, 0), nullptr, &untouched));
    EXPECT_EQ(Vector3(7, 7, 7), untouched);
}

TEST_F(WakeManagerTest, WakeNormalsFollowTheLocalFrameOnYUpWorlds)
{
    // The same wave and point, described in a Z-up and in a Y-up world: the Y-up world's local
    // (east, north, up) is world (x, -z, y), so its normal must be the Z-up normal carried over.
    Scene zUp(Wavora::FLAT_Z_UP);
    Scene yUp(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(zUp.Ready());
    ASSERT_TRUE(yUp.Ready());
    TestWakeManager zManager(1.0, nullptr), yManager(1.0, nullptr);
    ASSERT_TRUE(zManager.Initialize(zUp.Grid(), &zUp.Grid()->GetBasis(), zUp.Env()));
    ASSERT_TRUE(yManager.Initialize(yUp.Grid(), &yUp.Grid()->GetBasis(), yUp.Env()));
    zManager.AddDisturbance(NewWave(Vector3(0, 0, 0), 10.0, 8.0, 0.5));
    yManager.AddDisturbance(NewWave(Vector3(0, 0, 0), 10.0, 8.0, 0.5));

    const struct {
        Vector3 local; // east, north offset from the centre
    } points[] = {{Vector3(11, 0, 0)}, {Vector3(0, -11, 0)}, {Vector3(6, 7.5, 0)}, {Vector3(-8, 3, 0)}};
    for (const auto& p : points) {
        Vector3 nz, ny;
        const float hz = zManager.GetHeight(Vector3(p.local.x, p.local.y, 0), zUp.Grid(), &nz);
        const float hy = yManager.GetHeight(Vector3(p.local.x, 0, -p.local.y), yUp.Grid(), &ny);
        EXPECT_FLOAT_EQ(hz, hy);
        // Z-up (x, y, z) is Y-up (x, z, -y).
        EXPECT_NEAR(nz.x, ny.x, 1e-6);
        EXPECT_NEAR(nz.z, ny.y, 1e-6);
        EXPECT_NEAR(-nz.y, ny.z, 1e-6);
    }

    // One unit past the ring along +z the Y-up normal tilts in the x-z plane, away from the centre.
    Vector3 n;
    yManager.GetHeight(Vector3(0, 0, 11), yUp.Grid(), &n);
    EXPECT_NEAR(0.0, n.x, 1e-9);
    EXPECT_GT(n.z, 0.05);
    EXPECT_GT(n.y, 0.5);
}

TEST_F(WakeManagerTest, WakeNormalsOnACurvedWorldLeanAlongTheLocalHorizontal)
{
    Scene scene(Wavora::SPHERE_Z_UP);
    ASSERT_TRUE(scene.Ready());
    const double radius = 6371009.0;
    // On the equator, 50 above the sea: local up is +x, east +y, north +z.
    scene.Look(Vector3(radius + 50.0, 0, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1));
    scene.Grid()->UpdateBasis();
    TestWakeManager manager(1.0, nullptr);
    ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
    manager.AddDisturbance(NewWave(Vector3(radius, 0, 0), 10.0, 8.0, 0.5));

    // One unit past the ring to the east: the surface falls away eastwards.
    Vector3 normal;
    EXPECT_NEAR(0.5 * std::cos(2.0 * WakeTesting::kPi / 8.0),
                manager.GetHeight(Vector3(radius, 11, 0), scene.Grid(), &normal), 1e-5);
    EXPECT_GT(normal.x, 0.5);
    EXPECT_GT(normal.y, 0.05);
    EXPECT_NEAR(0.0, normal.z, 1e-9);
    EXPECT_NEAR(1.0, normal.Length(), 1e-9);
}

TEST_F(WakeManagerTest, OnlyCircularWavesRaiseTheSurfaceInHeightQueries)
{
    // The Kelvin wake's arms (about 19.5 degrees either side of the track) and the wash are drawn
    // by the shaders; height queries see only the circular waves.
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    TestWakeManager manager(1.0, nullptr);
    ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
    WakeSource ship;
    KelvinWake* wake = new KelvinWake();
    wake->source = &ship;
    wake->position = Vector3(-100, 0, 0);
    wake->amplitude = 1.0;
    manager.AddDisturbance(wake);
    PropWashSegment* wash = new PropWashSegment();
    wash->source = &ship;
    wash->position = Vector3(-20, 0, 0);
    wash->deltaPos = Vector3(-10, 0, 0);
    wash->washWidth = 5.0;
    manager.AddDisturbance(wash);

    const double arm = std::tan(19.47 * WakeTesting::kPi / 180.0);
    for (const Vector3& p : {Vector3(-50, 50 * arm, 0), Vector3(-50, -50 * arm, 0), Vector3(-25, 0, 0)}) {
        Vector3 normal(7, 7, 7);
        EXPECT_EQ(0.0f, manager.GetHeight(p, scene.Grid(), &normal));
        EXPECT_EQ(Vector3(7, 7, 7), normal);
    }
}

// ---------------------------------------------------------------------------------------------
// Upload arrays.

TEST_F(WakeManagerTest, EmptyUploadClearsEveryElement)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    TestWakeManager manager(1.0, nullptr, 2, 3, 4);
    ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
    EXPECT_EQ(0, manager.Update(Vector3(), 0.0, scene.Env()));
    ASSERT_TRUE(manager.PrepShaders(scene.Env()));
    const WakeUploadData& u = manager.upload;
    EXPECT_FALSE(u.doWakes);
    ASSERT_EQ(2u, u.circularWaves.size());
    ASSERT_EQ(3u, u.kelvinWakes.size());
    ASSERT_EQ(4u, u.propWashes.size());
    for (const auto& w : u.circularWaves) {
        EXPECT_EQ(0.0f, w.amplitude);
        EXPECT_EQ(0.0f, w.k);
        EXPECT_EQ(0.0f, w.position[0]);
    }
    for (const auto& w : u.kelvinWakes) EXPECT_EQ(0.0f, w.shipPosition[2]);
    for (const auto& w : u.propWashes) {
        EXPECT_EQ(1.0f, w.deltaPos[0]);
        EXPECT_EQ(0.0f, w.deltaPos[1]);
        EXPECT_EQ(0.0f, w.washLength);
    }
    EXPECT_EQ(1000.0f, u.washLength);
    EXPECT_FALSE(manager.BuildUploadData(nullptr, WakeManager::UPLOAD_OPENGL, manager.upload));
}

TEST_F(WakeManagerTest, UploadFillsNearestVisibleElementsInTheLocalFrame)
{
    Scene scene(Wavora::FLAT_Y_UP, "wake-wash-length=600\n", 2.0);
    ASSERT_TRUE(scene.Ready());
    // Looking down on the origin from 300 up (Y-up).
    scene.Look(Vector3(0, 300, 0), Vector3(0, -1, 0), Vector3(0, 0, -1));
    TestWakeManager manager(2.0, nullptr, 2, 2, 2);
    ASSERT_TRUE(manager.Initialize(scene.Grid(), &scene.Grid()->GetBasis(), scene.Env()));
    // Waves of amplitude wavelength / 7 that do not decay; wash of the reference shape.
    CircularWave::amplitudeScale = 1.0;
    CircularWave::maximumAmplitude = 100.0;
    CircularWave::minimumAmplitude = 0.01;
    PropWashSegment::widthScale = 1.0;

    WakeSource ship;
    ship.position = Vector3(0, 0, 40);
    ship.wakePosition = Vector3(0, 0, 45);
    ship.distanceTravelled = 500.0;
    ship.nextWashSequence = 2;

    manager.AddDisturbance(NewWave(Vector3(3, 0, 4), 6.0, 8.0, 0.5));      // near, visible
    manager.AddDisturbance(NewWave(Vector3(5000, 0, 0), 6.0, 8.0, 0.5));   // out of view
    manager.AddDisturbance(NewWave(Vector3(10, 0, 20), 6.0, 4.0, 0.25));   // further, visible
    manager.AddDisturbance(NewWave(Vector3(20, 0, 30), 6.0, 4.0, 0.25));   // no slot left
    KelvinWake* wake = new KelvinWake();
    wake->source = &ship;
    wake->position = Vector3(0, 0, 80);
    wake->amplitude = 0.3;
    wake->startDistance = ship.distanceTravelled; // its source has not moved on: unchanged
    manager.AddDisturbance(wake);
    PropWashSegment* segment = new PropWashSegment();
    segment->source = &ship;
    segment->sequence = 1;
    segment->position = Vector3(1, 0, 2);
    segment->deltaPos = Vector3(0, 0, 10);
    segment->washShapeA = 2.0;
    segment->washShapeB = 8.0;
    segment->startDistance = 440.0;
    segment->expiryDistance = 1000.0;
    manager.AddDisturbance(segment);

    manager.Update(Vector3(0, 300, 0), 0.0, scene.Env());
    ASSERT_TRUE(manager.PrepShaders(scene.Env()));
    const WakeUploadData& u = manager.upload;
    EXPECT_TRUE(u.doWakes);

    ASSERT_EQ(2, u.circularWaveCount); // the culled wave took no slot
    const auto& w0 = u.circularWaves[0];
    EXPECT_FLOAT_EQ(static_cast<float>(8.0 / 7.0), w0.amplitude);
    EXPECT_FLOAT_EQ(6.0f, w0.radius);
    EXPECT_FLOAT_EQ(static_cast<float>(2.0 * WakeTesting::kPi / 8.0), w0.k);
    EXPECT_FLOAT_EQ(2.0f, w0.halfWavelength); // a quarter of the wavelength
    // Y-up positions go to the local frame: world (x, y, z) -> (x, -z, y).
    EXPECT_FLOAT_EQ(3.0f, w0.position[0]);
    EXPECT_FLOAT_EQ(-4.0f, w0.position[1]);
    EXPECT_FLOAT_EQ(0.0f, w0.position[2]);
    EXPECT_FLOAT_EQ(-20.0f, u.circularWaves[1].position[1]);

    ASSERT_EQ(1, u.kelvinWakeCount);
    EXPECT_FLOAT_EQ(0.3f, u.kelvinWakes[0].amplitude);
    EXPECT_FLOAT_EQ(-80.0f, u.kelvinWakes[0].position[1]);
    EXPECT_FLOAT_EQ(-40.0f, u.kelvinWakes[0].shipPosition[1]); // Direct3D: the source's position
    EXPECT_EQ(0.0f, u.kelvinWakes[1].amplitude);

    ASSERT_EQ(1, u.propWashCount);
    const auto& p = u.propWashes[0];
    EXPECT_FLOAT_EQ(0.0f, p.deltaPos[0]); // rotated, not moved
    EXPECT_FLOAT_EQ(-10.0f, p.deltaPos[1]);
    EXPECT_NEAR(std::pow(2.0, 13.0 / 3.0), p.washWidth, 1e-4);
    EXPECT_FLOAT_EQ(-2.0f, p.propPosition[1]);
    EXPECT_FLOAT_EQ(60.0f, p.distFromSource);
    EXPECT_FLOAT_EQ(500.0f, p.washLength);
    EXPECT_FLOAT_EQ(1.0f, u.propWashes[1].deltaPos[0]); // cleared tail
    EXPECT_FLOAT_EQ(600.0f, u.washLength);              // Direct3D: as read

    // OpenGL takes the ship position from the source's wake point and scales the wash length.
    WakeUploadData gl;
    ASSERT_TRUE(manager.BuildUploadData(scene.Env(), WakeManager::UPLOAD_OPENGL, gl));
    EXPECT_FLOAT_EQ(-45.0f, gl.kelvinWakes[0].shipPosition[1]);
    EXPECT_FLOAT_EQ(300.0f, gl.washLength);
}

TEST_F(WakeManagerTest, CurvedWorldUploadsAreCameraRelativeAndZeroLengthArraysStayEmpty)
{
    Scene scene(Wavora::SPHERE_Z_UP);
    ASSERT_TRUE(scene.Ready());
    const Vector3 camera(0.0, 0.0, 6371100.0);
    const Wavora::Matrix4 view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -camera.x, -camera.y,
                               -camera.z, 1);
    scene.Env()->SetCameraMatrix(view.m); // looking down on the sphere
    scene.Env()->SetProjectionMatrix(WakeTesting::Perspective(WakeTesting::kPi / 3.0, 1.0, 1.0, 5000.0).m);
    TestWakeManager manager(1.0, nullptr, 1, 0, 0);
    ASSERT_TRUE(manager.Initialize(scene.Grid(), nullptr, scene.Env()));
    CircularWave::amplitudeScale = 1.0;
    CircularWave::maximumAmplitude = 100.0;

    WakeSource ship;
    ship.position = Vector3(30, 0, 6371009.0);
    KelvinWake* wake = new KelvinWake();
    wake->source = &ship;
    manager.AddDisturbance(wake);
    PropWashSegment* segment = new PropWashSegment();
    segment->source = &ship;
    segment->deltaPos = Vector3(0, 4, 0);
    segment->expiryDistance = 1.0;
    manager.AddDisturbance(segment);
    manager.AddDisturbance(NewWave(Vector3(12.5, -3.0, 6371010.0), 6.0, 8.0, 0.5));

    manager.Update(camera, 0.0, scene.Env());
    ASSERT_TRUE(manager.PrepShaders(scene.Env()));
    ASSERT_EQ(1, manager.upload.circularWaveCount);
    EXPECT_FLOAT_EQ(12.5f, manager.upload.circularWaves[0].position[0]);
    EXPECT_FLOAT_EQ(-3.0f, manager.upload.circularWaves[0].position[1]);
    EXPECT_FLOAT_EQ(-90.0f, manager.upload.circularWaves[0].position[2]);
    EXPECT_TRUE(manager.upload.kelvinWakes.empty());
    EXPECT_TRUE(manager.upload.propWashes.empty());
    EXPECT_EQ(0, manager.upload.kelvinWakeCount);
    EXPECT_EQ(0, manager.upload.propWashCount);

    // Negative array lengths from the configuration count as 0.
    manager.SetArrayLengths(-1, -25, -1000000);
    EXPECT_EQ(0, manager.GetMaxCircularWaves());
    EXPECT_EQ(0, manager.GetMaxKelvinWakes());
    EXPECT_EQ(0, manager.GetMaxPropWashes());
    ASSERT_TRUE(manager.PrepShaders(scene.Env()));
    EXPECT_TRUE(manager.upload.circularWaves.empty());
    EXPECT_FALSE(manager.upload.doWakes);
}

} // namespace
