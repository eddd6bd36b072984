// One spray burst queued with the wake manager by the producer of the wakes. The manager emits it
// into one of its spray particle systems at its next update and then discards it.
#ifndef WAVORA_WAKE_SPRAY_H
#define WAVORA_WAKE_SPRAY_H

#include "Vector3.h"

namespace Wavora {

struct WakeSpray {
    WakeSpray()
        : hasDirection(false), velocity(0.0), emitTime(0.0), size(0.0), transparency(1.0f),
          positionVariation(0.0), scale(1.0)
    {
    }

    // Burst point, before the manager's vertical adjustment.
    Vector3 position;
    // Whether 'direction' is given; otherwise the burst goes along the local up vector.
    bool hasDirection;
    Vector3 direction;
    // Particle speed, world units per second.
    double velocity;
    // Simulation time of the burst, seconds.
    double emitTime;
    // Burst size before scaling; also the radius of the burst's visibility test.
    double size;
    // Transparency given to the particle system that takes the burst.
    float transparency;
    // Spread of the particle start points before scaling.
    double positionVariation;
    // Factor on size and positionVariation.
    double scale;
};

} // namespace Wavora

#endif
