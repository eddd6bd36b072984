// The sea spray of an FFT ocean: every frame it takes the spray points that the FFT water model
// reports for one wave patch (where the crests break), repeats them over the 3 x 3 patch tiles
// around the camera, keeps a culled, thinned and budgeted selection, appends one particle per kept
// point to its own particle system (EmitBatch) and draws that system.
//
// The base class holds the whole per-frame selection; one subclass per graphics API loads the
// spray texture and the particle shader and creates the particle system of its API in Initialize.
#ifndef WAVORA_SPRAY_MANAGER_H
#define WAVORA_SPRAY_MANAGER_H

#include <vector>

#include "BoundingBox.h"
#include "MemObject.h"
#include "WaterModel.h"
#include "WavoraAllocator.h"

namespace Wavora {

class Environment;
class ParticleSystem;
class ProjectedGrid;

// a - b·floor(a / b): the remainder with the sign of b; a itself when b is 0.
double PositiveModulo(double a, double b);

class SprayManager : public MemObject {
public:
    // The host's own shader objects (OpenGL shader names) linked into the particle program.
    typedef std::vector<unsigned int, WavoraAllocator<unsigned int> > UserShaderList;

    // Stores the environment; no grid, no particle system, disabled, maxSprays 0.
    explicit SprayManager(Environment* env);

    // Virtual operations, in this order.
    // Deletes the particle system.
    virtual ~SprayManager();
    // False for a null grid or environment; otherwise stores the grid, reads the settings and
    // returns true. API subclasses call it first and stop when it fails, then build the particle
    // shader, load the spray texture, create their particle system (SetParticleSystem) and return
    // true.
    virtual bool Initialize(ProjectedGrid* grid);
    // The per-frame spray: time in seconds, the ocean's wave direction (radians, in the grid's
    // local frame) and, for host patches, the box the spray must stay in (null for none). False
    // when spray is off or a part is missing (no environment, grid, particle system or FFT water
    // model); true otherwise, also when the camera is too far away for any spray.
    virtual bool Update(double time, float waveDirection, const BoundingBox* box);
    virtual void D3D9DeviceLost();
    virtual void D3D9DeviceReset();
    // The API's particle shader; null in the base.
    virtual ShaderHandle GetParticleShader();
    // Rebuilds the API's particle program with the host's shader objects; true in the base.
    virtual bool ReloadShaders(const UserShaderList& shaders);

    // Reads the spray keys (every Update and at Initialize); lengths are divided by the
    // Environment's world-units scale.
    void LoadSettings();

    bool IsEnabled() const { return enabled; }
    int GetMaxSprays() const { return maxSprays; }
    float GetTransparency() const { return transparency; }
    float GetGravity() const { return gravity; }
    ParticleSystem* GetParticleSystem() const { return particleSystem; }
    ProjectedGrid* GetGrid() const { return grid; }
    Environment* GetEnvironment() const { return environment; }

    SprayManager(const SprayManager&) = delete;
    SprayManager& operator=(const SprayManager&) = delete;

protected:
    // Installs the particle system (the manager owns it from then on, deleting any previous one)
    // and copies transparency and gravity into it.
    void SetParticleSystem(ParticleSystem* system);

    // Fields, in this order.
    Environment* environment;       // not owned
    ProjectedGrid* grid;            // not owned; null until Initialize
    ParticleSystem* particleSystem; // owned; created by the API subclass
    bool enabled;                   // "fft-enable-spray"
    int maxSprays;                  // "fft-max-sprays": capacity of the particle system
    float directionVariance;        // "fft-spray-direction-variance"
    float velocity;                 // "fft-spray-velocity", per unit of wind speed
    float velocityVariance;         // "fft-spray-velocity-variance"
    float positionVariance;         // "fft-spray-position-variance" / world units
    float particleSize;             // "fft-spray-particle-size" / world units
    float particleSizeVariance;     // "fft-spray-particle-size-variance" / world units
    float transparency;             // "fft-spray-transparency"
    float originDepth;              // "fft-spray-origin-depth" / world units
    float gravity;                  // "fft-spray-gravity"
    float cullDistanceSquared;      // ("fft-spray-cull-distance" / world units)²
    float positionLead;             // "fft-spray-position-lead" / world units
    int sparsity;                   // "fft-spray-sparsity": keep one candidate in sparsity
    int budget;                     // "fft-spray-budget": soft limit of new particles per frame
};

} // namespace Wavora

#endif
