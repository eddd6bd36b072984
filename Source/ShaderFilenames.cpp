#include "ShaderFilenames.h"

#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"

namespace Wavora {

namespace {

// The optional "shader-filename-prefix", read anew at every call.
void AppendPrefix(WavoraString& name)
{
    const char* prefix = nullptr;
    if (Configuration::GetStringValue("shader-filename-prefix", prefix) && prefix) name += prefix;
}

const char* Extension(Renderer renderer)
{
    return IsOpenGLRenderer(renderer) ? ".glsl" : ".fx";
}

} // namespace

WavoraString GetOceanShaderFilename(const Environment* environment, bool fft, bool fragment, bool patch)
{
    WavoraString name;
    if (!environment) {
        DebugMessage("Null environment passed into GetOceanShaderFilename.");
        return name;
    }

    const Renderer renderer = environment->GetRenderer();
    const bool openGL = IsOpenGLRenderer(renderer);

    AppendPrefix(name);
    if (openGL) name += fragment ? "ocean-frag-" : "projgrid-";

    // The OpenGL Gerstner fragment shader is shared by every coordinate system.
    const bool sharedGerstnerFragment = openGL && !fft && fragment;
    if (!sharedGerstnerFragment) {
        name += IsCurvedCoordinateSystem(environment->GetCoordinateSystem()) ? "ellipsoid-" : "flat-";
    }

    name += fft ? "fft" : "gerstner";
    if (patch) name += "-patch";
    name += Extension(renderer);
    return name;
}

WavoraString GetParticleShaderFilename(const Environment* environment, bool fragment)
{
    WavoraString name;
    if (!environment) {
        DebugMessage("Null environment passed into GetParticleShaderFilename.");
        return name;
    }

    AppendPrefix(name);
    name += "particle";
    if (fragment) name += "-frag";
    name += Extension(environment->GetRenderer());
    return name;
}

WavoraString GetUserFunctionsFilename()
{
    const char* fileName = "user-functions.glsl";
    Configuration::GetStringValue("user-shader-functions-filename", fileName);
    return WavoraString(fileName ? fileName : "user-functions.glsl");
}

} // namespace Wavora
