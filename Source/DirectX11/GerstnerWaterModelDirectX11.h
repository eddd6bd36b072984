// The Gerstner water model of the Direct3D 11 renderer (DIRECT3D11).
//
// The grid effect of the Direct3D 11 projected grid evaluates the waves in its vertex shader; this
// class finds the wave table's variables in that effect once and sets them every frame:
//
//   "waves[i].frequency"  float   wave number k        "waves[i].phaseSpeed" float  omega
//   "waves[i].amplitude"  float   amplitude A          "waves[i].direction"  float2 (dirX, dirY)
//   "waves[i].steepness"  float   steepness Q          "numWaves"            int    wave count
//   "time"                float   the frame time
//
// The effect files size their `waves` array with MAX_WAVES; each of the first
// "num-gerstner-waves" elements must exist, or the initialisation fails. Gerstner oceans have no
// patch effect. The variables belong to the effect; nothing here holds a reference.
#ifndef WAVORA_GERSTNER_WATER_MODEL_DIRECTX11_H
#define WAVORA_GERSTNER_WATER_MODEL_DIRECTX11_H

#include <d3d11.h>
#include <d3dx11effect.h>

#include "GerstnerWaterModel.h"

namespace Wavora {

class GerstnerWaterModelDirectX11 : public GerstnerWaterModel {
public:
    // The five variables of one "waves" element.
    struct WaveVariables {
        ID3DX11EffectScalarVariable* steepness;
        ID3DX11EffectScalarVariable* amplitude;
        ID3DX11EffectScalarVariable* frequency;
        ID3DX11EffectScalarVariable* phaseSpeed;
        ID3DX11EffectVectorVariable* direction;
    };

    explicit GerstnerWaterModelDirectX11(Environment* env);
    // Frees the variable table, then the Gerstner part.
    ~GerstnerWaterModelDirectX11() override;

    // shader: the grid effect (an ID3DX11Effect*); patchShader is not used. A null effect returns
    // false without a message. Builds the wave table, then finds the variables; a missing one is
    // logged and fails the initialisation.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader, bool enableHeightReads,
                    bool noGPGPU) override;

    // Rescales the waves (GerstnerWaterModel::PrepShaders) and sets "time", "numWaves" and the
    // table. False when the base refuses or the variables were not found.
    bool PrepShaders(double time) override;

    // The variables of wave i (null before Initialize or out of range).
    const WaveVariables* GetWaveVariables(int wave) const;

protected:
    // Fields after those of GerstnerWaterModel.
    WaveVariables* waveVariables;                 // numWaves records (array new)
    ID3DX11EffectScalarVariable* numWavesVariable; // "numWaves"
    ID3DX11EffectScalarVariable* timeVariable;     // "time"
};

} // namespace Wavora

#endif
