#include "FFTIPPImpl.h"

#include <cmath>
#include <cstdint>
#include <cstddef>
#include <new>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define WAVORA_IPP_SSE2 1
#endif

namespace Wavora {

namespace {

// IPP works fastest on 64-byte aligned memory.
const std::align_val_t kAlignment = std::align_val_t(64);

Ipp8u* NewBuffer(std::size_t bytes)
{
    if (bytes == 0) bytes = 1;
    return static_cast<Ipp8u*>(::operator new[](bytes, kAlignment, std::nothrow));
}

template <class T>
void DeleteBuffer(T*& buffer)
{
    if (buffer) ::operator delete[](static_cast<void*>(buffer), kAlignment);
    buffer = nullptr;
}

// log2 of a size, as trunc(ln n / ln 2) in single precision (exact for the powers of two up to
// 4096); -1 when n is not a power of two of at least 2, or beyond what the quotient gets right.
int Order(unsigned int n)
{
    if (n < 2 || (n & (n - 1)) != 0) return -1;
    const int order = static_cast<int>(std::log(static_cast<float>(n)) / std::log(2.0f));
    return (order >= 0 && order < 31 && (1u << order) == n) ? order : -1;
}

} // namespace

FFTIPPImpl::FFTIPPImpl()
    : plan(nullptr), workBuffer(nullptr), packed(nullptr), nx(0), ny(0), transformCount(0),
      planStorage(nullptr)
{
}

FFTIPPImpl::~FFTIPPImpl()
{
    Cleanup();
}

void FFTIPPImpl::Cleanup()
{
    // The plan lives in its storage; it needs no release call of its own.
    plan = nullptr;
    DeleteBuffer(planStorage);
    DeleteBuffer(workBuffer);
    DeleteBuffer(packed);
}

bool FFTIPPImpl::Setup(unsigned int sizeX, unsigned int sizeY, int count, ResourceLoader*)
{
    Cleanup();
    transformCount = count;
    nx = sizeX;
    ny = sizeY;

    const int orderX = Order(nx);
    const int orderY = Order(ny);
    if (orderX < 0 || orderY < 0) return false;

    const int flag = IPP_FFT_NODIV_BY_ANY;
    const IppHintAlgorithm hint = ippAlgHintFast;
    int planSize = 0;
    int initSize = 0;
    int bufferSize = 0;
    if (ippiFFTGetSize_R_32f(orderX, orderY, flag, hint, &planSize, &initSize, &bufferSize) != ippStsNoErr ||
        planSize < 0 || initSize < 0 || bufferSize < 0) {
        return false;
    }

    planStorage = NewBuffer(static_cast<std::size_t>(planSize));
    workBuffer = NewBuffer(static_cast<std::size_t>(bufferSize));
    packed = reinterpret_cast<Ipp32f*>(NewBuffer(static_cast<std::size_t>(nx) * ny * sizeof(Ipp32f)));
    Ipp8u* initBuffer = initSize > 0 ? NewBuffer(static_cast<std::size_t>(initSize)) : nullptr;
    if (!planStorage || !workBuffer || !packed || (initSize > 0 && !initBuffer)) {
        DeleteBuffer(initBuffer);
        Cleanup();
        return false;
    }

    plan = reinterpret_cast<IppiFFTSpec_R_32f*>(planStorage);
    const IppStatus status = ippiFFTInit_R_32f(orderX, orderY, flag, hint, plan, initBuffer);
    DeleteBuffer(initBuffer);
    if (status != ippStsNoErr) {
        Cleanup();
        return false;
    }
    return true;
}

bool FFTIPPImpl::InverseTransform2D(const float* const* spectra, float* const* outputs,
                                    unsigned int count)
{
    if (count == 0) return true;
    if (!plan || !spectra || !outputs) return false;

    const int step = static_cast<int>(nx * sizeof(Ipp32f));
    for (unsigned int i = 0; i < count; ++i) {
        if (!spectra[i] || !outputs[i]) return false;
        PackMoved(reinterpret_cast<const Ipp32fc*>(spectra[i]));
        if (ippiFFTInv_PackToR_32f_C1R(packed, step, outputs[i], step, plan, workBuffer) != ippStsNoErr) {
            return false;
        }
    }
    return true;
}

void FFTIPPImpl::PackMoved(const Ipp32fc* spectrum) const
{
    // The sign pattern (-1)^(x + y) on the result is the transform of the spectrum moved by half
    // the grid: G(ky, kx) = S(ky - ny / 2, kx - nx / 2). For the columns a half-complex spectrum
    // holds (kx = 0 .. nx / 2) that is, by the Hermitian symmetry the real transform assumes,
    // G(ky, kx) = conj S(r, nx / 2 - kx) with r = (ny / 2 - ky) mod ny: a row of G is a row of S
    // reversed and conjugated. Writing G straight into the packed format (the same values the
    // format would take from S, rearranged) costs one pass, where packing S and negating every
    // other sample of the result would cost two.
    //
    // The packed format (nx x ny floats): row y holds Re, Im of G(y, kx) for kx = 1 .. nx / 2 - 1
    // from column 1 on; column 0 holds G(ky, 0) and column nx - 1 holds G(ky, nx / 2) for
    // ky = 0 .. ny / 2: the real part of ky = 0 in row 0, Re and Im of ky = 1 .. ny / 2 - 1 in
    // rows 2 ky - 1 and 2 ky, and the real part of ky = ny / 2 in row ny - 1.
    const std::size_t width = nx;
    const std::size_t half = nx / 2;
    const std::size_t sourceRow = half + 1;  // complex values per spectrum row
    for (unsigned int y = 0; y < ny; ++y) {
        const unsigned int r = (ny / 2 + ny - y) % ny;
        const Ipp32fc* row = spectrum + sourceRow * r;
        float* target = packed + width * y;
        // Interior: target[2 kx - 1], target[2 kx] = conj S(r, half - kx), kx = 1 .. half - 1.
        std::size_t kx = 1;
#if defined(WAVORA_IPP_SSE2)
        // Two values at a time: S(r, m - 1), S(r, m) for m = half - kx, swapped and conjugated.
        const __m128 conjugate = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
        for (; kx + 2 <= half; kx += 2) {
            const __m128 pair = _mm_loadu_ps(&row[half - kx - 1].re);
            _mm_storeu_ps(target + 2 * kx - 1,
                          _mm_xor_ps(_mm_shuffle_ps(pair, pair, _MM_SHUFFLE(1, 0, 3, 2)), conjugate));
        }
#endif
        for (; kx < half; ++kx) {
            target[2 * kx - 1] = row[half - kx].re;
            target[2 * kx] = -row[half - kx].im;
        }
    }
    // Columns 0 and nx - 1: G(ky, 0) = conj S(ny / 2 - ky, nx / 2) and
    // G(ky, nx / 2) = conj S(ny / 2 - ky, 0), ky = 0 .. ny / 2 (source rows ny / 2 .. 0).
    const std::size_t last = width - 1;
    const unsigned int halfY = ny / 2;
    const auto edge = [&](unsigned int ky) {
        return spectrum + sourceRow * (halfY - ky);
    };
    packed[0] = edge(0)[half].re;
    packed[last] = edge(0)[0].re;
    for (unsigned int ky = 1; ky < halfY; ++ky) {
        const Ipp32fc* row = edge(ky);
        float* re = packed + width * (2 * ky - 1);
        float* im = re + width;
        re[0] = row[half].re;
        im[0] = -row[half].im;
        re[last] = row[0].re;
        im[last] = -row[0].im;
    }
    float* bottom = packed + width * (ny - 1);
    bottom[0] = edge(halfY)[half].re;
    bottom[last] = edge(halfY)[0].re;
}

} // namespace Wavora

extern "C" Wavora::IFFTIPP* GetIFFTIPP(Wavora::Allocator* allocator)
{
    return Wavora::PluginFrame::CreateObject<Wavora::FFTIPPImpl>(allocator);
}
