#include "RendererFamily.h"

#include "FFTWaterModel.h"
#include "GerstnerWaterModel.h"
#include "ProjectedGrid.h"
#include "WakeManager.h"

// Built-in families. A renderer family that ships with the library provides a header declaring
//     const Wavora::RendererFamily& Get<Name>RendererFamily();
// and is installed here, one hook per family. Families that are not present stay empty until
// their code calls RegisterRendererFamily.
#if __has_include("OpenGL/OpenGLRendererFamily.h")
#include "OpenGL/OpenGLRendererFamily.h"
#define WAVORA_HAS_OPENGL_FAMILY 1
#endif
#if __has_include("DirectX9/DirectX9RendererFamily.h")
#include "DirectX9/DirectX9RendererFamily.h"
#define WAVORA_HAS_DIRECTX9_FAMILY 1
#endif
#if __has_include("DirectX11/DirectX11RendererFamily.h")
#include "DirectX11/DirectX11RendererFamily.h"
#define WAVORA_HAS_DIRECTX11_FAMILY 1
#endif

namespace Wavora {

namespace {

// --- The API-neutral family -------------------------------------------------------------------

ProjectedGrid* CreateBaseProjectedGrid(bool breakingWaves, UserShaderList*)
{
    return new ProjectedGrid(breakingWaves);
}

WakeManager* CreateBaseWakeManager(double worldUnits, ParticleSystemManager* particleSystems,
                                   UserShaderList*)
{
    return new WakeManager(worldUnits, particleSystems);
}

WaterModel* CreateBaseGerstnerWaterModel(Environment* environment)
{
    return new GerstnerWaterModel(environment);
}

WaterModel* CreateBaseFFTWaterModel(Environment* environment, WaterModelType type)
{
    return new FFTWaterModel(environment, type);
}

// No spray manager and no lighting model: the base family draws nothing.
const RendererFamily kBaseFamily = {
    CreateBaseProjectedGrid,
    CreateBaseWakeManager,
    nullptr,
    CreateBaseGerstnerWaterModel,
    CreateBaseFFTWaterModel,
    nullptr,
};

const RendererFamily kEmptyFamily = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct FamilyTable {
    RendererFamily families[RENDERER_FAMILY_COUNT];
};

FamilyTable MakeDefaultTable()
{
    FamilyTable table;
    for (int i = 0; i < RENDERER_FAMILY_COUNT; ++i) table.families[i] = kEmptyFamily;
    table.families[RENDERER_FAMILY_NONE] = kBaseFamily;
#ifdef WAVORA_HAS_OPENGL_FAMILY
    table.families[RENDERER_FAMILY_OPENGL] = GetOpenGLRendererFamily();
#endif
#ifdef WAVORA_HAS_DIRECTX9_FAMILY
    table.families[RENDERER_FAMILY_DIRECT3D9] = GetDirectX9RendererFamily();
#endif
#ifdef WAVORA_HAS_DIRECTX11_FAMILY
    table.families[RENDERER_FAMILY_DIRECT3D11] = GetDirectX11RendererFamily();
#endif
    return table;
}

FamilyTable& Table()
{
    static FamilyTable table = MakeDefaultTable();
    return table;
}

} // namespace

RendererFamilyId GetRendererFamilyId(int renderer)
{
    // Every value below DIRECT3D9 is OpenGL, as the Environment treats it (IsOpenGLRenderer).
    if (IsOpenGLRenderer(renderer)) return RENDERER_FAMILY_OPENGL;
    switch (renderer) {
    case DIRECT3D9:
    case DIRECT3D9_DEFAULT_POOL:
        return RENDERER_FAMILY_DIRECT3D9;
    case DIRECT3D11:
        return RENDERER_FAMILY_DIRECT3D11;
    case NO_RENDERER:
        return RENDERER_FAMILY_NONE;
    default:
        return RENDERER_FAMILY_COUNT;
    }
}

const RendererFamily* GetRendererFamily(int renderer)
{
    const RendererFamilyId id = GetRendererFamilyId(renderer);
    if (id == RENDERER_FAMILY_COUNT) return nullptr;
    return &Table().families[id];
}

RendererFamily RegisterRendererFamily(RendererFamilyId id, const RendererFamily& family)
{
    if (id < 0 || id >= RENDERER_FAMILY_COUNT) return kEmptyFamily;
    RendererFamily previous = Table().families[id];
    Table().families[id] = family;
    return previous;
}

const RendererFamily& GetBaseRendererFamily()
{
    return kBaseFamily;
}

} // namespace Wavora
