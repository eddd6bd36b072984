// The spray manager of the Direct3D 11 renderer (DIRECT3D11): the spray texture ("spray.bmp"), the
// particle effect ("particle.fx", compiled with its own short macro list) and one
// ParticleSystemDirectX11 of "fft-max-sprays" particles. The per-frame spray selection is the
// base class's Update; device loss and shader reloading do not apply.
//
// The particle effect's compilation and the texture loading are shared with the Direct3D 11 wake
// manager, which builds its spray the same way.
#ifndef WAVORA_SPRAY_MANAGER_DIRECTX11_H
#define WAVORA_SPRAY_MANAGER_DIRECTX11_H

#include <d3d11.h>
#include <d3dx11.h>
#include <d3dx11effect.h>

#include "FFTPluginInterface.h"
#include "SprayManager.h"

namespace Wavora {

class ParticleSystemDirectX11;

class SprayManagerDirectX11 : public SprayManager {
public:
    // The base constructor; no effect, no texture.
    explicit SprayManagerDirectX11(Environment* env);
    // Releases the spray texture and its view, deletes their record, releases the effect; then
    // the base deletes the particle system.
    ~SprayManagerDirectX11() override;

    // The base set-up, the spray texture, the particle effect (a missing or broken effect is
    // logged and leaves the spray undrawn, not an error) and the particle system. False for a
    // null grid, a failed base set-up, an environment without device or resource loader, or a
    // spray texture that cannot be loaded or created.
    bool Initialize(ProjectedGrid* grid) override;
    // The particle effect (an ID3DX11Effect; null when it was not built).
    ShaderHandle GetParticleShader() override;

    // The particle effect's macro list for the device: the feature-level macro ("DX11" from 11_0,
    // "DX10" from 10_0, else "DX10LEVEL9") and "PS30", each "1", ended by a pair of nulls. The list
    // lives in process-wide storage that every call rebuilds; a null device gets "DX10LEVEL9".
    static const D3D10_SHADER_MACRO* GetShaderMacros(ID3D11Device* device);
    // Loads, compiles ("fx_5_0", strict) and creates the particle effect from a resource file;
    // null on failure (logged, with the compiler's text when there is one). The caller owns the
    // effect.
    static ID3DX11Effect* CompileEffect(const char* fileName, Environment* env);
    // Creates a texture and its shader resource view from a resource image file into a new
    // record (plain new, zero-filled), stored in *record even when creation fails, so that the
    // caller releases what was made. Logs loadFailure when the file cannot be read and
    // createFailure when the texture or its view cannot be created; false in both cases.
    static bool LoadTexture(Environment* env, const char* fileName, D3D11TextureRecord** record,
                            const char* loadFailure, const char* createFailure);
    // Releases the record's texture and view and deletes the record; null is ignored.
    static void ReleaseTexture(D3D11TextureRecord*& record);

    D3D11TextureRecord* GetSprayTexture() const { return sprayTexture; }
    ID3DX11Effect* GetEffect() const { return effect; }
    ParticleSystemDirectX11* GetParticleSystemDirectX11() const;

    SprayManagerDirectX11(const SprayManagerDirectX11&) = delete;
    SprayManagerDirectX11& operator=(const SprayManagerDirectX11&) = delete;

private:
    // Fields after those of SprayManager.
    ID3DX11Effect* effect;              // owned; null when compilation failed
    D3D11TextureRecord* sprayTexture;   // owned record, texture and view
};

} // namespace Wavora

#endif
