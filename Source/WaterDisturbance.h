// A disturbance of the sea surface left by a moving object: an expanding circular wave, the
// V-shaped Kelvin wake or one segment of a propeller-wash trail. The wake manager owns the live
// disturbances, updates them every frame, deletes the expired ones and hands the nearest to the
// grid shaders; the circular waves also raise the surface in height queries.
#ifndef WAVORA_WATER_DISTURBANCE_H
#define WAVORA_WATER_DISTURBANCE_H

#include "MemObject.h"
#include "Vector3.h"

namespace Wavora {

class WakeSource;

// The kind of a disturbance; it always matches the class.
enum WaterDisturbanceType {
    KELVIN_WAKE = 0,   // KelvinWake
    CIRCULAR_WAVE = 1, // CircularWave
    PROP_WASH = 2      // PropWashSegment
};

class WaterDisturbance : public MemObject {
public:
    // Virtual operations, in this order.
    virtual ~WaterDisturbance();

    // Advances the disturbance to the simulation time (seconds) for the given world-units scale;
    // false once it has expired.
    virtual bool Update(double time, double worldUnits) = 0;

    // How far the source has moved on since the disturbance was laid: the source's
    // distanceTravelled minus startDistance, never below 0; 0 without a source.
    virtual double GetDistanceFromSource() const;

    // A member-wise copy of the same class, allocated through the current Allocator; null when it
    // is exhausted. The wake manager's render list is made of such copies.
    virtual WaterDisturbance* Clone() const = 0;

    // Fields, in this order.
    Vector3 position;          // centre of a circular wave, point of a Kelvin wake, newer end of a
                               // wash segment
    double startDistance;      // the source's distanceTravelled when the disturbance was laid
    WakeSource* source;        // the object that laid it; not owned, may be null
    WaterDisturbanceType type; // the kind, matching the class

protected:
    explicit WaterDisturbance(WaterDisturbanceType kind);
    WaterDisturbance(const WaterDisturbance&) = default;
    WaterDisturbance& operator=(const WaterDisturbance&) = default;
};

} // namespace Wavora

#endif
