#include "GerstnerWaterModel.h"

#include <cmath>
#include <new>

#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "ProjectedGrid.h"
#include "RandomNumberGenerator.h"
#include "WavoraTypes.h"

namespace Wavora {

GerstnerWaterModel::GerstnerWaterModel(Environment* env)
    : WaterModel(env),
      numWaves(0),
      waves(nullptr),
      medianWavelength(0.0),
      medianAmplitude(0.0),
      amplitudeScale(0.0),
      time(0.0)
{
}

GerstnerWaterModel::~GerstnerWaterModel()
{
    delete[] waves;
    waves = nullptr;
}

bool GerstnerWaterModel::Initialize(ShaderHandle shaderHandle, ShaderHandle, bool, bool)
{
    if (!shaderHandle) {
        DebugMessage("Null shader passed into GerstnerWaterModel::Initialize");
        return false;
    }
    shader = shaderHandle;

    RandomNumberGenerator* random = environment ? environment->GetRandomNumberGenerator() : nullptr;
    if (!random) {
        DebugMessage("Null environment passed into GerstnerWaterModel::Initialize");
        return false;
    }

    int count = 4;
    Configuration::GetIntValue("num-gerstner-waves", count);
    if (count <= 0) {
        DebugMessage("Invalid num-gerstner-waves specified.");
        return false;
    }

    // A repeated Initialize builds a fresh table.
    delete[] waves;
    numWaves = 0;
    waves = new (std::nothrow) GerstnerWave[static_cast<std::size_t>(count)];
    if (!waves) {
        DebugMessage("Invalid num-gerstner-waves specified.");
        return false;
    }
    numWaves = count;

    float totalSteepness = 0.7f;
    Configuration::GetFloatValue("gerstner-wave-steepness", totalSteepness);
    if (totalSteepness < 0.0f || totalSteepness > 1.0f) {
        DebugMessage("gerstner-waves-steepness should be between 0 and 1.");
    }

    const double worldUnits = environment->GetWorldUnits();

    medianWavelength = 100.0;
    Configuration::GetDoubleValue("gerstner-median-wavelength-meters", medianWavelength);
    medianWavelength /= worldUnits;
    if (!(medianWavelength > 0.0)) {
        DebugMessage("Invalid gerstner-median-wavelength-meters specified.");
        return false;
    }

    medianAmplitude = 3.0;
    Configuration::GetDoubleValue("gerstner-median-amplitude-meters", medianAmplitude);
    medianAmplitude /= worldUnits;

    double variance = 20.0;
    Configuration::GetDoubleValue("gerstner-directional-variance-degrees", variance);

    amplitudeScale = medianAmplitude / medianWavelength;
    maxAmplitude = 0.0;

    const float gravity = 9.8f / static_cast<float>(worldUnits);

    // The table is drawn from the generator's starting seed, not from wherever earlier users (a
    // previous ocean on this environment, the particles) left it: the same settings give the same
    // waves, so an ocean made again on the same environment gets the sea it had before. A host that
    // wants another sea installs a generator of its own, whose SetRandomSeed decides what the
    // seed means.
    random->SetRandomSeed(kWaveTableSeed);

    for (int i = 0; i < numWaves; ++i) {
        GerstnerWave& wave = waves[i];

        // Two draws per wave, in this order: the wavelength, then the direction offset.
        wave.wavelength =
            static_cast<float>(random->GetRandomDouble(0.5 * medianWavelength, 2.0 * medianWavelength));
        wave.amplitude = static_cast<float>(wave.wavelength * amplitudeScale);
        maxAmplitude += wave.amplitude;
        wave.k = 6.2831853f / wave.wavelength;
        wave.omega = std::sqrt(gravity * 6.2831853f / wave.wavelength);

        // The total steepness is shared by the waves. Flat waves (a median amplitude of 0) get
        // none: an infinite steepness would turn the normals into NaN once the wind raises them.
        const float steepnessDivisor = wave.k * wave.amplitude * static_cast<float>(numWaves);
        wave.steepness = steepnessDivisor != 0.0f ? totalSteepness / steepnessDivisor : 0.0f;

        wave.angle = static_cast<float>(random->GetRandomDouble(-variance / 2.0, variance / 2.0) *
                                        0.0174532925);

        // Directions around north until PrepShaders turns them around the wind.
        wave.dirX = std::sin(wave.angle);
        wave.dirY = std::cos(wave.angle);
    }

    return true;
}

bool GerstnerWaterModel::PrepShaders(double prepTime)
{
    if (!environment) return false;
    time = prepTime;

    double speed = 0.0;
    double direction = 0.0;
    double fetch = 0.0;
    environment->GetWind(environment->GetCameraPosition(), speed, direction, fetch);

    if (medianWavelength > 0.0) {
        amplitudeScale = (2.0 * std::sqrt(speed)) * 0.66 * 0.5 / medianWavelength;
    }

    maxAmplitude = 0.0;
    for (int i = 0; i < numWaves; ++i) {
        GerstnerWave& wave = waves[i];
        wave.amplitude = static_cast<float>(wave.wavelength * amplitudeScale);
        maxAmplitude += wave.amplitude;
        const double a = static_cast<double>(wave.angle) + direction;
        wave.dirX = static_cast<float>(std::sin(a));
        wave.dirY = static_cast<float>(std::cos(a));
    }
    return true;
}

bool GerstnerWaterModel::GetLocalFrame(const Vector3& point, ProjectedGrid* grid, double& u,
                                       double& v, Vector3& xAxis, Vector3& yAxis,
                                       Vector3& upAxis) const
{
    if (!environment || !grid) return false;

    if (!IsCurvedCoordinateSystem(environment->GetCoordinateSystem())) {
        const Vector3 local = grid->GetBasis() * point;
        u = local.x;
        v = local.y;
        const Matrix3& toWorld = grid->GetInverseBasis();
        xAxis = toWorld * Vector3(1.0, 0.0, 0.0);
        yAxis = toWorld * Vector3(0.0, 1.0, 0.0);
        upAxis = toWorld * Vector3(0.0, 0.0, 1.0);
        return true;
    }

    // Curved worlds: east and north at the camera, normalised; directly above a pole, where
    // pole x up vanishes, (1, 0, 0) x up stands in for east.
    const Vector3 up = environment->GetUpVector();
    if (!(up.SquaredLength() > 0.0)) return false;
    Vector3 east = grid->GetPoleAxis().Cross(up);
    if (east.SquaredLength() < 1e-10) east = Vector3(1.0, 0.0, 0.0).Cross(up);
    if (east.SquaredLength() < 1e-20) east = Vector3(0.0, 1.0, 0.0).Cross(up);
    east.Normalize();
    Vector3 north = up.Cross(east);
    north.Normalize();

    u = east.Dot(point);
    v = north.Dot(point);
    xAxis = east;
    yAxis = north;
    upAxis = up;
    return true;
}

float GerstnerWaterModel::GetHeight(const Vector3& point, ProjectedGrid* grid, Vector3& normal,
                                    bool)
{
    double u = 0.0;
    double v = 0.0;
    Vector3 xAxis;
    Vector3 yAxis;
    Vector3 upAxis;
    if (!waves || !GetLocalFrame(point, grid, u, v, xAxis, yAxis, upAxis)) return 0.0f;

    const float uf = static_cast<float>(u);
    const float vf = static_cast<float>(v);
    const float t = static_cast<float>(time);

    float height = 0.0f;
    float nx = 0.0f;
    float ny = 0.0f;
    float nz = 0.0f;
    for (int i = 0; i < numWaves; ++i) {
        const GerstnerWave& wave = waves[i];
        const float d = wave.dirX * uf + wave.dirY * vf;
        const float phase = wave.k * d + wave.omega * t;
        const float s = std::sin(phase);
        const float c = std::cos(phase);
        const float ka = wave.k * wave.amplitude;
        height += wave.amplitude * s;
        nx += wave.dirX * ka * c;
        ny += wave.dirY * ka * c;
        nz += wave.steepness * ka * s;
    }

    Vector3 local(-nx, -ny, 1.0f - nz);
    local.Normalize();

    // The local frame's axes back to the world frame, as the FFT model's normals are.
    Vector3 world = xAxis * local.x + yAxis * local.y + upAxis * local.z;
    world.Normalize();
    normal = world;
    return height;
}

} // namespace Wavora
