// FFTWaterModel's foam statistics: the spread of the surface's folding over the spectrum, and from
// it and the wind the Jacobian below which the shaders' crests foam.
#include "FFTWaterModel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Wavora {

void FFTWaterModel::MeasureFolding()
{
    // The variance of the horizontal divergence of the unit-choppiness displacement, as the
    // shaders see it: central differences over one cell either side, which weight each wave by
    // sin(k c) / (k c). Over time every cell holds |H0(k)|² + |H0(-k)|².
    const int N = dimX;
    const int M = dimY;
    const double cellX = sizeX / static_cast<double>(M);
    const double cellY = sizeY / static_cast<double>(N);
    double variance = 0.0;
    if (h0 && waveVectors) {
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < M; ++j) {
                const WaveVector& w = waveVectors[static_cast<std::size_t>(i) * M + j];
                if (!(w.k > 0.0f)) continue;
                const Complex& a = h0[static_cast<std::size_t>(i) * (M + 1) + j];
                const Complex& b = h0[static_cast<std::size_t>(N - i) * (M + 1) + (M - j)];
                const double energy = static_cast<double>(a.re) * a.re +
                                      static_cast<double>(a.im) * a.im +
                                      static_cast<double>(b.re) * b.re +
                                      static_cast<double>(b.im) * b.im;
                const double kx = w.kx, ky = w.ky;
                const double sx = kx * cellX != 0.0 ? std::sin(kx * cellX) / (kx * cellX) : 1.0;
                const double sy = ky * cellY != 0.0 ? std::sin(ky * cellY) / (ky * cellY) : 1.0;
                const double divergence = (kx * kx * sx + ky * ky * sy) / static_cast<double>(w.k);
                variance += divergence * divergence * energy;
            }
        }
    }
    foldingDeviation = static_cast<float>(std::sqrt(variance));
}

float FFTWaterModel::GetFoamJacobian() const
{
    // The shaders' whitecaps are the foam texture's bubbly cells where a crest breaks, and the
    // breaking crests are no larger than the grid's cells: the white seen covers a fraction of the
    // breaking area, which is therefore taken this much larger (and at most a quarter of the
    // sea; the foam thins into streaks around and behind the breaking core). The factor was
    // measured on the drawn sea (the gallery test).
    const double kCoverageScale = 10.5;
    // Whitecaps cover W = 3.84e-6 V^3.41 of a wind sea (Monahan's fit over the open ocean): about
    // 0.1% at 5 m/s, 1% at 10 m/s and 10% at 20 m/s. The surface's Jacobian is close to normal
    // about 1 with the deviation choppiness * foldingDeviation, so the crests foam where it falls
    // below 1 - z sigma, z the normal quantile of 1 - W.
    const double V = foamWindSpeed;
    const double sigma = static_cast<double>(choppiness) * foldingDeviation;
    if (!(V > 0.0) || !(sigma > 0.0)) return 0.0f;
    double coverage = kCoverageScale * 3.84e-6 * std::pow(V, 3.41);
    coverage = std::min(std::max(coverage, 1e-7), 0.25);
    // Upper-tail normal quantile (Abramowitz and Stegun 26.2.23).
    const double t = std::sqrt(-2.0 * std::log(coverage));
    const double z = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                             (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
    return static_cast<float>(std::max(1.0 - z * sigma, -1.0));
}

float FFTWaterModel::GetFoamDeviation() const
{
    const float sigma = choppiness * foldingDeviation;
    return sigma > 0.0f ? sigma : 0.0f;
}

void FFTWaterModel::GetFoamDirection(float& east, float& north) const
{
    // The spectra's wind direction (see WaveEnergyDensity::MakeParameters).
    east = std::sin(waveDirection);
    north = std::cos(waveDirection);
}

} // namespace Wavora
