#include "WaterDisturbance.h"

#include "WakeSource.h"

namespace Wavora {

WaterDisturbance::WaterDisturbance(WaterDisturbanceType kind)
    : position(), startDistance(0.0), source(nullptr), type(kind)
{
}

WaterDisturbance::~WaterDisturbance() {}

double WaterDisturbance::GetDistanceFromSource() const
{
    if (!source) return 0.0;
    const double distance = source->distanceTravelled - startDistance;
    return distance < 0.0 ? 0.0 : distance;
}

} // namespace Wavora
