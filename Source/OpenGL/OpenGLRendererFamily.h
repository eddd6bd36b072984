// The OpenGL renderer family: the factories Ocean::Create uses for the renderers OPENGL_2,
// OPENGL_CORE_A, OPENGL_CORE_B and OPENGL_CORE_C. RendererFamily.cpp installs this table at start-up.
#ifndef WAVORA_OPENGL_RENDERER_FAMILY_H
#define WAVORA_OPENGL_RENDERER_FAMILY_H

#include "RendererFamily.h"

namespace Wavora {

// The OpenGL family's table. A row whose class is not part of the library yet is null, and an
// ocean on an OpenGL renderer then reports that component as missing.
const RendererFamily& GetOpenGLRendererFamily();

} // namespace Wavora

#endif
