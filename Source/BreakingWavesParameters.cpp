#include "BreakingWavesParameters.h"

#include <cmath>

namespace Wavora {

BreakingWavesParameters::BreakingWavesParameters()
    : steepness(0.5f),
      wavelength(400.0f),
      wavelengthVariance(200.0f),
      direction(1.0, 0.0, 0.0),
      amplitude(3.0f),
      surgeDepth(8.0f),
      steepnessVariance(0.5f),
      phaseConstant(0.0f),
      kexp(1.0f)
{
    ComputeDerivedValues();
}

void BreakingWavesParameters::ComputeDerivedValues()
{
    if (wavelength > 0.0f && amplitude > 0.0f) {
        kexp = std::exp(steepness / (wavelength * amplitude));
        // Deep-water phase speed of the breaker wavelength, then its angular frequency.
        const float speed = std::sqrt(wavelength * 9.81f / 6.2831855f);
        phaseConstant = speed * 6.2831855f / wavelength;
    } else {
        kexp = 1.0f;
        phaseConstant = 0.0f;
    }
}

} // namespace Wavora
