// The abstract wave source of one ocean. It holds what every wave model shares (choppiness, water
// depth, sea-floor slope and normal, loop period, the grid's two shader handles, the largest wave
// amplitude and the wave direction) and the virtual interface through which the Ocean, the
// projected grid and the renderer subclasses drive it. The Gerstner and FFT models derive from it,
// each with one subclass per graphics API. The projected grid owns and deletes the model.
#ifndef WAVORA_WATER_MODEL_H
#define WAVORA_WATER_MODEL_H

#include "MemObject.h"
#include "Vector3.h"

namespace Wavora {

class Environment;
class FFT;
class ProjectedGrid;

// The opaque, pointer-sized shader handle a projected grid hands out: an OpenGL program name, an
// ID3DXEffect* or an ID3DX11Effect*. Null from the base grid. Never owned by the water model.
typedef void* ShaderHandle;

class WaterModel : public MemObject {
public:
    // Sets the shared fields to their start values, then reads "fft-choppiness" (preset 0.2) and
    // "fft-depth" (preset 1000, divided by the environment's world-units scale taken as a float).
    // A null environment is logged and leaves the depth undivided.
    explicit WaterModel(Environment* env);

    // Virtual operations, in this order.
    virtual ~WaterModel();
    // Stores both shaders; true.
    virtual bool Initialize(ShaderHandle shader, ShaderHandle patchShader, bool enableHeightReads,
                            bool noGPGPU);
    // Advances the waves to the given time; true (the base has nothing to advance).
    virtual bool UpdateSimulation(double time);
    // Sets the model's parameters on the grid shader after the grid has bound it; true.
    virtual bool PrepShaders(double time);
    // The same for the patch shader; true.
    virtual bool PrepPatchShaders(double time);
    // The largest wave amplitude in world units (maxAmplitude).
    virtual double GetMaxAmplitude();
    // Direct3D 9 device-loss notifications; the base has nothing to release (false).
    virtual bool D3D9DeviceLost();
    virtual bool D3D9DeviceReset();
    // Name of the FFT technique in use; "Not using FFT Water Model" in the base.
    virtual const char* GetFFTName();
    // The FFT back end, or null (the base).
    virtual FFT* GetFFT();
    // Height of the surface above the point, with the surface normal in 'normal'. The grid gives
    // the local basis.
    virtual float GetHeight(const Vector3& point, ProjectedGrid* grid, Vector3& normal,
                            bool highResolution) = 0;

    // The water depth; writes the sea-floor normal to 'normal', or the environment's up vector when
    // the floor normal has zero length.
    float GetDepth(Vector3& normal);

    // Shared fields, in declared order. The projected grid's depth setter writes depth,
    // floorNormal, floorSlope and floorSlopeDirection; the Ocean writes waveDirection.
    float choppiness;          // horizontal displacement factor ("fft-choppiness")
    float depth;               // water depth in world units ("fft-depth" / world units)
    float floorSlope;          // reserved sea-floor slope value; 0
    float floorSlopeDirection; // down-slope direction of the floor in radians, in the grid's basis
    float loopPeriod;          // seconds after which the FFT animation repeats; 0 = no looping
    Vector3 floorNormal;       // sea-floor normal; (0, 1, 0) at construction
    Environment* environment;  // the owning environment (not owned)
    ShaderHandle shader;       // the grid shader (not owned)
    ShaderHandle patchShader;  // the patch shader (not owned)
    double maxAmplitude;       // largest wave amplitude in world units; 0 at construction
    float waveDirection;       // direction the waves travel, radians; 0 at construction

    WaterModel(const WaterModel&) = delete;
    WaterModel& operator=(const WaterModel&) = delete;
};

} // namespace Wavora

#endif
