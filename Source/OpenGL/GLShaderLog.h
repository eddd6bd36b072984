// Writing a GLSL shader's or program's info log to the debug output.
#ifndef WAVORA_GL_SHADER_LOG_H
#define WAVORA_GL_SHADER_LOG_H

namespace Wavora {

// Sends the info log of a shader or program object to DebugMessage, through the ARB shader-object
// calls where the context serves them and the core calls otherwise. Logs nothing for an empty
// log; leaves no GL error behind.
void LogGLInfoLog(unsigned int object);

} // namespace Wavora

#endif
