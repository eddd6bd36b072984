// The wake manager of the Direct3D 11 renderer (DIRECT3D11).
//
// On top of the API-neutral WakeManager it:
// - resolves the wake arrays as effect variables in the projected grid's effect and patch effect:
//     circularWaves[i].{amplitude, k, halfWavelength, radius, position}
//     wakes[i].{amplitude, position, shipPosition}
//     washes[i].{washWidth, distFromSource, washLength, deltaPos, propPosition}
//     doWakes, washLength, displacementTexture (the wake interference texture)
//   with the array lengths of "max-circular-waves-dx11", "max-wake-waves-dx11" and
//   "max-prop-wash-dx11" (preset 25 each), the keys that size the grid effect's arrays;
// - loads the spray texture ("spray.bmp") and the wake interference texture
//   ("wake-interference-normal-height.png");
// - compiles the wake spray particle effect ("particle.fx") as the spray manager does;
// - creates "wake-max-sprays" ParticleSystemDirectX11 spray systems and registers them with the
//   Ocean's ParticleSystemManager.
// Every frame the grid has it upload the render list (PrepShaders, PrepPatchShaders). Device loss
// does not apply and ReloadShaders keeps everything as it is.
#ifndef WAVORA_WAKE_MANAGER_DIRECTX11_H
#define WAVORA_WAKE_MANAGER_DIRECTX11_H

#include <d3d11.h>
#include <d3dx11.h>
#include <d3dx11effect.h>

#include "FFTPluginInterface.h"
#include "WakeManager.h"

namespace Wavora {

class WakeManagerDirectX11 : public WakeManager {
public:
    // Members of one element of each effect array, in the order of the variable records.
    enum CircularWaveMember {
        CW_AMPLITUDE = 0,
        CW_K,
        CW_HALF_WAVELENGTH,
        CW_RADIUS,
        CW_POSITION,
        CIRCULAR_WAVE_MEMBER_COUNT
    };
    enum KelvinWakeMember { KW_AMPLITUDE = 0, KW_POSITION, KW_SHIP_POSITION, KELVIN_WAKE_MEMBER_COUNT };
    enum PropWashMember {
        PW_WASH_WIDTH = 0,
        PW_DIST_FROM_SOURCE,
        PW_WASH_LENGTH,
        PW_DELTA_POS,
        PW_PROP_POSITION,
        PROP_WASH_MEMBER_COUNT
    };

    // The base constructor; no effect, textures or variables.
    WakeManagerDirectX11(double worldUnits, ParticleSystemManager* particleSystems);
    // Releases the textures, their views and records, the particle effect and the variable
    // arrays; then the base deletes the spray particle systems.
    ~WakeManagerDirectX11() override;

    // The base steps, the array lengths, the variables of the grid effect and of the patch effect
    // (false, logged, when "doWakes", "circularWaves", "wakes" or one of their elements is missing;
    // false without a message when "washes" is), the two textures (false, logged, when either
    // cannot be loaded or created), the particle effect (a broken one is logged and leaves the
    // spray undrawn) and the spray particle systems.
    bool Initialize(ProjectedGrid* grid, const Matrix3* basis, Environment* env) override;
    // Uploads the render list into the grid effect (PrepShaders) or the patch effect. False for a
    // null environment, a missing effect or before Initialize.
    bool PrepShaders(Environment* env) override;
    bool PrepPatchShaders(Environment* env) override;
    // The particle effect (an ID3DX11Effect; null when it was not built).
    ShaderHandle GetParticleShader() override;

    // The particle effect's macros and compilation, shared with the spray manager.
    static const D3D10_SHADER_MACRO* GetShaderMacros(ID3D11Device* device);
    static ID3DX11Effect* CompileEffect(const char* fileName, Environment* env);

    D3D11TextureRecord* GetSprayTexture() const { return sprayTexture; }
    D3D11TextureRecord* GetWakeTexture() const { return wakeTexture; }
    ID3DX11Effect* GetEffect() const { return effect; }

    WakeManagerDirectX11(const WakeManagerDirectX11&) = delete;
    WakeManagerDirectX11& operator=(const WakeManagerDirectX11&) = delete;

private:
    // The variables of one effect.
    struct EffectVariables {
        ID3DX11EffectVariable** circularWaves; // maxCircularWaves x 5
        ID3DX11EffectVariable** kelvinWakes;   // maxKelvinWakes x 3
        ID3DX11EffectVariable** propWashes;    // maxPropWashes x 5
        ID3DX11EffectScalarVariable* doWakes;
        ID3DX11EffectScalarVariable* washLength;
        ID3DX11EffectShaderResourceVariable* displacementTexture;
    };

    bool AllocateVariables(EffectVariables& vars);
    static void FreeVariables(EffectVariables& vars);
    bool ResolveVariables(ID3DX11Effect* effect, EffectVariables& vars);
    bool Upload(Environment* env, ID3DX11Effect* target, EffectVariables& vars);
    void ReleaseResources();

    // Fields after those of WakeManager.
    ID3DX11Effect* effect;              // owned; the wake spray particle effect
    D3D11TextureRecord* sprayTexture;   // owned record, texture and view ("spray.bmp")
    D3D11TextureRecord* wakeTexture;    // owned record, texture and view
    EffectVariables gridVariables;
    EffectVariables patchVariables;
};

} // namespace Wavora

#endif
