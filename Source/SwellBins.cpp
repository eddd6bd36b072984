// Swell bins of the initial spectrum.
#include "SwellBins.h"

#include "WaveNumerics.h"

#include <cmath>

namespace Wavora {

bool SwellBins::Add(float amplitude, float wavelength, float direction, int N, int M, float sizeX,
                    float sizeY)
{
    // A swell needs a positive wavelength and a non-negative height; anything else would put an
    // infinite or NaN value into the spectrum.
    if (!(wavelength > 0.0f) || !std::isfinite(wavelength)) return false;
    if (!(amplitude >= 0.0f) || !std::isfinite(amplitude) || !std::isfinite(direction)) return false;

    const float kPiF = 3.1415927f;
    const float kTwoPiF = 6.2831855f;
    const float value = SpectrumSqrt(amplitude) / (2.0f * std::sqrt(kPiF));

    // Cycles over the patch along each axis: rows follow y (sizeY), columns x (sizeX).
    const float k = kTwoPiF / wavelength;
    const float cyclesX = k * sizeX / kTwoPiF;
    const float cyclesY = k * sizeY / kTwoPiF;
    const float rowOffset = std::trunc(std::cos(direction) * cyclesY);
    const float columnOffset = std::trunc(std::sin(direction) * cyclesX);

    // Compared as floats first so that a very short swell cannot overflow the conversion.
    if (!(std::fabs(rowOffset) <= static_cast<float>(N / 2)) ||
        !(std::fabs(columnOffset) <= static_cast<float>(M / 2))) {
        return false;
    }
    const int a = static_cast<int>(rowOffset);
    const int b = static_cast<int>(columnOffset);
    if (b < -M / 2 || b > M / 2 || a < -N / 2 || a > N / 2) return false;

    Bin bin;
    bin.row = a + N / 2;
    bin.column = b + M / 2;
    bin.value = value;
    bins.push_back(bin);
    return true;
}

} // namespace Wavora
