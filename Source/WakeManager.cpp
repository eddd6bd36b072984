#include "WakeManager.h"

#include <cmath>
#include <functional>
#include <new>

#include "CircularWave.h"
#include "Configuration.h"
#include "Environment.h"
#include "KelvinWake.h"
#include "ParticleSystem.h"
#include "ParticleSystemManager.h"
#include "ProjectedGrid.h"
#include "PropWashSegment.h"
#include "WakeSource.h"
#include "WaterDisturbance.h"

namespace Wavora {

namespace {

// The camera position of the latest Update, against which the render list is ordered.
Vector3 g_sortCameraPosition;

// Largest thinning interval: beyond it every segment but the first and the two newest is
// dropped anyway, and the distance term stays clear of integer overflow.
const double kMaxThinningInterval = 1.0e9;

// A stable merge sort of a linked list that only moves nodes. Unlike std::sort or
// std::stable_sort it stays well defined for comparators that are not strict weak orderings, as
// the distance order with its tolerance is not: the result is then some permutation, never a
// crash. Elements that compare equal keep their order.
template <class Less>
void StableSortList(WakeManager::DisturbanceList& list, Less less)
{
    const std::size_t size = list.size();
    if (size < 2) return;

    WakeManager::DisturbanceList right;
    WakeManager::DisturbanceList::iterator middle = list.begin();
    for (std::size_t i = 0; i < size / 2; ++i) ++middle;
    right.splice(right.begin(), list, middle, list.end());

    StableSortList(list, less);
    StableSortList(right, less);

    // Merge: an element of the right half goes first only when it is strictly less.
    WakeManager::DisturbanceList::iterator position = list.begin();
    while (!right.empty()) {
        if (position == list.end()) {
            list.splice(list.end(), right);
            break;
        }
        if (less(right.front(), *position)) {
            list.splice(position, right, right.begin());
        } else {
            ++position;
        }
    }
}

void StoreFloats(const Vector3& v, float* out)
{
    out[0] = static_cast<float>(v.x);
    out[1] = static_cast<float>(v.y);
    out[2] = static_cast<float>(v.z);
}

CircularWaveUpload ClearedCircularWave()
{
    CircularWaveUpload element;
    element.amplitude = 0.0f;
    element.radius = 0.0f;
    element.k = 0.0f;
    element.halfWavelength = 0.0f;
    StoreFloats(Vector3(0.0, 0.0, 0.0), element.position);
    return element;
}

KelvinWakeUpload ClearedKelvinWake()
{
    KelvinWakeUpload element;
    element.amplitude = 0.0f;
    StoreFloats(Vector3(0.0, 0.0, 0.0), element.position);
    StoreFloats(Vector3(0.0, 0.0, 0.0), element.shipPosition);
    return element;
}

PropWashUpload ClearedPropWash()
{
    PropWashUpload element;
    StoreFloats(Vector3(1.0, 0.0, 0.0), element.deltaPos);
    element.washWidth = 0.0f;
    StoreFloats(Vector3(0.0, 0.0, 0.0), element.propPosition);
    element.distFromSource = 0.0f;
    element.washLength = 0.0f;
    return element;
}

int NonNegative(int value)
{
    return value < 0 ? 0 : value;
}

} // namespace

WakeManager::WakeManager(double units, ParticleSystemManager* manager)
    : waveGenerationDistance(0.5), sprayGenerationPeriod(1.0), gridShader(nullptr),
      patchShader(nullptr), sprayParticleSystems(nullptr), environment(nullptr),
      nextSpraySystem(0), maxSprays(10), sprayParticles(10), sprayVelocityVariation(0.2),
      sprayPositionVariation(2.0), sprayParticleSize(5.0), spraySizeVariation(0.2),
      sprayDirectionVariation(0.2), sprayTransparency(0.5), cullSprays(true), worldUnits(units),
      washLength(1000.0), sprayElevation(0.0), basis(), particleSystemManager(manager),
      maxCircularWaves(0), maxKelvinWakes(0), maxPropWashes(0), grid(nullptr)
{
    Configuration::GetDoubleValue("wake-wave-generation-distance", waveGenerationDistance);
    Configuration::GetDoubleValue("wake-spray-generation-period", sprayGenerationPeriod);
    Configuration::GetDoubleValue("wake-spray-elevation", sprayElevation);
    Configuration::GetIntValue("wake-max-sprays", maxSprays);
    Configuration::GetBoolValue("wake-cull-sprays", cullSprays);
    Configuration::GetIntValue("wake-spray-particles", sprayParticles);
    Configuration::GetDoubleValue("wake-spray-particle-size", sprayParticleSize);
    sprayParticleSize /= worldUnits;
    Configuration::GetDoubleValue("wake-spray-size-variation", spraySizeVariation);
    Configuration::GetDoubleValue("wake-spray-position-variation", sprayPositionVariation);
    sprayPositionVariation /= worldUnits;
    Configuration::GetDoubleValue("wake-spray-velocity-variation", sprayVelocityVariation);
    Configuration::GetDoubleValue("wake-spray-direction-variation", sprayDirectionVariation);
    Configuration::GetDoubleValue("wake-spray-transparency", sprayTransparency);
    Configuration::GetDoubleValue("wake-wash-length", washLength);
    washLength /= worldUnits;

    // A negative count from the configuration means no spray systems, not a failed allocation.
    // A table the heap cannot hold leaves the manager without spray rather than throwing out of
    // the Ocean's construction.
    if (maxSprays < 0) maxSprays = 0;
    sprayParticleSystems = new (std::nothrow) ParticleSystem*[static_cast<std::size_t>(maxSprays)]();
    if (!sprayParticleSystems) maxSprays = 0;
}

WakeManager::~WakeManager()
{
    // The Environment and the ParticleSystemManager may already be gone: neither is touched.
    for (WaterDisturbance* disturbance : sources) delete disturbance;
    sources.clear();
    ClearRenderList();

    if (sprayParticleSystems) {
        for (int i = 0; i < maxSprays; ++i) delete sprayParticleSystems[i];
        delete[] sprayParticleSystems;
        sprayParticleSystems = nullptr;
    }
}

bool WakeManager::Initialize(ProjectedGrid* projectedGrid, const Matrix3* orientation,
                             Environment* env)
{
    gridShader = projectedGrid ? projectedGrid->GetShader() : nullptr;
    patchShader = projectedGrid ? projectedGrid->GetPatchShader() : nullptr;
    grid = projectedGrid;
    if (orientation) basis = *orientation;
    environment = env;
    return true;
}

bool WakeManager::PrepShaders(Environment*)
{
    return false;
}

bool WakeManager::PrepPatchShaders(Environment*)
{
    return false;
}

ShaderHandle WakeManager::GetParticleShader()
{
    return nullptr;
}

void WakeManager::D3D9DeviceLost() {}

void WakeManager::D3D9DeviceReset() {}

bool WakeManager::ReloadShaders(const UserShaderList&)
{
    return true;
}

void WakeManager::AddDisturbance(WaterDisturbance* disturbance)
{
    if (disturbance) sources.push_back(disturbance);
}

void WakeManager::AddSpray(const WakeSpray& spray)
{
    sprayQueue.push_back(spray);
}

ParticleSystem* WakeManager::GetSprayParticleSystem(int index) const
{
    if (!sprayParticleSystems || index < 0 || index >= maxSprays) return nullptr;
    return sprayParticleSystems[index];
}

void WakeManager::SetArrayLengths(int circularWaves, int kelvinWakes, int propWashes)
{
    maxCircularWaves = NonNegative(circularWaves);
    maxKelvinWakes = NonNegative(kelvinWakes);
    maxPropWashes = NonNegative(propWashes);
}

void WakeManager::SetSprayParticleSystem(int index, ParticleSystem* system)
{
    if (!sprayParticleSystems || index < 0 || index >= maxSprays) {
        delete system;
        return;
    }
    if (sprayParticleSystems[index] == system) return;
    // The system it replaces is registered with the particle-system manager: unregister it before
    // deleting it, or the next draw of the wake spray would reach a deleted system.
    if (sprayParticleSystems[index] && particleSystemManager) {
        particleSystemManager->RemoveParticleSystem(sprayParticleSystems[index]);
    }
    delete sprayParticleSystems[index];
    sprayParticleSystems[index] = system;
    if (!system) return;

    system->SetTransparency(static_cast<float>(sprayTransparency));
    if (particleSystemManager) particleSystemManager->AddParticleSystem(system);
}

const Vector3& WakeManager::GetSortCameraPosition()
{
    return g_sortCameraPosition;
}

int WakeManager::Update(const Vector3& cameraPosition, double time, Environment* env)
{
    g_sortCameraPosition = cameraPosition;

    EmitQueuedSprays(env);

    for (DisturbanceList::iterator it = sources.begin(); it != sources.end();) {
        if ((*it)->Update(time, worldUnits)) {
            ++it;
        } else {
            delete *it;
            it = sources.erase(it);
        }
    }

    int washes = UpdateRenderList(cameraPosition, env, 0);
    for (int thinning = 1; thinning <= 9 && washes > maxPropWashes; ++thinning) {
        washes = UpdateRenderList(cameraPosition, env, thinning);
    }
    return washes;
}

void WakeManager::EmitQueuedSprays(Environment* env)
{
    for (const WakeSpray& spray : sprayQueue) {
        if (maxSprays <= 0 || !sprayParticleSystems) continue;
        if (nextSpraySystem < 0 || nextSpraySystem >= maxSprays) nextSpraySystem = 0;
        ParticleSystem* system = sprayParticleSystems[nextSpraySystem];
        if (!system || !env) continue;

        const Vector3 up = env->GetUpVector();
        const double size = spray.size * spray.scale;
        const Vector3 position = spray.position - up * (0.5 * size) + up * sprayElevation;

        // The unscaled size is the radius of the visibility test. A culled burst leaves the
        // round-robin index where it is, so the next visible burst takes this system.
        if (cullSprays && env->CullSphere(position, spray.size)) continue;

        const Vector3 direction = spray.hasDirection ? spray.direction : up;
        system->Emit(spray.emitTime, &direction, static_cast<float>(sprayDirectionVariation),
                     static_cast<float>(spray.velocity),
                     static_cast<float>(sprayVelocityVariation * spray.velocity), &position,
                     static_cast<float>(spray.positionVariation * spray.scale),
                     static_cast<float>(size), static_cast<float>(spraySizeVariation * size));
        system->SetTransparency(spray.transparency);

        ++nextSpraySystem;
        if (nextSpraySystem >= maxSprays) nextSpraySystem = 0;
    }
    // The storage stays allocated for the next frame's bursts.
    sprayQueue.clear();
}

void WakeManager::ClearRenderList()
{
    for (WaterDisturbance* copy : renderList) delete copy;
    renderList.clear();
}

int WakeManager::UpdateRenderList(const Vector3& cameraPosition, Environment* env, int thinning)
{
    StableSortList(sources, CompareBySource);
    ClearRenderList();

    const WakeSource* currentSource = nullptr;
    int interval = 0;
    bool kept = false;
    Vector3 previousPosition;
    double previousStartDistance = 0.0;
    int washCount = 0;

    for (DisturbanceList::iterator it = sources.begin(); it != sources.end(); ++it) {
        WaterDisturbance* disturbance = *it;

        if (disturbance->type == PROP_WASH && disturbance->source) {
            const PropWashSegment* segment = static_cast<const PropWashSegment*>(disturbance);
            const WakeSource* source = segment->source;

            if (source != currentSource) {
                currentSource = source;
                kept = false;
                // The start distance handed on belongs to the previous source's segments.
                previousStartDistance = 0.0;
                double spacingSteps = 0.0;
                if (source->washSegmentSpacing > 0.0) {
                    spacingSteps = std::floor((cameraPosition - source->position).Length() /
                                              source->washSegmentSpacing);
                    if (!(spacingSteps < kMaxThinningInterval)) spacingSteps = kMaxThinningInterval;
                }
                interval = thinning + static_cast<int>(spacingSteps);
            }

            // A source's first segment in the walk, its two newest and every segment whose
            // sequence is a multiple of the interval always pass.
            const bool recent = segment->sequence == source->nextWashSequence - 1 ||
                                segment->sequence == source->nextWashSequence - 2;
            if (interval != 0 && kept && !recent && segment->sequence % interval != 0) continue;

            PropWashSegment* copy = static_cast<PropWashSegment*>(segment->Clone());
            if (copy) {
                // The copy reaches back over the skipped segments to the previous kept one.
                if (kept) copy->deltaPos = previousPosition - segment->position;
                if (previousStartDistance > 0.0) copy->startDistance = previousStartDistance;

                const Vector3 centre = copy->position + copy->deltaPos * 0.5;
                const double radius = 0.5 * copy->deltaPos.Length() + 0.5 * copy->washWidth;
                if (env && env->CullSphere(centre, radius)) {
                    delete copy;
                } else {
                    renderList.push_back(copy);
                    ++washCount;
                }
            }

            previousPosition = segment->position;
            previousStartDistance = 0.0;
            DisturbanceList::iterator next = it;
            for (++next; next != sources.end() && (*next)->source == source; ++next) {
                if ((*next)->type == PROP_WASH) {
                    previousStartDistance = (*next)->startDistance;
                    break;
                }
            }
            kept = true;
        } else if (disturbance->type == KELVIN_WAKE || disturbance->type == CIRCULAR_WAVE) {
            WaterDisturbance* copy = disturbance->Clone();
            if (copy) renderList.push_back(copy);
        }
        // A wash segment without a source is left out.
    }

    StableSortList(renderList, CompareByDistanceToCamera);
    return washCount;
}

bool WakeManager::CompareBySource(const WaterDisturbance* a, const WaterDisturbance* b)
{
    if (a->source != b->source) {
        return std::less<const WakeSource*>()(a->source, b->source);
    }
    if (a->type == PROP_WASH && b->type == PROP_WASH) {
        return static_cast<const PropWashSegment*>(a)->sequence <
               static_cast<const PropWashSegment*>(b)->sequence;
    }
    return false;
}

bool WakeManager::CompareByDistanceToCamera(const WaterDisturbance* a, const WaterDisturbance* b)
{
    const Vector3& camera = g_sortCameraPosition;
    if (a->source == b->source) {
        const double da = (a->position - camera).SquaredLength();
        const double db = (b->position - camera).SquaredLength();
        if (std::fabs(da - db) < 0.001) {
            return a->type == PROP_WASH && b->type == PROP_WASH &&
                   static_cast<const PropWashSegment*>(a)->sequence <
                       static_cast<const PropWashSegment*>(b)->sequence;
        }
        return db > da;
    }
    const Vector3& pa = a->source ? a->source->position : a->position;
    const Vector3& pb = b->source ? b->source->position : b->position;
    const double da = (pa - camera).SquaredLength();
    const double db = (pb - camera).SquaredLength();
    return db > da;
}

float WakeManager::GetHeight(const Vector3& point, ProjectedGrid* projectedGrid, Vector3* normal)
{
    if (!environment || !projectedGrid) return 0.0f;

    const Matrix3& toLocal = projectedGrid->GetBasis();
    float height = 0.0f;
    Vector3 slope;
    bool reached = false;

    for (const WaterDisturbance* disturbance : sources) {
        if (disturbance->type != CIRCULAR_WAVE) continue;
        const CircularWave* wave = static_cast<const CircularWave*>(disturbance);

        const Vector3 offset = point - wave->position;
        const float distance = static_cast<float>(offset.Length());
        const float fromRing = static_cast<float>(distance - wave->radius);
        if (!(wave->wavelength > 0.0) || !(distance > 0.0f) ||
            !(std::fabs(fromRing) < 0.5 * wave->wavelength)) {
            continue;
        }

        const float sine = std::sin(fromRing * static_cast<float>(6.2831853 / wave->wavelength));
        height = static_cast<float>(height + wave->amplitude * std::sqrt(1.0f - sine * sine));

        // The slope is taken in the local (east, north, up) frame: the horizontal offset from the
        // centre is rotated out of world coordinates first, which matters wherever world z is
        // not up (Y-up and curved worlds).
        slope += (toLocal * offset) * (-sine * wave->amplitude / distance);
        reached = true;
    }

    // Where no wave reaches the point the caller's normal stays as it was, so that the ocean's
    // own normal is not blended with a flat one.
    if (reached && normal) {
        Vector3 local(-slope.x, -slope.y, 1.0);
        local.Normalize();
        *normal = projectedGrid->GetInverseBasis() * local;
    }
    return height;
}

Vector3 WakeManager::TransformPoint(const Vector3& point, Environment* env) const
{
    if (IsCurvedCoordinateSystem(env->GetCoordinateSystem())) {
        return point - env->GetCameraPosition();
    }
    return basis * point;
}

bool WakeManager::BuildUploadData(Environment* env, UploadFlavor flavor, WakeUploadData& out) const
{
    if (!env) return false;

    const bool curved = IsCurvedCoordinateSystem(env->GetCoordinateSystem());
    out.circularWaves.assign(static_cast<std::size_t>(NonNegative(maxCircularWaves)),
                             ClearedCircularWave());
    out.kelvinWakes.assign(static_cast<std::size_t>(NonNegative(maxKelvinWakes)),
                           ClearedKelvinWake());
    out.propWashes.assign(static_cast<std::size_t>(NonNegative(maxPropWashes)), ClearedPropWash());
    out.circularWaveCount = 0;
    out.kelvinWakeCount = 0;
    out.propWashCount = 0;

    // Circular waves, nearest first.
    for (const WaterDisturbance* disturbance : renderList) {
        if (static_cast<std::size_t>(out.circularWaveCount) >= out.circularWaves.size()) break;
        if (disturbance->type != CIRCULAR_WAVE) continue;
        const CircularWave* wave = static_cast<const CircularWave*>(disturbance);
        if (env->CullSphere(wave->position, wave->wavelength * 0.25 + wave->radius)) continue;

        CircularWaveUpload& element = out.circularWaves[static_cast<std::size_t>(out.circularWaveCount++)];
        element.amplitude = static_cast<float>(wave->amplitude);
        element.radius = static_cast<float>(wave->radius);
        element.k = static_cast<float>(6.2831853 / wave->wavelength);
        element.halfWavelength = static_cast<float>(wave->wavelength * 0.25);
        StoreFloats(TransformPoint(wave->position, env), element.position);
    }

    // Kelvin wakes.
    for (const WaterDisturbance* disturbance : renderList) {
        if (static_cast<std::size_t>(out.kelvinWakeCount) >= out.kelvinWakes.size()) break;
        if (disturbance->type != KELVIN_WAKE) continue;
        const KelvinWake* wake = static_cast<const KelvinWake*>(disturbance);

        Vector3 ship;
        if (wake->hasShipPosition) {
            ship = wake->shipPosition;
        } else if (wake->source) {
            ship = flavor == UPLOAD_OPENGL ? wake->source->wakePosition : wake->source->position;
        } else {
            continue; // no ship position to draw the wake from
        }
        const Vector3 toWake = wake->position - ship;
        if (env->CullSphere(ship + toWake * 0.5, toWake.Length() * 0.5 * 1.414213562373095)) {
            continue;
        }

        KelvinWakeUpload& element = out.kelvinWakes[static_cast<std::size_t>(out.kelvinWakeCount++)];
        element.amplitude = static_cast<float>(wake->amplitude);
        StoreFloats(TransformPoint(wake->position, env), element.position);
        StoreFloats(TransformPoint(ship, env), element.shipPosition);
    }

    // Propeller wash: the render list holds only visible segments.
    for (const WaterDisturbance* disturbance : renderList) {
        if (static_cast<std::size_t>(out.propWashCount) >= out.propWashes.size()) break;
        if (disturbance->type != PROP_WASH) continue;
        const PropWashSegment* segment = static_cast<const PropWashSegment*>(disturbance);

        PropWashUpload& element = out.propWashes[static_cast<std::size_t>(out.propWashCount++)];
        StoreFloats(curved ? segment->deltaPos : basis * segment->deltaPos, element.deltaPos);
        element.washWidth = static_cast<float>(segment->washWidth);
        StoreFloats(TransformPoint(segment->position, env), element.propPosition);
        element.distFromSource = static_cast<float>(segment->GetDistanceFromSource());
        element.washLength =
            static_cast<float>(segment->source ? segment->source->distanceTravelled : 0.0);
    }

    out.doWakes = out.circularWaveCount > 0 || out.kelvinWakeCount > 0 || out.propWashCount > 0;

    float length = 1000.0f;
    Configuration::GetFloatValue("wake-wash-length", length);
    if (flavor == UPLOAD_OPENGL) length /= static_cast<float>(env->GetWorldUnits());
    out.washLength = length;
    return true;
}

} // namespace Wavora
