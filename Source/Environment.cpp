#include "Environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Configuration.h"
#include "DebugMessage.h"
#include "ResourceLoader.h"

#include "Ocean.h"

namespace Wavora {

// The library's OpenGL entry-point loader. Declared here rather than through its header so that the
// API-neutral environment does not pull in the OpenGL headers.
void LoadGLFunctions();

namespace {

const double kTwoPi = 6.2831853;
const double kPi = 3.14159265;
const double kHalfPi = 1.570796325;

// Whether all sixteen elements of a host matrix are finite numbers.
bool AllFinite(const double* matrix)
{
    for (int i = 0; i < 16; i++) {
        if (!std::isfinite(matrix[i])) return false;
    }
    return true;
}

} // namespace

Environment::Environment()
    : coordinateSystem_(FLAT_Z_UP),
      device_(nullptr),
      renderer_(NO_RENDERER),
      resourceLoader_(nullptr),
      randomNumberGenerator_(nullptr),
      ownedRandomNumberGenerator_(nullptr),
      omnidirectional_(false),
      worldUnits_(1.0),
      seaLevel_(0.0),
      hdr_(false),
      parallelLoops_(true),
      visibilityAbove_(1e9),
      visibilityBelow_(100.0),
      environmentMap_(nullptr),
      heightMap_(nullptr),
      planarReflectionMap_(nullptr),
      planarReflectionDisplacementScale_(0.0f),
      frustum_(nullptr),
      heightMapCopy_(true),
      holdsConfiguration_(false),
      matricesSet_(false),
      initialized_(false)
{
    ownedRandomNumberGenerator_ = new DefaultRandomNumberGenerator();
    randomNumberGenerator_ = ownedRandomNumberGenerator_;
    // BreakingWavesParameters computes its derived values when it is constructed.
}

Environment::~Environment()
{
    windFetches_.clear();

    if (holdsConfiguration_) {
        Configuration::Release();
        holdsConfiguration_ = false;
    }

    // Oceans still registered outlive their environment: clear their pointer to it. The list is
    // taken first, so that an ocean unregistering itself meanwhile finds it empty.
    OceanList oceans;
    oceans.swap(oceans_);
    for (Ocean* ocean : oceans) ocean->DetachEnvironment();

    Frustum::Destroy(frustum_);
    frustum_ = nullptr;

    // A host-supplied generator belongs to the host.
    delete ownedRandomNumberGenerator_;
    ownedRandomNumberGenerator_ = nullptr;
    randomNumberGenerator_ = nullptr;
}

int Environment::Initialize(CoordinateSystem coordinateSystem, Renderer renderer,
                            ResourceLoader* loader, void* device, bool hdr)
{
    initialized_ = false;
    hdr_ = hdr;
    coordinateSystem_ = coordinateSystem;
    renderer_ = renderer;
    resourceLoader_ = loader;
    device_ = device;

    // A repeated Initialize keeps the frustum it already has: it follows the stored matrices.
    if (!frustum_) {
        frustum_ = Frustum::Create();
        if (frustum_ && matricesSet_) UpdateFrustum();
    }

    if (!loader) {
        DebugMessage("Null ResourceLoader passed into the Environment constructor.");
        return INITIALIZE_NULL_RESOURCE_LOADER;
    }

    // One configuration reference per environment, released by the destructor. A load that failed
    // took no reference, so the next Initialize tries again.
    bool configured = false;
    if (!holdsConfiguration_) {
        holdsConfiguration_ = Configuration::Initialize(loader);
        configured = holdsConfiguration_;
    } else {
        configured = Configuration::IsLoaded() || Configuration::Load("Wavora.config", loader);
    }
    if (!configured) {
        DebugMessage("Wavora.config failed to load - did you set the correct path to the resources "
                     "folder?");
        return INITIALIZE_CONFIGURATION_NOT_LOADED;
    }

    if (IsOpenGLRenderer(renderer)) {
        LoadGLFunctions();
    } else if (IsDirect3DRenderer(renderer) && !device) {
        DebugMessage("No device was passed into the Environment constructor, and you're using a "
                     "DirectX renderer.");
        return INITIALIZE_NO_DEVICE;
    }

    ReadConfiguration();
    initialized_ = true;
    return INITIALIZE_OK;
}

void Environment::ReadConfiguration()
{
    // Each field keeps its value when its key is absent.
    struct ColorKey {
        const char* key;
        double* field;
    };
    const ColorKey colorKeys[] = {
        {"default-fog-color-above-r", &fogColorAbove_.x},
        {"default-fog-color-above-g", &fogColorAbove_.y},
        {"default-fog-color-above-b", &fogColorAbove_.z},
        {"default-fog-color-below-r", &fogColorBelow_.x},
        {"default-fog-color-below-g", &fogColorBelow_.y},
        {"default-fog-color-below-b", &fogColorBelow_.z},
    };
    for (const ColorKey& entry : colorKeys) {
        float value = static_cast<float>(*entry.field);
        if (Configuration::GetFloatValue(entry.key, value)) *entry.field = value;
    }

    // Visibility distances are lengths: the configuration gives them in metres.
    ReadVisibility("default-visibility-above", visibilityAbove_);
    ReadVisibility("default-visibility-below", visibilityBelow_);

    bool heightMapCopy = heightMapCopy_;
    if (Configuration::GetBoolValue("do-height-map-copy", heightMapCopy)) heightMapCopy_ = heightMapCopy;
}

void Environment::ReadVisibility(const char* key, double& field)
{
    float visibility = 0.0f;
    if (!Configuration::GetFloatValue(key, visibility)) return;
    // The renderers turn a visibility into the fog density 3.912 / visibility, so zero, a negative
    // distance or text that is not a number would give an infinite, negative or NaN density.
    const double scaled = visibility / worldUnits_;
    if (!(scaled > 0.0) || !std::isfinite(scaled)) {
        const std::string message = std::string("Ignored ") + key +
                                    " in Wavora.config: a visibility must be a positive distance.";
        DebugMessage(message.c_str());
        return;
    }
    field = scaled;
}

void Environment::SetCameraMatrix(const double* matrix)
{
    if (!matrix) {
        DebugMessage("Null matrix received in Environment::SetCameraMatrix.");
        return;
    }
    if (!AllFinite(matrix)) {
        DebugMessage("Environment::SetCameraMatrix received a matrix with an element that is not a "
                     "finite number; the previous matrix was kept.");
        return;
    }
    if (std::memcmp(matrix, cameraMatrix_.m, sizeof(cameraMatrix_.m)) == 0) return;

    cameraMatrix_ = Matrix4(matrix);
    // The eye is where the inverse (view-to-world) transform puts the view origin. A singular
    // matrix inverts to the identity, which puts the eye at the origin.
    const Matrix4 inverse = cameraMatrix_.Inverse();
    cameraPosition_ = Vector3(inverse.m[12], inverse.m[13], inverse.m[14]);

    matricesSet_ = true;
    UpdateFrustum();
}

void Environment::SetProjectionMatrix(const double* matrix)
{
    if (!matrix) {
        DebugMessage("Null matrix received in Environment::SetProjectionMatrix.");
        return;
    }
    if (!AllFinite(matrix)) {
        DebugMessage("Environment::SetProjectionMatrix received a matrix with an element that is "
                     "not a finite number; the previous matrix was kept.");
        return;
    }
    if (std::memcmp(matrix, projectionMatrix_.m, sizeof(projectionMatrix_.m)) == 0) return;

    projectionMatrix_ = Matrix4(matrix);
    matricesSet_ = true;
    UpdateFrustum();
}

void Environment::UpdateFrustum()
{
    if (frustum_) frustum_->Update(cameraMatrix_, projectionMatrix_);
}

void Environment::SetDirectionalLight(const Vector3& direction, const Vector3& color)
{
    const bool outOfRange = color.x > 1.0 || color.y > 1.0 || color.z > 1.0 || color.x < 0.0 ||
                            color.y < 0.0 || color.z < 0.0;
    if (outOfRange) {
        DebugMessage("You passed in a color to Environment::SetDirectionalLight with a component "
                     "outside the range of 0-1.");
    }
    lightDirection_ = direction;
    lightDirection_.Normalize();
    lightColor_ = color;
}

void Environment::SetAmbientLight(const Vector3& color)
{
    ambientColor_ = color;
}

void Environment::SetEnvironmentMap(TextureHandle cubeMap, const Matrix3& orientation)
{
    environmentMap_ = cubeMap;
    environmentMapMatrix_ = orientation;
}

void Environment::SetSeaLevel(double seaLevel)
{
    // A NaN level would make every later intersection and height query fail.
    if (!std::isfinite(seaLevel)) {
        DebugMessage("Environment::SetSeaLevel received a sea level that is not a finite number; "
                     "the previous level was kept.");
        return;
    }
    seaLevel_ = seaLevel;
}

void Environment::SetWorldUnits(double worldUnits)
{
    if (!(worldUnits > 0.0) || !std::isfinite(worldUnits)) {
        DebugMessage("Environment::SetWorldUnits needs a positive, finite number of world units per "
                     "meter; the value was ignored.");
        return;
    }
    worldUnits_ = worldUnits;
}

void Environment::AddSwell(const SwellDescription& swell)
{
    swells_.push_back(swell);
}

void Environment::ClearSwells()
{
    swells_.clear();
}

void Environment::SetHeightMap(TextureHandle heightMap, const Matrix4& worldToTexture)
{
    heightMap_ = heightMap;
    heightMapMatrix_ = worldToTexture;
}

void Environment::SetPlanarReflectionMap(TextureHandle reflectionMap, const Matrix3& textureMatrix,
                                         float displacementScale)
{
    planarReflectionMap_ = reflectionMap;
    planarReflectionMapMatrix_ = textureMatrix;
    planarReflectionDisplacementScale_ = displacementScale;
}

void Environment::SetOmnidirectionalSpectrum(bool omnidirectional)
{
    omnidirectional_ = omnidirectional;
}

void Environment::SetParallelLoops(bool parallelLoops)
{
    parallelLoops_ = parallelLoops;
}

void Environment::SetRandomNumberGenerator(RandomNumberGenerator* generator)
{
    randomNumberGenerator_ = generator ? generator : ownedRandomNumberGenerator_;
}

void Environment::SetBreakingWavesParameters(const BreakingWavesParameters& parameters)
{
    breakingWaves_ = parameters;
    breakingWaves_.ComputeDerivedValues();
}

Vector3 Environment::GetUpVector() const
{
    switch (coordinateSystem_) {
    case FLAT_Z_UP:
        return Vector3(0.0, 0.0, 1.0);
    case FLAT_Y_UP:
        return Vector3(0.0, 1.0, 0.0);
    default: {
        // On a curved world, up points away from the centre of the earth.
        Vector3 up = cameraPosition_;
        up.Normalize();
        return up;
    }
    }
}

bool Environment::CullSphere(const Vector3& center, double radius) const
{
    if (!frustum_) return false;
    return frustum_->CullSphere(center, radius);
}

void Environment::GetAboveWaterVisibility(double& visibility, Vector3& fogColor) const
{
    visibility = visibilityAbove_;
    fogColor = fogColorAbove_;
}

void Environment::GetBelowWaterVisibility(double& visibility, Vector3& fogColor) const
{
    visibility = visibilityBelow_;
    fogColor = fogColorBelow_;
}

void Environment::AddWindFetch(const WindFetch& fetch)
{
    windFetches_.push_back(fetch);
}

void Environment::GetWind(const Vector3& position, double& speed, double& direction,
                          double& fetch) const
{
    double sumX = 0.0;
    double sumY = 0.0;
    double largestFetch = 0.0;

    for (const WindFetch& windFetch : windFetches_) {
        double fetchSpeed = 0.0;
        double fetchDirection = 0.0;
        double fetchLength = 0.0;
        windFetch.GetWindAtLocation(position, fetchSpeed, fetchDirection, fetchLength);
        if (fetchSpeed > 0.0) {
            sumX += fetchSpeed * std::sin(fetchDirection);
            sumY += fetchSpeed * std::cos(fetchDirection);
        }
        if (fetchLength > largestFetch) largestFetch = fetchLength;
    }

    speed = std::sqrt(sumX * sumX + sumY * sumY);
    if (speed > 0.0) {
        // The direction is measured from the y axis towards the x axis, as it was summed.
        direction = kTwoPi - (std::atan2(sumY, sumX) - kHalfPi);
        // Bring it into [-pi, pi]. It starts within [3pi/2, 7pi/2], so two turns at most.
        while (direction > kPi) direction -= kTwoPi;
        while (direction < -kPi) direction += kTwoPi;
    } else {
        direction = 0.0;
    }
    fetch = largestFetch;
}

double Environment::GetMaximumWaveHeight() const
{
    double speed = 0.0;
    double direction = 0.0;
    double fetch = 0.0;
    GetWind(cameraPosition_, speed, direction, fetch);

    // Beaufort scale: the lower wind-speed limit of each band (m/s) and its tallest wave (m).
    struct Band {
        double minimumSpeed;
        float height;
    };
    static const Band bands[] = {
        {20.7, 10.0f}, {17.1, 7.5f}, {13.8, 5.5f}, {10.7, 4.0f}, {7.9, 2.5f},
        {5.4, 1.5f},   {3.3, 1.0f},  {1.5, 0.3f},  {0.2, 0.1f},
    };
    float height = 0.0f;
    for (const Band& band : bands) {
        if (speed >= band.minimumSpeed) {
            height = band.height;
            break;
        }
    }

    float tallestSwell = 0.0f;
    for (const SwellDescription& swell : swells_) {
        if (swell.height > tallestSwell) tallestSwell = swell.height;
    }

    return static_cast<double>(std::max(height, tallestSwell));
}

void Environment::RegisterOcean(Ocean* ocean)
{
    if (ocean) oceans_.push_back(ocean);
}

void Environment::UnregisterOcean(Ocean* ocean)
{
    oceans_.erase(std::remove(oceans_.begin(), oceans_.end(), ocean), oceans_.end());
}

} // namespace Wavora
