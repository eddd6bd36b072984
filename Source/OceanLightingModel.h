// The shading parameters the ocean's surface shaders share: the refraction colour of the water
// body, the specular exponent and the scale and blend of the foam texture. Every frame the API
// subclass hands them to the grid shader (or the patch shader) together with the Environment's
// lights, environment cube map and planar reflection map, and binds the foam, noise and wash
// textures. The base class reads, checks and keeps the settings; GetShaderValues gathers every
// value of an upload so that a subclass only pushes it.
#ifndef WAVORA_OCEAN_LIGHTING_MODEL_H
#define WAVORA_OCEAN_LIGHTING_MODEL_H

#include "MemObject.h"
#include "Vector3.h"
#include "WaterModel.h"
#include "WavoraTypes.h"

namespace Wavora {

class Environment;

// The values of one lighting upload (shader parameter names in quotes).
struct LightingShaderValues {
    Vector3 lightDirection;  // "L": unit vector towards the light
    Vector3 lightColor;      // "lightColor"
    Vector3 ambientColor;    // "ambientColor"
    Vector3 refractColor;    // "refractColor"
    float shininess;         // "shininess"
    float foamScale;         // "foamScale" (already divided by the world-units scale)
    float foamBlend;         // "foamBlend"
    bool hasEnvMap;          // "hasEnvMap": the Environment has a cube map; only then is
    TextureHandle envMap;    // "cubeMap" bound to it
    bool hasPlanarReflectionMap;        // "hasPlanarReflectionMap"
    TextureHandle planarReflectionMap;  // "planarReflectionMap": the map, or no texture (null)
    float planarReflectionDisplacementScale; // "planarReflectionDisplacementScale"
};

class OceanLightingModel : public MemObject {
public:
    // Stores the environment; no shaders, refractColor (0, 0, 0), shininess 5.
    explicit OceanLightingModel(Environment* env);

    // Virtual operations, in this order.
    virtual ~OceanLightingModel();
    // Stores both shader handles, reads the refraction colour ("refract-color-red", "-green",
    // "-blue"; presets 0, 0.2, 0.3) and returns LoadSettings. A negative component logs "Negative
    // refraction color value specified." and returns false with refractColor unchanged. API
    // subclasses resolve their parameters and load their textures first and call this last.
    virtual bool Initialize(ShaderHandle shader, ShaderHandle patchShader);
    // Upload to the grid shader; every API subclass implements it.
    virtual bool PrepShaders() = 0;
    // Upload to the patch shader; false in the base.
    virtual bool PrepPatchShaders();

    // Re-reads the shininess ("shininess-directx", preset 80, for the Direct3D renderers;
    // "shininess-opengl", preset 5, otherwise), "foam-scale" (preset 16, divided by the world-units
    // scale) and "foam-blend" (preset 0.5). The first negative value is logged ("Negative
    // shininess specified.", "Negative foam-scale specified.", "Negative foam-blend specified.")
    // and stops the reading with false; the settings after it keep their previous values. Zero is
    // accepted.
    bool LoadSettings();

    // The steps every PrepShaders and PrepPatchShaders share: false without an Environment;
    // otherwise runs LoadSettings (its result does not stop the upload: a negative value is logged
    // and uploaded as it is) and fills out with every value to upload.
    bool GetShaderValues(LightingShaderValues& out);

    Environment* GetEnvironment() const { return environment; }
    ShaderHandle GetShader() const { return shader; }
    ShaderHandle GetPatchShader() const { return patchShader; }
    const Vector3& GetRefractColor() const { return refractColor; }
    double GetShininess() const { return shininess; }
    float GetFoamScale() const { return foamScale; }
    float GetFoamBlend() const { return foamBlend; }

    OceanLightingModel(const OceanLightingModel&) = delete;
    OceanLightingModel& operator=(const OceanLightingModel&) = delete;

protected:
    // Fields, in this order.
    Environment* environment; // not owned
    ShaderHandle shader;      // the grid shader's API handle; not owned
    ShaderHandle patchShader; // the patch shader's API handle; not owned, null for Gerstner
    Vector3 refractColor;     // red, green, blue of light refracted out of the water body
    double shininess;         // specular exponent
    float foamScale;          // foam texture scale, already divided by the world-units scale
    float foamBlend;          // foam blend factor
};

} // namespace Wavora

#endif
