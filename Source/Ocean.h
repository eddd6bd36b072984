// One simulated and drawn sea surface on an Environment: the host's single entry point for updating,
// drawing, binding the patch shader and querying heights, normals and ray intersections.
//
// Behind it stand six components of the environment's renderer family (see RendererFamily.h): a
// projected grid, a water model (Gerstner or FFT), a lighting model, a wake manager, a spray manager
// and the particle-system manager that draws the wake particle systems.
//
// Ownership: the Ocean owns the grid, the wake manager, the spray manager, the particle-system
// manager and its mutex. The grid owns the water model and the lighting model once they are handed
// to it, and refers to the wake manager without owning it. The Environment lists the Ocean without
// owning it; the host deletes its oceans before their environment (an ocean whose environment was
// deleted first may still be deleted safely).
//
// With NO_RENDERER and an FFT water model an ocean simulates the sea and answers queries but draws
// nothing: there is no lighting model, no spray manager, and the wake manager is not attached.
//
// Threads: one recursive mutex per ocean guards the grid, the water model and the wake manager. It
// is taken by Draw (after its own simulation update and camera test), SetPatchShader (after its
// update), UnsetPatchShader (around the spray drawing, only with bounds), UpdateSimulation (after
// its same-time test), GetIntersection, and GetHeight when asked to lock. So a second thread (a
// physics thread) may call GetHeight with lock set, or GetIntersection, while the render thread
// updates or draws. Every other operation takes no lock. Creation and deletion take no lock either:
// no other thread may use the ocean meanwhile. Drawing stays on the thread of the graphics context.
#ifndef WAVORA_OCEAN_H
#define WAVORA_OCEAN_H

#include <vector>

#include "BoundingBox.h"
#include "MemObject.h"
#include "RendererFamily.h"
#include "Vector3.h"
#include "WavoraAllocator.h"
#include "WavoraTypes.h"

namespace Wavora {

namespace Platform {
class RecursiveMutex;
}

class Environment;
class FFTWaterModel;
class Ocean;
class ParticleSystemManager;
class ProjectedGrid;
class SprayManager;
class WakeManager;
class WaterModel;

// An object that keeps a pointer to an Ocean may register with it (Ocean::RegisterDependent): when
// the ocean is deleted it calls DetachOcean on every registered dependent, which must forget its
// pointer. A dependent deleted before the ocean unregisters itself.
class OceanDependent {
public:
    virtual ~OceanDependent() {}
    virtual void DetachOcean(Ocean* ocean) = 0;
};

class Ocean : public MemObject {
public:
    typedef std::vector<OceanDependent*, WavoraAllocator<OceanDependent*> > DependentList;

    // The only way to make an Ocean. Builds and initialises the components of the environment's
    // renderer family and registers the ocean with the environment. Returns null (with the reason
    // logged) for a null environment, an environment whose Initialize failed (or was never
    // called), an allocation failure, an invalid renderer or water model
    // type, or a grid or water model that fails to initialise. A missing lighting model is logged
    // but still gives a working ocean (always so for NO_RENDERER). The sample hosts pass
    // FFT_JONSWAP, false, false. Call it on the thread that owns the host's graphics context.
    static Ocean* Create(Environment* environment, WaterModelType type, bool enableHeightReads,
                         bool enableBreakingWaves);

    // Virtual operations, in this order (hosts call them through the virtual table).

    // Clears the dependents' pointers and unregisters from the environment (when it still exists),
    // then deletes the grid (with the water and lighting models), the particle-system manager, the
    // wake manager and the spray manager, and last the mutex.
    virtual ~Ocean();

    // Draws the ocean: updates the simulation first (while the host has not taken over
    // UpdateSimulation, and only when drawWater is set), tests whether the camera is above the
    // water, then, under the mutex, updates the wakes, saves the render state, sets the default
    // state, draws the grid (drawWater), the wake particle systems and the spray (drawSprays, camera
    // above the water, spray switch on) and restores the state.
    virtual void Draw(double time, bool depthWrite, bool drawWater, bool drawSprays);

    // Binds the grid's patch shader for the host's own geometry (FFT water models only): the vertex
    // stride and offset of the positions in bytes, whether they are doubles, and the model matrix
    // (sixteen doubles, row by row; null for the identity). False for a Gerstner ocean or without
    // a grid, otherwise the grid's result. Updates the simulation itself while the host has not
    // taken over UpdateSimulation. The render state saved here is restored by UnsetPatchShader.
    virtual bool SetPatchShader(double time, int vertexStride, int vertexOffset,
                                bool doublePositions, const double* modelMatrix);

    // Unbinds the patch shader and restores the render state. With bounds, also draws the wake
    // particle systems and the spray kept inside the box when the camera is above the water.
    // Nothing at all for a Gerstner ocean.
    virtual void UnsetPatchShader(double time, const BoundingBox* bounds);

    // Relinks the renderer's programs with the host's shader objects: grid, then wake manager,
    // then spray manager, stopping at the first failure. False without all three.
    virtual bool ReloadShaders(const UserShaderList& shaders);

    // Advances the simulation to the given time (seconds). A time equal to the previous update's
    // returns at once. Once a host has called this, Draw and SetPatchShader no longer update the
    // simulation themselves. When an FFT model fails its update (a GPU back end that gave up), the
    // model is rebuilt without GPU back ends; if that fails too the ocean is left without a water
    // model (it then draws nothing and its queries fail).
    virtual void UpdateSimulation(double time);

    // ---------------------------------------------------------------------------------------
    // Per-frame settings and queries.

    // Water depth (world units) and sea-floor normal (normalised here; a zero normal stays zero),
    // stored in the water model; then the wave direction is updated. A rebuilt water model starts
    // from its configured depth, so patch hosts set the depth every frame. A depth or normal that
    // is not finite is logged and ignored.
    void SetDepth(float depth, const Vector3& floorNormal);

    // The direction the waves travel: the wind direction at the camera, turned towards the
    // sea-floor slope in shallow water. Stored in the ocean and in the water model.
    void UpdateWaveDirection();

    // Whether the camera is above the water surface (displaced by the waves). True when the sea is
    // met in neither direction along the up vector; false without an environment.
    bool IsCameraAboveWater();

    // Height of the water surface at the point where the ray from point along direction meets the
    // undisplaced sea, measured along the local up direction, and the surface normal there (world
    // frame). fade: heights fade to 0 towards the damping distance from the camera and are 0
    // (normal = up) beyond it. includeWakes: adds the wake heights. highResolution: interpolated
    // reads of the FFT fields. lock: takes the ocean's mutex (needed when another thread updates).
    // False when the ray misses, over land, without a water model, or when the result is NaN.
    bool GetHeight(const Vector3& point, const Vector3& direction, float& height, Vector3& normal,
                   bool fade, bool includeWakes, bool highResolution, bool lock);

    // Where the ray from point along direction meets the undisplaced sea surface. False on a miss
    // and over land (a negative FFT depth at the hit). Takes the mutex.
    bool GetIntersection(const Vector3& point, const Vector3& direction, Vector3& hit);

    // Direct3D 9 device loss: call D3D9DeviceLost before IDirect3DDevice9::Reset and
    // D3D9DeviceReset after it. They act only for the DIRECT3D9 renderer.
    void D3D9DeviceLost();
    void D3D9DeviceReset();

    // The FFT back end's name, "Not using FFT Water Model" for a Gerstner ocean, or
    // "No water model found".
    const char* GetFFTTechniqueName();

    // The spray switch (on by default): when off, drawing skips the spray update.
    void EnableSpray(bool enable) { spraySwitch = enable; }

    // Called by the environment's destructor: forgets the environment. A detached ocean's
    // components still hold the deleted environment, so from then on every call does nothing or
    // fails (drawing, the patch shader, updates, depth, queries and shader reloads) until the ocean
    // is deleted.
    void DetachEnvironment() { environment = nullptr; }

    // Objects that keep a pointer to this ocean (see OceanDependent). Registering twice has no
    // further effect; unregistering an object that is not registered does nothing.
    void RegisterDependent(OceanDependent* dependent);
    void UnregisterDependent(OceanDependent* dependent);

    // ---------------------------------------------------------------------------------------
    // Accessors.

    Environment* GetEnvironment() const { return environment; }
    ProjectedGrid* GetProjectedGrid() const { return projectedGrid; }
    // The grid's current water model (null without a grid, or after a failed rebuild).
    WaterModel* GetWaterModel() const;
    WakeManager* GetWakeManager() const { return wakeManager; }
    SprayManager* GetSprayManager() const { return sprayManager; }
    ParticleSystemManager* GetParticleSystemManager() const { return particleSystemManager; }
    WaterModelType GetWaterModelType() const { return waterModelType; }
    float GetWaveDirection() const { return waveDirection; }
    bool IsSprayEnabled() const { return spraySwitch; }
    bool GetWakeHeights() const { return wakeHeights; }
    double GetDampingDistance() const { return dampingDistance; }
    bool GetEnableHeightReads() const { return enableHeightReads; }
    // Whether the host has taken over the simulation update (see UpdateSimulation).
    bool IsSimulationUpdated() const { return simulationUpdated; }
    double GetLastUpdateTime() const { return lastUpdateTime; }
    UserShaderList& GetUserShaders() { return userShaders; }
    const DependentList& GetDependents() const { return dependents; }

    Ocean(const Ocean&) = delete;
    Ocean& operator=(const Ocean&) = delete;

protected:
    // Used only by Create: stores the arguments and builds the components (Initialize).
    Ocean(Environment* environment, WaterModelType type, bool enableHeightReads,
          bool enableBreakingWaves);

    // The construction steps, in order; sets `constructed` once the water model is in the grid.
    void Initialize(Environment* environment, WaterModelType type, bool enableHeightReads,
                    bool enableBreakingWaves);

    // The grid's water model when it is an FFT water model, else null.
    FFTWaterModel* GetFFTWaterModel() const;

    // Replaces a water model whose update failed by one of the same family without GPU back ends.
    void RebuildWaterModel();

    // Fields, in this order.
    bool constructed;                  // the water model initialised; Create keeps the ocean
    bool enableHeightReads;            // handed to the water model's Initialize
    Environment* environment;          // not owned; cleared by DetachEnvironment
    ProjectedGrid* projectedGrid;      // owned
    WakeManager* wakeManager;          // owned
    ParticleSystemManager* particleSystemManager; // owned (plain new)
    SprayManager* sprayManager;        // owned; null for NO_RENDERER
    float waveDirection;               // radians; 0 until the first wave-direction update
    bool spraySwitch;                  // EnableSpray
    bool wakeHeights;                  // "wake-kelvin-wakes": GetHeight adds the wake heights
    double dampingDistance;            // "fft-displacement-damping-distance" / world units
    Platform::RecursiveMutex* mutex;   // owned (plain new)
    bool simulationUpdated;            // the host drives UpdateSimulation
    WaterModelType waterModelType;
    double lastUpdateTime;             // time of the latest UpdateSimulation
    DependentList dependents;          // not owned
    UserShaderList userShaders;        // the host's shader objects for the OpenGL family
    RendererFamily family;             // the factory table the components came from (a copy)

    // Puts the model into the grid.
    void InstallWaterModel(WaterModel* model);
};

} // namespace Wavora

#endif
