// The renderer families an Ocean is built from.
//
// Every graphics API contributes one family: a table of factory functions for the six components
// of an ocean (projected grid, wake manager, spray manager, Gerstner water model, FFT water model,
// lighting model). Ocean::Create looks the family up by the environment's renderer value and makes
// each component through its row, so the Ocean itself names no renderer class.
//
//   renderer value                          family
//   below DIRECT3D9 (OPENGL_2 ... OPENGL_CORE_C, negative values too)
//                                           RENDERER_FAMILY_OPENGL
//   DIRECT3D9, DIRECT3D9_DEFAULT_POOL (4-5) RENDERER_FAMILY_DIRECT3D9
//   DIRECT3D11 (6)                          RENDERER_FAMILY_DIRECT3D11
//   NO_RENDERER (7)                         RENDERER_FAMILY_NONE
//   anything else                           none (an invalid renderer)
//
// The API-neutral family (RENDERER_FAMILY_NONE) is built in: the base projected grid, the base wake
// manager, no spray manager, the base Gerstner and FFT water models and no lighting model. The
// other families start empty (every factory null, so an ocean on them cannot be built) until their
// code registers its table:
// - at start-up, by calling RegisterRendererFamily from the family's own registration function;
// - or automatically: RendererFamily.cpp installs the built-in table of every family the build
//   switched on (the CMake options WAVORA_RENDERER_OPENGL, WAVORA_RENDERER_DIRECTX9 and
//   WAVORA_RENDERER_DIRECTX11; see the table there, one entry per family).
// A factory that is null, or that returns null, simply leaves that component out; Ocean::Create then
// reports what is missing.
#ifndef WAVORA_RENDERER_FAMILY_H
#define WAVORA_RENDERER_FAMILY_H

#include <vector>

#include "WavoraAllocator.h"
#include "WavoraTypes.h"

namespace Wavora {

class Environment;
class OceanLightingModel;
class ParticleSystemManager;
class ProjectedGrid;
class SprayManager;
class WakeManager;
class WaterModel;

// The host's own OpenGL shader objects linked into the renderer's programs. The Ocean keeps one
// list and hands its address to the OpenGL grid, wake manager and spray manager, which copy it.
typedef std::vector<unsigned int, WavoraAllocator<unsigned int> > UserShaderList;

enum RendererFamilyId {
    RENDERER_FAMILY_OPENGL = 0,
    RENDERER_FAMILY_DIRECT3D9 = 1,
    RENDERER_FAMILY_DIRECT3D11 = 2,
    RENDERER_FAMILY_NONE = 3,
    RENDERER_FAMILY_COUNT = 4
};

// One family's factories. Every object is made from the current Allocator (MemObject new); the
// caller owns the result. userShaders is the Ocean's user-shader list (only the OpenGL family uses
// it); particleSystems is the Ocean's particle-system manager (not owned by the wake manager).
struct RendererFamily {
    ProjectedGrid* (*CreateProjectedGrid)(bool breakingWaves, UserShaderList* userShaders);
    WakeManager* (*CreateWakeManager)(double worldUnits, ParticleSystemManager* particleSystems,
                                      UserShaderList* userShaders);
    SprayManager* (*CreateSprayManager)(Environment* environment, UserShaderList* userShaders);
    WaterModel* (*CreateGerstnerWaterModel)(Environment* environment);
    // Must return an FFTWaterModel (or a subclass): the Ocean asks it for depths at points.
    WaterModel* (*CreateFFTWaterModel)(Environment* environment, WaterModelType type);
    OceanLightingModel* (*CreateLightingModel)(Environment* environment);
};

// The family of a renderer value, or RENDERER_FAMILY_COUNT for a value that names no renderer.
RendererFamilyId GetRendererFamilyId(int renderer);

// The table registered for a renderer value: null for an invalid renderer. A family whose code has
// not registered yet has a table of null factories.
const RendererFamily* GetRendererFamily(int renderer);

// Installs a family's table (copied) and returns the table it replaces, so that a caller can put
// the old one back. An id outside the families is ignored (an empty table is returned). Register at
// start-up, before any Ocean is created; the table is not guarded for concurrent use.
RendererFamily RegisterRendererFamily(RendererFamilyId id, const RendererFamily& family);

// The API-neutral family (the NO_RENDERER row).
const RendererFamily& GetBaseRendererFamily();

} // namespace Wavora

#endif
