// What the wake code reads of a moving object that leaves wakes on the water (a ship, a boat):
// where it is, how far it has come and how it numbers its propeller-wash segments. The object
// that moves (the producer of the wakes) keeps these values current; the library only reads them.
#ifndef WAVORA_WAKE_SOURCE_H
#define WAVORA_WAKE_SOURCE_H

#include "MemObject.h"
#include "Vector3.h"

namespace Wavora {

class WakeSource : public MemObject {
public:
    WakeSource()
        : distanceTravelled(0.0), washSegmentSpacing(0.0), nextWashSequence(0)
    {
    }
    virtual ~WakeSource() {}

    // World position of the source. It orders the wakes by distance from the camera, sets the
    // thinning distance of the propeller wash and is the ship position of the Kelvin wakes that
    // the Direct3D renderers upload.
    Vector3 position;
    // Distance the source has moved since it started, in world units. A disturbance measures its
    // age in distance against it, and the wash uploads pass it as the wash length.
    double distanceTravelled;
    // Distance between two wash segments, in world units. Segments further from the camera are
    // thinned in proportion to it; 0 or less turns the distance-based thinning off.
    double washSegmentSpacing;
    // The number the next wash segment will carry; the newest one carries nextWashSequence - 1.
    int nextWashSequence;
    // The point from which the source's Kelvin wake spreads (for a ship, usually its stern). The
    // OpenGL renderer takes the ship position of a Kelvin wake that carries none of its own from
    // here rather than from 'position'. A producer without a distinct point keeps it equal to
    // 'position'.
    Vector3 wakePosition;
};

} // namespace Wavora

#endif
