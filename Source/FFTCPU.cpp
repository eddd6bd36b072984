#include "FFTCPU.h"

#include "Allocator.h"
#include "DebugMessage.h"

#include <fftw3.h>

#include <climits>
#include <cstdint>
#include <mutex>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define WAVORA_FFTCPU_SSE2 1
#endif

namespace Wavora {

namespace {

// FFTW's planner keeps process-wide state (its table of measured solutions, the twiddle tables the
// plans share): creating and destroying plans must not overlap, though executing plans may. Back
// ends set up on several threads at once (one per ocean) take turns here.
std::mutex& PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Destroys a plan (null does nothing) under the planner's lock.
void DestroyPlan(fftw_plan_s*& plan)
{
    if (!plan) return;
    std::lock_guard<std::mutex> lock(PlannerMutex());
    fftw_destroy_plan(plan);
    plan = nullptr;
}

// A buffer of count complex doubles from the current Allocator, or null (also when the byte size
// exceeds what the allocator can be asked for).
double* AllocateComplexBuffer(std::uint64_t count)
{
    const std::uint64_t bytes = count * 2u * sizeof(double);
    if (bytes / (2u * sizeof(double)) != count || bytes > UINT_MAX) return nullptr;
    return static_cast<double*>(GetCurrentAllocator()->Allocate(static_cast<unsigned int>(bytes)));
}

// Complex values per block of the row pass and columns per block of the column pass: a block of
// rows (64 KiB) and a block of columns (8 columns of up to 4096 complex doubles) stay in the
// second-level cache between the copy that fills them and the transform that follows.
const unsigned int kRowBlockValues = 4096u;
const unsigned int kColumnBlockWidth = 8u;

// The largest power of two not above limit that divides n (at least 1).
unsigned int BlockCount(unsigned int n, unsigned int limit)
{
    unsigned int block = 1;
    while (block * 2 <= limit && n % (block * 2) == 0) block *= 2;
    return block;
}

// dst[k] = src[k] widened, for count floats.
inline void Widen(const float* src, double* dst, std::size_t count)
{
    std::size_t k = 0;
#if defined(WAVORA_FFTCPU_SSE2)
    for (; k + 4 <= count; k += 4) {
        const __m128 v = _mm_loadu_ps(src + k);
        _mm_storeu_pd(dst + k, _mm_cvtps_pd(v));
        _mm_storeu_pd(dst + k + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    }
#endif
    for (; k < count; ++k) dst[k] = static_cast<double>(src[k]);
}

// dst[k] = src[k] for count doubles: a short copy, inlined (a library call per row of a block
// costs as much as the copy).
inline void CopyDoubles(const double* src, double* dst, std::size_t count)
{
    std::size_t k = 0;
#if defined(WAVORA_FFTCPU_SSE2)
    for (; k + 2 <= count; k += 2) _mm_storeu_pd(dst + k, _mm_loadu_pd(src + k));
#endif
    for (; k < count; ++k) dst[k] = src[k];
}

// dst[c] = the real part of the complex value src[c * stride], narrowed, for count values.
inline void NarrowRealParts(const double* src, std::size_t stride, float* dst, std::size_t count)
{
    std::size_t c = 0;
#if defined(WAVORA_FFTCPU_SSE2)
    if (stride == 1) {
        for (; c + 4 <= count; c += 4) {
            const double* s = src + 2 * c;
            const __m128d r01 = _mm_unpacklo_pd(_mm_loadu_pd(s), _mm_loadu_pd(s + 2));
            const __m128d r23 = _mm_unpacklo_pd(_mm_loadu_pd(s + 4), _mm_loadu_pd(s + 6));
            _mm_storeu_ps(dst + c, _mm_movelh_ps(_mm_cvtpd_ps(r01), _mm_cvtpd_ps(r23)));
        }
    }
#endif
    for (; c < count; ++c) dst[c] = static_cast<float>(src[2 * c * stride]);
}

} // namespace

FFTCPU::FFTCPU()
    : inBuffer(nullptr), outBuffer(nullptr), plan(nullptr), columnPlan(nullptr), rowBlock(0),
      columnBlock(0)
{
}

FFTCPU::~FFTCPU()
{
    DestroyPlan(plan);
    DestroyPlan(columnPlan);
    if (inBuffer) GetCurrentAllocator()->Free(inBuffer);
    if (outBuffer) GetCurrentAllocator()->Free(outBuffer);
    inBuffer = nullptr;
    outBuffer = nullptr;
}

bool FFTCPU::Setup(unsigned int sizeX, unsigned int sizeY, int count, Environment*, bool)
{
    nx = sizeX;
    ny = sizeY;
    transformCount = count;

    // A repeated set-up starts afresh.
    DestroyPlan(plan);
    DestroyPlan(columnPlan);
    if (inBuffer) GetCurrentAllocator()->Free(inBuffer);
    if (outBuffer) GetCurrentAllocator()->Free(outBuffer);

    const std::uint64_t samples = static_cast<std::uint64_t>(nx) * ny;
    inBuffer = AllocateComplexBuffer(samples);
    if (!inBuffer) DebugMessage("Unable to allocate memory for FFTCPU input buffer.");
    outBuffer = AllocateComplexBuffer(samples);
    if (!outBuffer) DebugMessage("Unable to allocate memory for FFTCPU output buffer.");

    if (inBuffer && outBuffer) {
        // The 2-D transform runs as two passes of 1-D transforms, so that the copies the passes
        // need anyway also widen the input and narrow the result, on data the cache still holds:
        //  - rows: a block of rows is widened into the start of the input buffer, transformed in
        //    place and copied into the output buffer, where each block of columns lies in one
        //    piece, its columns interleaved;
        //  - columns: each block of columns is transformed in place in the output buffer and its
        //    real parts are narrowed into the output array.
        // Both plans are contiguous or interleaved in-place plans without buffering, so an
        // execution allocates nothing. Backward = exponent +1, unnormalised. Measured plans run
        // markedly faster than estimated ones for these shapes and plan in milliseconds; they
        // overwrite the buffers while planning, which hold nothing yet.
        if (nx > 0 && ny > 0 && nx <= static_cast<unsigned int>(INT_MAX) &&
            ny <= static_cast<unsigned int>(INT_MAX)) {
            rowBlock = BlockCount(ny, kRowBlockValues / nx > 0 ? kRowBlockValues / nx : 1);
            columnBlock = BlockCount(nx, kColumnBlockWidth);
            const unsigned planFlags = FFTW_MEASURE | FFTW_NO_BUFFERING;
            const int rowLength = static_cast<int>(nx);
            const int columnLength = static_cast<int>(ny);
            fftw_complex* rows = reinterpret_cast<fftw_complex*>(inBuffer);
            fftw_complex* columns = reinterpret_cast<fftw_complex*>(outBuffer);
            std::lock_guard<std::mutex> lock(PlannerMutex());
            plan = fftw_plan_many_dft(1, &rowLength, static_cast<int>(rowBlock), rows, nullptr, 1,
                                      rowLength, rows, nullptr, 1, rowLength, FFTW_BACKWARD,
                                      planFlags);
            const int interleave = static_cast<int>(columnBlock);
            columnPlan = fftw_plan_many_dft(1, &columnLength, interleave, columns, nullptr,
                                            interleave, 1, columns, nullptr, interleave, 1,
                                            FFTW_BACKWARD, planFlags);
            if (!plan || !columnPlan) {
                if (plan) fftw_destroy_plan(plan);
                if (columnPlan) fftw_destroy_plan(columnPlan);
                plan = nullptr;
                columnPlan = nullptr;
            }
        }
        if (!plan) DebugMessage("Unable to create FFTSS plan in FFTCPU::Setup.");
    }

    return inBuffer && outBuffer && plan;
}

namespace {

// The float spectra of InverseTransform2D as a row source: each row widened as it is asked for.
class FloatSpectra : public FFTCPU::RowSource {
public:
    FloatSpectra(const float* const* spectraIn, std::size_t widthIn)
        : spectra(spectraIn), width(widthIn)
    {
    }
    void FillRow(unsigned int field, unsigned int row, unsigned int first, unsigned int length,
                 double* target) const override
    {
        const std::size_t values = 2 * static_cast<std::size_t>(length);
        Widen(spectra[field] + 2 * (width * row + first), target, values);
    }

private:
    const float* const* spectra;
    std::size_t width;
};

} // namespace

bool FFTCPU::InverseTransform2D(const float* const* spectra, float* const* outputs,
                                unsigned int count)
{
    if (count == 0) return true;
    if (!plan || !columnPlan || !spectra || !outputs) return false;
    for (unsigned int i = 0; i < count; ++i) {
        if (!spectra[i]) return false;
    }
    return InverseTransformRows(FloatSpectra(spectra, nx), outputs, count);
}

bool FFTCPU::InverseTransformRows(const RowSource& source, float* const* outputs,
                                  unsigned int count)
{
    if (count == 0) return true;
    if (!plan || !columnPlan || !outputs) return false;
    for (unsigned int i = 0; i < count; ++i) {
        if (!outputs[i]) return false;
    }

    // On an even grid the sign pattern (-1)^(x + y) on the result is the transform of the
    // spectrum moved by half the grid along both axes: input row i goes to row i + ny / 2 and
    // input column j to column j + nx / 2 (modulo the grid), and the result needs no sign pass.
    // An odd grid takes the spectrum as it is and the signs as the real parts are narrowed.
    const bool moved = nx % 2 == 0 && ny % 2 == 0;
    const std::size_t width = nx;
    const unsigned int halfX = moved ? nx / 2 : 0;
    const unsigned int halfY = moved ? ny / 2 : 0;
    const std::size_t block = columnBlock;
    for (unsigned int i = 0; i < count; ++i) {
        float* out = outputs[i];

        // Rows: a block of rows is filled (moved) into the start of the input buffer by the
        // source, transformed there, and handed on to the output buffer in blocks of columns:
        // block x holds its columns interleaved, row after row, so that the column pass finds
        // each block in one piece.
        for (std::uint32_t first = 0; first < ny; first += rowBlock) {
            for (std::uint32_t y = first; y < first + rowBlock; ++y) {
                const unsigned int row = (y + halfY) % ny;
                double* target = inBuffer + 2 * width * (y - first);
                source.FillRow(i, row, 0, nx - halfX, target + 2 * std::size_t(halfX));
                if (halfX > 0) source.FillRow(i, row, nx - halfX, halfX, target);
            }
            fftw_execute(plan);
            for (std::uint32_t y = first; y < first + rowBlock; ++y) {
                const double* row = inBuffer + 2 * width * (y - first);
                for (std::size_t x = 0; x < width; x += block) {
                    CopyDoubles(row + 2 * x, outBuffer + 2 * block * (x / block * ny + y), 2 * block);
                }
            }
        }

        // Columns: each block of columns is transformed in place and its real parts narrowed
        // while the cache holds it.
        for (std::size_t x = 0; x < width; x += block) {
            double* columns = outBuffer + 2 * block * (x / block * ny);
            fftw_execute_dft(columnPlan, reinterpret_cast<fftw_complex*>(columns),
                             reinterpret_cast<fftw_complex*>(columns));
            for (std::uint32_t y = 0; y < ny; ++y) {
                float* target = out + width * y + x;
                NarrowRealParts(columns + 2 * block * y, 1, target, block);
                if (moved) continue;
                for (std::size_t c = 0; c < block; ++c) {
                    if (((x + c + y) & 1u) != 0) target[c] = -target[c];
                }
            }
        }
    }
    return true;
}

const char* FFTCPU::GetName()
{
    return "CPU-based FFTSS library";
}

} // namespace Wavora
