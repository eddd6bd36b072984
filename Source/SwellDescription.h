// One swell: a long wave from distant weather that the FFT water model adds to its spectrum.
#ifndef WAVORA_SWELL_DESCRIPTION_H
#define WAVORA_SWELL_DESCRIPTION_H

namespace Wavora {

struct SwellDescription {
    float wavelength = 0.0f; // metres
    float height = 0.0f;     // metres
    float direction = 0.0f;  // radians
};

} // namespace Wavora

#endif
