#include "GerstnerWaterModelOpenGL.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "DebugMessage.h"
#include "GLErrorCheck.h"
#include "GLFunctions.h"

namespace Wavora {

namespace {

const char* const kSourceName = "Source\\GerstnerWaterModelOpenGL";
// The numbers CheckGLError reports after this file's name, one per checked step.
const int kCheckLookUps = 68; // the uniform look-ups (Initialize, ReloadShaders)
const int kCheckUploads = 96; // the wave uploads (PrepShaders)

const char* const kWaveMemberNames[GerstnerWaterModelOpenGL::WAVE_MEMBER_COUNT] = {
    "steepness", "amplitude", "frequency", "direction", "phaseSpeed"};

// The members in the order they are looked up.
const int kLookupOrder[GerstnerWaterModelOpenGL::WAVE_MEMBER_COUNT] = {
    GerstnerWaterModelOpenGL::WAVE_FREQUENCY, GerstnerWaterModelOpenGL::WAVE_PHASE_SPEED,
    GerstnerWaterModelOpenGL::WAVE_AMPLITUDE, GerstnerWaterModelOpenGL::WAVE_DIRECTION,
    GerstnerWaterModelOpenGL::WAVE_STEEPNESS};

GLuint ProgramName(ShaderHandle handle)
{
    return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(handle));
}

} // namespace

const char* GerstnerWaterModelOpenGL::GetWaveMemberName(int member)
{
    if (member < 0 || member >= WAVE_MEMBER_COUNT) return nullptr;
    return kWaveMemberNames[member];
}

GerstnerWaterModelOpenGL::GerstnerWaterModelOpenGL(Environment* env)
    : GerstnerWaterModel(env), waveLocations(nullptr), numWavesLocation(-1), timeLocation(-1)
{
}

GerstnerWaterModelOpenGL::~GerstnerWaterModelOpenGL()
{
    delete[] waveLocations;
}

unsigned int GerstnerWaterModelOpenGL::GetProgram() const
{
    return ProgramName(shader);
}

int GerstnerWaterModelOpenGL::GetWaveLocation(int wave, int member) const
{
    if (!waveLocations || wave < 0 || wave >= numWaves || member < 0 ||
        member >= WAVE_MEMBER_COUNT) {
        return -1;
    }
    return waveLocations[wave * WAVE_MEMBER_COUNT + member];
}

bool GerstnerWaterModelOpenGL::Initialize(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle,
                                          bool enableHeightReads, bool noGPGPU)
{
    shader = shaderHandle;
    if (ProgramName(shaderHandle) == 0) return false;

    if (!GerstnerWaterModel::Initialize(shaderHandle, patchShaderHandle, enableHeightReads,
                                        noGPGPU)) {
        return false;
    }

    ClearGLErrors();
    if (!ResolveLocations()) return false;
    return CheckGLError(kSourceName, kCheckLookUps);
}

bool GerstnerWaterModelOpenGL::ReloadShaders(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle)
{
    shader = shaderHandle;
    patchShader = patchShaderHandle;
    ClearGLErrors();
    if (!ResolveLocations()) return false;
    return CheckGLError(kSourceName, kCheckLookUps);
}

bool GerstnerWaterModelOpenGL::ResolveLocations()
{
    numWavesLocation = -1;
    timeLocation = -1;
    delete[] waveLocations;
    waveLocations = nullptr;
    if (numWaves <= 0) return false;

    waveLocations = new (std::nothrow) int[static_cast<std::size_t>(numWaves) * WAVE_MEMBER_COUNT];
    if (!waveLocations) return false;
    for (int i = 0; i < numWaves * WAVE_MEMBER_COUNT; ++i) waveLocations[i] = -1;

    // No program (a reload whose grid shaders failed): nothing to look up in.
    const GLuint program = ProgramName(shader);
    if (program == 0) return false;

    char name[256];
    for (int i = 0; i < numWaves; ++i) {
        int* record = waveLocations + i * WAVE_MEMBER_COUNT;
        for (int member : kLookupOrder) {
            std::snprintf(name, sizeof(name), "waves[%d].%s", i, kWaveMemberNames[member]);
            record[member] = glGetUniformLocation(program, name);
            if (record[member] == -1) {
                DebugMessage("One or more wave parameters not found in the OpenGL Gerstner "
                             "shader. Did you change the number of waves in the config file but "
                             "not update the MAX_WAVES definition in the .glsl files?");
                return false;
            }
        }
    }

    numWavesLocation = glGetUniformLocation(program, "numWaves");
    if (numWavesLocation == -1) {
        DebugMessage("numWavesLoc parameter not found in the Gerstner GL shader.");
        return false;
    }

    timeLocation = glGetUniformLocation(program, "time");
    if (timeLocation == -1) {
        DebugMessage("time parameter not found in the Gerstner GL shader.");
        return false;
    }
    return true;
}

bool GerstnerWaterModelOpenGL::PrepShaders(double frameTime)
{
    if (!GerstnerWaterModel::PrepShaders(frameTime)) return false;

    const GLuint program = ProgramName(shader);
    if (program == 0 || !waveLocations) return false;

    ClearGLErrors();
    glUseProgram(program);
    glUniform1f(timeLocation, static_cast<float>(frameTime));
    glUniform1i(numWavesLocation, numWaves);

    for (int i = 0; i < numWaves; ++i) {
        const GerstnerWave& wave = waves[i];
        const int* record = waveLocations + i * WAVE_MEMBER_COUNT;
        glUniform1f(record[WAVE_FREQUENCY], wave.k);
        glUniform1f(record[WAVE_AMPLITUDE], wave.amplitude);
        glUniform1f(record[WAVE_STEEPNESS], wave.steepness);
        glUniform1f(record[WAVE_PHASE_SPEED], wave.omega);
        glUniform2f(record[WAVE_DIRECTION], wave.dirX, wave.dirY);
    }

    return CheckGLError(kSourceName, kCheckUploads);
}

} // namespace Wavora
