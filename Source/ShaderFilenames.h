// The file names of the shader sources below the resources folder. Every renderer class asks for
// its shaders through these functions, so that all of them agree on the names and a host can keep
// several shader sets side by side through the "shader-filename-prefix" configuration key.
#ifndef WAVORA_SHADER_FILENAMES_H
#define WAVORA_SHADER_FILENAMES_H

#include <string>

#include "WavoraAllocator.h"

namespace Wavora {

class Environment;

// A text allocated through the library's current Allocator.
typedef std::basic_string<char, std::char_traits<char>, WavoraAllocator<char> > WavoraString;

// The ocean surface shader (OpenGL) or effect (Direct3D): the prefix, then for OpenGL
// "ocean-frag-" (fragment) or "projgrid-" (vertex), then "ellipsoid-" or "flat-" (left out for the
// OpenGL Gerstner fragment shader), then "fft" or "gerstner", then "-patch" for the patch shaders,
// then ".glsl" (OpenGL) or ".fx" (every other renderer). For Direct3D the fragment flag changes
// nothing: one effect holds both stages. A null environment gives an empty name.
WavoraString GetOceanShaderFilename(const Environment* environment, bool fft, bool fragment, bool patch);

// The particle shader or effect: the prefix, "particle", "-frag" for the fragment shader, then
// ".glsl" or ".fx". A null environment gives an empty name.
WavoraString GetParticleShaderFilename(const Environment* environment, bool fragment);

// The OpenGL user-functions shader: "user-shader-functions-filename" when set, else
// "user-functions.glsl". The prefix does not apply.
WavoraString GetUserFunctionsFilename();

} // namespace Wavora

#endif
