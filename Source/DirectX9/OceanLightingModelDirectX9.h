// The lighting model of the Direct3D 9 renderers (DIRECT3D9 and DIRECT3D9_DEFAULT_POOL).
//
// It takes the fifteen lighting parameters by name from the grid effect and from the patch effect
// (a parameter an effect lacks is skipped there), loads the foam, wash and noise textures from
// "foam.tga", "wash-half.tga" and "perlin.tga" and, every frame, sets the lights, the water
// colour, the shininess, the foam settings, the environment's cube map and planar reflection map
// and the three textures:
//
//   "L", "lightColor", "ambientColor", "refractColor"   float4 (x, y, z, 1)
//   "shininess", "foamScale", "foamBlend", "planarReflectionDisplacementScale"   float
//   "hasEnvMap", "hasPlanarReflectionMap"                bool
//   "cubeMap", "planarReflectionMap", "foamTex", "noiseTex", "washTex"   textures
//
// The textures are managed under DIRECT3D9 and survive a reset, so the model needs no lost-device
// handling. DIRECT3D9_DEFAULT_POOL makes them dynamic textures of the default pool; with that
// renderer the host rebuilds the whole ocean around a reset.
#ifndef WAVORA_OCEAN_LIGHTING_MODEL_DIRECTX9_H
#define WAVORA_OCEAN_LIGHTING_MODEL_DIRECTX9_H

#include <d3d9.h>
#include <d3dx9.h>

#include "OceanLightingModel.h"

namespace Wavora {

class OceanLightingModelDirectX9 : public OceanLightingModel {
public:
    // The parameters, in the order of a handle table.
    enum Parameter {
        P_L = 0,
        P_LIGHT_COLOR,
        P_AMBIENT_COLOR,
        P_REFRACT_COLOR,
        P_CUBE_MAP,
        P_PLANAR_REFLECTION_MAP,
        P_SHININESS,
        P_FOAM_TEX,
        P_FOAM_SCALE,
        P_NOISE_TEX,
        P_HAS_ENV_MAP,
        P_HAS_PLANAR_REFLECTION_MAP,
        P_PLANAR_REFLECTION_DISPLACEMENT_SCALE,
        P_FOAM_BLEND,
        P_WASH_TEX,
        PARAMETER_COUNT
    };

    // The effect name of a parameter ("L", ...); null outside the range.
    static const char* GetParameterName(int parameter);

    // Sets the base fields; no textures, no handles.
    explicit OceanLightingModelDirectX9(Environment* env);
    // Releases the three textures, then the base part.
    ~OceanLightingModelDirectX9() override;

    // shader / patchShader: the grid and patch effects (ID3DXEffect; the patch effect may be
    // null). False without a grid effect, without a device or resource loader (no message), when
    // a texture cannot be loaded or created (logged), or when the base refuses its settings.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader) override;
    // Sets the parameters on the grid effect (PrepShaders) or the patch effect (PrepPatchShaders).
    bool PrepShaders() override;
    bool PrepPatchShaders() override;

    D3DXHANDLE GetGridHandle(int parameter) const;
    D3DXHANDLE GetPatchHandle(int parameter) const;
    IDirect3DTexture9* GetFoamTexture() const { return foamTexture; }
    IDirect3DTexture9* GetNoiseTexture() const { return noiseTexture; }
    IDirect3DTexture9* GetWashTexture() const { return washTexture; }

protected:
    // Fields after those of OceanLightingModel.
    D3DXHANDLE gridHandles[PARAMETER_COUNT];
    IDirect3DTexture9* foamTexture;   // owned, one reference
    IDirect3DTexture9* noiseTexture;  // owned, one reference
    IDirect3DTexture9* washTexture;   // owned, one reference
    D3DXHANDLE patchHandles[PARAMETER_COUNT];

private:
    static void TakeHandles(ID3DXEffect* effect, D3DXHANDLE* handles);
    // Loads and creates foam, wash and noise in this order; false (logged) at the first failure.
    bool LoadTextures();
    bool Prep(ID3DXEffect* effect, const D3DXHANDLE* handles);
};

} // namespace Wavora

#endif
