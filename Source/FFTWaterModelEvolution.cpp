// FFTWaterModel's evolution of the spectrum in time: h(k, t) from H0 and the dispersion, and the
// choppy and slope spectra derived from it, one pass over the cells (four at a time with SSE2,
// the same operations in the same order, so both paths give the same bits). The cells' phases
// come from classes of cells that share |k|, set up here as well.
#include "FFTWaterModel.h"

#include "FFTWaterModelInternal.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

using FFTWaterModelInternal::NewZeroedArray;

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

} // namespace Wavora
