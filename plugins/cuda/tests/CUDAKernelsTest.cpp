// The CUDA kernels' per-sample bodies, run on the host: spectrum evolution, sign flip, texture and
// foam build, checked against the library's CPU water model on the same spectrum. The route through
// the GPU plug-in (half-complex spectra, complex-to-real transforms of ny rows by nx columns, sign
// flip) is rebuilt with FFTW's transform of the same shape as the plug-in's cuFFT plans.
#include "FFTWaterModelKernels.h"

#include "FFTWaterModelFixture.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using WavoraCUDAKernels::CreateTexturesSample;
using WavoraCUDAKernels::FlipSignSample;
using WavoraCUDAKernels::ProcessWaterSample;
using WavoraTest::FFTWaterModelProbe;
using WavoraTest::Sea;
using WavoraTest::SeaOptions;

// A CPU sea on a non-square grid over a non-square patch: N = 16 rows along y (120 units),
// M = 32 columns along x (200 units), finite-difference slopes with foam, choppiness 0.8.
SeaOptions KernelSea()
{
    SeaOptions options;
    options.config =
        "fft-grid-dimension-x = 16\n"
        "fft-grid-dimension-y = 32\n"
        "fft-grid-size-x = 200\n"
        "fft-grid-size-y = 120\n"
        "fft-exact-normals = false\n"
        "do-foam = true\n"
        "fft-enable-choppiness = true\n"
        "fft-choppiness = 0.8\n";
    options.windSpeed = 12.0;
    options.windDirection = 0.4;
    return options;
}

// The plug-in's view of a model: nx samples per row (the model's columns), ny rows.
struct Grid {
    unsigned int nx;
    unsigned int ny;
    float sizeX;
    float sizeY;
};

Grid GridOf(const FFTWaterModelProbe& model)
{
    return Grid{static_cast<unsigned int>(model.dimY), static_cast<unsigned int>(model.dimX),
                model.sizeX, model.sizeY};
}

// The dispersion table of the model, in the plug-in's layout (x + nx * y).
std::vector<float> OmegaOf(const FFTWaterModelProbe& model)
{
    const Grid g = GridOf(model);
    std::vector<float> omega(static_cast<std::size_t>(g.nx) * g.ny);
    for (std::size_t n = 0; n < omega.size(); ++n) omega[n] = model.waveVectors[n].omega;
    return omega;
}

// ProcessWater over every sample of the half-complex output.
struct Spectra {
    std::vector<float> H, chopX, chopZ; // ny rows of nx / 2 + 1 complex values
};

Spectra RunProcessWater(const FFTWaterModelProbe& model, float time)
{
    const Grid g = GridOf(model);
    const unsigned int width = g.nx / 2 + 1;
    const std::vector<float> omega = OmegaOf(model);
    const float* h0 = reinterpret_cast<const float*>(model.h0);
    Spectra out;
    const std::size_t values = static_cast<std::size_t>(width) * g.ny * 2;
    out.H.assign(values, 0.0f);
    out.chopX.assign(values, 0.0f);
    out.chopZ.assign(values, 0.0f);
    for (unsigned int y = 0; y < g.ny; ++y) {
        for (unsigned int x = 0; x < width; ++x) {
            ProcessWaterSample(x, y, h0, omega.data(), out.H.data(), out.chopX.data(),
                               out.chopZ.data(), time, g.nx, g.ny, width, g.ny, g.sizeX, g.sizeY);
        }
    }
    return out;
}

// A complex-to-real inverse transform of ny rows by nx columns (the plug-in's cuFFT plan shape),
// then the sign flip body over the result.
std::vector<float> TransformAndFlip(const std::vector<float>& halfComplex, unsigned int nx,
                                    unsigned int ny)
{
    const std::size_t width = nx / 2 + 1;
    fftw_complex* in = fftw_alloc_complex(width * ny);
    double* out = fftw_alloc_real(static_cast<std::size_t>(nx) * ny);
    fftw_plan plan = fftw_plan_dft_c2r_2d(static_cast<int>(ny), static_cast<int>(nx), in, out,
                                          FFTW_ESTIMATE);
    for (std::size_t n = 0; n < width * ny; ++n) {
        in[n][0] = halfComplex[2 * n];
        in[n][1] = halfComplex[2 * n + 1];
    }
    fftw_execute(plan);
    std::vector<float> field(static_cast<std::size_t>(nx) * ny);
    for (std::size_t n = 0; n < field.size(); ++n) field[n] = static_cast<float>(out[n]);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    for (unsigned int y = 0; y < ny; ++y) {
        for (unsigned int x = 0; x < nx; ++x) FlipSignSample(x, y, field.data(), nx, ny);
    }
    return field;
}

float MaxAbs(const float* values, std::size_t count)
{
    float largest = 0.0f;
    for (std::size_t n = 0; n < count; ++n) largest = std::max(largest, std::fabs(values[n]));
    return largest;
}

// Counts the entries of a and b (count values each) that differ by more than
// tolerance * (largest magnitude of b) and reports the first.
::testing::AssertionResult Agree(const float* a, const float* b, std::size_t count,
                                 float tolerance, const char* what)
{
    const float scale = std::max(MaxAbs(b, count), 1e-20f);
    std::size_t bad = 0;
    std::size_t first = count;
    for (std::size_t n = 0; n < count; ++n) {
        if (!(std::fabs(a[n] - b[n]) <= tolerance * scale)) {
            if (bad++ == 0) first = n;
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << what << ": " << bad << " of " << count << " values differ; first at " << first
           << ": " << a[first] << " against " << b[first] << " (scale " << scale << ")";
}

// ------------------------------------------------------------------------------- ProcessWater

TEST(CUDAKernelBodies, ProcessWaterEvolvesTheSpectrumAsTheCPUModelDoes)
{
    Sea sea(KernelSea());
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_FALSE(model.GetFFT()->IsHalfComplex());
    // The CPU model's choppy spectra, kept in its arrays.
    ASSERT_TRUE(model.StoreEverySpectrum());

    for (float time : {0.0f, 3.7f, 125.25f}) {
        ASSERT_TRUE(model.UpdateSimulation(time));
        const Grid g = GridOf(model);
        const unsigned int width = g.nx / 2 + 1;
        const Spectra gpu = RunProcessWater(model, time);

        // The CPU model keeps full rows: the half-complex sample (x, y) is its cell (y, x).
        std::vector<float> cpuH, cpuX, cpuZ;
        for (unsigned int y = 0; y < g.ny; ++y) {
            for (unsigned int x = 0; x < width; ++x) {
                const std::size_t c = static_cast<std::size_t>(y) * model.columns + x;
                cpuH.insert(cpuH.end(), {model.ht[c].re, model.ht[c].im});
                cpuX.insert(cpuX.end(), {model.choppySpectrumX[c].re, model.choppySpectrumX[c].im});
                cpuZ.insert(cpuZ.end(), {model.choppySpectrumY[c].re, model.choppySpectrumY[c].im});
            }
        }
        SCOPED_TRACE("time " + std::to_string(time));
        ASSERT_GT(MaxAbs(cpuH.data(), cpuH.size()), 0.0f);
        EXPECT_TRUE(Agree(gpu.H.data(), cpuH.data(), cpuH.size(), 1e-5f, "H"));
        EXPECT_TRUE(Agree(gpu.chopX.data(), cpuX.data(), cpuX.size(), 1e-5f, "chopX"));
        EXPECT_TRUE(Agree(gpu.chopZ.data(), cpuZ.data(), cpuZ.size(), 1e-5f, "chopZ"));
    }
}

TEST(CUDAKernelBodies, ProcessWaterWritesNoDisplacementAtTheCentreAndNothingOutsideItsField)
{
    // A 4 x 4 grid with H0 = 1 + 2i everywhere and omega 0: H = h0 + conj(h0) = 2 at every
    // sample; the centre (2, 2) has k = 0 and zero displacement spectra.
    const unsigned int nx = 4, ny = 4, width = nx / 2 + 1;
    std::vector<float> h0((nx + 1) * (ny + 1) * 2);
    for (std::size_t n = 0; n < h0.size(); n += 2) {
        h0[n] = 1.0f;
        h0[n + 1] = 2.0f;
    }
    const std::vector<float> omega(nx * ny, 0.0f);
    const float sentinel = -12345.0f;
    std::vector<float> H(width * ny * 2, sentinel), chopX(H), chopZ(H);
    for (unsigned int y = 0; y < ny; ++y) {
        for (unsigned int x = 0; x < width; ++x) {
            ProcessWaterSample(x, y, h0.data(), omega.data(), H.data(), chopX.data(), chopZ.data(),
                               0.0f, nx, ny, width, ny, 10.0f, 10.0f);
        }
    }
    const std::size_t centre = 2 * (2 + width * 2);
    EXPECT_FLOAT_EQ(H[centre], 2.0f);
    EXPECT_FLOAT_EQ(H[centre + 1], 0.0f);
    EXPECT_EQ(chopX[centre], 0.0f);
    EXPECT_EQ(chopX[centre + 1], 0.0f);
    EXPECT_EQ(chopZ[centre], 0.0f);
    EXPECT_EQ(chopZ[centre + 1], 0.0f);
    // (0, 2): kx < 0, ky = 0: chopX = i (-1) * 2 = -2i, chopZ = 0.
    const std::size_t left = 2 * (0 + width * 2);
    EXPECT_FLOAT_EQ(chopX[left + 1], -2.0f);
    EXPECT_FLOAT_EQ(chopZ[left + 1], 0.0f);

    // Samples beyond the half-complex row or the last row leave the buffers alone.
    std::vector<float> untouched(H.size(), sentinel);
    std::vector<float> outH(untouched), outX(untouched), outZ(untouched);
    ProcessWaterSample(width, 0, h0.data(), omega.data(), outH.data(), outX.data(), outZ.data(),
                       1.0f, nx, ny, width, ny, 10.0f, 10.0f);
    ProcessWaterSample(0, ny, h0.data(), omega.data(), outH.data(), outX.data(), outZ.data(), 1.0f,
                       nx, ny, width, ny, 10.0f, 10.0f);
    EXPECT_EQ(outH, untouched);
    EXPECT_EQ(outX, untouched);
    EXPECT_EQ(outZ, untouched);
}

// --------------------------------------------------------------------------- flip and transform

TEST(CUDAKernelBodies, FlipSignsNegatesOddSamplesOnly)
{
    const unsigned int width = 5, height = 3;
    std::vector<float> field(width * height, 2.0f);
    for (unsigned int y = 0; y <= height; ++y) {
        for (unsigned int x = 0; x <= width; ++x) FlipSignSample(x, y, field.data(), width, height);
    }
    for (unsigned int y = 0; y < height; ++y) {
        for (unsigned int x = 0; x < width; ++x) {
            EXPECT_EQ(field[x + width * y], (x + y) % 2 ? -2.0f : 2.0f) << x << ", " << y;
        }
    }
}

TEST(CUDAKernelBodies, AUnitSpectrumAtTheCentreTransformsToOnesAfterTheFlip)
{
    const unsigned int nx = 8, ny = 6, width = nx / 2 + 1;
    std::vector<float> spectrum(width * ny * 2, 0.0f);
    spectrum[2 * (nx / 2 + width * (ny / 2))] = 1.0f;
    const std::vector<float> field = TransformAndFlip(spectrum, nx, ny);
    for (float value : field) EXPECT_NEAR(value, 1.0f, 1e-6f);
}

TEST(CUDAKernelBodies, TheGPURouteGivesTheCPUModelsFields)
{
    // Half-complex transforms assume a Hermitian spectrum; the CPU back end transforms the full
    // one and keeps the real part. They agree once the unpaired Nyquist lines (row 0 and column 0
    // of the centred spectrum and their partners) carry no energy.
    Sea sea(KernelSea());
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(1.0));
    const int N = model.N(), M = model.M();
    for (int i = 0; i <= N; ++i) {
        model.H0(i, 0) = {0.0f, 0.0f};
        model.H0(i, M) = {0.0f, 0.0f};
    }
    for (int j = 0; j <= M; ++j) {
        model.H0(0, j) = {0.0f, 0.0f};
        model.H0(N, j) = {0.0f, 0.0f};
    }
    const float time = 7.5f;
    ASSERT_TRUE(model.UpdateSimulation(time));

    const Grid g = GridOf(model);
    const Spectra spectra = RunProcessWater(model, time);
    const std::vector<float> height = TransformAndFlip(spectra.H, g.nx, g.ny);
    const std::vector<float> dispX = TransformAndFlip(spectra.chopX, g.nx, g.ny);
    const std::vector<float> dispZ = TransformAndFlip(spectra.chopZ, g.nx, g.ny);
    const std::size_t samples = height.size();
    ASSERT_GT(MaxAbs(model.heightField, samples), 0.0f);
    EXPECT_TRUE(Agree(height.data(), model.heightField, samples, 1e-4f, "height"));
    EXPECT_TRUE(Agree(dispX.data(), model.displacementFieldX, samples, 1e-4f, "x displacement"));
    EXPECT_TRUE(Agree(dispZ.data(), model.displacementFieldY, samples, 1e-4f, "y displacement"));
}

// ------------------------------------------------------------------------------ CreateTextures

struct Textures {
    std::vector<float> displacement, slopeFoam, foam;
};

Textures RunCreateTextures(const float* H, const float* chopX, const float* chopZ, unsigned int nx,
                           unsigned int ny, float sizeX, float sizeY, float chopScale)
{
    Textures out;
    out.displacement.assign(static_cast<std::size_t>(nx) * ny * 4, -1.0f);
    out.slopeFoam.assign(out.displacement.size(), -1.0f);
    out.foam.assign(static_cast<std::size_t>(nx) * ny, -1.0f);
    const float twoCellsX = 2.0f * sizeX / static_cast<float>(nx);
    const float twoCellsY = 2.0f * sizeY / static_cast<float>(ny);
    for (unsigned int y = 0; y < ny; ++y) {
        for (unsigned int x = 0; x < nx; ++x) {
            CreateTexturesSample(x, y, H, chopX, chopZ, out.displacement.data(),
                                 out.slopeFoam.data(), out.foam.data(), nx, ny, twoCellsX,
                                 twoCellsY, chopScale);
        }
    }
    return out;
}

TEST(CUDAKernelBodies, CreateTexturesBuildsTheCPUModelsDisplacementSlopesAndFoam)
{
    Sea sea(KernelSea());
    ASSERT_TRUE(sea.initialized);
    FFTWaterModelProbe& model = *sea.model;
    ASSERT_TRUE(model.UpdateSimulation(4.25));
    const Grid g = GridOf(model);
    const std::size_t samples = static_cast<std::size_t>(g.nx) * g.ny;
    const Textures gpu = RunCreateTextures(model.heightField, model.displacementFieldX,
                                           model.displacementFieldY, g.nx, g.ny, g.sizeX, g.sizeY,
                                           model.choppiness);

    // The CPU buffers hold three channels per texel; the textures four, the last always 1.
    std::vector<float> cpu[6], mine[6];
    for (std::size_t p = 0; p < samples; ++p) {
        for (int c = 0; c < 3; ++c) {
            cpu[c].push_back(model.displacement[p * 3 + c]);
            mine[c].push_back(gpu.displacement[p * 4 + c]);
            cpu[3 + c].push_back(model.slopeFoam[p * 3 + c]);
            mine[3 + c].push_back(gpu.slopeFoam[p * 4 + c]);
        }
        EXPECT_EQ(gpu.displacement[p * 4 + 3], 1.0f);
        EXPECT_EQ(gpu.slopeFoam[p * 4 + 3], 1.0f);
        EXPECT_EQ(gpu.foam[p], gpu.slopeFoam[p * 4 + 2]);
    }
    const char* names[6] = {"x displacement", "y displacement", "height",
                            "slope x",        "slope y",        "foam"};
    for (int c = 0; c < 6; ++c) {
        ASSERT_GT(MaxAbs(cpu[c].data(), samples), 0.0f) << names[c];
        EXPECT_TRUE(Agree(mine[c].data(), cpu[c].data(), samples, 1e-5f, names[c]));
    }
}

// Small fixtures with known answers (3 x 2 samples, patch 6 x 4: two cells are 4 x 4 units).
struct TextureCase {
    const char* name;
    std::vector<float> H, chopX, chopZ;
    float chopScale;
    unsigned int x, y;          // the texel checked
    float displacement[4];
    float slopeFoam[4];
};

TEST(CUDAKernelBodies, CreateTexturesCases)
{
    const unsigned int nx = 3, ny = 2;
    const std::vector<float> zero(nx * ny, 0.0f);
    const std::vector<float> ramp = {0.0f, 1.0f, 2.0f, 0.5f, 1.5f, 2.5f};
    const TextureCase cases[] = {
        // A flat sea.
        {"flat sea", zero, zero, zero, 0.8f, 1, 1, {0, 0, 0, 1}, {0, 0, 0, 1}},
        // Choppiness 0: no horizontal part, J = 1 and no foam, though the fields move.
        {"choppiness 0", ramp, ramp, ramp, 0.0f, 1, 0, {0, 0, 1, 1},
         // X = 4 + 2 - 0 = 6, Y = 4 + 1.5 - 1.5 = 4 (y wraps onto row 1 both ways)
         {(2.0f - 0.0f) / 6.0f, (1.5f - 1.5f) / 4.0f, 0.0f, 1.0f}},
        // x = 0 reads its left neighbour from x = nx - 1: H(1) - H(2) over two cells.
        {"left edge wraps", {0.0f, 1.0f, 5.0f, 0.0f, 0.0f, 0.0f}, zero, zero, 1.0f, 0, 0,
         {0, 0, 0, 1}, {(1.0f - 5.0f) / 4.0f, 0.0f, 0.0f, 1.0f}},
        // A stretched x displacement: Jxx = (2 - 0) / (4 + 2) = 1/3, J = 1 - 0 = 1 without the
        // cross terms, so no foam; a sheared one (chopZ changing along x, X = 4) gives
        // Jzx = 2 / 4 and foam = 1 - (1 + s Jzx) = -s / 2.
        {"stretch", zero, {0.0f, 1.0f, 2.0f, 0.0f, 1.0f, 2.0f}, zero, 0.9f, 1, 0,
         {0.9f, 0, 0, 1}, {0, 0, 0, 1}},
        {"shear", zero, zero, {0.0f, 1.0f, 2.0f, 0.0f, 1.0f, 2.0f}, 0.9f, 1, 0,
         {0, 0.9f, 0, 1}, {0, 0, -0.45f, 1}},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Textures t = RunCreateTextures(c.H.data(), c.chopX.data(), c.chopZ.data(), nx, ny,
                                             6.0f, 4.0f, c.chopScale);
        const std::size_t i = c.x + nx * c.y;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(t.displacement[4 * i + k], c.displacement[k], 1e-6f) << "channel " << k;
            EXPECT_NEAR(t.slopeFoam[4 * i + k], c.slopeFoam[k], 1e-6f) << "channel " << k;
        }
        EXPECT_EQ(t.foam[i], t.slopeFoam[4 * i + 2]);
    }

    // A flat sea is flat everywhere.
    const Textures flat =
        RunCreateTextures(zero.data(), zero.data(), zero.data(), nx, ny, 6.0f, 4.0f, 0.8f);
    for (std::size_t i = 0; i < nx * ny; ++i) EXPECT_EQ(flat.foam[i], 0.0f);
}

} // namespace
