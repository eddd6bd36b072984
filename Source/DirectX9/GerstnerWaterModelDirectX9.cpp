#include "GerstnerWaterModelDirectX9.h"

#include <new>

#include "DebugMessage.h"

namespace Wavora {

namespace {

// The members in the order they are looked up, with their names in the effect.
struct MemberName {
    int member;
    const char* name;
};
const MemberName kLookupOrder[GerstnerWaterModelDirectX9::WAVE_MEMBER_COUNT] = {
    {GerstnerWaterModelDirectX9::WAVE_FREQUENCY, "frequency"},
    {GerstnerWaterModelDirectX9::WAVE_PHASE_SPEED, "phaseSpeed"},
    {GerstnerWaterModelDirectX9::WAVE_AMPLITUDE, "amplitude"},
    {GerstnerWaterModelDirectX9::WAVE_DIRECTION, "direction"},
    {GerstnerWaterModelDirectX9::WAVE_STEEPNESS, "steepness"}};

} // namespace

GerstnerWaterModelDirectX9::GerstnerWaterModelDirectX9(Environment* env)
    : GerstnerWaterModel(env), waveHandles(nullptr), numWavesHandle(nullptr), timeHandle(nullptr)
{
}

GerstnerWaterModelDirectX9::~GerstnerWaterModelDirectX9()
{
    delete[] waveHandles;
}

D3DXHANDLE GerstnerWaterModelDirectX9::GetWaveHandle(int wave, int member) const
{
    if (!waveHandles || wave < 0 || wave >= numWaves || member < 0 || member >= WAVE_MEMBER_COUNT) {
        return nullptr;
    }
    return waveHandles[wave * WAVE_MEMBER_COUNT + member];
}

bool GerstnerWaterModelDirectX9::Initialize(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle,
                                            bool enableHeightReads, bool noGPGPU)
{
    if (!shaderHandle) return false;
    shader = shaderHandle;
    ID3DXEffect* effect = static_cast<ID3DXEffect*>(shaderHandle);

    if (!GerstnerWaterModel::Initialize(shaderHandle, patchShaderHandle, enableHeightReads, noGPGPU)) {
        return false;
    }

    // A repeated initialisation starts from a new table.
    delete[] waveHandles;
    waveHandles = nullptr;
    numWavesHandle = nullptr;
    timeHandle = nullptr;
    if (numWaves <= 0) return false;
    waveHandles = new (std::nothrow) D3DXHANDLE[static_cast<std::size_t>(numWaves) * WAVE_MEMBER_COUNT]();
    if (!waveHandles) return false;

    D3DXHANDLE wavesHandle = effect->GetParameterByName(nullptr, "waves");
    if (!wavesHandle) {
        DebugMessage("waves array not found in DX9 Gerstner shader.");
        return false;
    }

    for (int i = 0; i < numWaves; ++i) {
        D3DXHANDLE element = effect->GetParameterElement(wavesHandle, static_cast<UINT>(i));
        if (!element) {
            DebugMessage("Missing wave array element in DX9 water model shader. Did you change the "
                         "number of waves in the config but not update MAX_WAVES in the .fx files?");
            return false;
        }
        D3DXHANDLE* record = waveHandles + i * WAVE_MEMBER_COUNT;
        bool complete = true;
        for (const MemberName& m : kLookupOrder) {
            record[m.member] = effect->GetParameterByName(element, m.name);
            if (!record[m.member]) complete = false;
        }
        if (!complete) {
            DebugMessage("Missing one or more wave parameters in the DX9 Gerstner water model shader.");
            return false;
        }
    }

    numWavesHandle = effect->GetParameterByName(nullptr, "numWaves");
    if (!numWavesHandle) {
        DebugMessage("Missing the numWavesLoc parameter in the DX9 Gerstener shader");
        return false;
    }

    timeHandle = effect->GetParameterByName(nullptr, "time");
    if (!timeHandle) {
        DebugMessage("Missing the time parameter in the DX9 Gerstner shader");
        return false;
    }
    return true;
}

bool GerstnerWaterModelDirectX9::PrepShaders(double frameTime)
{
    if (!GerstnerWaterModel::PrepShaders(frameTime)) return false;

    ID3DXEffect* effect = static_cast<ID3DXEffect*>(shader);
    if (!effect || !timeHandle || !numWavesHandle || !waveHandles) return false;

    HRESULT hr = effect->SetFloat(timeHandle, static_cast<float>(frameTime));
    hr |= effect->SetInt(numWavesHandle, numWaves);
    for (int i = 0; i < numWaves; ++i) {
        const GerstnerWave& wave = waves[i];
        const D3DXHANDLE* record = waveHandles + i * WAVE_MEMBER_COUNT;
        hr |= effect->SetFloat(record[WAVE_FREQUENCY], wave.k);
        hr |= effect->SetFloat(record[WAVE_AMPLITUDE], wave.amplitude);
        hr |= effect->SetFloat(record[WAVE_STEEPNESS], wave.steepness);
        hr |= effect->SetFloat(record[WAVE_PHASE_SPEED], wave.omega);
        const D3DXVECTOR4 direction(wave.dirX, wave.dirY, 0.0f, 0.0f);
        hr |= effect->SetVector(record[WAVE_DIRECTION], &direction);
    }

    if (FAILED(hr)) {
        DebugMessage("Failed to set one or more wave parameters in the DX9 water model shader.");
        return false;
    }
    return true;
}

} // namespace Wavora
