// The Direct3D 9 family installed for the life of an object, as a program that draws with
// Direct3D 9 installs it (on the stand-in the family is a library that the program registers);
// the previous table comes back at the end.
#ifndef WAVORA_TEST_DIRECTX9_FAMILY_TEST_SUPPORT_H
#define WAVORA_TEST_DIRECTX9_FAMILY_TEST_SUPPORT_H

#include "DirectX9/DirectX9RendererFamily.h"
#include "RendererFamily.h"

namespace DirectX9Test {

class FamilyRegistration {
public:
    explicit FamilyRegistration(const Wavora::RendererFamily& family = Wavora::GetDirectX9RendererFamily())
        : previous(Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D9, family))
    {
    }
    ~FamilyRegistration() { Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D9, previous); }
    FamilyRegistration(const FamilyRegistration&) = delete;
    FamilyRegistration& operator=(const FamilyRegistration&) = delete;

private:
    Wavora::RendererFamily previous;
};

} // namespace DirectX9Test

#endif
