// Linux builds of the Direct3D 9 sample programs: the Direct3D 9 renderer family lives in a
// library of its own there (on Windows it is part of Wavora), and a program installs it before
// its first Ocean::Create. This file does that at start-up, so the samples' sources stay as they
// are on Windows.
#include "DirectX9RendererFamily.h"
#include <Wavora/RendererFamily.h>

namespace {

struct DirectX9FamilyRegistration {
    DirectX9FamilyRegistration()
    {
        Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D9, Wavora::GetDirectX9RendererFamily());
    }
};
const DirectX9FamilyRegistration registration;

} // namespace
