// The wake manager of the OpenGL renderers (OPENGL_2 and OPENGL_CORE_A/B/C).
//
// On top of the API-neutral WakeManager it:
// - builds the GLSL program that draws the wake spray particles ("particle.glsl",
//   "particle-frag.glsl", the user-functions file and the host's shader objects);
// - loads the spray texture ("spray.tga") and the wake interference texture
//   ("wake-interference-normal-height.tga"), both clamped (GL_CLAMP on OPENGL_2, GL_CLAMP_TO_EDGE
//   on the core renderers, where GL_CLAMP does not exist); the wake texture's border colour is a
//   level, flat surface, so that shaders may repeat it through their own coordinates;
// - creates "wake-max-sprays" spray particle systems and registers them with the Ocean's
//   ParticleSystemManager;
// - looks up the wake arrays' uniform locations in the projected grid's grid and patch programs
//   and uploads the render list into them every frame:
//     circularWaves[i].{amplitude, radius, k, halfWavelength, position}
//     wakes[i].{amplitude, position, shipPosition}
//     washes[i].{deltaPos, washWidth, propPosition, distFromSource, washLength}
//     doWakes (int), washLength (float), displacementTexture (the wake texture on unit 8)
//   The array lengths come from "max-circular-waves-opengl", "max-wake-waves-opengl" and
//   "max-prop-wash-opengl" (preset 25 each), the same keys that size the shaders' arrays.
//
// ReloadShaders rebuilds the particle program, hands it to the spray particle systems and looks the
// wake uniforms up again in the grid's relinked programs. Because the Ocean reloads the grid and
// then this manager, it also has the grid's water model and lighting model look their uniforms up
// again, so that every component uploads into the new programs.
//
// Every call needs the grid's GL context current on the calling thread.
#ifndef WAVORA_WAKE_MANAGER_OPENGL_H
#define WAVORA_WAKE_MANAGER_OPENGL_H

#include <string>

#include "WakeManager.h"
#include "WavoraTypes.h"

namespace Wavora {

class WakeManagerOpenGL : public WakeManager {
public:
    // Members of one element of each shader array, in the order of the location records.
    enum CircularWaveMember {
        CW_AMPLITUDE = 0,
        CW_RADIUS,
        CW_K,
        CW_HALF_WAVELENGTH,
        CW_POSITION,
        CIRCULAR_WAVE_MEMBER_COUNT
    };
    enum KelvinWakeMember { KW_AMPLITUDE = 0, KW_POSITION, KW_SHIP_POSITION, KELVIN_WAKE_MEMBER_COUNT };
    enum PropWashMember {
        PW_PROP_POSITION = 0,
        PW_WASH_WIDTH,
        PW_DELTA_POS,
        PW_DIST_FROM_SOURCE,
        PW_WASH_LENGTH,
        PROP_WASH_MEMBER_COUNT
    };

    // Texture unit of the wake interference texture ("displacementTexture").
    static constexpr int kWakeTextureUnit = 8;

    // The base constructor; every GL name 0, no location arrays, a copy of the host's shader list.
    WakeManagerOpenGL(double worldUnits, ParticleSystemManager* particleSystems,
                      const UserShaderList& userShaders);
    // Deletes the particle program and the two textures, frees the location arrays, then the
    // base part (which deletes the spray particle systems).
    ~WakeManagerOpenGL() override;

    // The base steps, the array lengths, the particle program, the two textures ("Couldn't load
    // spray texture", "Couldn't load wake displacement texture"), the spray particle systems and
    // the uniform locations. False when the particle program does not link, a texture is missing
    // or a GL error is pending at the end.
    bool Initialize(ProjectedGrid* grid, const Matrix3* basis, Environment* env) override;

    // Uploads the render list into the program the caller has bound: the grid program
    // (PrepShaders) or the patch program (PrepPatchShaders). Leaves unit 8 active when the wake
    // texture was bound. False for a null environment, before Initialize, or with a GL error
    // pending at the end.
    bool PrepShaders(Environment* env) override;
    bool PrepPatchShaders(Environment* env) override;

    // The particle program (as a shader handle; null when not built).
    ShaderHandle GetParticleShader() override;

    // Rebuilds the particle program with the host's new list, then refreshes every user of the
    // grid's programs (see above). False when the particle program does not link.
    bool ReloadShaders(const UserShaderList& shaders) override;

    // ---------------------------------------------------------------------------------------
    // Building blocks, public for the tests.

    // The header of the particle shaders: the version line for the renderer, OPENGL32 on the core
    // renderers, POINT_SPRITES when the particle systems draw point sprites.
    static std::string BuildParticleShaderHeader(Renderer renderer, bool pointSprites);
    // Whether the particle systems draw point sprites ("spray-force-point-sprites", or a point
    // size limit above 256).
    static bool UsePointSprites();

    // Compiles one resource file with the particle header; 0 when the file is missing or does not
    // compile (the compiler log goes to the debug output).
    unsigned int LoadShader(const char* fileName, bool isVertex, Environment* env);
    // Writes "GLSL error detected in wake manager!" and the info log of a shader or program.
    void LogShaderErrors(unsigned int object);
    // Compiles the particle shaders and links the particle program. A shader that is missing or
    // does not compile leaves the program unbuilt (true); a failed link returns false.
    bool LoadShaders();
    // Deletes the particle shaders and program.
    void DeleteShaders();
    // Looks the wake uniforms up in the grid's current programs.
    void ResolveLocations();

    // ---------------------------------------------------------------------------------------
    // State, for the tests.

    // Location of a member of element i in the grid program (patch = false) or the patch program;
    // -1 when absent or out of range.
    int GetCircularWaveLocation(int i, int member, bool patch) const;
    int GetKelvinWakeLocation(int i, int member, bool patch) const;
    int GetPropWashLocation(int i, int member, bool patch) const;
    int GetDoWakesLocation(bool patch) const { return patch ? patchDoWakesLocation : doWakesLocation; }
    int GetWashLengthLocation(bool patch) const
    {
        return patch ? patchWashLengthLocation : washLengthLocation;
    }
    int GetDisplacementTextureLocation(bool patch) const
    {
        return patch ? patchDisplacementTextureLocation : displacementTextureLocation;
    }
    unsigned int GetProgram() const { return program; }
    unsigned int GetVertexShader() const { return vertexShader; }
    unsigned int GetFragmentShader() const { return fragmentShader; }
    unsigned int GetUserFunctionsShader() const { return userFunctionsShader; }
    unsigned int GetSprayTexture() const { return sprayTexture; }
    unsigned int GetWakeTexture() const { return wakeTexture; }
    const UserShaderList& GetUserShaders() const { return userShaders; }

    WakeManagerOpenGL(const WakeManagerOpenGL&) = delete;
    WakeManagerOpenGL& operator=(const WakeManagerOpenGL&) = delete;

protected:
    // Fields after those of WakeManager.
    unsigned int vertexShader;
    unsigned int fragmentShader;
    unsigned int userFunctionsShader;
    unsigned int program;
    int* circularWaveLocations;       // maxCircularWaves x 5, grid program
    int* patchCircularWaveLocations;  // the same in the patch program
    int* kelvinWakeLocations;         // maxKelvinWakes x 3
    int* patchKelvinWakeLocations;
    int* propWashLocations;           // maxPropWashes x 5
    int* patchPropWashLocations;
    int doWakesLocation;
    int washLengthLocation;
    int displacementTextureLocation;
    int patchDoWakesLocation;
    int patchWashLengthLocation;
    int patchDisplacementTextureLocation;
    unsigned int sprayTexture;
    unsigned int wakeTexture;
    UserShaderList userShaders;

private:
    // The shared body of both uploads.
    bool Upload(Environment* env, bool patch, int checkLine);
    // Creates a texture from a TGA file with the wake manager's parameters; false when the file
    // cannot be read.
    bool LoadWakeTexture(unsigned int* texture, const char* fileName, Environment* env);
    // Creates and registers the spray particle systems (when the OpenGL particle system is part
    // of the library).
    void CreateSprayParticleSystems();
    // Hands the current particle program to the spray particle systems after a reload.
    void RefreshSprayParticleSystems();
    // Has the grid's water model and lighting model look their uniforms up again.
    bool RefreshGridComponents();
    void FreeLocationArrays();
};

} // namespace Wavora

#endif
