// Loading and compiling one GLSL file of the resources folder: the one shader loader of the OpenGL
// grid, wake manager and spray manager, which differ only in the header strings put before the
// file's text and in how their failures are reported.
#ifndef WAVORA_GL_SHADER_LOADER_H
#define WAVORA_GL_SHADER_LOADER_H

#include <string>
#include <vector>

namespace Wavora {

class Environment;

// How a caller's shader failures are reported.
struct GLShaderReport {
    const char* errorSource; // CheckGLError's source name, for example "Source\\WakeManagerOpenGL"
    int errorLine;           // CheckGLError's line number
    // Logged before the info log of a shader that fails to compile; null: a failed compile is not
    // logged (a trial build).
    const char* compileError;
    // Prints "Error loaderShader = %d\n" to the standard output when creating or sourcing the
    // shader raises a GL error (the wake manager's report).
    bool printCreateErrors;
};

// Loads fileName as text through the environment's ResourceLoader and compiles it as a vertex or
// fragment shader, the header strings first. Returns the compiled shader object, or 0 (nothing is
// kept) without an environment, loader or file name, when the file does not load, when no shader
// object can be made, when the compile fails (compileError and the info log are logged, unless
// compileError is null) or when a GL error is pending afterwards (reported through CheckGLError).
unsigned int LoadGLShader(Environment* environment, const char* fileName, bool isVertex,
                          const std::vector<std::string>& header, const GLShaderReport& report);

} // namespace Wavora

#endif
