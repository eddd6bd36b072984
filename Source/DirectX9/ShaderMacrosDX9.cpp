#include "DirectX9/ShaderMacrosDX9.h"

#include <cstdio>

#include "Configuration.h"
#include "DebugMessage.h"

namespace Wavora {

namespace {

const int kMaxMacros = 10;

D3DXMACRO gMacros[kMaxMacros + 1];
char gKelvinWakeCount[32];
char gCircularWaveCount[32];
char gPropWashCount[32];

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

const D3DXMACRO* GetShaderMacrosDX9(IDirect3DDevice9* device, bool hdr, bool breakingWaves)
{
    if (!device) return nullptr;
    D3DCAPS9 caps;
    if (device->GetDeviceCaps(&caps) != D3D_OK) return nullptr;
    const bool vs30 = caps.VertexShaderVersion >= D3DVS_VERSION(3, 0);
    const bool ps30 = caps.PixelShaderVersion >= D3DPS_VERSION(3, 0);
    if (!vs30) {
        DebugMessage("Vertex Shader Model 3.0 is required and was not detected.");
        return nullptr;
    }

    std::snprintf(gKelvinWakeCount, sizeof(gKelvinWakeCount), "%d", ReadCount("max-wake-waves-dx9"));
    std::snprintf(gCircularWaveCount, sizeof(gCircularWaveCount), "%d", ReadCount("max-circular-waves-dx9"));
    std::snprintf(gPropWashCount, sizeof(gPropWashCount), "%d", ReadCount("max-prop-wash-dx9"));

    int n = 0;
    const auto add = [&n](const char* name, const char* definition) {
        gMacros[n].Name = name;
        gMacros[n].Definition = definition;
        ++n;
    };
    add("DX9", "1");
    if (ps30) add("PS30", "1");
    add("VS30", "1");
    if (ReadFlag("wake-propeller-backwash") && ps30) add("PROPELLER_WASH", "1");
    if (ReadFlag("wake-kelvin-wakes")) add("KELVIN_WAKES", "1");
    if (hdr) add("HDR", "1");
    if (breakingWaves && ps30) add("BREAKING_WAVES", "1");
    add("MAX_KELVIN_WAKES", gKelvinWakeCount);
    add("MAX_CIRCULAR_WAVES", gCircularWaveCount);
    add("MAX_PROP_WASHES", gPropWashCount);
    gMacros[n].Name = nullptr;
    gMacros[n].Definition = nullptr;
    return gMacros;
}

} // namespace Wavora
