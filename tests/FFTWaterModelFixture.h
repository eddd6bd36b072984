// Shared fixture of the FFT water model tests: a headless environment (NO_RENDERER) over a
// configuration written into a temporary folder, a probe subclass that opens the model's tables to
// the tests, fake back ends, and small numeric helpers (a direct evaluation of the spectral sums).
#ifndef WAVORA_TEST_FFT_WATER_MODEL_FIXTURE_H
#define WAVORA_TEST_FFT_WATER_MODEL_FIXTURE_H

#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Configuration.h"
#include "Environment.h"
#include "FFT.h"
#include "FFTCPU.h"
#include "FFTWaterModel.h"
#include "ProjectedGrid.h"
#include "ResourceLoader.h"
#include "TempDir.h"
#include "WindFetch.h"

namespace WavoraTest {

// Deletes through the library's own operator delete.
struct LibraryDelete {
    template <class T>
    void operator()(T* object) const { delete object; }
};

// Opens the model's protected tables and steps to the tests.
// The CPU back end fed with float arrays: a back end that is not an FFTCPU, so that the model
// stores every spectrum (with the CPU back end itself it stores h only and the back end's row
// pass forms the others row by row). Counts its transform calls.
class ArrayFedCPU : public Wavora::FFT {
public:
    bool Setup(unsigned int sx, unsigned int sy, int count, Wavora::Environment* e,
               bool reads) override
    {
        nx = sx;
        ny = sy;
        transformCount = count;
        return inner.Setup(sx, sy, count, e, reads);
    }
    bool InverseTransform2D(const float* const* spectra, float* const* outputs,
                            unsigned int count) override
    {
        ++calls;
        return inner.InverseTransform2D(spectra, outputs, count);
    }
    bool IsHalfComplex() override { return false; }
    const char* GetName() override { return "CPU fed with arrays"; }
    Wavora::FFTCPU inner;
    int calls = 0;
};

class FFTWaterModelProbe : public Wavora::FFTWaterModel {
public:
    FFTWaterModelProbe(Wavora::Environment* env, Wavora::WaterModelType type)
        : FFTWaterModel(env, type)
    {
    }

    using FFTWaterModel::ApplySwells;
    using FFTWaterModel::ComputeHt;
    using FFTWaterModel::DirectionalSpreading;
    using FFTWaterModel::FillSpectrumParameters;
    using FFTWaterModel::GetGaussianPair;
    using FFTWaterModel::GetWaveVector;
    using FFTWaterModel::JONSWAP;
    using FFTWaterModel::Phillips;
    using FFTWaterModel::PiersonMoskowitz;
    using FFTWaterModel::UpdateWaves;

    using FFTWaterModel::cachedWindSpeed;
    using FFTWaterModel::classCount;
    using FFTWaterModel::choppySpectrumX;
    using FFTWaterModel::choppySpectrumY;
    using FFTWaterModel::columns;
    using FFTWaterModel::dimX;
    using FFTWaterModel::dimY;
    using FFTWaterModel::displacement;
    using FFTWaterModel::displacementFieldX;
    using FFTWaterModel::displacementFieldY;
    using FFTWaterModel::effectiveType;
    using FFTWaterModel::enableChoppiness;
    using FFTWaterModel::exactNormals;
    using FFTWaterModel::fft;
    using FFTWaterModel::gaussians;
    using FFTWaterModel::h0;
    using FFTWaterModel::heightField;
    using FFTWaterModel::heightMapCopy;
    using FFTWaterModel::heightMapHeight;
    using FFTWaterModel::heightMapMatrix;
    using FFTWaterModel::heightMapWidth;
    using FFTWaterModel::ht;
    using FFTWaterModel::omnidirectional;
    using FFTWaterModel::rows;
    using FFTWaterModel::sizeX;
    using FFTWaterModel::sizeY;
    using FFTWaterModel::slopeFieldX;
    using FFTWaterModel::slopeFieldY;
    using FFTWaterModel::slopeFoam;
    using FFTWaterModel::slopeSpectrumX;
    using FFTWaterModel::slopeSpectrumY;
    using FFTWaterModel::spectrumTerms;
    using FFTWaterModel::swellBins;
    using FFTWaterModel::time;
    using FFTWaterModel::waveVectors;
    using FFTWaterModel::dampingDistance;
    using FFTWaterModel::doFoam;
    using FFTWaterModel::jonswapConstant;
    using FFTWaterModel::lodBias;
    using FFTWaterModel::noiseAmplitude;
    using FFTWaterModel::noiseDistance;
    using FFTWaterModel::noiseScale;
    using FFTWaterModel::phillipsConstant;
    using FFTWaterModel::pmConstant;
    using FFTWaterModel::precisionLimit;
    using FFTWaterModel::reflectionFilter;
    using FFTWaterModel::swellHeightMultiplier;

    int N() const { return dimX; }
    int M() const { return dimY; }
    Complex& H0(int i, int j) { return h0[static_cast<std::size_t>(i) * (dimY + 1) + j]; }
    Complex& Ht(int i, int j) { return ht[static_cast<std::size_t>(i) * columns + j]; }
    float Disp(int i, int j, int channel) const
    {
        return displacement[(static_cast<std::size_t>(i) * dimY + j) * 3 + channel];
    }
    float SlopeFoam(int i, int j, int channel) const
    {
        return slopeFoam[(static_cast<std::size_t>(i) * dimY + j) * 3 + channel];
    }

    // Replaces the back end (the model owns the new one).
    void ReplaceBackEnd(Wavora::FFT* backEnd)
    {
        delete fft;
        fft = backEnd;
    }

    // Replaces the back end with the CPU transforms fed with float arrays (see ArrayFedCPU), so
    // that every spectrum is kept in the model's arrays. False if it cannot be set up.
    bool StoreEverySpectrum()
    {
        ArrayFedCPU* arrays = new ArrayFedCPU();
        const bool ok = arrays->Setup(static_cast<unsigned int>(dimY), static_cast<unsigned int>(dimX),
                                      GetTransformCount(), nullptr, false);
        ReplaceBackEnd(arrays);
        return ok;
    }

    // Keeps a host height-map copy (width x height floats) and its world-to-texture matrix.
    void SetHeightMapCopy(const std::vector<float>& texels, int width, int height,
                          const Wavora::Matrix4& matrix)
    {
        delete[] heightMapCopy;
        heightMapCopy = new float[texels.size()];
        for (std::size_t n = 0; n < texels.size(); ++n) heightMapCopy[n] = texels[n];
        heightMapWidth = width;
        heightMapHeight = height;
        heightMapMatrix = matrix;
    }

    // Zeroes H0 everywhere (the next update keeps it: wind and direction are unchanged).
    void ClearH0()
    {
        const std::size_t points = static_cast<std::size_t>(dimX + 1) * (dimY + 1);
        for (std::size_t n = 0; n < points; ++n) h0[n].re = h0[n].im = 0.0f;
    }
};

typedef std::unique_ptr<Wavora::Environment, LibraryDelete> EnvironmentPtr;
typedef std::unique_ptr<Wavora::ResourceLoader, LibraryDelete> LoaderPtr;
typedef std::unique_ptr<FFTWaterModelProbe, LibraryDelete> ProbePtr;
typedef std::unique_ptr<Wavora::ProjectedGrid, LibraryDelete> GridPtr;

// What a test sea is made of.
struct SeaOptions {
    std::string config;          // extra configuration lines ("key = value\n")
    Wavora::WaterModelType type = Wavora::FFT_PHILLIPS;
    double windSpeed = 10.0;     // 0: no wind fetch at all
    double windDirection = 0.0;
    double fetch = 0.0;          // fetch length, 0 for none
    double worldUnits = 1.0;
    Wavora::CoordinateSystem coordinates = Wavora::FLAT_Z_UP;
    bool initialize = true;
    bool enableHeightReads = true;
};

// A headless environment with one FFT water model on the CPU back end.
class Sea {
public:
    explicit Sea(const SeaOptions& options = SeaOptions())
    {
        dir.Write("Wavora.config", std::string("fft-force-cpu = yes\n") + options.config);
        loader.reset(new Wavora::ResourceLoader(dir.Path().c_str()));
        env.reset(new Wavora::Environment());
        env->SetWorldUnits(options.worldUnits);
        initResult = env->Initialize(options.coordinates, Wavora::NO_RENDERER, loader.get(),
                                     nullptr, false);
        if (options.windSpeed > 0.0) {
            Wavora::WindFetch wind;
            wind.SetWind(options.windSpeed, options.windDirection);
            if (options.fetch > 0.0) wind.SetFetchLength(options.fetch);
            env->AddWindFetch(wind);
        }
        model.reset(new FFTWaterModelProbe(env.get(), options.type));
        if (options.initialize) {
            initialized = model->Initialize(nullptr, nullptr, options.enableHeightReads, false);
        }
    }

    ~Sea()
    {
        // The grid may own the model; a grid without one leaves it to the probe pointer.
        if (grid && grid->GetWaterModel() == model.get()) grid->SetWaterModel(nullptr);
        grid.reset();
        model.reset();
        env.reset();
        loader.reset();
    }

    // A base projected grid on this environment (for the queries' frame and depth).
    Wavora::ProjectedGrid* Grid(bool breakingWaves = false)
    {
        if (!grid) {
            grid.reset(new Wavora::ProjectedGrid(breakingWaves));
            grid->Initialize(env.get(),
                             static_cast<Wavora::WaterModelType>(model->GetWaterModelType()), 128);
            grid->SetWaterModel(model.get());
        }
        return grid.get();
    }

    TempDir dir;
    LoaderPtr loader;
    EnvironmentPtr env;
    ProbePtr model;
    GridPtr grid;
    int initResult = -1;
    bool initialized = false;
};

// Direct evaluation of a field of the centred spectrum at world position (x, y):
// Re sum over the rows x columns cells of factor(k) * ht(k) * e^(i k.(x, y)), in double.
// factor selects the field: the height (1), the slopes (i kx, i ky) or the displacements
// (i kx / |k|, i ky / |k|).
enum FieldKind { FIELD_HEIGHT, FIELD_SLOPE_X, FIELD_SLOPE_Y, FIELD_DISP_X, FIELD_DISP_Y };

inline double DirectField(const FFTWaterModelProbe& model, FieldKind kind, double x, double y)
{
    const double twoPi = 6.283185307179586;
    const int N = model.dimX;
    const int M = model.dimY;
    double sum = 0.0;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) {
            const double kx = twoPi * (j - M / 2) / model.sizeX;
            const double ky = twoPi * (i - N / 2) / model.sizeY;
            const double k = std::sqrt(kx * kx + ky * ky);
            const Wavora::FFTWaterModel::Complex& c =
                model.ht[static_cast<std::size_t>(i) * model.columns + j];
            std::complex<double> h(c.re, c.im);
            std::complex<double> factor(1.0, 0.0);
            switch (kind) {
            case FIELD_HEIGHT: break;
            case FIELD_SLOPE_X: factor = std::complex<double>(0.0, kx); break;
            case FIELD_SLOPE_Y: factor = std::complex<double>(0.0, ky); break;
            case FIELD_DISP_X: factor = std::complex<double>(0.0, k > 0.0 ? kx / k : 0.0); break;
            case FIELD_DISP_Y: factor = std::complex<double>(0.0, k > 0.0 ? ky / k : 0.0); break;
            }
            const double phase = kx * x + ky * y;
            sum += (factor * h * std::complex<double>(std::cos(phase), std::sin(phase))).real();
        }
    }
    return sum;
}

} // namespace WavoraTest

#endif
