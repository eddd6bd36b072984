// FFTWaterModel's life cycle: construction from the configuration, the back end and its fallbacks,
// the arrays, the per-frame update (which evolves the spectra, runs the transforms and fills the
// renderers' buffers) and destruction. The rest of the model is in the files named after what they
// hold: FFTWaterModelEvolution.cpp (h(k, t) and the spectra derived from it),
// FFTWaterModelRowSource.cpp (the CPU back end's rows), FFTWaterModelBuffers.cpp (the renderers'
// buffers), FFTWaterModelQueries.cpp (height, depth and spray queries),
// FFTWaterModelInitialWaves.cpp (the dispersion and wave-vector tables and the initial amplitudes
// H0), FFTWaterModelFoam.cpp and FFTWaterModelSwells.cpp. The spectra
// themselves are WaveEnergyDensity's, the swell cells SwellBins' and the numerical helpers (fast
// square root, exponential table, Gamma) are in WaveNumerics.
#include "FFTWaterModel.h"

#include "Configuration.h"
#include "DebugMessage.h"
#include "Environment.h"
#include "FFT.h"
#include "FFTCPU.h"
#include "FFTIPP.h"
#include "FFTWaterModelInternal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>

namespace Wavora {

using FFTWaterModelInternal::EvolvedRows;
using FFTWaterModelInternal::NewZeroedArray;
using FFTWaterModelInternal::SpectrumKind;

namespace {

const int kPresetGridDimension = 128;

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

// ---------------------------------------------------------------------------------------------
// Back end and spectrum settings.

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

} // namespace Wavora
