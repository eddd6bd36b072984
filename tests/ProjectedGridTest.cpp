// The projected grid's settings, local frames, component ownership, sea-floor depth and slope, its
// ray intersections with the undisplaced sea (plane and ellipsoid) and the near-mesh placement.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "OceanLightingModel.h"
#include "ProjectedGridFixture.h"

using namespace ProjectedGridTesting;
using Wavora::CoordinateSystem;
using Wavora::Matrix3;
using Wavora::ProjectedGrid;

namespace {

const CoordinateSystem kAllSystems[] = {Wavora::ELLIPSOID_Z_UP, Wavora::ELLIPSOID_Y_UP,
                                        Wavora::SPHERE_Z_UP,    Wavora::SPHERE_Y_UP,
                                        Wavora::FLAT_Z_UP,      Wavora::FLAT_Y_UP};

void ExpectNear(const Vector3& actual, const Vector3& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Columns of the basis: the world east, north and up vectors.
Vector3 Column(const Matrix3& m, int c)
{
    return Vector3(m.m[c], m.m[3 + c], m.m[6 + c]);
}

// The basis is a rotation (orthonormal, determinant +1, east x north = up) and the inverse basis
// is its transpose.
void ExpectRightHandedFrame(const ProjectedGrid& grid, double tolerance)
{
    const Matrix3& b = grid.GetBasis();
    const Vector3 e = Column(b, 0), n = Column(b, 1), u = Column(b, 2);
    EXPECT_NEAR(e.Length(), 1.0, tolerance);
    EXPECT_NEAR(n.Length(), 1.0, tolerance);
    EXPECT_NEAR(u.Length(), 1.0, tolerance);
    EXPECT_NEAR(e.Dot(n), 0.0, tolerance);
    EXPECT_NEAR(e.Dot(u), 0.0, tolerance);
    EXPECT_NEAR(n.Dot(u), 0.0, tolerance);
    ExpectNear(e.Cross(n), u, tolerance);
    EXPECT_EQ(grid.GetInverseBasis(), b.Transpose());
}

class CountingLightingModel : public Wavora::OceanLightingModel {
public:
    CountingLightingModel(Wavora::Environment* env, int* destroyed)
        : Wavora::OceanLightingModel(env), destroyed_(destroyed)
    {
    }
    ~CountingLightingModel() override { ++*destroyed_; }
    bool PrepShaders() override { return true; }

private:
    int* destroyed_;
};

// ---------------------------------------------------------------------------------------------
// Settings

TEST(ProjectedGridSettings, PresetsWithoutKeysAndLengthsDividedByWorldUnits)
{
    Scene scene(Wavora::FLAT_Z_UP, "", 2.0);
    ASSERT_TRUE(scene.Ready());
    InspectableGrid& g = scene.Grid();
    EXPECT_EQ(g.GetResolution(), 128);
    EXPECT_EQ(g.GetWaterModelType(), Wavora::FFT_JONSWAP);
    EXPECT_FLOAT_EQ(g.fftGridSizeX, 256.0f);
    EXPECT_FLOAT_EQ(g.fftGridSizeY, 256.0f);
    EXPECT_FLOAT_EQ(g.planarHeight, 50.0f);
    EXPECT_FLOAT_EQ(g.planarAdjust, 5.0f);
    // Unscaled settings keep their presets.
    EXPECT_EQ(g.meshSize, 50000.0);
    EXPECT_EQ(g.meshSwitchAltitude, 1000.0);
    EXPECT_EQ(g.meshResolution, 512);
    EXPECT_EQ(g.horizonOffset, 0.001);
    EXPECT_EQ(g.antiAliasing, 1.0);
    EXPECT_EQ(g.maxAllowableDisplacement, 1.5);
    EXPECT_EQ(g.intersectionVectorLength, 100000.0);
    EXPECT_EQ(g.intersectionVectorLengthAboveWater, 100000.0);
    EXPECT_EQ(g.intersectionVectorLengthProjection, 100000.0);
    EXPECT_FALSE(g.useMesh);
    EXPECT_FALSE(g.alphaMask);
    EXPECT_FALSE(g.doubleSided);
    EXPECT_FALSE(g.wireframe);
    EXPECT_FLOAT_EQ(g.planarReflectionBlend, 1.0f);
    EXPECT_FLOAT_EQ(g.depthOffset, 0.0f);
    // Flat worlds have no radii and no pole axis.
    EXPECT_EQ(g.GetRadii(), Vector3(0, 0, 0));
    EXPECT_EQ(g.GetPoleAxis(), Vector3(0, 0, 0));
}

TEST(ProjectedGridSettings, EveryKeyIsRead)
{
    Scene scene(Wavora::SPHERE_Z_UP,
                "fft-grid-size-x=300\nfft-grid-size-y=200\nmesh-grid-resolution=64\n"
                "mesh-switch-altitude=250\nmesh-size=9000\nuse-mesh=yes\nalpha-mask=true\n"
                "grid-double-sided=yes\ngrid-horizon-offset=0.01\ngrid-anti-aliasing=2.5\n"
                "grid-planar-height=40\nplanar-adjust=8\nmax-allowable-displacement=0.75\n"
                "intersection-vector-length=11\nintersection-vector-length-above-water=22\n"
                "intersection-vector-length-projection=33\nmean-earth-radius-meters=1000\n",
                4.0);
    ASSERT_TRUE(scene.Ready());
    InspectableGrid& g = scene.Grid();
    EXPECT_FLOAT_EQ(g.fftGridSizeX, 75.0f);
    EXPECT_FLOAT_EQ(g.fftGridSizeY, 50.0f);
    EXPECT_EQ(g.meshResolution, 64);
    EXPECT_EQ(g.meshSwitchAltitude, 250.0);
    EXPECT_EQ(g.meshSize, 9000.0);
    EXPECT_TRUE(g.useMesh);
    EXPECT_TRUE(g.alphaMask);
    EXPECT_TRUE(g.doubleSided);
    EXPECT_EQ(g.horizonOffset, 0.01);
    EXPECT_EQ(g.antiAliasing, 2.5);
    EXPECT_FLOAT_EQ(g.planarHeight, 10.0f);
    EXPECT_FLOAT_EQ(g.planarAdjust, 2.0f);
    EXPECT_EQ(g.maxAllowableDisplacement, 0.75);
    EXPECT_EQ(g.intersectionVectorLength, 11.0);
    EXPECT_EQ(g.intersectionVectorLengthAboveWater, 22.0);
    EXPECT_EQ(g.intersectionVectorLengthProjection, 33.0);
    EXPECT_EQ(g.GetRadii(), Vector3(250.0, 250.0, 250.0));
}

TEST(ProjectedGridSettings, NullEnvironmentFailsAndChangesNothing)
{
    InspectableGrid grid(true);
    EXPECT_FALSE(grid.Initialize(nullptr, Wavora::GERSTNER, 64));
    EXPECT_EQ(grid.GetEnvironment(), nullptr);
    EXPECT_EQ(grid.GetResolution(), 128);
    EXPECT_EQ(grid.GetWaterModelType(), Wavora::FFT_PHILLIPS);
    EXPECT_TRUE(grid.GetBreakingWaves());
    EXPECT_EQ(grid.GetBasis(), Matrix3());
}

TEST(ProjectedGridSettings, BaseGridDrawsNothingAndHasNoShaders)
{
    Scene scene(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(scene.Ready());
    ProjectedGrid& g = scene.Grid();
    EXPECT_EQ(g.GetShader(), nullptr);
    EXPECT_EQ(g.GetPatchShader(), nullptr);
    const Matrix4 identity;
    EXPECT_FALSE(g.SetPatchShader(0.0, 16, 0, false, &identity, true));
    EXPECT_FALSE(g.UnsetPatchShader());
    EXPECT_FALSE(g.PushState());
    EXPECT_FALSE(g.SetDefaultState());
    EXPECT_FALSE(g.PopState());
    EXPECT_TRUE(g.ReloadShaders(ProjectedGrid::UserShaderList()));
    g.Draw(0.0, true, true);
    g.D3D9DeviceLost();
    g.D3D9DeviceReset();
}

// ---------------------------------------------------------------------------------------------
// Frames

struct FrameCase {
    CoordinateSystem cs;
    Vector3 radii;
    Vector3 pole;
    Vector3 localOf123; // (1, 2, 3) x basis after Initialize
};

TEST(ProjectedGridFrame, InitialFrameOfEveryCoordinateSystem)
{
    const double e = 6378137.0, p = 6356752.3142, r = 6371009.0;
    const FrameCase cases[] = {
        {Wavora::ELLIPSOID_Z_UP, Vector3(e, e, p), Vector3(0, 0, 1), Vector3(1, 2, 3)},
        {Wavora::ELLIPSOID_Y_UP, Vector3(e, p, e), Vector3(0, 1, 0), Vector3(1, -3, 2)},
        {Wavora::SPHERE_Z_UP, Vector3(r, r, r), Vector3(0, 0, 1), Vector3(1, 2, 3)},
        {Wavora::SPHERE_Y_UP, Vector3(r, r, r), Vector3(0, 1, 0), Vector3(1, -3, 2)},
        {Wavora::FLAT_Z_UP, Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 2, 3)},
        {Wavora::FLAT_Y_UP, Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, -3, 2)},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cs));
        Scene scene(c.cs);
        ASSERT_TRUE(scene.Ready());
        const ProjectedGrid& g = scene.Grid();
        EXPECT_EQ(g.GetRadii(), c.radii);
        EXPECT_EQ(g.GetPoleAxis(), c.pole);
        EXPECT_EQ(g.GetBasis() * Vector3(1, 2, 3), c.localOf123);
        EXPECT_EQ(g.GetInverseBasis() * c.localOf123, Vector3(1, 2, 3));
        ExpectRightHandedFrame(g, 0.0);
    }
}

// Camera positions over the whole curved world, the poles included: the rebuilt frame is a
// right-handed rotation whose up column is the ellipsoid normal at the camera and whose east
// column is level (perpendicular to the pole).
TEST(ProjectedGridFrame, UpdateBasisIsOrthonormalEverywhereIncludingThePoles)
{
    for (int csIndex = 0; csIndex < 4; ++csIndex) {
        const CoordinateSystem cs = kAllSystems[csIndex];
        SCOPED_TRACE(static_cast<int>(cs));
        Scene scene(cs);
        ASSERT_TRUE(scene.Ready());
        ProjectedGrid& g = scene.Grid();
        const Vector3 radii = g.GetRadii();
        const Vector3 pole = g.GetPoleAxis();

        Lcg rng(1234u + static_cast<unsigned int>(csIndex));
        for (int i = 0; i < 60; ++i) {
            Vector3 dir;
            if (i < 4) {
                // Exactly above and below each pole, and nearly above one.
                dir = pole * ((i % 2 == 0) ? 1.0 : -1.0);
                if (i >= 2) dir = pole * 1.0 + Vector3(1e-9, 1e-9, 1e-9);
            } else {
                dir = Vector3(rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1));
            }
            dir.Normalize();
            const double altitude = rng.Uniform(-500.0, 50000.0);
            const Vector3 camera(dir.x * (radii.x + altitude), dir.y * (radii.y + altitude),
                                 dir.z * (radii.z + altitude));
            scene.LookFrom(camera, Vector3(0.3, 0.2, 0.1) + dir * -1.0, dir, 0.0);
            g.UpdateBasis();
            SCOPED_TRACE(i);
            ExpectRightHandedFrame(g, 1e-12);

            const Vector3 c = scene.Env().GetCameraPosition();
            Vector3 normal(c.x / (radii.x * radii.x), c.y / (radii.y * radii.y),
                           c.z / (radii.z * radii.z));
            normal.Normalize();
            ExpectNear(Column(g.GetBasis(), 2), normal, 1e-9);
            // East is level; right above a pole it is square to the reference axis instead.
            const bool abovePole = pole.Cross(normal).SquaredLength() < 1e-10;
            EXPECT_NEAR(Column(g.GetBasis(), 0).Dot(abovePole ? Vector3(1, 0, 0) : pole), 0.0, 1e-9);
        }
    }
}

TEST(ProjectedGridFrame, UpdateBasisLeavesFlatWorldsAndDegenerateCamerasAlone)
{
    {
        Scene scene(Wavora::FLAT_Y_UP);
        ASSERT_TRUE(scene.Ready());
        const Matrix3 before = scene.Grid().GetBasis();
        scene.LookFrom(Vector3(5, 100, 7), Vector3(1, -1, 0), Vector3(0, 1, 0), 0.3);
        scene.Grid().UpdateBasis();
        EXPECT_EQ(scene.Grid().GetBasis(), before);
    }
    {
        // A camera at the centre of the earth has no up direction: the frame stays a rotation.
        Scene scene(Wavora::SPHERE_Z_UP);
        ASSERT_TRUE(scene.Ready());
        scene.LookFrom(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), 0.0);
        scene.Grid().UpdateBasis();
        ExpectRightHandedFrame(scene.Grid(), 1e-12);
    }
    InspectableGrid detached;
    detached.UpdateBasis();
    EXPECT_EQ(detached.GetBasis(), Matrix3());
}

TEST(ProjectedGridFrame, ComputeNorthEastAndItsReferenceAxisFallback)
{
    Scene sphere(Wavora::SPHERE_Z_UP);
    ASSERT_TRUE(sphere.Ready());
    Vector3 poleUsed;
    // Up along the pole: the reference axis (1, 0, 0) replaces it.
    sphere.Grid().ComputeNorthEast(Vector3(0, 0, 5), poleUsed);
    EXPECT_EQ(sphere.Grid().GetEast(), Vector3(0, -1, 0));
    EXPECT_EQ(sphere.Grid().GetNorth(), Vector3(1, 0, 0));
    EXPECT_EQ(poleUsed, Vector3(1, 0, 0));

    // Elsewhere the pole is used: east is level, north points towards the pole.
    sphere.Grid().ComputeNorthEast(Vector3(2, 0, 0), poleUsed);
    EXPECT_EQ(poleUsed, Vector3(0, 0, 1));
    ExpectNear(sphere.Grid().GetEast(), Vector3(0, 1, 0), 1e-15);
    ExpectNear(sphere.Grid().GetNorth(), Vector3(0, 0, 1), 1e-15);

    // Flat worlds have no pole axis: the fallback applies for every up direction.
    Scene flat(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(flat.Ready());
    Lcg rng(99u);
    for (int i = 0; i < 20; ++i) {
        Vector3 up(rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1));
        flat.Grid().ComputeNorthEast(up, poleUsed);
        EXPECT_EQ(poleUsed, Vector3(1, 0, 0));
        up.Normalize();
        const Vector3 e = flat.Grid().GetEast(), n = flat.Grid().GetNorth();
        EXPECT_NEAR(e.Length(), 1.0, 1e-12);
        EXPECT_NEAR(e.Dot(up), 0.0, 1e-12);
        EXPECT_NEAR(e.x, 0.0, 1e-12);
        ExpectNear(n, up.Cross(e), 1e-12);
    }
}

// ---------------------------------------------------------------------------------------------
// Components and sea floor

TEST(ProjectedGridComponents, GridDeletesItsModelsOnceAndNeverTheWakeManager)
{
    int waterDeleted = 0, replacedDeleted = 0, lightingDeleted = 0;
    {
        Scene scene(Wavora::FLAT_Z_UP);
        ASSERT_TRUE(scene.Ready());
        auto* first = new StubWaterModel(&scene.Env(), &replacedDeleted);
        auto* second = new StubWaterModel(&scene.Env(), &waterDeleted);
        auto* lighting = new CountingLightingModel(&scene.Env(), &lightingDeleted);
        scene.Grid().SetWaterModel(first);
        // Replacing a model hands back ownership of the old one: the grid does not delete it.
        scene.Grid().SetWaterModel(second);
        EXPECT_EQ(replacedDeleted, 0);
        delete first;
        EXPECT_EQ(replacedDeleted, 1);
        scene.Grid().SetLightingModel(lighting);
        // The wake manager is only referred to; a bogus address proves it is never touched.
        int notAWakeManager = 0;
        scene.Grid().SetWakeManager(reinterpret_cast<Wavora::WakeManager*>(&notAWakeManager));
        EXPECT_EQ(scene.Grid().GetWaterModel(), second);
        EXPECT_EQ(scene.Grid().GetLightingModel(), lighting);
        scene.Grid().SetWakeManager(nullptr);
        scene.Grid().SetWakeManager(reinterpret_cast<Wavora::WakeManager*>(&notAWakeManager));
    }
    EXPECT_EQ(waterDeleted, 1);
    EXPECT_EQ(lightingDeleted, 1);
    EXPECT_EQ(replacedDeleted, 1);
}

TEST(ProjectedGridFloor, WithoutAWaterModelNothingIsStoredOrReported)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    Vector3 normal(7, 8, 9);
    EXPECT_EQ(scene.Grid().GetDepth(normal), 0.0f);
    EXPECT_EQ(normal, Vector3(7, 8, 9));
    float angle = 3.0f;
    EXPECT_EQ(scene.Grid().GetFloorSlope(angle), 0.0f);
    EXPECT_EQ(angle, 0.0f);
    scene.Grid().SetDepth(20.0f, Vector3(0, 0, 1));
    EXPECT_EQ(scene.Grid().GetDepth(normal), 0.0f);
}

// The down-slope direction of known floor planes: a floor tilted towards azimuth phi (measured
// from +x towards +y on a z-up world) slopes down towards phi.
TEST(ProjectedGridFloor, DepthAndDownSlopeDirectionFromKnownFloorPlanes)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    int deleted = 0;
    auto* model = new StubWaterModel(&scene.Env(), &deleted);
    scene.Grid().SetWaterModel(model);
    model->floorSlope = 5.0f;

    const double azimuths[] = {0.0, 0.4, kPi / 2.0, 2.5, -2.0, -kPi / 2.0};
    const double tilts[] = {0.05, 0.6, 1.2};
    for (double phi : azimuths) {
        for (double tilt : tilts) {
            const Vector3 floorNormal(std::sin(tilt) * std::cos(phi), std::sin(tilt) * std::sin(phi),
                                      std::cos(tilt));
            scene.Grid().SetDepth(42.0f, floorNormal);
            Vector3 normal;
            EXPECT_FLOAT_EQ(scene.Grid().GetDepth(normal), 42.0f);
            EXPECT_EQ(normal, floorNormal);
            float angle = 9.0f;
            EXPECT_EQ(scene.Grid().GetFloorSlope(angle), 0.0f);
            EXPECT_NEAR(angle, phi, 1e-6) << "phi " << phi << " tilt " << tilt;
        }
    }

    // A level floor has no slope direction, and a zero floor normal reads back as the up vector.
    scene.Grid().SetDepth(10.0f, Vector3(0, 0, 1));
    float angle = 1.0f;
    scene.Grid().GetFloorSlope(angle);
    EXPECT_EQ(angle, 0.0f);
    scene.Grid().SetDepth(10.0f, Vector3(0, 0, 0));
    Vector3 normal(1, 1, 1);
    scene.Grid().GetDepth(normal);
    EXPECT_EQ(normal, Vector3(0, 0, 1));
}

TEST(ProjectedGridFloor, YUpSlopeAngleIsTakenThroughTheInverseBasis)
{
    // On a y-up world the down-slope vector goes through the inverse basis, so a floor falling
    // towards world +z gives +pi/2 (and towards +x gives 0).
    Scene scene(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(scene.Ready());
    int deleted = 0;
    scene.Grid().SetWaterModel(new StubWaterModel(&scene.Env(), &deleted));
    Vector3 towardsZ(0, 1, 1);
    towardsZ.Normalize();
    scene.Grid().SetDepth(5.0f, towardsZ);
    float angle = 0.0f;
    scene.Grid().GetFloorSlope(angle);
    EXPECT_NEAR(angle, kPi / 2.0, 1e-6);
    Vector3 towardsX(1, 1, 0);
    towardsX.Normalize();
    scene.Grid().SetDepth(5.0f, towardsX);
    scene.Grid().GetFloorSlope(angle);
    EXPECT_NEAR(angle, 0.0, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Flat intersections

TEST(ProjectedGridIntersect, FlatWorldExamples)
{
    for (CoordinateSystem cs : {Wavora::FLAT_Y_UP, Wavora::FLAT_Z_UP}) {
        SCOPED_TRACE(static_cast<int>(cs));
        Scene scene(cs);
        ASSERT_TRUE(scene.Ready());
        const ProjectedGrid& g = scene.Grid();
        const Vector3 up = scene.Env().GetUpVector();
        Vector3 hit(5, 5, 5);
        EXPECT_TRUE(g.Intersect(up * 10.0, -up, hit));
        EXPECT_EQ(hit, Vector3(0, 0, 0));
        hit = Vector3(5, 5, 5);
        EXPECT_FALSE(g.Intersect(up * 10.0, up, hit));
        EXPECT_EQ(hit, Vector3(0, 0, 0)); // written on a miss too

        // Parallel to the sea, and too short to reach it.
        const Vector3 level = cs == Wavora::FLAT_Y_UP ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
        EXPECT_FALSE(g.Intersect(up * 10.0, level, hit));
        EXPECT_FALSE(g.Intersect(up * 200000.0, -up, hit));

        // With the sea raised to 2 the hit lies exactly at that level, on the ray.
        scene.Env().SetSeaLevel(2.0);
        Vector3 dir = level * 1.0 - up;
        dir.Normalize();
        ASSERT_TRUE(g.Intersect(up * 12.0, dir, hit));
        EXPECT_EQ(hit.Dot(up), 2.0);
        ExpectNear(hit, level * 10.0 + up * 2.0, 1e-9);
    }
}

// Random rays against flat seas at several levels: a reported hit lies on the sea plane and on
// the ray within its length; a reported miss is a ray that does not cross the plane.
TEST(ProjectedGridIntersect, RandomRaysAgainstFlatSeas)
{
    int hits = 0, misses = 0;
    for (CoordinateSystem cs : {Wavora::FLAT_Y_UP, Wavora::FLAT_Z_UP}) {
        Scene scene(cs, "intersection-vector-length=5000\n");
        ASSERT_TRUE(scene.Ready());
        const ProjectedGrid& g = scene.Grid();
        const Vector3 up = scene.Env().GetUpVector();
        const double length = 5000.0;
        Lcg rng(7u);
        for (int i = 0; i < 3000; ++i) {
            const double seaLevel = (i % 3 == 0) ? 0.0 : rng.Uniform(-300.0, 300.0);
            scene.Env().SetSeaLevel(seaLevel);
            const Vector3 origin(rng.Uniform(-1e4, 1e4), rng.Uniform(-1e3, 1e3), rng.Uniform(-1e4, 1e4));
            Vector3 dir(rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1));
            dir.Normalize();
            const double startSide = origin.Dot(up) - seaLevel;
            const double endSide = (origin + dir * length).Dot(up) - seaLevel;
            if (std::fabs(startSide) < 1e-6 || std::fabs(endSide) < 1e-6) continue;
            const bool crosses = (startSide > 0) != (endSide > 0);

            Vector3 hit;
            const bool found = g.Intersect(origin, dir, hit);
            ASSERT_EQ(found, crosses) << "ray " << i;
            if (!found) {
                ++misses;
                continue;
            }
            ++hits;
            EXPECT_EQ(hit.Dot(up), seaLevel);
            const Vector3 offset = hit - origin;
            const double along = offset.Dot(dir);
            EXPECT_GE(along, 0.0);
            EXPECT_LE(along, length);
            EXPECT_NEAR((offset - dir * along).Length(), 0.0, 1e-9 * (1.0 + along));
        }
    }
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 500);
}

TEST(ProjectedGridIntersect, SeaPlaneSegmentsAndOffsets)
{
    Scene scene(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(scene.Ready());
    const ProjectedGrid& g = scene.Grid();
    scene.Env().SetSeaLevel(1.0);
    Vector4 out(9, 9, 9, 9);
    // The test plane lies at sea level minus the offset; the result is moved onto the sea level.
    ASSERT_TRUE(g.IntersectSeaPlane(Vector4(0, 10, 0, 1), Vector4(100, -100, 0, 1), out, 3.0));
    EXPECT_NEAR(out.x, 12.0, 1e-12);
    EXPECT_EQ(out.y, 1.0);
    EXPECT_EQ(out.w, 1.0);
    // Ends excluded: a segment that stops on the plane or starts on it is a miss.
    out = Vector4(9, 9, 9, 9);
    EXPECT_FALSE(g.IntersectSeaPlane(Vector4(0, 11, 0, 1), Vector4(0, -10, 0, 1), out, 0.0));
    EXPECT_FALSE(g.IntersectSeaPlane(Vector4(0, 1, 0, 1), Vector4(0, -10, 0, 1), out, 0.0));
    EXPECT_EQ(out, Vector4(9, 9, 9, 9));

    InspectableGrid detached;
    EXPECT_FALSE(detached.IntersectSeaPlane(Vector4(0, 10, 0, 1), Vector4(0, -20, 0, 1), out, 0.0));
    Vector3 hit;
    EXPECT_FALSE(detached.Intersect(Vector3(0, 10, 0), Vector3(0, -1, 0), hit));
    EXPECT_FALSE(detached.IsAboveWater());
}

// ---------------------------------------------------------------------------------------------
// Ellipsoid intersections

double EllipsoidLevel(const Vector3& p, const Vector3& r)
{
    return (p.x / r.x) * (p.x / r.x) + (p.y / r.y) * (p.y / r.y) + (p.z / r.z) * (p.z / r.z);
}

// Whether the segment origin + u dir, 0 <= u <= 1, crosses the ellipsoid of radii r, judged from
// the signs of the level function at the ends and its minimum along the segment. Returns -1 when
// the case is too close to tangency to judge.
int SegmentCrossesEllipsoid(const Vector3& origin, const Vector3& dir, const Vector3& r)
{
    const Vector3 o(origin.x / r.x, origin.y / r.y, origin.z / r.z);
    const Vector3 d(dir.x / r.x, dir.y / r.y, dir.z / r.z);
    auto level = [&](double u) { return (o + d * u).Dot(o + d * u) - 1.0; };
    const double f0 = level(0.0), f1 = level(1.0);
    double uMin = -o.Dot(d) / d.Dot(d);
    uMin = uMin < 0.0 ? 0.0 : (uMin > 1.0 ? 1.0 : uMin);
    const double fMin = level(uMin);
    const double eps = 1e-9;
    if (std::fabs(f0) < eps || std::fabs(f1) < eps || std::fabs(fMin) < eps) return -1;
    if ((f0 > 0) != (f1 > 0)) return 1;
    return (f0 > 0 && fMin < 0) ? 1 : 0;
}

TEST(ProjectedGridIntersect, RandomRaysAgainstEllipsoidsHitTheSurfaceOnTheRay)
{
    int hits = 0, misses = 0;
    for (int csIndex = 0; csIndex < 4; ++csIndex) {
        const CoordinateSystem cs = kAllSystems[csIndex];
        SCOPED_TRACE(static_cast<int>(cs));
        Scene scene(cs);
        ASSERT_TRUE(scene.Ready());
        const ProjectedGrid& g = scene.Grid();
        const double length = 100000.0;
        Lcg rng(31u + static_cast<unsigned int>(csIndex));
        for (int i = 0; i < 1500; ++i) {
            const double seaLevel = (i % 2 == 0) ? 0.0 : rng.Uniform(-50.0, 50.0);
            scene.Env().SetSeaLevel(seaLevel);
            const Vector3 r = g.GetRadii() + Vector3(seaLevel, seaLevel, seaLevel);
            Vector3 at(rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1));
            at.Normalize();
            const double altitude = rng.Uniform(-2000.0, 30000.0);
            const Vector3 origin = at * (g.GetRadii().x + altitude);
            // Mostly downward-leaning rays, so that a good share meet the sea.
            Vector3 dir = Vector3(rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)) -
                          at * rng.Uniform(0.0, 1.5);
            dir.Normalize();

            const int expected = SegmentCrossesEllipsoid(origin, dir * length, r);
            if (expected < 0) continue;
            Vector3 hit;
            const bool found = g.Intersect(origin, dir, hit);
            ASSERT_EQ(found, expected == 1) << "ray " << i;
            if (!found) {
                ++misses;
                continue;
            }
            ++hits;
            EXPECT_NEAR(EllipsoidLevel(hit, r), 1.0, 1e-9);
            const Vector3 offset = hit - origin;
            const double along = offset.Dot(dir);
            EXPECT_GE(along, -1e-6);
            EXPECT_LE(along, length + 1e-6);
            EXPECT_NEAR((offset - dir * along).Length(), 0.0, 1e-6);
            // The first crossing along the ray: the way to it stays on the origin's side.
            const Vector3 halfway = origin + offset * 0.5;
            EXPECT_EQ(EllipsoidLevel(halfway, r) > 1.0, EllipsoidLevel(origin, r) > 1.0);
        }
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
}

TEST(ProjectedGridIntersect, EllipsoidEdgeCases)
{
    Scene scene(Wavora::SPHERE_Z_UP, "mean-earth-radius-meters=1000\n");
    ASSERT_TRUE(scene.Ready());
    const ProjectedGrid& g = scene.Grid();

    // A segment that stops short of the surface still writes the crossing of its line.
    Vector3 out(7, 7, 7);
    EXPECT_FALSE(g.IntersectSeaEllipsoid(Vector3(0, 0, 1100), Vector3(0, 0, -50), out, 0.0));
    ExpectNear(out, Vector3(0, 0, 1000), 1e-9);
    // A line that misses writes zero.
    out = Vector3(7, 7, 7);
    EXPECT_FALSE(g.IntersectSeaEllipsoid(Vector3(0, 2000, 1100), Vector3(0, 0, -50), out, 0.0));
    EXPECT_EQ(out, Vector3(0, 0, 0));
    // From inside, the crossing ahead is taken; the offset raises the surface.
    ASSERT_TRUE(g.IntersectSeaEllipsoid(Vector3(0, 0, 900), Vector3(0, 0, 500), out, 10.0));
    ExpectNear(out, Vector3(0, 0, 1010), 1e-9);
    // A zero radius fails and leaves the output alone.
    out = Vector3(7, 7, 7);
    EXPECT_FALSE(g.IntersectSeaEllipsoid(Vector3(0, 0, 1100), Vector3(0, 0, -500), out, -1000.0));
    EXPECT_EQ(out, Vector3(7, 7, 7));

    // ProjectToEllipsoid: any length, nearest crossing; from inside, the radial point above.
    ASSERT_TRUE(g.ProjectToEllipsoid(Vector3(0, 0, 5000), Vector3(0, 0, -1), out, 0.0));
    ExpectNear(out, Vector3(0, 0, 1000), 1e-9);
    ASSERT_TRUE(g.ProjectToEllipsoid(Vector3(300, 0, 0), Vector3(-1, 0, 0), out, 0.0));
    ExpectNear(out, Vector3(1000, 0, 0), 1e-9);
    EXPECT_FALSE(g.ProjectToEllipsoid(Vector3(0, 0, 5000), Vector3(0, 0, 1), out, 0.0));
    EXPECT_FALSE(g.ProjectToEllipsoid(Vector3(0, 5000, 5000), Vector3(0, 0, -1), out, 0.0));
}

TEST(ProjectedGridIntersect, EllipsoidSegmentWithAnOffsetLandsOnTheRadialPlane)
{
    Scene scene(Wavora::ELLIPSOID_Z_UP, "equatorial-earth-radius-meters=1000\n"
                                        "polar-earth-radius-meters=800\n");
    ASSERT_TRUE(scene.Ready());
    const ProjectedGrid& g = scene.Grid();
    Lcg rng(5u);
    int checked = 0;
    for (int i = 0; i < 200; ++i) {
        const Vector3 origin(rng.Uniform(-300, 300), rng.Uniform(-300, 300), rng.Uniform(1200, 1500));
        const Vector3 dir(rng.Uniform(-300, 300), rng.Uniform(-300, 300), -1500.0);
        const double offset = rng.Uniform(-20.0, 20.0);
        Vector3 h0, h1;
        if (!g.IntersectSeaEllipsoid(origin, dir, h0, 0.0) ||
            !g.IntersectSeaEllipsoid(origin, dir, h1, offset)) {
            continue;
        }
        Vector4 out;
        ASSERT_TRUE(g.IntersectEllipsoidSegment(Vector4(origin, 1), Vector4(dir, 1), out, offset));
        const Vector3 k = h0 / h0.Length();
        EXPECT_NEAR(k.Dot(out.XYZ()), h0.Length(), 1e-9);
        EXPECT_NEAR((out.XYZ() - h1).Cross(k).Length(), 0.0, 1e-9);
        EXPECT_EQ(out.w, 1.0);
        ++checked;
    }
    EXPECT_GT(checked, 100);
    Vector4 out;
    EXPECT_FALSE(g.IntersectEllipsoidSegment(Vector4(0, 0, 1500, 0), Vector4(0, 0, -1000, 1), out, 0.0));
    EXPECT_FALSE(g.IntersectEllipsoidSegment(Vector4(0, 0, 1500, 1), Vector4(0, 0, -1000, 0), out, 0.0));
}

// ---------------------------------------------------------------------------------------------
// Camera side, floor plane and near mesh

TEST(ProjectedGridCamera, AboveWaterAndFloorPlaneOnAFlatSea)
{
    Scene scene(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(scene.Ready());
    ProjectedGrid& g = scene.Grid();
    int deleted = 0;
    auto* model = new StubWaterModel(&scene.Env(), &deleted);
    g.SetWaterModel(model);
    model->depth = 1000.0f;

    scene.LookFrom(Vector3(30, 50, -40), Vector3(0, 0, -1), Vector3(0, 1, 0), 0.0);
    EXPECT_TRUE(g.IsAboveWater());
    Vector3 point, normal;
    ASSERT_TRUE(g.GetFloorPlane(point, normal));
    ExpectNear(point, Vector3(30, -1000, -40), 1e-9);
    EXPECT_EQ(normal, Vector3(0, 1, 0));

    // One unit below the surface: not above the water, and the surface is found upwards.
    scene.Env().SetSeaLevel(2.0);
    scene.LookFrom(Vector3(30, 1, -40), Vector3(0, 0, -1), Vector3(0, 1, 0), 0.0);
    EXPECT_FALSE(g.IsAboveWater());
    model->depth = 20.0f;
    model->floorNormal = Vector3(0.6, 0.8, 0.0);
    ASSERT_TRUE(g.GetFloorPlane(point, normal));
    ExpectNear(point, Vector3(30, -18, -40), 1e-9);
    EXPECT_EQ(normal, Vector3(0.6, 0.8, 0.0));

    // Out of reach of both rays: the fallback 1000 units below the camera.
    scene.LookFrom(Vector3(0, 500000, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), 0.0);
    EXPECT_FALSE(g.IsAboveWater());
    EXPECT_FALSE(g.GetFloorPlane(point, normal));
    ExpectNear(point, Vector3(0, 499000, 0), 1e-9);
    EXPECT_EQ(normal, Vector3(0, 1, 0));
}

TEST(ProjectedGridCamera, AboveWaterOnASphere)
{
    Scene scene(Wavora::SPHERE_Y_UP);
    ASSERT_TRUE(scene.Ready());
    const double r = scene.Grid().GetRadii().x;
    scene.LookFrom(Vector3(0, r + 10.0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 0.0);
    EXPECT_TRUE(scene.Grid().IsAboveWater());
    scene.LookFrom(Vector3(0, r - 10.0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 0.0);
    EXPECT_FALSE(scene.Grid().IsAboveWater());
}

TEST(ProjectedGridMesh, FloorToMultiple)
{
    struct Case {
        double a, c, expected;
    };
    const Case cases[] = {{-0.000001, 512, 0}, {-1, 512, -512}, {1000, 512, 512}, {7, 0, 7},
                          {1024, 512, 1024},    {-1e-5, 512, -512}, {-513, 512, -1024}};
    for (const Case& c : cases) {
        EXPECT_EQ(Wavora::FloorToMultiple(c.a, c.c), c.expected) << c.a << " " << c.c;
    }
}

TEST(ProjectedGridMesh, ShouldUseMeshFollowsTheSwitchAltitude)
{
    {
        Scene scene(Wavora::FLAT_Y_UP);
        ASSERT_TRUE(scene.Ready());
        scene.LookFrom(Vector3(0, 1, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), 0.0);
        EXPECT_FALSE(scene.Grid().ShouldUseMesh());
    }
    Scene flat(Wavora::FLAT_Y_UP, "use-mesh=yes\n");
    ASSERT_TRUE(flat.Ready());
    flat.LookFrom(Vector3(0, 999, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), 0.0);
    EXPECT_TRUE(flat.Grid().ShouldUseMesh());
    flat.LookFrom(Vector3(0, 1000, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), 0.0);
    EXPECT_FALSE(flat.Grid().ShouldUseMesh());
}

TEST(ProjectedGridMesh, ShouldUseMeshOnASphereMeasuresAltitudeAboveTheSurface)
{
    Scene scene(Wavora::SPHERE_Z_UP, "use-mesh=yes\n");
    ASSERT_TRUE(scene.Ready());
    const double r = scene.Grid().GetRadii().x;
    Vector3 at(1, 2, 2);
    at.Normalize();
    scene.LookFrom(at * (r + 900.0), Vector3(0, 0, 1), at, 0.0);
    EXPECT_TRUE(scene.Grid().ShouldUseMesh());
    scene.LookFrom(at * (r + 1100.0), Vector3(0, 0, 1), at, 0.0);
    EXPECT_FALSE(scene.Grid().ShouldUseMesh());
}

TEST(ProjectedGridMesh, MeshMatrixOnAFlatYUpWorld)
{
    Scene scene(Wavora::FLAT_Y_UP, "use-mesh=yes\n");
    ASSERT_TRUE(scene.Ready());
    scene.LookFrom(Vector3(1000, 50, -700), Vector3(0, 0, -1), Vector3(0, 1, 0), 0.0);
    Matrix4 m;
    scene.Grid().ComputeMeshMatrix(m);
    const Vector4 origin = m * Vector4(0, 0, 0, 1);
    EXPECT_NEAR(origin.x, 512.0, 1e-9);
    EXPECT_NEAR(origin.y, 0.0, 1e-9);
    EXPECT_NEAR(origin.z, -512.0, 1e-9);
    // Local x east, y north, z up map to world +x, -z and +y.
    const Vector4 ex = m * Vector4(1, 0, 0, 0);
    const Vector4 ny = m * Vector4(0, 1, 0, 0);
    const Vector4 uz = m * Vector4(0, 0, 1, 0);
    EXPECT_EQ(ex.XYZ(), Vector3(1, 0, 0));
    EXPECT_EQ(ny.XYZ(), Vector3(0, 0, -1));
    EXPECT_EQ(uz.XYZ(), Vector3(0, 1, 0));
    // The sea level sets the mesh height.
    scene.Env().SetSeaLevel(-2.0);
    scene.Grid().ComputeMeshMatrix(m);
    EXPECT_NEAR((m * Vector4(0, 0, 0, 1)).y, -2.0, 1e-12);
}

TEST(ProjectedGridMesh, MeshMatrixOnAnEllipsoidIsCameraRelative)
{
    Scene scene(Wavora::ELLIPSOID_Z_UP, "use-mesh=yes\n");
    ASSERT_TRUE(scene.Ready());
    ProjectedGrid& g = scene.Grid();
    Vector3 at(0.3, -0.5, 0.8);
    at.Normalize();
    const Vector3 camera(at.x * (g.GetRadii().x + 200.0), at.y * (g.GetRadii().y + 200.0),
                         at.z * (g.GetRadii().z + 200.0));
    scene.LookFrom(camera, Vector3(1, 0, 0), at, 0.0);
    g.UpdateBasis();
    Matrix4 m;
    g.ComputeMeshMatrix(m);
    // Vertex 0 is the surface point straight towards the centre, relative to the camera.
    const Vector3 vertex0 = (m * Vector4(0, 0, 0, 1)).XYZ();
    const Vector3 surface = scene.Env().GetCameraPosition() + vertex0;
    EXPECT_NEAR(EllipsoidLevel(surface, g.GetRadii()), 1.0, 1e-9);
    Vector3 down = -scene.Env().GetCameraPosition();
    down.Normalize();
    EXPECT_NEAR(vertex0.Cross(down).Length(), 0.0, 1e-6);
    // The local axes are the basis's east, north and up.
    const Vector3 upWorld = (m * Vector4(0, 0, 1, 0)).XYZ();
    ExpectNear(upWorld, Column(g.GetBasis(), 2), 1e-15);
}

// ---------------------------------------------------------------------------------------------
// Per-frame shader constants (what every renderer family uploads)

TEST(ProjectedGridConstants, GridAndPatchDifferOnlyWhereTheirDrawsDiffer)
{
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    scene.Env().SetSeaLevel(2.0);
    const Vector3 eye(30.0, -40.0, 12.0);
    scene.LookFrom(eye, Vector3(0.2, 1.0, -0.3), Vector3(0.0, 0.0, 1.0), 0.0);
    ProjectedGrid& g = scene.Grid();

    Matrix4 model;
    model.m[12] = 5.0;
    Wavora::GridConstants grid;
    Wavora::GridConstants patch;
    ASSERT_TRUE(g.ComputeGridConstants(grid, false, true, &model, true));
    ASSERT_TRUE(g.ComputeGridConstants(patch, true, false, &model, false));

    // The grid draws camera-relative: no translation, plane w = the camera's height above the sea.
    EXPECT_EQ(grid.modelView.m[12], 0.0);
    EXPECT_EQ(grid.modelView.m[14], 0.0);
    EXPECT_FLOAT_EQ(grid.plane[3], 10.0f);
    EXPECT_FALSE(grid.hasModel);
    EXPECT_TRUE(grid.hasProjector);
    // The flat patch keeps the camera's translation and the world-space sea plane.
    EXPECT_NEAR(patch.modelView.m[14], scene.Env().GetCameraMatrix().m[14], 1e-12);
    EXPECT_FLOAT_EQ(patch.plane[3], -2.0f);
    EXPECT_TRUE(patch.hasModel);
    EXPECT_EQ(patch.model.m[12], 5.0);
    EXPECT_FALSE(patch.hasProjector);
    for (const Wavora::GridConstants* c : {&grid, &patch}) {
        EXPECT_EQ(c->plane[2], 1.0f);
        EXPECT_FALSE(c->ellipsoid);
        EXPECT_FLOAT_EQ(c->seaLevel, 2.0f);
        // inverseModelViewProjection inverts the view and projection it was sent with.
        const Matrix4 product = (c->modelView * c->projection) * c->inverseModelViewProjection;
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-9);
    }

    // Fog of the camera's side: the grid's camera is above, the patch's below the water.
    double above = 0.0;
    double below = 0.0;
    Vector3 aboveColor;
    Vector3 belowColor;
    scene.Env().GetAboveWaterVisibility(above, aboveColor);
    scene.Env().GetBelowWaterVisibility(below, belowColor);
    EXPECT_FLOAT_EQ(grid.fogDensity, static_cast<float>(3.912 / above));
    EXPECT_FLOAT_EQ(patch.fogDensity, static_cast<float>(3.912 / below));
    EXPECT_FLOAT_EQ(grid.fogDensityBelow, patch.fogDensityBelow);
    EXPECT_EQ(grid.fogColor.x, aboveColor.x);
    EXPECT_EQ(patch.fogColor.x, belowColor.x);

    // A camera exactly at the sea level nudges the patch's plane off it.
    scene.LookFrom(Vector3(0.0, 0.0, 2.0), Vector3(0.0, 1.0, -0.1), Vector3(0.0, 0.0, 1.0), 0.0);
    ASSERT_TRUE(g.ComputeGridConstants(patch, true, true, nullptr, false));
    EXPECT_FLOAT_EQ(patch.plane[3], -2.1f);
    EXPECT_EQ(patch.model.m[12], 0.0);
}

TEST(ProjectedGridConstants, CurvedWorldsGetTheTangentPlaneBelowTheCamera)
{
    Scene scene(Wavora::ELLIPSOID_Z_UP);
    ASSERT_TRUE(scene.Ready());
    ProjectedGrid& g = scene.Grid();
    const Vector3 radii = g.GetRadii();
    // 500 units above the equator on the x axis, looking north-east and down.
    const Vector3 eye(radii.x + 500.0, 0.0, 0.0);
    scene.LookFrom(eye, Vector3(-0.3, 1.0, 0.2), Vector3(1.0, 0.0, 0.0), 0.0);
    Wavora::GridConstants c;
    ASSERT_TRUE(g.ComputeGridConstants(c, false, true, nullptr, true));
    EXPECT_TRUE(c.ellipsoid);
    EXPECT_NEAR(c.plane[0], 1.0, 1e-6);
    EXPECT_NEAR(c.plane[3], 500.0, 1e-2);
    EXPECT_NEAR(c.radii.x, radii.x, 1e-9);
    EXPECT_FLOAT_EQ(c.oneOverRadii[0], 1.0f / static_cast<float>(radii.x));
    EXPECT_EQ(c.north.x, g.GetNorth().x);
    EXPECT_EQ(c.east.y, g.GetEast().y);
}

TEST(ProjectedGridConstants, NoEnvironmentLeavesTheConstantsAlone)
{
    InspectableGrid grid;
    Wavora::GridConstants c;
    c.gridSize = -7.0f;
    EXPECT_FALSE(grid.ComputeGridConstants(c, false, true, nullptr, true));
    EXPECT_EQ(c.gridSize, -7.0f);
}

} // namespace
