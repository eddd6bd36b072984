// The API-neutral base of one particle buffer of fixed capacity.
//
// Spray is drawn as ballistic particles that move on the GPU: the CPU writes each particle once,
// when it is emitted (start position, start velocity, size, start time), and the particle shader
// places it at the current time under gravity. A system is filled either by Emit (one burst:
// every particle of the buffer from one point at one time; the wake spray) or by EmitBatch (one
// particle per given position, appended to the buffer used as a ring; the sea spray).
//
// This base holds the settings every API shares and the API-neutral steps of emission and drawing.
// The subclasses (one per graphics API) own the buffer: they call BeginEmit / BeginEmitBatch,
// ReserveBatch and GenerateParticle to produce the particle records, copy them into their buffer,
// and upload the values of GetDrawValues when they draw.
#ifndef WAVORA_PARTICLE_SYSTEM_H
#define WAVORA_PARTICLE_SYSTEM_H

#include <vector>

#include "Matrix4.h"
#include "MemObject.h"
#include "Vector3.h"
#include "WaterModel.h"
#include "WavoraAllocator.h"
#include "WavoraTypes.h"

namespace Wavora {

class Environment;
class ProjectedGrid;

// Positions handed to EmitBatch (the FFT water model's spray list has this type).
typedef std::vector<Vector3, WavoraAllocator<Vector3> > ParticlePositionList;

// One particle as every API stores it, before the API's own scaling of the size.
struct ParticleRecord {
    float initialPosition[3]; // start position minus the origin of SplitCameraPosition
    float initialVelocity[3]; // start velocity
    float size;               // particle size in world units (OpenGL and Direct3D 9 store
                              // size × viewport width, Direct3D 11 size × 0.5)
    float startTime;          // emission time minus the process-wide particle time base
};

// Everything a Draw hands to the particle shader.
struct ParticleDrawValues {
    Matrix4 modelView;            // the camera matrix without its translation
    Matrix4 modelViewProjection;  // modelView × projection
    float time;                   // time minus the particle time base
    Vector3 gravity;              // up × (-gravity / world units)
    Vector3 cameraPosition;       // the Environment's camera position
    float lightColor[4];          // the Environment's ambient colour, alpha 1
    float transparency;           // the system's transparency
    Vector3 referenceOffset;      // the offset of SplitCameraPosition
    bool hasHeightMap;            // the Environment has a height map
    TextureHandle heightMap;      // that map (null without one)
    Matrix4 heightMapMatrix;      // its matrix (identity without one)
    float inverseViewportWidth;   // "invSizeFactor" (OpenGL, Direct3D 9), set with a height map
};

class ParticleSystem : public MemObject {
public:
    // Stores the environment; endTime 0, nextParticle 0, transparency 1, gravity 9.81. Reads
    // "particles-pure-additive-blend" and "alpha-mask" (both preset false).
    explicit ParticleSystem(Environment* env);

    // Virtual operations, in this order.
    virtual ~ParticleSystem();

    // texture and shader are the API's handles (an OpenGL texture name and program name, a
    // Direct3D 9 texture and effect, a Direct3D 11 texture record and effect); maxParticles is the
    // capacity of the buffer; grid is stored in 'grid'.
    virtual bool Initialize(void* texture, ShaderHandle shader, int maxParticles,
                            ProjectedGrid* grid) = 0;

    // One burst from position: rewrites every particle of the buffer, sets startTime and endTime,
    // leaves nextParticle alone.
    virtual void Emit(double time, const Vector3* direction, float directionVariation, float speed,
                      float speedVariation, const Vector3* position, float positionVariation,
                      float size, float sizeVariation) = 0;

    // One particle per position, written at nextParticle in ring order; sets startTime only.
    virtual void EmitBatch(double time, const ParticlePositionList* positions,
                           const Vector3* direction, float directionVariance, float velocity,
                           float velocityVariance, float positionVariance, float size,
                           float sizeVariance) = 0;

    // Binds the particle shader and draws the whole buffer, written or not.
    virtual bool Draw(double time) = 0;

    // Particle positions are stored relative to a coarse origin near the camera, because the
    // buffers hold floats while curved-world coordinates are millions of units. Flat worlds:
    // origin (0, 0, 0), offset = camera. Curved worlds, per axis: s = camera + 50000,
    // origin = s - fmod(s, 100000), offset = camera - origin. Without an Environment both outputs
    // are left untouched.
    void SplitCameraPosition(Vector3& origin, Vector3& offset) const;

    // The flight time of a particle launched upwards at verticalSpeed from 'height' above its
    // landing level, under 9.81 / world units: endTime = start + the larger root, or 0 when the
    // particle never comes back down to that level; startTime = start.
    void ComputeEndTime(double start, double height, double verticalSpeed);

    // The process-wide time base that start times and shader times are measured from, so that a
    // float keeps its precision however long the host's clock has run. The first emission at a
    // time other than 0 sets it; it never changes afterwards.
    static double GetTimeBase();
    // Clears the time base, as at process start (for tests and hosts that restart their clock).
    static void ResetTimeBase();

    double GetStartTime() const { return startTime; }
    double GetEndTime() const { return endTime; }
    int GetNextParticle() const { return nextParticle; }
    float GetTransparency() const { return transparency; }
    void SetTransparency(float value) { transparency = value; }
    float GetGravity() const { return gravity; }
    void SetGravity(float value) { gravity = value; }
    bool GetPureAdditiveBlend() const { return pureAdditiveBlend; }
    bool GetAlphaMask() const { return alphaMask; }
    Environment* GetEnvironment() const { return environment; }
    ProjectedGrid* GetGrid() const { return grid; }

    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

protected:
    // Steps shared by every Emit: sets the time base when it is still 0, then
    // ComputeEndTime(time, positionVariation, speed + speedVariation).
    void BeginEmit(double time, float positionVariation, float speed, float speedVariation);
    // Steps shared by every EmitBatch: the time base, then startTime = time.
    void BeginEmitBatch(double time);

    // The ring rule of EmitBatch for a batch of batchSize positions in a buffer of maxParticles:
    // returns how many of the batch to write (0 or more) and the first slot, and advances
    // nextParticle. A batch that fits (nextParticle + batchSize < maxParticles) is written whole;
    // otherwise only maxParticles - nextParticle - 1 are written and the cursor returns to 0.
    int ReserveBatch(int batchSize, int maxParticles, int& firstSlot);

    // Produces one particle with the Environment's random number generator, in the draw order
    // every API shares (offset x, y, z; direction x, y, z; speed; size). A burst (flatten true)
    // scatters the start in the plane at right angles to up; a batch does not. 'origin' is the
    // origin of SplitCameraPosition. False, with nothing written, without an Environment or a
    // random number generator.
    bool GenerateParticle(double time, const Vector3& origin, const Vector3& position,
                          bool flatten, const Vector3& direction, float directionVariation,
                          float speed, float speedVariation, float positionVariation, float size,
                          float sizeVariation, ParticleRecord& out) const;

    // Fills 'count' records of one burst (Emit) into out. Returns the number written: count, or 0
    // without an Environment or random number generator.
    int GenerateBurst(double time, const Vector3& direction, float directionVariation, float speed,
                      float speedVariation, const Vector3& position, float positionVariation,
                      float size, float sizeVariation, int count, ParticleRecord* out) const;

    // Fills 'count' records for positions[first] onwards (EmitBatch) into out. Returns the number
    // written: count, or 0 without an Environment or random number generator.
    int GenerateBatch(double time, const ParticlePositionList& positions, int first, int count,
                      const Vector3& direction, float directionVariance, float velocity,
                      float velocityVariance, float positionVariance, float size,
                      float sizeVariance, ParticleRecord* out) const;

    // The values every Draw hands to the shader. False without an Environment.
    bool GetDrawValues(double time, ParticleDrawValues& out) const;

    // Fields, in this order.
    double startTime;           // time of the last Emit or EmitBatch
    double endTime;             // when the last burst has come back down; 0 at construction
    Environment* environment;   // not owned
    ProjectedGrid* grid;        // not owned; stored by Initialize
    int nextParticle;           // ring cursor of EmitBatch
    float transparency;         // shader "transparency"
    float gravity;              // shader gravity magnitude (before the world-units division)
    float inverseViewportWidth; // 1 / viewport width at the last emission (OpenGL, Direct3D 9)
    bool pureAdditiveBlend;     // "particles-pure-additive-blend": destination blend ONE
    bool alphaMask;             // "alpha-mask": colour writes limited to red, green and blue
};

} // namespace Wavora

#endif
