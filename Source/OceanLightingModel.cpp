#include "OceanLightingModel.h"

#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"

namespace Wavora {

OceanLightingModel::OceanLightingModel(Environment* env)
    : environment(env), shader(nullptr), patchShader(nullptr), refractColor(0.0, 0.0, 0.0),
      shininess(5.0), foamScale(16.0f), foamBlend(0.5f)
{
}

OceanLightingModel::~OceanLightingModel() {}

bool OceanLightingModel::Initialize(ShaderHandle gridShader, ShaderHandle gridPatchShader)
{
    shader = gridShader;
    patchShader = gridPatchShader;

    double red = 0.0;
    double green = 0.2;
    double blue = 0.3;
    Configuration::GetDoubleValue("refract-color-red", red);
    Configuration::GetDoubleValue("refract-color-blue", blue);
    Configuration::GetDoubleValue("refract-color-green", green);

    if (red < 0.0 || green < 0.0 || blue < 0.0) {
        DebugMessage("Negative refraction color value specified.");
        return false;
    }
    refractColor = Vector3(red, green, blue);
    return LoadSettings();
}

bool OceanLightingModel::PrepPatchShaders()
{
    return false;
}

bool OceanLightingModel::LoadSettings()
{
    const bool direct3D = environment && IsDirect3DRenderer(environment->GetRenderer());
    if (direct3D) {
        shininess = 80.0;
        Configuration::GetDoubleValue("shininess-directx", shininess);
    } else {
        shininess = 5.0;
        Configuration::GetDoubleValue("shininess-opengl", shininess);
    }
    if (shininess < 0.0) {
        DebugMessage("Negative shininess specified.");
        return false;
    }

    // The preset is written afresh every time, so the world-units division never compounds.
    float scale = 16.0f;
    Configuration::GetFloatValue("foam-scale", scale);
    if (scale < 0.0f) {
        foamScale = scale;
        DebugMessage("Negative foam-scale specified.");
        return false;
    }
    const float worldUnits = environment ? static_cast<float>(environment->GetWorldUnits()) : 1.0f;
    foamScale = scale / worldUnits;

    foamBlend = 0.5f;
    Configuration::GetFloatValue("foam-blend", foamBlend);
    if (foamBlend < 0.0f) {
        DebugMessage("Negative foam-blend specified.");
        return false;
    }
    return true;
}

bool OceanLightingModel::GetShaderValues(LightingShaderValues& out)
{
    if (!environment) return false;

    // A negative setting is logged on every frame and uploaded as it is.
    LoadSettings();

    out.lightDirection = environment->GetLightDirection();
    out.lightColor = environment->GetLightColor();
    out.ambientColor = environment->GetAmbientColor();
    out.refractColor = refractColor;
    out.shininess = static_cast<float>(shininess);
    out.foamScale = foamScale;
    out.foamBlend = foamBlend;
    out.envMap = environment->GetEnvironmentMap();
    out.hasEnvMap = out.envMap != nullptr;
    out.planarReflectionMap = environment->GetPlanarReflectionMap();
    out.hasPlanarReflectionMap = out.planarReflectionMap != nullptr;
    out.planarReflectionDisplacementScale = environment->GetPlanarReflectionDisplacementScale();
    return true;
}

} // namespace Wavora
