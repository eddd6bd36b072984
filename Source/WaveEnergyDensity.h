// The directional wave spectra of the FFT water model: Phillips, Pierson-Moskowitz and JONSWAP,
// the cos^2s directional spreading they share, the dispersion relation with finite depth and loop
// period, and the per-wave-vector terms and per-rebuild parameters they are evaluated from.
//
// Every spectrum answers a variance density over the wavenumber plane, F(kx, ky) in m^4 (m² of
// height variance per rad²/m² of wavenumber): the sea's height variance is the integral of F over
// all wave vectors. The frequency spectra S(w) (m² s) become wavenumber densities through the
// jacobian (dw / dk) / k, and the spreading D(theta) integrates to 1 over a turn, the isotropic
// (omnidirectional) one included. With the textbook constants (Pierson-Moskowitz alpha = 0.0081,
// JONSWAP 0.076) the integral is the textbook variance, Hs = 4 sqrt(variance).
//
// Floors: where the Pierson-Moskowitz or JONSWAP frequency spectrum falls below a small fraction
// of its peak level alpha g² / w_p^5 it is held there (1e-9 for Pierson-Moskowitz, the precision
// limit for JONSWAP, whose spreading is also floored at the precision limit). The floor follows
// the wind, so a calmer wind always gives a calmer sea. Arithmetic is single precision unless a step says otherwise, so that the wave field is the
// same whichever back end draws it.
#ifndef WAVORA_WAVE_ENERGY_DENSITY_H
#define WAVORA_WAVE_ENERGY_DENSITY_H

namespace Wavora {

class WaveEnergyDensity {
public:
    // One record per wave vector. At k = 0: k2, dirX and dirY are 0 and invK4, negInvK2 and
    // jacobian are infinite; every spectrum answers 0 there.
    struct Term {
        float k2;       // kx² + ky²
        float omega;    // dispersion, quantised by the loop period
        float omega5;   // omega^5
        float dirX;     // kx / |k|
        float dirY;     // ky / |k|
        float invK4;    // 1 / k2²
        float negInvK2; // -1 / k2
        float theta;    // atan2(-dirY, dirX)
        float jacobian; // (1 / (2 |k|)) * sqrt(9.81 / |k|): d omega / dk over k, frequency to wavenumber
    };

    // Built once per spectrum rebuild (see MakeParameters).
    struct Parameters {
        float windDirX;   // Phillips: sin(waveDirection)
        float windDirY;   // Phillips: cos(waveDirection)
        float invL2;      // Phillips: 1 / L², L = V² / g
        float smallWave;  // Phillips: (0.001 L)²
        float windSpeed;  // V
        float omegaPeak;  // Pierson-Moskowitz 0.855 g / V; JONSWAP 22 (g² / (V F))^(1/3)
        float alpha;      // Pierson-Moskowitz constant; JONSWAP constant * (V² / (F g))^0.22
        float windAngle;  // waveDirection - pi / 2, wrapped above -pi
        float invSqrt2;   // 0.70710677
        float gamma;      // JONSWAP peak enhancement, 3.3
        float g;          // 9.81 / world units
        float spreadNorm; // 1 / (2 sqrt(pi))
    };

    // What the spectra are built from. The constants are the model's, already scaled by the
    // square of the world units.
    struct Settings {
        float phillipsConstant = 0.0f;
        float pmConstant = 0.0f;
        float jonswapConstant = 0.0f;
        float reflectionFilter = 1.0f; // Phillips damping of waves against the wind
        float precisionLimit = 0.0f;   // JONSWAP floors, relative to the peak level (see above)
        bool omnidirectional = false;  // no directional spreading
        float worldUnits = 1.0f;
    };

    explicit WaveEnergyDensity(const Settings& settings);

    // Deep- and shallow-water dispersion: w = sqrt(g |k| tanh(|k| d)) with d raised to 1, then
    // quantised to whole multiples of 2 pi / loopPeriod when loopPeriod > 0, so that an animation
    // repeats after it. g is 9.81 / world units.
    static float Dispersion(float k, float depth, float loopPeriod, float g);
    // The term record of the wave vector (kx, ky) with the frequency omega.
    static Term MakeTerm(float kx, float ky, float omega);

    // The parameters of one rebuild for a spectrum type (FFT_PHILLIPS, FFT_PIERSON_MOSKOWITZ or
    // FFT_JONSWAP); another type leaves the wind-dependent fields 0.
    Parameters MakeParameters(int type, float windSpeed, float fetch, float waveDirection) const;

    // The spectrum of a type at one term (0 for an unknown type).
    float Evaluate(int type, const Term& t, const Parameters& p) const;
    float Phillips(const Term& t, const Parameters& p) const;
    float PiersonMoskowitz(const Term& t, const Parameters& p) const;
    float JONSWAP(const Term& t, const Parameters& p) const;
    // The normalised cos^2s spreading shared by Pierson-Moskowitz and JONSWAP.
    float DirectionalSpreading(const Term& t, const Parameters& p) const;

    const Settings& GetSettings() const { return settings; }

private:
    Settings settings;
};

} // namespace Wavora

#endif
