#include "WaterModel.h"

#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"

namespace Wavora {

WaterModel::WaterModel(Environment* env)
    : choppiness(0.2f),
      depth(1000.0f),
      floorSlope(0.0f),
      floorSlopeDirection(0.0f),
      loopPeriod(0.0f),
      floorNormal(0.0, 1.0, 0.0),
      environment(env),
      shader(nullptr),
      patchShader(nullptr),
      maxAmplitude(0.0),
      waveDirection(0.0f)
{
    Configuration::GetFloatValue("fft-choppiness", choppiness);
    if (choppiness < 0.0f) DebugMessage("Negative fft-choppiness specified");

    Configuration::GetFloatValue("fft-depth", depth);
    if (environment) {
        depth /= static_cast<float>(environment->GetWorldUnits());
    } else {
        DebugMessage("Null environment passed into WaterModel constructor");
    }
}

WaterModel::~WaterModel() {}

bool WaterModel::Initialize(ShaderHandle gridShader, ShaderHandle gridPatchShader, bool, bool)
{
    shader = gridShader;
    patchShader = gridPatchShader;
    return true;
}

bool WaterModel::UpdateSimulation(double)
{
    return true;
}

bool WaterModel::PrepShaders(double)
{
    return true;
}

bool WaterModel::PrepPatchShaders(double)
{
    return true;
}

double WaterModel::GetMaxAmplitude()
{
    return maxAmplitude;
}

bool WaterModel::D3D9DeviceLost()
{
    return false;
}

bool WaterModel::D3D9DeviceReset()
{
    return false;
}

const char* WaterModel::GetFFTName()
{
    return "Not using FFT Water Model";
}

FFT* WaterModel::GetFFT()
{
    return nullptr;
}

float WaterModel::GetDepth(Vector3& normal)
{
    if (floorNormal.x * floorNormal.x + floorNormal.y * floorNormal.y +
            floorNormal.z * floorNormal.z > 0.0) {
        normal = floorNormal;
    } else if (environment) {
        normal = environment->GetUpVector();
    } else {
        // Without an environment there is no up vector to fall back on; keep the usual y-up
        // floor normal rather than reading through a null pointer.
        normal = Vector3(0.0, 1.0, 0.0);
    }
    return depth;
}

} // namespace Wavora
