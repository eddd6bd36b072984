// The Phillips, Pierson-Moskowitz and JONSWAP spectra, their directional spreading and the
// dispersion relation.
#include "WaveEnergyDensity.h"

#include "WaveNumerics.h"
#include "WavoraTypes.h"

#include <cmath>
#include <limits>

namespace Wavora {

namespace {

const float kPiF = 3.1415927f;
const float kTwoPiF = 6.2831855f;
const float kGravity = 9.81f;
const float kInfF = std::numeric_limits<float>::infinity();

// The Pierson-Moskowitz shape alpha g² / w^5 exp(-5/4 (wp / w)^4). Zero where the damping
// vanishes, so that a vanishing frequency never yields 0 * infinity.
float PiersonMoskowitzShape(const WaveEnergyDensity::Term& t, const WaveEnergyDensity::Parameters& p)
{
    const float r = p.omegaPeak / t.omega;
    const float r2 = r * r;
    const float damping = FastExp(-1.25f * r2 * r2);
    if (!(damping > 0.0f)) return 0.0f;
    return damping * p.alpha * p.g * p.g / t.omega5;
}

// The Pierson-Moskowitz level at the peak frequency, alpha g² / w_p^5: the scale of the spectrum's
// floor, so that the floor stays far below the sea of every wind (an absolute floor would give a
// calm wind the same faint sea as a light breeze).
float PeakScale(const WaveEnergyDensity::Parameters& p)
{
    const float w = p.omegaPeak;
    if (!(w > 0.0f)) return 0.0f;
    return p.alpha * p.g * p.g / (w * w * w * w * w);
}

// The isotropic spreading 1 / (2 pi), which integrates to 1 over a turn like the cos^2s form. It
// is the cos^2s normalisation 1 / (2 sqrt(pi)) times Gamma(1) / Gamma(1/2) = 1 / sqrt(pi).
float Isotropic(const WaveEnergyDensity::Parameters& p)
{
    return p.spreadNorm * 0.56418958f;
}

} // namespace

WaveEnergyDensity::WaveEnergyDensity(const Settings& s) : settings(s) {}

float WaveEnergyDensity::Dispersion(float k, float depth, float loopPeriod, float g)
{
    const float d = depth < 1.0f ? 1.0f : depth;
    const float p = static_cast<float>(static_cast<double>(loopPeriod) / 6.2831853);
    float omega = std::sqrt(static_cast<float>(std::tanh(k * d)) * (g * k));
    if (p > 0.0f) omega = std::trunc(omega * p) / p;
    return omega;
}

WaveEnergyDensity::Term WaveEnergyDensity::MakeTerm(float kx, float ky, float omega)
{
    Term t;
    const float k2 = kx * kx + ky * ky;
    const float k = std::sqrt(k2);
    t.k2 = k2;
    t.omega = omega;
    t.omega5 = omega * omega * omega * omega * omega;
    if (k > 0.0f) {
        t.dirX = kx / k;
        t.dirY = ky / k;
        t.invK4 = 1.0f / (k2 * k2);
        t.negInvK2 = -1.0f / k2;
        t.jacobian = (1.0f / (2.0f * k)) * std::sqrt(kGravity / k);
    } else {
        t.dirX = 0.0f;
        t.dirY = 0.0f;
        t.invK4 = kInfF;
        t.negInvK2 = -kInfF;
        t.jacobian = kInfF;
    }
    t.theta = std::atan2(-t.dirY, t.dirX);
    return t;
}

WaveEnergyDensity::Parameters WaveEnergyDensity::MakeParameters(int type, float windSpeed, float fetch,
                                                      float waveDirection) const
{
    const float g = kGravity / settings.worldUnits;
    Parameters p;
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
    p.spreadNorm = static_cast<float>(1.0 / (2.0 * std::sqrt(static_cast<double>(kPiF))));

    float windAngle = waveDirection - kPiF / 2.0f;
    if (windAngle < -kPiF) windAngle += kTwoPiF;

    if (type == FFT_PHILLIPS) {
        p.windDirX = std::sin(waveDirection);
        p.windDirY = std::cos(waveDirection);
        const float L = windSpeed * windSpeed / g;
        p.invL2 = L > 0.0f ? 1.0f / (L * L) : kInfF;
        const float small = 0.001f * L;
        p.smallWave = small * small;
    } else if (type == FFT_PIERSON_MOSKOWITZ) {
        p.omegaPeak = windSpeed > 0.0f ? 0.855f * g / windSpeed : 0.0f;
        p.alpha = settings.pmConstant;
        p.windAngle = windAngle;
    } else if (type == FFT_JONSWAP) {
        if (windSpeed > 0.0f && fetch > 0.0f) {
            p.omegaPeak = 22.0f * static_cast<float>(std::pow(
                                      static_cast<double>(g * g / (windSpeed * fetch)),
                                      0.3333333432674408));
            p.alpha = settings.jonswapConstant *
                      static_cast<float>(std::pow(
                          static_cast<double>(windSpeed * windSpeed / (fetch * g)),
                          0.2199999988079071));
        }
        p.windAngle = windAngle;
    }
    return p;
}

float WaveEnergyDensity::Evaluate(int type, const Term& t, const Parameters& p) const
{
    if (type == FFT_PHILLIPS) return Phillips(t, p);
    if (type == FFT_PIERSON_MOSKOWITZ) return PiersonMoskowitz(t, p);
    if (type == FFT_JONSWAP) return JONSWAP(t, p);
    return 0.0f;
}

float WaveEnergyDensity::Phillips(const Term& t, const Parameters& p) const
{
    const float c = t.dirX * p.windDirX + t.dirY * p.windDirY;
    float f = c < 0.0f ? settings.reflectionFilter : 1.0f;
    if (settings.omnidirectional) f = 0.5f;

    float m = 0.0f;
    if (t.k2 != 0.0f) {
        m = settings.phillipsConstant * FastExp(t.negInvK2 * p.invL2) * c * c * t.invK4;
    }
    return static_cast<float>(FastExp(-t.k2 * p.smallWave) * m) * f;
}

float WaveEnergyDensity::DirectionalSpreading(const Term& t, const Parameters& p) const
{
    if (settings.omnidirectional) return Isotropic(p);

    const float omega = t.omega;
    const float peak = p.omegaPeak;
    const double base = static_cast<double>(static_cast<float>(p.g / (peak * p.windSpeed)));
    const double ratio = static_cast<double>(static_cast<float>(omega / peak));
    const double exponent = omega <= peak ? 5.0 : -2.5;
    const double s = 11.5 * std::pow(base, 2.5) * std::pow(ratio, exponent);

    float dTheta = p.windAngle - t.theta;
    if (dTheta >= kPiF) dTheta -= kTwoPiF;
    else if (dTheta <= -kPiF) dTheta += kTwoPiF;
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

float WaveEnergyDensity::PiersonMoskowitz(const Term& t, const Parameters& p) const
{
    if (p.windSpeed <= 0.0f) return 0.0f;
    // k = 0 (and any frequency quantised to 0) carries no wave: the shape would be 0 / 0 there.
    if (t.k2 == 0.0f || !(t.omega > 0.0f)) return 0.0f;

    float S = PiersonMoskowitzShape(t, p);
    const float floor = 1e-9f * PeakScale(p);
    if (S < floor) S = floor;
    return S * DirectionalSpreading(t, p) * t.jacobian;
}

float WaveEnergyDensity::JONSWAP(const Term& t, const Parameters& p) const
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
    const float floor = settings.precisionLimit * PeakScale(p);
    if (S < floor) S = floor;

    float D = Isotropic(p);
    if (!settings.omnidirectional) {
        D = DirectionalSpreading(t, p);
        if (D < settings.precisionLimit) D = settings.precisionLimit;
    }
    return S * D * t.jacobian;
}

} // namespace Wavora
