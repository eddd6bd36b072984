// A test-only Direct3D 9 family: the API-neutral components, made through factories that count
// their calls, so that a test can tell that Ocean::Create went through this family's table.
#ifndef WAVORA_TEST_FAKE_DIRECTX9_RENDERER_FAMILY_H
#define WAVORA_TEST_FAKE_DIRECTX9_RENDERER_FAMILY_H

#include "RendererFamily.h"

namespace Wavora {

const RendererFamily& GetDirectX9RendererFamily();

} // namespace Wavora

namespace FakeDirectX9Family {

// How many grids, wake managers and FFT water models the family made.
struct Counts {
    int grids;
    int wakeManagers;
    int fftModels;
};

Counts GetCounts();

} // namespace FakeDirectX9Family

#endif
