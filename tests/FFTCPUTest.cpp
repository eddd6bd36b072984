// The CPU FFT back end against a direct inverse DFT and against closed-form single modes.
#include "FFTCPU.h"

#include "FFTTestSupport.h"
#include "RandomNumberGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace Wavora;

namespace {

const double kPi = 3.14159265358979323846;

// Direct inverse DFT of one spectrum (nx values per row, ny rows): the real part of
// sum S(kx, ky) e^{+2 pi i (kx x / nx + ky y / ny)}, times (-1)^(x + y).
std::vector<double> DirectInverse(const std::vector<float>& spectrum, unsigned nx, unsigned ny)
{
    std::vector<double> out(static_cast<std::size_t>(nx) * ny);
    for (unsigned y = 0; y < ny; ++y) {
        for (unsigned x = 0; x < nx; ++x) {
            double re = 0.0;
            for (unsigned ky = 0; ky < ny; ++ky) {
                for (unsigned kx = 0; kx < nx; ++kx) {
                    const std::size_t k = kx + static_cast<std::size_t>(nx) * ky;
                    const double phase = 2.0 * kPi * (double(kx) * x / nx + double(ky) * y / ny);
                    re += spectrum[2 * k] * std::cos(phase) - spectrum[2 * k + 1] * std::sin(phase);
                }
            }
            out[x + static_cast<std::size_t>(nx) * y] = ((x + y) % 2) ? -re : re;
        }
    }
    return out;
}

// Runs 'count' transforms of the given spectra through one set-up back end.
std::vector<std::vector<float>> Transform(FFTCPU& fft, const std::vector<std::vector<float>>& spectra,
                                          unsigned nx, unsigned ny)
{
    std::vector<std::vector<float>> outputs(spectra.size(),
                                            std::vector<float>(static_cast<std::size_t>(nx) * ny, -999.0f));
    std::vector<const float*> in;
    std::vector<float*> out;
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        in.push_back(spectra[i].data());
        out.push_back(outputs[i].data());
    }
    EXPECT_TRUE(fft.InverseTransform2D(in.data(), out.data(), static_cast<unsigned>(spectra.size())));
    return outputs;
}

struct Size {
    unsigned nx;
    unsigned ny;
};

} // namespace

TEST(FFTCPU, MatchesDirectInverseDFTOnRandomSpectra)
{
    const Size sizes[] = {{1, 1}, {2, 2}, {8, 8}, {16, 8}, {4, 32}, {6, 10}, {5, 3}, {32, 32}};
    DefaultRandomNumberGenerator random;
    random.SetRandomSeed(7);

    for (const Size& size : sizes) {
        for (unsigned count = 1; count <= 5; ++count) {
            SCOPED_TRACE(testing::Message() << size.nx << "x" << size.ny << ", " << count
                                            << " transforms");
            FFTCPU fft;
            ASSERT_TRUE(fft.Setup(size.nx, size.ny, static_cast<int>(count), nullptr, false));

            std::vector<std::vector<float>> spectra(count);
            for (auto& spectrum : spectra) {
                spectrum.resize(2u * size.nx * size.ny);
                for (float& value : spectrum) value = static_cast<float>(random.GetRandomDouble(-1.0, 1.0));
            }
            const auto outputs = Transform(fft, spectra, size.nx, size.ny);

            for (unsigned i = 0; i < count; ++i) {
                const std::vector<double> expected = DirectInverse(spectra[i], size.nx, size.ny);
                double scale = 1.0;
                for (double v : expected) scale = std::max(scale, std::fabs(v));
                for (std::size_t k = 0; k < expected.size(); ++k) {
                    ASSERT_NEAR(outputs[i][k], expected[k], 2e-6 * scale * std::sqrt(double(expected.size())))
                        << "transform " << i << " sample " << k;
                }
            }
        }
    }
}

TEST(FFTCPU, SingleModesGiveCosinesAndTheCentringCancels)
{
    // A spectrum holding one wave number (a, b) relative to the centre (nx / 2, ny / 2) is the
    // plane wave cos(2 pi (a x / nx + b y / ny)) after the sign pattern; an imaginary amplitude
    // gives -sin. (0, 0) is the constant 1; the corner (0, 0) of the array is (-1)^(x + y).
    struct Mode {
        unsigned nx, ny;
        int a, b;
        float re, im;
    };
    const Mode modes[] = {
        {8, 8, 0, 0, 1.0f, 0.0f},   {16, 4, 0, 0, 1.0f, 0.0f},  {8, 8, 1, 0, 1.0f, 0.0f},
        {8, 16, 0, 3, 1.0f, 0.0f},  {16, 8, -2, 1, 1.0f, 0.0f}, {16, 8, 2, -1, 0.0f, 1.0f},
        {32, 32, 5, 7, 0.5f, 0.0f},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(testing::Message() << m.nx << "x" << m.ny << " mode (" << m.a << ", " << m.b << ")");
        FFTCPU fft;
        ASSERT_TRUE(fft.Setup(m.nx, m.ny, 1, nullptr, false));
        std::vector<std::vector<float>> spectra(1, std::vector<float>(2u * m.nx * m.ny, 0.0f));
        const unsigned kx = static_cast<unsigned>(static_cast<int>(m.nx / 2) + m.a);
        const unsigned ky = static_cast<unsigned>(static_cast<int>(m.ny / 2) + m.b);
        spectra[0][2 * (kx + m.nx * ky)] = m.re;
        spectra[0][2 * (kx + m.nx * ky) + 1] = m.im;
        const auto out = Transform(fft, spectra, m.nx, m.ny);
        for (unsigned y = 0; y < m.ny; ++y) {
            for (unsigned x = 0; x < m.nx; ++x) {
                const double phase = 2.0 * kPi * (double(m.a) * x / m.nx + double(m.b) * y / m.ny);
                const double expected = m.re * std::cos(phase) - m.im * std::sin(phase);
                ASSERT_NEAR(out[0][x + m.nx * y], expected, 1e-6) << "x " << x << " y " << y;
            }
        }
    }

    // The corner of the array.
    FFTCPU fft;
    ASSERT_TRUE(fft.Setup(8, 4, 1, nullptr, false));
    std::vector<std::vector<float>> spectra(1, std::vector<float>(2u * 8 * 4, 0.0f));
    spectra[0][0] = 1.0f;
    const auto out = Transform(fft, spectra, 8, 4);
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(out[0][x + 8 * y], ((x + y) % 2) ? -1.0f : 1.0f);
    }
}

TEST(FFTCPU, LargeAndOblongGridsGiveTheirSumsOfPlaneWaves)
{
    // Grids large enough to be transformed in several blocks of rows and of columns: each
    // spectrum holds a few wave numbers (one of them on the first row or column of the array,
    // the wave number -n / 2), and its result is their sum of plane waves. Two spectra per call
    // check that the second does not see the first one's blocks.
    struct Wave {
        int a, b;
        float re, im;
    };
    struct Grid {
        unsigned nx, ny;
        std::vector<Wave> waves[2];
    };
    const Grid grids[] = {
        {256, 64, {{{3, -5, 0.5f, 0.25f}, {-128, 7, 0.75f, 0.0f}, {40, 31, 0.0f, -1.0f}},
                   {{0, 0, 2.0f, 0.0f}, {-17, -32, 0.3f, 0.6f}}}},
        {64, 512, {{{-32, 200, 1.0f, -0.5f}, {9, -256, 0.25f, 0.0f}, {1, 1, 0.125f, 0.5f}},
                   {{31, -3, -0.75f, 0.2f}}}},
    };
    for (const Grid& g : grids) {
        SCOPED_TRACE(testing::Message() << g.nx << "x" << g.ny);
        FFTCPU fft;
        ASSERT_TRUE(fft.Setup(g.nx, g.ny, 2, nullptr, false));
        std::vector<std::vector<float>> spectra(2, std::vector<float>(2u * g.nx * g.ny, 0.0f));
        for (int s = 0; s < 2; ++s) {
            for (const Wave& w : g.waves[s]) {
                const unsigned kx = static_cast<unsigned>(static_cast<int>(g.nx / 2) + w.a);
                const unsigned ky = static_cast<unsigned>(static_cast<int>(g.ny / 2) + w.b);
                spectra[s][2 * (kx + g.nx * ky)] = w.re;
                spectra[s][2 * (kx + g.nx * ky) + 1] = w.im;
            }
        }
        const auto out = Transform(fft, spectra, g.nx, g.ny);
        for (int s = 0; s < 2; ++s) {
            for (unsigned y = 0; y < g.ny; ++y) {
                for (unsigned x = 0; x < g.nx; ++x) {
                    double expected = 0.0;
                    for (const Wave& w : g.waves[s]) {
                        const double phase = 2.0 * kPi * (double(w.a) * x / g.nx + double(w.b) * y / g.ny);
                        expected += w.re * std::cos(phase) - w.im * std::sin(phase);
                    }
                    ASSERT_NEAR(out[s][x + g.nx * y], expected, 1e-5)
                        << "spectrum " << s << " x " << x << " y " << y;
                }
            }
        }
    }
}

TEST(FFTCPU, TransformsAreIndependentAndUnnormalised)
{
    // Parseval for an unnormalised inverse transform of a real-valued field: the sum of squares of
    // the field is N times the sum of |S|^2 when the spectrum is Hermitian about the centre.
    const unsigned nx = 16, ny = 8;
    FFTCPU fft;
    ASSERT_TRUE(fft.Setup(nx, ny, 2, nullptr, false));
    std::vector<std::vector<float>> spectra(2, std::vector<float>(2u * nx * ny, 0.0f));
    // A Hermitian pair around the centre: S(c + k) = conj(S(c - k)).
    auto at = [&](int a, int b) { return 2u * ((nx / 2 + a) + nx * (ny / 2 + b)); };
    spectra[0][at(3, 1)] = 0.75f;
    spectra[0][at(3, 1) + 1] = 0.25f;
    spectra[0][at(-3, -1)] = 0.75f;
    spectra[0][at(-3, -1) + 1] = -0.25f;
    spectra[1][at(0, 0)] = 2.0f;
    const auto out = Transform(fft, spectra, nx, ny);

    double fieldEnergy = 0.0;
    for (float v : out[0]) fieldEnergy += double(v) * v;
    const double spectrumEnergy = 2.0 * (0.75 * 0.75 + 0.25 * 0.25);
    EXPECT_NEAR(fieldEnergy, spectrumEnergy * nx * ny, 1e-4);
    // The second pair is unaffected by the first: the constant 2 everywhere.
    for (float v : out[1]) EXPECT_NEAR(v, 2.0f, 1e-6);
}

TEST(FFTCPU, BuffersComeOnceFromTheAllocatorAndTransformsAllocateNothing)
{
    FFTTest::RecordingAllocator allocator;
    {
        FFTCPU* fft = new FFTCPU();
        ASSERT_NE(fft, nullptr);
        ASSERT_TRUE(fft->Setup(128, 128, 5, nullptr, true));
        EXPECT_EQ(allocator.CountAllocations(262144), 2);
        EXPECT_EQ(fft->GetTransformCount(), 5);
        EXPECT_FALSE(fft->IsHalfComplex());
        EXPECT_FALSE(fft->IsEndToEnd());
        EXPECT_STREQ(fft->GetName(), "CPU-based FFTSS library");

        std::vector<std::vector<float>> spectra(5, std::vector<float>(2u * 128 * 128, 0.0f));
        std::vector<std::vector<float>> outputs(5, std::vector<float>(128u * 128));
        std::vector<const float*> in;
        std::vector<float*> out;
        for (int i = 0; i < 5; ++i) {
            in.push_back(spectra[i].data());
            out.push_back(outputs[i].data());
        }
        const std::size_t before = allocator.events.size();
        for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(fft->InverseTransform2D(in.data(), out.data(), 5));
        EXPECT_EQ(allocator.events.size(), before) << "a transform must not allocate";
        EXPECT_TRUE(fft->InverseTransform2D(in.data(), out.data(), 0));

        delete fft;
    }
    int allocations = 0, frees = 0;
    for (const auto& e : allocator.events) {
        if (e.block) (e.allocate ? allocations : frees)++;
    }
    EXPECT_EQ(allocations, frees);
}

TEST(FFTCPU, SetupReportsEachMissingBufferAndTransformsWithoutAPlanFail)
{
    struct Case {
        int failures;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {1, {"Unable to allocate memory for FFTCPU input buffer."}},
        {2, {"Unable to allocate memory for FFTCPU input buffer.",
             "Unable to allocate memory for FFTCPU output buffer."}},
    };
    for (const Case& c : cases) {
        FFTTest::RecordingAllocator allocator;
        FFTCPU fft;
        WavoraTest::LogCapture log;
        allocator.FailNext(c.failures);
        EXPECT_FALSE(fft.Setup(16, 16, 1, nullptr, false));
        EXPECT_EQ(FFTTest::Messages(log), c.expected);

        std::vector<float> spectrum(2 * 16 * 16, 1.0f), output(16 * 16);
        const float* in = spectrum.data();
        float* out = output.data();
        EXPECT_FALSE(fft.InverseTransform2D(&in, &out, 1));
    }

    // A grid without samples gets buffers but no plan.
    WavoraTest::LogCapture log;
    FFTCPU empty;
    EXPECT_FALSE(empty.Setup(0, 16, 1, nullptr, false));
    EXPECT_EQ(FFTTest::Messages(log),
              std::vector<std::string>{"Unable to create FFTSS plan in FFTCPU::Setup."});
}

TEST(FFTCPU, BackEndsSetUpOnSeveralThreadsAtOnceTransformCorrectly)
{
    // Oceans may be built on several threads at once, each setting up its own back end; the
    // planner behind the transforms keeps process-wide state, so set-ups must not overlap in it.
    // Each thread plans grids of its own sizes (new to the planner, so that it measures) and
    // checks a single mode through each.
    const unsigned kThreads = 4;
    std::atomic<int> failures{0};
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &ready] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (unsigned round = 0; round < 6; ++round) {
                const unsigned nx = 8u << ((t + round) % 5);
                const unsigned ny = 2u * (3u + t + kThreads * round);
                FFTCPU fft;
                if (!fft.Setup(nx, ny, 1, nullptr, false)) {
                    failures.fetch_add(1);
                    continue;
                }
                std::vector<float> spectrum(2u * nx * ny, 0.0f);
                const int a = 1;
                const int b = -1;
                spectrum[2 * ((nx / 2 + a) + nx * (ny / 2 + b))] = 1.0f;
                std::vector<float> out(static_cast<std::size_t>(nx) * ny, 0.0f);
                const float* in[] = {spectrum.data()};
                float* outs[] = {out.data()};
                if (!fft.InverseTransform2D(in, outs, 1)) {
                    failures.fetch_add(1);
                    continue;
                }
                for (unsigned y = 0; y < ny; ++y) {
                    for (unsigned x = 0; x < nx; ++x) {
                        const double expected = std::cos(2.0 * kPi * (double(a) * x / nx + double(b) * y / ny));
                        if (std::fabs(out[x + nx * y] - expected) > 1e-5) {
                            failures.fetch_add(1);
                            x = nx;
                            y = ny;
                        }
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(FFTCPU, RowSourceGivesTheSameFieldsAsFloatSpectra)
{
    // The row pass asks a source for each row of each spectrum (in two pieces on an even grid,
    // the spectrum being moved by half the grid): the outputs must be bit for bit those of the
    // same spectra handed over as float arrays, on even, odd and oblong grids, for each count.
    class Source : public FFTCPU::RowSource {
    public:
        Source(const std::vector<std::vector<float>>& spectraIn, unsigned nxIn)
            : spectra(spectraIn), nx(nxIn)
        {
        }
        void FillRow(unsigned field, unsigned row, unsigned first, unsigned length,
                     double* target) const override
        {
            ++calls;
            EXPECT_LT(field, spectra.size());
            EXPECT_LE(first + length, nx);
            for (unsigned n = 0; n < 2 * length; ++n) {
                target[n] = spectra[field][2 * (static_cast<std::size_t>(nx) * row + first) + n];
            }
        }
        const std::vector<std::vector<float>>& spectra;
        unsigned nx;
        mutable int calls = 0;
    };

    const Size sizes[] = {{2, 2}, {8, 8}, {16, 8}, {4, 32}, {6, 10}, {5, 3}, {64, 16}};
    DefaultRandomNumberGenerator random;
    random.SetRandomSeed(11);
    for (const Size& size : sizes) {
        for (unsigned count : {1u, 3u, 5u}) {
            SCOPED_TRACE(testing::Message() << size.nx << "x" << size.ny << ", " << count);
            FFTCPU fft;
            ASSERT_TRUE(fft.Setup(size.nx, size.ny, static_cast<int>(count), nullptr, false));
            std::vector<std::vector<float>> spectra(count, std::vector<float>(2u * size.nx * size.ny));
            for (auto& spectrum : spectra) {
                for (float& value : spectrum) value = static_cast<float>(random.GetRandomDouble(-1.0, 1.0));
            }
            const auto expected = Transform(fft, spectra, size.nx, size.ny);

            std::vector<std::vector<float>> fields(count, std::vector<float>(size.nx * size.ny, -999.0f));
            std::vector<float*> out;
            for (auto& field : fields) out.push_back(field.data());
            const Source source(spectra, size.nx);
            ASSERT_TRUE(fft.InverseTransformRows(source, out.data(), count));
            const bool even = size.nx % 2 == 0 && size.ny % 2 == 0;
            EXPECT_EQ(source.calls, static_cast<int>(count * size.ny * (even ? 2 : 1)));
            for (unsigned i = 0; i < count; ++i) {
                for (std::size_t k = 0; k < fields[i].size(); ++k) {
                    ASSERT_EQ(fields[i][k], expected[i][k]) << "transform " << i << " sample " << k;
                }
            }

            // A null output refuses the call; no count does nothing.
            std::vector<float*> missing(out);
            missing.back() = nullptr;
            EXPECT_FALSE(fft.InverseTransformRows(source, missing.data(), count));
            EXPECT_TRUE(fft.InverseTransformRows(source, nullptr, 0));
        }
    }
    FFTCPU unplanned;
    std::vector<float> field(4);
    float* out[] = {field.data()};
    const std::vector<std::vector<float>> noSpectra;
    const Source none(noSpectra, 2);
    EXPECT_FALSE(unplanned.InverseTransformRows(none, out, 1));
}
