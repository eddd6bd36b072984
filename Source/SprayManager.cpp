#include "SprayManager.h"

#include <cmath>

#include "Configuration.h"
#include "Environment.h"
#include "FFTWaterModel.h"
#include "ParticleSystem.h"
#include "ProjectedGrid.h"
#include "RandomNumberGenerator.h"

namespace Wavora {

namespace {

// The nine patch tiles around the camera, in the order they are scanned.
const int kCellOffsets[9][2] = {{0, 0},  {0, 1},   {1, 1},   {1, 0}, {1, -1},
                                {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

} // namespace

double PositiveModulo(double a, double b)
{
    if (b == 0.0) return a;
    return a - b * std::floor(a / b);
}

SprayManager::SprayManager(Environment* env)
    : environment(env), grid(nullptr), particleSystem(nullptr), enabled(false), maxSprays(0),
      directionVariance(0.2f), velocity(0.7f), velocityVariance(0.5f), positionVariance(0.2f),
      particleSize(1.3f), particleSizeVariance(0.3f), transparency(1.0f), originDepth(0.8f),
      gravity(9.81f), cullDistanceSquared(1000.0f * 1000.0f), positionLead(0.5f), sparsity(4),
      budget(10)
{
}

SprayManager::~SprayManager()
{
    delete particleSystem;
    particleSystem = nullptr;
}

bool SprayManager::Initialize(ProjectedGrid* projectedGrid)
{
    if (!projectedGrid || !environment) return false;
    grid = projectedGrid;
    LoadSettings();
    return true;
}

void SprayManager::D3D9DeviceLost() {}

void SprayManager::D3D9DeviceReset() {}

ShaderHandle SprayManager::GetParticleShader()
{
    return nullptr;
}

bool SprayManager::ReloadShaders(const UserShaderList&)
{
    return true;
}

void SprayManager::SetParticleSystem(ParticleSystem* system)
{
    if (system == particleSystem) return;
    delete particleSystem;
    particleSystem = system;
    if (particleSystem) {
        particleSystem->SetTransparency(transparency);
        particleSystem->SetGravity(gravity);
    }
}

void SprayManager::LoadSettings()
{
    const float worldUnits = environment ? static_cast<float>(environment->GetWorldUnits()) : 1.0f;

    enabled = false;
    Configuration::GetBoolValue("fft-enable-spray", enabled);
    maxSprays = 10000;
    Configuration::GetIntValue("fft-max-sprays", maxSprays);
    directionVariance = 0.2f;
    Configuration::GetFloatValue("fft-spray-direction-variance", directionVariance);
    velocity = 0.7f;
    Configuration::GetFloatValue("fft-spray-velocity", velocity);
    velocityVariance = 0.5f;
    Configuration::GetFloatValue("fft-spray-velocity-variance", velocityVariance);
    positionVariance = 0.2f;
    Configuration::GetFloatValue("fft-spray-position-variance", positionVariance);
    particleSize = 1.3f;
    Configuration::GetFloatValue("fft-spray-particle-size", particleSize);
    particleSizeVariance = 0.3f;
    Configuration::GetFloatValue("fft-spray-particle-size-variance", particleSizeVariance);
    positionLead = 0.5f;
    Configuration::GetFloatValue("fft-spray-position-lead", positionLead);
    budget = 10;
    Configuration::GetIntValue("fft-spray-budget", budget);

    particleSize /= worldUnits;
    particleSizeVariance /= worldUnits;
    positionVariance /= worldUnits;
    positionLead /= worldUnits;

    transparency = 1.0f;
    Configuration::GetFloatValue("fft-spray-transparency", transparency);
    sparsity = 4;
    Configuration::GetIntValue("fft-spray-sparsity", sparsity);
    originDepth = 0.8f;
    Configuration::GetFloatValue("fft-spray-origin-depth", originDepth);
    originDepth /= worldUnits;
    gravity = 9.81f;
    Configuration::GetFloatValue("fft-spray-gravity", gravity);
    float cullDistance = 1000.0f;
    Configuration::GetFloatValue("fft-spray-cull-distance", cullDistance);
    cullDistance /= worldUnits;
    cullDistanceSquared = cullDistance * cullDistance;
}

bool SprayManager::Update(double time, float waveDirection, const BoundingBox* box)
{
    if (!enabled || !environment || !grid || !particleSystem) return false;

    LoadSettings();

    FFTWaterModel* model = dynamic_cast<FFTWaterModel*>(grid->GetWaterModel());
    if (!model) return false;

    const bool curved = IsCurvedCoordinateSystem(environment->GetCoordinateSystem());
    const Vector3 camera = environment->GetCameraPosition();
    const Matrix3& toLocal = grid->GetBasis();
    const Matrix3& toWorld = grid->GetInverseBasis();

    // The camera's place (u, v) in the local frame, the surface point H below it (curved worlds)
    // and the squared distance D from the camera to the sea.
    Vector3 east, north, reference, below;
    double u, v, distanceSquared;
    if (curved) {
        const Vector3 up = environment->GetUpVector();
        east = grid->GetPoleAxis().Cross(up);
        east.Normalize();
        north = up.Cross(east);
        north.Normalize();
        // The reference location by which the grid shaders tile the wave patch.
        reference = Vector3(std::fmod(camera.x + 50000.0, 100000.0),
                            std::fmod(camera.y + 50000.0, 100000.0),
                            std::fmod(camera.z + 50000.0, 100000.0));
        if (!grid->Intersect(camera, -up, below)) below = Vector3(0.0, 0.0, 0.0);
        u = east.Dot(below);
        v = north.Dot(below);
        distanceSquared = (camera - below).SquaredLength();
    } else {
        const Vector3 local = toLocal * camera;
        u = local.x;
        v = local.y;
        distanceSquared = local.z * local.z;
    }

    if (distanceSquared > cullDistanceSquared) return true;

    double patchX = 1024.0;
    double patchY = 1024.0;
    // Sizes that are not positive were logged by the water model, which uses the preset too.
    Configuration::GetPositiveDoubleValue("fft-grid-size-x", patchX, false);
    Configuration::GetPositiveDoubleValue("fft-grid-size-y", patchY, false);
    patchX /= environment->GetWorldUnits();
    patchY /= environment->GetWorldUnits();

    double modX, modY;
    if (curved) {
        modX = PositiveModulo(u + east.Dot(reference), patchX);
        modY = PositiveModulo(v + north.Dot(reference), patchY);
    } else {
        modX = PositiveModulo(u, patchX);
        modY = PositiveModulo(v, patchY);
    }
    const double tileX = u - modX;
    const double tileY = v - modY;

    // The visible tiles, in scan order.
    Vector3 corners[9];
    int visibleCells = 0;
    for (int cell = 0; cell < 9; ++cell) {
        const Vector3 corner(tileX + kCellOffsets[cell][0] * patchX,
                             tileY + kCellOffsets[cell][1] * patchY, 0.0);
        Vector3 centre = toWorld * (corner + Vector3(patchX * 0.5, patchY * 0.5, 0.0));
        if (curved) centre += below;
        if (!environment->CullSphere(centre, patchX * 0.5)) corners[visibleCells++] = corner;
    }

    double windSpeed = 0.0, windDirection = 0.0, fetch = 0.0;
    environment->GetWind(camera, windSpeed, windDirection, fetch);

    const float sine = static_cast<float>(std::sin(waveDirection));
    const float cosine = static_cast<float>(std::cos(waveDirection));
    const Vector3 direction = toWorld * Vector3(-cosine, sine, 0.0);

    // One candidate in 'sparsity' is kept; a sparsity below 1 keeps them all.
    const int keepOneIn = sparsity < 1 ? 1 : sparsity;
    RandomNumberGenerator* random = environment->GetRandomNumberGenerator();
    const double seaLevel = curved ? 0.0 : environment->GetSeaLevel();

    const ParticlePositionList& points = model->GetSprays();
    ParticlePositionList kept;
    int count = 0;
    for (const Vector3& point : points) {
        for (int cell = 0; cell < visibleCells; ++cell) {
            const Vector3 q = corners[cell] + point;
            const double z = q.z + seaLevel - originDepth;
            Vector3 world = toWorld * Vector3(q.x, q.y, z) + direction * positionLead;
            if (curved) world += below;

            if ((camera - world).SquaredLength() > cullDistanceSquared) continue;
            if (environment->CullSphere(world, particleSize)) continue;
            if (box && !box->Contains(world)) continue;
            if (!random) continue;

            const int draw = random->GetRandomInt(0, 32768);
            if (draw % keepOneIn == 0) {
                kept.push_back(world);
                ++count;
            }
        }
        // The budget is checked once all the tiles of a point are done.
        if (count > budget) break;
    }

    particleSystem->EmitBatch(time, &kept, &direction, directionVariance,
                              static_cast<float>(velocity * static_cast<float>(windSpeed)),
                              velocityVariance, positionVariance, particleSize,
                              particleSizeVariance);
    particleSystem->Draw(time);
    return true;
}

} // namespace Wavora
