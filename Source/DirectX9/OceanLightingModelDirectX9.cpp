#include "OceanLightingModelDirectX9.h"

#include "DebugMessage.h"
#include "Environment.h"
#include "ResourceLoader.h"

namespace Wavora {

namespace {

const char* const kParameterNames[OceanLightingModelDirectX9::PARAMETER_COUNT] = {
    "L",         "lightColor", "ambientColor", "refractColor",
    "cubeMap",   "planarReflectionMap", "shininess", "foamTex",
    "foamScale", "noiseTex",   "hasEnvMap",    "hasPlanarReflectionMap",
    "planarReflectionDisplacementScale", "foamBlend", "washTex"};

// The order of the lookups.
const int kLookupOrder[OceanLightingModelDirectX9::PARAMETER_COUNT] = {
    OceanLightingModelDirectX9::P_L,
    OceanLightingModelDirectX9::P_LIGHT_COLOR,
    OceanLightingModelDirectX9::P_AMBIENT_COLOR,
    OceanLightingModelDirectX9::P_REFRACT_COLOR,
    OceanLightingModelDirectX9::P_CUBE_MAP,
    OceanLightingModelDirectX9::P_SHININESS,
    OceanLightingModelDirectX9::P_FOAM_TEX,
    OceanLightingModelDirectX9::P_FOAM_SCALE,
    OceanLightingModelDirectX9::P_FOAM_BLEND,
    OceanLightingModelDirectX9::P_NOISE_TEX,
    OceanLightingModelDirectX9::P_HAS_ENV_MAP,
    OceanLightingModelDirectX9::P_HAS_PLANAR_REFLECTION_MAP,
    OceanLightingModelDirectX9::P_PLANAR_REFLECTION_MAP,
    OceanLightingModelDirectX9::P_PLANAR_REFLECTION_DISPLACEMENT_SCALE,
    OceanLightingModelDirectX9::P_WASH_TEX};

// One lighting texture: its file and the messages of its two failures.
struct TextureFile {
    const char* file;
    const char* loadFailure;
    const char* createFailure;
};

D3DXVECTOR4 ToVector(const Vector3& v)
{
    return D3DXVECTOR4(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), 1.0f);
}

} // namespace

const char* OceanLightingModelDirectX9::GetParameterName(int parameter)
{
    if (parameter < 0 || parameter >= PARAMETER_COUNT) return nullptr;
    return kParameterNames[parameter];
}

OceanLightingModelDirectX9::OceanLightingModelDirectX9(Environment* env)
    : OceanLightingModel(env), foamTexture(nullptr), noiseTexture(nullptr), washTexture(nullptr)
{
    for (int i = 0; i < PARAMETER_COUNT; ++i) {
        gridHandles[i] = nullptr;
        patchHandles[i] = nullptr;
    }
}

OceanLightingModelDirectX9::~OceanLightingModelDirectX9()
{
    if (foamTexture) foamTexture->Release();
    if (noiseTexture) noiseTexture->Release();
    if (washTexture) washTexture->Release();
}

D3DXHANDLE OceanLightingModelDirectX9::GetGridHandle(int parameter) const
{
    if (parameter < 0 || parameter >= PARAMETER_COUNT) return nullptr;
    return gridHandles[parameter];
}

D3DXHANDLE OceanLightingModelDirectX9::GetPatchHandle(int parameter) const
{
    if (parameter < 0 || parameter >= PARAMETER_COUNT) return nullptr;
    return patchHandles[parameter];
}

void OceanLightingModelDirectX9::TakeHandles(ID3DXEffect* effect, D3DXHANDLE* handles)
{
    for (int i = 0; i < PARAMETER_COUNT; ++i) handles[i] = nullptr;
    if (!effect) return;
    for (int parameter : kLookupOrder) {
        handles[parameter] = effect->GetParameterByName(nullptr, kParameterNames[parameter]);
    }
}

bool OceanLightingModelDirectX9::Initialize(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle)
{
    ID3DXEffect* gridEffect = static_cast<ID3DXEffect*>(shaderHandle);
    if (!gridEffect) return false;
    TakeHandles(gridEffect, gridHandles);
    TakeHandles(static_cast<ID3DXEffect*>(patchShaderHandle), patchHandles);

    if (!environment || !environment->GetDevice() || !environment->GetResourceLoader()) return false;
    if (!LoadTextures()) return false;

    return OceanLightingModel::Initialize(shaderHandle, patchShaderHandle);
}

bool OceanLightingModelDirectX9::LoadTextures()
{
    IDirect3DDevice9* device = static_cast<IDirect3DDevice9*>(environment->GetDevice());
    ResourceLoader* loader = environment->GetResourceLoader();
    const bool defaultPool = environment->GetRenderer() == DIRECT3D9_DEFAULT_POOL;

    const TextureFile files[3] = {
        {"foam.tga", "Failed to load the DX9 whitecaps texture.", "Failed to create the DX9 foam texture."},
        {"wash-half.tga", "Failed to load the DX9 wash texture.", "Failed to create the DX9 wash texture."},
        {"perlin.tga", "Failed to load the DX9 noise texture.", "Failed to create the DX9 noise texture."}};
    IDirect3DTexture9** targets[3] = {&foamTexture, &washTexture, &noiseTexture};

    for (int i = 0; i < 3; ++i) {
        // A repeated initialisation replaces what an earlier one made.
        if (*targets[i]) {
            (*targets[i])->Release();
            *targets[i] = nullptr;
        }
        char* data = nullptr;
        unsigned int length = 0;
        if (!loader->LoadResource(files[i].file, data, length, false)) {
            DebugMessage(files[i].loadFailure);
            return false;
        }
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            device, data, length, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
            defaultPool ? D3DUSAGE_DYNAMIC : 0, D3DFMT_UNKNOWN, defaultPool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED,
            D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, targets[i]);
        loader->FreeResource(data);
        if (FAILED(hr) || !*targets[i]) {
            *targets[i] = nullptr;
            DebugMessage(files[i].createFailure);
            return false;
        }
    }
    return true;
}

bool OceanLightingModelDirectX9::PrepShaders()
{
    return Prep(static_cast<ID3DXEffect*>(shader), gridHandles);
}

bool OceanLightingModelDirectX9::PrepPatchShaders()
{
    return Prep(static_cast<ID3DXEffect*>(patchShader), patchHandles);
}

bool OceanLightingModelDirectX9::Prep(ID3DXEffect* effect, const D3DXHANDLE* handles)
{
    LightingShaderValues values;
    if (!GetShaderValues(values)) return false;
    if (!effect) return false;

    HRESULT hr = S_OK;
    if (handles[P_L]) {
        const D3DXVECTOR4 v = ToVector(values.lightDirection);
        hr |= effect->SetVector(handles[P_L], &v);
    }
    if (handles[P_AMBIENT_COLOR]) {
        const D3DXVECTOR4 v = ToVector(values.ambientColor);
        hr |= effect->SetVector(handles[P_AMBIENT_COLOR], &v);
    }
    if (handles[P_REFRACT_COLOR]) {
        const D3DXVECTOR4 v = ToVector(values.refractColor);
        hr |= effect->SetVector(handles[P_REFRACT_COLOR], &v);
    }
    if (handles[P_LIGHT_COLOR]) {
        const D3DXVECTOR4 v = ToVector(values.lightColor);
        hr |= effect->SetVector(handles[P_LIGHT_COLOR], &v);
    }
    if (handles[P_SHININESS]) hr |= effect->SetFloat(handles[P_SHININESS], values.shininess);
    if (handles[P_FOAM_SCALE]) hr |= effect->SetFloat(handles[P_FOAM_SCALE], values.foamScale);
    if (handles[P_CUBE_MAP] && values.hasEnvMap) {
        hr |= effect->SetTexture(handles[P_CUBE_MAP], static_cast<IDirect3DCubeTexture9*>(values.envMap));
    }
    if (handles[P_HAS_ENV_MAP]) hr |= effect->SetBool(handles[P_HAS_ENV_MAP], values.hasEnvMap ? TRUE : FALSE);
    if (handles[P_PLANAR_REFLECTION_DISPLACEMENT_SCALE]) {
        hr |= effect->SetFloat(handles[P_PLANAR_REFLECTION_DISPLACEMENT_SCALE],
                               values.planarReflectionDisplacementScale);
    }
    if (handles[P_PLANAR_REFLECTION_MAP]) {
        hr |= effect->SetTexture(handles[P_PLANAR_REFLECTION_MAP],
                                 static_cast<IDirect3DTexture9*>(values.planarReflectionMap));
    }
    if (handles[P_HAS_PLANAR_REFLECTION_MAP]) {
        hr |= effect->SetBool(handles[P_HAS_PLANAR_REFLECTION_MAP], values.hasPlanarReflectionMap ? TRUE : FALSE);
    }
    if (handles[P_FOAM_TEX]) hr |= effect->SetTexture(handles[P_FOAM_TEX], foamTexture);
    if (handles[P_NOISE_TEX]) hr |= effect->SetTexture(handles[P_NOISE_TEX], noiseTexture);
    if (handles[P_FOAM_BLEND]) hr |= effect->SetFloat(handles[P_FOAM_BLEND], values.foamBlend);
    if (handles[P_WASH_TEX]) hr |= effect->SetTexture(handles[P_WASH_TEX], washTexture);

    if (FAILED(hr)) {
        DebugMessage("Failed to set one or more shader parameters for DX9 ocean lighting model.");
        return false;
    }
    return true;
}

} // namespace Wavora
