#include "GLErrorCheck.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>

#include "DebugMessage.h"

namespace Wavora {

namespace {

unsigned int ReadGLError()
{
    return static_cast<unsigned int>(glGetError());
}

GLErrorSource g_errorSource = &ReadGLError;

} // namespace

GLErrorSource SetGLErrorSource(GLErrorSource source)
{
    GLErrorSource previous = g_errorSource;
    g_errorSource = source ? source : &ReadGLError;
    return previous;
}

void ClearGLErrors()
{
    while (g_errorSource() != GL_NO_ERROR) {
    }
}

bool CheckGLError(const char* sourceFile, int line)
{
    bool clean = true;
    for (unsigned int error = g_errorSource(); error != GL_NO_ERROR; error = g_errorSource()) {
        clean = false;
        char buffer[1024];
        std::snprintf(buffer, sizeof(buffer), "GL error in %s line %d:",
                      sourceFile ? sourceFile : "(null)", line);
        DebugMessage(buffer);
        const GLubyte* description = gluErrorString(static_cast<GLenum>(error));
        if (description) {
            DebugMessage(reinterpret_cast<const char*>(description));
        } else {
            // An error code the description table does not know.
            std::snprintf(buffer, sizeof(buffer), "unknown GL error 0x%04X", error);
            DebugMessage(buffer);
        }
    }
    return clean;
}

} // namespace Wavora
