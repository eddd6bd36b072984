// The Gerstner water model of the OpenGL renderers (OPENGL_2 and OPENGL_CORE_A/B/C).
//
// The grid program of the OpenGL projected grid evaluates the waves in its vertex shader; this
// class looks up the wave table's uniforms in that program once and uploads the table every frame:
//
//   "waves[i].frequency"  float  wave number k          "waves[i].phaseSpeed" float  omega
//   "waves[i].amplitude"  float  amplitude A            "waves[i].direction"  vec2   (dirX, dirY)
//   "waves[i].steepness"  float  steepness Q            "numWaves"            int    wave count
//   "time"                float  the frame time
//
// The shader files size their `waves` array with MAX_WAVES; every one of the first
// "num-gerstner-waves" elements must be active, or the initialisation fails. The patch program is
// not used: Gerstner oceans have none.
//
// Every call needs the grid's GL context current on the calling thread.
#ifndef WAVORA_GERSTNER_WATER_MODEL_OPENGL_H
#define WAVORA_GERSTNER_WATER_MODEL_OPENGL_H

#include "GerstnerWaterModel.h"

namespace Wavora {

class GerstnerWaterModelOpenGL : public GerstnerWaterModel {
public:
    // The five members of one "waves" element, in the order of a record of waveLocations.
    enum WaveMember {
        WAVE_STEEPNESS = 0,
        WAVE_AMPLITUDE,
        WAVE_FREQUENCY,
        WAVE_DIRECTION,
        WAVE_PHASE_SPEED,
        WAVE_MEMBER_COUNT
    };

    // The GLSL member name of a WaveMember ("steepness", ...); null outside the range.
    static const char* GetWaveMemberName(int member);

    explicit GerstnerWaterModelOpenGL(Environment* env);
    // Frees the location table, then the Gerstner part.
    ~GerstnerWaterModelOpenGL() override;

    // shader: the grid program (as a shader handle); patchShader is not used. A program of 0
    // returns false without a message. Builds the wave table (GerstnerWaterModel::Initialize),
    // then looks up the uniforms; a missing one is logged and fails the initialisation.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader, bool enableHeightReads,
                    bool noGPGPU) override;

    // Rescales the waves (GerstnerWaterModel::PrepShaders), binds the grid program and uploads
    // "time", "numWaves" and the table. False when the base refuses, there is no program or a GL
    // error is pending at the end.
    bool PrepShaders(double time) override;

    // After the grid relinked its programs: takes the (possibly new) program and looks every
    // uniform up again. False, with the same messages as Initialize, when one is missing.
    bool ReloadShaders(ShaderHandle shader, ShaderHandle patchShader);

    // The location of a member of wave i (-1 before Initialize or out of range).
    int GetWaveLocation(int wave, int member) const;
    int GetNumWavesLocation() const { return numWavesLocation; }
    int GetTimeLocation() const { return timeLocation; }
    // The grid program the uploads go to.
    unsigned int GetProgram() const;

protected:
    // Fields after those of GerstnerWaterModel.
    int* waveLocations;    // numWaves records of WAVE_MEMBER_COUNT locations (array new)
    int numWavesLocation;  // "numWaves"
    int timeLocation;      // "time"

private:
    // Looks up every location in the current program; false (logged) when one is missing.
    bool ResolveLocations();
};

} // namespace Wavora

#endif
