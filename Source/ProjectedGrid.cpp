#include "ProjectedGrid.h"

#include <algorithm>
#include <cmath>

#include "Configuration.h"
#include "Environment.h"
#include "FFTWaterModel.h"
#include "OceanLightingModel.h"
#include "WaterModel.h"

namespace Wavora {

namespace {

// Squared length below which a cross product with the pole axis counts as degenerate.
const double kParallelEpsilon = 1e-10;

// The screen position (x and y after the division by w) of a world point.
bool ProjectToScreen(const Vector3& p, const Matrix4& viewProjection, double& sx, double& sy)
{
    const Vector4 clip = viewProjection * Vector4(p, 1.0);
    if (clip.w == 0.0) return false;
    sx = clip.x / clip.w;
    sy = clip.y / clip.w;
    return true;
}

double Clamp(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

double FloorToMultiple(double a, double c)
{
    if (c == 0.0) return a;
    if (a > -1e-5 && a < 0.0) a = 0.0;
    return c * std::floor(a / c);
}

ProjectedGrid::ProjectedGrid(bool breakingWavesWanted)
    : resolution(128),
      environment(nullptr),
      radii(0.0, 0.0, 0.0),
      basis(),
      inverseBasis(),
      poleAxis(0.0, 0.0, 0.0),
      north(0.0, 0.0, 0.0),
      east(0.0, 0.0, 0.0),
      waterModel(nullptr),
      fftWaterModel(nullptr),
      lightingModel(nullptr),
      wakeManager(nullptr),
      antiAliasing(1.0),
      waterModelType(FFT_PHILLIPS),
      wireframe(false),
      planarHeight(100.0f),
      maxAllowableDisplacement(1.5),
      planarAdjust(10.0f),
      planarReflectionBlend(1.0f),
      breakingWaves(breakingWavesWanted),
      depthOffset(0.0f),
      horizonOffset(0.001),
      doubleSided(false),
      alphaMask(false),
      intersectionVectorLength(100000.0),
      intersectionVectorLengthAboveWater(100000.0),
      intersectionVectorLengthProjection(100000.0),
      fftGridSizeX(512.0f),
      fftGridSizeY(512.0f),
      meshResolution(512),
      meshSwitchAltitude(1000.0),
      meshSize(50000.0),
      useMesh(false)
{
}

ProjectedGrid::~ProjectedGrid()
{
    delete waterModel;
    waterModel = nullptr;
    fftWaterModel = nullptr;
    delete lightingModel;
    lightingModel = nullptr;
}

void ProjectedGrid::SetWaterModel(WaterModel* model)
{
    waterModel = model;
    fftWaterModel = dynamic_cast<FFTWaterModel*>(model);
}

bool ProjectedGrid::Initialize(Environment* env, WaterModelType type, int gridResolution)
{
    if (!env) return false;

    environment = env;
    resolution = gridResolution;
    waterModelType = type;

    Configuration::GetPositiveFloatValue("fft-grid-size-x", fftGridSizeX);
    Configuration::GetPositiveFloatValue("fft-grid-size-y", fftGridSizeY);
    Configuration::GetIntValue("mesh-grid-resolution", meshResolution);
    Configuration::GetDoubleValue("mesh-switch-altitude", meshSwitchAltitude);
    Configuration::GetDoubleValue("mesh-size", meshSize);
    Configuration::GetBoolValue("use-mesh", useMesh);
    Configuration::GetBoolValue("alpha-mask", alphaMask);
    Configuration::GetBoolValue("grid-double-sided", doubleSided);
    Configuration::GetDoubleValue("grid-horizon-offset", horizonOffset);
    Configuration::GetDoubleValue("grid-anti-aliasing", antiAliasing);
    Configuration::GetFloatValue("grid-planar-height", planarHeight);
    Configuration::GetFloatValue("planar-adjust", planarAdjust);
    Configuration::GetDoubleValue("max-allowable-displacement", maxAllowableDisplacement);
    Configuration::GetDoubleValue("intersection-vector-length", intersectionVectorLength);
    Configuration::GetDoubleValue("intersection-vector-length-above-water",
                                  intersectionVectorLengthAboveWater);
    Configuration::GetDoubleValue("intersection-vector-length-projection",
                                  intersectionVectorLengthProjection);

    double equatorialRadius = 6378137.0;
    double polarRadius = 6356752.3142;
    double meanRadius = 6371009.0;
    Configuration::GetDoubleValue("equatorial-earth-radius-meters", equatorialRadius);
    Configuration::GetDoubleValue("polar-earth-radius-meters", polarRadius);
    Configuration::GetDoubleValue("mean-earth-radius-meters", meanRadius);

    const double worldUnits = env->GetWorldUnits();
    const float worldUnitsF = static_cast<float>(worldUnits);
    fftGridSizeX /= worldUnitsF;
    fftGridSizeY /= worldUnitsF;
    planarHeight /= worldUnitsF;
    planarAdjust /= worldUnitsF;
    equatorialRadius /= worldUnits;
    polarRadius /= worldUnits;
    meanRadius /= worldUnits;

    // Y-up worlds: world (x, y, z) becomes local (x, -z, y): east +x, north -z, up +y.
    const Matrix3 yUpBasis(1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.0, 0.0);

    switch (env->GetCoordinateSystem()) {
    case ELLIPSOID_Z_UP:
        radii = Vector3(equatorialRadius, equatorialRadius, polarRadius);
        poleAxis = Vector3(0.0, 0.0, 1.0);
        basis = Matrix3();
        break;
    case ELLIPSOID_Y_UP:
        radii = Vector3(equatorialRadius, polarRadius, equatorialRadius);
        poleAxis = Vector3(0.0, 1.0, 0.0);
        basis = yUpBasis;
        break;
    case SPHERE_Z_UP:
        radii = Vector3(meanRadius, meanRadius, meanRadius);
        poleAxis = Vector3(0.0, 0.0, 1.0);
        basis = Matrix3();
        break;
    case SPHERE_Y_UP:
        radii = Vector3(meanRadius, meanRadius, meanRadius);
        poleAxis = Vector3(0.0, 1.0, 0.0);
        basis = yUpBasis;
        break;
    case FLAT_Z_UP:
        basis = Matrix3();
        break;
    case FLAT_Y_UP:
        basis = yUpBasis;
        break;
    }
    inverseBasis = basis.Transpose();
    return true;
}

// --- Base behaviour of the renderer operations ----------------------------------------------

bool ProjectedGrid::SetPatchShader(double, int, int, bool, const Matrix4*, bool)
{
    return false;
}

bool ProjectedGrid::UnsetPatchShader()
{
    return false;
}

void ProjectedGrid::Draw(double, bool, bool) {}

ShaderHandle ProjectedGrid::GetShader()
{
    return nullptr;
}

ShaderHandle ProjectedGrid::GetPatchShader()
{
    return nullptr;
}

void ProjectedGrid::D3D9DeviceLost() {}

void ProjectedGrid::D3D9DeviceReset() {}

bool ProjectedGrid::PushState()
{
    return false;
}

bool ProjectedGrid::PopState()
{
    return false;
}

bool ProjectedGrid::SetDefaultState()
{
    return false;
}

bool ProjectedGrid::ReloadShaders(const UserShaderList&)
{
    return true;
}

// --- Local frame ------------------------------------------------------------------------------

bool ProjectedGrid::IsCurved() const
{
    return environment && IsCurvedCoordinateSystem(environment->GetCoordinateSystem());
}

void ProjectedGrid::UpdateBasis()
{
    if (!IsCurved()) return;

    const Vector3& c = environment->GetCameraPosition();
    Vector3 up(c.x / (radii.x * radii.x), c.y / (radii.y * radii.y), c.z / (radii.z * radii.z));
    up.Normalize();
    // A camera at the centre (or radii that make the normal meaningless) has no up direction:
    // keep the previous frame instead of writing a degenerate one.
    if (!(up.SquaredLength() > 0.0) || !std::isfinite(up.SquaredLength())) return;

    Vector3 eastAxis = poleAxis.Cross(up);
    if (eastAxis.SquaredLength() < kParallelEpsilon) {
        // Above a pole east is undefined; use the same reference axis as ComputeNorthEast.
        eastAxis = Vector3(1.0, 0.0, 0.0).Cross(up);
    }
    eastAxis.Normalize();
    Vector3 northAxis = up.Cross(eastAxis);
    northAxis.Normalize();

    basis = Matrix3(eastAxis.x, northAxis.x, up.x,
                    eastAxis.y, northAxis.y, up.y,
                    eastAxis.z, northAxis.z, up.z);
    inverseBasis = basis.Transpose();
}

void ProjectedGrid::ComputeNorthEast(const Vector3& up, Vector3& poleUsed)
{
    Vector3 u = up;
    if (u.SquaredLength() > 0.0) u.Normalize();

    poleUsed = poleAxis;
    east = poleAxis.Cross(u);
    if (east.SquaredLength() < kParallelEpsilon) {
        east = Vector3(0.0, -u.z, u.y); // (1, 0, 0) x u
        poleUsed = Vector3(1.0, 0.0, 0.0);
    }
    east.Normalize();
    north = u.Cross(east);
    north.Normalize();
}

// --- Sea floor --------------------------------------------------------------------------------

float ProjectedGrid::GetDepth(Vector3& floorNormal)
{
    if (!waterModel) return 0.0f;
    return waterModel->GetDepth(floorNormal);
}

float ProjectedGrid::GetFloorSlope(float& slopeAngle)
{
    if (!waterModel) {
        slopeAngle = 0.0f;
        return 0.0f;
    }
    slopeAngle = waterModel->floorSlopeDirection;
    return waterModel->floorSlope;
}

void ProjectedGrid::SetDepth(float depth, const Vector3& floorNormal)
{
    if (!environment) return;

    // The down-slope direction: straight down, less its component along the floor normal.
    const Vector3 down = -environment->GetUpVector();
    Vector3 slope = down - floorNormal * down.Dot(floorNormal);

    float angle = 0.0f;
    if (!(slope.x == 0.0 && slope.y == 0.0 && slope.z == 0.0)) {
        slope.Normalize();
        const Vector3 v = inverseBasis * slope;
        angle = static_cast<float>(std::atan2(v.y, v.x));
    }

    if (waterModel) {
        waterModel->depth = depth;
        waterModel->floorNormal = floorNormal;
        waterModel->floorSlope = 0.0f;
        waterModel->floorSlopeDirection = angle;
    }
}

// --- Intersections ----------------------------------------------------------------------------

namespace {

// The crossing of the segment from a along b (xyz) with the sea-level plane moved by offset; the
// body of IntersectSeaPlane, inline so that the ray query compiles it in place.
inline bool SeaPlaneCrossing(const Environment& environment, const Vector4& a, const Vector4& b,
                             Vector4& out, double offset)
{
    const double seaLevel = environment.GetSeaLevel();
    const Vector3 n = environment.GetCoordinateSystem() == FLAT_Z_UP ? Vector3(0.0, 0.0, 1.0)
                                                                     : Vector3(0.0, 1.0, 0.0);
    const Vector4 plane(n, offset - seaLevel);

    // b is the segment's direction: only its xyz moves along the segment, so its w takes no part
    // in the denominator (with it, the crossing would drift off the ray at a nonzero sea level).
    const double denominator = n.Dot(b.XYZ());
    if (denominator == 0.0) return false;
    const double t = -plane.Dot(a) / denominator;
    if (!(t > 0.0 && t < 1.0)) return false;

    Vector4 hit = a + b * t;
    if (hit.w == 0.0) return false;

    // Move the crossing along n onto the sea-level plane.
    Vector3 p = hit.XYZ();
    p -= n * (n.Dot(p) - seaLevel);
    out = Vector4(p, 1.0);
    return true;
}

} // namespace

bool ProjectedGrid::IntersectSeaPlane(const Vector4& a, const Vector4& b, Vector4& out,
                                      double offset) const
{
    if (!environment) return false;
    return SeaPlaneCrossing(*environment, a, b, out, offset);
}

bool ProjectedGrid::IntersectSeaEllipsoid(const Vector3& origin, const Vector3& direction,
                                          Vector3& out, double offset) const
{
    const double s = (environment ? environment->GetSeaLevel() : 0.0) + offset;
    const Vector3 r(radii.x + s, radii.y + s, radii.z + s);
    if (r.x == 0.0 || r.y == 0.0 || r.z == 0.0) return false;

    const Vector3 o(origin.x / r.x, origin.y / r.y, origin.z / r.z);
    const Vector3 d(direction.x / r.x, direction.y / r.y, direction.z / r.z);

    const double qb = 2.0 * o.Dot(d);
    const double qa = d.Dot(d);
    const double qc = o.Dot(o) - 1.0;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (!(disc > 0.0)) {
        out = Vector3(0.0, 0.0, 0.0);
        return false;
    }

    const double root = std::sqrt(disc);
    double u = (-qb - root) / (2.0 * qa);
    if (u < 0.0) u = (root - qb) / (2.0 * qa);

    const Vector3 p = o + d * u;
    out = Vector3(p.x * r.x, p.y * r.y, p.z * r.z);
    return u >= 0.0 && u <= 1.0;
}

bool ProjectedGrid::ProjectToEllipsoid(const Vector3& origin, const Vector3& direction,
                                       Vector3& out, double offset) const
{
    const double s = (environment ? environment->GetSeaLevel() : 0.0) + offset;
    const Vector3 r(radii.x + s, radii.y + s, radii.z + s);
    if (r.x == 0.0 || r.y == 0.0 || r.z == 0.0) return false;

    const Vector3 o(origin.x / r.x, origin.y / r.y, origin.z / r.z);
    Vector3 d(direction.x / r.x, direction.y / r.y, direction.z / r.z);
    d.Normalize();

    const double b = -o.Dot(d);
    if (b < 0.0) return false; // pointing away from the centre
    const double c = o.Dot(o) - 1.0;
    if (b * b < c) return false; // passes outside

    const double t = b - std::sqrt(b * b - c);
    const Vector3 p = o + d * t;
    out = Vector3(p.x * r.x, p.y * r.y, p.z * r.z);
    return true;
}

bool ProjectedGrid::IntersectEllipsoidSegment(const Vector4& a, const Vector4& b, Vector4& out,
                                              double offset) const
{
    if (a.w == 0.0 || b.w == 0.0) return false;

    const Vector3 start = a.XYZ() / a.w;
    const Vector3 direction = b.XYZ() / b.w;

    Vector3 seaLevelHit;
    if (!IntersectSeaEllipsoid(start, direction, seaLevelHit, 0.0)) return false;
    Vector3 offsetHit;
    if (!IntersectSeaEllipsoid(start, direction, offsetHit, offset)) return false;

    // Move the offset crossing along the radial direction of the sea-level crossing onto the
    // plane at the sea-level crossing's distance from the centre.
    const double distance = seaLevelHit.Length();
    const Vector3 k = seaLevelHit / distance;
    const Vector3 p = offsetHit - k * (k.Dot(offsetHit) - distance);
    out = Vector4(p, 1.0);
    return true;
}

bool ProjectedGrid::IntersectSurface(const Vector4& a, const Vector4& b, Vector4& out,
                                     double offset) const
{
    return IsCurved() ? IntersectEllipsoidSegment(a, b, out, offset)
                      : IntersectSeaPlane(a, b, out, offset);
}

bool ProjectedGrid::Intersect(const Vector3& point, const Vector3& direction, Vector3& hit) const
{
    if (!environment) return false;

    const Vector4 a(point, 1.0);
    const Vector4 b(direction * intersectionVectorLength, 1.0);
    Vector4 h(0.0, 0.0, 0.0, 1.0);
    // IntersectSurface, with the plane crossing in place (every height query comes here).
    const bool found = IsCurvedCoordinateSystem(environment->GetCoordinateSystem())
                           ? IntersectEllipsoidSegment(a, b, h, 0.0)
                           : SeaPlaneCrossing(*environment, a, b, h, 0.0);
    // The surfaces give points with w = 1, where the division would change nothing.
    hit = h.w == 1.0 ? h.XYZ() : h.XYZ() / h.w;
    return found;
}

bool ProjectedGrid::IsAboveWater() const
{
    if (!environment) return false;

    const Vector4 a(environment->GetCameraPosition(), 1.0);
    const Vector4 b(-environment->GetUpVector() * intersectionVectorLengthAboveWater, 1.0);
    Vector4 h(0.0, 0.0, 0.0, 1.0);
    return IntersectSurface(a, b, h, 0.0);
}

bool ProjectedGrid::GetFloorPlane(Vector3& point, Vector3& normal)
{
    if (!environment) return false;

    const Vector3 up = environment->GetUpVector();
    const Vector3& camera = environment->GetCameraPosition();
    normal = up;
    point = camera - up * 1000.0;

    Vector3 hit;
    if (!Intersect(camera, -up, hit)) {
        // From below the water the surface lies above the camera.
        if (!Intersect(camera, up, hit)) return false;
    }

    const float depth = GetDepth(normal);
    point = hit - up * static_cast<double>(depth);
    return true;
}

bool ProjectedGrid::ShouldUseMesh() const
{
    if (!environment || !useMesh) return false;

    const Vector3& camera = environment->GetCameraPosition();
    double altitude = 0.0;
    if (IsCurved()) {
        Vector3 down = -camera;
        down.Normalize();
        Vector3 surface;
        if (ProjectToEllipsoid(camera, down, surface, 0.0)) altitude = (camera - surface).Length();
    } else {
        altitude = (basis * camera).z;
    }
    return altitude < meshSwitchAltitude;
}

void ProjectedGrid::ComputeMeshMatrix(Matrix4& out) const
{
    if (!environment) {
        out = Matrix4();
        return;
    }

    const Vector3& camera = environment->GetCameraPosition();
    Vector3 t;
    if (IsCurved()) {
        Vector3 down = -camera;
        down.Normalize();
        Vector3 surface(0.0, 0.0, 0.0);
        ProjectToEllipsoid(camera, down, surface, 0.0);
        t = surface - camera;
    } else {
        const Vector3 local = basis * camera;
        const Vector3 snapped(FloorToMultiple(local.x, fftGridSizeX),
                              FloorToMultiple(local.y, fftGridSizeY), environment->GetSeaLevel());
        t = inverseBasis * snapped;
    }

    const double* ib = inverseBasis.m;
    const Matrix4 rotation(ib[0], ib[1], ib[2], 0.0,
                           ib[3], ib[4], ib[5], 0.0,
                           ib[6], ib[7], ib[8], 0.0,
                           0.0, 0.0, 0.0, 1.0);
    const Matrix4 translation(1.0, 0.0, 0.0, 0.0,
                              0.0, 1.0, 0.0, 0.0,
                              0.0, 0.0, 1.0, 0.0,
                              t.x, t.y, t.z, 1.0);
    out = rotation * translation;
}

// --- Projector and horizon --------------------------------------------------------------------

bool ProjectedGrid::ComputeHorizon(Vector3& horizonPoint, double& tilt) const
{
    if (!environment) return false;

    const Matrix4 viewProjection = environment->GetCameraMatrix() * environment->GetProjectionMatrix();
    const Matrix4 inverseViewProjection = viewProjection.Inverse();
    const Vector3 up = environment->GetUpVector();

    // The sea as a plane u . p = d.
    double d = environment->GetSeaLevel();
    if (IsCurved()) {
        const Vector4 start(environment->GetCameraPosition(), 1.0);
        Vector4 hit(0.0, 0.0, 0.0, 1.0);
        if (!IntersectEllipsoidSegment(start, Vector4(-up * intersectionVectorLengthProjection, 1.0),
                                       hit, 0.0) &&
            !IntersectEllipsoidSegment(start, Vector4(up * intersectionVectorLengthProjection, 1.0),
                                       hit, 0.0)) {
            return false;
        }
        d = hit.XYZ().Length();
    }

    // The far rectangle's edges, in order: left, top, right, bottom.
    static const double kEdges[4][4] = {
        {-1.0, -1.0, -1.0, 1.0}, {-1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, -1.0}, {1.0, -1.0, -1.0, -1.0}};

    Vector3 crossings[4];
    int count = 0;
    for (int e = 0; e < 4; ++e) {
        const Vector4 c0 = inverseViewProjection * Vector4(kEdges[e][0], kEdges[e][1], 1.0, 1.0);
        const Vector4 c1 = inverseViewProjection * Vector4(kEdges[e][2], kEdges[e][3], 1.0, 1.0);
        const Vector3 p0 = c0.XYZ() / c0.w;
        const Vector3 p1 = c1.XYZ() / c1.w;
        const double den = up.Dot(p1 - p0);
        if (den == 0.0) continue;
        const double t = (d - up.Dot(p0)) / den;
        if (t >= 0.0 && t <= 1.0) crossings[count++] = p0 + (p1 - p0) * t;
    }
    if (count != 2) return false;

    double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
    ProjectToScreen(crossings[0], viewProjection, ax, ay);
    ProjectToScreen(crossings[1], viewProjection, bx, by);
    const double midX = (ax + bx) * 0.5;
    const double midY = (ay + by) * 0.5;
    const double lineTilt = -std::atan2(by - ay, bx - ax);

    // A screen direction away from the water, to nudge the horizon point into it.
    const Vector3 middle = (crossings[0] + crossings[1]) * 0.5;
    const Vector3 above = middle + middle + up;
    double nx = midX, ny = midY;
    ProjectToScreen(above, viewProjection, nx, ny);
    Vector3 dir(nx - midX, ny - midY, 0.0);
    dir.Normalize();

    horizonPoint = Vector3(midX - dir.x * horizonOffset, midY - dir.y * horizonOffset, 0.0);
    tilt = lineTilt;
    return true;
}

void ProjectedGrid::ComputeProjectorMatrix(Matrix4& out, double maxWaveHeight)
{
    out = Matrix4();
    if (!environment) return;

    Configuration::GetDoubleValue("max-allowable-displacement", maxAllowableDisplacement);
    const double h = 2.0 * maxWaveHeight;

    Matrix4 view = environment->GetCameraMatrix();
    view.m[12] = 0.0;
    view.m[13] = 0.0;
    view.m[14] = 0.0;
    const Matrix4 viewProjection = view * environment->GetProjectionMatrix();
    const Matrix4 inverseViewProjection = viewProjection.Inverse();
    const Vector3& camera = environment->GetCameraPosition();
    const bool curved = IsCurved();

    // The margin: how far apart on screen the highest and lowest sea along each corner ray lie.
    double margin = 0.0;
    bool anyPair = false;
    static const double kCorners[4][2] = {{-1.0, -1.0}, {1.0, -1.0}, {-1.0, 1.0}, {1.0, 1.0}};
    for (int c = 0; c < 4; ++c) {
        const double x = kCorners[c][0];
        const double y = kCorners[c][1];
        const Vector4 n = inverseViewProjection * Vector4(x, y, -1.0, 1.0);
        const Vector4 f = inverseViewProjection * Vector4(x, y, 1.0, 1.0);
        if (n.w == 0.0 || f.w == 0.0) continue;

        const Vector3 nearPoint = n.XYZ() / n.w + camera;
        const Vector3 farPoint = f.XYZ() / f.w + camera;
        const Vector4 start(nearPoint, 1.0);
        const Vector4 along(farPoint - nearPoint, 1.0);

        Vector4 hitA(0.0, 0.0, 0.0, 1.0);
        Vector4 hitB(0.0, 0.0, 0.0, 1.0);
        bool foundA = IntersectSurface(start, along, hitA, h);
        bool foundB = IntersectSurface(start, along, hitB, -h);
        if (foundA && !foundB) {
            foundB = IntersectSurface(start, along, hitB, 0.0);
        } else if (foundB && !foundA) {
            if (!curved) continue;
            foundA = IntersectSurface(start, along, hitA, 0.0);
        }
        if (!foundA || !foundB) continue;

        anyPair = true;
        const Vector4 projectedA = viewProjection * Vector4(hitA.XYZ() - camera, 0.0);
        const Vector4 projectedB = viewProjection * Vector4(hitB.XYZ() - camera, 0.0);
        if (projectedA.w == 0.0 || projectedB.w == 0.0) {
            out = Matrix4();
            return;
        }
        const double axs = Clamp(projectedA.x / projectedA.w, -1.0, 1.0);
        const double ays = Clamp(projectedA.y / projectedA.w, -1.0, 1.0);
        const double bxs = Clamp(projectedB.x / projectedB.w, -1.0, 1.0);
        const double bys = Clamp(projectedB.y / projectedB.w, -1.0, 1.0);
        const double dx = axs - bxs;
        const double dy = ays - bys;
        margin = std::max(margin, std::sqrt(dx * dx + dy * dy));
    }
    if (!anyPair) margin = maxAllowableDisplacement;
    margin = std::min(margin, maxAllowableDisplacement);

    Vector3 horizon(0.0, 0.0, 0.0);
    double tilt = 0.0;
    if (!ComputeHorizon(horizon, tilt)) {
        // No horizon in view: follow the camera's roll and centre the grid on the screen.
        const Vector3 up = environment->GetUpVector();
        const double side = up.Dot(Vector3(view.m[0], view.m[4], view.m[8]));
        // Rounding can carry the dot product of two unit vectors just past 1.
        tilt = std::asin(Clamp(side, -1.0, 1.0));
        if (up.Dot(Vector3(view.m[1], view.m[5], view.m[9])) < 0.0) tilt = -tilt;
        margin = maxAllowableDisplacement;
        horizon = Vector3(0.0, 0.0, 0.0);
    }

    const double cosT = std::cos(tilt);
    const double sinT = std::sin(tilt);
    const Matrix4 rotation(cosT, -sinT, 0.0, 0.0,
                           sinT, cosT, 0.0, 0.0,
                           0.0, 0.0, 1.0, 0.0,
                           0.0, 0.0, 0.0, 1.0);

    // A grid point g lands at scale * (g x rotation) + horizon, so screen corner q is covered when
    // both components of (q - horizon) rotated back by the inverse rotation are within the scale.
    double extent = 0.0;
    static const double kExtentCorners[4][2] = {{1.0, 1.0}, {-1.0, 1.0}, {-1.0, -1.0}, {1.0, -1.0}};
    for (int c = 0; c < 4; ++c) {
        const double x = kExtentCorners[c][0] - horizon.x;
        const double y = kExtentCorners[c][1] - horizon.y;
        const double rx = x * cosT - y * sinT;
        const double ry = x * sinT + y * cosT;
        extent = std::max(extent, std::max(std::fabs(rx), std::fabs(ry)));
    }

    const double scale =
        static_cast<double>(static_cast<float>(static_cast<float>(extent) + static_cast<float>(margin)));
    const Matrix4 scaling(scale, 0.0, 0.0, 0.0,
                          0.0, scale, 0.0, 0.0,
                          0.0, 0.0, 1.0, 0.0,
                          horizon.x, horizon.y, horizon.z, 1.0);
    out = rotation * scaling;
}

} // namespace Wavora

namespace Wavora {

bool ProjectedGrid::ComputeGridConstants(GridConstants& c, bool patch, bool aboveWater,
                                         const Matrix4* model, bool withProjector)
{
    if (!environment) return false;
    const Vector3& camera = environment->GetCameraPosition();
    const double seaLevel = environment->GetSeaLevel();
    const CoordinateSystem system = environment->GetCoordinateSystem();

    c.antiAliasing = antiAliasing;
    c.cameraPosition = camera;
    // The grid draws camera-relative; so does the patch on curved worlds, while the flat patch
    // keeps the camera's translation (the host's patch lies in world coordinates).
    c.modelView = environment->GetCameraMatrix();
    if (!patch || IsCurved()) c.modelView.m[12] = c.modelView.m[13] = c.modelView.m[14] = 0.0;
    c.projection = environment->GetProjectionMatrix();
    c.inverseModelViewProjection = (c.modelView * c.projection).Inverse();
    c.hasModel = patch;
    c.model = (patch && model) ? *model : Matrix4();
    c.depthOffset = depthOffset;
    c.cubeMapMatrix = environment->GetEnvironmentMapMatrix();
    c.planarReflectionMapMatrix = environment->GetPlanarReflectionMapMatrix();
    c.hasProjector = withProjector;
    if (withProjector) ComputeProjectorMatrix(c.projector, environment->GetMaximumWaveHeight());
    c.basis = basis;
    c.inverseBasis = inverseBasis;
    c.gridSize = static_cast<float>(resolution);

    c.heightMap = environment->GetHeightMap();
    c.heightMapMatrix = c.heightMap ? environment->GetHeightMapMatrix() : Matrix4();

    c.floorPlanePoint = Vector3(0.0, 0.0, 0.0);
    c.floorPlaneNormal = Vector3(0.0, 0.0, 0.0);
    GetFloorPlane(c.floorPlanePoint, c.floorPlaneNormal);
    c.seaLevel = static_cast<float>(seaLevel);
    // The fog of the side of the surface the camera is on; the shaders also get the density below
    // the water for the view up through the surface.
    double visibility = 0.0;
    double belowVisibility = 0.0;
    Vector3 belowFogColor;
    environment->GetBelowWaterVisibility(belowVisibility, belowFogColor);
    if (aboveWater) {
        environment->GetAboveWaterVisibility(visibility, c.fogColor);
    } else {
        visibility = belowVisibility;
        c.fogColor = belowFogColor;
    }
    c.fogDensity = static_cast<float>(3.912 / visibility);
    c.fogDensityBelow = static_cast<float>(3.912 / belowVisibility);
    c.planarHeight = planarHeight;
    c.planarReflectionBlend = planarReflectionBlend;
    c.breakingWaves = breakingWaves;
    if (breakingWaves) c.breakers = environment->GetBreakingWavesParameters();

    c.ellipsoid = system != FLAT_Z_UP && system != FLAT_Y_UP;
    c.frameOnlyWithPlane = !patch;
    if (!c.ellipsoid) {
        const float upAxis[2][3] = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
        const float* n = upAxis[system == FLAT_Z_UP ? 0 : 1];
        const double up = system == FLAT_Z_UP ? camera.z : camera.y;
        c.plane[0] = n[0];
        c.plane[1] = n[1];
        c.plane[2] = n[2];
        if (patch) {
            // The sea-level plane in world coordinates, nudged off a camera lying exactly in it.
            float s = static_cast<float>(seaLevel);
            if (static_cast<float>(up) == s) s += 0.1f;
            c.plane[3] = -s;
        } else {
            // Camera-relative: the camera's height above the sea level.
            c.plane[3] = static_cast<float>(up) - static_cast<float>(seaLevel);
        }
        return true;
    }

    const Vector3 r(radii.x + seaLevel, radii.y + seaLevel, radii.z + seaLevel);
    Vector3 poleUsed;
    ComputeNorthEast(camera, poleUsed);
    c.northPole = poleAxis;
    c.north = north;
    c.east = east;
    c.radii = r;
    c.oneOverRadii[0] = 1.0f / static_cast<float>(r.x);
    c.oneOverRadii[1] = 1.0f / static_cast<float>(r.y);
    c.oneOverRadii[2] = 1.0f / static_cast<float>(r.z);

    // The plane tangent to the sea-level ellipsoid below the camera, in camera-relative
    // coordinates: (normal, signed camera height).
    Vector3 surface(0.0, 0.0, 0.0);
    Vector3 down = -camera;
    down.Normalize();
    ProjectToEllipsoid(camera, down, surface, 0.0);
    Vector3 normal(surface.x / (r.x * r.x), surface.y / (r.y * r.y), surface.z / (r.z * r.z));
    normal.Normalize();
    double height = (camera - surface).Length();
    // Negative inside the sea-level ellipsoid.
    if (surface.SquaredLength() > camera.SquaredLength()) height = -height;
    // Too close to the surface to tell the side from the ellipsoid: the side follows the camera's
    // test against the waves.
    if (!(std::fabs(height) > 0.1)) height = aboveWater ? 0.1 : -0.1;
    c.plane[0] = static_cast<float>(normal.x);
    c.plane[1] = static_cast<float>(normal.y);
    c.plane[2] = static_cast<float>(normal.z);
    c.plane[3] = static_cast<float>(height);

    c.planarAdjust = planarAdjust;
    c.referenceLocation[0] = static_cast<float>(std::fmod(camera.x + 50000.0, 100000.0));
    c.referenceLocation[1] = static_cast<float>(std::fmod(camera.y + 50000.0, 100000.0));
    c.referenceLocation[2] = static_cast<float>(std::fmod(camera.z + 50000.0, 100000.0));
    return true;
}

} // namespace Wavora
