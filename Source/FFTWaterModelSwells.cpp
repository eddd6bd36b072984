// FFTWaterModel's swells: the environment's swells laid into H0 as single cells.
#include "FFTWaterModel.h"

#include "Environment.h"

#include <cstddef>

namespace Wavora {

void FFTWaterModel::AddSwell(float amplitude, float wavelength, float direction)
{
    swellBins.Add(amplitude, wavelength, direction, dimX, dimY, sizeX, sizeY);
}

void FFTWaterModel::ClearSwells()
{
    swellBins.Clear();
}

void FFTWaterModel::ApplySwells()
{
    swellBins.Clear();
    if (environment) {
        const Environment::SwellList& swells = environment->GetSwells();
        for (std::size_t n = 0; n < swells.size(); ++n) {
            const SwellDescription& swell = swells[n];
            AddSwell(0.5f * swell.height * swellHeightMultiplier, swell.wavelength, swell.direction);
        }
    }

    if (!h0) return;
    const int N = dimX;
    const int M = dimY;
    for (std::size_t n = 0; n < swellBins.size(); ++n) {
        const SwellBin& bin = swellBins[n];
        if (bin.row < 0 || bin.row > N || bin.column < 0 || bin.column > M) continue;
        Complex& h = h0[static_cast<std::size_t>(bin.row) * (M + 1) + bin.column];
        h.re = bin.value;
        h.im = bin.value;
    }
}

} // namespace Wavora
