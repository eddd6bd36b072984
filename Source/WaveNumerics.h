// Numerical helpers of the wave spectra: the fast square root of the amplitude set-up, the
// exponential lookup table, the Gamma function with its logarithm, and the sines and cosines of
// the phases of the time evolution.
#ifndef WAVORA_WAVE_NUMERICS_H
#define WAVORA_WAVE_NUMERICS_H

#include <cstddef>

namespace Wavora {

// The process-wide "fft-use-sqrt-approximation" switch. Every FFTWaterModel constructor sets it to
// true and then reads the key into it.
extern bool g_fftUseSqrtApproximation;

// Square root used by the spectra: the bit-level approximation ((bits(x) >> 1) + 0x1fc00000) when
// g_fftUseSqrtApproximation is set, std::sqrt otherwise; 0 for 0 and below. FastSqrtApproximation
// is the bit trick alone (4 -> 2 exactly, 2 -> 1.5).
float FastSqrtApproximation(float x);
float SpectrumSqrt(float x);

// Fills the process-wide table of exp(-i / 100000), i < 100000, on the first call (thread-safe);
// later calls return at once.
void BuildExpTable();
// exp(x) for x <= 0 through the table when n = trunc(-x * 100000) lies in 1..99999, otherwise
// computed directly. Builds the table when needed.
float FastExp(float x);

// The Gamma function and log |Gamma| in double precision (Cody's rational approximation on [1, 2)
// with recurrences, a Stirling series from 12 on). Both give 0 for x <= 0; Gamma saturates at
// 3.4028235e38 above 171.624.
double Gamma(double x);
double LogGamma(double x);

// sines[n] = sin(x[n]) and cosines[n] = cos(x[n]) for n < count, within 2^-22 absolute of the
// exact values. Arguments up to 8192 in magnitude are reduced by pi / 4 in three parts and go
// through minimax polynomials four at a time where SSE2 is available (a scalar loop of the same
// operations elsewhere); larger ones, and non-finite ones, through std::sin and std::cos. A value
// does not depend on its position or on the other values: the same argument gives the same bits
// in every call. x may be the same array as sines or cosines.
void SinCos(const float* x, float* sines, float* cosines, std::size_t count);

} // namespace Wavora

#endif
