// Shared helpers of the projected-grid tests: an Environment initialised with NO_RENDERER from a
// configuration file in a temporary folder, camera and projection matrices in the library's
// row-vector layout, a seeded random source, a water-model double and a grid that exposes its
// settings.
#ifndef WAVORA_TEST_PROJECTED_GRID_FIXTURE_H
#define WAVORA_TEST_PROJECTED_GRID_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Configuration.h"
#include "Environment.h"
#include "Matrix4.h"
#include "ProjectedGrid.h"
#include "ResourceLoader.h"
#include "TempDir.h"
#include "TestScene.h"
#include "Vector3.h"
#include "WaterModel.h"

namespace ProjectedGridTesting {

using Wavora::Matrix4;
using Wavora::Vector3;
using Wavora::Vector4;

const double kPi = 3.14159265358979323846;

// The library's 15-bit linear congruential generator, for reproducible test poses.
class Lcg {
public:
    explicit Lcg(unsigned int seed) : state_(seed) {}
    int Next15()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }
    // Uniform in [lo, hi], with 30 bits of resolution.
    double Uniform(double lo, double hi)
    {
        const double unit = (Next15() * 32768.0 + Next15()) / (32768.0 * 32768.0 - 1.0);
        return lo + (hi - lo) * unit;
    }

private:
    unsigned int state_;
};

// World-to-view matrix of an eye looking along forward, with upHint fixing the level right
// vector, then rolled by roll radians about the view axis (positive roll turns the view's x axis
// towards its y axis). Row-vector layout: p_view = p x V.
inline Matrix4 LookAt(const Vector3& eye, const Vector3& forward, const Vector3& upHint, double roll)
{
    Vector3 f = forward;
    f.Normalize();
    Vector3 r = f.Cross(upHint);
    r.Normalize();
    Vector3 u = r.Cross(f);
    const Vector3 rr = r * std::cos(roll) + u * std::sin(roll);
    const Vector3 ur = u * std::cos(roll) - r * std::sin(roll);
    return Matrix4(rr.x, ur.x, -f.x, 0.0,
                   rr.y, ur.y, -f.y, 0.0,
                   rr.z, ur.z, -f.z, 0.0,
                   -rr.Dot(eye), -ur.Dot(eye), f.Dot(eye), 1.0);
}

// OpenGL-style perspective projection in row-vector layout (depth range -1..1).
inline Matrix4 Perspective(double fovyRadians, double aspect, double zNear, double zFar)
{
    const double t = 1.0 / std::tan(fovyRadians / 2.0);
    Matrix4 m(t / aspect, 0, 0, 0,
              0, t, 0, 0,
              0, 0, (zFar + zNear) / (zNear - zFar), -1.0,
              0, 0, 2.0 * zFar * zNear / (zNear - zFar), 0);
    return m;
}

inline Matrix4 Orthographic(double halfWidth, double halfHeight, double zNear, double zFar)
{
    return Matrix4(1.0 / halfWidth, 0, 0, 0,
                   0, 1.0 / halfHeight, 0, 0,
                   0, 0, -2.0 / (zFar - zNear), 0,
                   0, 0, -(zFar + zNear) / (zFar - zNear), 1.0);
}

// A water model with fixed answers that counts its destructions.
class StubWaterModel : public Wavora::WaterModel {
public:
    StubWaterModel(Wavora::Environment* env, int* destroyed)
        : Wavora::WaterModel(env), destroyed_(destroyed)
    {
    }
    ~StubWaterModel() override
    {
        if (destroyed_) ++*destroyed_;
    }
    float GetHeight(const Vector3&, Wavora::ProjectedGrid*, Vector3& normal, bool) override
    {
        normal = Vector3(0.0, 0.0, 1.0);
        return 0.0f;
    }

private:
    int* destroyed_;
};

// The base grid with its protected settings readable by the tests.
class InspectableGrid : public Wavora::ProjectedGrid {
public:
    explicit InspectableGrid(bool breaking = false) : Wavora::ProjectedGrid(breaking) {}
    using Wavora::ProjectedGrid::alphaMask;
    using Wavora::ProjectedGrid::antiAliasing;
    using Wavora::ProjectedGrid::doubleSided;
    using Wavora::ProjectedGrid::fftGridSizeX;
    using Wavora::ProjectedGrid::fftGridSizeY;
    using Wavora::ProjectedGrid::horizonOffset;
    using Wavora::ProjectedGrid::intersectionVectorLength;
    using Wavora::ProjectedGrid::intersectionVectorLengthAboveWater;
    using Wavora::ProjectedGrid::intersectionVectorLengthProjection;
    using Wavora::ProjectedGrid::maxAllowableDisplacement;
    using Wavora::ProjectedGrid::meshResolution;
    using Wavora::ProjectedGrid::meshSize;
    using Wavora::ProjectedGrid::meshSwitchAltitude;
    using Wavora::ProjectedGrid::planarAdjust;
    using Wavora::ProjectedGrid::planarHeight;
    using Wavora::ProjectedGrid::planarReflectionBlend;
    using Wavora::ProjectedGrid::depthOffset;
    using Wavora::ProjectedGrid::useMesh;
    using Wavora::ProjectedGrid::wireframe;
};

// The shared test scene (NO_RENDERER) over a configuration file with the given lines, and one grid.
class Scene : public WavoraTest::TestScene {
public:
    explicit Scene(Wavora::CoordinateSystem cs, const std::string& configLines = "",
                   double worldUnits = 1.0)
        : WavoraTest::TestScene(SceneOptions(cs, configLines, worldUnits))
    {
        grid_.reset(new InspectableGrid(false));
        gridInitialized_ = grid_->Initialize(environment, Wavora::FFT_JONSWAP, 128);
    }
    ~Scene() override { grid_.reset(); }

    Wavora::Environment& Env() { return *environment; }
    InspectableGrid& Grid() { return *grid_; }
    bool Ready() const { return initializeResult == 0 && gridInitialized_; }

    void SetCamera(const Matrix4& view, const Matrix4& projection)
    {
        environment->SetCameraMatrix(view.m);
        environment->SetProjectionMatrix(projection.m);
    }
    // An eye at 'eye' looking along 'forward', level with 'upHint', rolled by 'roll'.
    void LookFrom(const Vector3& eye, const Vector3& forward, const Vector3& upHint, double roll,
                  double fovy = kPi / 3.0, double aspect = 1.0, double zNear = 1.0,
                  double zFar = 2000.0)
    {
        SetCamera(LookAt(eye, forward, upHint, roll), Perspective(fovy, aspect, zNear, zFar));
    }

private:
    static Options SceneOptions(Wavora::CoordinateSystem cs, const std::string& configLines,
                                double worldUnits)
    {
        Options options;
        options.coordinates = cs;
        options.worldUnits = worldUnits;
        options.config = "enable-debug-messages=false\n" + configLines;
        return options;
    }

    std::unique_ptr<InspectableGrid> grid_;
    bool gridInitialized_ = false;
};

// The world point of a screen position at depth zNdc (-1 near, 1 far) under the full camera.
inline Vector3 Unproject(const Wavora::Environment& env, double x, double y, double zNdc)
{
    const Matrix4 inverse = (env.GetCameraMatrix() * env.GetProjectionMatrix()).Inverse();
    const Vector4 p = inverse * Vector4(x, y, zNdc, 1.0);
    return p.XYZ() / p.w;
}

// The preimage of a screen point under the projector: the grid point that lands on it.
inline Vector4 GridPointOf(const Matrix4& projector, double x, double y)
{
    return projector.Inverse() * Vector4(x, y, 0.0, 1.0);
}

inline bool AllFinite(const Matrix4& m)
{
    for (double v : m.m) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

} // namespace ProjectedGridTesting

#endif
