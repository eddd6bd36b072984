// The library's own OpenGL entry points and extension test.
//
// Entry points are looked up for the context that is current on the calling thread: through
// eglGetProcAddress when an EGL context is current, through glXGetProcAddressARB when a GLX context
// is current, and otherwise straight from the GL library when some other kind of context is
// current. The EGL and GLX lookups are themselves found at run time through the portability layer,
// so the library does not link against either window-system library.
#include "GLFunctions.h"

#include <cstdint>
#include <cstring>

#include "GLErrorCheck.h"
#include "Platform/Platform.h"

namespace Wavora {

#define WAVORA_DEFINE_GL_FUNCTION(type, name) type name = nullptr;
WAVORA_GL_FUNCTION_LIST(WAVORA_DEFINE_GL_FUNCTION)
#undef WAVORA_DEFINE_GL_FUNCTION

namespace {

typedef void (*AnyFunction)();
typedef void* (*GetCurrentContextFunction)();
typedef AnyFunction (*EGLGetProcAddressFunction)(const char*);
typedef AnyFunction (*GLXGetProcAddressFunction)(const GLubyte*);
#ifdef _WIN32
typedef AnyFunction(__stdcall* WGLGetProcAddressFunction)(const char*);
typedef void*(__stdcall* WGLGetCurrentContextFunction)();
#endif

template <typename Function>
Function FindSymbol(Platform::ModuleHandle module, const char* name)
{
    return module ? reinterpret_cast<Function>(Platform::GetModuleSymbol(module, name)) : nullptr;
}

// The window-system lookups, found once and kept for the life of the process (the modules stay
// loaded: the host's context depends on them anyway).
struct ProcAddressSources {
    GetCurrentContextFunction eglGetCurrentContext = nullptr;
    EGLGetProcAddressFunction eglGetProcAddress = nullptr;
    GetCurrentContextFunction glXGetCurrentContext = nullptr;
    GLXGetProcAddressFunction glXGetProcAddressARB = nullptr;
    Platform::ModuleHandle glLibrary = nullptr;  // the GL library itself
#ifdef _WIN32
    WGLGetCurrentContextFunction wglGetCurrentContext = nullptr;
    WGLGetProcAddressFunction wglGetProcAddress = nullptr;
#endif

    ProcAddressSources()
    {
#ifdef _WIN32
        // Windows: wglGetProcAddress answers for everything past OpenGL 1.1; the 1.1 entry points
        // are plain exports of opengl32.dll.
        glLibrary = Platform::LoadModule("opengl32.dll");
        wglGetCurrentContext = FindSymbol<WGLGetCurrentContextFunction>(glLibrary, "wglGetCurrentContext");
        wglGetProcAddress = FindSymbol<WGLGetProcAddressFunction>(glLibrary, "wglGetProcAddress");
        return;
#endif
        Platform::ModuleHandle egl = Platform::LoadModule("libEGL.so.1");
        eglGetCurrentContext = FindSymbol<GetCurrentContextFunction>(egl, "eglGetCurrentContext");
        eglGetProcAddress = FindSymbol<EGLGetProcAddressFunction>(egl, "eglGetProcAddress");

        Platform::ModuleHandle glx = Platform::LoadModule("libGLX.so.0");
        if (!glx) glx = Platform::LoadModule("libGL.so.1");
        glXGetCurrentContext = FindSymbol<GetCurrentContextFunction>(glx, "glXGetCurrentContext");
        glXGetProcAddressARB = FindSymbol<GLXGetProcAddressFunction>(glx, "glXGetProcAddressARB");

        glLibrary = Platform::LoadModule("libOpenGL.so.0");
        if (!glLibrary) glLibrary = Platform::LoadModule("libGL.so.1");
    }
};

ProcAddressSources& Sources()
{
    static ProcAddressSources sources;  // the modules are never unloaded
    return sources;
}

} // namespace

void* GetGLFunctionAddress(const char* name)
{
    if (!name || !*name) return nullptr;
    ProcAddressSources& sources = Sources();

#ifdef _WIN32
    if (!sources.wglGetCurrentContext || !sources.wglGetProcAddress ||
        sources.wglGetCurrentContext() == nullptr) {
        return nullptr;
    }
    void* address = reinterpret_cast<void*>(sources.wglGetProcAddress(name));
    // Some drivers answer 1, 2, 3 or -1 instead of null for names they do not know.
    const std::intptr_t code = reinterpret_cast<std::intptr_t>(address);
    if (code >= -1 && code <= 3) address = Platform::GetModuleSymbol(sources.glLibrary, name);
    return address;
#endif

    if (sources.eglGetCurrentContext && sources.eglGetProcAddress &&
        sources.eglGetCurrentContext() != nullptr) {
        return reinterpret_cast<void*>(sources.eglGetProcAddress(name));
    }
    if (sources.glXGetCurrentContext && sources.glXGetProcAddressARB &&
        sources.glXGetCurrentContext() != nullptr) {
        return reinterpret_cast<void*>(
            sources.glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    }
    // Neither EGL nor GLX has a current context. The GL library answers glGetString only while
    // some context is current; without one every entry point stays unresolved.
    if (glGetString(GL_VERSION) == nullptr) return nullptr;
    return sources.glLibrary ? Platform::GetModuleSymbol(sources.glLibrary, name) : nullptr;
}

void LoadGLFunctions()
{
#define WAVORA_RESOLVE_GL_FUNCTION(type, name) \
    name = reinterpret_cast<type>(GetGLFunctionAddress(#name));
    WAVORA_GL_FUNCTION_LIST(WAVORA_RESOLVE_GL_FUNCTION)
#undef WAVORA_RESOLVE_GL_FUNCTION
}

void ResetGLFunctions()
{
#define WAVORA_RESET_GL_FUNCTION(type, name) name = nullptr;
    WAVORA_GL_FUNCTION_LIST(WAVORA_RESET_GL_FUNCTION)
#undef WAVORA_RESET_GL_FUNCTION
}

bool ExtensionStringContains(const char* extensions, const char* name)
{
    // An empty name would match everywhere without advancing, and a name with a space can never
    // be a single entry of the space-separated list.
    if (!extensions || !name || !*name || std::strchr(name, ' ')) return false;
    const std::size_t length = std::strlen(name);
    const char* start = extensions;
    for (;;) {
        const char* found = std::strstr(start, name);
        if (!found) return false;
        const char* end = found + length;
        const bool wordStart = found == extensions || found[-1] == ' ';
        const bool wordEnd = *end == ' ' || *end == '\0';
        if (wordStart && wordEnd) return true;
        start = end;
    }
}

bool HasGLExtension(const char* name)
{
    if (!name || !*name || std::strchr(name, ' ')) return false;

    if (glGetStringi) {
        // A core profile has no classic extension string: glGetString(GL_EXTENSIONS) then fails
        // with GL_INVALID_ENUM (or returns null) and the extensions are listed one by one.
        ClearGLErrors();
        const GLubyte* list = glGetString(GL_EXTENSIONS);
        const bool classicFailed = glGetError() != GL_NO_ERROR || list == nullptr;
        bool useIndexed = false;
        if (classicFailed) {
            GLint count = 0;
            glGetIntegerv(GL_NUM_EXTENSIONS, &count);
            useIndexed = glGetError() == GL_NO_ERROR && count > 0;
        }
        ClearGLErrors();

        if (useIndexed) {
            GLint count = 0;
            glGetIntegerv(GL_NUM_EXTENSIONS, &count);
            for (GLint i = 0; i < count; ++i) {
                const GLubyte* extension = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
                if (extension && std::strcmp(reinterpret_cast<const char*>(extension), name) == 0)
                    return true;
            }
            return false;
        }
    }

    const GLubyte* list = glGetString(GL_EXTENSIONS);
    if (!list) return false;
    return ExtensionStringContains(reinterpret_cast<const char*>(list), name);
}

} // namespace Wavora
