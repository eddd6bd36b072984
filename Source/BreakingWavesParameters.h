// The environment's description of waves breaking on a shore. The grid shaders receive the fields
// (the names in the comments are their shader parameters) and the FFT water model copies the whole
// record for its breaking-wave height. After changing any field run ComputeDerivedValues (the
// Environment's setter does so itself).
#ifndef WAVORA_BREAKING_WAVES_PARAMETERS_H
#define WAVORA_BREAKING_WAVES_PARAMETERS_H

#include "Vector3.h"

namespace Wavora {

class BreakingWavesParameters {
public:
    // The defaults below, with the derived values already computed.
    BreakingWavesParameters();

    // Refreshes phaseConstant and kexp from the other fields, in single precision: with a positive
    // wavelength and amplitude kexp = exp(steepness / (wavelength * amplitude)) and phaseConstant
    // = c * 2 pi / wavelength, c being the deep-water speed of that wavelength; otherwise kexp = 1
    // and phaseConstant = 0.
    void ComputeDerivedValues();

    float steepness;            // enters kexp only
    float wavelength;           // "breakerWavelength"
    float wavelengthVariance;   // "breakerWavelengthVariance"
    Vector3 direction;          // "breakerDirection"
    float amplitude;            // "breakerAmplitude"
    float surgeDepth;           // "surgeDepth"
    float steepnessVariance;    // "steepnessVariance"
    float phaseConstant;        // derived: "breakerPhaseConstant"
    float kexp;                 // derived: "kexp"
};

} // namespace Wavora

#endif
