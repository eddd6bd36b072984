// The lighting model of the Direct3D 11 renderer (DIRECT3D11).
//
// It finds the fifteen lighting variables in the grid effect and in the patch effect, creates the
// three lighting textures from BMP files and, every frame, sets the variables:
//
//   "L", "lightColor", "ambientColor", "refractColor"   float4 (x, y, z, 1)
//   "shininess", "foamScale", "foamBlend", "planarReflectionDisplacementScale"   float
//   "hasEnvMap", "hasPlanarReflectionMap"   bool
//   "cubeMap"              the environment cube map (set only when there is one)
//   "planarReflectionMap"  the planar reflection map, or none
//   "foamTex"   "foam.bmp"        "noiseTex"   "perlin.bmp"        "washTex"   "wash-half.bmp"
//
// "washTex" is optional; an effect without it is drawn without the wash texture. The environment's
// cube map and planar reflection map are ID3D11ShaderResourceView pointers. Each texture is kept in
// a D3D11TextureRecord (texture and view only) that the object owns.
//
// Every call runs on the thread that uses the device's immediate context.
#ifndef WAVORA_OCEAN_LIGHTING_MODEL_DIRECTX11_H
#define WAVORA_OCEAN_LIGHTING_MODEL_DIRECTX11_H

#include <d3d11.h>
#include <d3dx11effect.h>

#include "FFTPluginInterface.h"
#include "OceanLightingModel.h"

namespace Wavora {

class OceanLightingModelDirectX11 : public OceanLightingModel {
public:
    // The fifteen variables of one effect.
    struct EffectVariables {
        ID3DX11EffectVectorVariable* L;
        ID3DX11EffectVectorVariable* lightColor;
        ID3DX11EffectVectorVariable* ambientColor;
        ID3DX11EffectVectorVariable* refractColor;
        ID3DX11EffectShaderResourceVariable* cubeMap;
        ID3DX11EffectShaderResourceVariable* foamTex;
        ID3DX11EffectShaderResourceVariable* noiseTex;
        ID3DX11EffectShaderResourceVariable* planarReflectionMap;
        ID3DX11EffectShaderResourceVariable* washTex;
        ID3DX11EffectScalarVariable* shininess;
        ID3DX11EffectScalarVariable* foamScale;
        ID3DX11EffectScalarVariable* hasEnvMap;
        ID3DX11EffectScalarVariable* hasPlanarReflectionMap;
        ID3DX11EffectScalarVariable* planarReflectionDisplacementScale;
        ID3DX11EffectScalarVariable* foamBlend;
    };

    // Stores the environment; no textures.
    explicit OceanLightingModelDirectX11(Environment* env);
    // Releases the textures made so far (foam, noise, wash) and their views, then the base part.
    ~OceanLightingModelDirectX11() override;

    // shader / patchShader: the grid and patch effects (ID3DX11Effect*; the patch effect may be
    // null). Finds the variables, creates the foam, wash and noise textures ("Could not load
    // whitecaps texture.", "Could not load wash texture.", "Failed to load the DX11 noise
    // texture." when a file cannot be read; "Failed to create the DX11 foam texture.", "Failed to
    // create the DX11 wash texture.", "Failed to create DX11 noise texture." when it cannot be
    // made), then runs the base Initialize. False at the first failure.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader) override;

    // Sets the variables of the grid effect (PrepShaders) or the patch effect (PrepPatchShaders).
    // False without an environment or the effect, or when a set fails (logged).
    bool PrepShaders() override;
    bool PrepPatchShaders() override;

    // For tests.
    const D3D11TextureRecord* GetFoamTexture() const { return foamTexture; }
    const D3D11TextureRecord* GetNoiseTexture() const { return noiseTexture; }
    const D3D11TextureRecord* GetWashTexture() const { return washTexture; }
    const EffectVariables& GetGridVariables() const { return gridVariables; }
    const EffectVariables& GetPatchVariables() const { return patchVariables; }

protected:
    // Fields after those of OceanLightingModel.
    EffectVariables gridVariables;
    EffectVariables patchVariables;
    D3D11TextureRecord* foamTexture;  // null = none
    D3D11TextureRecord* noiseTexture;
    D3D11TextureRecord* washTexture;

private:
    // Looks the variables up; false (logged) when one of the fourteen required ones is null.
    static bool LookUp(ID3DX11Effect* effect, EffectVariables& vars);
    // Creates one texture from a file of the resources folder into a new record.
    bool LoadTexture(ID3D11Device* device, const char* fileName, D3D11TextureRecord*& record,
                     const char* loadFailure, const char* createFailure);
    bool Upload(ID3DX11Effect* effect, const EffectVariables& vars);
};

} // namespace Wavora

#endif
