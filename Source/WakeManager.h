// The wakes of one Ocean: it keeps the live wake disturbances (circular waves, Kelvin wakes,
// propeller-wash segments), turns queued spray bursts into particles and puts the nearest
// disturbances on the water.
//
// Every frame Update emits the queued bursts round-robin over the spray particle systems, updates
// the disturbances and deletes the expired ones, then rebuilds the render list: copies of the
// disturbances with the propeller wash thinned and culled, nearest first. The API subclass then
// uploads the nearest circular waves, Kelvin wakes and wash segments into the fixed-size uniform
// arrays of the grid shader or the patch shader (PrepShaders, PrepPatchShaders); BuildUploadData
// prepares those arrays on the CPU so that a subclass only pushes them. GetHeight adds the
// circular waves to the Ocean's height queries.
//
// The base class is API-neutral; NO_RENDERER uses it directly and never initialises it.
#ifndef WAVORA_WAKE_MANAGER_H
#define WAVORA_WAKE_MANAGER_H

#include <list>
#include <vector>

#include "Matrix3.h"
#include "MemObject.h"
#include "Vector3.h"
#include "WakeSpray.h"
#include "WaterModel.h"
#include "WavoraAllocator.h"

namespace Wavora {

class Environment;
class ParticleSystem;
class ParticleSystemManager;
class ProjectedGrid;
class WaterDisturbance;

// One element of the "circularWaves" shader array.
struct CircularWaveUpload {
    float amplitude;      // "amplitude"
    float radius;         // "radius"
    float k;              // "k": 2π / wavelength
    float halfWavelength; // "halfWavelength": a quarter of the wavelength
    float position[3];    // "position", transformed
};

// One element of the "wakes" shader array.
struct KelvinWakeUpload {
    float amplitude;       // "amplitude"
    float position[3];     // "position", transformed
    float shipPosition[3]; // "shipPosition", transformed
};

// One element of the "washes" shader array.
struct PropWashUpload {
    float deltaPos[3];     // "deltaPos": rotated into the local frame on flat worlds, never moved
    float washWidth;       // "washWidth"
    float propPosition[3]; // "propPosition", transformed
    float distFromSource;  // "distFromSource"
    float washLength;      // "washLength": the source's distanceTravelled, 0 without a source
};

// The three arrays and the global values of one upload. Each array has the manager's configured
// length; the elements after the filled ones hold the cleared values (scalars 0, positions
// (0, 0, 0), deltaPos (1, 0, 0)). Direct3D adds w = 1 to every position when it pushes them.
struct WakeUploadData {
    std::vector<CircularWaveUpload, WavoraAllocator<CircularWaveUpload> > circularWaves;
    std::vector<KelvinWakeUpload, WavoraAllocator<KelvinWakeUpload> > kelvinWakes;
    std::vector<PropWashUpload, WavoraAllocator<PropWashUpload> > propWashes;
    int circularWaveCount; // filled elements of each array
    int kelvinWakeCount;
    int propWashCount;
    bool doWakes;          // "doWakes": at least one element filled
    float washLength;      // "washLength": "wake-wash-length" (preset 1000), divided by the
                           // world-units scale for OpenGL only

    WakeUploadData()
        : circularWaveCount(0), kelvinWakeCount(0), propWashCount(0), doWakes(false),
          washLength(0.0f)
    {
    }
};

class WakeManager : public MemObject {
public:
    typedef std::list<WaterDisturbance*, WavoraAllocator<WaterDisturbance*> > DisturbanceList;
    typedef std::vector<WakeSpray, WavoraAllocator<WakeSpray> > SprayQueue;
    // The host's own shader objects (OpenGL shader names) linked into the particle program.
    typedef std::vector<unsigned int, WavoraAllocator<unsigned int> > UserShaderList;

    // Which renderer family an upload is for. OpenGL takes the ship position of a Kelvin wake
    // without its own from the source's wakePosition and divides "wake-wash-length" by the
    // world-units scale; Direct3D takes the source's position and uploads the key as read.
    enum UploadFlavor { UPLOAD_OPENGL = 0, UPLOAD_DIRECT3D = 1 };

    // Reads the wake keys and allocates maxSprays empty spray particle system slots. A negative
    // "wake-max-sprays" counts as 0.
    WakeManager(double worldUnits, ParticleSystemManager* particleSystemManager);

    // Virtual operations, in this order.
    // Deletes every disturbance, every render-list copy, every spray particle system and the
    // table. Neither the Environment nor the ParticleSystemManager is touched: both may be gone.
    virtual ~WakeManager();
    // Stores the grid's shaders, the grid, a copy of the basis and the environment; true. API
    // subclasses call it first, then do their own work.
    virtual bool Initialize(ProjectedGrid* grid, const Matrix3* basis, Environment* env);
    // Upload into the grid shader or the patch shader; false in the base.
    virtual bool PrepShaders(Environment* env);
    virtual bool PrepPatchShaders(Environment* env);
    // The API's particle shader; null in the base.
    virtual ShaderHandle GetParticleShader();
    virtual void D3D9DeviceLost();
    virtual void D3D9DeviceReset();
    // The height the circular waves add at the point, with their normal in world orientation
    // written to *normal. Where no wave reaches the point, or before Initialize, the result is 0
    // and *normal is left untouched.
    virtual float GetHeight(const Vector3& point, ProjectedGrid* grid, Vector3* normal);
    // Rebuilds the API's particle program with the host's shader objects; true in the base.
    virtual bool ReloadShaders(const UserShaderList& shaders);

    // The frame step: emits the queued bursts, updates the disturbances and rebuilds the render
    // list, thinning the propeller wash until it fits maxPropWashes (at most 9 steps). Returns the
    // number of wash segments in the render list.
    int Update(const Vector3& cameraPosition, double time, Environment* env);

    // Rebuilds the render list with the given thinning step; returns the number of wash segments
    // placed in it.
    int UpdateRenderList(const Vector3& cameraPosition, Environment* env, int thinning);

    // Fills the three shader arrays from the render list, nearest first, as the API subclasses
    // upload them. False for a null environment.
    bool BuildUploadData(Environment* env, UploadFlavor flavor, WakeUploadData& out) const;

    // The orders of the lists. CompareBySource keeps the disturbances of one source together (a
    // fixed order of the source pointers, sourceless ones first) and the wash segments of a source
    // oldest first. CompareByDistanceToCamera puts the nearest first against the camera position
    // of the latest Update.
    static bool CompareBySource(const WaterDisturbance* a, const WaterDisturbance* b);
    static bool CompareByDistanceToCamera(const WaterDisturbance* a, const WaterDisturbance* b);

    // The camera position of the latest Update (shared by all wake managers).
    static const Vector3& GetSortCameraPosition();

    // Entry points of the producer of the wakes. AddDisturbance hands a disturbance over (the
    // manager deletes it when it expires or with itself; null is ignored); AddSpray queues a
    // burst. Both take effect at the next Update.
    void AddDisturbance(WaterDisturbance* disturbance);
    void AddSpray(const WakeSpray& spray);

    // Settings held for the producer.
    double GetWaveGenerationDistance() const { return waveGenerationDistance; }
    double GetSprayGenerationPeriod() const { return sprayGenerationPeriod; }
    double GetSprayPositionVariation() const { return sprayPositionVariation; }
    double GetSprayParticleSize() const { return sprayParticleSize; }
    double GetWashLength() const { return washLength; }
    double GetWorldUnits() const { return worldUnits; }

    const DisturbanceList& GetSources() const { return sources; }
    const DisturbanceList& GetRenderList() const { return renderList; }
    const SprayQueue& GetSprayQueue() const { return sprayQueue; }
    int GetMaxSprays() const { return maxSprays; }
    ParticleSystem* GetSprayParticleSystem(int index) const;
    Environment* GetEnvironment() const { return environment; }
    ProjectedGrid* GetGrid() const { return grid; }
    int GetMaxCircularWaves() const { return maxCircularWaves; }
    int GetMaxKelvinWakes() const { return maxKelvinWakes; }
    int GetMaxPropWashes() const { return maxPropWashes; }

    WakeManager(const WakeManager&) = delete;
    WakeManager& operator=(const WakeManager&) = delete;

protected:
    // Sets the lengths of the three shader arrays (the API Initialize reads them from its keys);
    // negative lengths count as 0.
    void SetArrayLengths(int circularWaves, int kelvinWakes, int propWashes);

    // Puts a spray particle system into slot index (0 to maxSprays - 1), deleting any system
    // already there (after taking it off the ParticleSystemManager's list), sets its transparency to "wake-spray-transparency" and registers it with the
    // ParticleSystemManager. The manager owns it from then on; out-of-range slots delete it.
    void SetSprayParticleSystem(int index, ParticleSystem* system);

    // A point as the shaders take it: minus the camera position on curved worlds, basis × point on
    // flat worlds.
    Vector3 TransformPoint(const Vector3& point, Environment* env) const;

    // Fields, in this order.
    double waveGenerationDistance;      // "wake-wave-generation-distance"; for the producer
    double sprayGenerationPeriod;       // "wake-spray-generation-period"; for the producer
    ShaderHandle gridShader;            // the grid shader's API handle; not owned
    ShaderHandle patchShader;                  // the patch shader's API handle; not owned, may be null
    DisturbanceList sources;            // the live disturbances; owned
    DisturbanceList renderList;         // copies rebuilt by every Update, nearest first; owned
    ParticleSystem** sprayParticleSystems; // maxSprays systems (plain new[]); owned
    SprayQueue sprayQueue;              // bursts waiting for the next Update
    Environment* environment;           // set by Initialize; null means not initialised
    int nextSpraySystem;                // round-robin index into sprayParticleSystems
    int maxSprays;                      // "wake-max-sprays"
    int sprayParticles;                 // "wake-spray-particles": particles per spray system
    double sprayVelocityVariation;      // "wake-spray-velocity-variation"
    double sprayPositionVariation;      // "wake-spray-position-variation" / world units
    double sprayParticleSize;           // "wake-spray-particle-size" / world units
    double spraySizeVariation;          // "wake-spray-size-variation"
    double sprayDirectionVariation;     // "wake-spray-direction-variation"
    double sprayTransparency;           // "wake-spray-transparency"
    bool cullSprays;                    // "wake-cull-sprays"
    double worldUnits;                  // the world-units scale
    double washLength;                  // "wake-wash-length" / world units; for the producer
    double sprayElevation;              // "wake-spray-elevation"
    Matrix3 basis;                      // orientation of flat worlds for the uploads
    ParticleSystemManager* particleSystemManager; // not owned
    int maxCircularWaves;               // length of "circularWaves"
    int maxKelvinWakes;                 // length of "wakes"
    int maxPropWashes;                  // length of "washes"; the target of the wash thinning
    ProjectedGrid* grid;                // not owned

private:
    void EmitQueuedSprays(Environment* env);
    void ClearRenderList();
};

} // namespace Wavora

#endif
