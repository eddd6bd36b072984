#include "GLShaderLog.h"

#include "Allocator.h"
#include "DebugMessage.h"
#include "GLErrorCheck.h"
#include "GLFunctions.h"

namespace Wavora {

void LogGLInfoLog(unsigned int object)
{
    GLint length = 0;
    bool useARB = HasGLExtension("GL_ARB_shader_objects") && glGetObjectParameterivARB &&
                  glGetInfoLogARB;
    if (useARB) {
        glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
        // A profile that lists the extension without serving it leaves the length unset.
        if (length <= 0) useARB = false;
    }
    const bool isShader = !useARB && glIsShader && glIsShader(object);
    if (!useARB) {
        if (isShader) {
            glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        } else if (glGetProgramiv) {
            glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        }
    }
    ClearGLErrors();
    if (length <= 0) return;

    char* log = static_cast<char*>(
        GetCurrentAllocator()->Allocate(static_cast<unsigned int>(length) + 1));
    if (!log) return;
    log[0] = '\0';
    GLsizei written = 0;
    if (useARB) {
        glGetInfoLogARB(object, length, &written, log);
    } else if (isShader) {
        glGetShaderInfoLog(object, length, &written, log);
    } else {
        glGetProgramInfoLog(object, length, &written, log);
    }
    if (written < 0) written = 0;
    if (written > length) written = length;
    log[written] = '\0';
    DebugMessage(log);
    GetCurrentAllocator()->Free(log);
}

} // namespace Wavora
