#include "RendererFamily.h"

#include "FFTWaterModel.h"
#include "GerstnerWaterModel.h"
#include "ProjectedGrid.h"
#include "WakeManager.h"

// Built-in families. Each family's folder (OpenGL/, DirectX9/, DirectX11/) is compiled only when
// the build switches the family on; its CMakeLists.txt then defines the macro tested here, and the
// family's header declares
//     const Wavora::RendererFamily& Get<Name>RendererFamily();
// Adding a family: its folder, its CMakeLists.txt, one entry in this table.
#ifdef WAVORA_RENDERER_OPENGL
#include "OpenGL/OpenGLRendererFamily.h"
#endif
#ifdef WAVORA_RENDERER_DIRECTX9
#include "DirectX9/DirectX9RendererFamily.h"
#endif
#ifdef WAVORA_RENDERER_DIRECTX11
#include "DirectX11/DirectX11RendererFamily.h"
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
    // The table: one entry per family.
#ifdef WAVORA_RENDERER_OPENGL
    table.families[RENDERER_FAMILY_OPENGL] = GetOpenGLRendererFamily();
#endif
#ifdef WAVORA_RENDERER_DIRECTX9
    table.families[RENDERER_FAMILY_DIRECT3D9] = GetDirectX9RendererFamily();
#endif
#ifdef WAVORA_RENDERER_DIRECTX11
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
