#include "ShaderMacrosDX11.h"

#include <cstdio>

#include "Configuration.h"

namespace Wavora {

namespace {

const int kMaxMacros = 9;

int ReadCount(const char* key)
{
    int value = 25;
    Configuration::GetIntValue(key, value);
    return value;
}

bool ReadFlag(const char* key)
{
    bool value = false;
    Configuration::GetBoolValue(key, value);
    return value;
}

} // namespace

const D3D10_SHADER_MACRO* GetShaderMacrosDX11(ID3D11Device* device, bool hdr, bool breakingWaves)
{
    static D3D10_SHADER_MACRO macros[kMaxMacros + 1];
    static char kelvinWakes[32];
    static char circularWaves[32];
    static char propWashes[32];

    int n = 0;
    const D3D_FEATURE_LEVEL level = device->GetFeatureLevel();
    const char* levelMacro = "DX10LEVEL9";
    if (level >= D3D_FEATURE_LEVEL_11_0) {
        levelMacro = "DX11";
    } else if (level >= D3D_FEATURE_LEVEL_10_0) {
        levelMacro = "DX10";
    }
    macros[n].Name = levelMacro;
    macros[n++].Definition = "1";
    macros[n].Name = "PS30";
    macros[n++].Definition = "1";

    std::snprintf(kelvinWakes, sizeof(kelvinWakes), "%d", ReadCount("max-wake-waves-dx11"));
    std::snprintf(circularWaves, sizeof(circularWaves), "%d", ReadCount("max-circular-waves-dx11"));
    std::snprintf(propWashes, sizeof(propWashes), "%d", ReadCount("max-prop-wash-dx11"));
    macros[n].Name = "MAX_KELVIN_WAKES";
    macros[n++].Definition = kelvinWakes;
    macros[n].Name = "MAX_CIRCULAR_WAVES";
    macros[n++].Definition = circularWaves;
    macros[n].Name = "MAX_PROP_WASHES";
    macros[n++].Definition = propWashes;

    if (ReadFlag("wake-propeller-backwash")) {
        macros[n].Name = "PROPELLER_WASH";
        macros[n++].Definition = "1";
    }
    if (ReadFlag("wake-kelvin-wakes")) {
        macros[n].Name = "KELVIN_WAKES";
        macros[n++].Definition = "1";
    }
    if (hdr) {
        macros[n].Name = "HDR";
        macros[n++].Definition = "1";
    }
    if (breakingWaves) {
        macros[n].Name = "BREAKING_WAVES";
        macros[n++].Definition = "1";
    }
    macros[n].Name = nullptr;
    macros[n].Definition = nullptr;
    return macros;
}

} // namespace Wavora
