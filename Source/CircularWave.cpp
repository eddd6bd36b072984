#include "CircularWave.h"

#include <cmath>

namespace Wavora {

double CircularWave::amplitudeScale = 0.0;
double CircularWave::maximumAmplitude = 0.0;
double CircularWave::minimumAmplitude = 0.0;
double CircularWave::fadeInTime = 0.0;

CircularWave::CircularWave()
    : WaterDisturbance(CIRCULAR_WAVE), amplitude(0.0), velocity(0.0), wavelength(0.0),
      startTime(0.0), radius(0.0), startRadius(0.0), decayExponent(0.0)
{
}

CircularWave::~CircularWave() {}

bool CircularWave::Update(double time, double worldUnits)
{
    const double age = time - startTime;
    radius = startRadius + velocity * age;

    const double decayed =
        (wavelength / 7.0) * amplitudeScale / std::pow(radius / worldUnits, decayExponent);
    const double cap = maximumAmplitude / worldUnits;
    const double capped = cap < decayed ? cap : decayed;

    // The wave fades in linearly over fadeInTime. Without a fade-in time (0, its start value) the
    // wave has its full amplitude at once: dividing the age by it would give 0 / 0 for a wave born
    // and updated in the same frame.
    if (fadeInTime <= 0.0 || age > fadeInTime) {
        amplitude = capped;
    } else {
        amplitude = capped * age / fadeInTime;
    }

    // The expiry test uses the capped amplitude before the fade-in.
    return capped > minimumAmplitude / worldUnits;
}

WaterDisturbance* CircularWave::Clone() const
{
    return new CircularWave(*this);
}

} // namespace Wavora
