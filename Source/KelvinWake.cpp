#include "KelvinWake.h"

#include <cmath>

namespace Wavora {

double KelvinWake::amplitudeScale = 0.0;
double KelvinWake::maximumAmplitude = 0.0;
double KelvinWake::minimumAmplitude = 0.0;

KelvinWake::KelvinWake()
    : WaterDisturbance(KELVIN_WAKE), amplitude(0.0), speed(0.0), decayExponent(0.0),
      hasShipPosition(false), shipPosition()
{
}

KelvinWake::~KelvinWake() {}

bool KelvinWake::Update(double, double worldUnits)
{
    // A wake that carries its own ship position is placed and scaled by its producer.
    if (hasShipPosition) return true;

    const double distance = GetDistanceFromSource();
    if (distance == 0.0) return true;

    // Deep-water wavelength of waves that travel at the source's speed.
    const double wavelength = 6.2831853 * speed * speed / (9.81 / worldUnits);
    const double decayed =
        (wavelength / 7.0) * amplitudeScale / std::pow(distance / worldUnits, decayExponent);
    const double cap = maximumAmplitude / worldUnits;
    amplitude = cap < decayed ? cap : decayed;

    return amplitude > minimumAmplitude / worldUnits;
}

WaterDisturbance* KelvinWake::Clone() const
{
    return new KelvinWake(*this);
}

} // namespace Wavora
