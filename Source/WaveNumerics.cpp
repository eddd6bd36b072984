// The fast square root, the exponential lookup table and the Gamma helpers of the wave spectra.
#include "WaveNumerics.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define WAVORA_NUMERICS_SSE2 1
#endif

namespace Wavora {

bool g_fftUseSqrtApproximation = true;

namespace {

const int kExpTableSize = 100000;
float g_expTable[kExpTableSize];
std::once_flag g_expTableOnce;

void FillExpTable()
{
    for (int i = 0; i < kExpTableSize; ++i) {
        g_expTable[i] = static_cast<float>(std::exp(-static_cast<double>(i) / kExpTableSize));
    }
}

} // namespace

float FastSqrtApproximation(float x)
{
    std::int32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    bits = (bits >> 1) + 0x1fc00000;
    float result = 0.0f;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

float SpectrumSqrt(float x)
{
    // A zero (or, defensively, negative) spectrum gives a zero amplitude: the bit trick alone
    // would answer about 1e-19 for 0 and garbage below it.
    if (!(x > 0.0f)) return 0.0f;
    if (g_fftUseSqrtApproximation) return FastSqrtApproximation(x);
    return std::sqrt(x);
}

void BuildExpTable()
{
    std::call_once(g_expTableOnce, FillExpTable);
}

float FastExp(float x)
{
    // The index is checked as a float first: converting an out-of-range value (a very negative
    // argument, or -infinity) to int would be undefined.
    const float scaled = -x * static_cast<float>(kExpTableSize);
    if (scaled >= 1.0f && scaled < static_cast<float>(kExpTableSize)) {
        const int n = static_cast<int>(scaled);
        if (n >= 1 && n <= kExpTableSize - 1) {
            BuildExpTable();
            return g_expTable[n];
        }
    }
    return std::exp(x);
}

double Gamma(double x)
{
    // W. J. Cody's rational approximation of Gamma on [1, 2] (numerator and denominator).
    static const double P[8] = {-1.71618513886549492533811e+0, 2.47656508055759199108314e+1,
                                -3.79804256470945635097577e+2, 6.29331155312818442661052e+2,
                                8.66966202790413211295064e+2,  -3.14512729688483675254357e+4,
                                -3.61444134186911729807069e+4, 6.64561438202405440627855e+4};
    static const double Q[8] = {-3.08402300119738975254353e+1, 3.15350626979604161529144e+2,
                                -1.01515636749021914166146e+3, -3.10777167157231109440444e+3,
                                2.25381184209801510330112e+4,  4.75584627752788110767815e+3,
                                -1.34659959864969306392456e+5, -1.15132259675553483497211e+5};
    const double kEuler = 0.5772156649015329;

    if (!(x > 0.0)) return 0.0;
    if (x < 0.001) return 1.0 / (x * (1.0 + kEuler * x));
    if (x >= 12.0) {
        if (x > 171.624) return 3.4028235e38;
        return std::exp(LogGamma(x));
    }

    double y = x;
    int n = 0;
    const bool below1 = x < 1.0;
    if (below1) {
        y = x + 1.0;
    } else {
        n = static_cast<int>(std::floor(x)) - 1;
        y = x - n;
    }

    const double z = y - 1.0;
    double numerator = 0.0;
    double denominator = 1.0;
    for (int i = 0; i < 8; ++i) {
        numerator = (numerator + P[i]) * z;
        denominator = denominator * z + Q[i];
    }
    double result = numerator / denominator + 1.0;

    if (below1) {
        result /= x;
    } else {
        for (int i = 0; i < n; ++i) {
            result *= y;
            y += 1.0;
        }
    }
    return result;
}

double LogGamma(double x)
{
    static const double C[8] = {1.0 / 12.0,   -1.0 / 360.0,        1.0 / 1260.0, -1.0 / 1680.0,
                                1.0 / 1188.0, -691.0 / 360360.0,   1.0 / 156.0,  -3617.0 / 122400.0};
    const double kHalfLogTwoPi = 0.9189385332046728;

    if (!(x > 0.0)) return 0.0;
    if (x < 12.0) return std::log(std::fabs(Gamma(x)));

    const double z = 1.0 / (x * x);
    double sum = C[7];
    for (int i = 6; i >= 0; --i) sum = sum * z + C[i];
    return (x - 0.5) * std::log(x) - x + kHalfLogTwoPi + sum / x;
}

namespace {

// The phase reduction and polynomials: x = j pi / 4 + z with j even and |z| <= pi / 4, pi / 4 in
// three parts whose products with j (below 2^14) are exact; sin z and cos z by the minimax
// polynomials of single precision on [-pi / 4, pi / 4].
const float kFourOverPi = 1.27323954473516f;
const float kQuarterPi1 = 0.78515625f;
const float kQuarterPi2 = 2.4187564849853515625e-4f;
const float kQuarterPi3 = 3.77489497744594108e-8f;
const float kSin1 = -1.6666654611e-1f;
const float kSin2 = 8.3321608736e-3f;
const float kSin3 = -1.9515295891e-4f;
const float kCos1 = 4.166664568298827e-2f;
const float kCos2 = -1.388731625493765e-3f;
const float kCos3 = 2.443315711809948e-5f;
// Beyond this the reduction's parts stop being exact.
const float kReductionLimit = 8192.0f;

#if defined(WAVORA_NUMERICS_SSE2)
// Four lanes; false (nothing written) when a lane lies outside the reduction's range.
inline bool SinCosFour(const float* x, float* sines, float* cosines)
{
    const __m128 value = _mm_loadu_ps(x);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 magnitude = _mm_andnot_ps(signBit, value);
    // Also false for NaN lanes (the comparison fails).
    if (_mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(kReductionLimit))) != 0xF) return false;
    __m128i j = _mm_cvttps_epi32(_mm_mul_ps(magnitude, _mm_set1_ps(kFourOverPi)));
    j = _mm_and_si128(_mm_add_epi32(j, _mm_set1_epi32(1)), _mm_set1_epi32(~1));
    const __m128 y = _mm_cvtepi32_ps(j);
    const __m128 z = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(magnitude, _mm_mul_ps(y, _mm_set1_ps(kQuarterPi1))),
                                           _mm_mul_ps(y, _mm_set1_ps(kQuarterPi2))),
                                _mm_mul_ps(y, _mm_set1_ps(kQuarterPi3)));
    const __m128 zz = _mm_mul_ps(z, z);
    // sin z = z + z zz (s1 + zz (s2 + zz s3)); cos z = 1 - zz / 2 + zz zz (c1 + zz (c2 + zz c3)).
    __m128 ps = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kSin3), zz), _mm_set1_ps(kSin2));
    ps = _mm_add_ps(_mm_mul_ps(ps, zz), _mm_set1_ps(kSin1));
    ps = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(ps, zz), z), z);
    __m128 pc = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kCos3), zz), _mm_set1_ps(kCos2));
    pc = _mm_add_ps(_mm_mul_ps(pc, zz), _mm_set1_ps(kCos1));
    pc = _mm_mul_ps(_mm_mul_ps(pc, zz), zz);
    pc = _mm_add_ps(_mm_sub_ps(pc, _mm_mul_ps(_mm_set1_ps(0.5f), zz)), _mm_set1_ps(1.0f));
    // Octants 2 and 6 (mod 8) swap the polynomials; sin changes sign from octant 4 on, cos in
    // octants 2 and 4; sin follows the sign of x.
    const __m128 swap = _mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_and_si128(j, _mm_set1_epi32(2)), _mm_set1_epi32(2)));
    const __m128 sine = _mm_or_ps(_mm_and_ps(swap, pc), _mm_andnot_ps(swap, ps));
    const __m128 cosine = _mm_or_ps(_mm_and_ps(swap, ps), _mm_andnot_ps(swap, pc));
    const __m128 sineSign = _mm_xor_ps(
        _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(j, _mm_set1_epi32(4)), 29)),
        _mm_and_ps(value, signBit));
    const __m128 cosineSign = _mm_castsi128_ps(
        _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(j, _mm_set1_epi32(2)), _mm_set1_epi32(4)), 29));
    _mm_storeu_ps(sines, _mm_xor_ps(sine, sineSign));
    _mm_storeu_ps(cosines, _mm_xor_ps(cosine, cosineSign));
    return true;
}
#endif

// One value by the same operations, for the builds without SSE2.
inline void SinCosOne(float x, float& sine, float& cosine)
{
    const float magnitude = std::fabs(x);
    if (!(magnitude <= kReductionLimit)) {
        sine = std::sin(x);
        cosine = std::cos(x);
        return;
    }
    int j = static_cast<int>(magnitude * kFourOverPi);
    j = (j + 1) & ~1;
    const float y = static_cast<float>(j);
    const float z = ((magnitude - y * kQuarterPi1) - y * kQuarterPi2) - y * kQuarterPi3;
    const float zz = z * z;
    const float ps = ((kSin3 * zz + kSin2) * zz + kSin1) * zz * z + z;
    const float pc = ((kCos3 * zz + kCos2) * zz + kCos1) * zz * zz - 0.5f * zz + 1.0f;
    const bool swap = (j & 2) != 0;
    float s = swap ? pc : ps;
    float c = swap ? ps : pc;
    if (((j & 4) != 0) != (x < 0.0f)) s = -s;
    if (((j + 2) & 4) != 0) c = -c;
    sine = s;
    cosine = c;
}

} // namespace

void SinCos(const float* x, float* sines, float* cosines, std::size_t count)
{
    std::size_t n = 0;
#if defined(WAVORA_NUMERICS_SSE2)
    // Every value goes through four lanes (the last ones padded), so that its result does not
    // depend on where it lies.
    float in[4], s[4], c[4];
    for (; n < count; n += 4) {
        const std::size_t lanes = count - n < 4 ? count - n : 4;
        const bool whole = lanes == 4;
        const float* from = x + n;
        if (!whole) {
            for (std::size_t l = 0; l < 4; ++l) in[l] = l < lanes ? x[n + l] : 0.0f;
            from = in;
        }
        if (SinCosFour(from, whole ? sines + n : s, whole ? cosines + n : c)) {
            for (std::size_t l = 0; !whole && l < lanes; ++l) {
                sines[n + l] = s[l];
                cosines[n + l] = c[l];
            }
            continue;
        }
        // A lane out of range: each value on its own, in range through four equal lanes.
        for (std::size_t l = 0; l < lanes; ++l) {
            const float v = x[n + l];
            const float four[4] = {v, v, v, v};
            if (SinCosFour(four, s, c)) {
                sines[n + l] = s[0];
                cosines[n + l] = c[0];
            } else {
                sines[n + l] = std::sin(v);
                cosines[n + l] = std::cos(v);
            }
        }
    }
#endif
    for (; n < count; ++n) SinCosOne(x[n], sines[n], cosines[n]);
}

} // namespace Wavora
