#include "WindFetch.h"

#include <cmath>

#include "DebugMessage.h"

namespace Wavora {

WindFetch::WindFetch()
    : global_(true), center_(), radii_(), speed_(0.0), direction_(0.0), fetchLength_(0.0)
{
}

void WindFetch::SetWind(double speed, double direction)
{
    // A NaN or infinite value would turn every wind sum, and with it the whole sea, into NaN.
    if (!std::isfinite(speed) || !std::isfinite(direction)) {
        DebugMessage("WindFetch::SetWind received a speed or direction that is not a finite number; "
                     "the wind was left unchanged.");
        return;
    }
    if (speed < 0.0) {
        DebugMessage("WindFetch::SetWind received a negative speed; the wind was left unchanged.");
        return;
    }
    if (std::fabs(direction) > 6.2831853) {
        DebugMessage("You passed in a direction greater than += 2*PI. While this is technically OK, "
                     "are you sure you're passing in radians and not degrees?");
    }
    speed_ = speed;
    direction_ = direction;
}

void WindFetch::SetLocalization(const Vector3& center, const Vector3& radii)
{
    global_ = false;
    center_ = center;
    radii_ = radii;
}

void WindFetch::SetGlobal()
{
    global_ = true;
}

void WindFetch::SetFetchLength(double fetchLength)
{
    if (!std::isfinite(fetchLength) || fetchLength < 0.0) {
        DebugMessage("WindFetch::SetFetchLength needs a fetch length of 0 or more metres; the value "
                     "was ignored.");
        return;
    }
    fetchLength_ = fetchLength;
}

void WindFetch::GetWindAtLocation(const Vector3& position, double& speed, double& direction,
                                  double& fetch) const
{
    double distance = 0.0;
    if (!global_) {
        // Strictly inside the ellipsoid only. A zero semi-axis leaves no inside on that axis.
        bool inside = radii_.x != 0.0 && radii_.y != 0.0 && radii_.z != 0.0;
        if (inside) {
            const double dx = (position.x - center_.x) / radii_.x;
            const double dy = (position.y - center_.y) / radii_.y;
            const double dz = (position.z - center_.z) / radii_.z;
            inside = dx * dx + dy * dy + dz * dz < 1.0;
        }
        if (!inside) {
            speed = 0.0;
            direction = 0.0;
            fetch = 0.0;
            return;
        }
        distance = (position - center_).Length();
    }

    speed = speed_;
    direction = direction_;
    fetch = fetchLength_ > 0.0 ? fetchLength_ : distance;
}

} // namespace Wavora
