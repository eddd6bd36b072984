// Draining OpenGL's error queue around blocks of GL work (needs a current context to see errors).
#ifndef WAVORA_GL_ERROR_CHECK_H
#define WAVORA_GL_ERROR_CHECK_H

namespace Wavora {

// Reads errors until none is pending, discarding them.
void ClearGLErrors();

// Logs every pending error as two lines, "GL error in <sourceFile> line <line>:" and the error's
// description, and returns true only when no error was pending.
bool CheckGLError(const char* sourceFile, int line);

// Where the two functions above read errors from: glGetError unless replaced. A test may install a
// source of its own; null restores glGetError. Returns the previous source.
typedef unsigned int (*GLErrorSource)();
GLErrorSource SetGLErrorSource(GLErrorSource source);

} // namespace Wavora

#endif
