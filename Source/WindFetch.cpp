#include "WindFetch.h"

#include <cmath>

#include "DebugMessage.h"

namespace Wavora {

WindFetch::WindFetch()
    : global(true), center(), radii(), speed(0.0), direction(0.0), fetchLength(0.0)
{
}

void WindFetch::SetWind(double windSpeed, double windDirection)
{
    // A NaN or infinite value would turn every wind sum, and with it the whole sea, into NaN.
    if (!std::isfinite(windSpeed) || !std::isfinite(windDirection)) {
        DebugMessage("WindFetch::SetWind received a speed or direction that is not a finite number; "
                     "the wind was left unchanged.");
        return;
    }
    if (windSpeed < 0.0) {
        DebugMessage("WindFetch::SetWind received a negative speed; the wind was left unchanged.");
        return;
    }
    if (std::fabs(windDirection) > 6.2831853) {
        DebugMessage("You passed in a direction greater than += 2*PI. While this is technically OK, "
                     "are you sure you're passing in radians and not degrees?");
    }
    speed = windSpeed;
    direction = windDirection;
}

void WindFetch::SetLocalization(const Vector3& regionCenter, const Vector3& regionRadii)
{
    global = false;
    center = regionCenter;
    radii = regionRadii;
}

void WindFetch::SetGlobal()
{
    global = true;
}

void WindFetch::SetFetchLength(double length)
{
    if (!std::isfinite(length) || length < 0.0) {
        DebugMessage("WindFetch::SetFetchLength needs a fetch length of 0 or more metres; the value "
                     "was ignored.");
        return;
    }
    fetchLength = length;
}

void WindFetch::GetWindAtLocation(const Vector3& position, double& windSpeed, double& windDirection,
                                  double& fetch) const
{
    double distance = 0.0;
    if (!global) {
        // Strictly inside the ellipsoid only. A zero semi-axis leaves no inside on that axis.
        bool inside = radii.x != 0.0 && radii.y != 0.0 && radii.z != 0.0;
        if (inside) {
            const double dx = (position.x - center.x) / radii.x;
            const double dy = (position.y - center.y) / radii.y;
            const double dz = (position.z - center.z) / radii.z;
            inside = dx * dx + dy * dy + dz * dz < 1.0;
        }
        if (!inside) {
            windSpeed = 0.0;
            windDirection = 0.0;
            fetch = 0.0;
            return;
        }
        distance = (position - center).Length();
    }

    windSpeed = speed;
    windDirection = direction;
    fetch = fetchLength > 0.0 ? fetchLength : distance;
}

} // namespace Wavora
