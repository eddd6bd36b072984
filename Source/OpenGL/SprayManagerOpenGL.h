// The spray manager of the OpenGL renderers. It builds the particle GLSL program ("particle.glsl"
// and "particle-frag.glsl", plus the user-functions shader and the host's own shader objects),
// loads the spray texture "spray.tga" and creates one ParticleSystemOpenGL of "fft-max-sprays"
// particles. The per-frame spray selection is the base class's Update.
//
// Every GL call beyond OpenGL 1.1 goes through the library's own entry points (GLFunctions.h), and
// every call (construction excepted) needs the host's GL context current on the calling thread.
#ifndef WAVORA_SPRAY_MANAGER_OPENGL_H
#define WAVORA_SPRAY_MANAGER_OPENGL_H

#include <string>

#include "SprayManager.h"
#include "WavoraTypes.h"

namespace Wavora {

class ParticleSystemOpenGL;

class SprayManagerOpenGL : public SprayManager {
public:
    // userShaders: the host's shader objects (copied; linked into the particle program, never
    // deleted here). Every GL name starts at 0.
    SprayManagerOpenGL(Environment* env, const UserShaderList& userShaders);

    // Deletes the shaders, the program and the spray texture (the context must be current); the
    // base then deletes the particle system.
    ~SprayManagerOpenGL() override;

    // The base set-up, then the particle program, the spray texture and the particle system.
    // False for a null grid, a failed base set-up, a failed link ("Failed to link particle shader
    // program for OpenGL.") or a missing spray texture ("Couldn't load spray texture"). A shader
    // that does not compile leaves the manager initialised without a program: it emits, but its
    // particle system draws nothing.
    bool Initialize(ProjectedGrid* grid) override;

    // The particle program name as a shader handle (null when there is none).
    ShaderHandle GetParticleShader() override;

    // Deletes the shaders and the program, takes the host's new list of shader objects and builds
    // the program again; the particle system draws with the new program from then on. False when
    // the link fails.
    bool ReloadShaders(const UserShaderList& shaders) override;

    // ---------------------------------------------------------------------------------------
    // Building blocks, public for the tests.

    // The header compiled in front of every particle source: the GLSL version for the renderer
    // ("#version 120\n" for OPENGL_2, "#version 150\n#define OPENGL32\n" for the core renderers)
    // and "#define POINT_SPRITES\n" when the particle buffers hold point sprites.
    static std::string BuildShaderHeader(Renderer renderer, bool pointSprites);

    // Compiles one resource file with the header; the shader name, or 0 when the file is missing,
    // does not compile (the log goes to the debug output) or a GL error is pending.
    unsigned int LoadShader(const char* fileName, bool isVertex);
    // Writes "GLSL error detected in spray manager!\n" and the info log of a shader or program.
    void LogShaderErrors(unsigned int object);
    // Compiles the particle vertex and fragment shaders and the user-functions shader and links the
    // program. Without a vertex or fragment shader no program is made and the result is true;
    // false when the link fails.
    bool LoadShaders();
    // Detaches and deletes the shaders and deletes the program.
    void DeleteShaders();

    // State, for the tests.
    unsigned int GetProgram() const { return program; }
    unsigned int GetVertexShader() const { return vertexShader; }
    unsigned int GetFragmentShader() const { return fragmentShader; }
    unsigned int GetUserFunctionsShader() const { return userFunctionsShader; }
    unsigned int GetSprayTexture() const { return sprayTexture; }
    const UserShaderList& GetUserShaders() const { return userShaders; }
    // The particle system as its OpenGL class (null before Initialize).
    ParticleSystemOpenGL* GetParticleSystemOpenGL() const;

    SprayManagerOpenGL(const SprayManagerOpenGL&) = delete;
    SprayManagerOpenGL& operator=(const SprayManagerOpenGL&) = delete;

private:
    // Loads "spray.tga" into sprayTexture; false (logged) when it cannot be read.
    bool LoadSprayTexture();

    // Fields, in this order.
    unsigned int vertexShader;         // from the last LoadShaders, 0 = none
    unsigned int fragmentShader;
    unsigned int userFunctionsShader;
    unsigned int sprayTexture;         // owned, 0 = none
    unsigned int attachedShaders[3];   // the shaders of the current program (DeleteShaders)
    unsigned int program;              // owned, 0 = none
    UserShaderList userShaders;        // the host's shader objects
};

} // namespace Wavora

#endif
