#include "ParticleSystem.h"

#include <cmath>

#include "Configuration.h"
#include "Environment.h"
#include "RandomNumberGenerator.h"

namespace Wavora {

namespace {

// Shared by every particle system of the process (one thread at a time, like the rest of the
// particle code). 0 until the first emission at a time other than 0.
double g_particleTimeBase = 0.0;

// Gravity of the flight-time estimate, before the world-units division.
const double kEndTimeGravity = 9.81;

void SetTimeBaseIfUnset(double time)
{
    if (g_particleTimeBase == 0.0) g_particleTimeBase = time;
}

void StoreFloats(const Vector3& v, float* out)
{
    out[0] = static_cast<float>(v.x);
    out[1] = static_cast<float>(v.y);
    out[2] = static_cast<float>(v.z);
}

} // namespace

ParticleSystem::ParticleSystem(Environment* env)
    : startTime(0.0), endTime(0.0), environment(env), grid(nullptr), nextParticle(0),
      transparency(1.0f), gravity(9.81f), inverseViewportWidth(0.0f), pureAdditiveBlend(false),
      alphaMask(false)
{
    Configuration::GetBoolValue("particles-pure-additive-blend", pureAdditiveBlend);
    Configuration::GetBoolValue("alpha-mask", alphaMask);
}

ParticleSystem::~ParticleSystem() {}

double ParticleSystem::GetTimeBase()
{
    return g_particleTimeBase;
}

void ParticleSystem::ResetTimeBase()
{
    g_particleTimeBase = 0.0;
}

void ParticleSystem::SplitCameraPosition(Vector3& origin, Vector3& offset) const
{
    if (!environment) return;

    const Vector3& camera = environment->GetCameraPosition();
    if (!IsCurvedCoordinateSystem(environment->GetCoordinateSystem())) {
        origin = Vector3(0.0, 0.0, 0.0);
        offset = camera;
        return;
    }

    // A coarse origin on a 100000-unit lattice, shifted by half a cell so that the offset stays
    // within about ±50000 of it (fmod keeps the sign, so this truncates towards zero).
    const double sx = camera.x + 50000.0;
    const double sy = camera.y + 50000.0;
    const double sz = camera.z + 50000.0;
    origin = Vector3(sx - std::fmod(sx, 100000.0), sy - std::fmod(sy, 100000.0),
                     sz - std::fmod(sz, 100000.0));
    offset = camera - origin;
}

void ParticleSystem::ComputeEndTime(double start, double height, double verticalSpeed)
{
    const double worldUnits = environment ? environment->GetWorldUnits() : 1.0;
    const double a = -(kEndTimeGravity / worldUnits) * 0.5;
    const double discriminant = verticalSpeed * verticalSpeed - 4.0 * a * height;

    if (discriminant < 0.0) {
        endTime = 0.0;
    } else {
        const double root = std::sqrt(discriminant);
        const double first = (-verticalSpeed + root) / (2.0 * a);
        const double second = (-verticalSpeed - root) / (2.0 * a);
        endTime = start + (first > second ? first : second);
    }
    startTime = start;
}

void ParticleSystem::BeginEmit(double time, float positionVariation, float speed,
                               float speedVariation)
{
    SetTimeBaseIfUnset(time);
    ComputeEndTime(time, positionVariation, static_cast<double>(speed + speedVariation));
}

void ParticleSystem::BeginEmitBatch(double time)
{
    SetTimeBaseIfUnset(time);
    startTime = time;
}

int ParticleSystem::ReserveBatch(int batchSize, int maxParticles, int& firstSlot)
{
    const int cursor = nextParticle;
    firstSlot = cursor;

    int count;
    if (static_cast<long long>(cursor) + batchSize < maxParticles) {
        count = batchSize;
        nextParticle = cursor + batchSize;
    } else {
        // The batch reaches the end of the ring: the part that fits before the last slot is
        // written, the rest is dropped and the next batch starts again at slot 0.
        count = maxParticles - cursor - 1;
        nextParticle = 0;
    }
    return count > 0 ? count : 0;
}

bool ParticleSystem::GenerateParticle(double time, const Vector3& origin, const Vector3& position,
                                      bool flatten, const Vector3& direction,
                                      float directionVariation, float speed, float speedVariation,
                                      float positionVariation, float size, float sizeVariation,
                                      ParticleRecord& out) const
{
    if (!environment) return false;
    RandomNumberGenerator* random = environment->GetRandomNumberGenerator();
    if (!random) return false;

    const double pv = positionVariation;
    const double dv = directionVariation;
    const double sv = speedVariation;
    const double zv = sizeVariation;

    // The draws happen in this order for every particle, so that a seeded generator reproduces
    // the same spray: offset x, y, z; direction x, y, z; speed; size.
    Vector3 offset;
    offset.x = random->GetRandomDouble(-pv, pv);
    offset.y = random->GetRandomDouble(-pv, pv);
    offset.z = random->GetRandomDouble(-pv, pv);

    Vector3 start = position + offset;
    if (flatten) {
        // A burst scatters its start points in the plane at right angles to up.
        const Vector3 up = environment->GetUpVector();
        start -= up * offset.Dot(up);
    }

    Vector3 heading = direction;
    heading.x += random->GetRandomDouble(-dv, dv);
    heading.y += random->GetRandomDouble(-dv, dv);
    heading.z += random->GetRandomDouble(-dv, dv);
    heading.Normalize();

    const double particleSpeed = static_cast<double>(speed) + random->GetRandomDouble(-sv, sv);
    const float particleSize = static_cast<float>(random->GetRandomDouble(-zv, zv)) + size;

    StoreFloats(start - origin, out.initialPosition);
    StoreFloats(heading * particleSpeed, out.initialVelocity);
    out.size = particleSize;
    out.startTime = static_cast<float>(time - g_particleTimeBase);
    return true;
}

int ParticleSystem::GenerateBurst(double time, const Vector3& direction, float directionVariation,
                                  float speed, float speedVariation, const Vector3& position,
                                  float positionVariation, float size, float sizeVariation,
                                  int count, ParticleRecord* out) const
{
    if (!out || count <= 0 || !environment || !environment->GetRandomNumberGenerator()) return 0;

    Vector3 origin, offset;
    SplitCameraPosition(origin, offset);
    for (int i = 0; i < count; ++i) {
        GenerateParticle(time, origin, position, true, direction, directionVariation, speed,
                         speedVariation, positionVariation, size, sizeVariation, out[i]);
    }
    return count;
}

int ParticleSystem::GenerateBatch(double time, const ParticlePositionList& positions, int first,
                                  int count, const Vector3& direction, float directionVariance,
                                  float velocity, float velocityVariance, float positionVariance,
                                  float size, float sizeVariance, ParticleRecord* out) const
{
    if (!out || count <= 0 || first < 0 || !environment ||
        !environment->GetRandomNumberGenerator()) {
        return 0;
    }
    const std::size_t available = positions.size();
    if (static_cast<std::size_t>(first) >= available) return 0;
    if (static_cast<std::size_t>(count) > available - static_cast<std::size_t>(first)) {
        count = static_cast<int>(available - static_cast<std::size_t>(first));
    }

    Vector3 origin, offset;
    SplitCameraPosition(origin, offset);
    for (int i = 0; i < count; ++i) {
        GenerateParticle(time, origin, positions[static_cast<std::size_t>(first + i)], false,
                         direction, directionVariance, velocity, velocityVariance,
                         positionVariance, size, sizeVariance, out[i]);
    }
    return count;
}

bool ParticleSystem::GetDrawValues(double time, ParticleDrawValues& out) const
{
    if (!environment) return false;

    Matrix4 modelView = environment->GetCameraMatrix();
    modelView.m[12] = 0.0;
    modelView.m[13] = 0.0;
    modelView.m[14] = 0.0;
    out.modelView = modelView;
    out.modelViewProjection = modelView * environment->GetProjectionMatrix();

    out.time = static_cast<float>(time - g_particleTimeBase);
    out.gravity = environment->GetUpVector() *
                  (-static_cast<double>(gravity) / environment->GetWorldUnits());
    out.cameraPosition = environment->GetCameraPosition();

    const Vector3& ambient = environment->GetAmbientColor();
    out.lightColor[0] = static_cast<float>(ambient.x);
    out.lightColor[1] = static_cast<float>(ambient.y);
    out.lightColor[2] = static_cast<float>(ambient.z);
    out.lightColor[3] = 1.0f;
    out.transparency = transparency;

    Vector3 origin, offset;
    SplitCameraPosition(origin, offset);
    out.referenceOffset = offset;

    out.heightMap = environment->GetHeightMap();
    out.hasHeightMap = out.heightMap != nullptr;
    out.heightMapMatrix = out.hasHeightMap ? environment->GetHeightMapMatrix() : Matrix4();
    out.inverseViewportWidth = inverseViewportWidth;
    return true;
}

} // namespace Wavora
