// FFTWaterModel: the numerical core. Dispersion with finite depth and loop period, the spectrum
// term table, the Phillips, Pierson-Moskowitz and JONSWAP spectra with their directional
// spreading, the Gamma helpers, the exponential lookup table, the fast square root and the swells.
//
// Arithmetic is single precision unless a step says otherwise, so that the wave field is the same
// whichever back end draws it.
#include "FFTWaterModel.h"

#include "DebugMessage.h"
#include "Environment.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace Wavora {

bool g_fftUseSqrtApproximation = true;

namespace {

const float PI_F = 3.1415927f;
const float TWO_PI_F = 6.2831855f;
const float GRAVITY = 9.81f;

const int EXP_TABLE_SIZE = 100000;
float g_expTable[EXP_TABLE_SIZE];
std::once_flag g_expTableOnce;

void FillExpTable()
{
    for (int i = 0; i < EXP_TABLE_SIZE; ++i) {
        g_expTable[i] = static_cast<float>(std::exp(-static_cast<double>(i) / EXP_TABLE_SIZE));
    }
}

const float INF_F = std::numeric_limits<float>::infinity();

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
    const float scaled = -x * static_cast<float>(EXP_TABLE_SIZE);
    if (scaled >= 1.0f && scaled < static_cast<float>(EXP_TABLE_SIZE)) {
        const int n = static_cast<int>(scaled);
        if (n >= 1 && n <= EXP_TABLE_SIZE - 1) {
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
    const double EULER = 0.5772156649015329;

    if (!(x > 0.0)) return 0.0;
    if (x < 0.001) return 1.0 / (x * (1.0 + EULER * x));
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
    const double HALF_LOG_TWO_PI = 0.9189385332046728;

    if (!(x > 0.0)) return 0.0;
    if (x < 12.0) return std::log(std::fabs(Gamma(x)));

    const double z = 1.0 / (x * x);
    double sum = C[7];
    for (int i = 6; i >= 0; --i) sum = sum * z + C[i];
    return (x - 0.5) * std::log(x) - x + HALF_LOG_TWO_PI + sum / x;
}

// ---------------------------------------------------------------------------------------------
// Dispersion and spectrum terms.

float FFTWaterModel::Dispersion(float k) const
{
    const float d = depth < 1.0f ? 1.0f : depth;
    const float p = static_cast<float>(static_cast<double>(loopPeriod) / 6.2831853);
    const float g = GRAVITY / worldUnits;
    float omega = std::sqrt(static_cast<float>(std::tanh(k * d)) * (g * k));
    // Quantising to whole multiples of 2 pi / loopPeriod makes the animation repeat.
    if (p > 0.0f) omega = std::trunc(omega * p) / p;
    return omega;
}

void FFTWaterModel::ComputeDispersion()
{
    if (!environment || !waveVectors) return;
    const std::size_t texels = static_cast<std::size_t>(dimX) * static_cast<std::size_t>(dimY);
    for (std::size_t c = 0; c < texels; ++c) waveVectors[c].omega = Dispersion(waveVectors[c].k);
}

bool FFTWaterModel::PrecomputeSpectrumTerms()
{
    const int N = dimX;
    const int M = dimY;
    const std::size_t points = static_cast<std::size_t>(N + 1) * static_cast<std::size_t>(M + 1);

    delete[] spectrumTerms;
    spectrumTerms = new (std::nothrow) SpectrumTerm[points]();
    if (!spectrumTerms) {
        DebugMessage("Failed to allocate the spectrum terms.");
        return false;
    }

    for (int i = 0; i <= N; ++i) {
        for (int j = 0; j <= M; ++j) {
            SpectrumTerm& t = spectrumTerms[static_cast<std::size_t>(i) * (M + 1) + j];
            float kx = 0.0f;
            float ky = 0.0f;
            if (sizeX != 0.0f && sizeY != 0.0f) {
                kx = TWO_PI_F * static_cast<float>(j - M / 2) / sizeX;
                ky = TWO_PI_F * static_cast<float>(i - N / 2) / sizeY;
            }
            const float k2 = kx * kx + ky * ky;
            const float k = std::sqrt(k2);
            t.k2 = k2;
            t.omega = Dispersion(k);
            t.omega5 = t.omega * t.omega * t.omega * t.omega * t.omega;
            if (k > 0.0f) {
                t.dirX = kx / k;
                t.dirY = ky / k;
                t.invK4 = 1.0f / (k2 * k2);
                t.negInvK2 = -1.0f / k2;
                t.jacobian = (1.0f / (2.0f * k)) * std::sqrt(GRAVITY / k);
            } else {
                t.dirX = 0.0f;
                t.dirY = 0.0f;
                t.invK4 = INF_F;
                t.negInvK2 = -INF_F;
                t.jacobian = INF_F;
            }
            t.theta = std::atan2(-t.dirY, t.dirX);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Spectra.

void FFTWaterModel::FillSpectrumParameters(int type, float windSpeed, float fetch,
                                           SpectrumParameters& p) const
{
    const float g = GRAVITY / worldUnits;
    p.windDirX = 0.0f;
    p.windDirY = 0.0f;
    p.invL2 = 0.0f;
    p.smallWave = 0.0f;
    p.windSpeed = windSpeed;
    p.omegaPeak = 0.0f;
    p.alpha = 0.0f;
    p.windAngle = 0.0f;
    p.invSqrt2 = 0.70710677f;
    p.gamma = 3.3f;
    p.g = g;
    p.spreadNorm = static_cast<float>(1.0 / (2.0 * std::sqrt(static_cast<double>(PI_F))));

    float windAngle = waveDirection - PI_F / 2.0f;
    if (windAngle < -PI_F) windAngle += TWO_PI_F;

    if (type == FFT_PHILLIPS) {
        p.windDirX = std::sin(waveDirection);
        p.windDirY = std::cos(waveDirection);
        const float L = windSpeed * windSpeed / g;
        p.invL2 = L > 0.0f ? 1.0f / (L * L) : INF_F;
        const float small = 0.001f * L;
        p.smallWave = small * small;
    } else if (type == FFT_PIERSON_MOSKOWITZ) {
        p.omegaPeak = windSpeed > 0.0f ? 0.855f * g / windSpeed : 0.0f;
        p.alpha = pmConstant;
        p.windAngle = windAngle;
    } else if (type == FFT_JONSWAP) {
        if (windSpeed > 0.0f && fetch > 0.0f) {
            p.omegaPeak = 22.0f * static_cast<float>(std::pow(
                                      static_cast<double>(g * g / (windSpeed * fetch)),
                                      0.3333333432674408));
            p.alpha = jonswapConstant * static_cast<float>(std::pow(
                                            static_cast<double>(windSpeed * windSpeed / (fetch * g)),
                                            0.2199999988079071));
        }
        p.windAngle = windAngle;
    }
}

float FFTWaterModel::Phillips(const SpectrumTerm& t, const SpectrumParameters& p) const
{
    const float c = t.dirX * p.windDirX + t.dirY * p.windDirY;
    float f = c < 0.0f ? reflectionFilter : 1.0f;
    if (omnidirectional) f = 0.5f;

    float m = 0.0f;
    if (t.k2 != 0.0f) m = phillipsConstant * FastExp(t.negInvK2 * p.invL2) * c * c * t.invK4;
    return static_cast<float>(FastExp(-t.k2 * p.smallWave) * m) * f;
}

float FFTWaterModel::DirectionalSpreading(const SpectrumTerm& t, const SpectrumParameters& p) const
{
    if (omnidirectional) return p.spreadNorm;

    const float omega = t.omega;
    const float peak = p.omegaPeak;
    const double base = static_cast<double>(static_cast<float>(p.g / (peak * p.windSpeed)));
    const double ratio = static_cast<double>(static_cast<float>(omega / peak));
    const double exponent = omega <= peak ? 5.0 : -2.5;
    const double s = 11.5 * std::pow(base, 2.5) * std::pow(ratio, exponent);

    float dTheta = p.windAngle - t.theta;
    if (dTheta >= PI_F) dTheta -= TWO_PI_F;
    else if (dTheta <= -PI_F) dTheta += TWO_PI_F;
    // |dTheta / 2| can exceed pi / 2 by a rounding step, where the cosine turns slightly negative
    // and its fractional power would be NaN.
    float c = std::cos(dTheta / 2.0f);
    if (c < 0.0f) c = 0.0f;

    // Gamma(s + 1) / Gamma(s + 1/2) normalises cos^2s; once both Gammas saturate, their ratio is
    // taken from the logarithms instead.
    double norm = 0.0;
    if (s + 1.0 > 171.624) norm = std::exp(LogGamma(s + 1.0) - LogGamma(s + 0.5));
    else norm = Gamma(s + 1.0) / Gamma(s + 0.5);

    return static_cast<float>(std::pow(static_cast<double>(c), 2.0 * s) * norm *
                              static_cast<double>(p.spreadNorm));
}

namespace {

// The Pierson-Moskowitz shape alpha g² / w^5 exp(-5/4 (wp / w)^4). Zero where the damping
// vanishes, so that a vanishing frequency never yields 0 * infinity.
float PiersonMoskowitzShape(const FFTWaterModel::SpectrumTerm& t,
                            const FFTWaterModel::SpectrumParameters& p)
{
    const float r = p.omegaPeak / t.omega;
    const float r2 = r * r;
    const float damping = FastExp(-1.25f * r2 * r2);
    if (!(damping > 0.0f)) return 0.0f;
    return damping * p.alpha * p.g * p.g / t.omega5;
}

} // namespace

float FFTWaterModel::PiersonMoskowitz(const SpectrumTerm& t, const SpectrumParameters& p) const
{
    if (p.windSpeed <= 0.0f) return 0.0f;
    // k = 0 (and any frequency quantised to 0) carries no wave: the shape would be 0 / 0 there.
    if (t.k2 == 0.0f || !(t.omega > 0.0f)) return 0.0f;

    float S = PiersonMoskowitzShape(t, p);
    if (S < 1e-9f) S = 1e-9f;
    return S * DirectionalSpreading(t, p) * t.jacobian;
}

float FFTWaterModel::JONSWAP(const SpectrumTerm& t, const SpectrumParameters& p) const
{
    if (p.windSpeed <= 0.0f) return 0.0f;
    if (t.k2 == 0.0f || !(t.omega > 0.0f)) return 0.0f;

    const float omega = t.omega;
    const float peak = p.omegaPeak;
    const float spm = PiersonMoskowitzShape(t, p);
    const float sigma = omega <= peak ? 0.07f : 0.09f;
    const float dw = omega - peak;
    const float r = FastExp(-(dw * dw) / (2.0f * sigma * sigma * peak * peak));
    float S = spm * std::pow(p.gamma, r);
    if (S < precisionLimit) S = precisionLimit;

    float D = p.spreadNorm;
    if (!omnidirectional) {
        D = DirectionalSpreading(t, p);
        if (D < precisionLimit) D = precisionLimit;
    }
    return S * D * t.jacobian;
}

void FFTWaterModel::BuildH0(float windSpeed, float fetch)
{
    BuildExpTable();
    if (environment) omnidirectional = environment->GetOmnidirectionalSpectrum();

    effectiveType = waterModelType;
    if (waterModelType == FFT_JONSWAP && fetch == 0.0f) effectiveType = FFT_PIERSON_MOSKOWITZ;

    const bool known = effectiveType == FFT_PHILLIPS || effectiveType == FFT_PIERSON_MOSKOWITZ ||
                       effectiveType == FFT_JONSWAP;
    if (!known) DebugMessage("Unexpected water model type encountered.");

    SpectrumParameters p;
    FillSpectrumParameters(effectiveType, windSpeed, fetch, p);

    const std::size_t points =
        static_cast<std::size_t>(dimX + 1) * static_cast<std::size_t>(dimY + 1);
    for (std::size_t c = 0; c < points; ++c) {
        const SpectrumTerm& t = spectrumTerms[c];
        float S = 0.0f;
        if (effectiveType == FFT_PHILLIPS) S = Phillips(t, p);
        else if (effectiveType == FFT_PIERSON_MOSKOWITZ) S = PiersonMoskowitz(t, p);
        else if (effectiveType == FFT_JONSWAP) S = JONSWAP(t, p);

        const float a = SpectrumSqrt(S) * p.invSqrt2;
        h0[c].re = gaussians[c].re * a;
        h0[c].im = gaussians[c].im * a;
    }

    ApplySwells();
}

// ---------------------------------------------------------------------------------------------
// Swells.

void FFTWaterModel::AddSwell(float amplitude, float wavelength, float direction)
{
    // A swell needs a positive wavelength and a non-negative height; anything else would put an
    // infinite or NaN value into the spectrum.
    if (!(wavelength > 0.0f) || !std::isfinite(wavelength)) return;
    if (!(amplitude >= 0.0f) || !std::isfinite(amplitude) || !std::isfinite(direction)) return;

    const int N = dimX;
    const int M = dimY;
    const float value = SpectrumSqrt(amplitude) / (2.0f * std::sqrt(PI_F));

    // Cycles over the patch along each axis: rows follow y (sizeY), columns x (sizeX).
    const float k = TWO_PI_F / wavelength;
    const float cyclesX = k * sizeX / TWO_PI_F;
    const float cyclesY = k * sizeY / TWO_PI_F;
    const float rowOffset = std::trunc(std::cos(direction) * cyclesY);
    const float columnOffset = std::trunc(std::sin(direction) * cyclesX);

    // Compared as floats first so that a very short swell cannot overflow the conversion.
    if (!(std::fabs(rowOffset) <= static_cast<float>(N / 2)) ||
        !(std::fabs(columnOffset) <= static_cast<float>(M / 2))) {
        return;
    }
    const int a = static_cast<int>(rowOffset);
    const int b = static_cast<int>(columnOffset);
    if (b < -M / 2 || b > M / 2 || a < -N / 2 || a > N / 2) return;

    SwellBin bin;
    bin.row = a + N / 2;
    bin.column = b + M / 2;
    bin.value = value;
    swellBins.push_back(bin);
}

void FFTWaterModel::ClearSwells()
{
    swellBins.clear();
}

void FFTWaterModel::ApplySwells()
{
    swellBins.clear();
    if (environment) {
        const Environment::SwellList& swells = environment->GetSwells();
        for (std::size_t n = 0; n < swells.size(); ++n) {
            const SwellDescription& swell = swells[n];
            AddSwell(0.5f * swell.height * swellHeightMultiplier, swell.wavelength, swell.direction);
        }
    }

    if (!h0) return;
    const int N = dimX;
    const int M = dimY;
    for (std::size_t n = 0; n < swellBins.size(); ++n) {
        const SwellBin& bin = swellBins[n];
        if (bin.row < 0 || bin.row > N || bin.column < 0 || bin.column > M) continue;
        Complex& h = h0[static_cast<std::size_t>(bin.row) * (M + 1) + bin.column];
        h.re = bin.value;
        h.im = bin.value;
    }
}

} // namespace Wavora
