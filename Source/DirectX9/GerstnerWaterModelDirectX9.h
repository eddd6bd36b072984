// The Gerstner water model of the Direct3D 9 renderers (DIRECT3D9 and DIRECT3D9_DEFAULT_POOL).
//
// The grid effect evaluates the waves in its vertex shader; this class takes the handles of the
// wave table's parameters in that effect once and sets the table every frame:
//
//   waves[i].frequency   float  wave number k        waves[i].phaseSpeed  float   omega
//   waves[i].amplitude   float  amplitude A          waves[i].direction   float4  (dirX, dirY, 0, 0)
//   waves[i].steepness   float  steepness Q          numWaves             int     wave count
//   time                 float  the frame time
//
// The effect sizes its `waves` array with MAX_WAVES, which must cover "num-gerstner-waves". A
// missing parameter fails the initialisation. The model holds no device resources, so a lost
// device leaves it as it is.
#ifndef WAVORA_GERSTNER_WATER_MODEL_DIRECTX9_H
#define WAVORA_GERSTNER_WATER_MODEL_DIRECTX9_H

#include <d3d9.h>
#include <d3dx9.h>

#include "GerstnerWaterModel.h"

namespace Wavora {

class GerstnerWaterModelDirectX9 : public GerstnerWaterModel {
public:
    // The five members of one "waves" element, in the order of a record of waveHandles.
    enum WaveMember {
        WAVE_STEEPNESS = 0,
        WAVE_AMPLITUDE,
        WAVE_FREQUENCY,
        WAVE_DIRECTION,
        WAVE_PHASE_SPEED,
        WAVE_MEMBER_COUNT
    };

    explicit GerstnerWaterModelDirectX9(Environment* env);
    // Frees the handle table, then the Gerstner part.
    ~GerstnerWaterModelDirectX9() override;

    // shader: the grid effect (an ID3DXEffect); patchShader is not used. A null effect returns
    // false without a message. Builds the wave table (GerstnerWaterModel::Initialize), then takes
    // every handle; a missing one is logged and fails the initialisation.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader, bool enableHeightReads,
                    bool noGPGPU) override;

    // Rescales the waves (GerstnerWaterModel::PrepShaders) and sets "time", "numWaves" and the
    // table on the grid effect. False when the base refuses, a handle is missing or a set fails.
    bool PrepShaders(double time) override;

    // The handle of a member of wave i (null before Initialize or out of range).
    D3DXHANDLE GetWaveHandle(int wave, int member) const;
    D3DXHANDLE GetNumWavesHandle() const { return numWavesHandle; }
    D3DXHANDLE GetTimeHandle() const { return timeHandle; }

protected:
    // Fields after those of GerstnerWaterModel.
    D3DXHANDLE* waveHandles;    // numWaves records of WAVE_MEMBER_COUNT handles (array new)
    D3DXHANDLE numWavesHandle;  // "numWaves"
    D3DXHANDLE timeHandle;      // "time"
};

} // namespace Wavora

#endif
