// The V-shaped wake pattern behind a moving source. Its amplitude decays with the distance the
// source has moved on since the wake point was laid; its wavelength is that of deep-water waves
// travelling at the source's speed.
#ifndef WAVORA_KELVIN_WAKE_H
#define WAVORA_KELVIN_WAKE_H

#include "WaterDisturbance.h"

namespace Wavora {

class KelvinWake : public WaterDisturbance {
public:
    KelvinWake();
    KelvinWake(const KelvinWake&) = default;
    KelvinWake& operator=(const KelvinWake&) = default;
    ~KelvinWake() override;

    // Unchanged and alive while the wake carries its own ship position or its source has not
    // moved on. Otherwise the amplitude (λ / 7) × amplitudeScale / (d / worldUnits)^decayExponent,
    // λ = 2π speed² / (9.81 / worldUnits) and d = GetDistanceFromSource(), capped at
    // maximumAmplitude / worldUnits; alive while above minimumAmplitude / worldUnits. The time is
    // not used.
    bool Update(double time, double worldUnits) override;
    WaterDisturbance* Clone() const override;

    // Fields, in this order.
    double amplitude;     // current amplitude; written by Update
    double speed;         // speed of the source; sets the Kelvin wavelength
    double decayExponent; // exponent of the decay with the distance from the source
    bool hasShipPosition; // the wake carries its own ship position
    Vector3 shipPosition; // that ship position; used only when hasShipPosition is set

    // Tuning shared by all Kelvin wakes; set by the producer of the wakes (0 at start).
    static double amplitudeScale;   // factor on the amplitude
    static double maximumAmplitude; // cap, divided by the world-units scale
    static double minimumAmplitude; // expiry threshold, divided by the world-units scale
};

} // namespace Wavora

#endif
