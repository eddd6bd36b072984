#include "Ocean.h"

#include <cmath>
#include <exception>

#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFTWaterModel.h"
#include "Matrix3.h"
#include "Matrix4.h"
#include "OceanLightingModel.h"
#include "ParticleSystemManager.h"
#include "Platform/Platform.h"
#include "ProjectedGrid.h"
#include "SprayManager.h"
#include "WakeManager.h"
#include "WaterModel.h"
#include "WavoraMath.h"

namespace Wavora {

namespace {

const double kPi = 3.14159265358979323846;
const double kTwoPi = 2.0 * kPi;

// The same angle within [-pi, pi].
double WrapAngle(double angle)
{
    if (!std::isfinite(angle)) return angle;
    while (angle > kPi) angle -= kTwoPi;
    while (angle < -kPi) angle += kTwoPi;
    return angle;
}

float Clamp01(float value)
{
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

// v normalised; a zero vector stays zero (a NaN component stays NaN).
inline Vector3 NormalizedOrZero(const Vector3& v)
{
    const double length = v.Length();
    if (length == 0.0) return Vector3(0.0, 0.0, 0.0);
    return Vector3(v.x / length, v.y / length, v.z / length);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and teardown.

Ocean* Ocean::Create(Environment* environment, WaterModelType type, bool enableHeightReads,
                     bool enableBreakingWaves)
{
    if (!environment) {
        DebugMessage("Null environment passed into Ocean::Create");
        return nullptr;
    }
    // Without a successful Initialize there is no configuration (nor, for OpenGL, entry points):
    // an ocean would be built on presets the host never asked for.
    if (!environment->IsInitialized()) {
        DebugMessage("Ocean::Create needs an environment whose Initialize succeeded; no ocean was "
                     "created.");
        return nullptr;
    }

    Ocean* ocean = new Ocean(environment, type, enableHeightReads, enableBreakingWaves);
    if (!ocean) return nullptr;

    if (ocean->constructed) {
        // The environment's list grows through the current allocator, which may be exhausted.
        try {
            environment->RegisterOcean(ocean);
            return ocean;
        } catch (const std::exception&) {
            DebugMessage("Unable to register the ocean with its environment.");
        }
    }

    // The reason has been logged; the destructor frees whatever was built.
    delete ocean;
    return nullptr;
}

Ocean::Ocean(Environment* env, WaterModelType type, bool heightReads, bool breakingWaves)
    : constructed(false),
      enableHeightReads(heightReads),
      environment(env),
      projectedGrid(nullptr),
      wakeManager(nullptr),
      particleSystemManager(nullptr),
      sprayManager(nullptr),
      waveDirection(0.0f),
      spraySwitch(true),
      wakeHeights(true),
      dampingDistance(1000.0),
      mutex(nullptr),
      simulationUpdated(false),
      waterModelType(type),
      lastUpdateTime(0.0),
      dependents(),
      userShaders(),
      family()
{
    Initialize(env, type, heightReads, breakingWaves);
}

void Ocean::Initialize(Environment* env, WaterModelType type, bool heightReads, bool breakingWaves)
{
    // 1. Fields.
    lastUpdateTime = 0.0;
    projectedGrid = nullptr;
    wakeManager = nullptr;
    sprayManager = nullptr;
    constructed = false;
    spraySwitch = true;
    simulationUpdated = false;
    enableHeightReads = heightReads;
    waterModelType = type;
    // The wave direction is read by the spray update before the first simulation update.
    waveDirection = 0.0f;

    // 2. The mutex, 3. the particle-system manager (both plain new).
    mutex = new Platform::RecursiveMutex();
    particleSystemManager = new ParticleSystemManager();

    if (!env) return;

    // 4. Settings.
    wakeHeights = true;
    Configuration::GetBoolValue("wake-kelvin-wakes", wakeHeights);
    dampingDistance = 1000.0;
    Configuration::GetDoubleValue("fft-displacement-damping-distance", dampingDistance);
    dampingDistance /= env->GetWorldUnits();
    int gridResolution = 512;
    Configuration::GetIntValue("default-grid-resolution", gridResolution);

    // 5. Grid, wake manager and spray manager of the renderer's family.
    const double worldUnits = env->GetWorldUnits();
    const RendererFamily* table = GetRendererFamily(static_cast<int>(env->GetRenderer()));
    if (table) {
        family = *table;
        if (family.CreateProjectedGrid) {
            projectedGrid = family.CreateProjectedGrid(breakingWaves, &userShaders);
        }
        if (family.CreateWakeManager) {
            wakeManager = family.CreateWakeManager(worldUnits, particleSystemManager, &userShaders);
        }
        if (family.CreateSprayManager) {
            sprayManager = family.CreateSprayManager(env, &userShaders);
        }
    } else {
        DebugMessage("Invalid renderer in Ocean constructor.");
    }

    // 6. The grid.
    if (projectedGrid && !projectedGrid->Initialize(env, type, gridResolution)) {
        DebugMessage("Failed to initialize projected grid. Did you create your Ocean from a "
                     "different thread than the one you created your graphics context in?");
        return;
    }

    // 7. Wake and spray managers (only when the family has all three).
    if (projectedGrid && wakeManager && sprayManager) {
        Matrix3 basis;
        const CoordinateSystem coordinates = env->GetCoordinateSystem();
        if (coordinates == FLAT_Z_UP || coordinates == FLAT_Y_UP) basis = projectedGrid->GetBasis();

        if (!wakeManager->Initialize(projectedGrid, &basis, env)) {
            DebugMessage("Failed to initialize the wake manager.");
            return;
        }
        if (!sprayManager->Initialize(projectedGrid)) {
            DebugMessage("Failed to initialize the spray manager.");
            return;
        }
    }

    // 8. Water model and lighting model.
    WaterModel* waterModel = nullptr;
    OceanLightingModel* lightingModel = nullptr;
    if (table) {
        if (type == GERSTNER) {
            if (family.CreateGerstnerWaterModel) waterModel = family.CreateGerstnerWaterModel(env);
        } else if (type == FFT_PHILLIPS || type == FFT_PIERSON_MOSKOWITZ || type == FFT_JONSWAP) {
            if (family.CreateFFTWaterModel) waterModel = family.CreateFFTWaterModel(env, type);
        } else {
            DebugMessage("Invalid water model type in Ocean constructor.");
        }
        if (waterModel && family.CreateLightingModel) lightingModel = family.CreateLightingModel(env);
    }

    // 9. Without a grid or a water model there is no ocean.
    if (!projectedGrid || !waterModel) {
        DebugMessage("Unable to create grid and associated models.");
        delete waterModel;
        delete lightingModel;
        return;
    }

    // 10. The water model, with GPU back ends allowed.
    if (!waterModel->Initialize(projectedGrid->GetShader(), projectedGrid->GetPatchShader(),
                                enableHeightReads, false)) {
        DebugMessage("Water model failed to initialize.");
        delete waterModel;
        delete lightingModel;
        return;
    }

    // 11. From here on the ocean is usable.
    InstallWaterModel(waterModel);
    constructed = true;

    // 12. The lighting model; the grid draws only with it and the wake manager attached.
    if (lightingModel && wakeManager &&
        lightingModel->Initialize(projectedGrid->GetShader(), projectedGrid->GetPatchShader())) {
        projectedGrid->SetLightingModel(lightingModel);
        projectedGrid->SetWakeManager(wakeManager);
        return;
    }

    // 13. No lighting model attached (always so for NO_RENDERER).
    delete lightingModel;
    DebugMessage("Lighting model failed to initialize.");
}

Ocean::~Ocean()
{
    // 1. Dependents forget this ocean (a copy: a dependent may unregister while detaching).
    const DependentList toDetach(dependents);
    for (OceanDependent* dependent : toDetach) {
        if (dependent) dependent->DetachOcean(this);
    }

    // 2. Unregister, unless the environment has gone already.
    if (environment) environment->UnregisterOcean(this);

    // 3. The grid, with the water model and the lighting model it owns.
    delete projectedGrid;
    projectedGrid = nullptr;

    // 4.-6. The particle-system manager, the wake manager and the spray manager.
    delete particleSystemManager;
    particleSystemManager = nullptr;
    delete wakeManager;
    wakeManager = nullptr;
    delete sprayManager;
    sprayManager = nullptr;

    // 7. The mutex.
    delete mutex;
    mutex = nullptr;

    // 8. The two vectors free their storage with the members.
}

void Ocean::RegisterDependent(OceanDependent* dependent)
{
    if (!dependent) return;
    for (OceanDependent* d : dependents) {
        if (d == dependent) return;
    }
    dependents.push_back(dependent);
}

void Ocean::UnregisterDependent(OceanDependent* dependent)
{
    for (DependentList::iterator it = dependents.begin(); it != dependents.end();) {
        if (*it == dependent) {
            it = dependents.erase(it);
        } else {
            ++it;
        }
    }
}

WaterModel* Ocean::GetWaterModel() const
{
    return projectedGrid ? projectedGrid->GetWaterModel() : nullptr;
}

FFTWaterModel* Ocean::GetFFTWaterModel() const
{
    // The one test for "is an FFT water model", shared by the height and intersection queries.
    // Null without a grid, without a model (after a failed rebuild) and for a Gerstner model. The
    // grid casts the model once, whoever hands it over.
    return projectedGrid ? projectedGrid->GetFFTWaterModel() : nullptr;
}

void Ocean::InstallWaterModel(WaterModel* model)
{
    projectedGrid->SetWaterModel(model);
}

// ---------------------------------------------------------------------------------------------
// Simulation, drawing and the patch shader.

void Ocean::UpdateSimulation(double time)
{
    // A detached ocean's models still point at the deleted environment.
    if (!environment) return;
    if (time == lastUpdateTime) return;

    Platform::ScopedLock lock(mutex);

    if (projectedGrid && projectedGrid->GetWaterModel()) {
        UpdateWaveDirection();
        WaterModel* model = projectedGrid->GetWaterModel();
        if (!model->UpdateSimulation(time) && waterModelType != GERSTNER) RebuildWaterModel();
    }

    simulationUpdated = true;
    lastUpdateTime = time;
}

void Ocean::RebuildWaterModel()
{
    DebugMessage("Original FFT implementation failed; recreating water model class without "
                 "GPGPU support.");

    // Detach the failed model before deleting it, so that the grid never holds a deleted one.
    WaterModel* failed = projectedGrid->GetWaterModel();
    InstallWaterModel(nullptr);
    delete failed;

    WaterModel* rebuilt = nullptr;
    if (family.CreateFFTWaterModel) rebuilt = family.CreateFFTWaterModel(environment, waterModelType);

    if (rebuilt && rebuilt->Initialize(projectedGrid->GetShader(), projectedGrid->GetPatchShader(),
                                       enableHeightReads, true)) {
        InstallWaterModel(rebuilt);
        DebugMessage("Water model successfully recreated.");
        return;
    }

    // The ocean carries on without a water model: it draws nothing and its queries fail.
    delete rebuilt;
    DebugMessage("Water model could not be recreated; the ocean has no water model now.");
}

void Ocean::Draw(double time, bool depthWrite, bool drawWater, bool drawSprays)
{
    if (!environment) return;
    if (!simulationUpdated && drawWater) {
        UpdateSimulation(time);
        simulationUpdated = false;
    }

    const bool aboveWater = IsCameraAboveWater();

    Platform::ScopedLock lock(mutex);

    if (wakeManager && environment && drawWater) {
        wakeManager->Update(environment->GetCameraPosition(), time, environment);
    }

    if (projectedGrid) {
        projectedGrid->UpdateBasis();
        projectedGrid->PushState();
        projectedGrid->SetDefaultState();

        if (drawWater) projectedGrid->Draw(time, depthWrite, aboveWater);

        if (drawSprays && aboveWater) {
            if (particleSystemManager) particleSystemManager->Draw(time);
            if (spraySwitch && sprayManager) sprayManager->Update(time, waveDirection, nullptr);
        }

        projectedGrid->PopState();
    }
}

bool Ocean::SetPatchShader(double time, int vertexStride, int vertexOffset, bool doublePositions,
                           const double* modelMatrix)
{
    if (waterModelType == GERSTNER || !environment) return false;

    if (!simulationUpdated) {
        UpdateSimulation(time);
        simulationUpdated = false;
    }

    Platform::ScopedLock lock(mutex);

    if (wakeManager && environment) {
        wakeManager->Update(environment->GetCameraPosition(), time, environment);
    }

    bool result = false;
    if (projectedGrid) {
        projectedGrid->UpdateBasis();
        projectedGrid->PushState();

        Matrix4 model;
        if (modelMatrix) model = Matrix4(modelMatrix);

        // Takes the mutex again (it is recursive).
        const bool aboveWater = IsCameraAboveWater();
        result = projectedGrid->SetPatchShader(time, vertexStride, vertexOffset, doublePositions,
                                               &model, aboveWater);
    }
    return result;
}

void Ocean::UnsetPatchShader(double time, const BoundingBox* bounds)
{
    if (waterModelType == GERSTNER) return;
    if (!projectedGrid || !environment) return;

    projectedGrid->UnsetPatchShader();

    if (bounds) {
        Platform::ScopedLock lock(mutex);
        if (projectedGrid->IsAboveWater()) {
            if (particleSystemManager) particleSystemManager->Draw(time);
            if (spraySwitch && sprayManager) sprayManager->Update(time, waveDirection, bounds);
        }
    }

    projectedGrid->PopState();
}

bool Ocean::ReloadShaders(const UserShaderList& shaders)
{
    if (!environment || !projectedGrid || !wakeManager || !sprayManager) return false;
    if (!projectedGrid->ReloadShaders(shaders)) return false;
    if (!wakeManager->ReloadShaders(shaders)) return false;
    return sprayManager->ReloadShaders(shaders);
}

// ---------------------------------------------------------------------------------------------
// Depth and wave direction.

void Ocean::SetDepth(float depth, const Vector3& floorNormal)
{
    // A depth or normal that is not a number would turn the wave direction, and with it every
    // height of the sea, into NaN: keep the values set before.
    if (!std::isfinite(depth) || !std::isfinite(floorNormal.x) || !std::isfinite(floorNormal.y) ||
        !std::isfinite(floorNormal.z)) {
        DebugMessage("Ocean::SetDepth needs a finite depth and floor normal; the values were "
                     "ignored.");
        return;
    }
    if (!environment) return;
    if (projectedGrid) projectedGrid->SetDepth(depth, NormalizedOrZero(floorNormal));
    UpdateWaveDirection();
}

void Ocean::UpdateWaveDirection()
{
    if (!environment || !projectedGrid) return;

    double windSpeed = 0.0;
    double windDirection = 0.0;
    double fetch = 0.0;
    environment->GetWind(environment->GetCameraPosition(), windSpeed, windDirection, fetch);

    Vector3 floorNormal(0.0, 0.0, 0.0);
    const float depth = projectedGrid->GetDepth(floorNormal);
    const Vector3 up = environment->GetUpVector();

    double direction = windDirection;
    if (!(floorNormal == up)) {
        // A sloping floor turns the waves towards the slope direction in shallow water. The two
        // angles are blended along the shorter arc between them, so that directions on either
        // side of +-pi do not average to the opposite direction.
        float slopeAngle = 0.0f;
        projectedGrid->GetFloorSlope(slopeAngle);
        const float e = Clamp01(std::exp(-0.1f * depth));
        const double difference = WrapAngle(static_cast<double>(slopeAngle) - windDirection);
        direction = windDirection + static_cast<double>(e) * difference;
        if (direction > kPi || direction < -kPi) direction = WrapAngle(direction);
    }

    waveDirection = static_cast<float>(direction);
    WaterModel* model = projectedGrid->GetWaterModel();
    if (model) model->waveDirection = waveDirection;
}

// ---------------------------------------------------------------------------------------------
// Queries.

bool Ocean::IsCameraAboveWater()
{
    if (!environment) return false;

    const Vector3 camera = environment->GetCameraPosition();
    const Vector3 up = environment->GetUpVector();

    Vector3 hit;
    if (!GetIntersection(camera, -up, hit) && !GetIntersection(camera, up, hit)) return true;

    float height = 0.0f;
    Vector3 normal;
    const Vector3 probe = hit + up * 100.0;
    if (!GetHeight(probe, -up, height, normal, true, true, false, true)) height = 0.0f;

    const Vector3 surface = hit + up * static_cast<double>(height);

    switch (environment->GetCoordinateSystem()) {
    case ELLIPSOID_Z_UP:
    case ELLIPSOID_Y_UP:
    case SPHERE_Z_UP:
    case SPHERE_Y_UP:
        return camera.SquaredLength() > surface.SquaredLength();
    case FLAT_Z_UP:
        return surface.z < camera.z;
    case FLAT_Y_UP:
        return surface.y < camera.y;
    default:
        return true;
    }
}

bool Ocean::GetIntersection(const Vector3& point, const Vector3& direction, Vector3& hit)
{
    if (!projectedGrid || !environment) return false;

    Platform::ScopedLock lock(mutex);

    bool result = projectedGrid->Intersect(point, direction, hit);

    // A hit on land under the height map is no sea.
    FFTWaterModel* fftModel = GetFFTWaterModel();
    if (result && fftModel && fftModel->GetDepthAtPoint(hit, projectedGrid) < 0.0f) result = false;

    return result;
}

bool Ocean::GetHeight(const Vector3& point, const Vector3& direction, float& height,
                      Vector3& normal, bool fade, bool includeWakes, bool highResolution, bool lock)
{
    if (!projectedGrid || !environment) return false;

    Platform::ScopedLock guard(lock ? mutex : nullptr);

    Vector3 hit(0.0, 0.0, 0.0);
    if (!projectedGrid->Intersect(point, direction, hit)) return false;

    // Distance fade towards the damping distance.
    double f = 1.0;
    if (fade && dampingDistance > 0.0) {
        const double d = (hit - environment->GetCameraPosition()).Length();
        if (d > dampingDistance) {
            height = 0.0f;
            normal = environment->GetUpVector();
            return true;
        }
        f = SmoothStep(1.0, 0.0, d / dampingDistance);
    }

    WaterModel* model = projectedGrid->GetWaterModel();
    if (!model) return false;

    // Depth: negative over land.
    float depth = 1000.0f;
    FFTWaterModel* fftModel = GetFFTWaterModel();
    if (fftModel) {
        depth = fftModel->GetDepthAtPoint(hit, projectedGrid);
        if (depth < 0.0f) return false;
    }

    // Shore factor: the waves die out as the water gets shallow.
    float v = 1.0f;
    double visibility = 0.0;
    Vector3 fogColor;
    environment->GetBelowWaterVisibility(visibility, fogColor);
    if (visibility > 0.0) {
        // Below an exponent of -18, e^exponent (under 1.6e-8) is less than half the spacing of
        // single floats below 1 (2^-25, about 3e-8), so 1 - e rounds to 1 exactly: the same w as
        // with the call, which deep water (most queries) skips.
        const float exponent = -std::fabs(std::fabs(depth) * 3.912f / static_cast<float>(visibility));
        const float e = exponent < -18.0f ? 0.0f : Clamp01(std::exp(exponent));
        const float w = 1.0f - e;
        v = w * w * w * w * w * w;
    }

    Vector3 modelNormal(0.0, 0.0, 0.0);
    float h = model->GetHeight(hit, projectedGrid, modelNormal, highResolution);

    Vector3 wakeNormal(0.0, 0.0, 0.0);
    if (includeWakes && wakeManager && wakeHeights) {
        h += wakeManager->GetHeight(hit, projectedGrid, &wakeNormal);
    }

    const float result = static_cast<float>(h * v) * static_cast<float>(f);
    // The model's normal is a unit vector already: normalising it again (most queries, with no
    // wake slope added) would change at most its last bits, for a square root and three divisions.
    const Vector3 summed = modelNormal + wakeNormal;
    const double lengthSquared = summed.x * summed.x + summed.y * summed.y + summed.z * summed.z;
    const Vector3 sum = std::fabs(lengthSquared - 1.0) <= 1e-12 ? summed : NormalizedOrZero(summed);

    if (std::isnan(result) || std::isnan(sum.x) || std::isnan(sum.y) || std::isnan(sum.z)) {
        DebugMessage("NaN detected in Ocean::GetHeight()!");
        return false;
    }

    height = result;
    normal = sum;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Direct3D 9 device loss and the technique name.

void Ocean::D3D9DeviceLost()
{
    if (!environment || environment->GetRenderer() != DIRECT3D9) return;
    if (projectedGrid) projectedGrid->D3D9DeviceLost();
    if (wakeManager) wakeManager->D3D9DeviceLost();
    if (sprayManager) sprayManager->D3D9DeviceLost();
}

void Ocean::D3D9DeviceReset()
{
    if (!environment || environment->GetRenderer() != DIRECT3D9) return;
    if (projectedGrid) projectedGrid->D3D9DeviceReset();
    if (wakeManager) wakeManager->D3D9DeviceReset();
    if (sprayManager) sprayManager->D3D9DeviceReset();
}

const char* Ocean::GetFFTTechniqueName()
{
    WaterModel* model = GetWaterModel();
    if (!model) return "No water model found";
    return model->GetFFTName();
}

} // namespace Wavora
