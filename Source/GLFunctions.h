// The library's own OpenGL entry points and extension test.
//
// PRIVATE header of the library: only the library's OpenGL code (and its tests) include it. Hosts
// and the sample programs use their own loader (for example GLEW, which #defines many of the
// names below); that is why the pointers live in namespace Wavora and never in the global one.
//
// Code inside namespace Wavora calls them by their plain GL names, e.g. glCreateShader(...):
// unqualified lookup finds Wavora::glCreateShader before any global declaration from <GL/gl.h>
// (which itself declares glActiveTexture and glClientActiveTexture). Outside the namespace,
// qualify them (Wavora::glActiveTexture) rather than `using namespace Wavora`, which would make
// those two names ambiguous.
//
// OpenGL 1.1 functions (glGetString, glGetIntegerv, glGetError, glBindTexture, glTexImage2D...)
// are not listed: they are called directly from the system's OpenGL library.
#ifndef WAVORA_GL_FUNCTIONS_H
#define WAVORA_GL_FUNCTIONS_H

#include <GL/gl.h>
#include <GL/glext.h>

// Some <GL/gl.h> versions claim OpenGL 1.3 themselves and so suppress this type from <GL/glext.h>.
typedef void(APIENTRYP WavoraPFNGLCLIENTACTIVETEXTUREPROC)(GLenum texture);

// Every entry point the library resolves, in the order LoadGLFunctions resolves them:
// X(pointer type, name). Code that must visit every pointer (tests, resets) expands this list.
#define WAVORA_GL_FUNCTION_LIST(X)                                  \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB)  \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB)                      \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                  \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)            \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)        \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                  \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                    \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)            \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                  \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                  \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                            \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                      \
    X(WavoraPFNGLCLIENTACTIVETEXTUREPROC, glClientActiveTexture)    \
    X(PFNGLPOINTPARAMETERFPROC, glPointParameterf)                  \
    X(PFNGLPOINTPARAMETERFVPROC, glPointParameterfv)                \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)            \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                              \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                              \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                              \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                            \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                      \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                        \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                          \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)              \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                \
    X(PFNGLCREATESHADERPROC, glCreateShader)                        \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                      \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                        \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                      \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                        \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                          \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                        \
    X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)              \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                              \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                              \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                \
    X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv)                \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                            \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)          \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)  \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                            \
    X(PFNGLBUFFERDATAPROC, glBufferData)                            \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                        \
    X(PFNGLMAPBUFFERPROC, glMapBuffer)                              \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                          \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray) \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                      \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                      \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                    \
    X(PFNGLISSHADERPROC, glIsShader)

namespace Wavora {

// One process-wide pointer per entry point, named after the GL function; null until resolved.
#define WAVORA_DECLARE_GL_FUNCTION(type, name) extern type name;
WAVORA_GL_FUNCTION_LIST(WAVORA_DECLARE_GL_FUNCTION)
#undef WAVORA_DECLARE_GL_FUNCTION

// Number of entry points in WAVORA_GL_FUNCTION_LIST.
const int kGLFunctionCount = 50;

// Resolves every pointer above for the context current on the calling thread. Every pointer is
// assigned, so the last call wins; without a current context they all become null. Checks and
// reports nothing: a non-null pointer does not prove that the context supports the function
// (the Linux dispatch library hands out stubs for any "gl..." name), so callers gate on
// HasGLExtension or the GL version.
void LoadGLFunctions();

// Whether the current context offers the named extension, in compatibility profiles (the
// classic extension string, whole-word match) and core profiles (the indexed list through
// glGetStringi, which LoadGLFunctions must have resolved) alike. Once glGetStringi is resolved it
// drains the GL error queue before and after its probe, so errors pending before the call are
// discarded and none is left behind. False without a current context, and for a null or empty
// name or one containing a space.
bool HasGLExtension(const char* name);

// The whole-word test HasGLExtension applies to the classic space-separated extension string:
// true when name appears in extensions as a complete entry. Exposed for testing.
bool ExtensionStringContains(const char* extensions, const char* name);

// Looks up one GL entry point for the current context (EGL, then GLX, then the GL library
// itself when some other kind of context is current). Null when no context is current.
void* GetGLFunctionAddress(const char* name);

// Sets every pointer back to null (for tests that need the unresolved state).
void ResetGLFunctions();

} // namespace Wavora

#endif
