// The fast square root, the exponential lookup table and the Gamma helpers of the wave spectra.
#include "WaveNumerics.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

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

} // namespace Wavora
