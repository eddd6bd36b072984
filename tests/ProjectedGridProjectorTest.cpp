// The projector matrix ("gridScale") and the horizon line: worked cases with known answers, then
// geometric properties over many seeded cameras on flat and curved worlds: the horizon lies where
// the far plane meets the sea surface, and every screen corner that sees the sea maps back inside
// the projected grid square.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ProjectedGridFixture.h"

using namespace ProjectedGridTesting;
using Wavora::CoordinateSystem;
using Wavora::ProjectedGrid;

namespace {

// The grid point (x, y) lands on the screen at (x, y, 0, 1) x projector; the square [-1, 1]^2 of
// grid points must contain the preimage of a covered screen point.
bool Covered(const Matrix4& projector, double x, double y, double tolerance)
{
    const Vector4 g = GridPointOf(projector, x, y);
    return std::fabs(g.x) <= 1.0 + tolerance && std::fabs(g.y) <= 1.0 + tolerance;
}

// The angle a mod pi, in [0, pi).
double ModPi(double a)
{
    double m = std::fmod(a, kPi);
    if (m < 0.0) m += kPi;
    return m;
}

double AngleDistanceModPi(double a, double b)
{
    const double d = ModPi(a - b);
    return std::min(d, kPi - d);
}

// The distance from the world origin of the sea-level surface point straight below (or above) the
// camera: the sea plane u . p = d that the horizon is measured against.
double SeaPlaneDistance(const Wavora::Environment& env, const ProjectedGrid& grid)
{
    if (!Wavora::IsCurvedCoordinateSystem(env.GetCoordinateSystem())) return env.GetSeaLevel();
    const Vector3 u = env.GetUpVector();
    const double s = env.GetSeaLevel();
    const Vector3 r = grid.GetRadii() + Vector3(s, s, s);
    const double q = (u.x / r.x) * (u.x / r.x) + (u.y / r.y) * (u.y / r.y) + (u.z / r.z) * (u.z / r.z);
    return 1.0 / std::sqrt(q);
}

// Whether the corner ray (near point to far point) meets the sea surface, judged independently of
// the grid. Returns -1 when it grazes too closely to judge.
int CornerSeesSea(const Wavora::Environment& env, const ProjectedGrid& grid, double x, double y)
{
    const Vector3 nearPoint = Unproject(env, x, y, -1.0);
    const Vector3 farPoint = Unproject(env, x, y, 1.0);
    const double s = env.GetSeaLevel();
    if (!Wavora::IsCurvedCoordinateSystem(env.GetCoordinateSystem())) {
        const Vector3 u = env.GetUpVector();
        const double a = u.Dot(nearPoint) - s, b = u.Dot(farPoint) - s;
        if (std::fabs(a) < 1e-6 || std::fabs(b) < 1e-6) return -1;
        return (a > 0) != (b > 0) ? 1 : 0;
    }
    const Vector3 r = grid.GetRadii() + Vector3(s, s, s);
    const Vector3 o(nearPoint.x / r.x, nearPoint.y / r.y, nearPoint.z / r.z);
    const Vector3 dir = farPoint - nearPoint;
    const Vector3 d(dir.x / r.x, dir.y / r.y, dir.z / r.z);
    auto level = [&](double t) { return (o + d * t).Dot(o + d * t) - 1.0; };
    double tMin = -o.Dot(d) / d.Dot(d);
    tMin = tMin < 0.0 ? 0.0 : (tMin > 1.0 ? 1.0 : tMin);
    const double f0 = level(0.0), f1 = level(1.0), fMin = level(tMin);
    const double eps = 1e-10;
    if (std::fabs(f0) < eps || std::fabs(f1) < eps || std::fabs(fMin) < eps) return -1;
    if ((f0 > 0) != (f1 > 0)) return 1;
    return (f0 > 0 && fMin < 0) ? 1 : 0;
}

// A seeded random camera for the given world: a position somewhat above (occasionally below) the
// sea, a heading, a pitch between steeply down and well up, any roll, and a random lens.
void RandomCamera(Scene& scene, Lcg& rng, bool curved)
{
    const double seaLevel = (rng.Next15() % 3 == 0) ? 0.0 : rng.Uniform(-20.0, 20.0);
    scene.Env().SetSeaLevel(seaLevel);
    const double altitude = rng.Uniform(0.0, 1.0) < 0.1 ? rng.Uniform(-40.0, -1.0)
                                                        : rng.Uniform(1.0, 3000.0);
    const double fovy = rng.Uniform(30.0, 90.0) * kPi / 180.0;
    const double aspect = rng.Uniform(0.75, 2.0);
    const double zFar = rng.Uniform(500.0, 30000.0);
    const double pitch = rng.Uniform(-85.0, 60.0) * kPi / 180.0;
    const double heading = rng.Uniform(-kPi, kPi);
    const double roll = rng.Uniform(-kPi, kPi);

    Vector3 up, north, east, eye;
    if (curved) {
        up = Vector3(rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1));
        up.Normalize();
        east = up.Cross(Vector3(0.3, 0.5, 0.7));
        east.Normalize();
        north = up.Cross(east);
        const Vector3 r = scene.Grid().GetRadii();
        const double q = (up.x / r.x) * (up.x / r.x) + (up.y / r.y) * (up.y / r.y) +
                         (up.z / r.z) * (up.z / r.z);
        eye = up * (1.0 / std::sqrt(q) + seaLevel + altitude);
    } else {
        up = scene.Env().GetUpVector();
        east = Vector3(1, 0, 0);
        north = up.Cross(east);
        eye = Vector3(rng.Uniform(-5000, 5000), rng.Uniform(-5000, 5000), rng.Uniform(-5000, 5000));
        eye = eye - up * eye.Dot(up) + up * (seaLevel + altitude);
    }
    const Vector3 level = east * std::cos(heading) + north * std::sin(heading);
    const Vector3 forward = level * std::cos(pitch) + up * std::sin(pitch);
    scene.LookFrom(eye, forward, up, roll, fovy, aspect, 1.0, zFar);
}

// ---------------------------------------------------------------------------------------------
// Worked cases

// Camera 10 units over a y-up sea at level 0, looking level along -z, 60 degree lens, far plane
// 2000: the horizon crosses the left and right far edges at y_ndc = -10 cot(30 deg) / 2000.
class ProjectedGridLevelCamera : public ::testing::Test {
protected:
    ProjectedGridLevelCamera() : scene(Wavora::FLAT_Y_UP) {}
    void SetUp() override
    {
        ASSERT_TRUE(scene.Ready());
        scene.LookFrom(Vector3(0, 10, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), 0.0);
    }
    const double horizonY = -10.0 * std::sqrt(3.0) / 2000.0;
    Scene scene;
};

TEST_F(ProjectedGridLevelCamera, HorizonIsJustBelowTheFarHorizonLine)
{
    Vector3 h(9, 9, 9);
    double tilt = 9.0;
    ASSERT_TRUE(scene.Grid().ComputeHorizon(h, tilt));
    EXPECT_NEAR(tilt, 0.0, 1e-12);
    EXPECT_NEAR(h.x, 0.0, 1e-12);
    EXPECT_NEAR(h.y, horizonY - 0.001, 1e-9);
    EXPECT_EQ(h.z, 0.0);
}

TEST_F(ProjectedGridLevelCamera, ProjectorWithoutWavesCoversTheScreenFromTheHorizonPoint)
{
    Matrix4 projector;
    scene.Grid().ComputeProjectorMatrix(projector, 0.0);
    // Margin 0: the scale is the reach from the horizon point to the farthest screen corner.
    const double scale = 1.0 - (horizonY - 0.001);
    EXPECT_FLOAT_EQ(static_cast<float>(projector.m[0]), static_cast<float>(scale));
    EXPECT_FLOAT_EQ(static_cast<float>(projector.m[5]), static_cast<float>(scale));
    EXPECT_NEAR(projector.m[1], 0.0, 1e-9);
    EXPECT_NEAR(projector.m[4], 0.0, 1e-9);
    EXPECT_NEAR(projector.m[12], 0.0, 1e-12);
    EXPECT_NEAR(projector.m[13], horizonY - 0.001, 1e-9);
    EXPECT_EQ(projector.m[10], 1.0);
    EXPECT_EQ(projector.m[15], 1.0);
}

TEST_F(ProjectedGridLevelCamera, WaveMarginIsCappedByTheConfigurationReadOnEveryCall)
{
    Matrix4 calm, rough, capped;
    scene.Grid().ComputeProjectorMatrix(calm, 0.0);
    scene.Grid().ComputeProjectorMatrix(rough, 5.0);
    const double extent = calm.m[0];
    const double roughMargin = rough.m[0] - extent;
    EXPECT_GT(roughMargin, 0.2);
    EXPECT_LE(roughMargin, 1.5 + 1e-6);

    Wavora::Configuration::Set("max-allowable-displacement", "0.2");
    scene.Grid().ComputeProjectorMatrix(capped, 5.0);
    EXPECT_FLOAT_EQ(static_cast<float>(capped.m[0]), static_cast<float>(extent + 0.2));
}

TEST(ProjectedGridHorizon, TiltFollowsTheRollOfTheHorizonOnScreen)
{
    Scene scene(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(scene.Ready());
    // A camera rolled by rho sees the horizon at screen angle -rho: it rises to the right for a
    // negative roll. The tilt is minus the angle of the line from the first crossing to the second
    // (crossings in the order left, top, right, bottom edge), so it equals rho modulo pi, exactly
    // rho while the line crosses the left and right edges.
    const double rolls[] = {0.3, -0.3, 0.9, -0.9};
    for (double roll : rolls) {
        scene.LookFrom(Vector3(0, 10, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), roll);
        Vector3 h;
        double tilt = 0.0;
        ASSERT_TRUE(scene.Grid().ComputeHorizon(h, tilt)) << roll;
        EXPECT_NEAR(AngleDistanceModPi(tilt, roll), 0.0, 1e-9) << roll;
        if (std::fabs(roll) < kPi / 4.0) {
            EXPECT_NEAR(tilt, roll, 1e-9);
        }
    }
    scene.LookFrom(Vector3(0, 10, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), -0.3);
    Vector3 h;
    double tilt = 0.0;
    ASSERT_TRUE(scene.Grid().ComputeHorizon(h, tilt));
    EXPECT_LT(tilt, 0.0);
}

TEST(ProjectedGridHorizon, LookingStraightDownThereIsNoHorizon)
{
    Scene scene(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(scene.Ready());
    for (double roll : {0.0, 0.7, -2.0}) {
        scene.LookFrom(Vector3(3, 100, 4), Vector3(0, -1, 0), Vector3(0, 0, -1), roll);
        Vector3 h(5, 5, 5);
        double tilt = 5.0;
        EXPECT_FALSE(scene.Grid().ComputeHorizon(h, tilt));
        EXPECT_EQ(h, Vector3(5, 5, 5));
        EXPECT_EQ(tilt, 5.0);

        // Centred on the screen, full margin 1.5: scale 1 + 1.5. The view's x axis is level, so
        // the roll fallback gives no tilt.
        Matrix4 projector;
        scene.Grid().ComputeProjectorMatrix(projector, 0.0);
        EXPECT_NEAR(projector.m[0], 2.5, 1e-12);
        EXPECT_NEAR(projector.m[5], 2.5, 1e-12);
        EXPECT_NEAR(projector.m[1], 0.0, 1e-12);
        EXPECT_NEAR(projector.m[12], 0.0, 1e-12);
        EXPECT_NEAR(projector.m[13], 0.0, 1e-12);
    }
}

// No horizon in view and a camera rolled by exactly a quarter turn: the view's x axis is the up
// vector, and rounding carries their dot product just past 1. The roll fallback must still give a
// finite projector turned by a quarter turn.
TEST(ProjectedGridHorizon, QuarterTurnRollWithoutHorizonStaysFinite)
{
    Scene scene(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(scene.Ready());
    const double justOverOne = 1.0 + std::numeric_limits<double>::epsilon();
    for (double sign : {1.0, -1.0}) {
        // Far above the sea with a short far plane: the far rectangle never reaches the water.
        const Matrix4 view(0.0, -sign, 0.0, 0.0,
                           sign * justOverOne, 0.0, 0.0, 0.0,
                           0.0, 0.0, 1.0, 0.0,
                           -sign * justOverOne * 1e5, 0.0, 0.0, 1.0);
        scene.SetCamera(view, Perspective(kPi / 3.0, 1.0, 1.0, 2000.0));
        Vector3 h;
        double tilt = 0.0;
        ASSERT_FALSE(scene.Grid().ComputeHorizon(h, tilt));
        Matrix4 projector;
        scene.Grid().ComputeProjectorMatrix(projector, 0.0);
        ASSERT_TRUE(AllFinite(projector));
        EXPECT_NEAR(projector.m[0], 0.0, 1e-12);
        EXPECT_NEAR(projector.m[1], -sign * 2.5, 1e-12);
        EXPECT_NEAR(projector.m[4], sign * 2.5, 1e-12);
    }
}

TEST(ProjectedGridHorizon, IdentityWithoutEnvironmentOrWithAnOrthographicView)
{
    InspectableGrid detached;
    Matrix4 projector(2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2);
    detached.ComputeProjectorMatrix(projector, 1.0);
    EXPECT_EQ(projector, Matrix4());
    Vector3 h;
    double tilt = 0.0;
    EXPECT_FALSE(detached.ComputeHorizon(h, tilt));

    // An orthographic view projects the sea hits (taken as directions) to w = 0.
    Scene scene(Wavora::FLAT_Z_UP);
    ASSERT_TRUE(scene.Ready());
    scene.SetCamera(LookAt(Vector3(0, 0, 100), Vector3(0, 0, -1), Vector3(0, 1, 0), 0.2),
                    Orthographic(50.0, 40.0, 1.0, 1000.0));
    projector = Matrix4(2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2);
    scene.Grid().ComputeProjectorMatrix(projector, 1.0);
    EXPECT_EQ(projector, Matrix4());
}

TEST(ProjectedGridHorizon, SphereCameraLookingLevelFindsTheHorizonOnTheSeaPlane)
{
    Scene scene(Wavora::SPHERE_Z_UP, "grid-horizon-offset=0\n");
    ASSERT_TRUE(scene.Ready());
    const double r = scene.Grid().GetRadii().x;
    scene.LookFrom(Vector3(0, 0, r + 100.0), Vector3(1, 0, 0), Vector3(0, 0, 1), 0.0);
    Vector3 h;
    double tilt = 9.0;
    ASSERT_TRUE(scene.Grid().ComputeHorizon(h, tilt));
    EXPECT_NEAR(tilt, 0.0, 1e-6);
    // The horizon point lies on the plane through the surface point below the camera.
    const Vector3 p = Unproject(scene.Env(), h.x, h.y, 1.0);
    EXPECT_NEAR(p.z, r, 1e-3);
    EXPECT_NEAR(p.x, 2000.0, 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Properties over many cameras

struct Tally {
    int poses = 0;
    int horizons = 0;
    int coveredCorners = 0;
};

void CheckHorizonAndCoverage(Scene& scene, bool curved, double planeTolerance, Tally& tally)
{
    const Wavora::Environment& env = scene.Env();
    ProjectedGrid& grid = scene.Grid();
    ++tally.poses;

    // Horizon: it exists exactly when the sea plane separates the corners of the far rectangle,
    // and then its point and direction lie on that plane.
    const Vector3 u = env.GetUpVector();
    const double d = SeaPlaneDistance(env, grid);
    int above = 0, below = 0;
    bool clear = true;
    for (double x : {-1.0, 1.0}) {
        for (double y : {-1.0, 1.0}) {
            const double side = u.Dot(Unproject(env, x, y, 1.0)) - d;
            if (std::fabs(side) < 10.0 * planeTolerance) clear = false;
            (side > 0 ? above : below) += 1;
        }
    }
    Vector3 h;
    double tilt = 0.0;
    const bool found = grid.ComputeHorizon(h, tilt);
    if (clear) {
        ASSERT_EQ(found, above > 0 && below > 0);
    }
    if (found) {
        ++tally.horizons;
        EXPECT_NEAR(u.Dot(Unproject(env, h.x, h.y, 1.0)), d, planeTolerance);
        const Vector3 along =
            Unproject(env, h.x + 0.25 * std::cos(tilt), h.y - 0.25 * std::sin(tilt), 1.0);
        EXPECT_NEAR(u.Dot(along), d, planeTolerance);
    }

    // Coverage: every screen corner whose ray meets the sea maps back inside the grid square.
    for (double waveHeight : {0.0, 2.5}) {
        Matrix4 projector;
        grid.ComputeProjectorMatrix(projector, waveHeight);
        ASSERT_TRUE(AllFinite(projector));
        for (double x : {-1.0, 1.0}) {
            for (double y : {-1.0, 1.0}) {
                if (CornerSeesSea(env, grid, x, y) != 1) continue;
                ++tally.coveredCorners;
                const Vector4 g = GridPointOf(projector, x, y);
                EXPECT_TRUE(Covered(projector, x, y, 1e-6))
                    << "corner (" << x << ", " << y << ") maps to grid (" << g.x << ", " << g.y
                    << ") at wave height " << waveHeight << (curved ? " (curved)" : " (flat)");
            }
        }
    }
}

TEST(ProjectedGridProjector, FlatWorldsHorizonAndCornerCoverage)
{
    for (CoordinateSystem cs : {Wavora::FLAT_Y_UP, Wavora::FLAT_Z_UP}) {
        SCOPED_TRACE(static_cast<int>(cs));
        Scene scene(cs, "grid-horizon-offset=0\n");
        ASSERT_TRUE(scene.Ready());
        Lcg rng(2024u + static_cast<unsigned int>(cs));
        Tally tally;
        for (int i = 0; i < 1500; ++i) {
            RandomCamera(scene, rng, false);
            SCOPED_TRACE(i);
            CheckHorizonAndCoverage(scene, false, 1e-6, tally);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(tally.horizons, 500);
        EXPECT_GT(tally.coveredCorners, 3000);
    }
}

TEST(ProjectedGridProjector, CurvedWorldsHorizonAndCornerCoverage)
{
    const CoordinateSystem systems[] = {Wavora::ELLIPSOID_Z_UP, Wavora::ELLIPSOID_Y_UP,
                                        Wavora::SPHERE_Z_UP, Wavora::SPHERE_Y_UP};
    for (CoordinateSystem cs : systems) {
        SCOPED_TRACE(static_cast<int>(cs));
        Scene scene(cs, "grid-horizon-offset=0\n");
        ASSERT_TRUE(scene.Ready());
        Lcg rng(77u + static_cast<unsigned int>(cs));
        Tally tally;
        for (int i = 0; i < 400; ++i) {
            RandomCamera(scene, rng, true);
            scene.Grid().UpdateBasis();
            SCOPED_TRACE(i);
            CheckHorizonAndCoverage(scene, true, 1e-2, tally);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(tally.horizons, 100);
        EXPECT_GT(tally.coveredCorners, 600);
    }
}

// With the default horizon offset the grid centre sits on the water side of the horizon line.
TEST(ProjectedGridProjector, DefaultOffsetMovesTheHorizonPointOntoTheWater)
{
    Scene scene(Wavora::FLAT_Y_UP);
    ASSERT_TRUE(scene.Ready());
    Lcg rng(11u);
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        // Cameras near the world origin and a sea level above -1 keep the nudge direction valid.
        const double roll = rng.Uniform(-1.0, 1.0);
        const double pitch = rng.Uniform(-0.4, 0.2);
        const Vector3 eye(rng.Uniform(-50, 50), rng.Uniform(2, 200), rng.Uniform(-50, 50));
        scene.LookFrom(eye, Vector3(std::sin(i * 0.1), std::tan(pitch), -std::cos(i * 0.1)),
                       Vector3(0, 1, 0), roll, kPi / 3.0, 1.5, 1.0, 5000.0);
        Vector3 h;
        double tilt = 0.0;
        if (!scene.Grid().ComputeHorizon(h, tilt)) continue;
        ++checked;
        EXPECT_LT(Unproject(scene.Env(), h.x, h.y, 1.0).y, 0.0);
    }
    EXPECT_GT(checked, 200);
}

} // namespace
