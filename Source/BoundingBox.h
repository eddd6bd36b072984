// An axis-aligned box in world coordinates. A patch host hands one to Ocean::UnsetPatchShader so
// that the sea spray stays over its own geometry.
#ifndef WAVORA_BOUNDING_BOX_H
#define WAVORA_BOUNDING_BOX_H

#include "Vector3.h"

namespace Wavora {

class BoundingBox {
public:
    BoundingBox() : minX(0.0), minY(0.0), minZ(0.0), maxX(0.0), maxY(0.0), maxZ(0.0) {}
    BoundingBox(double x0, double y0, double z0, double x1, double y1, double z1)
        : minX(x0), minY(y0), minZ(z0), maxX(x1), maxY(y1), maxZ(z1)
    {
    }

    // True when min <= p <= max on all three axes (the faces belong to the box).
    bool Contains(const Vector3& p) const
    {
        return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY && p.z >= minZ &&
               p.z <= maxZ;
    }

    double minX, minY, minZ, maxX, maxY, maxZ;
};

} // namespace Wavora

#endif
