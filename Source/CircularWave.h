// An expanding ring wave: its radius grows linearly with age and its amplitude decays with the
// radius, fading in over the first moments of its life.
#ifndef WAVORA_CIRCULAR_WAVE_H
#define WAVORA_CIRCULAR_WAVE_H

#include "WaterDisturbance.h"

namespace Wavora {

class CircularWave : public WaterDisturbance {
public:
    CircularWave();
    CircularWave(const CircularWave&) = default;
    CircularWave& operator=(const CircularWave&) = default;
    ~CircularWave() override;

    // radius = startRadius + velocity × age; the amplitude (wavelength / 7) × amplitudeScale /
    // (radius / worldUnits)^decayExponent is capped at maximumAmplitude / worldUnits and faded in
    // linearly over fadeInTime seconds. Alive while the capped amplitude (before the fade) is above
    // minimumAmplitude / worldUnits. A fadeInTime of 0 or less means no fade.
    bool Update(double time, double worldUnits) override;
    WaterDisturbance* Clone() const override;

    // Fields, in this order.
    double amplitude;     // current amplitude; written by Update
    double velocity;      // growth speed of the ring radius, world units per second
    double wavelength;    // wavelength of the ring, world units
    double startTime;     // simulation time of the wave's birth, seconds
    double radius;        // current ring radius; written by Update
    double startRadius;   // ring radius at startTime
    double decayExponent; // exponent of the amplitude's decay with the radius

    // Tuning shared by all circular waves; set by the producer of the wakes (0 at start).
    static double amplitudeScale;   // factor on the amplitude
    static double maximumAmplitude; // cap on the amplitude, divided by the world-units scale
    static double minimumAmplitude; // expiry threshold, divided by the world-units scale
    static double fadeInTime;       // seconds over which a new wave fades in
};

} // namespace Wavora

#endif
