// FFTWaterModel: construction, back-end set-up, the spectrum tables and H0, the per-frame update
// and the queries. The spectra themselves are WaveEnergyDensity's, the swell cells SwellBins' and the
// numerical helpers (fast square root, exponential table, Gamma) are in WaveNumerics.
#include "FFTWaterModel.h"

#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFT.h"
#include "FFTCPU.h"
#include "FFTIPP.h"
#include "Matrix3.h"
#include "ProjectedGrid.h"
#include "Vector4.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <exception>
#include <new>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define WAVORA_HAS_SSE2 1
#endif

// For the per-cell steps of the evolution, which take many arguments: a call would pass most of
// them on the stack for every four cells.
#if defined(__GNUC__)
#define WAVORA_CELL_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define WAVORA_CELL_INLINE __forceinline
#else
#define WAVORA_CELL_INLINE inline
#endif

namespace Wavora {

namespace {

const int kPresetGridDimension = 128;
const float kTwoPiF = 6.2831855f;
const float kGravity = 9.81f;

// A grid dimension is usable when it is a power of two from 2 up: the centred spectrum, its -k
// partner and the (-1)^(x + y) sign pattern need an even size, and the transforms of other even
// sizes (2046 = 2 x 3 x 11 x 31) can take minutes to plan. Not absurdly large either.
bool IsUsableGridDimension(int n)
{
    return n >= 2 && n <= FFTWaterModel::kMaxGridDimension && (n & (n - 1)) == 0;
}

void ValidateGridDimension(const char* key, int& n)
{
    if (!IsUsableGridDimension(n)) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "%s = %d is not a power of two from 2 to %d; using %d instead.", key, n,
                      FFTWaterModel::kMaxGridDimension, kPresetGridDimension);
        DebugMessage(message);
        n = kPresetGridDimension;
    }
}

// Allocates a zeroed array with the runtime's plain new; null when memory is exhausted.
template <class T>
T* NewZeroedArray(std::size_t count)
{
    return new (std::nothrow) T[count]();
}

} // namespace

namespace {

// Spectrum constants written for amplitudes without the wavenumber-cell factor (the textbook
// constant times (2 pi / L)^2 / 2, some 1e-8 to 1e-6) now give a sea hundreds of times flatter.
// A positive constant more than a hundred times below the textbook value is taken for one of
// those: one line says what the key means now and which value gives the textbook sea.
void WarnOfCellScaledConstant(const char* key, float value, float textbook)
{
    if (!(value > 0.0f) || value >= textbook * 0.01f) return;
    char line[512];
    std::snprintf(line, sizeof line,
                  "(INFO) %s = %g is far below the physical range: the spectra are densities over "
                  "wave vectors and each grid cell carries its wavenumber cell's share, so the key "
                  "is the spectrum's own constant; %g gives the textbook sea.",
                  key, static_cast<double>(value), static_cast<double>(textbook));
    DebugMessage(line);
}

} // namespace

FFTWaterModel::FFTWaterModel(Environment* env, WaterModelType type)
    : WaterModel(env),
      dampingDistance(300.0f),
      dimX(kPresetGridDimension),
      dimY(kPresetGridDimension),
      rows(0),
      columns(0),
      sizeX(1024.0f),
      sizeY(1024.0f),
      phillipsConstant(0.008f),
      pmConstant(0.0081f),
      jonswapConstant(0.076f),
      reflectionFilter(0.4f),
      lastTime(0.0f),
      cachedDepth(-1.0f),
      cachedFloorSlope(-1.0f),
      cachedLoopPeriod(-1.0f),
      precisionLimit(1e-9f),
      heightMapCopy(nullptr),
      heightMapWidth(0),
      heightMapHeight(0),
      heightMapMatrix(),
      regenerateSpectrum(true),
      omnidirectional(false),
      swellHeightMultiplier(1.0f),
      enableChoppiness(true),
      exactNormals(true),
      displacement(nullptr),
      slopeFoam(nullptr),
      ht(nullptr),
      h0(nullptr),
      slopeSpectrumX(nullptr),
      slopeSpectrumY(nullptr),
      choppySpectrumX(nullptr),
      choppySpectrumY(nullptr),
      heightField(nullptr),
      slopeFieldX(nullptr),
      slopeFieldY(nullptr),
      displacementFieldX(nullptr),
      displacementFieldY(nullptr),
      waveVectors(nullptr),
      spectrumTerms(nullptr),
      gaussians(nullptr),
      cachedWindSpeed(-1.0f),
      cachedWaveDirection(-1.0f),
      cachedFetch(-1.0f),
      noiseScale(0.0f),
      noiseAmplitude(0.05f),
      noiseDistance(500.0f),
      doFoam(true),
      lodBias(0.8f),
      waterModelType(type),
      effectiveType(type),
      sprays(),
      swellBins(),
      fft(nullptr),
      time(0.0),
      bufferGeneration(0),
      worldUnits(1.0f),
      foldingDeviation(0.0f),
      foamWindSpeed(0.0f),
      phaseClass(nullptr),
      classOmega(nullptr),
      classCos(nullptr),
      classSin(nullptr),
      classCount(0),
      diagonalClasses(false),
      quadrantCos(nullptr),
      quadrantSin(nullptr),
      cellStepX(0.0f),
      cellStepY(0.0f),
      slopeSpanX(0.0f),
      slopeSpanY(0.0f),
      columnKx(nullptr),
      rowKy(nullptr),
      cellDirX(nullptr),
      cellDirY(nullptr)
{
    if (!env) {
        DebugMessage("Null environment passed into the FFTWaterModel constructor.");
    } else {
        worldUnits = static_cast<float>(env->GetWorldUnits());
    }
    const float wu = worldUnits;

    g_fftUseSqrtApproximation = true;

    Configuration::GetFloatValue("fft-lod-bias", lodBias);
    Configuration::GetIntValue("fft-grid-dimension-x", dimX);
    Configuration::GetIntValue("fft-grid-dimension-y", dimY);
    Configuration::GetPositiveFloatValue("fft-grid-size-x", sizeX);
    sizeX /= wu;
    Configuration::GetPositiveFloatValue("fft-grid-size-y", sizeY);
    sizeY /= wu;
    Configuration::GetFloatValue("fft-precision-limit", precisionLimit);
    Configuration::GetBoolValue("fft-use-sqrt-approximation", g_fftUseSqrtApproximation);
    Configuration::GetFloatValue("fft-noise-amplitude", noiseAmplitude);
    noiseAmplitude *= wu;
    Configuration::GetFloatValue("fft-phillips-constant", phillipsConstant);
    WarnOfCellScaledConstant("fft-phillips-constant", phillipsConstant, 0.0032f);
    phillipsConstant *= wu * wu;
    Configuration::GetFloatValue("fft-phillips-constant-pierson-moskowitz", pmConstant);
    WarnOfCellScaledConstant("fft-phillips-constant-pierson-moskowitz", pmConstant, 0.0081f);
    pmConstant *= wu * wu;
    Configuration::GetFloatValue("fft-phillips-constant-jonswap", jonswapConstant);
    WarnOfCellScaledConstant("fft-phillips-constant-jonswap", jonswapConstant, 0.076f);
    jonswapConstant *= wu * wu;
    Configuration::GetFloatValue("fft-reflection-filter", reflectionFilter);
    Configuration::GetBoolValue("fft-enable-choppiness", enableChoppiness);
    Configuration::GetBoolValue("fft-exact-normals", exactNormals);
    Configuration::GetFloatValue("fft-noise-distance", noiseDistance);
    noiseDistance /= wu;
    Configuration::GetFloatValue("fft-displacement-damping-distance", dampingDistance);
    dampingDistance /= wu;
    Configuration::GetFloatValue("swell-height-multiplier", swellHeightMultiplier);
    Configuration::GetBoolValue("do-foam", doFoam);

    // Every array is sized from these, so refuse sizes that the layout cannot take.
    ValidateGridDimension("fft-grid-dimension-x", dimX);
    ValidateGridDimension("fft-grid-dimension-y", dimY);

    cellStepX = 1.0f / static_cast<float>(dimY);
    cellStepY = 1.0f / static_cast<float>(dimX);
    slopeSpanX = 2.0f * sizeX / static_cast<float>(dimY);
    slopeSpanY = 2.0f * sizeY / static_cast<float>(dimX);
    wrapRangeX.Set(static_cast<double>(sizeX));
    wrapRangeY.Set(static_cast<double>(sizeY));
    patchX.Set(sizeX);
    patchY.Set(sizeY);
    slopeDivisorX.Set(slopeSpanX);
    slopeDivisorY.Set(slopeSpanY);
    wrapWindowX = static_cast<double>(sizeX) * 0.9999999;
    wrapWindowY = static_cast<double>(sizeY) * 0.9999999;
    wrapRangesUsable = sizeX > 0.0f && sizeY > 0.0f && std::isfinite(sizeX) && std::isfinite(sizeY);

    const std::size_t texels = static_cast<std::size_t>(dimX) * static_cast<std::size_t>(dimY);
    displacement = NewZeroedArray<float>(texels * 3);
    slopeFoam = NewZeroedArray<float>(texels * 3);
}

FFTWaterModel::~FFTWaterModel()
{
    delete[] displacement;
    delete[] slopeFoam;
    delete[] ht;
    delete[] h0;
    delete[] slopeSpectrumX;
    delete[] slopeSpectrumY;
    delete[] choppySpectrumX;
    delete[] choppySpectrumY;
    delete[] heightField;
    delete[] slopeFieldX;
    delete[] slopeFieldY;
    delete[] displacementFieldX;
    delete[] displacementFieldY;
    delete[] waveVectors;
    delete[] spectrumTerms;
    delete[] gaussians;
    delete[] heightMapCopy;
    delete[] phaseClass;
    delete[] classOmega;
    delete[] classCos;
    delete[] classSin;
    delete[] quadrantCos;
    delete[] quadrantSin;
    delete[] columnKx;
    delete[] rowKy;
    delete[] cellDirX;
    delete[] cellDirY;
    delete fft;
    fft = nullptr;
    // The spray and swell vectors return their storage to the Allocator as members.
}

int FFTWaterModel::GetTransformCount() const
{
    int count = enableChoppiness ? 3 : 1;
    if (exactNormals) count += 2;
    return count;
}

bool FFTWaterModel::IsEndToEnd() const
{
    return fft && fft->IsEndToEnd();
}

bool FFTWaterModel::SetupFallbacks(bool enableHeightReads)
{
    const int count = GetTransformCount();
    const unsigned int nx = static_cast<unsigned int>(dimY);
    const unsigned int ny = static_cast<unsigned int>(dimX);

    DebugMessage("FFT::Setup failed; falling back to the IPP implementation.");
    delete fft;
    fft = nullptr;

    FFTIPP::LoadDLL(environment ? environment->GetResourceLoader() : nullptr);
    FFTIPP* ipp = new FFTIPP();
    if (ipp) {
        ipp->SetEnvironment(environment);
        fft = ipp;
        if (ipp->Setup(nx, ny, count, environment, enableHeightReads)) return true;
    }

    DebugMessage("IPP setup also failed (did you move Wavora's DLL out of the resources folder or "
                 "are you using DLL's from a different version of Wavora?) Falling back to the CPU "
                 "FFT.");
    delete fft;
    fft = nullptr;

    FFTCPU* cpu = new FFTCPU();
    if (cpu) {
        cpu->SetEnvironment(environment);
        fft = cpu;
        if (cpu->Setup(nx, ny, count, environment, enableHeightReads)) return true;
    }

    DebugMessage("The CPU FFT failed to set up, there's nothing more we can do.");
    return false;
}

bool FFTWaterModel::Initialize(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle,
                               bool enableHeightReads, bool noGPGPU)
{
    const int N = dimX;
    const int M = dimY;
    const int count = GetTransformCount();

    // A repeated Initialize starts from a fresh back end.
    delete fft;
    fft = FFT::Create(environment, noGPGPU);
    if (!fft) return false;

    // Every back end gets nx = M samples per row (columns, along x) and ny = N rows (along y).
    if (!fft->Setup(static_cast<unsigned int>(M), static_cast<unsigned int>(N), count, environment,
                    enableHeightReads)) {
        if (!SetupFallbacks(enableHeightReads)) return false;
    }

    rows = N;
    columns = fft->IsHalfComplex() ? M / 2 + 1 : M;

    const std::size_t texels = static_cast<std::size_t>(N) * static_cast<std::size_t>(M);
    const std::size_t points = static_cast<std::size_t>(N + 1) * static_cast<std::size_t>(M + 1);
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);

    delete[] h0;
    h0 = NewZeroedArray<Complex>(points);
    if (!h0) {
        DebugMessage("Failed to allocate the H0 array.");
        return false;
    }

    if (!fft->IsEndToEnd()) {
        bool allocated = displacement && slopeFoam;

        // Spray points come only from foam, which only the finite-difference path computes; then
        // the list may hold up to one point per texel, so its storage is made once here.
        if (!exactNormals && doFoam) {
            try {
                sprays.reserve(std::min(texels, sprays.max_size()));
            } catch (const std::exception&) {
                allocated = false;
            }
        }

        // A repeated Initialize replaces the arrays of the first one.
        delete[] heightField;
        delete[] slopeFieldX;
        delete[] slopeFieldY;
        delete[] displacementFieldX;
        delete[] displacementFieldY;
        delete[] ht;
        delete[] slopeSpectrumX;
        delete[] slopeSpectrumY;
        delete[] choppySpectrumX;
        delete[] choppySpectrumY;

        // The transform outputs are zeroed too: a field that no transform writes (the
        // displacement fields without choppiness) then reads as a flat 0.
        heightField = NewZeroedArray<float>(texels);
        slopeFieldX = NewZeroedArray<float>(texels);
        slopeFieldY = NewZeroedArray<float>(texels);
        displacementFieldX = NewZeroedArray<float>(texels);
        displacementFieldY = NewZeroedArray<float>(texels);
        ht = NewZeroedArray<Complex>(cells);
        slopeSpectrumX = NewZeroedArray<Complex>(cells);
        slopeSpectrumY = NewZeroedArray<Complex>(cells);
        choppySpectrumX = NewZeroedArray<Complex>(cells);
        choppySpectrumY = NewZeroedArray<Complex>(cells);

        if (!AllocatePhaseClasses()) allocated = false;

        if (!allocated || !heightField || !slopeFieldX || !slopeFieldY || !displacementFieldX ||
            !displacementFieldY || !ht || !slopeSpectrumX || !slopeSpectrumY || !choppySpectrumX ||
            !choppySpectrumY) {
            DebugMessage("Failed to allocate memory for FFTWaterModel's buffers.");
            return false;
        }
    }

    // The seed makes the sea the same on every run and for every ocean of the process: the
    // Gaussian draws follow it directly.
    RandomNumberGenerator* random = environment ? environment->GetRandomNumberGenerator() : nullptr;
    if (random) random->SetRandomSeed(1234);

    delete[] gaussians;
    gaussians = NewZeroedArray<Complex>(points);
    if (!gaussians) {
        DebugMessage("Failed to allocate Gaussians");
        return false;
    }
    for (int i = 0; i <= N; ++i) {
        for (int j = 0; j <= M; ++j) {
            gaussians[static_cast<std::size_t>(i) * (M + 1) + j] = GetGaussianPair();
        }
    }

    delete[] waveVectors;
    waveVectors = NewZeroedArray<WaveVector>(texels);
    if (!waveVectors) {
        DebugMessage("Failed to allocate kVectors");
        return false;
    }
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) {
            float kx = 0.0f;
            float ky = 0.0f;
            GetWaveVector(j, i, kx, ky);
            WaveVector& w = waveVectors[static_cast<std::size_t>(i) * M + j];
            w.kx = kx;
            w.ky = ky;
            w.k = std::sqrt(kx * kx + ky * ky);
            w.omega = 0.0f;
            w.ikxRe = 0.0f;
            w.ikxIm = kx;
            w.ikyRe = 0.0f;
            w.ikyIm = ky;
            w.dirX = w.k > 0.0f ? kx / w.k : 0.0f;
            w.dirY = w.k > 0.0f ? ky / w.k : 0.0f;
        }
    }

    delete[] columnKx;
    delete[] rowKy;
    columnKx = NewZeroedArray<float>(static_cast<std::size_t>(M));
    rowKy = NewZeroedArray<float>(static_cast<std::size_t>(N));
    if (!columnKx || !rowKy) {
        DebugMessage("Failed to allocate kVectors");
        return false;
    }
    for (int j = 0; j < M; ++j) columnKx[j] = waveVectors[j].kx;
    for (int i = 0; i < N; ++i) rowKy[i] = waveVectors[static_cast<std::size_t>(i) * M].ky;
    delete[] cellDirX;
    delete[] cellDirY;
    cellDirX = NewZeroedArray<float>(texels);
    cellDirY = NewZeroedArray<float>(texels);
    if (!cellDirX || !cellDirY) {
        DebugMessage("Failed to allocate the wave directions");
        return false;
    }
    for (std::size_t c = 0; c < texels; ++c) {
        cellDirX[c] = waveVectors[c].dirX;
        cellDirY[c] = waveVectors[c].dirY;
    }

    if (!PrecomputeSpectrumTerms()) return false;

    // The dispersion and H0 are (re)built from the new tables at the next update.
    cachedDepth = cachedFloorSlope = cachedLoopPeriod = -1.0f;
    cachedWindSpeed = cachedWaveDirection = cachedFetch = -1.0f;
    regenerateSpectrum = true;

    shader = shaderHandle;
    patchShader = patchShaderHandle;
    maxAmplitude = 10.0 / static_cast<double>(worldUnits);
    return true;
}

FFTWaterModel::Complex FFTWaterModel::GetGaussianPair()
{
    RandomNumberGenerator* random = environment ? environment->GetRandomNumberGenerator() : nullptr;
    Complex pair = {0.0f, 0.0f};
    if (!random) return pair;

    float x1 = 0.0f;
    float x2 = 0.0f;
    float w = 0.0f;
    // The polar Box-Muller method. w = 0 is rejected as well: ln 0 would turn the pair into NaN.
    do {
        x1 = static_cast<float>(random->GetRandomDouble(0.0, 1.0) * 2.0 - 1.0);
        x2 = static_cast<float>(random->GetRandomDouble(0.0, 1.0) * 2.0 - 1.0);
        w = static_cast<float>(x1 * x1 + x2 * x2);
    } while (!(w > 0.0f && w < 1.0f));

    const float d = static_cast<float>(std::sqrt(-2.0 * std::log(static_cast<double>(w)) /
                                                 static_cast<double>(w)));
    pair.re = x1 * d;
    pair.im = x2 * d;
    return pair;
}

void FFTWaterModel::GetWaveVector(int a, int b, float& kx, float& ky) const
{
    // Column a runs along x and is centred on M / 2; row b runs along y and is centred on N / 2.
    if (sizeX == 0.0f || sizeY == 0.0f) {
        kx = 0.0f;
        ky = 0.0f;
        return;
    }
    kx = static_cast<float>(a - dimY / 2) * 6.2831855f / sizeX;
    ky = static_cast<float>(b - dimX / 2) * 6.2831855f / sizeY;
}

// ---------------------------------------------------------------------------------------------
// Per-frame update.

bool FFTWaterModel::UpdateSimulation(double simulationTime)
{
    if (!environment) return false;

    double speed = 0.0;
    double direction = 0.0;
    double fetch = 0.0;
    environment->GetWind(environment->GetCameraPosition(), speed, direction, fetch);

    noiseScale = noiseAmplitude * static_cast<float>(speed / 10.0);

    const bool ok = UpdateWaves(static_cast<float>(speed), static_cast<float>(simulationTime),
                                static_cast<float>(fetch));
    time = simulationTime;
    return ok;
}

bool FFTWaterModel::PrepShaders(double simulationTime)
{
    time = simulationTime;
    if (!fft) return false;
    return fft->UpdateOutputTextures();
}

namespace {

// h(k, t) = h0(k) e^(i w t) + conj(h0(-k)) e^(-i w t), with c = cos(w t) and s = sin(w t).
inline FFTWaterModel::Complex Evolve(const FFTWaterModel::Complex& k,
                                     const FFTWaterModel::Complex& minusK, float c, float s)
{
    FFTWaterModel::Complex h;
    h.re = (minusK.re * c - s * minusK.im) + (c * k.re - s * k.im);
    h.im = (-minusK.re * s - c * minusK.im) + (c * k.im + s * k.re);
    return h;
}

// i d h for a real d: the choppy and slope spectra.
inline FFTWaterModel::Complex TimesI(float d, const FFTWaterModel::Complex& h)
{
    FFTWaterModel::Complex out;
    out.re = -d * h.im;
    out.im = d * h.re;
    return out;
}

inline FFTWaterModel::Complex Conjugate(const FFTWaterModel::Complex& h)
{
    FFTWaterModel::Complex out;
    out.re = h.re;
    out.im = -h.im;
    return out;
}

} // namespace

void FFTWaterModel::ComputeHt(int j, int i, float t, float dirX, float dirY, Complex& h,
                              Complex& choppyX, Complex& choppyY) const
{
    const int M = dimY;
    const int N = dimX;
    const Complex& k = h0[static_cast<std::size_t>(i) * (M + 1) + j];
    const Complex& minusK = h0[static_cast<std::size_t>(N - i) * (M + 1) + (M - j)];

    const float omega = waveVectors[static_cast<std::size_t>(i) * M + j].omega;
    const float phase = omega * t;
    float cosine = 0.0f;
    float sine = 0.0f;
    SinCos(&phase, &sine, &cosine, 1);
    h = Evolve(k, minusK, cosine, sine);
    choppyX = TimesI(dirX, h);
    choppyY = TimesI(dirY, h);
}

bool FFTWaterModel::AllocatePhaseClasses()
{
    const int N = dimX;
    const int M = dimY;
    const std::size_t texels = static_cast<std::size_t>(N) * static_cast<std::size_t>(M);
    // Mirror images about the centre share |k|; so do diagonal mirror images when both axes have
    // the same spacing of wave numbers.
    const bool diagonal = N == M && sizeX == sizeY;
    diagonalClasses = diagonal;
    const int halfN = N / 2;
    const int halfM = M / 2;
    classCount = diagonal ? (halfM + 1) * (halfM + 2) / 2 : (halfN + 1) * (halfM + 1);

    delete[] phaseClass;
    delete[] classOmega;
    delete[] classCos;
    delete[] classSin;
    delete[] quadrantCos;
    delete[] quadrantSin;
    phaseClass = NewZeroedArray<unsigned int>(texels);
    classOmega = NewZeroedArray<float>(static_cast<std::size_t>(classCount));
    classCos = NewZeroedArray<float>(static_cast<std::size_t>(classCount));
    classSin = NewZeroedArray<float>(static_cast<std::size_t>(classCount));
    const std::size_t quadrant =
        static_cast<std::size_t>(halfN + 1) * static_cast<std::size_t>(halfM + 1);
    quadrantCos = NewZeroedArray<float>(quadrant);
    quadrantSin = NewZeroedArray<float>(quadrant);
    if (!phaseClass || !classOmega || !classCos || !classSin || !quadrantCos || !quadrantSin) {
        return false;
    }

    for (int i = 0; i < N; ++i) {
        const int b = i < halfN ? halfN - i : i - halfN;
        for (int j = 0; j < M; ++j) {
            const int a = j < halfM ? halfM - j : j - halfM;
            int index = 0;
            if (diagonal) {
                const int lo = a < b ? a : b;
                const int hi = a < b ? b : a;
                index = hi * (hi + 1) / 2 + lo;
            } else {
                index = b * (halfM + 1) + a;
            }
            phaseClass[static_cast<std::size_t>(i) * M + j] = static_cast<unsigned int>(index);
        }
    }
    return true;
}

void FFTWaterModel::RefreshClassOmega()
{
    if (!phaseClass || !classOmega || !waveVectors) return;
    const std::size_t texels = static_cast<std::size_t>(dimX) * static_cast<std::size_t>(dimY);
    for (std::size_t c = 0; c < texels; ++c) classOmega[phaseClass[c]] = waveVectors[c].omega;
    // Every cell of a class must carry exactly the class's frequency; should rounding ever set two
    // apart, the update evaluates every cell on its own.
    for (std::size_t c = 0; c < texels; ++c) {
        if (classOmega[phaseClass[c]] != waveVectors[c].omega) {
            classCount = 0;
            return;
        }
    }
}

namespace {

// Where one frame's spectra go: h, and the choppy and slope spectra derived from it (null when
// the model does not compute them).
struct SpectrumTargets {
    FFTWaterModel::Complex* h;
    FFTWaterModel::Complex* choppyX;
    FFTWaterModel::Complex* choppyY;
    FFTWaterModel::Complex* slopeX;
    FFTWaterModel::Complex* slopeY;
};

// Stores h at spectrum index c with the spectra that follow from it and the cell's record.
template <bool kChoppy, bool kSlopes>
inline void StoreSpectra(const SpectrumTargets& to, std::size_t c, const FFTWaterModel::Complex& h,
                         const FFTWaterModel::WaveVector& w)
{
    to.h[c] = h;
    if (kChoppy) {
        // k = 0 has no direction and no displacement.
        const float dx = w.k != 0.0f ? w.dirX : 0.0f;
        const float dy = w.k != 0.0f ? w.dirY : 0.0f;
        to.choppyX[c] = TimesI(dx, h);
        to.choppyY[c] = TimesI(dy, h);
    }
    if (kSlopes) {
        // The record's complex factors (0, kx) and (0, ky) times h.
        FFTWaterModel::Complex& sx = to.slopeX[c];
        FFTWaterModel::Complex& sy = to.slopeY[c];
        sx.re = w.ikxRe * h.re - w.ikxIm * h.im;
        sx.im = w.ikxRe * h.im + w.ikxIm * h.re;
        sy.re = w.ikyRe * h.re - w.ikyIm * h.im;
        sy.im = w.ikyRe * h.im + w.ikyIm * h.re;
    }
}

// cos(omega t) and sin(omega t) of a cell: from its phase class, or from its own frequency.
struct CellPhases {
    bool byClass;
    const unsigned int* classes;
    const float* cosines;
    const float* sines;
    const FFTWaterModel::WaveVector* records;
    float t;
    // The classes' values by offset from the centre (null without classes); see quadrantCos.
    const float* quadrantCos;
    const float* quadrantSin;
    int halfN;
    int halfM;

    void Get(std::size_t v, float& cosine, float& sine) const
    {
        if (byClass) {
            cosine = cosines[classes[v]];
            sine = sines[classes[v]];
        } else {
            // The same function as the classes' table, so both ways give the same bits.
            const float phase = records[v].omega * t;
            SinCos(&phase, &sine, &cosine, 1);
        }
    }
};

#if defined(WAVORA_HAS_SSE2)
// Four cells at a time: the same operations as Evolve, TimesI and StoreSpectra, in the same
// order, on four lanes, so that every value is the one the single-cell code gives.
struct FourCells {
    __m128 re;
    __m128 im;
};

inline FourCells LoadFour(const FFTWaterModel::Complex* c)
{
    const __m128 a = _mm_loadu_ps(&c[0].re);
    const __m128 b = _mm_loadu_ps(&c[2].re);
    return FourCells{_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline __m128 Reverse(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

inline void StoreFour(FFTWaterModel::Complex* c, __m128 re, __m128 im)
{
    _mm_storeu_ps(&c[0].re, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(&c[2].re, _mm_unpackhi_ps(re, im));
}

// The conjugates of four cells, stored in reverse order: the partners of cells j..j+3 are
// M - j - 3..M - j.
inline void StoreFourConjugatesReversed(FFTWaterModel::Complex* c, __m128 re, __m128 im)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    StoreFour(c, Reverse(re), _mm_xor_ps(Reverse(im), sign));
}

// cos(omega t) and sin(omega t) of cells (i, j)..(i, j + 3), cell index v of the first.
WAVORA_CELL_INLINE void GetFourPhases(const CellPhases& phases, int i, int j, std::size_t v,
                                      __m128& cosine, __m128& sine)
{
    if (phases.quadrantCos) {
        // Offsets a = |column - M / 2| fall by one per cell left of the centre and rise right of
        // it: one load each way, reversed on the left.
        const int halfM = phases.halfM;
        const int offset = i < phases.halfN ? phases.halfN - i : i - phases.halfN;
        const std::size_t b = static_cast<std::size_t>(offset);
        const float* cosines = phases.quadrantCos + b * static_cast<std::size_t>(halfM + 1);
        const float* sines = phases.quadrantSin + b * static_cast<std::size_t>(halfM + 1);
        if (j + 3 <= halfM) {
            cosine = Reverse(_mm_loadu_ps(cosines + (halfM - j - 3)));
            sine = Reverse(_mm_loadu_ps(sines + (halfM - j - 3)));
            return;
        }
        if (j >= halfM) {
            cosine = _mm_loadu_ps(cosines + (j - halfM));
            sine = _mm_loadu_ps(sines + (j - halfM));
            return;
        }
        float c[4], s[4];
        for (int k = 0; k < 4; ++k) {
            const int a = j + k < halfM ? halfM - j - k : j + k - halfM;
            c[k] = cosines[a];
            s[k] = sines[a];
        }
        cosine = _mm_loadu_ps(c);
        sine = _mm_loadu_ps(s);
        return;
    }
    // Gathered into registers lane by lane (a vector load of four separate stores would stall).
    float c0, c1, c2, c3, s0, s1, s2, s3;
    phases.Get(v, c0, s0);
    phases.Get(v + 1, c1, s1);
    phases.Get(v + 2, c2, s2);
    phases.Get(v + 3, c3, s3);
    cosine = _mm_setr_ps(c0, c1, c2, c3);
    sine = _mm_setr_ps(s0, s1, s2, s3);
}

// Evolves cells (i, j)..(i, j + 3) and stores their spectra at index..index + 3; with partners,
// also the conjugates at partner - 3..partner (the partners of a full-complex row).
template <bool kChoppy, bool kSlopes>
WAVORA_CELL_INLINE void EvolveFour(const CellPhases& phases, const FFTWaterModel::Complex* h0,
                                   int N, int M, int i, int j, const float* columnKx,
                                   const float* rowKy, const float* dirX, const float* dirY,
                                   const SpectrumTargets& to, std::size_t index, bool partners,
                                   std::size_t partner)
{
    const std::size_t v = static_cast<std::size_t>(i) * M + j;
    __m128 cosine;
    __m128 sine;
    GetFourPhases(phases, i, j, v, cosine, sine);
    const FourCells k = LoadFour(h0 + static_cast<std::size_t>(i) * (M + 1) + j);
    const FourCells m = LoadFour(h0 + static_cast<std::size_t>(N - i) * (M + 1) + (M - j - 3));
    const __m128 mRe = Reverse(m.re);
    const __m128 mIm = Reverse(m.im);
    const __m128 sign = _mm_set1_ps(-0.0f);
    // Evolve: re = (m.re c - s m.im) + (c k.re - s k.im), im = (-m.re s - c m.im) + (c k.im + s k.re).
    const __m128 hRe = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(mRe, cosine), _mm_mul_ps(sine, mIm)),
                                  _mm_sub_ps(_mm_mul_ps(cosine, k.re), _mm_mul_ps(sine, k.im)));
    const __m128 hIm = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_xor_ps(mRe, sign), sine), _mm_mul_ps(cosine, mIm)),
                                  _mm_add_ps(_mm_mul_ps(cosine, k.im), _mm_mul_ps(sine, k.re)));
    StoreFour(to.h + index, hRe, hIm);
    if (partners) StoreFourConjugatesReversed(to.h + partner - 3, hRe, hIm);

    // The cells' wave vectors, and |k| and k / |k| as the records hold them (0 at k = 0).
    const __m128 kx = _mm_loadu_ps(columnKx + j);
    const __m128 ky = _mm_set1_ps(rowKy[i]);
    if (kChoppy) {
        const __m128 dx = _mm_loadu_ps(dirX + v);
        const __m128 dy = _mm_loadu_ps(dirY + v);
        // TimesI(d, h) = (-d h.im, d h.re).
        const __m128 xRe = _mm_mul_ps(_mm_xor_ps(dx, sign), hIm);
        const __m128 xIm = _mm_mul_ps(dx, hRe);
        const __m128 yRe = _mm_mul_ps(_mm_xor_ps(dy, sign), hIm);
        const __m128 yIm = _mm_mul_ps(dy, hRe);
        StoreFour(to.choppyX + index, xRe, xIm);
        StoreFour(to.choppyY + index, yRe, yIm);
        if (partners) {
            StoreFourConjugatesReversed(to.choppyX + partner - 3, xRe, xIm);
            StoreFourConjugatesReversed(to.choppyY + partner - 3, yRe, yIm);
        }
    }
    if (kSlopes) {
        // The records' complex factors (0, kx) and (0, ky).
        const __m128 axRe = _mm_setzero_ps();
        const __m128 axIm = kx;
        const __m128 ayRe = _mm_setzero_ps();
        const __m128 ayIm = ky;
        const __m128 xRe = _mm_sub_ps(_mm_mul_ps(axRe, hRe), _mm_mul_ps(axIm, hIm));
        const __m128 xIm = _mm_add_ps(_mm_mul_ps(axRe, hIm), _mm_mul_ps(axIm, hRe));
        const __m128 yRe = _mm_sub_ps(_mm_mul_ps(ayRe, hRe), _mm_mul_ps(ayIm, hIm));
        const __m128 yIm = _mm_add_ps(_mm_mul_ps(ayRe, hIm), _mm_mul_ps(ayIm, hRe));
        StoreFour(to.slopeX + index, xRe, xIm);
        StoreFour(to.slopeY + index, yRe, yIm);
        if (partners) {
            StoreFourConjugatesReversed(to.slopeX + partner - 3, xRe, xIm);
            StoreFourConjugatesReversed(to.slopeY + partner - 3, yRe, yIm);
        }
    }
}
#endif

// One pass over the spectrum that evolves h and stores every spectrum of the cell, so that each
// cell's values are written once, while the cell's record and H0 are at hand.
template <bool kChoppy, bool kSlopes, class HeightAt>
void EvolveCells(const HeightAt& height, const CellPhases& phases, const FFTWaterModel::Complex* h0,
                 const float* columnKx, const float* rowKy, const float* dirX, const float* dirY,
                 const SpectrumTargets& to, const FFTWaterModel::WaveVector* waveVectors, int N,
                 int M, int rows, int columns)
{
    (void)phases;
    (void)h0;
    (void)columnKx;
    (void)rowKy;
    (void)dirX;
    (void)dirY;
    const auto record = [&](int i, int j) -> const FFTWaterModel::WaveVector& {
        return waveVectors[static_cast<std::size_t>(i) * M + j];
    };
    if (columns != M) {
        // Half-complex rows: no partner lies inside the array.
        for (int i = 0; i < rows; ++i) {
            const std::size_t row = static_cast<std::size_t>(i) * columns;
            int j = 0;
#if defined(WAVORA_HAS_SSE2)
            for (; j + 4 <= columns; j += 4) {
                EvolveFour<kChoppy, kSlopes>(phases, h0, N, M, i, j, columnKx, rowKy, dirX, dirY, to,
                                             row + j, false, 0);
            }
#endif
            for (; j < columns; ++j) {
                StoreSpectra<kChoppy, kSlopes>(to, row + j, height(i, j), record(i, j));
            }
        }
        return;
    }

    // For a full-complex back end h is Hermitian on every cell whose partner (N - i, M - j) lies
    // inside the array: the partner is the conjugate of the cell, bit for bit what its own
    // evaluation gives, so each pair is evaluated once (and the partner's choppy and slope
    // spectra, formed from the conjugate and the partner's own record, are the conjugates too).
    const int halfN = N / 2;
    const int halfM = M / 2;
    for (int j = 0; j < M; ++j) {
        StoreSpectra<kChoppy, kSlopes>(to, static_cast<std::size_t>(j), height(0, j), record(0, j));
    }
    for (int i = 1; i < N; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * M;
        const std::size_t mirrorRow = static_cast<std::size_t>(N - i) * M;
        // The partner column M lies outside the array.
        StoreSpectra<kChoppy, kSlopes>(to, row, height(i, 0), record(i, 0));
        if (i > halfN) continue; // rows below the centre were written as partners
        const int last = i < halfN ? M - 1 : halfM - 1;
        const FFTWaterModel::WaveVector* cells = waveVectors + row;
        const FFTWaterModel::WaveVector* mirrorCells = waveVectors + mirrorRow;
        int j = 1;
#if defined(WAVORA_HAS_SSE2)
        for (; j + 3 <= last; j += 4) {
            EvolveFour<kChoppy, kSlopes>(phases, h0, N, M, i, j, columnKx, rowKy, dirX, dirY, to,
                                         row + j, true, mirrorRow + (M - j));
        }
#endif
        for (; j <= last; ++j) {
            const FFTWaterModel::Complex h = height(i, j);
            StoreSpectra<kChoppy, kSlopes>(to, row + j, h, cells[j]);
            StoreSpectra<kChoppy, kSlopes>(to, mirrorRow + (M - j), Conjugate(h), mirrorCells[M - j]);
        }
        if (i == halfN) {
            // k = 0, its own partner.
            StoreSpectra<kChoppy, kSlopes>(to, row + halfM, height(i, halfM), record(i, halfM));
        }
    }
}

} // namespace

void FFTWaterModel::EvolveSpectra(float t, bool heightOnly)
{
    const int N = dimX;
    const int M = dimY;
    const bool byClass = classCount > 0 && phaseClass;
    if (byClass) {
        // The phases in short runs on the stack, their sines and cosines four at a time.
        const int run = 256;
        float phases[run];
        for (int first = 0; first < classCount; first += run) {
            const int length = std::min(run, classCount - first);
            for (int c = 0; c < length; ++c) phases[c] = classOmega[first + c] * t;
            SinCos(phases, classSin + first, classCos + first, static_cast<std::size_t>(length));
        }
        // Spread over the quadrant (see AllocatePhaseClasses for the numbering of the classes).
        const int halfN = N / 2;
        const int halfM = M / 2;
        const std::size_t width = static_cast<std::size_t>(halfM) + 1;
        if (!diagonalClasses) {
            // Numbered b (M / 2 + 1) + a: the quadrant's own order.
            const std::size_t count = static_cast<std::size_t>(halfN + 1) * width;
            std::memcpy(quadrantCos, classCos, count * sizeof(float));
            std::memcpy(quadrantSin, classSin, count * sizeof(float));
        } else {
            // Numbered hi (hi + 1) / 2 + lo with hi the larger of a and b: left of the diagonal
            // a row of the quadrant is one run of classes; from the diagonal on, class a (a + 1) / 2 + b.
            for (int b = 0; b <= halfN; ++b) {
                float* cosines = quadrantCos + static_cast<std::size_t>(b) * width;
                float* sines = quadrantSin + static_cast<std::size_t>(b) * width;
                const std::size_t left = static_cast<std::size_t>(b) * (b + 1) / 2;
                std::memcpy(cosines, classCos + left, static_cast<std::size_t>(b) * sizeof(float));
                std::memcpy(sines, classSin + left, static_cast<std::size_t>(b) * sizeof(float));
                for (int a = b; a <= halfM; ++a) {
                    const std::size_t c = static_cast<std::size_t>(a) * (a + 1) / 2 + b;
                    cosines[a] = classCos[c];
                    sines[a] = classSin[c];
                }
            }
        }
    }

    // h(k, t) of cell (i, j).
    const Complex* const h0Table = h0;
    const WaveVector* const records = waveVectors;
    const unsigned int* const classes = phaseClass;
    const float* const cosines = classCos;
    const float* const sines = classSin;
    const CellPhases cellPhases = {byClass, classes, cosines, sines, records, t,
                                   byClass ? quadrantCos : nullptr, byClass ? quadrantSin : nullptr,
                                   N / 2, M / 2};
    const auto height = [=](int i, int j) {
        const std::size_t v = static_cast<std::size_t>(i) * M + j;
        float cosine = 0.0f;
        float sine = 0.0f;
        cellPhases.Get(v, cosine, sine);
        return Evolve(h0Table[static_cast<std::size_t>(i) * (M + 1) + j],
                      h0Table[static_cast<std::size_t>(N - i) * (M + 1) + (M - j)], cosine, sine);
    };

    const SpectrumTargets to = {ht, choppySpectrumX, choppySpectrumY, slopeSpectrumX, slopeSpectrumY};
    if (heightOnly) {
        EvolveCells<false, false>(height, cellPhases, h0, columnKx, rowKy, cellDirX, cellDirY, to,
                    waveVectors, N, M, rows, columns);
    } else if (enableChoppiness && exactNormals) {
        EvolveCells<true, true>(height, cellPhases, h0, columnKx, rowKy, cellDirX, cellDirY, to,
                    waveVectors, N, M, rows, columns);
    } else if (enableChoppiness) {
        EvolveCells<true, false>(height, cellPhases, h0, columnKx, rowKy, cellDirX, cellDirY, to,
                    waveVectors, N, M, rows, columns);
    } else if (exactNormals) {
        EvolveCells<false, true>(height, cellPhases, h0, columnKx, rowKy, cellDirX, cellDirY, to,
                    waveVectors, N, M, rows, columns);
    } else {
        EvolveCells<false, false>(height, cellPhases, h0, columnKx, rowKy, cellDirX, cellDirY, to,
                    waveVectors, N, M, rows, columns);
    }

    if (columns != M) HermitianEdges(height);
}

template <class HeightAt>
void FFTWaterModel::HermitianEdges(const HeightAt& height)
{
    // A half-complex back end reads columns 0..M/2 only and takes every other value as the
    // conjugate of its partner at (-i, -j) modulo the grid. Inside the grid that partner is the one
    // the spectrum pairs each cell with, (N - i, M - j). Row 0 and column 0 hold the wave numbers
    // -N/2 and -M/2, which the transform also reads as +N/2 and +M/2: their partners there are
    // (0, M - j) and (N - i, 0), which the spectrum does not pair them with. The full-complex back
    // end keeps the real part of its result, which is the transform of each spectrum's Hermitian
    // part (S(k) + conj S(-k)) / 2; so these cells get that part too, and both kinds of back end
    // give the same fields.
    const int N = dimX;
    const int M = dimY;
    const int half = columns;
    const auto spectraAt = [&](int i, int j, Complex out[5]) {
        const WaveVector& w = waveVectors[static_cast<std::size_t>(i) * M + j];
        const Complex h = height(i, j);
        out[0] = h;
        const float dx = w.k != 0.0f ? w.dirX : 0.0f;
        const float dy = w.k != 0.0f ? w.dirY : 0.0f;
        out[1] = TimesI(dx, h);
        out[2] = TimesI(dy, h);
        out[3].re = w.ikxRe * h.re - w.ikxIm * h.im;
        out[3].im = w.ikxRe * h.im + w.ikxIm * h.re;
        out[4].re = w.ikyRe * h.re - w.ikyIm * h.im;
        out[4].im = w.ikyRe * h.im + w.ikyIm * h.re;
    };
    Complex* const targets[5] = {ht, enableChoppiness ? choppySpectrumX : nullptr,
                                 enableChoppiness ? choppySpectrumY : nullptr,
                                 exactNormals ? slopeSpectrumX : nullptr,
                                 exactNormals ? slopeSpectrumY : nullptr};
    const auto symmetrise = [&](int i, int j) {
        Complex cell[5];
        Complex partner[5];
        spectraAt(i, j, cell);
        spectraAt((N - i) % N, (M - j) % M, partner);
        const std::size_t index = static_cast<std::size_t>(i) * half + j;
        for (int s = 0; s < 5; ++s) {
            if (!targets[s]) continue;
            targets[s][index].re = 0.5f * (cell[s].re + partner[s].re);
            targets[s][index].im = 0.5f * (cell[s].im - partner[s].im);
        }
    };
    for (int j = 0; j < half; ++j) symmetrise(0, j);
    for (int i = 1; i < N; ++i) symmetrise(i, 0);
}

namespace {

// The spectra of one frame on the faster path of the CPU back end.
enum class SpectrumKind { kHeight, kSlopeX, kSlopeY, kChoppyX, kChoppyY };

// The rows of the five spectra made from h(k, t) as the back end's row pass asks for them, in
// double precision: h itself, the slopes i kx h and i ky h, and the choppy spectra i (k / |k|) h
// (0 at k = 0). Each value is formed in single precision exactly as the stored spectra of the
// other back ends are (the same products of the same floats), then widened, so both paths give
// the same fields. A row of h is read once per spectrum while the cache still holds it; the
// derived spectra never reach memory.
class EvolvedRows : public FFTCPU::RowSource {
public:
    EvolvedRows(const FFTWaterModel::Complex* heights, const float* kxOfColumn, const float* kyOfRow,
                const float* directionX, const float* directionY, int width,
                const SpectrumKind* fieldKinds)
        : h(heights), columnKx(kxOfColumn), rowKy(kyOfRow), dirX(directionX), dirY(directionY),
          M(static_cast<std::size_t>(width)), kinds(fieldKinds)
    {
    }

    void FillRow(unsigned int field, unsigned int row, unsigned int first, unsigned int length,
                 double* target) const override
    {
        const std::size_t start = M * row + first;
        const FFTWaterModel::Complex* cells = h + start;
        const SpectrumKind kind = kinds[field];
        // The real factor d of i d h along the row: per column (kx, and the directions) or one
        // for the row (ky).
        const float* factors = kind == SpectrumKind::kSlopeX    ? columnKx + first
                               : kind == SpectrumKind::kChoppyX ? dirX + start
                               : kind == SpectrumKind::kChoppyY ? dirY + start
                                                                : nullptr;
        const float ky = rowKy[row];
        std::size_t n = 0;
#if defined(WAVORA_HAS_SSE2)
        // Four cells at a time, kept interleaved: i d h = (-d h.im, d h.re) is h with its halves
        // swapped times (-d, d).
        const __m128 alternate = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
        const __m128 kyLanes = _mm_set1_ps(ky);
        for (; n + 4 <= length; n += 4) {
            __m128 a = _mm_loadu_ps(&cells[n].re);
            __m128 b = _mm_loadu_ps(&cells[n + 2].re);
            if (kind != SpectrumKind::kHeight) {
                const __m128 d = factors ? _mm_loadu_ps(factors + n) : kyLanes;
                const __m128 d01 = _mm_xor_ps(_mm_unpacklo_ps(d, d), alternate);
                const __m128 d23 = _mm_xor_ps(_mm_unpackhi_ps(d, d), alternate);
                a = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)), d01);
                b = _mm_mul_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1)), d23);
            }
            double* out = target + 2 * n;
            _mm_storeu_pd(out, _mm_cvtps_pd(a));
            _mm_storeu_pd(out + 2, _mm_cvtps_pd(_mm_movehl_ps(a, a)));
            _mm_storeu_pd(out + 4, _mm_cvtps_pd(b));
            _mm_storeu_pd(out + 6, _mm_cvtps_pd(_mm_movehl_ps(b, b)));
        }
#endif
        for (; n < length; ++n) {
            const FFTWaterModel::Complex c = cells[n];
            float re = c.re;
            float im = c.im;
            if (kind != SpectrumKind::kHeight) {
                const float d = factors ? factors[n] : ky;
                re = -d * c.im;
                im = d * c.re;
            }
            target[2 * n] = static_cast<double>(re);
            target[2 * n + 1] = static_cast<double>(im);
        }
    }

private:
    const FFTWaterModel::Complex* h;
    const float* columnKx;
    const float* rowKy;
    const float* dirX;
    const float* dirY;
    std::size_t M;
    const SpectrumKind* kinds;
};

} // namespace

bool FFTWaterModel::UpdateWaves(float windSpeed, float t, float fetch)
{
    float dt = 0.0f;
    if (lastTime != 0.0f) dt = t - lastTime;
    lastTime = t;

    if (!fft || !h0 || !waveVectors || !spectrumTerms || !gaussians) return false;

    if (depth != cachedDepth || floorSlope != cachedFloorSlope || loopPeriod != cachedLoopPeriod) {
        ComputeDispersion();
        RefreshClassOmega();
        cachedDepth = depth;
        cachedFloorSlope = floorSlope;
        cachedLoopPeriod = loopPeriod;
    }

    bool h0Changed = false;
    if (windSpeed != cachedWindSpeed || waveDirection != cachedWaveDirection ||
        fetch != cachedFetch || regenerateSpectrum) {
        BuildH0(windSpeed, fetch);
        cachedWindSpeed = windSpeed;
        cachedWaveDirection = waveDirection;
        cachedFetch = fetch;
        regenerateSpectrum = false;
        h0Changed = true;
    }

    if (fft->IsEndToEnd()) {
        return fft->TransformEndToEnd(reinterpret_cast<const float*>(h0), t, dt, choppiness,
                                      std::max(depth, 1.0f), loopPeriod, h0Changed);
    }

    const int M = dimY;
    const int N = dimX;
    if (!ht || !slopeSpectrumX || !slopeSpectrumY || !choppySpectrumX || !choppySpectrumY ||
        !heightField || !slopeFieldX || !slopeFieldY || !displacementFieldX ||
        !displacementFieldY || !displacement || !slopeFoam || !columnKx || !rowKy || !cellDirX ||
        !cellDirY) {
        return false;
    }

    // On the CPU back end the frame takes the faster path: only h is stored, and the back end's
    // row pass asks for the rows of every spectrum in double precision (see EvolvedRows), so the
    // four derived spectra are neither stored nor read back. Other back ends take float arrays.
    FFTCPU* const rowBackEnd = columns == M ? dynamic_cast<FFTCPU*>(fft) : nullptr;
    EvolveSpectra(t, rowBackEnd != nullptr);

    const float* inputs[5];
    float* outputs[5];
    unsigned int count = 0;
    inputs[count] = reinterpret_cast<const float*>(ht);
    outputs[count++] = heightField;
    if (exactNormals) {
        inputs[count] = reinterpret_cast<const float*>(slopeSpectrumX);
        outputs[count++] = slopeFieldX;
        inputs[count] = reinterpret_cast<const float*>(slopeSpectrumY);
        outputs[count++] = slopeFieldY;
    }
    if (enableChoppiness) {
        inputs[count] = reinterpret_cast<const float*>(choppySpectrumX);
        outputs[count++] = displacementFieldX;
        inputs[count] = reinterpret_cast<const float*>(choppySpectrumY);
        outputs[count++] = displacementFieldY;
    }

    bool ok = false;
    if (rowBackEnd) {
        SpectrumKind kinds[5];
        unsigned int field = 0;
        kinds[field++] = SpectrumKind::kHeight;
        if (exactNormals) {
            kinds[field++] = SpectrumKind::kSlopeX;
            kinds[field++] = SpectrumKind::kSlopeY;
        }
        if (enableChoppiness) {
            kinds[field++] = SpectrumKind::kChoppyX;
            kinds[field++] = SpectrumKind::kChoppyY;
        }
        const EvolvedRows source(ht, columnKx, rowKy, cellDirX, cellDirY, M, kinds);
        ok = rowBackEnd->InverseTransformRows(source, outputs, count);
    } else {
        ok = fft->InverseTransform2D(inputs, outputs, count);
    }
    if (!ok || N == 0 || M == 0) return ok;

    FillBuffers();
    ++bufferGeneration;
    return ok;
}

namespace {

// Slopes and foam of texel p from its left, right, lower and upper neighbours: central
// differences over twice the cell size (dxs, dys), each stretched by the displacement between
// the two neighbours (X and Y unscaled).
inline void SlopeFoamTexel(const float* X, const float* Y, const float* h, float* out, float dxs,
                           float dys, float lambda, bool foam, std::size_t p, std::size_t pl,
                           std::size_t pr, std::size_t pd, std::size_t pu)
{
    float* sf = out + p * 3;
    // One division per axis; the differences are scaled by the reciprocals.
    const float invX1 = 1.0f / (dxs + X[pr] - X[pl]);
    const float invY1 = 1.0f / (dys + Y[pu] - Y[pd]);
    sf[0] = (h[pr] - h[pl]) * invX1;
    sf[1] = (h[pu] - h[pd]) * invY1;
    if (foam) {
        const float dXdy = (X[pu] - X[pd]) * invY1;
        const float dYdy = (Y[pu] - Y[pd]) * invY1;
        const float dYdx = (Y[pr] - Y[pl]) * invX1;
        const float dXdx = (X[pr] - X[pl]) * invX1;
        // The cross derivatives pair with 1 here (the GPU texture kernels use the same pairing,
        // so both paths foam alike).
        const float a = 1.0f + lambda * dYdx;
        const float b = 1.0f + lambda * dXdy;
        const float e = lambda * dXdx;
        const float f = lambda * dYdy;
        sf[2] = 1.0f - (a * b - e * f);
    }
}

} // namespace

#if defined(WAVORA_HAS_SSE2)
// Stores four texels of three channels (a, b, c), 12 floats from out on.
inline void StoreThreeChannels(float* out, __m128 a, __m128 b, __m128 c)
{
    const __m128 ab01 = _mm_unpacklo_ps(a, b);
    const __m128 ab23 = _mm_unpackhi_ps(a, b);
    const __m128 c0a1 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128 b1c1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 c2a3 = _mm_shuffle_ps(c, a, _MM_SHUFFLE(3, 3, 2, 2));
    const __m128 b3c3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_storeu_ps(out, _mm_shuffle_ps(ab01, c0a1, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(b1c1, ab23, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(c2a3, b3c3, _MM_SHUFFLE(2, 0, 2, 0)));
}

// Channel 2 of four texels of three channels, 12 floats from in on.
inline __m128 LoadThirdChannel(const float* in)
{
    const __m128 o0 = _mm_loadu_ps(in);
    const __m128 o1 = _mm_loadu_ps(in + 4);
    const __m128 o2 = _mm_loadu_ps(in + 8);
    const __m128 f01 = _mm_shuffle_ps(o0, o1, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 f23 = _mm_shuffle_ps(o2, o2, _MM_SHUFFLE(3, 3, 0, 0));
    return _mm_shuffle_ps(f01, f23, _MM_SHUFFLE(2, 0, 2, 0));
}
#endif

void FFTWaterModel::FillBuffers()
{
    const int M = dimY;
    const int N = dimX;
    const std::size_t texels = static_cast<std::size_t>(N) * static_cast<std::size_t>(M);
    const float lambda = choppiness;
    const float* X = displacementFieldX;
    const float* Y = displacementFieldY;
    const float* h = heightField;

    std::size_t first = 0;
#if defined(WAVORA_HAS_SSE2)
    // Four texels at a time, the same products.
    const std::size_t fours = texels - texels % 4;
    const __m128 scale = _mm_set1_ps(lambda);
    if (enableChoppiness) {
        for (std::size_t p = 0; p < fours; p += 4) {
            StoreThreeChannels(displacement + p * 3, _mm_mul_ps(_mm_loadu_ps(X + p), scale),
                               _mm_mul_ps(_mm_loadu_ps(Y + p), scale), _mm_loadu_ps(h + p));
        }
    } else {
        for (std::size_t p = 0; p < fours; p += 4) {
            StoreThreeChannels(displacement + p * 3, _mm_setzero_ps(), _mm_setzero_ps(), _mm_loadu_ps(h + p));
        }
    }
    first = fours;
#endif
    if (enableChoppiness) {
        for (std::size_t p = first; p < texels; ++p) {
            displacement[p * 3 + 0] = X[p] * lambda;
            displacement[p * 3 + 1] = Y[p] * lambda;
            displacement[p * 3 + 2] = h[p];
        }
    } else {
        for (std::size_t p = first; p < texels; ++p) {
            displacement[p * 3 + 0] = 0.0f;
            displacement[p * 3 + 1] = 0.0f;
            displacement[p * 3 + 2] = h[p];
        }
    }

    if (exactNormals) {
        // The foam channel keeps its value (four texels at a time, it is read and stored back).
        std::size_t p = 0;
#if defined(WAVORA_HAS_SSE2)
        for (; p < fours; p += 4) {
            float* out = slopeFoam + p * 3;
            StoreThreeChannels(out, _mm_loadu_ps(slopeFieldX + p), _mm_loadu_ps(slopeFieldY + p),
                               LoadThirdChannel(out));
        }
#endif
        for (; p < texels; ++p) {
            slopeFoam[p * 3 + 0] = slopeFieldX[p];
            slopeFoam[p * 3 + 1] = slopeFieldY[p];
        }
        return;
    }

    // Central differences with wrap-around neighbours.
    const float dxs = 2.0f * sizeX / static_cast<float>(M);
    const float dys = 2.0f * sizeY / static_cast<float>(N);
    const bool foam = doFoam;
    float* const out = slopeFoam;
    for (int i = 0; i < N; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * M;
        const std::size_t up = static_cast<std::size_t>(i + 1 == N ? 0 : i + 1) * M;
        const std::size_t down = static_cast<std::size_t>(i == 0 ? N - 1 : i - 1) * M;
        const std::size_t last = static_cast<std::size_t>(M - 1);
        // The first and last columns wrap around; the columns between have both neighbours.
        SlopeFoamTexel(X, Y, h, out, dxs, dys, lambda, foam, row, row + last,
                       row + (M > 1 ? 1 : 0), down, up);
        for (std::size_t j = 1; j < last; ++j) {
            SlopeFoamTexel(X, Y, h, out, dxs, dys, lambda, foam, row + j, row + j - 1, row + j + 1,
                           down + j, up + j);
        }
        if (last > 0) {
            SlopeFoamTexel(X, Y, h, out, dxs, dys, lambda, foam, row + last, row + last - 1, row,
                           down + last, up + last);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Queries.

const char* FFTWaterModel::GetFFTName()
{
    if (!fft) return "No FFT found";
    return fft->GetName();
}

FFT* FFTWaterModel::GetFFT()
{
    return fft;
}

void FFTWaterModel::UpdateHeightMap(Environment*) {}

void FFTWaterModel::RegenerateSpectrum()
{
    regenerateSpectrum = true;
}

void FFTWaterModel::SetOmnidirectional(bool omni)
{
    omnidirectional = omni;
}

double WrapToRange(double a, double range)
{
    if (range == 0.0) return a;
    if (a < 0.0 && a > -1e-6) return 0.0;
    double wrapped = 0.0;
    if (range > 0.0 && std::isfinite(range) && a > -range * 0.9999999 && a < range * 0.9999999 &&
        a != 0.0) {
        // Within one range of 0, short of its ends (where a / range could round to -1 or 1), the
        // floor of a / range is 0 or -1 by the sign of a: the formula below without the division.
        wrapped = a > 0.0 ? a : a + range;
    } else {
        wrapped = a - range * std::floor(a / range);
    }
    // Rounding can land exactly on the range (a tiny negative a, or a just below a multiple).
    if (wrapped >= range || wrapped < 0.0) wrapped = 0.0;
    return wrapped;
}

namespace {

// Wraps a patch coordinate into [0, 1).
inline float WrapUnit(float s)
{
    if (s >= 1.0f) s -= 1.0f;
    if (s < 0.0f) s += 1.0f;
    if (s >= 1.0f || s < 0.0f) s = 0.0f;
    return s;
}

// trunc(count * s) clamped to the grid.
inline int CellIndex(float s, int count)
{
    const float scaled = static_cast<float>(count) * s;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= static_cast<float>(count)) return count - 1;
    // 0 < scaled < count here: its truncation is a cell of the grid.
    return static_cast<int>(scaled);
}

// a in (-1e-6, 0), by one unsigned comparison: the bit patterns of negative doubles order as their
// magnitudes, from -0 (0x8000000000000000) up. The compiler turns a pair of comparisons into a
// branch on the sign of a, which random query points mispredict half of the time; this test is
// nearly always false.
inline bool JustBelowZero(double a)
{
    const std::uint64_t negativeZero = 0x8000000000000000ull;
    const double limit = -1e-6;
    std::uint64_t bits = 0;
    std::uint64_t limitBits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    std::memcpy(&limitBits, &limit, sizeof limitBits);
    return bits - (negativeZero + 1) < limitBits - (negativeZero + 1);
}

// WrapToRange(a, range) to the bit, inline, for a positive, finite range whose short-path window
// (range * 0.9999999) is given. Query points fall on either side of 0 at random: the tests of a
// avoid branching on its sign, and the sign of a on the short path is a select rather than a
// branch (a + 0 is a there, as a is not 0). The long path's division is the divisor's.
inline double WrapQueryCoordinate(double a, const QueryDivisor<double>& range,
                                  double window)
{
    const double r = range.divisor;
    if (JustBelowZero(a)) return 0.0;
    double wrapped = 0.0;
    if ((a > -window) & (a < window) & (a != 0.0)) {
        wrapped = a + (a > 0.0 ? 0.0 : r);
    } else {
        wrapped = a - r * std::floor(range.Divide(a));
    }
    if (wrapped >= r || wrapped < 0.0) wrapped = 0.0;
    return wrapped;
}

// CellIndex for a patch coordinate that WrapUnit gave, in [0, 1) or NaN: count * s is exact (count
// is a power of two) and below count, so only the NaN and 0 case of CellIndex remains.
inline int UnitCell(float s, int count)
{
    const float scaled = static_cast<float>(count) * s;
    return scaled > 0.0f ? static_cast<int>(scaled) : 0;
}

// WrapUnit for s = u / size with u from the patch wrap, in [0, size) or NaN: s is in [0, 1] (u may
// round up to size), so only the wrap of 1 to 0 remains.
inline float PatchUnit(float s)
{
    return s >= 1.0f ? 0.0f : s;
}

// a when pick is 1, b when it is 0, bit for bit, without a branch.
inline float Pick(int pick, float a, float b)
{
    std::uint32_t aBits = 0;
    std::uint32_t bBits = 0;
    std::memcpy(&aBits, &a, sizeof aBits);
    std::memcpy(&bBits, &b, sizeof bBits);
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(pick);
    const std::uint32_t bits = (aBits & mask) | (bBits & ~mask);
    float picked = 0.0f;
    std::memcpy(&picked, &bits, sizeof picked);
    return picked;
}

// The sample of one channel of an N x M x 3 buffer at patch coordinates (s, t) in cell (c, r):
// the cell's value, or with highResolution the linear interpolation over the triangle of the cell
// that holds the point. The point (fx, fy) lies in the upper triangle (p00, p10, p11) when fy > fx,
// else in the lower one (p00, p01, p11). With larger = the larger of the two and smaller = the
// other (as that test orders them), both read (1 - larger) p00 + (larger - smaller) pMiddle +
// smaller p11, chosen without a branch that random points would mispredict half of the time.
// stepX, stepY: 1 / M and 1 / N, exact powers of two, so that c / M
// is c * stepX.
struct CellSample {
    const float* p00;
    const float* pMiddle;
    const float* p11;
    float larger;
    float smaller;

    CellSample(const float* buffer, float s, float t, int c, int r, int M, int N, float stepX,
               float stepY, bool highResolution)
        : p00(buffer + (static_cast<std::size_t>(r) * M + c) * 3), pMiddle(p00), p11(p00),
          larger(0.0f), smaller(0.0f)
    {
        if (!highResolution) return;
        // The patch is periodic: the neighbours of the last column and row are the first ones.
        const int c1 = c + 1 < M ? c + 1 : 0;
        const int r1 = r + 1 < N ? r + 1 : 0;
        const float fx = (s - static_cast<float>(c) * stepX) * static_cast<float>(M);
        const float fy = (t - static_cast<float>(r) * stepY) * static_cast<float>(N);
        // The choice as arithmetic (the middle texel's row and column from 0 or 1, the weights
        // picked bit for bit by a mask), so that the compiler does not branch on it.
        const int upper = static_cast<int>(fy > fx);
        larger = Pick(upper, fy, fx);
        smaller = Pick(upper, fx, fy);
        const int rowMiddle = r + upper * (r1 - r);
        const int columnMiddle = c1 + upper * (c - c1);
        p11 = buffer + (static_cast<std::size_t>(r1) * M + c1) * 3;
        pMiddle = buffer + (static_cast<std::size_t>(rowMiddle) * M + columnMiddle) * 3;
    }

    float At(int channel, bool highResolution) const
    {
        if (!highResolution) return p00[channel];
        return (1.0f - larger) * p00[channel] + (larger - smaller) * pMiddle[channel] +
               smaller * p11[channel];
    }
};

} // namespace

float FFTWaterModel::SampleBuffer(const float* buffer, int channel, float s, float t,
                                  bool highResolution) const
{
    const CellSample cell(buffer, s, t, CellIndex(s, dimY), CellIndex(t, dimX), dimY, dimX,
                          cellStepX, cellStepY, highResolution);
    return cell.At(channel, highResolution);
}

void FFTWaterModel::SampleBufferPair(const float* buffer, float s, float t, bool highResolution,
                                     float& first, float& second) const
{
    const CellSample cell(buffer, s, t, CellIndex(s, dimY), CellIndex(t, dimX), dimY, dimX,
                          cellStepX, cellStepY, highResolution);
    first = cell.At(0, highResolution);
    second = cell.At(1, highResolution);
}

inline double FFTWaterModel::WrapPatchX(double a) const
{
    return wrapRangesUsable ? WrapQueryCoordinate(a, wrapRangeX, wrapWindowX)
                            : WrapToRange(a, sizeX);
}

inline double FFTWaterModel::WrapPatchY(double a) const
{
    return wrapRangesUsable ? WrapQueryCoordinate(a, wrapRangeY, wrapWindowY)
                            : WrapToRange(a, sizeY);
}

float FFTWaterModel::GetHeight(const Vector3& point, ProjectedGrid* grid, Vector3& normal,
                               bool highResolution)
{
    const int M = dimY;
    const int N = dimX;
    if (!environment || !grid || sizeX == 0.0f || sizeY == 0.0f || M == 0 || N == 0) return 0.0f;

    // Shallow water flattens the waves, and breaking waves rise near the shore.
    float scale = 1.0f;
    float breaking = 0.0f;
    if (grid->GetBreakingWaves()) {
        const float d = GetDepthAtPoint(point, grid);
        const float surge = environment->GetBreakingWavesParameters().surgeDepth;
        if (surge > 0.0f) {
            scale = std::min(surge, d) / surge;
            if (time > 0.0) breaking = GetBreakingWaveHeight(point, grid, d, static_cast<float>(time));
        }
    }

    // The local frame of the patch: curved systems lay the patch out along it, flat ones along
    // the grid's basis.
    const bool curved = IsCurvedCoordinateSystem(environment->GetCoordinateSystem());
    Vector3 up;
    Vector3 e1;
    Vector3 e2;
    if (curved) {
        up = environment->GetUpVector();
        e1 = grid->GetPoleAxis().Cross(up);
        if (e1.SquaredLength() < 1e-10) e1 = Vector3(1.0, 0.0, 0.0).Cross(up);
        e1.Normalize();
        e2 = up.Cross(e1);
        e2.Normalize();
    }

    double u = 0.0;
    double v = 0.0;
    if (curved) {
        const Vector3& c = environment->GetCameraPosition();
        const Vector3 m(std::fmod(c.x + 50000.0, 100000.0), std::fmod(c.y + 50000.0, 100000.0),
                        std::fmod(c.z + 50000.0, 100000.0));
        const Vector3 p = point + m;
        u = WrapPatchX(e1.Dot(p));
        v = WrapPatchY(e2.Dot(p));
    } else {
        const Vector3 l = grid->GetBasis() * point;
        u = WrapPatchX(l.x);
        v = WrapPatchY(l.y);
    }

    const float s = wrapRangesUsable ? PatchUnit(patchX.Divide(static_cast<float>(u)))
                                     : WrapUnit(patchX.Divide(static_cast<float>(u)));
    const float t = wrapRangesUsable ? PatchUnit(patchY.Divide(static_cast<float>(v)))
                                     : WrapUnit(patchY.Divide(static_cast<float>(v)));

    float height = 0.0f;
    float slopeX = 0.0f;
    float slopeY = 0.0f;

    if (fft && fft->IsEndToEnd()) {
        // The back end's read-back displacements are the raw transform results; the drawn surface
        // (and the CPU buffers) scale them by the choppiness.
        float dx = 0.0f;
        float dy = 0.0f;
        fft->SampleDisplacement(s, t, &dx, &dy, highResolution);
        dx *= choppiness;
        dy *= choppiness;
        const float s2 = WrapUnit(static_cast<float>(wrapRangeX.Divide(WrapPatchX(u - dx))));
        const float t2 = WrapUnit(static_cast<float>(wrapRangeY.Divide(WrapPatchY(v - dy))));
        height = fft->SampleHeight(s2, t2, highResolution) * scale + breaking;
        fft->GetSlope(s2, t2, &slopeX, &slopeY, environment, highResolution);
        slopeX *= scale;
        slopeY *= scale;
    } else if (displacement) {
        // SampleBufferPair and SampleBuffer in place: every coordinate here came out of WrapUnit,
        // so the cells are UnitCell's, and the height's cell is the slopes' centre cell.
        const CellSample shift(displacement, s, t, UnitCell(s, M), UnitCell(t, N), M, N, cellStepX,
                               cellStepY, highResolution);
        const float dx = shift.At(0, highResolution);
        const float dy = shift.At(1, highResolution);
        const float s2 = WrapUnit(static_cast<float>(wrapRangeX.Divide(WrapPatchX(u - dx))));
        const float t2 = WrapUnit(static_cast<float>(wrapRangeY.Divide(WrapPatchY(v - dy))));
        const int row = UnitCell(t2, N);
        const int column = UnitCell(s2, M);
        const CellSample cell(displacement, s2, t2, column, row, M, N, cellStepX, cellStepY,
                              highResolution);
        height = cell.At(2, highResolution) * scale + breaking;

        const int columnPlus = UnitCell(WrapUnit(s2 + cellStepX), M);
        const int columnMinus = UnitCell(WrapUnit(s2 - cellStepX), M);
        const int rowPlus = UnitCell(WrapUnit(t2 + cellStepY), N);
        const int rowMinus = UnitCell(WrapUnit(t2 - cellStepY), N);
        const auto H = [this, M](int r, int c) {
            return displacement[(static_cast<std::size_t>(r) * M + c) * 3 + 2];
        };
        slopeX = slopeDivisorX.Divide((H(row, columnPlus) - H(row, columnMinus)) * scale);
        slopeY = slopeDivisorY.Divide((H(rowPlus, column) - H(rowMinus, column)) * scale);
    }

    Vector3 n(-slopeX, -slopeY, 1.0);
    n.Normalize();
    if (curved) {
        Vector3 world = e1 * n.x + e2 * n.y + up * n.z;
        world.Normalize();
        normal = world;
    } else {
        normal = grid->GetInverseBasis() * n;
    }
    return height;
}

float FFTWaterModel::GetDepthAtPoint(const Vector3& point, ProjectedGrid* grid)
{
    if (!grid) return 1000.0f;

    // The grid's depth (ProjectedGrid::GetDepth without the floor normal, which is not needed).
    const WaterModel* model = grid->GetWaterModel();
    const float result = model ? model->depth : 0.0f;

    if (heightMapCopy && environment && heightMapWidth > 0 && heightMapHeight > 0) {
        const Vector4 texture = heightMapMatrix * Vector4(point, 1.0);
        const double hx = texture.x;
        const double hy = texture.y;
        if (hx >= 0.0 && hx <= 1.0 && hy >= 0.0 && hy <= 1.0) {
            // Texture coordinate 1 is the far edge of the last texel.
            const int x = std::min(static_cast<int>(hx * heightMapWidth), heightMapWidth - 1);
            const int y = std::min(static_cast<int>(hy * heightMapHeight), heightMapHeight - 1);
            const float floor =
                heightMapCopy[static_cast<std::size_t>(y) * heightMapWidth + static_cast<std::size_t>(x)];
            return static_cast<float>(environment->GetSeaLevel()) - floor;
        }
    }
    return result;
}

float FFTWaterModel::GetBreakingWaveHeight(const Vector3& point, ProjectedGrid* grid, float depthHere,
                                           float timeNow)
{
    if (!grid || !heightMapCopy || !environment) return 0.0f;
    const BreakingWavesParameters& bw = environment->GetBreakingWavesParameters();
    const float L = bw.wavelength;
    const float V = bw.wavelengthVariance;
    const float A = bw.amplitude;
    const float W = bw.surgeDepth;
    const float sigma = bw.steepnessVariance;
    const float omegaB = bw.phaseConstant;
    const float kappa = bw.kexp;
    if (A <= 0.0f || L <= 0.0f || kappa <= 0.0f) return 0.0f;

    const float d = std::max(depthHere, 1.0f);
    const float m = std::max(d, W);
    const float halfL = L / 2.0f;
    const float Lp = L + V * ((d - halfL) / halfL + (d + 10.0f * m));
    if (Lp <= 0.0f) return 0.0f;

    const Matrix3& basis = grid->GetBasis();
    const Vector3 p = basis * point;
    const Vector3 q = basis * bw.direction;
    const float x = static_cast<float>(p.x * q.x + p.y * q.y);

    const float b = (std::sin(6.2831855f * x / Lp + omegaB * timeNow) + 1.0f) / 2.0f;
    const float halfKappa = kappa / 2.0f;
    const float e = (1.0f + sigma) * (d - halfKappa) / halfKappa + kappa;
    return A * std::pow(b, e);
}

const SprayVector& FFTWaterModel::GetSprays()
{
    if (fft && fft->IsEndToEnd()) return fft->GetSprays();

    float threshold = 1.0f;
    Configuration::GetFloatValue("fft-spray-threshold", threshold);
    sprays.clear();
    if (!displacement || !slopeFoam) return sprays;

    const int M = dimY;
    const int N = dimX;
    const std::size_t limit = sprays.max_size();
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) {
            const std::size_t p = static_cast<std::size_t>(i) * M + j;
            if (!(slopeFoam[p * 3 + 2] > threshold)) continue;
            if (sprays.size() >= limit) return sprays;
            const float* disp = displacement + p * 3;
            // The texel's own position in the patch, plus its displacement.
            const float x = static_cast<float>(j) / static_cast<float>(M) * sizeX + disp[0];
            const float y = static_cast<float>(i) / static_cast<float>(N) * sizeY + disp[1];
            sprays.push_back(Vector3(x, y, disp[2]));
        }
    }
    return sprays;
}

// ---------------------------------------------------------------------------------------------
// Spectrum terms, spectra and H0. The formulas are WaveEnergyDensity's; the model keeps the tables.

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

// ---------------------------------------------------------------------------------------------
// Swells.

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
