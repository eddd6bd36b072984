// The FFT water model: a statistical sea built from a wave spectrum (Phillips, Pierson-Moskowitz or
// JONSWAP, plus the environment's swells) on an N x M grid over a patch of sizeX x sizeY world
// units. Every update evolves the spectrum in time and turns it, through an FFT back end, into a
// displacement field and a slope/foam field that the grid shaders sample as two textures.
//
// Grid conventions (every array of the model and every back end call follows them):
// - N = "fft-grid-dimension-x" rows, M = "fft-grid-dimension-y" columns. Columns j run along the
//   patch's x axis (sizeX), rows i along its y axis (sizeY). N and M may differ; both are even.
// - N x M arrays are row-major, index i * M + j. The back ends are set up with nx = M samples per
//   row and ny = N rows, so an output sample (x, y) = (j, i) lies at x + M * y, the same index.
// - (N + 1) x (M + 1) arrays (H0, the Gaussian pairs, the spectrum terms) use i * (M + 1) + j.
// - The spectrum is centred: k = 0 sits at row N / 2, column M / 2; column j has
//   kx = 2 pi (j - M / 2) / sizeX and row i has ky = 2 pi (i - N / 2) / sizeY. The partner of
//   (i, j) at -k is (N - i, M - j).
// - The renderer textures are M texels wide (x, columns) and N texels high (y, rows); see
//   GetTextureWidth / GetTextureHeight.
//
// Buffer layouts handed to the renderers (three floats per texel, N x M texels, index i * M + j):
//   displacement: x displacement * choppiness, y displacement * choppiness, height
//   slopeFoam:    dh/dx, dh/dy, foam (foam only on the finite-difference path with "do-foam")
// The renderer subclasses copy them into the RGB channels of two four-channel float textures in
// their PrepShaders / PrepPatchShaders overrides, after calling FFTWaterModel::PrepShaders. With an
// end-to-end (GPU) back end the buffers are not used: the back end writes the textures itself.
#ifndef WAVORA_FFT_WATER_MODEL_H
#define WAVORA_FFT_WATER_MODEL_H

#include "FFTPluginInterface.h"
#include "Matrix4.h"
#include "WaveNumerics.h"
#include "SwellBins.h"
#include "Vector3.h"
#include "WaterModel.h"
#include "WaveEnergyDensity.h"
#include "WavoraAllocator.h"
#include "WavoraTypes.h"

#include <cmath>
#include <vector>

namespace Wavora {

class Environment;
class FFT;
class ProjectedGrid;

// a wrapped into [0, range): a unchanged when range is 0; values in (-1e-6, 0) count as 0.
double WrapToRange(double a, double range);

// A divisor of the height query with its reciprocal. Where the divisor is a power of two the
// reciprocal is exact, and x times it is x / divisor to the bit (both are x * 2^-k correctly
// rounded): a multiplication in place of a division on the query's path.
template <class T>
struct QueryDivisor {
    T divisor = 1;
    T reciprocal = 1;
    bool exact = true;
    void Set(T d)
    {
        int exponent = 0;
        divisor = d;
        reciprocal = T(1) / d;
        exact = std::isfinite(d) && std::fabs(std::frexp(d, &exponent)) == T(0.5) &&
                std::isfinite(reciprocal) && reciprocal != T(0);
    }
    T Divide(T x) const { return exact ? x * reciprocal : x / divisor; }
};

class FFTWaterModel : public WaterModel {
public:
    // A complex value: (real, imaginary) floats, the element of every spectrum array.
    struct Complex {
        float re;
        float im;
    };

    // One record per grid cell (i, j), index i * M + j: kx, ky, |k|, omega (filled by
    // ComputeDispersion), the complex factors i kx = (0, kx) and i ky = (0, ky), and the unit
    // direction k / |k| ((0, 0) at k = 0).
    struct WaveVector {
        float kx;
        float ky;
        float k;
        float omega;
        float ikxRe; // 0
        float ikxIm; // kx
        float ikyRe; // 0
        float ikyIm; // ky
        float dirX;
        float dirY;
    };

    // One spectrum term per (N + 1) x (M + 1) grid point, index i * (M + 1) + j; the parameters
    // of one rebuild; one swell cell of H0 (see WaveEnergyDensity and SwellBins).
    typedef WaveEnergyDensity::Term SpectrumTerm;
    typedef WaveEnergyDensity::Parameters SpectrumParameters;
    typedef SwellBins::Bin SwellBin;

    // Reads the configuration (see FFTWaterModel.cpp for the keys and presets) and allocates the two
    // zeroed N x M x 3 buffers. Grid dimensions that are not powers of two from 2 to
    // kMaxGridDimension are logged and replaced by the preset 128; patch sizes that are not
    // positive are logged and replaced by the preset 1024. A null environment is logged; lengths
    // then stay undivided.
    FFTWaterModel(Environment* env, WaterModelType type);

    // Virtual operations, in this order (the first eleven are WaterModel's).
    ~FFTWaterModel() override;
    // Chooses and sets up the FFT back end (with the IPP and CPU fall-backs), then allocates and
    // fills the tables: Gaussians (seeded with 1234), wave vectors, spectrum terms.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader, bool enableHeightReads,
                    bool noGPGPU) override;
    // Reads the wind at the camera and runs UpdateWaves.
    bool UpdateSimulation(double time) override;
    // Stores the time and lets an end-to-end back end write the textures. Renderer subclasses
    // call this first, then upload the buffers.
    bool PrepShaders(double time) override;
    // The back end's name, or "No FFT found".
    const char* GetFFTName() override;
    FFT* GetFFT() override;
    // Height and normal of the displaced surface above the point (queries the CPU buffers or the
    // GPU back end's read-back copies).
    float GetHeight(const Vector3& point, ProjectedGrid* grid, Vector3& normal,
                    bool highResolution) override;
    // System-memory copy of the environment's height map; the renderer subclasses implement it.
    virtual void UpdateHeightMap(Environment* env);
    // Rebuild H0 at the next update.
    virtual void RegenerateSpectrum();
    // Spectra without directional spreading (replaced by the environment's flag at each rebuild).
    virtual void SetOmnidirectional(bool omni);
    // Height of the breaking waves on a shore at the point.
    virtual float GetBreakingWaveHeight(const Vector3& point, ProjectedGrid* grid, float depth,
                                        float time);
    // Appends one swell bin (it reaches H0 at the next rebuild, which also clears host bins).
    virtual void AddSwell(float amplitude, float wavelength, float direction);
    virtual void ClearSwells();

    // Water depth at the point: the environment's height map when the point lies on it, otherwise
    // the model's depth; 1000 without a grid. Negative over land.
    float GetDepthAtPoint(const Vector3& point, ProjectedGrid* grid);

    // Spray points of the last update, in the patch's own coordinates (x in [0, sizeX) plus the x
    // displacement, y likewise, z the height). Valid until the next call.
    const SprayVector& GetSprays();

    // Accessors for the renderers, the spray manager and hosts.
    int GetDimensionX() const { return dimX; }   // N, rows
    int GetDimensionY() const { return dimY; }   // M, columns
    int GetTextureWidth() const { return dimY; }  // texels along x: M
    int GetTextureHeight() const { return dimX; } // texels along y: N
    float GetSizeX() const { return sizeX; }
    float GetSizeY() const { return sizeY; }
    const float* GetDisplacementBuffer() const { return displacement; }
    const float* GetSlopeFoamBuffer() const { return slopeFoam; }
    // Incremented every time UpdateWaves rewrites the two CPU buffers, so that an uploader can skip
    // a second upload of the same frame.
    unsigned int GetBufferGeneration() const { return bufferGeneration; }
    // The Jacobian of the choppy surface below which its crests break into whitecaps, chosen so
    // that whitecaps cover the share of the sea that the wind of the last spectrum rebuild gives
    // on the open ocean (about 1% at 10 m/s). 0 (only folded crests) without wind or choppiness.
    float GetFoamJacobian() const;
    // The standard deviation of that Jacobian over the sea (choppiness times the folding
    // deviation): how far it strays from 1. A shader whose pixel spans many grid cells takes the
    // share of the pixel below GetFoamJacobian from it. 0 without choppiness.
    float GetFoamDeviation() const;
    // The direction the waves travel in the local (east, north) plane, a unit vector: the wind
    // draws the foam behind breaking crests out into streaks along it.
    void GetFoamDirection(float& east, float& north) const;
    // True when the back end computes and writes the textures itself (GPU back ends).
    bool IsEndToEnd() const;
    float GetNoiseScale() const { return noiseScale; }
    float GetNoiseDistance() const { return noiseDistance; }
    float GetDampingDistance() const { return dampingDistance; }
    float GetLodBias() const { return lodBias; }
    double GetTime() const { return time; }
    int GetWaterModelType() const { return waterModelType; }
    // Number of inverse transforms per update: 1, plus 2 with choppiness, plus 2 with exact normals.
    int GetTransformCount() const;

    // Largest accepted grid dimension.
    static const int kMaxGridDimension = 2048;

protected:
    // The time evolution and transforms of one frame (see FFTWaterModel.cpp).
    bool UpdateWaves(float windSpeed, float t, float fetch);
    // One cell of the time evolution: h(k, t) and the two choppy spectra i (k / |k|) h.
    void ComputeHt(int j, int i, float t, float dirX, float dirY, Complex& h, Complex& choppyX,
                   Complex& choppyY) const;
    // A pair of independent standard normal numbers from the environment's random source.
    Complex GetGaussianPair();
    // The wave vector of column a, row b.
    void GetWaveVector(int a, int b, float& kx, float& ky) const;
    // Refreshes omega in every wave-vector record from depth and loopPeriod.
    void ComputeDispersion();
    // Allocates and fills the spectrum term table; false when it cannot be allocated.
    bool PrecomputeSpectrumTerms();
    // Dispersion of one wavenumber with the model's current depth floor and loop period.
    float Dispersion(float k) const;
    // The spectra with the model's current constants, filter, floor and omnidirectional flag.
    WaveEnergyDensity MakeSpectrum() const;
    // The area of one wavenumber cell, (2 pi / patch width) (2 pi / patch height), patch sides in
    // metres (world units times the world-units scale); 0 for an empty patch.
    float CellArea() const;
    // The spectrum parameters for a type (Phillips, Pierson-Moskowitz or JONSWAP).
    void FillSpectrumParameters(int type, float windSpeed, float fetch, SpectrumParameters& p) const;
    float Phillips(const SpectrumTerm& t, const SpectrumParameters& p) const;
    float PiersonMoskowitz(const SpectrumTerm& t, const SpectrumParameters& p) const;
    float JONSWAP(const SpectrumTerm& t, const SpectrumParameters& p) const;
    // The normalised cos^2s directional spreading shared by Pierson-Moskowitz and JONSWAP.
    float DirectionalSpreading(const SpectrumTerm& t, const SpectrumParameters& p) const;
    // Rebuilds the swell list from the environment and writes the bins into H0.
    void ApplySwells();
    // Rebuilds H0 from the spectrum of the given type (the whole rebuild step of the update).
    void BuildH0(float windSpeed, float fetch);
    // The standard deviation of the horizontal divergence of the unit-choppiness displacement
    // over the sea, as central differences over one cell see it (into foldingDeviation).
    void MeasureFolding();
    // Fills the CPU buffers from the transform outputs.
    void FillBuffers();
    // Creates and sets up the fall-back back ends after a failed set-up; false when none works.
    bool SetupFallbacks(bool enableHeightReads);
    // The CPU buffer sampling rule (nearest texel, or the two-triangle interpolation, wrapping
    // from the last row and column to the first) for channel 'channel' at patch coordinates (s, t).
    float SampleBuffer(const float* buffer, int channel, float s, float t, bool highResolution) const;
    // The same rule for channels 0 and 1 at once (the horizontal displacement), each channel
    // computed exactly as SampleBuffer computes it.
    void SampleBufferPair(const float* buffer, float s, float t, bool highResolution, float& first,
                          float& second) const;
    // WrapToRange(a, sizeX) and WrapToRange(a, sizeY), bit for bit, on the query's fast path.
    double WrapPatchX(double a) const;
    double WrapPatchY(double a) const;

    // Fields, in declared order.
    float dampingDistance;   // "fft-displacement-damping-distance" / world units
    int dimX, dimY;          // N (rows) and M (columns)
    int rows, columns;       // per-frame spectrum arrays: N rows of M (or M / 2 + 1) columns
    float sizeX, sizeY;      // patch size in world units
    float phillipsConstant, pmConstant, jonswapConstant; // times world units²
    float reflectionFilter;  // Phillips damping of waves against the wind
    float lastTime;          // time of the previous update, 0 at start
    float cachedDepth, cachedFloorSlope, cachedLoopPeriod; // at the last dispersion refresh
    float precisionLimit;    // floor of the JONSWAP spectrum
    float* heightMapCopy;    // system-memory copy of the environment's height map (array new)
    int heightMapWidth, heightMapHeight;
    Matrix4 heightMapMatrix; // world to height-map texture coordinates
    bool regenerateSpectrum; // rebuild H0 at the next update
    bool omnidirectional;    // spectra without directional spreading
    float swellHeightMultiplier;
    bool enableChoppiness;   // compute horizontal displacement
    bool exactNormals;       // slopes by their own transforms instead of finite differences
    float* displacement;     // N x M x 3
    float* slopeFoam;        // N x M x 3
    Complex* ht;             // rows x columns: h(k, t)
    Complex* h0;             // (N + 1) x (M + 1)
    // The four derived spectra are stored only for back ends that take float arrays: the CPU
    // back end forms them from ht row by row as its row pass asks for them (FFTCPU::RowSource).
    Complex* slopeSpectrumX; // rows x columns: i kx h
    Complex* slopeSpectrumY; // rows x columns: i ky h
    Complex* choppySpectrumX; // rows x columns: i (kx / |k|) h
    Complex* choppySpectrumY; // rows x columns: i (ky / |k|) h
    float* heightField;      // N x M transform outputs
    float* slopeFieldX;
    float* slopeFieldY;
    float* displacementFieldX;
    float* displacementFieldY;
    WaveVector* waveVectors;     // N x M
    SpectrumTerm* spectrumTerms; // (N + 1) x (M + 1)
    Complex* gaussians;          // (N + 1) x (M + 1)
    float cachedWindSpeed, cachedWaveDirection, cachedFetch; // at the last spectrum rebuild
    float noiseScale;        // per-frame noise amplitude for the shaders
    float noiseAmplitude;    // "fft-noise-amplitude" * world units
    float noiseDistance;     // "fft-noise-distance" / world units
    bool doFoam;             // compute foam on the CPU path
    float lodBias;           // "fft-lod-bias"
    int waterModelType;      // the WaterModelType given to the constructor
    int effectiveType;       // the spectrum used by the last rebuild
    SprayVector sprays;      // collected by GetSprays
    SwellBins swellBins;
    FFT* fft;                // the back end (owned)
    double time;             // time of the last PrepShaders or update, seconds
    unsigned int bufferGeneration; // see GetBufferGeneration
    float worldUnits;        // the environment's world-units scale as a float (1 without one)
    float foldingDeviation;  // see MeasureFolding
    float foamWindSpeed;     // the wind of the last spectrum rebuild

    // Phase classes. The frequency of a cell depends only on |k|, so cells that mirror each other
    // about the centre (and, on a square grid over a square patch, across the diagonal) share
    // omega bit for bit. Each frame evaluates cos(omega t) and sin(omega t) once per class.
    unsigned int* phaseClass; // N x M: the class of each cell
    float* classOmega;        // per class: omega of its cells
    float* classCos;          // per class: cos(omega t) of the current frame
    float* classSin;          // per class: sin(omega t)
    int classCount;
    bool diagonalClasses;     // classes shared across the diagonal (square grid and patch)
    // The classes' values of the current frame per offset from the centre: index
    // b * (M / 2 + 1) + a for the cells a columns and b rows away from it, so that four
    // neighbouring cells of a row find theirs in one piece (in reverse order left of the centre).
    float* quadrantCos;
    float* quadrantSin;

    // Constants of the height query, fixed with the grid and patch sizes at construction: one
    // cell in patch coordinates (1 / M, 1 / N) and the central-difference spans 2 sizeX / M and
    // 2 sizeY / N.
    float cellStepX, cellStepY;
    float slopeSpanX, slopeSpanY;

    QueryDivisor<double> wrapRangeX, wrapRangeY; // sizeX, sizeY as the wrap's double ranges
    QueryDivisor<float> patchX, patchY;          // sizeX, sizeY
    QueryDivisor<float> slopeDivisorX, slopeDivisorY; // slopeSpanX, slopeSpanY
    // The open window (-0.9999999 range, 0.9999999 range) of WrapToRange's short path, and
    // whether the ranges are positive and finite (else the query calls WrapToRange itself).
    double wrapWindowX, wrapWindowY;
    bool wrapRangesUsable;

    // kx of each column and ky of each row (every record of a column holds the same kx, of a row
    // the same ky): the evolution reads these instead of the records.
    float* columnKx;   // M
    float* rowKy;      // N
    // The unit direction k / |k| of every cell (N x M, as the records hold it: 0 at k = 0), in
    // two compact arrays: the choppy spectra read them instead of a square root and a division
    // per cell.
    float* cellDirX;
    float* cellDirY;

private:
    bool AllocatePhaseClasses();
    void RefreshClassOmega();
    // h(k, t) into ht and, unless heightOnly, the four derived spectra into their arrays.
    void EvolveSpectra(float t, bool heightOnly);
    // For half-complex back ends: row 0 and column 0 of every spectrum become their Hermitian part.
    template <class HeightAt>
    void HermitianEdges(const HeightAt& height);
};

} // namespace Wavora

#endif
