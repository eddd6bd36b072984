// One wind source: a speed, a direction and a fetch length, blowing either everywhere or only
// inside an ellipsoidal region. Hosts fill one in and hand a copy to Environment::AddWindFetch;
// the environment sums all of them at a point (Environment::GetWind).
#ifndef WAVORA_WIND_FETCH_H
#define WAVORA_WIND_FETCH_H

#include "Vector3.h"

namespace Wavora {

class WindFetch {
public:
    // A global wind of speed 0, direction 0 and no fetch length.
    WindFetch();

    // Speed in metres per second, direction in radians. A direction beyond +/- 2 pi is stored as
    // given but logs a warning (it is most likely in degrees). A speed or direction that is not a
    // finite number, or a negative speed, is logged and ignored: the record keeps its previous wind.
    void SetWind(double windSpeed, double windDirection);

    // Restricts the wind to the inside of the ellipsoid with this centre and these semi-axes. A
    // zero semi-axis makes the region empty.
    void SetLocalization(const Vector3& regionCenter, const Vector3& regionRadii);
    // Makes the wind blow everywhere again.
    void SetGlobal();

    // The distance over which the wind has blown, in metres. 0 (the default) uses the distance from
    // the region's centre for a local wind, and 0 (a fully developed sea) for a global one. A
    // negative length or one that is not a finite number is logged and ignored.
    void SetFetchLength(double length);

    bool IsGlobal() const { return global; }
    const Vector3& GetCenter() const { return center; }
    const Vector3& GetRadii() const { return radii; }
    double GetSpeed() const { return speed; }
    double GetDirection() const { return direction; }
    double GetFetchLength() const { return fetchLength; }

    // This record's wind at a position. Outside a local wind's region speed, direction and fetch
    // are all 0.
    void GetWindAtLocation(const Vector3& position, double& windSpeed, double& windDirection,
                           double& fetch) const;

private:
    bool global;
    Vector3 center;
    Vector3 radii;
    double speed;
    double direction;
    double fetchLength;
};

} // namespace Wavora

#endif
