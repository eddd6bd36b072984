// FFTWaterModel's initial waves: the angular frequency of every wave vector, the per-cell wave
// vector terms, and H0, the Gaussian pairs scaled by each cell's wave amplitude. The energy
// density formulas live in WaveEnergyDensity; the model keeps the tables.
#include "FFTWaterModel.h"

#include "DebugMessage.h"
#include "Environment.h"

#include <cmath>
#include <cstddef>
#include <new>

namespace Wavora {

namespace {

const float kTwoPiF = 6.2831855f;
const float kGravity = 9.81f;

} // namespace

WaveEnergyDensity FFTWaterModel::MakeSpectrum() const
{
    WaveEnergyDensity::Settings s;
    s.phillipsConstant = phillipsConstant;
    s.pmConstant = pmConstant;
    s.jonswapConstant = jonswapConstant;
    s.reflectionFilter = reflectionFilter;
    s.precisionLimit = precisionLimit;
    s.omnidirectional = omnidirectional;
    s.worldUnits = worldUnits;
    return WaveEnergyDensity(s);
}

float FFTWaterModel::CellArea() const
{
    const float metresX = sizeX * worldUnits;
    const float metresY = sizeY * worldUnits;
    if (!(metresX > 0.0f) || !(metresY > 0.0f)) return 0.0f;
    return (kTwoPiF / metresX) * (kTwoPiF / metresY);
}

float FFTWaterModel::Dispersion(float k) const
{
    return WaveEnergyDensity::Dispersion(k, depth, loopPeriod, kGravity / worldUnits);
}

void FFTWaterModel::ComputeDispersion()
{
    if (!environment || !waveVectors) return;
    const std::size_t texels = static_cast<std::size_t>(dimX) * static_cast<std::size_t>(dimY);
    for (std::size_t c = 0; c < texels; ++c) waveVectors[c].omega = Dispersion(waveVectors[c].k);
}

bool FFTWaterModel::PrecomputeSpectrumTerms()
{
    const int N = dimX;
    const int M = dimY;
    const std::size_t points = static_cast<std::size_t>(N + 1) * static_cast<std::size_t>(M + 1);

    delete[] spectrumTerms;
    spectrumTerms = new (std::nothrow) SpectrumTerm[points]();
    if (!spectrumTerms) {
        DebugMessage("Failed to allocate the spectrum terms.");
        return false;
    }

    for (int i = 0; i <= N; ++i) {
        for (int j = 0; j <= M; ++j) {
            float kx = 0.0f;
            float ky = 0.0f;
            if (sizeX != 0.0f && sizeY != 0.0f) {
                kx = kTwoPiF * static_cast<float>(j - M / 2) / sizeX;
                ky = kTwoPiF * static_cast<float>(i - N / 2) / sizeY;
            }
            const float k = std::sqrt(kx * kx + ky * ky);
            spectrumTerms[static_cast<std::size_t>(i) * (M + 1) + j] =
                WaveEnergyDensity::MakeTerm(kx, ky, Dispersion(k));
        }
    }
    return true;
}

void FFTWaterModel::FillSpectrumParameters(int type, float windSpeed, float fetch,
                                           SpectrumParameters& p) const
{
    p = MakeSpectrum().MakeParameters(type, windSpeed, fetch, waveDirection);
}

float FFTWaterModel::Phillips(const SpectrumTerm& t, const SpectrumParameters& p) const
{
    return MakeSpectrum().Phillips(t, p);
}

float FFTWaterModel::PiersonMoskowitz(const SpectrumTerm& t, const SpectrumParameters& p) const
{
    return MakeSpectrum().PiersonMoskowitz(t, p);
}

float FFTWaterModel::JONSWAP(const SpectrumTerm& t, const SpectrumParameters& p) const
{
    return MakeSpectrum().JONSWAP(t, p);
}

float FFTWaterModel::DirectionalSpreading(const SpectrumTerm& t, const SpectrumParameters& p) const
{
    return MakeSpectrum().DirectionalSpreading(t, p);
}

void FFTWaterModel::BuildH0(float windSpeed, float fetch)
{
    BuildExpTable();
    if (environment) omnidirectional = environment->GetOmnidirectionalSpectrum();

    effectiveType = waterModelType;
    if (waterModelType == FFT_JONSWAP && fetch == 0.0f) effectiveType = FFT_PIERSON_MOSKOWITZ;

    const bool known = effectiveType == FFT_PHILLIPS || effectiveType == FFT_PIERSON_MOSKOWITZ ||
                       effectiveType == FFT_JONSWAP;
    if (!known) DebugMessage("Unexpected water model type encountered.");

    const WaveEnergyDensity spectrum = MakeSpectrum();
    const SpectrumParameters p =
        spectrum.MakeParameters(effectiveType, windSpeed, fetch, waveDirection);
    foamWindSpeed = windSpeed;

    // The spectra are variance densities over the wavenumber plane, so a grid cell carries its
    // density times the area of its wavenumber cell, dkx dky = (2 pi / sizeX) (2 pi / sizeY): the
    // sea is then the same whatever the patch size and grid dimension, as long as the grid holds
    // the spectrum's peak and most of its tail. Every H0 cell reaches the field twice (at k, and
    // conjugated at -k), so it carries half its cell's variance. The constants are scaled by the
    // square of the world units, so the cell is measured in metres, like them.
    const float cellArea = CellArea();
    const std::size_t points =
        static_cast<std::size_t>(dimX + 1) * static_cast<std::size_t>(dimY + 1);
    for (std::size_t c = 0; c < points; ++c) {
        const float S = spectrum.Evaluate(effectiveType, spectrumTerms[c], p) * cellArea * 0.5f;
        const float a = SpectrumSqrt(S) * p.invSqrt2;
        h0[c].re = gaussians[c].re * a;
        h0[c].im = gaussians[c].im * a;
    }

    ApplySwells();
    MeasureFolding();
}

} // namespace Wavora
