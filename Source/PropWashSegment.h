// One segment of the propeller-wash trail of a source: a band from 'position' back to the segment
// laid before it. It lives until its source has moved expiryDistance beyond the point where the
// segment was laid.
#ifndef WAVORA_PROP_WASH_SEGMENT_H
#define WAVORA_PROP_WASH_SEGMENT_H

#include "WaterDisturbance.h"

namespace Wavora {

class PropWashSegment : public WaterDisturbance {
public:
    PropWashSegment();
    PropWashSegment(const PropWashSegment&) = default;
    PropWashSegment& operator=(const PropWashSegment&) = default;
    ~PropWashSegment() override;

    // Without a source the width is 0. With a source that has moved on, the width is
    // washShapeB^(7/9) × 4 / (4 washShapeA / washShapeB)^(2/9) × widthScale; with a source that has
    // not moved, nothing changes. Alive while GetDistanceFromSource() < expiryDistance. Neither
    // argument is used.
    bool Update(double time, double worldUnits) override;
    WaterDisturbance* Clone() const override;

    // Fields, in this order.
    Vector3 deltaPos;      // from position to the older end (the previous segment's position)
    double washShapeA;     // first width parameter
    double washShapeB;     // second width parameter
    double washWidth;      // current wash width; written by Update
    double expiryDistance; // distance from the source at which the segment expires
    int sequence;          // number within its source; consecutive segments, consecutive numbers

    // Factor on the wash width shared by all segments; set by the producer of the wakes (0 at
    // start).
    static double widthScale;
};

} // namespace Wavora

#endif
