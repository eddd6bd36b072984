#include "GerstnerWaterModelDirectX11.h"

#include <new>

#include "DebugMessage.h"

namespace Wavora {

GerstnerWaterModelDirectX11::GerstnerWaterModelDirectX11(Environment* env)
    : GerstnerWaterModel(env),
      waveVariables(nullptr),
      numWavesVariable(nullptr),
      timeVariable(nullptr)
{
}

GerstnerWaterModelDirectX11::~GerstnerWaterModelDirectX11()
{
    delete[] waveVariables;
}

const GerstnerWaterModelDirectX11::WaveVariables*
GerstnerWaterModelDirectX11::GetWaveVariables(int wave) const
{
    if (!waveVariables || wave < 0 || wave >= numWaves) return nullptr;
    return &waveVariables[wave];
}

bool GerstnerWaterModelDirectX11::Initialize(ShaderHandle shaderHandle,
                                             ShaderHandle patchShaderHandle,
                                             bool enableHeightReads, bool noGPGPU)
{
    ID3DX11Effect* effect = static_cast<ID3DX11Effect*>(shaderHandle);
    if (!effect) return false;
    shader = shaderHandle;

    if (!GerstnerWaterModel::Initialize(shaderHandle, patchShaderHandle, enableHeightReads,
                                        noGPGPU)) {
        return false;
    }

    // A repeated initialisation looks everything up afresh.
    delete[] waveVariables;
    waveVariables = nullptr;
    numWavesVariable = nullptr;
    timeVariable = nullptr;
    if (numWaves <= 0) return false;
    WaveVariables* table = new (std::nothrow) WaveVariables[numWaves]();
    if (!table) return false;

    ID3DX11EffectVariable* wavesVariable = effect->GetVariableByName("waves");
    if (!wavesVariable || !wavesVariable->IsValid()) {
        delete[] table;
        DebugMessage("waves shader parameter not found in DX11 Gerstner water model.");
        return false;
    }

    for (int i = 0; i < numWaves; ++i) {
        ID3DX11EffectVariable* element = wavesVariable->GetElement(static_cast<UINT>(i));
        if (!element || !element->IsValid()) {
            delete[] table;
            DebugMessage("Missing wave array element in DX11 water model shader. Did you change "
                         "the number of waves in the config but not update MAX_WAVES in the .fx "
                         "files?");
            return false;
        }
        WaveVariables& w = table[i];
        ID3DX11EffectVariable* frequency = element->GetMemberByName("frequency");
        ID3DX11EffectVariable* phaseSpeed = element->GetMemberByName("phaseSpeed");
        ID3DX11EffectVariable* amplitude = element->GetMemberByName("amplitude");
        ID3DX11EffectVariable* steepness = element->GetMemberByName("steepness");
        ID3DX11EffectVariable* direction = element->GetMemberByName("direction");
        w.frequency = frequency ? frequency->AsScalar() : nullptr;
        w.phaseSpeed = phaseSpeed ? phaseSpeed->AsScalar() : nullptr;
        w.amplitude = amplitude ? amplitude->AsScalar() : nullptr;
        w.steepness = steepness ? steepness->AsScalar() : nullptr;
        w.direction = direction ? direction->AsVector() : nullptr;
        if (!w.frequency || !w.phaseSpeed || !w.amplitude || !w.steepness || !w.direction) {
            delete[] table;
            return false;
        }
        if (!w.frequency->IsValid() || !w.phaseSpeed->IsValid() || !w.amplitude->IsValid() ||
            !w.steepness->IsValid() || !w.direction->IsValid()) {
            delete[] table;
            DebugMessage("Missing shader parameter(s) for waves in DX11 water model shader.");
            return false;
        }
    }

    ID3DX11EffectVariable* numWavesByName = effect->GetVariableByName("numWaves");
    ID3DX11EffectScalarVariable* numWavesScalar =
        numWavesByName ? numWavesByName->AsScalar() : nullptr;
    if (!numWavesScalar || !numWavesScalar->IsValid()) {
        delete[] table;
        DebugMessage("Missing numWaves parameter in DX11 water model shader.");
        return false;
    }

    ID3DX11EffectVariable* timeByName = effect->GetVariableByName("time");
    ID3DX11EffectScalarVariable* timeScalar = timeByName ? timeByName->AsScalar() : nullptr;
    if (!timeScalar || !timeScalar->IsValid()) {
        delete[] table;
        DebugMessage("Missing time parameter in DX11 water model shader.");
        return false;
    }

    waveVariables = table;
    numWavesVariable = numWavesScalar;
    timeVariable = timeScalar;
    return true;
}

bool GerstnerWaterModelDirectX11::PrepShaders(double frameTime)
{
    if (!GerstnerWaterModel::PrepShaders(frameTime)) return false;
    if (!timeVariable || !numWavesVariable || !waveVariables) return false;

    timeVariable->SetFloat(static_cast<float>(frameTime));
    numWavesVariable->SetInt(numWaves);
    for (int i = 0; i < numWaves; ++i) {
        const GerstnerWave& wave = waves[i];
        const WaveVariables& w = waveVariables[i];
        if (w.frequency) w.frequency->SetFloat(wave.k);
        if (w.amplitude) w.amplitude->SetFloat(wave.amplitude);
        if (w.steepness) w.steepness->SetFloat(wave.steepness);
        if (w.phaseSpeed) w.phaseSpeed->SetFloat(wave.omega);
        if (w.direction) {
            const float direction[4] = {wave.dirX, wave.dirY, 0.0f, 0.0f};
            w.direction->SetFloatVector(direction);
        }
    }
    return true;
}

} // namespace Wavora
