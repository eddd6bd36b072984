#include "PropWashSegment.h"

#include <cmath>

namespace Wavora {

double PropWashSegment::widthScale = 0.0;

PropWashSegment::PropWashSegment()
    : WaterDisturbance(PROP_WASH), deltaPos(), washShapeA(0.0), washShapeB(0.0), washWidth(0.0),
      expiryDistance(0.0), sequence(0)
{
}

PropWashSegment::~PropWashSegment() {}

bool PropWashSegment::Update(double, double)
{
    const double distance = GetDistanceFromSource();
    if (!source) {
        washWidth = 0.0;
    } else if (distance == 0.0) {
        return true;
    } else {
        // The width depends only on the two shape parameters and the class-wide scale.
        washWidth = std::pow(washShapeB, 0.7777777777777778) * 4.0 /
                    std::pow(4.0 * washShapeA / washShapeB, 0.2222222222222222) * widthScale;
        // Shape parameters of 0 (or of opposite signs) have no width: never hand a NaN or an
        // infinity to the shaders.
        if (!std::isfinite(washWidth)) washWidth = 0.0;
    }
    return distance < expiryDistance;
}

WaterDisturbance* PropWashSegment::Clone() const
{
    return new PropWashSegment(*this);
}

} // namespace Wavora
